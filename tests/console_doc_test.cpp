// docs/console.md is what the engine registers: the program writes the
// reference of its commands and variables (consoledoc) exactly as
// `./kovra.sh docs` makes it, and the file in docs/ must be the same. The
// console's own listing and help commands answer from the same records.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <thread>

#include "support/fixtures.h"
#include "support/paths.h"
#include "support/process.h"
#include "support/xvfb.h"

namespace {

namespace fs = std::filesystem;

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(ConsoleDoc, DocsMatchWhatTheEngineRegisters) {
  const std::string pak = TestPaths::GameDataDir() + "/xa1/pak0.pak";
  if (!fs::exists(pak)) GTEST_SKIP() << "the demo game is not built";
  const std::string base = Fixtures::MakeTempDir("kovra-consoledoc");
  fs::create_directories(base + "/xa1");
  fs::create_symlink(pak, base + "/xa1/pak0.pak");
  TProcessOptions o;
  o.program = TestPaths::Program("kovra");
  o.args = {"-window", "-basedir", base, "-nolan", "-noudp", "-noipx", "+consoledoc", "console.md"};
  // The whole program registers its commands once its window is up: a
  // private X server gives it one.
  TXvfb x;
  ASSERT_TRUE(x.Start(640, 480)) << x.error();
  o.env = x.Env();
  o.env.push_back("SDL_AUDIODRIVER=dummy");
  o.inputNull = true;
  // The window's quit asks first: the program is ended once the file is there.
  TProcess game;
  ASSERT_TRUE(game.Start(o)) << game.error();
  for (int i = 0; i < 600 && Fixtures::ReadFile(base + "/xa1/console.md").empty() && game.running(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // written whole
  game.Signal(SIGKILL);
  const TProcessResult r = game.Wait(10);
  const std::string made = Fixtures::ReadFile(base + "/xa1/console.md");
  Fixtures::RemoveTree(base);
  ASSERT_FALSE(made.empty()) << r.out << r.err;
  for (const char* part : {"| `map` | map MAP: starts a new game on maps/MAP.bsp |", "| `+forward` / `-forward` |",
                           "| `sv_gravity` | `800` | s |", "| `_cl_name` | `player` | * |"})
    EXPECT_TRUE(Has(made, part)) << part;
  EXPECT_EQ(Fixtures::ReadFile(TestPaths::SourceDir() + "/docs/console.md"), made)
      << "docs/console.md is out of date: run ./kovra.sh docs";
}

TEST(ConsoleDoc, ListsAndHelpOnTheConsole) {
  Fixtures::TTempGame game;
  const TProcessResult r = Fixtures::RunEngine(
      game, {}, "cmdlist view\ncvarlist sv_g\nhelp map\nhelp sv_gravity\nhelp nothing\nhelp\nconsoledoc config.cfg\n");
  for (const char* part : {"viewframe\nviewmodel\nviewnext\nviewpos\nviewprev\n5 commands\n", " s sv_gravity \"800\"\n1 variables\n",
                           "map: map MAP: starts a new game on maps/MAP.bsp\n",
                           "sv_gravity \"800\": the pull down, in units a second squared\n",
                           "\"nothing\" is no command or variable\n", "help NAME : what a command or variable does",
                           "Refused file name \"config.cfg\": it must end in \".md\""})
    EXPECT_TRUE(Has(r.out, part)) << part << "\n" << r.out;
  EXPECT_FALSE(fs::exists(game.game + "/config.cfg"));
}

}  // namespace
