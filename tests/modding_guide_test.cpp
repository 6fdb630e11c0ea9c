// Two mods made with the tools and played on the dedicated server:
// docs/modding.md's walk-through, replayed as written in an empty folder, and
// the mod in tests/mod (two rooms with a pool, a door, a lift, lights,
// monsters, items and an exit; a new monster; a picture and a sound), built
// by its script, saved and loaded. Then the mistakes a new game maker makes,
// each put into a copy of either mod's sources: every one is caught by the
// tool (or the engine) with its message naming the place.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "game_fixture.h"
#include "support/fixtures.h"
#include "support/paths.h"
#include "support/process.h"

namespace {

namespace fs = std::filesystem;
using DemoFixture::Has;
using DemoFixture::kComplaints;

// The lines between the guide's walk-through markers, without the fence.
std::string WalkThrough() {
  const std::string guide = Fixtures::ReadFile(TestPaths::SourceDir() + "/docs/modding.md");
  const size_t begin = guide.find("<!-- walkthrough -->\n```sh\n");
  const size_t end = guide.find("```\n<!-- end of walkthrough -->");
  if (begin == std::string::npos || end == std::string::npos) return "";
  const size_t from = begin + std::string("<!-- walkthrough -->\n```sh\n").size();
  return guide.substr(from, end - from);
}

// A mod's folder, its map's name and what making it printed.
struct TMod {
  std::string dir;
  std::string map;
  TProcessResult made;
};

// Runs a shell script in the mod's folder; MAP names its map.
TProcessResult Shell(const TMod& mod, const std::string& script) {
  TProcessOptions o;
  o.program = "/bin/bash";
  o.args = {"-c", script};
  o.env = {"S=" + TestPaths::SourceDir(), "B=" + TestPaths::BinDir(), "G=" + TestPaths::GameDataDir(),
           "MAP=" + mod.map};
  o.workingDirectory = mod.dir;
  o.inputNull = true;
  o.timeoutSeconds = 120;
  return RunProcess(o);
}

bool CanMakeMods() {
  return fs::exists(TestPaths::GameDataDir() + "/xa1/pak0.pak") && std::system("command -v sox >/dev/null") == 0;
}

// The guide's walk-through, run in an empty folder.
TMod* MakeGuideMod() {
  TMod* mod = new TMod{Fixtures::MakeTempDir("kovra-mod"), "blobroom", {}};
  mod->made = Shell(*mod, WalkThrough());
  return mod;
}

// tests/mod copied to a folder of its own, built by its script, then played,
// saved and loaded.
TMod* MakeTestMod() {
  TMod* mod = new TMod{Fixtures::MakeTempDir("kovra-testmod"), "blobworks", {}};
  fs::copy(TestPaths::SourceDir() + "/tests/mod", mod->dir, fs::copy_options::recursive);
  mod->made = Shell(*mod,
                    "bash build.sh && printf 'map blobworks\\nstatus\\nsave first\\nload first\\nstatus\\nquit\\n' | "
                    "\"$B/kovra\" -dedicated 1 -nolan -basedir base -game mygame +developer 1");
  return mod;
}

void RemoveMod(TMod*& mod) {
  if (mod) Fixtures::RemoveTree(mod->dir);
  delete mod;
  mod = nullptr;
}

// Runs a command line in the mod's folder after writing `file` (relative)
// with `from` replaced by `to`; the original is restored afterwards. The
// message's "{line}" becomes the line of `from`, "{entity}" that of the
// map entity holding it.
TProcessResult WithChange(const TMod& mod, const std::string& file, const std::string& from, const std::string& to,
                          const std::string& command, std::string& message) {
  const std::string path = mod.dir + "/" + file;
  const std::string original = Fixtures::ReadFile(path);
  std::string changed = original;
  const size_t at = changed.find(from);
  EXPECT_NE(at, std::string::npos) << from << " in " << file;
  if (at == std::string::npos) return {};
  changed.replace(at, from.size(), to);
  const std::string before = original.substr(0, at);
  const size_t entity = before.rfind("entity {");
  const auto lineAt = [&](size_t offset) {
    return std::to_string(std::count(original.begin(), original.begin() + static_cast<long>(offset), '\n') + 1);
  };
  for (const auto& [mark, line] : {std::pair<std::string, std::string>{"{line}", lineAt(at)},
                                   {"{entity}", entity == std::string::npos ? "?" : lineAt(entity)}})
    for (size_t p; (p = message.find(mark)) != std::string::npos;) message.replace(p, mark.size(), line);
  Fixtures::WriteFile(path, changed);
  TProcessResult r = Shell(mod, command);
  Fixtures::WriteFile(path, original);
  return r;
}

class ModdingGuide : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (CanMakeMods()) mod = MakeGuideMod();
  }
  static void TearDownTestSuite() { RemoveMod(mod); }
  void SetUp() override {
    if (!mod) GTEST_SKIP() << "needs the built demo game and sox";
    ASSERT_FALSE(WalkThrough().empty()) << "docs/modding.md has no walk-through";
  }
  static TMod* mod;
};
TMod* ModdingGuide::mod = nullptr;

class TestMod : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (CanMakeMods()) mod = MakeTestMod();
  }
  static void TearDownTestSuite() { RemoveMod(mod); }
  void SetUp() override {
    if (!mod) GTEST_SKIP() << "needs the built demo game and sox";
  }
  static TMod* mod;
};
TMod* TestMod::mod = nullptr;

TEST_F(ModdingGuide, TheWalkThroughMakesAModThatRuns) {
  const std::string out = mod->made.out + mod->made.err;
  EXPECT_EQ(0, mod->made.exitCode) << out;
  EXPECT_TRUE(Has(out, "a blob hums at '384.0 384.0  24.0'")) << out;
  EXPECT_TRUE(Has(out, "map:     blobroom")) << out;
  EXPECT_TRUE(Fixtures::FileExists(mod->dir + "/base/mygame/first.sav")) << out;
  EXPECT_FALSE(Has(out, "warning")) << out;
}

TEST_F(TestMod, BuildsWithTheToolsAndPlaysSavesAndLoads) {
  const std::string out = mod->made.out + mod->made.err;
  EXPECT_EQ(0, mod->made.exitCode) << out;
  EXPECT_FALSE(Has(out, "warning")) << out;
  for (const char* complaint : kComplaints) EXPECT_FALSE(Has(out, complaint)) << complaint << "\n" << out;
  // The tools made every file where the engine looks for it.
  const std::string pack = Shell(*mod, "\"$B/kovpak\" list base/mygame/pak0.pak").out;
  for (const char* file : {"progs.dat", "progs.lno", "maps/blobworks.bsp", "sound/mygame/hum.wav", "gfx/pause.lmp"})
    EXPECT_TRUE(Has(pack, file)) << file << "\n" << pack;
  // Both monsters spawned, before the save and again when it was loaded.
  const std::regex spawned("a blob hums at '384.0 384.0  24.0'\n(.|\n)*the blob king has 200 health\n");
  EXPECT_TRUE(std::regex_search(out, spawned)) << out;
  const size_t loading = out.find("Loading game from base/mygame/first.sav");
  ASSERT_NE(loading, std::string::npos) << out;
  EXPECT_TRUE(std::regex_search(out.substr(loading), spawned)) << out;
  EXPECT_TRUE(Has(out.substr(loading), "map:     blobworks")) << out;
  // The saved game holds every kind of thing the map places.
  const std::string saved = Fixtures::ReadFile(mod->dir + "/base/mygame/first.sav");
  for (const char* cls : {"monster_blob", "monster_blob_king", "door", "lift", "item_health", "item_armor_light",
                          "trigger_exit"})
    EXPECT_TRUE(Has(saved, std::string("\"") + cls + "\"")) << cls;
}

// The commands run in the mod's folder after each mistake; "$MAP" is its map.
const char* const kProgram =
    "progs=; for f in defs subs combat world player weapons items movers triggers ai monsters rules viewthing; do "
    "progs=\"$progs $S/game/progs/$f.ks\"; done; \"$B/kovc\" -o pack/progs.dat $progs src/*.ks";
const std::string kCompile = kProgram;
const std::string kMap = "\"$B/kovmap\" --program pack/progs.dat --textures \"$G/art/demo/textures\" "
                         "-o \"pack/maps/$MAP.bsp\" \"src/maps/$MAP.kmap\"";
const std::string kPackAndRun =
    " && \"$B/kovpak\" build base/mygame/pak0.pak pack >/dev/null && printf 'map %s\\nwait\\nquit\\n' \"$MAP\" | "
    "\"$B/kovra\" -dedicated 1 -nolan -basedir base -game mygame";
// Without the program's checks, so that the engine meets the mistake.
const std::string kMapAndRun = "\"$B/kovmap\" --no-vis --no-light --textures \"$G/art/demo/textures\" "
                               "-o \"pack/maps/$MAP.bsp\" \"src/maps/$MAP.kmap\"" + kPackAndRun;
const std::string kCompileAndRun = std::string(kProgram) +
                                   " && \"$B/kovmap\" --no-vis --no-light -o \"pack/maps/$MAP.bsp\" "
                                   "\"src/maps/$MAP.kmap\" >/dev/null 2>&1" + kPackAndRun;

struct TMistake {
  const char* what;
  const char* file;  // "{map}" is the map's name
  const char* from;
  const char* to;
  const std::string& command;
  const char* message;  // a regular expression; "{map}", "{line}" and "{entity}" are filled in
};

const TMistake kMistakes[] = {
    {"a number where a string goes", "src/blob.ks", "DeveloperPrint(\"a blob hums at \", VectorToString(self.position)",
     "DeveloperPrint(\"hp \", self.health", kCompile,
     R"(src/blob.ks:13:25: error: argument 2 of 'DeveloperPrint': expected string, found float)"},
    {"a ';' left off", "src/blob.ks", "self.think_time = time + 2;", "self.think_time = time + 2", kCompile,
     R"(src/blob.ks:4:29: error: expected ';' after the expression)"},
    {"a misspelt engine name", "src/blob.ks", "self.think_time = time + 1;", "self.think_tim = time + 1;", kCompile,
     R"(src/blob.ks:12:8: error: 'think_tim' is not a field)"},
    {"a vector of two numbers", "src/maps/{map}.kmap", "\"position\" \"384 384 24\"", "\"position\" \"700 256\"",
     kMap, R"(src/maps/{map}.kmap:{line}: error: "position" takes three numbers \(x y z\), found "700 256")"},
    {"a light that is no number", "src/maps/{map}.kmap", "\"light\" \"300\"", "\"light\" \"3S0\"", kMap,
     R"(src/maps/{map}.kmap:{line}: error: "light" takes a number, found "3S0")"},
    {"an angle in words", "src/maps/{map}.kmap", "\"angle\" \"225\"", "\"angle\" \"north\"", kMap,
     R"(src/maps/{map}.kmap:{line}: error: "angle" takes a number of degrees \(-1 up, -2 down\), found "north")"},
    {"a player start in the floor", "src/maps/{map}.kmap", "\"position\" \"64 64 24\"", "\"position\" \"64 64 -8\"",
     kMap, R"(src/maps/{map}.kmap:{entity}: error: 'player_start' at '64 64 -8' is inside a solid brush)"},
    {"a misspelt key", "src/maps/{map}.kmap", "\"angle\" \"225\"", "\"angel\" \"225\"", kMap,
     R"(src/maps/{map}.kmap:{line}: error: 'angel' is not a field of pack/progs.dat)"},
    {"a class without a spawn function", "src/maps/{map}.kmap", "\"monster_blob\"", "\"monster_blobb\"", kMap,
     R"(src/maps/{map}.kmap:{entity}: error: no spawn function for 'monster_blobb' in pack/progs.dat)"},
    {"the engine meets a misspelt key", "src/maps/{map}.kmap", "\"angle\" \"225\"", "\"angel\" \"225\"", kMapAndRun,
     R"(entity 3 \(monster_blob at '384 384 24'\): 'angel' is not a field)"},
    {"the engine meets a class without a spawn function", "src/maps/{map}.kmap", "\"monster_blob\"",
     "\"monster_blobb\"", kMapAndRun, R"(No spawn function for entity 3: monster_blobb at '384 384 24')"},
    {"a run error names its line", "src/blob.ks", "VectorToString(self.position), \"\\n\");\n}",
     "VectorToString(self.position), \"\\n\");\n  function none;\n  none();\n}", kCompileAndRun,
     R"(blob.ks:15 monster_blob\n    none = )"},
};

std::string WithMap(std::string text, const TMod& mod) {
  for (size_t p; (p = text.find("{map}")) != std::string::npos;) text.replace(p, 5, mod.map);
  return text;
}

// Each mistake in a copy of the mod's sources gives its message; then the
// sources, as they were, build again.
void ExpectMistakesCaught(const TMod& mod) {
  ASSERT_EQ(0, mod.made.exitCode);
  for (const TMistake& m : kMistakes) {
    std::string message = WithMap(m.message, mod);
    const TProcessResult r = WithChange(mod, WithMap(m.file, mod), m.from, m.to, m.command, message);
    const std::string out = r.out + r.err;
    EXPECT_TRUE(std::regex_search(out, std::regex(message))) << m.what << ": wanted " << message << "\n" << out;
  }
  const TProcessResult again = Shell(mod, kCompile + " && " + kMap);
  EXPECT_EQ(0, again.exitCode) << again.out << again.err;
}

TEST_F(ModdingGuide, MistakesAreCaughtWhereTheyAreMade) { ExpectMistakesCaught(*mod); }

TEST_F(TestMod, MistakesAreCaughtWhereTheyAreMade) { ExpectMistakesCaught(*mod); }

}  // namespace
