// The WAV information reader on arbitrary bytes: whatever it accepts must
// describe sample data inside the file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "snd_wav.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TWavInfo info = S_ParseWav(std::span<const uint8_t>(data, size));
  if (info.status == WavStatus::Ok) {
    if (info.dataofs < 0 || info.databytes < 0 || size_t(info.dataofs) + size_t(info.databytes) > size) std::abort();
    if (info.width != 1 && info.width != 2) std::abort();
    if (info.loopstart >= info.samples && info.loopstart != -1) std::abort();
  }
  return 0;
}
