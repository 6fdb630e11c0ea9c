// The demo game on the dedicated program (build/kovra), over a copy of the
// built game data: every map runs a minute of game time without a program
// error or a spawn warning; the start-up script starts the hub when no map is
// named; a saved game loaded in the middle of a level restores the same
// entities.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "game_fixture.h"

using namespace DemoFixture;

namespace {

class DemoServer : public testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(DemoPak())) GTEST_SKIP() << "no " << DemoPak() << " (build the game data)";
    pak = Fixtures::ReadFile(DemoPak());
    ASSERT_FALSE(pak.empty());
  }
  std::string pak;
};

TEST_F(DemoServer, EveryMapRunsAMinuteWithoutErrors) {
  struct TMap {
    const char* name;
    const char* deathmatch;
  } maps[] = {{"start", "0"}, {"works1", "0"}, {"works2", "0"}, {"prism", "0"}, {"arena", "1"}};
  std::vector<std::unique_ptr<TDemoServer>> servers;
  for (const TMap& m : maps) {
    servers.push_back(std::make_unique<TDemoServer>(pak));
    ASSERT_TRUE(servers.back()->Start({"+deathmatch", m.deathmatch, "+map", m.name})) << m.name;
  }
  // They run side by side; each is polled through a saved game for its clock.
  for (size_t i = 0; i < servers.size(); i++) {
    TDemoServer& s = *servers[i];
    double t = 0;
    for (int tries = 0; tries < 80 && t < 61; tries++) {
      t = TDemoServer::SavedTime(s.Save("clock"));
      if (t < 61) std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    EXPECT_GE(t, 61) << maps[i].name;
    const std::string out = s.proc.out() + s.proc.err();
    EXPECT_TRUE(Has(out, "Server spawned.")) << maps[i].name << "\n" << out;
    for (const char* complaint : kComplaints) EXPECT_FALSE(Has(out, complaint)) << maps[i].name << ": " << complaint << "\n" << out;
  }
  for (auto& s : servers) EXPECT_EQ(0, s->Quit().exitCode);
}

TEST_F(DemoServer, WithoutAMapTheStartScriptStartsTheHub) {
  TDemoServer s(pak);
  ASSERT_TRUE(s.Start({}));
  ASSERT_TRUE(s.proc.WaitForOutput("Server spawned.", 20)) << s.proc.out();
  EXPECT_TRUE(Has(s.Type("status"), "map:     start"));
  EXPECT_EQ(0, s.Quit().exitCode);
}

TEST_F(DemoServer, SavingAndLoadingMidLevelRestoresTheSameEntities) {
  TDemoServer s(pak);
  ASSERT_TRUE(s.Start({"+deathmatch", "0", "+map", "works2"}));
  ASSERT_TRUE(s.proc.WaitForOutput("Server spawned.", 20));
  // Let the train and the monsters get going first.
  double t = 0;
  for (int tries = 0; tries < 60 && t < 5; tries++) {
    t = TDemoServer::SavedTime(s.Save("early"));
    if (t < 5) std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  ASSERT_GE(t, 5);
  const std::string first = s.Save("middle");
  ASSERT_FALSE(first.empty());
  EXPECT_TRUE(Has(first, "\nworks2\n"));
  EXPECT_TRUE(Has(first, "\"class_name\" \"train\"\n"));
  EXPECT_TRUE(Has(first, "\"class_name\" \"monster_drudge\"\n"));
  EXPECT_TRUE(Has(s.Type("load middle"), "Loading game from"));
  // A loaded game waits, paused, for its player: saving again gives the same entities.
  const std::string second = s.Save("again");
  ASSERT_FALSE(second.empty());
  const size_t a = first.find("{"), b = second.find("{");
  ASSERT_NE(std::string::npos, a);
  ASSERT_NE(std::string::npos, b);
  EXPECT_EQ(first.substr(a), second.substr(b));
  const std::string out = s.proc.out();
  for (const char* complaint : kComplaints) EXPECT_FALSE(Has(out, complaint)) << complaint << "\n" << out;
  EXPECT_EQ(0, s.Quit().exitCode);
}

}  // namespace
