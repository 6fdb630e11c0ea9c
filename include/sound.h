// Positioned sound: channels started by the client, menus and console, mixed
// a little ahead of the output device's play position into its ring buffer.
//
// The channel and spatialization layer (sound/snd_dma.cpp) decides what plays
// and how loud; the mixer (sound/snd_mix.cpp) paints channels into sample
// pairs and transfers them into the ring; the loader (sound/snd_mem.cpp)
// reads WAV files into the cache at the output rate. The device layer
// (sound/snd_dev.cpp and its back ends) only owns the ring and the play
// position; it knows nothing of channels or volumes.
#pragma once

#include <cstdint>

#include "zone.h"

struct TCvar;

// --- limits -------------------------------------------------------------------

constexpr int SND_MAXQPATH = 64;        // sample name, terminator included
constexpr int SND_MAXSFX = 512;         // known samples per run
constexpr int SND_MAXCHANNELS = 128;
constexpr int SND_NUMAMBIENTS = 4;      // water, sky, slime, lava
constexpr int SND_MAXDYNAMIC = 8;
constexpr int SND_FIRSTDYNAMIC = SND_NUMAMBIENTS;
constexpr int SND_FIRSTSTATIC = SND_NUMAMBIENTS + SND_MAXDYNAMIC;  // 12
constexpr int SND_PAINTPAIRS = 512;     // paint buffer length in sample pairs
constexpr float SND_CLIPDISTANCE = 1000.0f;
constexpr int SND_DEFAULTSPEED = 11025;

// --- records ------------------------------------------------------------------

// A sample known by name; its data lives in the cache.
struct sfx_t {
  char name[SND_MAXQPATH];
  TCacheUser cache;
};

// The cached form of one sample: this header, then length * width bytes of
// signed samples (16-bit ones little-endian) at the output rate.
struct TSampleCache {
  int32_t length;     // frames
  int32_t loopstart;  // frame, -1 without a loop
  int32_t speed;
  int32_t width;      // 1 or 2
  int32_t stereo;     // always 0
  int32_t pad[3];     // keeps the data 16-byte aligned
  uint8_t* Data() { return reinterpret_cast<uint8_t*>(this + 1); }
};
static_assert(sizeof(TSampleCache) == 32);

struct TSoundChannel {
  sfx_t* sfx;           // null: free
  int leftvol;          // 0..255 after spatialization (merged statics may exceed it)
  int rightvol;
  int64_t end;          // painted time at which the sample ends
  int pos;              // frame within the sample
  int looping;
  int entnum;
  int entchannel;
  float origin[3];
  float dist_mult;      // attenuation / clip distance
  int master_vol;       // 0..255
  bool fresh;           // started since the last paint
};

// The output ring as the device gives it.
struct TDmaInfo {
  bool gamealive;
  bool soundalive;
  bool splitbuffer;
  int channels;          // 1 or 2
  int samples;           // values in the ring, all channels counted
  int submission_chunk;
  int samplepos;
  int samplebits;        // 8 or 16
  int speed;             // frames a second
  uint8_t* buffer;
};

// One painted frame: left and right before the master volume.
struct TPaintPair {
  int32_t left;
  int32_t right;
};

// --- the device's back ends ------------------------------------------------------

// What one back end offers; entries it leaves null get no-op defaults when it
// is chosen, so the device layer never tests for them.
struct TSoundDriver {
  const char* name;
  // Fills the description (ring, format) for the requested rate; false, with
  // the reason in error, when the back end cannot start.
  bool (*open)(TDmaInfo& dma, int speed, char* error, int errorsize);
  // Values consumed since open, all channels counted (the caller wraps it).
  int64_t (*consumed)();
  // Around every write of the mixer into the ring.
  void (*lock)();
  void (*unlock)();
  // After each paint, with the frames painted ahead of the play position
  // last reported.
  void (*submit)(int64_t ahead);
  void (*pause)(bool paused);
  void (*close)();
};

// One entry of the table the device layer walks in order of preference:
// init fills the record and says whether this back end is wanted now.
struct TSoundBootstrap {
  const char* name;
  const char* description;
  bool (*init)(TSoundDriver& driver);
};

// The back ends: the capture file (chosen by -sndcapture FILE), the simulated
// device (-simsound) and the SDL audio device.
extern const TSoundBootstrap snd_capture_bootstrap;
extern const TSoundBootstrap snd_simulated_bootstrap;
extern const TSoundBootstrap snd_sdl_bootstrap;

// --- state -----------------------------------------------------------------------

extern TDmaInfo* shm;  // null while sound is not started
extern TSoundChannel snd_channels[SND_MAXCHANNELS];
extern int snd_total_channels;  // in use: 12 plus the static ones
extern int64_t snd_paintedtime;
extern int64_t snd_soundtime;
extern bool snd_initialized;
extern bool snd_started;
extern int snd_blocked;
extern float snd_listener_origin[3];
extern float snd_listener_forward[3];
extern float snd_listener_right[3];
extern float snd_listener_up[3];

extern TCvar snd_nosound, snd_volume, snd_precache, snd_loadas8bit, snd_bgmvolume, snd_bgmbuffer;
extern TCvar snd_ambient_level, snd_ambient_fade, snd_noextraupdate, snd_show, snd_mixahead;

// --- channels and spatialization (sound/snd_dma.cpp) -------------------------------

// memorysize: the program's memory block; below 8 MB samples stay 8-bit.
void S_Setup(int memorysize);
void S_Shutdown();
sfx_t* S_PrecacheSample(const char* name);
void S_TouchSample(const char* name);
void S_PlaySample(int entnum, int entchannel, sfx_t* sfx, const float* origin, float volume, float attenuation);
void S_AddStaticSample(sfx_t* sfx, const float* origin, int volume, int attenuation);
void S_StopChannel(int entnum, int entchannel);
void S_StopAll(bool clear);
void S_LocalSound(const char* name);
// Once a frame with the listener and the frame's length in seconds.
void S_Frame(const float* origin, const float* forward, const float* right, const float* up, double frametime);
void S_ExtraMix();
bool S_StartOutput();
void S_StopOutput();
void S_ClearBuffer();
// Installs the sound entries of the client's hooks.
void S_InstallHooks();
sfx_t* S_FindName(const char* name);
int S_KnownSampleCount();
sfx_t* S_KnownSample(int i);

// --- mixer (sound/snd_mix.cpp) -------------------------------------------------

extern TPaintPair snd_paintbuffer[SND_PAINTPAIRS];
extern int32_t snd_scaletable[32][256];
void S_BuildScaleTable();
// Paints from the painted time up to endtime and transfers into the ring.
void S_PaintAhead(int64_t endtime);
// Transfers snd_paintbuffer (from the painted time to endtime) into the ring
// with the master volume and clipping.
void S_TransferPaintBuffer(int64_t endtime);
// A music source mixed into every painted block (null: none). It adds count
// pairs at the output rate into the buffer.
extern void (*snd_musicsource)(TPaintPair* pairs, int count);

// --- loading (sound/snd_mem.cpp) --------------------------------------------------

TSampleCache* S_LoadSample(sfx_t* sfx);
// Resamples one mono source (8- or 16-bit, frames at rate) into the cache
// entry's header and data, at the output rate and width.
int S_ResampledLength(int frames, int rate, int outspeed);
void S_ResampleSample(TSampleCache* sc, const uint8_t* source, int frames, int rate, int inwidth, int outspeed,
                      int outwidth);

// --- device (sound/snd_dev.cpp) ---------------------------------------------------

bool SNDDMA_Open();
// Play position in values within the ring.
int SNDDMA_PlayPosition();
void SNDDMA_Lock();
void SNDDMA_Unlock();
void SNDDMA_Flush();
void SNDDMA_Close();
// The name of the chosen back end ("" when none).
const char* SNDDMA_DriverName();
// Stops and restarts playing while the window is inactive.
void S_BlockSound();
void S_UnblockSound();
