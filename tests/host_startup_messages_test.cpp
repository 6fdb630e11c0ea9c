// What the program says about how it was started: the usage for -h/--help,
// a -game that names no folder of the base directory, a game data file
// missing from every folder searched, and a dedicated server's slot count
// with what deathmatch means for monsters.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/fixtures.h"
#include "support/paths.h"
#include "support/process.h"

namespace {

// Runs the built program as a child process with chosen arguments and input, then searches what it
// printed for the expected text. Tests that want a scratch game folder create a TTempGame and go
// through RunEngine, while those that set the whole command line themselves fill TProcessOptions
// and call RunProcess. Where a message may come out on either stream, out and err are joined
// before the search, and the full output is attached to a failed check.
bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(StartupMessages, HelpPrintsTheUsageAndExits) {
  // The flag comes after -dedicated, so the usage has to win over starting a server, and asking
  // for it counts as success: exit code 0.
  for (const char* flag : {"-h", "--help"}) {
    TProcessOptions o;
    o.program = TestPaths::Program("kovra");
    o.args = {"-dedicated", flag};
    o.inputNull = true;
    const TProcessResult r = RunProcess(o);
    EXPECT_EQ(0, r.exitCode) << flag;
    for (const char* part : {"usage: kovra", "Game:\n", "Server:\n", "Network:\n", "-dedicated [N]", "-game NAME"})
      EXPECT_TRUE(Has(r.out, part)) << flag << ": " << r.out;
  }
}

TEST(StartupMessages, GameFoldersAreCheckedAndNamed) {
  Fixtures::TTempGame game;
  Fixtures::WriteFile(game.base + "/mine/.keep", "");
  // A path is refused by its form before its existence matters: mine/sub is never created, yet the
  // expected message is about the name and not about a missing folder.
  const struct {
    std::vector<std::string> args;
    std::string message;  // "" when it starts
  } cases[] = {
      {{"-game", "nothere"}, "-game nothere: there is no folder " + game.base + "/nothere"},
      {{"-game", "../xa1"}, "-game ../xa1: give the name of a folder in the base directory " + game.base},
      {{"-game", "/tmp"}, "-game /tmp: give the name of a folder"},
      {{"-game", "mine/sub"}, "-game mine/sub: give the name of a folder"},
      {{"-game", "mine"}, ""},
  };
  for (const auto& c : cases) {
    const TProcessResult r = Fixtures::RunEngine(game, c.args);
    if (c.message.empty()) {
      EXPECT_EQ(0, r.exitCode) << r.out << r.err;
    } else {
      EXPECT_NE(0, r.exitCode) << c.args[1];
      EXPECT_TRUE(Has(r.out + r.err, c.message)) << r.out << r.err;
    }
  }
}

TEST(StartupMessages, AMissingWadNamesTheFoldersSearched) {
  const std::string base = Fixtures::MakeTempDir("kovra-nowad");
  Fixtures::WriteFile(base + "/xa1/.keep", "");
  // Both folders exist but hold no gfx.wad, so the failure is about the file. The message lists
  // the -game folder ahead of xa1.
  Fixtures::WriteFile(base + "/mine/.keep", "");
  TProcessOptions o;
  o.program = TestPaths::Program("kovra");
  o.args = {"-dedicated", "-nolan", "-basedir", base, "-game", "mine"};
  o.inputNull = true;
  const TProcessResult r = RunProcess(o);
  EXPECT_NE(0, r.exitCode);
  EXPECT_TRUE(Has(r.out + r.err, "W_LoadWadFile: couldn't load gfx.wad: it is in none of " + base + "/mine; " + base +
                                     "/xa1"))
      << r.out << r.err;
  Fixtures::RemoveTree(base);
}

TEST(StartupMessages, ArgumentsPastTheCommandLinesRoomAreNamed) {
  Fixtures::TTempGame game;
  // -dedicated -nolan -basedir DIR come first: 4 of the 49 the list holds.
  std::vector<std::string> args;
  // 30 pairs make 60 arguments, 64 with the 4 before them, so 15 are dropped. The 45 kept here are
  // 22 whole pairs, said0 to said21, and a lone +echo; said22 is the first one lost.
  for (int i = 0; i < 30; i++) {
    args.push_back("+echo");
    args.push_back("said" + std::to_string(i));
  }
  TProcessResult r = Fixtures::RunEngine(game, args, "stuffcmds");
  EXPECT_EQ(0, r.exitCode) << r.out << r.err;
  EXPECT_TRUE(Has(r.out, "Warning: the command line holds 49 arguments: the 15 from \"said22\" on are dropped"))
      << r.out;
  EXPECT_TRUE(Has(r.out, "said21")) << r.out;
  // The line end matters: the warning itself contains said22, but followed by a quote.
  EXPECT_FALSE(Has(r.out, "said22\n")) << r.out;
  // 44 arguments and the 4 before them make 48, which fits, and the cut falls after the whole pair
  // of said21.
  args.resize(44);
  r = Fixtures::RunEngine(game, args, "stuffcmds");
  EXPECT_TRUE(Has(r.out, "said21")) << r.out;
  EXPECT_FALSE(Has(r.out, "are dropped")) << r.out;
}

TEST(StartupMessages, ADedicatedServerSaysWhatDeathmatchLeavesOut) {
  const std::string data = TestPaths::GameDataDir();
  if (!std::filesystem::exists(data + "/xa1/pak0.pak")) GTEST_SKIP() << "the demo game is not built";
  TProcessOptions o;
  o.program = TestPaths::Program("kovra");
  o.args = {"-basedir", data, "-nolan", "-dedicated", "+map", "works1"};
  o.input = "quit\n";
  TProcessResult r = RunProcess(o);
  EXPECT_TRUE(Has(r.out, "Dedicated server with 32 slots: deathmatch 1: monsters are not spawned (-dedicated 1 for "
                         "a single-player game)"))
      << r.out;
  EXPECT_TRUE(Has(r.out, "deathmatch 1: 36 monsters not spawned")) << r.out;
  // One slot: a single-player game with its monsters, and nothing to say.
  o.args = {"-basedir", data, "-nolan", "-dedicated", "1", "+map", "works1"};
  // The options still carry the quit input, so this run ends by itself too.
  r = RunProcess(o);
  EXPECT_FALSE(Has(r.out, "Dedicated server with")) << r.out;
  EXPECT_FALSE(Has(r.out, "monsters not spawned")) << r.out;
}

}  // namespace
