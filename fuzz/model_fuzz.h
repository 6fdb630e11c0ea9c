// What the alias model and sprite fuzz targets share: one heap, and a load of
// the input with its first four bytes forced to the reader's magic, so that
// every input reaches that reader.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common.h"
#include "model.h"
#include "zone.h"

inline void FuzzLoadModel(const uint8_t* data, size_t size, const char ident[4], const char* name) {
  static bool ready = [] {
    static const char* args[] = {" "};
    COM_SetArguments(1, args);
    constexpr int kSize = 128 << 20;
    Memory_Init(std::aligned_alloc(16, kSize), kSize);
    return true;
  }();
  (void)ready;
  if (size > (1 << 22)) return;
  std::vector<uint8_t> file(data, data + size);
  if (file.size() >= 4) std::memcpy(file.data(), ident, 4);
  int mark = Hunk_GetLowMark();
  TModel* m = Mod_LookupName(name);
  Mod_LoadFromMemory(m, file.data(), int(file.size()), nullptr);
  Cache_FlushAll();
  Hunk_FreeToLowMark(mark);
}
