// The sprite reader on arbitrary bytes: it loads or refuses, within bounds.
#include "model_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzLoadModel(data, size, SPRITE_IDENT, "progs/fuzz.spr");
  return 0;
}
