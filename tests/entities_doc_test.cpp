// docs/entities.md is what tools/entdoc writes from the demo game's
// program sources, and it covers every class the demo game's maps use.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "support/fixtures.h"
#include "support/paths.h"
#include "support/process.h"

namespace {

TProcessResult RunEntDoc(const std::string& game, const std::string& out) {
  TProcessOptions o;
  o.program = "/usr/bin/env";
  o.args = {"python3", TestPaths::SourceDir() + "/tools/entdoc/entdoc.py", game, out};
  o.inputNull = true;
  return RunProcess(o);
}

// A map key the program declares must be a field of it or of the engine, so
// the page never lists a key no map can set.
TEST(EntitiesDoc, ADeclaredKeyThatIsNoFieldIsRefused) {
  const std::string dir = Fixtures::MakeTempDir("kovra-entdoc");
  std::filesystem::create_directories(dir + "/game/progs");
  std::filesystem::create_directories(dir + "/tools/kovc/include");
  Fixtures::WriteFile(dir + "/tools/kovc/include/engine.ks", ".float health;\n");
  Fixtures::WriteFile(dir + "/game/progs/CMakeLists.txt", "set(progs_sources defs)\n");
  Fixtures::WriteFile(dir + "/game/progs/defs.ks",
                      ".float wait;\n// map keys: health wait hieght\nvoid monster_x() { self.wait = self.health; }\n");
  const TProcessResult r = RunEntDoc(dir + "/game", dir + "/entities.md");
  Fixtures::RemoveTree(dir);
  EXPECT_NE(r.exitCode, 0);
  EXPECT_NE(r.err.find("declared map keys that are no fields: hieght"), std::string::npos) << r.err;
}

TEST(EntitiesDoc, DocsMatchTheProgramSources) {
  const std::string source = TestPaths::SourceDir();
  const std::string out = Fixtures::MakeTempDir("kovra-entdoc") + "/entities.md";
  const TProcessResult r = RunEntDoc(source + "/game", out);
  ASSERT_EQ(0, r.exitCode) << r.out << r.err;
  const std::string made = Fixtures::ReadFile(out);
  Fixtures::RemoveTree(std::filesystem::path(out).parent_path().string());
  // What the reference says of a door: its keys with their defaults, its
  // flags with their values, and the special angles.
  for (const char* part : {"## door\n\nBrush entity; spawned by `door()` in `movers.ks`.",
                           "| `\"wait\"` | `3` |", "| 1 | `DOOR_START_OPEN` |", "`-1` up, `-2` down"})
    EXPECT_NE(made.find(part), std::string::npos) << part;
  // Keys are the fields the program declares as map keys: one read only when
  // an item is picked up is there, the engine's own mover clock is not.
  const size_t health = made.find("## item_health\n");
  ASSERT_NE(health, std::string::npos);
  const std::string section = made.substr(health, made.find("\n## ", health + 1) - health);
  EXPECT_NE(section.find("| `\"target\"` | 0 or empty |"), std::string::npos) << section;
  EXPECT_EQ(made.find("mover_clock"), std::string::npos);
  // Every class a demo map places has its section.
  for (const auto& entry : std::filesystem::directory_iterator(source + "/game/maps")) {
    if (entry.path().extension() != ".kmap") continue;
    const std::string map = Fixtures::ReadFile(entry.path().string());
    const std::regex cls("\"class_name\" \"([a-z_0-9]+)\"");
    for (auto it = std::sregex_iterator(map.begin(), map.end(), cls); it != std::sregex_iterator(); ++it) {
      const std::string name = (*it)[1];
      // the world is the program's own; area markers stay with the map compiler
      if (name == "world" || name == "info_area") continue;
      EXPECT_NE(made.find("## " + name + "\n"), std::string::npos) << name << " of " << entry.path();
    }
  }
  EXPECT_EQ(Fixtures::ReadFile(source + "/docs/entities.md"), made)
      << "docs/entities.md is out of date: run ./kovra.sh docs";
}

}  // namespace
