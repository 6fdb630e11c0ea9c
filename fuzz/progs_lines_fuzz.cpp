// Feeds arbitrary bytes to the line file reader over a program of fixed
// shape (16 statements, 4 functions, 512 global cells). The size and hash
// the file claims are taken as the program's, so that the reader's own
// checks are reached; whatever it keeps is then looked up everywhere.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "progs.h"
#include "zone.h"

namespace {

int StartMemory() {
  constexpr int size = 16 << 20;
  static std::vector<uint64_t> block(size / sizeof(uint64_t) + 2);
  Memory_Init(block.data(), size);
  return Hunk_GetLowMark();
}

uint32_t Claimed(const uint8_t* data, size_t size, size_t at) {
  if (size < at + 4) return 0;
  return data[at] | (uint32_t(data[at + 1]) << 8) | (uint32_t(data[at + 2]) << 16) | (uint32_t(data[at + 3]) << 24);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static int mark = StartMemory();
  static TFunction functions[4] = {};
  Hunk_FreeToLowMark(mark);
  pr_header = TProgHeader{};
  pr_header.numstatements = 16;
  pr_header.numfunctions = 4;
  pr_header.numglobals = 512;
  pr_functions = functions;
  for (int i = 0; i < 4; ++i) functions[i] = TFunction{i * 4, 100 + i * 10, 10, 0, 0, 0, 0, {}};
  char error[256];
  if (!PR_LoadLinesImage(std::span<const uint8_t>(data, size), Claimed(data, size, 4), Claimed(data, size, 8), error,
                         sizeof error))
    return 0;
  uint32_t sum = 0;
  for (int s = -1; s <= 17; ++s) {
    sum += static_cast<uint32_t>(PR_StatementLine(s));
    for (const TFunction& f : functions)
      for (int cell = 95; cell < 145; ++cell)
        if (const char* name = PR_LocalName(&f, cell, s)) sum += static_cast<uint8_t>(name[0]);
  }
  for (const TLocalName& l : PR_LocalNames()) sum += static_cast<uint8_t>(l.name[0]);
  PR_ForgetLines();
  if (sum == 0xffffffffu) PR_ForgetLines();  // uses the sum, so the look-ups stay
  return 0;
}
