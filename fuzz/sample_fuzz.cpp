// The sample loader's conversion on arbitrary WAV bytes: whatever the reader
// accepts is converted to every output rate and width without reading past
// the file's samples or writing past the converted length.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "snd_wav.h"
#include "sound.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const TWavInfo info = S_ParseWav(std::span<const uint8_t>(data, size));
  if (info.status != WavStatus::Ok || info.channels != 1) return 0;
  // Exactly the sample bytes, so a read past them is caught.
  const std::vector<uint8_t> samples(data + info.dataofs, data + info.dataofs + size_t(info.samples) * info.width);
  for (int speed : {11025, 22050, 44100}) {
    const int length = S_ResampledLength(info.samples, info.rate, speed);
    if (int64_t{length} * 2 > (64 << 20)) continue;  // the loader refuses these
    for (int width : {1, 2}) {
      std::vector<uint8_t> block(sizeof(TSampleCache) + size_t(length) * size_t(width));
      auto* sc = reinterpret_cast<TSampleCache*>(block.data());
      sc->loopstart = info.loopstart;
      S_ResampleSample(sc, samples.data(), info.samples, info.rate, info.width, speed, width);
      if (sc->length != length || sc->loopstart >= sc->length) std::abort();
    }
  }
  return 0;
}
