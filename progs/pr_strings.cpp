// String cells. Non-negative cells are offsets into the program's string
// area; text the engine makes at run time (entity text copies, the temporary
// string, player names) is named by negative cells indexing a table of
// pointers, so a cell stays 32 bits wide on a 64-bit build.
#include <cstdint>
#include <cstring>

#include "host.h"
#include "pr_local.h"
#include "zone.h"

namespace {

const char* engine_strings[PR_MAX_ENGINE_STRINGS];
int engine_count = 0;

// Open addressing from pointer to table index + 1 (0: empty), so the same
// pointer always gives the same cell.
constexpr int kSlots = PR_MAX_ENGINE_STRINGS * 2;
int32_t slots[kSlots];

size_t SlotOf(const char* text) {
  uintptr_t v = reinterpret_cast<uintptr_t>(text);
  v ^= v >> 17;
  v *= 0x9E3779B97F4A7C15ull;
  return static_cast<size_t>(v >> 40) % kSlots;
}

}  // namespace

void PR_ResetEngineStrings() {
  engine_count = 0;
  std::memset(slots, 0, sizeof slots);
}

const char* PR_StringOrNull(int32_t cell) {
  if (cell >= 0) return pr_strings && cell < pr_header.numstrings ? pr_strings + cell : nullptr;
  int64_t index = -static_cast<int64_t>(cell) - 1;
  return index < engine_count ? engine_strings[index] : nullptr;
}

const char* PR_GetString(int32_t cell) {
  const char* text = PR_StringOrNull(cell);
  if (!text) PR_RaiseRunError("bad string %d", cell);
  return text;
}

int32_t PR_SetEngineString(const char* text) {
  if (!text) return 0;
  if (pr_strings && text >= pr_strings && text < pr_strings + pr_header.numstrings)
    return static_cast<int32_t>(text - pr_strings);
  size_t slot = SlotOf(text);
  while (slots[slot] != 0) {
    if (engine_strings[slots[slot] - 1] == text) return -slots[slot];
    slot = (slot + 1) % kSlots;
  }
  if (engine_count == PR_MAX_ENGINE_STRINGS)
    Host_Error("PR_SetEngineString: more than %d engine strings in one level", PR_MAX_ENGINE_STRINGS);
  engine_strings[engine_count++] = text;
  slots[slot] = engine_count;
  return -engine_count;
}

char* ED_NewString(const char* text) {
  int length = static_cast<int>(std::strlen(text)) + 1;
  char* copy = static_cast<char*>(Hunk_Alloc(length, "edstring"));
  char* out = copy;
  for (int i = 0; i < length; ++i) {
    if (text[i] == '\\' && i < length - 2) {
      ++i;
      *out++ = text[i] == 'n' ? '\n' : '\\';
    } else {
      *out++ = text[i];
    }
  }
  return copy;
}
