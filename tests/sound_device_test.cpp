// The real program's sound output: a known sample through the capture back
// end and through SDL's "disk" audio driver, the game without sound or
// without a device, and the demo game making the sounds its program asks for
// (weapons, doors, the ambient water and sky, the level's music).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "game_fixture.h"
#include "sound_fixture.h"
#include "support/fixtures.h"
#include "support/paths.h"
#include "support/process.h"

namespace {

using DemoFixture::DemoPak;
using DemoFixture::Has;

struct TRun {
  std::string console;  // the console log
  std::vector<int16_t> left, right;  // what was played
  TProcessResult result;
};

using Fixtures::Waits;

// 16-bit stereo samples of a capture file (or raw ones for SDL's file).
void ReadSamples(const std::string& bytes, size_t from, TRun& run) {
  for (size_t i = from; i + 3 < bytes.size(); i += 4) {
    run.left.push_back(int16_t(uint8_t(bytes[i]) | (uint8_t(bytes[i + 1]) << 8)));
    run.right.push_back(int16_t(uint8_t(bytes[i + 2]) | (uint8_t(bytes[i + 3]) << 8)));
  }
}

// The program, windowless, over a private copy of the demo game with a test
// sample, running `script` (then quitting) with the sound switches given.
TRun RunGame(const std::string& script, std::vector<std::string> args, std::vector<std::string> env = {},
             const std::string& rawfile = "") {
  Fixtures::TTempGame game;
  std::filesystem::create_symlink(DemoPak(), game.game + "/pak0.pak");
  // 0.4 s of a constant 8000 at 11025 a second.
  game.Write("sound/test/tone.wav", SoundFixture::Wav(std::vector<int>(4410, 8000)));
  // Leaving the game first: quitting from within one may ask to be sure.
  game.Write("t.cfg", script + "disconnect\nquit\n");
  const std::string capture = game.base + "/capture.wav";
  TProcessOptions o;
  o.program = TestPaths::Program("kovra");
  o.args = {"-basedir", game.base, "-noudp", "-noipx", "-condebug", "-nowindow"};
  for (std::string& a : args) {
    if (a == "CAPTURE") a = capture;
    o.args.push_back(a);
  }
  o.args.insert(o.args.end(), {"+exec", "t.cfg"});
  o.env = std::move(env);
  o.inputNull = true;
  o.timeoutSeconds = 60;
  TRun run;
  run.result = RunProcess(o);
  run.console = Fixtures::ReadFile(game.game + "/kconsole.log");
  const std::string wav = Fixtures::ReadFile(rawfile.empty() ? capture : rawfile);
  ReadSamples(wav, rawfile.empty() ? 44 : 0, run);
  return run;
}

// Frames at which the left channel holds exactly value.
int CountValue(const std::vector<int16_t>& s, int value) {
  int n = 0;
  for (int16_t v : s) n += v == value;
  return n;
}

double Rms(const std::vector<int16_t>& s, size_t from, size_t to) {
  double sum = 0;
  to = std::min(to, s.size());
  for (size_t i = from; i < to; i++) sum += double(s[i]) * s[i];
  return to > from ? std::sqrt(sum / double(to - from)) : 0;
}

class SoundDevice : public testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(DemoPak())) GTEST_SKIP() << "no " << DemoPak() << " (build the game data)";
  }
};

// The tone at the listener: volume 1 (full channel volume 255) and the
// default master volume 0.7 (179 / 256).
constexpr int kToneOut = (8000 * 255 / 256) * 179 / 256;

TEST_F(SoundDevice, KnownSampleComesOutWithItsLengthRateAndVolume) {
  for (int speed : {11025, 22050, 44100}) {
    TRun run = RunGame("play test/tone\n" + Waits(70), {"-sndcapture", "CAPTURE", "-sndspeed", std::to_string(speed)});
    ASSERT_EQ(run.result.exitCode, 0) << run.result.err;
    EXPECT_TRUE(Has(run.console, "Sound capture initialized")) << run.console;
    EXPECT_TRUE(Has(run.console, "Sound sampling rate: " + std::to_string(speed))) << run.console;
    // 0.4 s at the device's rate; both ears alike; nothing else playing.
    EXPECT_EQ(CountValue(run.left, kToneOut), speed * 4 / 10) << speed;
    EXPECT_EQ(CountValue(run.right, kToneOut), speed * 4 / 10) << speed;
    EXPECT_EQ(CountValue(run.left, 0) + CountValue(run.left, kToneOut), int(run.left.size())) << speed;
  }
}

TEST_F(SoundDevice, SdlDiskDriverPlaysTheRing) {
  Fixtures::TTempGame out;
  const std::string raw = out.base + "/sdl.raw";
  TRun run = RunGame("play test/tone\n" + Waits(70), {}, {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + raw}, raw);
  ASSERT_EQ(run.result.exitCode, 0) << run.result.err;
  EXPECT_TRUE(Has(run.console, "SDL audio initialized")) << run.console;
  EXPECT_EQ(CountValue(run.left, kToneOut), 4410);
  EXPECT_EQ(CountValue(run.right, kToneOut), 4410);
}

TEST_F(SoundDevice, WithoutSoundOrDeviceTheGameRunsSilent) {
  TRun run = RunGame("play test/tone\nsoundinfo\nmap start\n" + Waits(10) + "status\n", {"-nosound"});
  EXPECT_EQ(run.result.exitCode, 0) << run.result.err;
  EXPECT_TRUE(Has(run.console, "Sound Initialization\n")) << run.console;
  EXPECT_FALSE(Has(run.console, "Sound sampling rate")) << run.console;
  EXPECT_TRUE(Has(run.console, "The Cinder Yard")) << run.console;

  // -nocdaudio: no music, the rest as usual.
  run = RunGame("cd info\nsoundinfo\n", {"-nocdaudio", "-simsound"});
  EXPECT_EQ(run.result.exitCode, 0) << run.result.err;
  EXPECT_FALSE(Has(run.console, "CD Audio Initialized")) << run.console;
  EXPECT_FALSE(Has(run.console, "tracks\n")) << run.console;
  EXPECT_TRUE(Has(run.console, "22050 speed")) << run.console;

  // The simulated device: sound runs into a ring nothing plays.
  run = RunGame("soundinfo\n", {"-simsound"});
  EXPECT_TRUE(Has(run.console, "32768 samples")) << run.console;
  EXPECT_TRUE(Has(run.console, "22050 speed")) << run.console;

  run = RunGame("play test/tone\nsoundinfo\nmap start\n" + Waits(10), {}, {"SDL_AUDIODRIVER=no_such_driver"});
  EXPECT_EQ(run.result.exitCode, 0) << run.result.err;
  EXPECT_TRUE(Has(run.console, "SDL audio failed to init")) << run.console;
  EXPECT_TRUE(Has(run.console, "No sound device: the game runs silent\n")) << run.console;
  EXPECT_TRUE(Has(run.console, "sound system not started\n")) << run.console;
  EXPECT_TRUE(Has(run.console, "The Cinder Yard")) << run.console;
}

// With samples loaded only when first played, the sound list at the end
// names what the game played.
TEST_F(SoundDevice, TheDemoGameSoundsAsItsProgramAsks) {
  // Works: walk to the linked doors and fire the rivet gun at them.
  TRun run = RunGame("precache 0\nmap works1\n" + Waits(40) + "+forward\n" + Waits(200) + "-forward\n+attack\n" +
                         Waits(40) + "-attack\n" + Waits(20) + "soundlist\ncd info\n",
                     {"-sndcapture", "CAPTURE"});
  ASSERT_EQ(run.result.exitCode, 0) << run.result.err;
  for (const char* played : {": doors/move.wav", ": weapons/rivet.wav"})
    EXPECT_TRUE(Has(run.console, played)) << played << "\n" << run.console;
  EXPECT_TRUE(Has(run.console, "Currently looping track 3\n")) << run.console;
  EXPECT_GT(Rms(run.left, 0, run.left.size()), 100);

  // The yard: under the sky beside the water, with the music off. Its
  // ambient levels are heard, and heard less without them.
  const std::string idle = "bgmvolume 0\nmap start\n" + Waits(150);
  TRun ambient = RunGame(idle, {"-sndcapture", "CAPTURE"});
  TRun quiet = RunGame("ambient_level 0\n" + idle, {"-sndcapture", "CAPTURE"});
  ASSERT_GT(ambient.left.size(), 11025u);
  ASSERT_GT(quiet.left.size(), 11025u);
  const size_t from = ambient.left.size() / 2;
  EXPECT_GT(Rms(ambient.left, from, ambient.left.size()), 2 * Rms(quiet.left, from, quiet.left.size()) + 10);

  // With the music on, the level's track plays over them.
  TRun music = RunGame("map start\n" + Waits(150) + "cd info\n", {"-sndcapture", "CAPTURE"});
  EXPECT_TRUE(Has(music.console, "Currently looping track 2\n")) << music.console;
  ASSERT_GT(music.left.size(), 11025u);
  EXPECT_GT(Rms(music.left, from, music.left.size()), 1.5 * Rms(ambient.left, from, ambient.left.size()));
}

}  // namespace
