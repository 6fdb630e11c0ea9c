// What the model readers share: the refusal of a bad file (an unwinding
// error caught at the loader's entry) and sized hunk allocation.
#pragma once

#include <cstdint>
#include <string>

#include "model.h"

// A bad model file; caught by Mod_LoadFromMemory.
struct TModelError {
  std::string message;
};

[[noreturn]] void Mod_Refuse(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Zero-filled hunk memory under the load name for count records of size
// bytes; a size past what a model may take is refused, not allocated.
void* Mod_Alloc(int64_t count, int64_t size);

// The first bytes of a model file told apart.
bool Mod_HasIdent(const uint8_t* buffer, int length, const char ident[4]);

// Readers of the two map formats (bspfile.cpp) and of the third (bsp_xbsp.cpp).
void Mod_LoadMap29(TModel* model, const uint8_t* buffer, int length);
void Mod_LoadMap30(TModel* model, const uint8_t* buffer, int length);
void Mod_LoadXbspModel(TModel* model, const uint8_t* buffer, int length);

// Reads a model file front to back; running past the end refuses the file.
struct TModelCursor {
  const uint8_t* base;
  int length;
  int pos;
  const char* name;

  const uint8_t* Take(int64_t count) {
    if (count < 0 || count > int64_t(length) - pos)
      Mod_Refuse("%s is truncated (%lld bytes wanted at %d of %d)", name, static_cast<long long>(count), pos,
                 length);
    const uint8_t* p = base + pos;
    pos += int(count);
    return p;
  }
  int32_t I32() { return LE_GetI32(Take(4)); }
  float F32() { return LE_GetF32(Take(4)); }
  // Room for count records of size bytes remains.
  bool Has(int64_t count, int64_t size) const { return count >= 0 && count * size <= int64_t(length) - pos; }
};
