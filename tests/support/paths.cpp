/*
 * Turns directory macros into strings and joins program names onto the build directory with a
 * slash.
 */
#include "support/paths.h"

namespace TestPaths {
std::string BinDir() { return KOVRA_BIN_DIR; }
std::string GameDataDir() { return KOVRA_GAME_DATA_DIR; }
std::string SourceDir() { return KOVRA_SOURCE_DIR; }
std::string Program(const std::string& name) { return BinDir() + "/" + name; }
}  // namespace TestPaths
