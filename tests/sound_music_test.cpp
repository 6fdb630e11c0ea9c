// Music tracks from the game's files: the `cd` command and its sub-commands,
// remapping, looping, `bgmvolume` switching the music off and on, missing
// and bad tracks, and what the music adds to the mix.
#include <cstdio>
#include <string>
#include <vector>

#include "cdaudio.h"
#include "cmd.h"
#include "console.h"
#include "host.h"
#include "sound_fixture.h"

using namespace SoundFixture;

namespace {

// Track n holds the constant value 1000 * n, so the mix tells which plays;
// track 7 is a ramp, to show where in the track the music is.
std::vector<int> TrackValues(int track, int frames) {
  std::vector<int> v(static_cast<size_t>(frames) * 2);
  for (int i = 0; i < frames; i++) v[size_t(2 * i)] = v[size_t(2 * i + 1)] = track == 7 ? i : 1000 * track;
  return v;
}

class SoundMusic : public SoundTest {
 protected:
  static void SetUpTestSuite() {
    SoundTest::SetUpTestSuite();
    for (int t : {1, 2, 3, 5, 7}) {
      char name[32];
      std::snprintf(name, sizeof name, "music/track%02d.wav", t);
      game->Write(name, Wav(TrackValues(t, 2000), 16, 11025, -1, 2));
    }
    game->Write("music/track04.ogg", "this is no sound file");
    // One second at twice the output rate.
    game->Write("music/track09.wav", Wav(std::vector<int>(2 * 22050, 4000), 16, 22050, -1, 2));
    if (Cvar_Lookup("developer") == nullptr) Cvar_RegisterVariable(developer);
    ASSERT_EQ(CDAudio_Init(), 0);
  }
  void SetUp() override {
    SoundTest::SetUp();
    Cvar_Set("developer", "1");
    Run("cd reset\n");
    // bgmvolume starts at 1 and the first frame applies it.
    Cvar_Set("bgmvolume", "1");
    CDAudio_Frame();
    ASSERT_EQ(cd_state.volume, 1.0f);
  }
  static std::string Run(const std::string& text) { return Fixtures::RunCommands(text); }
  // What the music adds to `frames` pairs of silence (left values).
  static std::vector<int> Mix(int frames) {
    std::vector<TPaintPair> pairs(size_t(frames), TPaintPair{0, 0});
    for (int done = 0; done < frames; done += SND_PAINTPAIRS) {
      const int n = std::min(SND_PAINTPAIRS, frames - done);
      if (snd_musicsource) snd_musicsource(pairs.data() + done, n);
    }
    std::vector<int> left;
    for (const TPaintPair& p : pairs) left.push_back(p.left);
    return left;
  }
  // The track value as the mix holds it.
  static int Mixed(int value) { return static_cast<int>(value / 32768.0f * 32767.0f); }
};

TEST_F(SoundMusic, PlaysTheTrackAskedForAndInfoSaysSo) {
  Run("cd play 3\n");
  EXPECT_TRUE(cd_state.playing);
  std::vector<int> mixed = Mix(100);
  EXPECT_EQ(mixed[50], Mixed(3000));
  const std::string info = Run("cd info\n");
  EXPECT_EQ(info, "9 tracks\nCurrently playing track 3\nVolume is 1.00\n");
  Run("cd stop\n");
  EXPECT_FALSE(cd_state.playing);
  EXPECT_EQ(Mix(10)[5], 0);
}

TEST_F(SoundMusic, RemapPlaysTheMappedTracksAndListsThem) {
  Run("cd remap 5 3\n");
  EXPECT_EQ(Run("cd remap\n"), "  1 -> 5\n  2 -> 3\n");
  Run("cd play 1\n");
  EXPECT_EQ(cd_state.track, 5);
  EXPECT_EQ(Mix(10)[5], Mixed(5000));
  Run("cd play 2\n");
  EXPECT_EQ(cd_state.track, 3);
  Run("cd reset\n");
  EXPECT_EQ(Run("cd remap\n"), "");
}

TEST_F(SoundMusic, AskingForThePlayingTrackDoesNotRestartIt) {
  Run("cd play 7\n");
  Mix(300);
  Run("cd play 7\n");
  EXPECT_EQ(Mix(1)[0], Mixed(300));
  Run("cd play 1\n");  // another track starts from its beginning
  EXPECT_EQ(Mix(1)[0], Mixed(1000));
}

TEST_F(SoundMusic, LoopingTrackRestartsAndAPlainOneEnds) {
  Run("cd loop 7\n");
  std::vector<int> mixed = Mix(4500);
  for (int i : {0, 1999, 2000, 2001, 3999, 4000, 4499})
    EXPECT_EQ(mixed[size_t(i)], Mixed(i % 2000)) << "frame " << i;
  EXPECT_TRUE(cd_state.playing);
  EXPECT_NE(Run("cd info\n").find("Currently looping track 7\n"), std::string::npos);

  Run("cd stop\ncd play 7\n");
  mixed = Mix(2500);
  EXPECT_EQ(mixed[1999], Mixed(1999));
  EXPECT_EQ(mixed[2200], 0) << "the end of a plain track is silence";
  EXPECT_FALSE(cd_state.playing);
}

TEST_F(SoundMusic, BgmvolumeSwitchesTheMusicOffAndOn) {
  Run("cd play 2\n");
  Cvar_Set("bgmvolume", "0");
  CDAudio_Frame();
  EXPECT_FALSE(cd_state.playing);
  EXPECT_EQ(Mix(10)[5], 0) << "bgmvolume 0 stops the music";
  EXPECT_NE(Run("cd info\n").find("Paused playing track 2\nVolume is 0.00\n"), std::string::npos);
  Cvar_Set("bgmvolume", "1");
  CDAudio_Frame();
  EXPECT_TRUE(cd_state.playing);
  EXPECT_EQ(Mix(10)[5], Mixed(2000)) << "bgmvolume 1 resumes it";
  // Any change is a switch: 1 to 0.5 pauses and sets the variable to 0.
  Cvar_Set("bgmvolume", "0.5");
  CDAudio_Frame();
  EXPECT_EQ(snd_bgmvolume.value, 0.0f);
  EXPECT_FALSE(cd_state.playing);
  EXPECT_TRUE(cd_state.wasplaying);
}

TEST_F(SoundMusic, PauseResumeOffOnEject) {
  Run("cd play 7\n");
  Mix(100);
  Run("cd pause\n");
  EXPECT_EQ(Mix(10)[0], 0);
  Run("cd resume\n");
  EXPECT_EQ(Mix(1)[0], Mixed(100)) << "resumes where it paused";
  Run("cd off\n");
  EXPECT_FALSE(cd_state.playing);
  Run("cd play 1\n");
  EXPECT_FALSE(cd_state.playing) << "off: nothing plays";
  Run("cd on\ncd play 1\n");
  EXPECT_TRUE(cd_state.playing);
  Run("cd eject\n");
  EXPECT_FALSE(cd_state.playing);
  EXPECT_FALSE(cd_state.discvalid);
  Run("cd close\ncd play 2\n");  // the tracks are read again when needed
  EXPECT_TRUE(cd_state.playing);
  EXPECT_EQ(Run("cd\n"), "");
}

TEST_F(SoundMusic, MissingBadAndUnreadableTracks) {
  struct {
    const char* command;
    const char* message;  // printed the first time
  } cases[] = {{"cd play 6\n", "CDAudio: track 6 not found\n"},
               {"cd play 4\n", "CDAudio: track 4 is not audio\n"},
               {"cd play 8\n", "CDAudio: track 8 not found\n"},
               {"cd play 10\n", "CDAudio: Bad track number 10.\n"},
               {"cd play 100\n", "CDAudio: Bad track number 100.\n"},
               {"cd play 0\n", "CDAudio: Bad track number 0.\n"}};
  for (const auto& c : cases) {
    EXPECT_NE(Run(c.command).find(c.message), std::string::npos) << c.command;
    EXPECT_FALSE(cd_state.playing) << c.command;
  }
  // Reported once; the game goes on and plays the next good track.
  EXPECT_EQ(Run("cd play 6\n").find("not found"), std::string::npos);
  const std::string out = Fixtures::CaptureConsole([] { CDAudio_PlayTrack(300, true); });
  EXPECT_NE(out.find("Bad track number 300"), std::string::npos) << out;
  Run("cd remap 200\n");
  EXPECT_NE(Run("cd play 1\n").find("Bad track number 200"), std::string::npos);
  Run("cd reset\ncd play 1\n");
  EXPECT_TRUE(cd_state.playing);
}

TEST_F(SoundMusic, TracksAtAnotherRateAreConverted) {
  Run("cd play 9\n");
  ASSERT_TRUE(cd_state.playing);
  std::vector<int> mixed = Mix(11025 + 300);
  EXPECT_NEAR(mixed[5000], Mixed(4000), 40);
  EXPECT_EQ(mixed[11025 + 200], 0) << "one second of music at 22050 lasts one second at 11025";
}

}  // namespace
