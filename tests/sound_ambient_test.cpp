// The ambient sounds of the listener's leaf on the demo game's first map:
// water and sky fade in toward the leaf's levels at `ambient_fade` a second,
// scaled by `ambient_level`, and stop when it is 0.
#include <gtest/gtest.h>

#include <filesystem>

#include "client.h"
#include "common.h"
#include "cvar.h"
#include "files.h"
#include "game_fixture.h"
#include "model.h"
#include "sound.h"
#include "support/fixtures.h"
#include "support/paths.h"

namespace {

class SoundAmbient : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!std::filesystem::exists(DemoFixture::DemoPak())) return;
    Fixtures::StartFiles(TestPaths::GameDataDir(), {"-simsound"});
    Fixtures::CaptureConsole([] {
      Mod_Initialize();
      S_Setup(32 << 20);
    });
    world = Mod_ForName("maps/start.bsp", true);
  }
  void SetUp() override {
    if (world == nullptr) GTEST_SKIP() << "no " << DemoFixture::DemoPak() << " (build the game data)";
    cl = TClientState{};
    cl.viewentity = 1;
    cl.worldmodel = world;
    Cvar_Set("_snd_mixahead", "0");
    Cvar_Set("ambient_level", "0.3");
    Cvar_Set("ambient_fade", "100");
    S_StopAll(false);
  }
  void TearDown() override { cl.worldmodel = nullptr; }
  static void Frame(const float* origin, double seconds) {
    const float forward[3] = {1, 0, 0}, right[3] = {0, -1, 0}, up[3] = {0, 0, 1};
    S_Frame(origin, forward, right, up, seconds);
  }
  static inline TModel* world = nullptr;
};

TEST_F(SoundAmbient, WaterAndSkyFadeInToTheLeafsLevels) {
  // The player's start in the yard, between the pool and the open sky.
  const float start[3] = {96, 384, 46};
  const TLeaf* leaf = Mod_PointInLeaf(start, world);
  ASSERT_NE(leaf, nullptr);
  int target[2];
  for (int a = 0; a < 2; a++) {
    target[a] = Math_Round(0.3 * leaf->ambientlevel[a]);
    if (target[a] < 8) target[a] = 0;
  }
  ASSERT_GT(target[0] + target[1], 0) << "the yard hears its water or its sky";
  Frame(start, 0.1);  // 10 volume units a frame
  for (int a = 0; a < 2; a++) {
    EXPECT_EQ(snd_channels[a].master_vol, std::min(10, target[a])) << a;
    EXPECT_EQ(snd_channels[a].leftvol, snd_channels[a].master_vol) << a;
    EXPECT_NE(snd_channels[a].sfx, nullptr) << a;
  }
  for (int i = 0; i < 30; i++) Frame(start, 0.1);
  for (int a = 0; a < 2; a++) EXPECT_EQ(snd_channels[a].master_vol, target[a]) << a;
  EXPECT_EQ(snd_channels[2].sfx, nullptr) << "no slime or lava samples";

  // Twice the level scale: the levels double (fading up from where they are).
  Cvar_Set("ambient_level", "0.6");
  for (int i = 0; i < 30; i++) Frame(start, 0.1);
  for (int a = 0; a < 2; a++) {
    int doubled = Math_Round(0.6 * leaf->ambientlevel[a]);
    EXPECT_EQ(snd_channels[a].master_vol, doubled < 8 ? 0 : doubled) << a;
  }
  // Level 0 silences them at once.
  Cvar_Set("ambient_level", "0");
  Frame(start, 0.1);
  for (int a = 0; a < 4; a++) EXPECT_EQ(snd_channels[a].sfx, nullptr) << a;
}

}  // namespace
