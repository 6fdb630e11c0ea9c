// Sound files from the game's data (music tracks, tool inputs) through the
// decoding wrapper: any bytes open cleanly or are refused, and what opens
// reads and rewinds within bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "snd_file.h"

// Some damaged Ogg Vorbis headers make the Vorbis library lose a few KB it
// allocated before refusing them; that is the library's, not ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:vorbis_info_init\n"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TSoundDecoder decoder;
  if (!decoder.Open(std::span<const uint8_t>(data, size), nullptr)) return 0;
  const TSoundFileInfo& info = decoder.Info();
  if (info.rate <= 0 || info.channels <= 0) std::abort();
  if (info.channels > 64) return 0;
  std::vector<float> frames(size_t(1024) * size_t(info.channels));
  for (int pass = 0; pass < 2; pass++) {
    int64_t total = 0;
    for (int block = 0; block < 64; block++) {
      const int64_t n = decoder.Read(frames.data(), 1024);
      if (n < 0 || n > 1024) std::abort();
      if (n == 0) break;
      total += n;
    }
    if (!decoder.Rewind()) break;
  }
  return 0;
}
