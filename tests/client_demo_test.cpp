// Demos made by the real program: a client records a level in which an
// entity's model changes (to model numbers above 255 too), plays the demo
// back, and ends in the same entity states as it saw live.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "server_fixture.h"
#include "support/fixtures.h"
#include "support/paths.h"
#include "support/process.h"

namespace {

namespace fs = std::filesystem;
using ServerFixture::RunTool;
using ServerFixture::TestSource;

constexpr int kModels = 300;

std::string ModelName(int i) {
  char name[32];
  std::snprintf(name, sizeof name, "progs/m%03d.mdl", i);
  return name;
}

// A game program entity that precaches kModels models and steps through a
// few of them, moving as it goes, then stays put.
std::string CyclerSource() {
  std::string s = "#include <engine.ks>\n.float step;\nvoid cycler_think() {\n"
                  "  self.step = self.step + 1;\n  self.think_time = time + 0.2;\n";
  const struct {
    int model;
    const char* offset;
  } steps[] = {{10, "0 0 0"}, {200, "8 0 0"}, {299, "16 0 0"}, {254, "16 8 0"}, {298, "24 8 0"}};
  int n = 0;
  for (const auto& step : steps)
    s += "  if (self.step == " + std::to_string(++n) + ") { SetModel(self, \"" + ModelName(step.model) +
         "\"); SetOrigin(self, self.position + '" + step.offset + "'); }\n";
  s += "}\nvoid model_cycler() {\n";
  for (int i = 0; i < kModels; ++i) s += "  precache_model(\"" + ModelName(i) + "\");\n";
  s += "  SetModel(self, \"" + ModelName(0) +
       "\");\n  SetOrigin(self, self.position);\n  self.think_time = time + 0.5;\n  self.fn_think = cycler_think;\n}\n";
  return s;
}

using Fixtures::Waits;

class RecordedDemo : public testing::Test {
 protected:
  void SetUp() override {
    const std::string stage = TestPaths::GameDataDir() + "/stage";
    if (!fs::exists(stage + "/progs/flame.mdl") || !ServerFixture::AddClientData(game))
      GTEST_SKIP() << "the demo game data is not built";
    fs::create_directories(game.game + "/progs");
    fs::copy_file(stage + "/progs/player.mdl", game.game + "/progs/player.mdl");
    const std::string model = Fixtures::ReadFile(stage + "/progs/flame.mdl");
    for (int i = 0; i < kModels; ++i) game.Write(ModelName(i), model);
    game.Write("kovra.rc", "stuffcmds\n");
    game.Write("cycler.ks", CyclerSource());
    std::string error;
    ASSERT_TRUE(RunTool("kovc", {"-o", game.game + "/progs.dat", TestSource("progs/server_game.ks"),
                                 game.game + "/cycler.ks"},
                        &error))
        << error;
    game.Write("maps/.keep", "");
    ASSERT_TRUE(RunTool("kovmap", {"--no-light", "-o", game.game + "/maps/cycler.bsp", TestSource("maps/cycler.kmap")},
                        &error))
        << error;
  }

  // Runs the client on a script; what its console printed.
  std::string RunClient(const std::string& script) {
    game.Write("script.cfg", script);
    std::remove((game.game + "/kconsole.log").c_str());
    TProcessOptions o = ServerFixture::Client(game, {"-nolan", "-noudp", "+exec", "script.cfg"});
    const TProcessResult r = RunProcess(o);
    EXPECT_EQ(0, r.exitCode) << r.out << r.err;
    return Fixtures::ReadFile(game.game + "/kconsole.log");
  }

  // The "entities" listing: from its first line up to the marker after it.
  static std::string Entities(const std::string& log) {
    const size_t from = log.find("  0:");
    const size_t to = log.find("@@end", from);
    if (from == std::string::npos || to == std::string::npos) return "(no entity listing)";
    return log.substr(from, to - from);
  }

  Fixtures::TTempGame game;
};

TEST_F(RecordedDemo, PlaysBackToTheStatesSeenLive) {
  // Live: about three seconds of play, well past the cycler's last change.
  const std::string live = RunClient("record rec cycler\n" + Waits(200) + "entities\necho @@end\nstop\nquit\n");
  ASSERT_TRUE(Fixtures::FileExists(game.game + "/rec.dem")) << live;
  const std::string seen = Entities(live);
  ASSERT_NE(std::string::npos, seen.find(ModelName(298) + ": 0  (224.0,176.0, 40.0)")) << live;

  // Played back one message a frame: the demo has no more messages than the
  // live run had frames.
  const std::string played = RunClient("timedemo rec\n" + Waits(260) + "entities\necho @@end\nquit\n");
  EXPECT_EQ(std::string::npos, played.find("Host_Error")) << played;
  EXPECT_EQ(seen, Entities(played)) << played;
}

}  // namespace
