// The configuration is written once, at shutdown, only outside dedicated mode
// and only after start-up finished.
#include <gtest/gtest.h>

#include <string>

#include "cvar.h"
#include "files.h"
#include "host.h"
#include "support/fixtures.h"
#include "sys.h"

namespace {

// Runs Host_SaveConfig and Host_Stop on a temporary game directory and looks for config.cfg there
// afterwards. Two registered variables, one with the archive flag and one without, show which kind
// reaches the file. The cases steer the code through the globals host_ready and sys_dedicated,
// which TearDown sets back to false so that no case inherits them.
TCvar test_archived = {"test_archived", "7", true};
TCvar test_plain = {"test_plain", "8"};

class HostConfig : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    Fixtures::StartCore();
    Cvar_RegisterVariable(test_archived);
    Cvar_RegisterVariable(test_plain);
  }
  void SetUp() override {
    Fixtures::StartFiles(game.base);
    config = game.game + "/config.cfg";
    sys_dedicated = false;
  }
  void TearDown() override {
    host_ready = false;
    sys_dedicated = false;
  }
  Fixtures::TTempGame game;
  std::string config;
};

TEST_F(HostConfig, NothingIsWrittenBeforeStartUpFinishedOrWhenDedicated) {
  host_ready = false;
  Host_SaveConfig();
  EXPECT_FALSE(Fixtures::FileExists(config));
  // With start-up now marked finished, dedicated mode alone has to hold the write back.
  host_ready = true;
  sys_dedicated = true;
  Host_SaveConfig();
  EXPECT_FALSE(Fixtures::FileExists(config));
}

TEST_F(HostConfig, ArchivedVariablesAreWritten) {
  host_ready = true;
  Host_SaveConfig();
  const std::string text = Fixtures::ReadFile(config);
  EXPECT_NE(std::string::npos, text.find("test_archived \"7\"\n")) << text;
  EXPECT_EQ(std::string::npos, text.find("test_plain"));
}

TEST_F(HostConfig, AnUnwritableGameDirectoryIsOnlyReported) {
  host_ready = true;
  Fixtures::RemoveTree(game.game);
  Host_SaveConfig();  // prints and carries on
  EXPECT_FALSE(Fixtures::FileExists(config));
}

TEST_F(HostConfig, StopTwiceWritesOnce) {
  host_ready = true;
  Host_Stop();
  ASSERT_TRUE(Fixtures::FileExists(config));
  // Deleting the file makes a second write visible: it would appear again.
  Fixtures::RemoveTree(config);
  Host_Stop();
  EXPECT_FALSE(Fixtures::FileExists(config));
}

}  // namespace
