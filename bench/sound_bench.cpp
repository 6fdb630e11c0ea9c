// Mixing cost: 8 dynamic sounds, 64 different static ones and the two
// ambient loops, for 10 seconds of game time at 72 frames a second, as a
// fraction of real time (mixing one second of sound costs that many seconds
// of one core); then the same with a music track, and decoding's share.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cdaudio.h"
#include "client.h"
#include "cmd.h"
#include "cvar.h"
#include "files.h"
#include "sound.h"
#include "support/core_start.h"
#include "sys.h"

namespace {

// Measures the mixer by driving the sound engine without a real device. Sound() builds one
// TBenchSound per process, which writes the tone files and starts the engine; Mix then calls Start
// before each run to reset the output ring and channels, and Frame 720 times to place the sounds
// and paint up to that frame's moment. The state is shared through engine globals such as shm,
// snd_channels and the paint clock, so Start must come before the first Frame.
constexpr int kFrames = 720;  // 10 s at 72 frames a second

void PutU32(std::ofstream& f, uint32_t v) {
  // Writes the low byte first, as WAV files need on any host: 22050 goes out as 22 56 00 00 in
  // hex.
  for (int i = 0; i < 4; i++) f.put(char(v >> (8 * i)));
}
void PutU16(std::ofstream& f, uint32_t v) {
  f.put(char(v));
  f.put(char(v >> 8));
}

// One second of a 16-bit tone at 22050 a second (converted when loaded), looping from 0.
void WriteTone(const std::string& path, float freq) {
  const int frames = 22050;
  std::ofstream f(path, std::ios::binary);
  f.write("RIFF", 4);
  PutU32(f, 36 + 48 + frames * 2);
  f.write("WAVEfmt ", 8);
  PutU32(f, 16);
  PutU16(f, 1);
  PutU16(f, 1);
  PutU32(f, 22050);
  // Bytes per second: 22050 mono samples of 2 bytes each. The next two values are the bytes per
  // frame and the bits per sample.
  PutU32(f, 44100);
  PutU16(f, 2);
  PutU16(f, 16);
  f.write("cue ", 4);
  PutU32(f, 28);
  for (uint32_t v : {1u, 1u, 0u}) PutU32(f, v);
  // This tag belongs to the cue point and names the chunk it refers to; the sample chunk itself
  // starts at the second one. The last of the three zeros after it is the loop's start sample.
  f.write("data", 4);
  for (uint32_t v : {0u, 0u, 0u}) PutU32(f, v);
  f.write("data", 4);
  PutU32(f, frames * 2);
  // The callers pass whole-number frequencies, so one second holds complete cycles and the loop
  // joins without a jump.
  for (int i = 0; i < frames; i++) PutU16(f, uint16_t(int16_t(9000 * std::sin(i * freq * 6.2831853 / 22050))));
}

struct TBenchSound {
  std::string base;
  std::vector<uint8_t> ring;
  TDmaInfo dma{};
  // dynamics holds ten sounds: 0 to 7 for the dynamic channels, 8 and 9 for the ambient loops.
  std::vector<sfx_t*> statics, dynamics;
  bool music = false;

  TBenchSound() {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array.
    char pattern[] = "/tmp/kovra-sndbench-XXXXXX";
    base = mkdtemp(pattern);
    std::filesystem::create_directories(base + "/xa1/sound/b");
    std::filesystem::create_directories(base + "/xa1/music");
    for (int i = 0; i < 74; i++) WriteTone(base + "/xa1/sound/b/" + std::to_string(i) + ".wav", 200.0f + 37 * i);
    const std::string track = std::string(KOVRA_GAME_DATA_DIR) + "/stage/music/track02.ogg";
    std::error_code error;
    // With an error_code the copy returns false instead of throwing, so a missing track only makes
    // the music benchmark skip.
    music = std::filesystem::copy_file(track, base + "/xa1/music/track02.ogg", error);
    CoreStartOnce(64 << 20, {"-simsound"});
    Sys_Setup();  // the clock that times the music decoding
    FS_Setup(base.c_str(), "");
    S_Setup(64 << 20);
    CDAudio_Init();
    Cvar_Set("_snd_mixahead", "0");
  }
  ~TBenchSound() { std::filesystem::remove_all(base); }

  void Start(int speed) {
    ring.assign(size_t(speed) * 2, 0);  // half a second of stereo frames
    dma = TDmaInfo{};
    dma.gamealive = dma.soundalive = true;
    dma.channels = 2;
    dma.samplebits = 16;
    dma.speed = speed;
    // Counts single samples, not stereo pairs: at 44100 the ring has 88200 bytes, 44100 samples
    // and 22050 frames.
    dma.samples = speed;
    dma.submission_chunk = 1;
    dma.buffer = ring.data();
    // The engine keeps pointing at this member and at the ring's storage, so the object must
    // neither move nor die while sound runs.
    shm = &dma;
    // Samples are converted when loaded, and the last run may have used another speed.
    Cache_FlushAll();
    S_StopAll(true);
    // Frame computes its targets from zero, so a clock left over from the last run would already
    // be past them.
    snd_paintedtime = snd_soundtime = 0;
    cl.viewentity = 1;
    statics.clear();
    dynamics.clear();
    for (int i = 0; i < 74; i++) {
      sfx_t* sfx = S_PrecacheSample(("b/" + std::to_string(i) + ".wav").c_str());
      (i < 64 ? statics : dynamics).push_back(sfx);
    }
    for (int i = 0; i < 64; i++) {
      const float spot[3] = {float(100 + 10 * i), float(i % 2 ? 200 : -200), 0};
      S_AddStaticSample(statics[size_t(i)], spot, 255, 64);
    }
    // The ambient channels are filled by hand at a fixed volume.
    for (int a = 0; a < 2; a++) {
      snd_channels[a].sfx = dynamics[size_t(8 + a)];
      snd_channels[a].master_vol = snd_channels[a].leftvol = snd_channels[a].rightvol = 80;
    }
  }

  // One frame: keep the eight dynamic channels busy, place everything, mix.
  void Frame(int frame) {
    for (int d = 0; d < 8; d++) {
      // A channel still playing is left alone; only an empty one gets a sound.
      if (snd_channels[SND_FIRSTDYNAMIC + d].sfx != nullptr) continue;
      const float spot[3] = {float(50 * d), float(30 * d - 100), 0};
      S_PlaySample(2 + d, 1, dynamics[size_t(d)], spot, 1.0f, 1.0f);
    }
    const float origin[3] = {float(frame % 200), 0, 0}, forward[3] = {1, 0, 0}, right[3] = {0, -1, 0},
                up[3] = {0, 0, 1};
    S_Frame(origin, forward, right, up, 1.0 / 72);
    // Computed from the frame number rather than added up, so rounding never accumulates: at 11025
    // frame 0 paints to 153, and frame 719 to exactly 110250, ten seconds.
    S_PaintAhead(int64_t(frame + 1) * dma.speed / 72);
  }
};

TBenchSound& Sound() {
  static TBenchSound sound;
  return sound;
}

void Mix(benchmark::State& state, bool withmusic) {
  TBenchSound& s = Sound();
  const int speed = int(state.range(0));
  if (withmusic && !s.music) {
    state.SkipWithError("no music track in the built game data");
    return;
  }
  double mixing = 0, decoding = 0;
  int runs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    s.Start(speed);
    if (withmusic) {
      Cbuf_AddText("cd loop 2\n");
      Cbuf_Run();
      Cvar_Set("bgmvolume", "1");
      CDAudio_Frame();
    }
    // The decoding clock is read after the track has started, so only decoding done during the
    // frames counts.
    const double decoded = Music_DecodeSeconds();
    state.ResumeTiming();
    const double start = Sys_Seconds();
    for (int f = 0; f < kFrames; f++) s.Frame(f);
    mixing += Sys_Seconds() - start;
    decoding += Music_DecodeSeconds() - decoded;
    runs++;
    // Stops the track so that it doesn't play on into a later run.
    if (withmusic) {
      Cbuf_AddText("cd stop\n");
      Cbuf_Run();
    }
  }
  // Each run is 10 s of game time, so three runs mixed in 0.3 s give a fraction of 0.01.
  const double seconds = runs * kFrames / 72.0;
  state.counters[withmusic ? "mix_with_music_fraction_of_realtime" : "mix_fraction_of_realtime"] = mixing / seconds;
  if (withmusic) state.counters["music_decoding_percent"] = 100 * decoding / mixing;
}

void BM_Mix(benchmark::State& state) { Mix(state, false); }
void BM_MixWithMusic(benchmark::State& state) { Mix(state, true); }

// The tones are stored at 22050, so one speed converts them down and the other up.
BENCHMARK(BM_Mix)->Arg(11025)->Arg(44100)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_MixWithMusic)->Arg(11025)->Arg(44100)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
