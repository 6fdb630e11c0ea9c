// The sprite reader on arbitrary bytes: it loads or refuses, within bounds.
// The first four bytes are forced to the sprite magic, so every input reaches it.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common.h"
#include "model.h"
#include "zone.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    static const char* args[] = {" "};
    COM_SetArguments(1, args);
    constexpr int kSize = 128 << 20;
    Memory_Init(std::aligned_alloc(16, kSize), kSize);
    return true;
  }();
  (void)ready;
  if (size > (1 << 22)) return 0;
  std::vector<uint8_t> file(data, data + size);
  if (file.size() >= 4) std::memcpy(file.data(), SPRITE_IDENT, 4);
  int mark = Hunk_GetLowMark();
  TModel* m = Mod_LookupName("progs/fuzz.spr");
  Mod_LoadFromMemory(m, file.data(), int(file.size()), nullptr);
  Cache_FlushAll();
  Hunk_FreeToLowMark(mark);
  return 0;
}
