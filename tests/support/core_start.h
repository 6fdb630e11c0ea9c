// The engine's core brought up in a program of its own, as the host does first
// at start-up: the arguments " ", one memory block, the command buffer and the
// built-in commands. Header-only, so that benchmarks and fuzz targets, which
// do not link the test framework, share it with the tests' fixtures.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "cmd.h"
#include "common.h"
#include "zone.h"

// Once per process (later calls do nothing); true on the call that started it,
// so the caller can register its own commands and variables once. Switches
// (string literals: the argument list keeps them) follow the entry " ".
inline bool CoreStartOnce(int bytes, std::initializer_list<const char*> switches = {}) {
  static bool started = false;
  if (started) return false;
  started = true;
  static std::vector<std::uint64_t> block(static_cast<std::size_t>(bytes) / sizeof(std::uint64_t) + 2);
  static std::vector<const char*> args;
  args = {" "};
  args.insert(args.end(), switches.begin(), switches.end());
  COM_SetArguments(static_cast<int>(args.size()), args.data());
  Memory_Init(block.data(), bytes);
  Cbuf_Setup();
  Cmd_Setup();
  return true;
}
