// Channels, spatialization and the mixer, heard through an output ring: what
// a sample becomes at the listener, far away, to the left and right, looped,
// merged with its twins; the loader's conversions and refusals; the transfer
// into rings of every format; the console commands.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "cmd.h"
#include "common.h"
#include "mathlib.h"
#include "sound_fixture.h"

using namespace SoundFixture;

namespace {

std::vector<int> Ramp(int frames, int step) {
  std::vector<int> v(static_cast<size_t>(frames));
  for (int i = 0; i < frames; i++) v[size_t(i)] = (i * step) % 30000;
  return v;
}

const float kHere[3] = {0, 0, 0};

class SoundMixer : public SoundTest {};

TEST_F(SoundMixer, KnownSampleAtTheListenerKeepsItsLengthRateAndVolume) {
  Sample("mix/ramp.wav", Wav(Ramp(1000, 7)));
  struct {
    int speed;
    float volume;
    int frames;    // expected length at the device's rate
    int stride;    // output frames per source frame
  } cases[] = {{11025, 1.0f, 1000, 1}, {22050, 1.0f, 2000, 2}, {44100, 0.5f, 4000, 4}};
  for (const auto& c : cases) {
    TRing r(16384, 2, 16, c.speed);
    Use(r);
    Cache_FlushAll();
    S_PlaySample(2, 1, S_PrecacheSample("mix/ramp.wav"), kHere, c.volume, 1.0f);
    S_PaintAhead(c.frames + 500);
    const int vol = int(std::lround(c.volume * 255));
    for (int i = 0; i < c.frames; i++) {
      const int source = ((i / c.stride) * 7) % 30000;
      ASSERT_EQ(r.Left(i), source * vol / 256) << c.speed << " frame " << i;
      ASSERT_EQ(r.Right(i), r.Left(i)) << c.speed << " frame " << i;
    }
    for (int i = c.frames; i < c.frames + 500; i++) ASSERT_EQ(r.Left(i), 0) << c.speed << " frame " << i;
  }
}

TEST_F(SoundMixer, DistanceAndAttenuation) {
  Sample("mix/tone.wav", Wav(std::vector<int>(500, 8000)));
  sfx_t* sfx = S_PrecacheSample("mix/tone.wav");
  Listen();
  struct {
    float x, attenuation;
    int expected;  // volume reaching both ears
  } cases[] = {{1000, 1, 0}, {2000, 1, 0}, {500, 1, 128}, {5000, 0, 255}, {250, 2, 128}};
  for (const auto& c : cases) {
    TRing r(2048);
    Use(r);
    // Straight ahead: no side, so both ears hear the same.
    const float origin[3] = {c.x, 0, 0};
    S_PlaySample(2, 1, sfx, origin, 1.0f, c.attenuation);
    S_PaintAhead(600);
    EXPECT_EQ(r.Left(10), 8000 * c.expected / 256) << c.x << " " << c.attenuation;
    EXPECT_EQ(r.Right(10), r.Left(10));
    if (c.expected == 0) {
      EXPECT_EQ(snd_channels[SND_FIRSTDYNAMIC].sfx, nullptr) << "a silent sound takes no channel";
    }
  }
}

TEST_F(SoundMixer, LeftAndRightFollowTheSourcesSide) {
  Sample("mix/side.wav", Wav(std::vector<int>(500, 8000)));
  sfx_t* sfx = S_PrecacheSample("mix/side.wav");
  Listen();
  struct {
    float y;
    bool rightlouder;
  } cases[] = {{-200, true}, {200, false}};
  for (const auto& c : cases) {
    TRing r(2048);
    Use(r);
    const float origin[3] = {0, c.y, 0};
    S_PlaySample(2, 1, sfx, origin, 1.0f, 1.0f);
    S_PaintAhead(600);
    const int near = 8000 * Math_Round(255 * 0.8 * 2) / 256;  // 200 units off: (1 - 0.2) * 2
    EXPECT_EQ(c.rightlouder ? r.Right(10) : r.Left(10), near) << c.y;
    EXPECT_EQ(c.rightlouder ? r.Left(10) : r.Right(10), 0) << c.y;
  }
  // The player's own sounds are not placed: full volume on both sides.
  TRing r(2048);
  Use(r);
  const float far[3] = {0, 900, 0};
  S_PlaySample(cl.viewentity, 1, sfx, far, 1.0f, 1.0f);
  S_PaintAhead(600);
  EXPECT_EQ(r.Left(10), 8000 * 255 / 256);
  EXPECT_EQ(r.Right(10), r.Left(10));
}

TEST_F(SoundMixer, LoopedStaticSoundRunsSeamlesslyAcrossItsLoopPoint) {
  // 100 frames of four whole sine periods, looping from frame 25 (three periods).
  std::vector<int> sine(100);
  for (int i = 0; i < 100; i++) sine[size_t(i)] = int(std::lround(12000 * std::sin(i * 2 * MATH_PI / 25)));
  Sample("mix/hum.wav", Wav(sine, 16, 11025, 25));
  Listen();
  const float origin[3] = {0, 0, 0};
  S_AddStaticSample(S_PrecacheSample("mix/hum.wav"), origin, 255, 64);
  Listen();
  S_PaintAhead(1000);
  for (int i = 0; i < 1000; i++) {
    const int frame = i < 100 ? i : 25 + (i - 100) % 75;
    ASSERT_EQ(ring.Left(i), sine[size_t(frame)] * 255 / 256) << "frame " << i;
  }
  // No jump bigger than the sine's own steepest step anywhere.
  int steepest = 0;
  for (int i = 1; i < 100; i++) steepest = std::max(steepest, std::abs(sine[size_t(i)] - sine[size_t(i - 1)]));
  for (int i = 1; i < 1000; i++) ASSERT_LE(std::abs(ring.Left(i) - ring.Left(i - 1)), steepest) << "frame " << i;
}

TEST_F(SoundMixer, IdenticalTorchesAreMixedAsOneChannelWithTheSummedVolume) {
  Sample("mix/torch.wav", Wav(std::vector<int>(200, 1000), 16, 11025, 0));
  sfx_t* sfx = S_PrecacheSample("mix/torch.wav");
  Listen();
  const float spot[3] = {300, 0, 0};
  for (int i = 0; i < 5; i++) S_AddStaticSample(sfx, spot, 200, 64);
  Listen();
  const TSoundChannel& first = snd_channels[SND_FIRSTSTATIC];
  const int one = Math_Round(200 * (1 - 0.3f));
  EXPECT_EQ(first.leftvol, 5 * one);
  EXPECT_EQ(first.rightvol, 5 * one);
  for (int i = 1; i < 5; i++) EXPECT_EQ(snd_channels[SND_FIRSTSTATIC + i].leftvol, 0) << i;
  S_PaintAhead(400);
  EXPECT_EQ(ring.Left(300), 1000 * 5 * one / 256);
}

TEST_F(SoundMixer, ChannelChoice) {
  Sample("mix/a.wav", Wav(std::vector<int>(5000, 100)));
  sfx_t* sfx = S_PrecacheSample("mix/a.wav");
  Listen();
  auto playing = [](int ent, int chan) {
    int n = 0;
    for (int i = SND_FIRSTDYNAMIC; i < SND_FIRSTSTATIC; i++)
      n += snd_channels[i].sfx != nullptr && snd_channels[i].entnum == ent && snd_channels[i].entchannel == chan;
    return n;
  };
  // Same entity and channel: the second replaces the first; channel 0 never replaces.
  S_PlaySample(5, 2, sfx, kHere, 1, 1);
  S_PlaySample(5, 2, sfx, kHere, 1, 1);
  EXPECT_EQ(playing(5, 2), 1);
  S_PlaySample(5, 0, sfx, kHere, 1, 1);
  S_PlaySample(5, 0, sfx, kHere, 1, 1);
  EXPECT_EQ(playing(5, 0), 2);
  // Eight sounds of the player: a monster's sound is dropped, not theirs.
  S_StopAll(false);
  for (int c = 1; c <= 8; c++) S_PlaySample(cl.viewentity, c, sfx, kHere, 1, 1);
  S_PlaySample(7, 1, sfx, kHere, 1, 1);
  EXPECT_EQ(playing(7, 1), 0);
  for (int c = 1; c <= 8; c++) EXPECT_EQ(playing(cl.viewentity, c), 1) << c;
  // Stopping one entity channel frees it.
  S_StopChannel(cl.viewentity, 3);
  EXPECT_EQ(playing(cl.viewentity, 3), 0);
  S_PlaySample(7, 1, sfx, kHere, 1, 1);
  EXPECT_EQ(playing(7, 1), 1);
}

TEST_F(SoundMixer, LoadingConvertsAndRefuses) {
  // An 8-bit 11025 sample on a 22050 device: twice the frames, loop start doubled.
  TRing fast(4096, 2, 16, 22050);
  Use(fast);
  Sample("mix/eight.wav", Wav(std::vector<int>(300, 50), 8, 11025, 100));
  TSampleCache* sc = S_LoadSample(S_PrecacheSample("mix/eight.wav"));
  ASSERT_NE(sc, nullptr);
  EXPECT_EQ(sc->length, 600);
  EXPECT_EQ(sc->loopstart, 200);
  EXPECT_EQ(sc->speed, 22050);
  // loadas8bit keeps 16-bit samples as 8 bits, rounding toward zero.
  Use(ring);
  Cvar_Set("loadas8bit", "1");
  Sample("mix/wide.wav", Wav({-200, 300, -32768, 32767}));
  sc = S_LoadSample(S_PrecacheSample("mix/wide.wav"));
  ASSERT_NE(sc, nullptr);
  EXPECT_EQ(sc->width, 1);
  const int8_t* bytes = reinterpret_cast<const int8_t*>(sc->Data());
  EXPECT_EQ(bytes[0], 0);
  EXPECT_EQ(bytes[1], 1);
  EXPECT_EQ(bytes[2], -128);
  EXPECT_EQ(bytes[3], 127);
  Cvar_Set("loadas8bit", "0");

  // Refusals: reported by name, nothing loaded, nothing played.
  Sample("mix/stereo.wav", Wav({1, 2, 3, 4}, 16, 11025, -1, 2));
  Sample("mix/rate0.wav", Wav({1, 2}, 16, 0));
  Sample("mix/wide24.wav", Wav({1, 2, 3}, 24));
  struct {
    const char* name;
    const char* message;
  } refused[] = {{"mix/stereo.wav", "mix/stereo.wav is a stereo sample\n"},
                 {"mix/rate0.wav", "mix/rate0.wav: Bad sample rate\n"},
                 {"mix/wide24.wav", "mix/wide24.wav: Only 8 or 16 bit samples\n"},
                 {"mix/absent.wav", "Couldn't load sound/mix/absent.wav\n"},
                 {"../outside.wav", "Refused file name"}};
  for (const auto& r : refused) {
    std::string out = Fixtures::CaptureConsole([&] {
      sfx_t* sfx = S_PrecacheSample(r.name);
      S_PlaySample(2, 1, sfx, kHere, 1, 1);
    });
    EXPECT_NE(out.find(r.message), std::string::npos) << r.name << ": " << out;
    EXPECT_EQ(snd_channels[SND_FIRSTDYNAMIC].sfx, nullptr) << r.name;
  }
}

TEST_F(SoundMixer, EmptyAndBadlyLoopedSamplesPlayOnceAndEnd) {
  Sample("mix/empty.wav", Wav({}, 16, 11025, 0));
  Sample("mix/pastend.wav", Wav(std::vector<int>(50, 900), 16, 11025, 50));
  Listen();
  for (const char* name : {"mix/empty.wav", "mix/pastend.wav"}) {
    TRing r(1024);
    Use(r);
    sfx_t* sfx = S_PrecacheSample(name);
    ASSERT_EQ(S_LoadSample(sfx)->loopstart, -1) << name;
    S_PlaySample(2, 1, sfx, kHere, 1, 1);
    const std::string out = Fixtures::CaptureConsole([&] { S_AddStaticSample(sfx, kHere, 255, 64); });
    EXPECT_NE(out.find(std::string("Sound ") + name + " not looped"), std::string::npos) << out;
    EXPECT_EQ(snd_total_channels, SND_FIRSTSTATIC + 1) << "the slot is used up";
    S_PaintAhead(500);  // ends: no endless loop on an empty sample
    EXPECT_EQ(r.Left(60), 0) << name;
    for (int i = 0; i < SND_MAXCHANNELS; i++) EXPECT_EQ(snd_channels[i].sfx, nullptr) << name << " " << i;
  }
}

TEST_F(SoundMixer, TransferClipsAndWrapsInRingsOfAnyFormat) {
  struct {
    int channels, bits, extra;
    int64_t start;  // painted time: the block straddles the ring's end
  } formats[] = {{2, 16, 0, 1000}, {1, 16, 0, 1020}, {2, 8, 0, 1000}, {1, 8, 7, 1025}, {2, 16, 2, 1023}};
  for (const auto& f : formats) {
    TRing r(1024, f.channels, f.bits, 11025, f.extra);
    Use(r);
    snd_paintedtime = f.start;
    const int values[] = {40000, -40000, 1000, -1000, 0, 32767, -32768, 100};
    for (int i = 0; i < 64; i++) snd_paintbuffer[i] = {values[i % 8], values[(i + 1) % 8]};
    S_TransferPaintBuffer(f.start + 64);
    for (int i = 0; i < 64; i++) {
      for (int c = 0; c < f.channels; c++) {
        const int v = std::clamp(values[(i + c) % 8], -32768, 32767);
        const int expected = f.bits == 16 ? v : v / 256 + 128;
        const int64_t index = ((f.start + i) * f.channels + c) % r.dma.samples;
        ASSERT_EQ(r.Value(int(index)), expected) << f.channels << "x" << f.bits << " +" << f.extra << " frame " << i;
      }
    }
  }
  // The master volume scales before the clip.
  TRing r(64);
  Use(r);
  Cvar_Set("volume", "0.5");
  snd_paintbuffer[0] = {40000, 20000};
  S_TransferPaintBuffer(1);
  EXPECT_EQ(r.Left(0), 20000);
  EXPECT_EQ(r.Right(0), 10000);
}

TEST_F(SoundMixer, Commands) {
  Sample("cmd/beep.wav", Wav(std::vector<int>(100, 3000)));
  Sample("cmd/beep.x", Wav(std::vector<int>(100, 3000)));
  Listen();
  // play adds ".wav" to a name without a period and keeps one with it.
  Fixtures::RunCommands("play cmd/beep cmd/beep.x\n");
  std::vector<std::string> names;
  for (int i = SND_FIRSTDYNAMIC; i < SND_FIRSTSTATIC; i++)
    if (snd_channels[i].sfx) names.push_back(snd_channels[i].sfx->name);
  EXPECT_EQ(names, (std::vector<std::string>{"cmd/beep.wav", "cmd/beep.x"}));
  // playvol takes name and volume pairs.
  S_StopAll(false);
  Fixtures::RunCommands("playvol cmd/beep 0.5\n");
  EXPECT_EQ(snd_channels[SND_FIRSTDYNAMIC].master_vol, 128);
  EXPECT_NE(Fixtures::RunCommands("play " + std::string(70, 'n') + "\n").find("Sound name too long"),
            std::string::npos);

  const std::string list = Fixtures::RunCommands("soundlist\n");
  EXPECT_NE(list.find(" (16b)    200 : cmd/beep.wav\n"), std::string::npos) << list;
  EXPECT_NE(list.find("Total resident: "), std::string::npos) << list;
  const std::string info = Fixtures::RunCommands("soundinfo\n");
  EXPECT_NE(info.find("    1 stereo\n16384 samples\n"), std::string::npos) << info;
  EXPECT_NE(info.find("11025 speed\n"), std::string::npos) << info;
  EXPECT_NE(info.find("   12 total_channels\n"), std::string::npos) << info;

  ring.bytes.assign(ring.bytes.size(), 0x55);
  Fixtures::RunCommands("stopsound\n");
  EXPECT_EQ(snd_channels[SND_FIRSTDYNAMIC].sfx, nullptr);
  EXPECT_EQ(ring.bytes[100], 0) << "the buffer is cleared";

  // nosound: nothing is precached or started.
  Cvar_Set("nosound", "1");
  EXPECT_EQ(S_PrecacheSample("cmd/beep.wav"), nullptr);
  Cvar_Set("nosound", "0");
}

}  // namespace

namespace {

TEST_F(SoundMixer, BlockedOutputMixesNothingUntilUnblocked) {
  Cvar_Set("_snd_mixahead", "0.1");
  S_BlockSound();
  S_BlockSound();  // blocks nest
  Listen();
  EXPECT_EQ(snd_paintedtime, 0);
  S_UnblockSound();
  Listen();
  EXPECT_EQ(snd_paintedtime, 0);
  S_UnblockSound();
  S_UnblockSound();  // one too many does not count ahead
  Listen();
  EXPECT_EQ(snd_paintedtime, 1102);  // a tenth of a second ahead of the play position
  S_BlockSound();
  Listen();
  EXPECT_EQ(snd_blocked, 1);
  S_UnblockSound();
  EXPECT_EQ(snd_blocked, 0);
}

TEST_F(SoundMixer, LocalSoundsPlayForThePlayer) {
  Sample("misc/menu1.wav", Wav(std::vector<int>(100, 500)));
  S_LocalSound("misc/menu1.wav");
  EXPECT_EQ(snd_channels[SND_FIRSTDYNAMIC].entnum, cl.viewentity);
  EXPECT_EQ(snd_channels[SND_FIRSTDYNAMIC].entchannel, -1);
  EXPECT_EQ(snd_channels[SND_FIRSTDYNAMIC].leftvol, 255);
  const std::string out = Fixtures::CaptureConsole([] { cl_hooks.localsound("misc/none.wav"); });
  EXPECT_NE(out.find("Couldn't load sound/misc/none.wav"), std::string::npos) << out;
}

}  // namespace

namespace {

// The simulated device never plays: the mixer paints ahead once and then
// waits for it without holding up any frame, never more than a ring ahead.
TEST_F(SoundMixer, AStalledDeviceNeverHoldsUpTheFrame) {
  Cvar_Set("_snd_mixahead", "0.1");
  for (int i = 0; i < 50; i++) Listen();
  EXPECT_EQ(snd_paintedtime, 1102);
  Cvar_Set("_snd_mixahead", "10");
  Listen();
  EXPECT_EQ(snd_paintedtime, 8192) << "at most the ring's length ahead";
}

TEST_F(SoundMixer, SndShowCountsTheAudibleChannels) {
  Sample("mix/show.wav", Wav(std::vector<int>(3000, 100)));
  sfx_t* sfx = S_PrecacheSample("mix/show.wav");
  const float far[3] = {5000, 0, 0};
  S_PlaySample(2, 1, sfx, kHere, 1, 1);
  S_PlaySample(3, 1, sfx, kHere, 1, 1);
  S_PlaySample(4, 1, sfx, far, 1, 0);
  Cvar_Set("snd_show", "1");
  EXPECT_EQ(Fixtures::CaptureConsole([] { Listen(); }), "----(3)----\n");
  Cvar_Set("snd_show", "0");
}

}  // namespace
