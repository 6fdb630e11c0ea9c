// The SDL audio device: a ring of 16-bit stereo frames that the mixer paints
// ahead into and SDL's callback plays from. The callback counts what it has
// taken; that count, read under SDL's audio lock, is the play position.
#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "sound.h"

namespace {

SDL_AudioDeviceID sdl_device = 0;
std::vector<int16_t> sdl_ring;  // interleaved stereo
int64_t sdl_ringvalues = 0;
int64_t sdl_consumed = 0;       // values taken by the callback

// Copies the next values from the ring and leaves silence behind, so a
// mixer that falls behind is heard as a gap rather than a repeat.
void Callback(void*, Uint8* stream, int len) {
  int16_t* out = reinterpret_cast<int16_t*>(stream);
  int64_t count = len / 2;
  while (count > 0) {
    const int64_t at = sdl_consumed % sdl_ringvalues;
    const int64_t run = std::min(count, sdl_ringvalues - at);
    std::memcpy(out, &sdl_ring[size_t(at)], size_t(run) * 2);
    std::memset(&sdl_ring[size_t(at)], 0, size_t(run) * 2);
    out += run;
    count -= run;
    sdl_consumed += run;
  }
}

bool SdlOpen(TDmaInfo& dma, int speed, char* error, int errorsize) {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    std::snprintf(error, size_t(errorsize), "%s", SDL_GetError());
    return false;
  }
  SDL_AudioSpec want{}, have{};
  want.freq = speed;
  want.format = AUDIO_S16SYS;
  want.channels = 2;
  want.samples = static_cast<Uint16>(512 * (speed / SND_DEFAULTSPEED));  // about 46 ms
  want.callback = Callback;
  // SDL converts to whatever the hardware wants, so the ring keeps its format.
  sdl_device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (sdl_device == 0) {
    std::snprintf(error, size_t(errorsize), "%s", SDL_GetError());
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return false;
  }
  int64_t frames = 1;
  while (frames < speed / 2) frames <<= 1;
  sdl_ringvalues = frames * 2;
  sdl_ring.assign(size_t(sdl_ringvalues), 0);
  sdl_consumed = 0;
  dma = TDmaInfo{};
  dma.gamealive = dma.soundalive = true;
  dma.channels = 2;
  dma.samplebits = 16;
  dma.speed = speed;
  dma.samples = static_cast<int>(sdl_ringvalues);
  dma.submission_chunk = 1;
  dma.buffer = reinterpret_cast<uint8_t*>(sdl_ring.data());
  SDL_PauseAudioDevice(sdl_device, 0);
  return true;
}

int64_t SdlConsumed() {
  SDL_LockAudioDevice(sdl_device);
  const int64_t consumed = sdl_consumed;
  SDL_UnlockAudioDevice(sdl_device);
  return consumed;
}

void SdlLock() { SDL_LockAudioDevice(sdl_device); }
void SdlUnlock() { SDL_UnlockAudioDevice(sdl_device); }
void SdlPause(bool paused) { SDL_PauseAudioDevice(sdl_device, paused ? 1 : 0); }

void SdlClose() {
  if (sdl_device != 0) SDL_CloseAudioDevice(sdl_device);
  sdl_device = 0;
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  sdl_ring.clear();
}

bool SdlInit(TSoundDriver& d) {
  d.name = "sdl";
  d.open = SdlOpen;
  d.consumed = SdlConsumed;
  d.lock = SdlLock;
  d.unlock = SdlUnlock;
  d.pause = SdlPause;
  d.close = SdlClose;
  return true;
}

}  // namespace

const TSoundBootstrap snd_sdl_bootstrap = {"sdl", "SDL audio", SdlInit};
