// docs/modding.md's walk-through, replayed as written: its shell block runs
// in an empty folder and makes a mod that plays on the dedicated server.
// Then the mistakes a new game maker makes, each put into a copy of the
// mod's sources: every one is caught by the tool (or the engine) with its
// message naming the place.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "support/fixtures.h"
#include "support/paths.h"
#include "support/process.h"

namespace {

namespace fs = std::filesystem;

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The lines between the guide's walk-through markers, without the fence.
std::string WalkThrough() {
  const std::string guide = Fixtures::ReadFile(TestPaths::SourceDir() + "/docs/modding.md");
  const size_t begin = guide.find("<!-- walkthrough -->\n```sh\n");
  const size_t end = guide.find("```\n<!-- end of walkthrough -->");
  if (begin == std::string::npos || end == std::string::npos) return "";
  const size_t from = begin + std::string("<!-- walkthrough -->\n```sh\n").size();
  return guide.substr(from, end - from);
}

TProcessResult Shell(const std::string& dir, const std::string& script) {
  TProcessOptions o;
  o.program = "/bin/bash";
  o.args = {"-c", script};
  o.env = {"S=" + TestPaths::SourceDir(), "B=" + TestPaths::BinDir(), "G=" + TestPaths::GameDataDir()};
  o.workingDirectory = dir;
  o.inputNull = true;
  o.timeoutSeconds = 120;
  return RunProcess(o);
}

class ModdingGuide : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!fs::exists(TestPaths::GameDataDir() + "/xa1/pak0.pak") || std::system("command -v sox >/dev/null") != 0)
      return;
    dir = new std::string(Fixtures::MakeTempDir("kovra-mod"));
    result = new TProcessResult(Shell(*dir, WalkThrough()));
  }
  static void TearDownTestSuite() {
    if (dir) Fixtures::RemoveTree(*dir);
    delete dir;
    delete result;
    dir = nullptr;
    result = nullptr;
  }
  void SetUp() override {
    if (!dir) GTEST_SKIP() << "needs the built demo game and sox";
    ASSERT_FALSE(WalkThrough().empty()) << "docs/modding.md has no walk-through";
  }
  // Runs a command line in the mod's folder after writing `file` (relative)
  // with `from` replaced by `to`; the original is restored afterwards.
  TProcessResult WithChange(const std::string& file, const std::string& from, const std::string& to,
                            const std::string& command) {
    const std::string path = *dir + "/" + file;
    const std::string original = Fixtures::ReadFile(path);
    std::string changed = original;
    const size_t at = changed.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) changed.replace(at, from.size(), to);
    Fixtures::WriteFile(path, changed);
    TProcessResult r = Shell(*dir, command);
    Fixtures::WriteFile(path, original);
    return r;
  }
  static std::string* dir;
  static TProcessResult* result;
};
std::string* ModdingGuide::dir = nullptr;
TProcessResult* ModdingGuide::result = nullptr;

TEST_F(ModdingGuide, TheWalkThroughMakesAModThatRuns) {
  const std::string out = result->out + result->err;
  EXPECT_EQ(0, result->exitCode) << out;
  EXPECT_TRUE(Has(out, "a blob hums at '384.0 384.0  24.0'")) << out;
  EXPECT_TRUE(Has(out, "map:     blobroom")) << out;
  EXPECT_TRUE(Fixtures::FileExists(*dir + "/base/mygame/first.sav")) << out;
  EXPECT_FALSE(Has(out, "warning")) << out;
}

const char* const kCompile =
    "progs=; for f in defs subs combat world player weapons items movers triggers ai monsters rules viewthing; do "
    "progs=\"$progs $S/game/progs/$f.ks\"; done; \"$B/kovc\" -o pack/progs.dat $progs src/blob.ks";
const char* const kMap =
    "\"$B/kovmap\" --program pack/progs.dat --textures \"$G/art/demo/textures\" -o pack/maps/blobroom.bsp "
    "src/maps/blobroom.kmap";
// Without the program's checks, so that the engine meets the mistake.
const char* const kMapAndRun =
    "\"$B/kovmap\" --no-vis --no-light --textures \"$G/art/demo/textures\" -o pack/maps/blobroom.bsp "
    "src/maps/blobroom.kmap && \"$B/kovpak\" build base/mygame/pak0.pak pack >/dev/null && printf 'map blobroom\\nquit\\n' | "
    "\"$B/kovra\" -dedicated 1 -nolan -basedir base -game mygame";
const char* const kCompileAndRun =
    "progs=; for f in defs subs combat world player weapons items movers triggers ai monsters rules viewthing; do "
    "progs=\"$progs $S/game/progs/$f.ks\"; done; \"$B/kovc\" -o pack/progs.dat $progs src/blob.ks && "
    "\"$B/kovmap\" --no-vis --no-light -o pack/maps/blobroom.bsp src/maps/blobroom.kmap >/dev/null 2>&1 && "
    "\"$B/kovpak\" build base/mygame/pak0.pak pack >/dev/null && printf 'map blobroom\\nwait\\nquit\\n' | "
    "\"$B/kovra\" -dedicated 1 -nolan -basedir base -game mygame";

struct TMistake {
  const char* what;
  const char* file;
  const char* from;
  const char* to;
  const char* command;
  const char* message;  // a regular expression
};

const TMistake kMistakes[] = {
    {"a number where a string goes", "src/blob.ks", "DeveloperPrint(\"a blob hums at \", VectorToString(self.position)",
     "DeveloperPrint(\"hp \", self.health", kCompile,
     R"(src/blob.ks:13:25: error: argument 2 of 'DeveloperPrint': expected string, found float)"},
    {"a ';' left off", "src/blob.ks", "self.think_time = time + 2;", "self.think_time = time + 2", kCompile,
     R"(src/blob.ks:4:29: error: expected ';' after the expression)"},
    {"a misspelt engine name", "src/blob.ks", "self.think_time = time + 1;", "self.think_tim = time + 1;", kCompile,
     R"(src/blob.ks:12:8: error: 'think_tim' is not a field)"},
    {"a vector of two numbers", "src/maps/blobroom.kmap", "\"position\" \"384 384 24\"", "\"position\" \"700 256\"",
     kMap, R"(src/maps/blobroom.kmap:23: error: "position" takes three numbers \(x y z\), found "700 256")"},
    {"a light that is no number", "src/maps/blobroom.kmap", "\"light\" \"300\"", "\"light\" \"3S0\"", kMap,
     R"(src/maps/blobroom.kmap:19: error: "light" takes a number, found "3S0")"},
    {"an angle in words", "src/maps/blobroom.kmap", "\"angle\" \"225\"", "\"angle\" \"north\"", kMap,
     R"(src/maps/blobroom.kmap:24: error: "angle" takes a number of degrees \(-1 up, -2 down\), found "north")"},
    {"a player start in the floor", "src/maps/blobroom.kmap", "\"position\" \"64 64 24\"", "\"position\" \"64 64 -8\"",
     kMap, R"(src/maps/blobroom.kmap:11: error: 'player_start' at '64 64 -8' is inside a solid brush)"},
    {"a misspelt key", "src/maps/blobroom.kmap", "\"angle\" \"225\"", "\"angel\" \"225\"", kMap,
     R"(src/maps/blobroom.kmap:24: error: 'angel' is not a field of pack/progs.dat)"},
    {"a class without a spawn function", "src/maps/blobroom.kmap", "\"monster_blob\"", "\"monster_blobb\"", kMap,
     R"(src/maps/blobroom.kmap:21: error: no spawn function for 'monster_blobb' in pack/progs.dat)"},
    {"the engine meets a misspelt key", "src/maps/blobroom.kmap", "\"angle\" \"225\"", "\"angel\" \"225\"", kMapAndRun,
     R"(entity 3 \(monster_blob at '384 384 24'\): 'angel' is not a field)"},
    {"the engine meets a class without a spawn function", "src/maps/blobroom.kmap", "\"monster_blob\"",
     "\"monster_blobb\"", kMapAndRun, R"(No spawn function for entity 3: monster_blobb at '384 384 24')"},
    {"a run error names its line", "src/blob.ks", "VectorToString(self.position), \"\\n\");\n}",
     "VectorToString(self.position), \"\\n\");\n  function none;\n  none();\n}", kCompileAndRun,
     R"(blob.ks:15 monster_blob\n    none = )"},
};

TEST_F(ModdingGuide, MistakesAreCaughtWhereTheyAreMade) {
  ASSERT_EQ(0, result->exitCode);
  for (const TMistake& m : kMistakes) {
    const TProcessResult r = WithChange(m.file, m.from, m.to, m.command);
    const std::string out = r.out + r.err;
    EXPECT_TRUE(std::regex_search(out, std::regex(m.message))) << m.what << ": wanted " << m.message << "\n" << out;
  }
  // The sources are as the guide made them again.
  const TProcessResult again = Shell(*dir, std::string(kCompile) + " && " + kMap);
  EXPECT_EQ(0, again.exitCode) << again.out << again.err;
}

}  // namespace
