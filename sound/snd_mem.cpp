// Sound loading: WAV files under "sound/" read into the cache, converted once
// to the output rate and to 8 or 16 bits.
#include <cmath>
#include <cstring>

#include "common.h"
#include "console.h"
#include "cvar.h"
#include "files.h"
#include "snd_wav.h"
#include "sound.h"
#include "sys.h"

namespace {

// Longest converted sample kept in the cache (bytes); a file asking for more
// (a tiny rate converted up) is refused instead of exhausting the memory.
constexpr int64_t kMaxSampleBytes = 16 * 1024 * 1024;

// One source sample as 16 bits: 16-bit ones as stored, 8-bit ones centred.
inline int32_t SourceSample(const uint8_t* data, int64_t index, int width) {
  if (width == 2) return static_cast<int16_t>(data[2 * index] | (data[2 * index + 1] << 8));
  return (static_cast<int32_t>(data[index]) - 128) * 256;
}

}  // namespace

int S_ResampledLength(int frames, int rate, int outspeed) {
  if (frames <= 0 || rate <= 0 || outspeed <= 0) return 0;
  const float step = static_cast<float>(rate) / static_cast<float>(outspeed);
  const double length = std::nearbyint(static_cast<double>(frames) / step);
  return length > 0x7fffffff ? 0x7fffffff : static_cast<int>(length);
}

// The output is sized from the frames it will hold, and no source index runs
// past the last source frame, whatever the rounding of the step.
void S_ResampleSample(TSampleCache* sc, const uint8_t* source, int frames, int rate, int inwidth, int outspeed,
                      int outwidth) {
  const float step = static_cast<float>(rate) / static_cast<float>(outspeed);
  const int length = S_ResampledLength(frames, rate, outspeed);
  int loopstart = sc->loopstart;
  if (loopstart >= 0) loopstart = Math_Round(static_cast<double>(loopstart) / step);
  // A loop that starts at or past the end (or in an empty sample) plays as a one-shot.
  if (loopstart >= length) loopstart = -1;
  sc->length = length;
  sc->loopstart = loopstart;
  sc->speed = outspeed;
  sc->width = outwidth;
  sc->stereo = 0;
  uint8_t* out = sc->Data();
  if (step == 1.0f && inwidth == 1 && outwidth == 1) {
    for (int i = 0; i < length; i++) out[i] = static_cast<uint8_t>(static_cast<int8_t>(source[i] - 128));
    return;
  }
  const int64_t fracstep = Math_Round(static_cast<double>(step) * 256);
  int64_t frac = 0;
  for (int i = 0; i < length; i++) {
    const int64_t index = std::min<int64_t>(frac >> 8, frames - 1);
    const int32_t s = SourceSample(source, index, inwidth);
    frac += fracstep;
    if (outwidth == 2) {
      out[2 * i] = static_cast<uint8_t>(s);
      out[2 * i + 1] = static_cast<uint8_t>(static_cast<uint32_t>(s) >> 8);
    } else {
      out[i] = static_cast<uint8_t>(static_cast<int8_t>(s / 256));
    }
  }
}

TSampleCache* S_LoadSample(sfx_t* sfx) {
  if (sfx == nullptr) return nullptr;
  if (auto* sc = static_cast<TSampleCache*>(Cache_Lookup(&sfx->cache))) return sc;
  if (shm == nullptr || !FS_CheckName(sfx->name)) return nullptr;

  char path[SND_MAXQPATH + 8];
  Str_Format(path, sizeof path, "sound/%s", sfx->name);
  uint8_t stackbuf[1024];
  const uint8_t* data = FS_LoadToBuffer(path, stackbuf, sizeof stackbuf);
  if (data == nullptr) {
    Con_Write("Couldn't load %s\n", path);
    return nullptr;
  }
  const TWavInfo info = S_ParseWav(std::span<const uint8_t>(data, static_cast<size_t>(fs_filesize)));
  if (info.status == WavStatus::BadLoopLength) Sys_Fatal("Sound %s has a bad loop length", sfx->name);
  if (info.status != WavStatus::Ok) {
    Con_Write("%s: %s", sfx->name, S_WavStatusText(info.status));
    return nullptr;
  }
  if (info.channels != 1) {
    Con_Write("%s is a stereo sample\n", sfx->name);
    return nullptr;
  }
  const int outwidth = snd_loadas8bit.value != 0 ? 1 : info.width;
  const int length = S_ResampledLength(info.samples, info.rate, shm->speed);
  const int64_t bytes = int64_t{length} * outwidth + int64_t{sizeof(TSampleCache)};
  if (bytes > kMaxSampleBytes) {
    Con_Write("%s is too long to load\n", sfx->name);
    return nullptr;
  }
  auto* sc = static_cast<TSampleCache*>(Cache_Alloc(&sfx->cache, static_cast<int>(bytes), sfx->name));
  if (sc == nullptr) return nullptr;
  sc->loopstart = info.loopstart;
  S_ResampleSample(sc, data + info.dataofs, info.samples, info.rate, info.width, shm->speed, outwidth);
  return sc;
}
