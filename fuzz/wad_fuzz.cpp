// Feeds arbitrary bytes as a WAD2 file to the archive checker: every accepted
// lump, and every picture's pixels, must lie inside the file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "wad.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::span<const std::uint8_t> file(data, size);
  char error[256];
  int count = 0;
  if (!W_ParseWad(file, "fuzz.wad", {}, &count, error, sizeof(error))) return 0;
  std::vector<TWadLump> lumps(count);
  if (!W_ParseWad(file, "fuzz.wad", lumps, &count, error, sizeof(error))) std::abort();
  unsigned sum = 0;
  for (const TWadLump& lump : lumps) {
    if (std::strlen(lump.name) > WAD_NAMESIZE) std::abort();
    for (std::int32_t i = 0; i < lump.size; i++) sum += data[lump.filepos + i];
    if (lump.type != WAD_TYPE_PICTURE) continue;
    std::int32_t width, height;
    std::memcpy(&width, data + lump.filepos, 4);
    std::memcpy(&height, data + lump.filepos + 4, 4);
    std::int64_t pixels = std::int64_t(width) * height;
    if (pixels > 0) sum += data[lump.filepos + WAD_PICHEADERSIZE + pixels - 1];
  }
  volatile unsigned keep = sum;
  (void)keep;
  return 0;
}
