// The engine's core brought up in a program of its own, as the host does first
// at start-up: the arguments " ", one memory block, the command buffer and the
// built-in commands. Header-only, so that benchmarks and fuzz targets, which
// do not link the test framework, share it with the tests' fixtures.
#pragma once

#include <cstdint>
#include <vector>

#include "cmd.h"
#include "common.h"
#include "zone.h"

// Once per process (later calls do nothing); true on the call that started it,
// so the caller can register its own commands and variables once.
inline bool CoreStartOnce(int bytes) {
  static bool started = false;
  if (started) return false;
  started = true;
  static std::vector<std::uint64_t> block(static_cast<std::size_t>(bytes) / sizeof(std::uint64_t) + 2);
  static const char* const args[] = {" "};
  COM_SetArguments(1, args);
  Memory_Init(block.data(), bytes);
  Cbuf_Setup();
  Cmd_Setup();
  return true;
}
