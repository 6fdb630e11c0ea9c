// The output device: picks a back end from the table, keeps its ring
// description, reports the play position and blocks output while the window
// is inactive. Mixing happens elsewhere; this only moves finished samples.
#include <cstring>

#include "common.h"
#include "console.h"
#include "sound.h"

int snd_blocked = 0;

namespace {

// In order of preference; each back end's init says whether it is wanted.
constexpr const TSoundBootstrap* kBackEnds[] = {&snd_capture_bootstrap, &snd_simulated_bootstrap,
                                                &snd_sdl_bootstrap};

TSoundDriver dev{};
const char* dev_name = "";
bool dev_up = false;

void NoLock() {}
void NoSubmit(int64_t) {}
void NoPause(bool) {}
void NoClose() {}
int64_t NoConsumed() { return 0; }

// Missing entry points do nothing, so the callers never test them.
void FillStubs(TSoundDriver& d) {
  if (d.consumed == nullptr) d.consumed = NoConsumed;
  if (d.lock == nullptr) d.lock = NoLock;
  if (d.unlock == nullptr) d.unlock = NoLock;
  if (d.submit == nullptr) d.submit = NoSubmit;
  if (d.pause == nullptr) d.pause = NoPause;
  if (d.close == nullptr) d.close = NoClose;
}

// -sndspeed asks for a higher rate than the default.
int RequestedSpeed() {
  const char* value = COM_ArgValue("-sndspeed");
  if (value == nullptr) return SND_DEFAULTSPEED;
  const int speed = Str_ToInt(value);
  if (speed == 11025 || speed == 22050 || speed == 44100) return speed;
  Con_Write("-sndspeed %s: the rate is 11025, 22050 or 44100\n", value);
  return SND_DEFAULTSPEED;
}

TDmaInfo dev_dma{};

}  // namespace

bool SNDDMA_Open() {
  SNDDMA_Close();
  const int speed = RequestedSpeed();
  for (const TSoundBootstrap* b : kBackEnds) {
    TSoundDriver d{};
    if (!b->init(d)) continue;
    FillStubs(d);
    dev_dma = TDmaInfo{};
    char error[256] = "";
    if (!d.open(dev_dma, speed, error, sizeof error)) {
      Con_Write("%s failed to init%s%s\n", b->description, error[0] ? ": " : "", error);
      continue;
    }
    if (dev_dma.samples <= 0 || dev_dma.buffer == nullptr || (dev_dma.channels != 1 && dev_dma.channels != 2) ||
        (dev_dma.samplebits != 8 && dev_dma.samplebits != 16) || dev_dma.speed <= 0) {
      Con_Write("%s gave an unusable buffer\n", b->description);
      d.close();
      continue;
    }
    dev = d;
    dev_name = b->name;
    dev_up = true;
    shm = &dev_dma;
    Con_Write("%s initialized\n", b->description);
    return true;
  }
  Con_Write("No sound device: the game runs silent\n");
  return false;
}

int SNDDMA_PlayPosition() {
  if (!dev_up) return 0;
  // Any ring size: the position wraps by the ring's own length.
  const int64_t consumed = dev.consumed();
  return static_cast<int>(consumed % dev_dma.samples);
}

void SNDDMA_Lock() {
  if (dev_up) dev.lock();
}

void SNDDMA_Unlock() {
  if (dev_up) dev.unlock();
}

void SNDDMA_Flush() {
  if (dev_up) dev.submit(snd_paintedtime - snd_soundtime);
}

void SNDDMA_Close() {
  if (!dev_up) return;
  dev.close();
  dev = TSoundDriver{};
  dev_name = "";
  dev_up = false;
  snd_blocked = 0;
  if (shm == &dev_dma) shm = nullptr;
}

const char* SNDDMA_DriverName() { return dev_name; }

// Only a device that plays on its own is blocked; before one is up (the
// start-up's early call) this does nothing.
void S_BlockSound() {
  if (!dev_up) return;
  if (++snd_blocked == 1) dev.pause(true);
}

void S_UnblockSound() {
  if (!dev_up || snd_blocked <= 0) return;
  if (--snd_blocked == 0) dev.pause(false);
}

// --- the simulated device: a ring that nothing plays ---------------------------

namespace {

uint8_t* sim_buffer = nullptr;

bool SimOpen(TDmaInfo& dma, int, char*, int) {
  constexpr int kBytes = 65536;
  sim_buffer = new uint8_t[kBytes]();
  dma.gamealive = true;
  dma.soundalive = true;
  dma.channels = 2;
  dma.samplebits = 16;
  dma.speed = 22050;
  dma.samples = 32768;
  dma.submission_chunk = 1;
  dma.buffer = sim_buffer;
  return true;
}

void SimClose() {
  delete[] sim_buffer;
  sim_buffer = nullptr;
}

bool SimInit(TSoundDriver& d) {
  if (COM_FindArg("-simsound") == 0) return false;
  d.name = "simulated";
  d.open = SimOpen;
  d.close = SimClose;
  return true;
}

}  // namespace

const TSoundBootstrap snd_simulated_bootstrap = {"simulated", "Simulated sound", SimInit};
