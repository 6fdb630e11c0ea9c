// Where the tests find the built programs and the source tree.
#pragma once
#include <string>

namespace TestPaths {
// build/ (holds kovra, kovc, kovmap, ... and game/)
std::string BinDir();
// The repository's root.
std::string SourceDir();
// build/game (base directory of the built demo game)
std::string GameDataDir();
// build/<program>
std::string Program(const std::string& name);
}  // namespace TestPaths
