// Feeds arbitrary bytes as a whole pack file to the header and directory
// decoders: every accepted entry must lie inside the file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::span<const std::uint8_t> file(data, size);
  TPackHeader header;
  if (Pack_ReadHeader(file.first(size < PACK_HEADERSIZE ? size : PACK_HEADERSIZE), size, header) != TPackStatus::Ok)
    return 0;
  if (header.count < 0 || static_cast<std::size_t>(header.dirofs) + header.count * PACK_ENTRYSIZE > size) std::abort();
  std::vector<TPackEntry> entries(header.count);
  std::span<const std::uint8_t> directory = file.subspan(header.dirofs, header.count * PACK_ENTRYSIZE);
  if (Pack_ReadDirectory(directory, size, entries) != TPackStatus::Ok) return 0;
  unsigned sum = 0;
  for (const TPackEntry& entry : entries) {
    if (std::strlen(entry.name) >= sizeof(entry.name)) std::abort();
    if (entry.position < 0 || entry.length < 0) std::abort();
    for (std::int32_t i = 0; i < entry.length; i++) sum += data[entry.position + i];  // in bounds or ASan stops
  }
  volatile unsigned keep = sum;
  (void)keep;
  return 0;
}
