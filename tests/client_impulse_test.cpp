// Weapon impulses typed on a client's console as a script or bind types them:
// several on one line run in the same frame, and each must reach the game.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "support/fixtures.h"
#include "support/paths.h"
#include "support/process.h"

namespace {

class ClientImpulses : public testing::Test {
 protected:
  void SetUp() override {
    const std::string pak = TestPaths::GameDataDir() + "/xa1/pak0.pak";
    if (!std::filesystem::exists(pak)) GTEST_SKIP() << "no " << pak << " (build the game data)";
    game_.Write("pak0.pak", Fixtures::ReadFile(pak));
    TProcessOptions o;
    o.program = TestPaths::Program("kovra");
    o.args = {"-basedir", game_.base, "-nowindow", "-noudp", "-noipx", "-nosound", "-nocdaudio",
              "+host_framerate", "0.05", "+map", "start"};
    o.closeInput = false;
    ASSERT_TRUE(proc_.Start(o));
    ASSERT_TRUE(proc_.WaitForOutput("entered the game", 30)) << proc_.out();
  }
  void TearDown() override {
    if (!proc_.out().empty()) {
      proc_.Write("disconnect\nquit\n");
      proc_.Wait(10);
    }
  }
  // The player's weapon bit, read from the server's dump of its entity.
  int Weapon() {
    const size_t from = proc_.out().size();
    proc_.Write("edict 1\n");
    for (int tries = 0; tries < 200; tries++) {
      proc_.Poll(0.05);
      const size_t at = proc_.out().find("\nweapon ", from);
      if (at != std::string::npos && proc_.out().find('\n', at + 1) != std::string::npos)
        return std::stoi(proc_.out().substr(at + 8));
    }
    return -1;
  }
  // Lets a few moves go to the server and the player think.
  void Frames() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1000);
    while (std::chrono::steady_clock::now() < until) proc_.Poll(0.05);
  }

  Fixtures::TTempGame game_;
  TProcess proc_;
};

TEST_F(ClientImpulses, EveryWeaponThenOneOfThemOnOneLine) {
  Frames();
  EXPECT_EQ(1, Weapon()) << "the level starts with the rivet gun";
  proc_.Write("impulse 9; impulse 3\n");
  Frames();
  EXPECT_EQ(4, Weapon()) << "the needler, given a moment before\n" << proc_.out();
  proc_.Write("impulse 5; impulse 2; impulse 7\n");
  Frames();
  EXPECT_EQ(64, Weapon()) << "the arc caster, the last asked for";
}

}  // namespace
