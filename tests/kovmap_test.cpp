// The map compiler end to end: the documented example and the test maps
// compile and load; errors carry their line; leaks write the point file;
// output is the same for the same input on any number of threads.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <string>

#include "maps/fixture.h"
#include "support/sanitized.h"
#include "support/grid_map.h"
#include "world.h"

namespace {

// The large map's full visibility pass takes minutes in the sanitizer build
// (kSanitized); there its tests take the fast pass.

using MapFixture::Compile;
using MapFixture::ReadText;
using MapFixture::SourcePath;

const char* kRoom = R"(
entity {
  "class_name" "world"
  box -16 -16 -16   272 272 0     "floor"
  box -16 -16 128   272 272 144   "ceiling"
  box -16 -16 0     0 272 128     "wall"
  box 256 -16 0     272 272 128   "wall"
  box 0 -16 0       256 0 128     "wall"
  box 0 256 0       256 272 128   "wall"
}
entity {
  "class_name" "player_start"
  "position" "128 128 24"
}
entity {
  "class_name" "light"
  "position" "128 128 100"
}
)";

// The opening of a world entity: a room w by d by h sealed by 16 unit thick
// floor, ceiling and walls. The caller adds brushes and closes the entity.
std::string SealedRoom(int w, int d, int h) {
  // Builds one box line from the low corner, the high corner and a texture. The name gets no
  // escaping, so it must hold no quote.
  auto box = [](int x0, int y0, int z0, int x1, int y1, int z1, const char* tex) {
    return "  box " + std::to_string(x0) + " " + std::to_string(y0) + " " + std::to_string(z0) + " " +
           std::to_string(x1) + " " + std::to_string(y1) + " " + std::to_string(z1) + " \"" + tex + "\"\n";
  };
  // The inside is 0..w, 0..d, 0..h. Floor and ceiling reach 16 units past it on all sides, the two
  // walls across x run the full depth with the corners, and the two across y fit between them, so
  // the six brushes meet without overlapping. No closing brace is written; the caller must add it
  // or the map does not parse.
  return "\nentity {\n  \"class_name\" \"world\"\n" + box(-16, -16, -16, w + 16, d + 16, 0, "floor") +
         box(-16, -16, h, w + 16, d + 16, h + 16, "ceiling") + box(-16, -16, 0, 0, d + 16, h, "wall") +
         box(w, -16, 0, w + 16, d + 16, h, "wall") + box(0, -16, 0, w, 0, h, "wall") +
         box(0, d, 0, w, d + 16, h, "wall");
}

// Any failure of stat counts as absent, not just a missing file.
bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// The file starts with a 4-byte version, then one pair of 32-bit offset and length for each lump.
// The length of lump n is therefore at byte 4 + 8n + 4: byte 8 for lump 0, byte 32 for lump 3. The
// index is not checked, so b must hold the whole header.
int32_t LumpLen(const std::vector<uint8_t>& b, int lump) { return LE_GetI32(&b[8 + 8 * lump]); }

// The compiler runs as a program on the map text, and its bytes then go through the engine's own
// loader. A map that compiles but that the engine rejects fails here as well.
TEST(Kovmap, TheDocumentedExampleAndTheTestMapsCompileAndLoad) {
  for (const char* name : {"doc_example.kmap", "room.kmap", "rooms.kmap", "large.kmap"}) {
    std::vector<std::string> args{"--threads", "2"};
    if (kSanitized && std::string(name) == "large.kmap") args.push_back("--fast");
    MapFixture::TCompiled c = Compile(ReadText(SourcePath(name)), args);
    ASSERT_EQ(c.run.exitCode, 0) << name << "\n" << c.run.err;
    // The stage names are looked up anywhere in the standard output; their order is not checked.
    for (const char* stage : {"brushes", "tree", "hulls", "portals", "faces", "visibility", "light", "write"})
      EXPECT_NE(c.run.out.find(stage), std::string::npos) << name << " shows stage " << stage;
    std::string error;
    TModel* m = MapFixture::Load(std::string("maps/") + name, c.bytes, &error);
    ASSERT_NE(m, nullptr) << name << ": " << error;
    EXPECT_GT(m->numsurfaces, 0) << name;
  }
}

TEST(Kovmap, ErrorsNameTheFileAndLineAndWriteNothing) {
  // A face is nx ny nz d and keeps the points with n . x <= d. So "0 0 1 0" with "0 0 -1 -10" asks
  // for z <= 0 and z >= 10, which is empty. In the last unbounded brush x, y and x + y are limited
  // but nothing limits z from below.
  struct Case {
    const char* source;
    const char* message;
  } cases[] = {
      {"entity {\n \"class_name\" \"world\"\n  bogus\n}\n", "test.kmap:3: error: expected a key, 'box', 'brush' or '}'"},
      {"entity {\n \"class_name\" \"door\"\n box 0 0 0 1 1 1 \"a\"\n}\n", "test.kmap:1: error: the first entity must have"},
      {"entity {\n \"class_name\" \"world\"\n box 0 0 0 64 64 64 \"a\"\n}\nentity {\n \"class_name\" \"world\"\n}\n",
       "test.kmap:5: error: only the first entity may be the world"},
      {"entity {\n \"class_name\" \"world\"\n brush {\n face 0 0 1 0 \"a\"\n face 0 0 -1 -10 \"a\"\n"
       " face 1 0 0 64 \"a\"\n face -1 0 0 0 \"a\"\n face 0 1 0 64 \"a\"\n face 0 -1 0 0 \"a\"\n }\n}\n",
       "test.kmap:3: error: brush is empty"},
      {"entity {\n \"class_name\" \"world\"\n\n brush {\n face 0 0 1 0 \"a\"\n face 1 0 0 0 \"a\"\n face 0 1 0 0 \"a\"\n }\n}\n",
       "test.kmap:4: error: brush is unbounded"},
      {"entity {\n \"class_name\" \"world\"\n brush {\n face 0 0 1 64 \"a\"\n face 1 0 0 64 \"a\"\n"
       " face 0 1 0 64 \"a\"\n face -1 -1 0 0 \"a\"\n }\n}\n",
       "test.kmap:3: error: brush is unbounded"},
      {"entity {\n \"class_name\" \"world\n}\n", "test.kmap:2: error: unterminated string"},
      {"entity {\n \"class_name\" \"world\"\n box 0 0 0 64 64 0 \"a\"\n}\n", "test.kmap:3: error: brush is empty"},
      {"entity {\n \"class_name\" \"world\"\n brush {\n face 0 0 1 64 \"a\"\n face 0 0 -1 0 \"*water\"\n }\n}\n",
       "test.kmap:5: error: texture '*water' is of another kind"},
      {"entity {\n \"class_name\" \"world\"\n}\n", "test.kmap:1: error: the world has no brushes"},
      {"entity {\n \"class_name\" \"world\"\n box 0 0 0 64 64 64 \"a\" scale 0 1\n}\n", "test.kmap:3: error: texture scale"},
      {"entity {\n \"class_name\" \"world\"\n brush {\n face 0 0 0 64 \"a\"\n }\n}\n", "test.kmap:4: error: face normal is zero"},
      {"entity {\n \"class_name\" \"world\"\n box 0 0 0 64 64 64 \"a\"\n}\nentity {\n \"class_name\" \"light\"\n"
       " \"position\" \"1 1 1\"\n \"style\" \"64\"\n}\n",
       "test.kmap:5: error: light style 64"},
  };
  for (const Case& c : cases) {
    // Most of these worlds are not sealed. With leaks allowed, the message looked for is the one
    // under test and not a leak error.
    MapFixture::TCompiled r = Compile(c.source, {"--allow-leak"});
    EXPECT_EQ(r.run.exitCode, 1) << c.source;
    EXPECT_NE(r.run.err.find(c.message), std::string::npos) << c.source << "\n" << r.run.err;
    // The output path must not exist at all; an empty or partial file would fail too.
    EXPECT_FALSE(Exists(r.output)) << c.source;
  }
}

// The room with `count` entities of a class: small brush entities or points,
// spread over its floor.
std::string RoomWithMany(const char* cls, int count, bool brushes) {
  std::string s = kRoom;
  for (int i = 0; i < count; i++) {
    // Entities fill rows of 24 at 10 unit steps, then 24 rows, then a new layer after 576. Number
    // 599 has x = 8 + 23 * 10 = 238, y = 8 and z = 18. All of them stay inside the 256 unit room,
    // so the position checks stay quiet.
    const int x = 8 + (i % 24) * 10, y = 8 + (i / 24 % 24) * 10, z = 8 + i / 576 * 10;
    s += std::string("entity {\n  \"class_name\" \"") + cls + "\"\n";
    // Boxes are 4 units wide on a 10 unit step, so neighbours do not touch. They ignore z and
    // stand on the floor, which means more than 576 of them would overlap.
    if (brushes)
      s += "  box " + std::to_string(x) + " " + std::to_string(y) + " 0 " + std::to_string(x + 4) + " " +
           std::to_string(y + 4) + " 4 \"door\"\n";
    else
      s += "  \"position\" \"" + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(z + 16) + "\"\n";
    s += "}\n";
  }
  return s;
}

// The first half reads the summary and the table of a small map; the second pushes one limit at a
// time past its end and checks whether that refuses the map or just warns.
TEST(Kovmap, EveryLimitIsPrintedAndAPassedOneIsNamedWithWhatToDo) {
  MapFixture::TCompiled ok = Compile(kRoom, {"--no-vis"});
  ASSERT_EQ(ok.run.exitCode, 0) << ok.run.err;
  // The searches below start at this position, so a word such as "faces" printed earlier by a
  // stage cannot satisfy them.
  size_t line = ok.run.out.find("\nlimits ");
  ASSERT_NE(line, std::string::npos) << ok.run.out;
  for (const char* what : {"planes", "nodes", "leaves", "faces", "mark surfaces", "clip nodes", "edges", "vertices",
                           "texture projections", "models 1/256", "entities 3/600", "sign-on baselines 17/499"})
    EXPECT_NE(ok.run.out.find(what, line), std::string::npos) << what << "\n" << ok.run.out;
  MapFixture::TCompiled table = Compile(kRoom, {"--no-vis", "--limits"});
  EXPECT_NE(table.run.out.find("\n  mark surfaces"), std::string::npos) << table.run.out;
  EXPECT_NE(table.run.out.find(" of 65,535"), std::string::npos) << table.run.out;

  // The expected totals are the room's own use plus the added entities: 1 model + 260 doors = 261,
  // 3 entities + 600 = 603, and 17 baselines + 490 = 507. A change to kRoom's entities shifts
  // these numbers.
  struct Case {
    const char* cls;
    int count;
    bool brushes;
    const char* message;
    bool refused;
  } cases[] = {
      {"door", 260, true, "error: too many models: 261 of 256; merge brush entities", true},
      {"info_notnull", 600, false, "warning: too many entities: 603 of 600; remove entities", false},
      {"info_notnull", 590, false, "warning: too many entities and 16 players: 608 of 600", false},
      // Plain lights remove themselves: they keep no edict.
      {"light", 600, false, "", false},
      {"monster_grunt", 490, false, "warning: too many sign-on baselines: 507 of 499", false},
  };
  for (const Case& c : cases) {
    // Visibility and light do not bear on these counts, and skipping them keeps maps with hundreds
    // of entities quick.
    MapFixture::TCompiled r = Compile(RoomWithMany(c.cls, c.count, c.brushes), {"--no-vis", "--no-light"});
    if (c.message[0]) {
      EXPECT_NE(r.run.err.find(c.message), std::string::npos) << c.cls << " x" << c.count << "\n" << r.run.err;
    } else {
      // The error stream is not empty even here, because the room's textures are not found and
      // each gives a warning. Hence the search for the phrase instead of a test for no output.
      EXPECT_EQ(r.run.err.find("too many"), std::string::npos) << c.cls << " x" << c.count << "\n" << r.run.err;
    }
    EXPECT_EQ(r.run.exitCode, c.refused ? 1 : 0) << c.cls;
    // A warning must leave a written map behind and a refusal must leave none, so the bytes are
    // empty exactly when the case is refused.
    EXPECT_EQ(r.bytes.empty(), c.refused) << c.cls << ": a refused map is not written";
    EXPECT_NE(r.run.out.find("\nlimits "), std::string::npos) << c.cls << ": every count is shown\n" << r.run.out;
  }
}

TEST(Kovmap, AGridOfRoomsWithMoreThan32768MarkListEntriesLoads) {
  // Minutes in the sanitizer build; the reader's own test covers the ranges there.
  if (kSanitized) GTEST_SKIP() << "too slow with the sanitizers";
  // 8,000 brushes: about 37,600 entries, the faces just inside their limit.
  TGridMap grid = GridMap(8000);
  MapFixture::TCompiled c = Compile(grid.source, {"--no-vis", "--no-light", "--threads", "4"}, "grid");
  ASSERT_EQ(c.run.exitCode, 0) << c.run.err;
  std::string error;
  TModel* m = MapFixture::Load("maps/grid.bsp", c.bytes, &error);
  ASSERT_NE(m, nullptr) << error;
  // The total alone does not show that high positions are read rightly, so the loop below also
  // looks for a leaf whose list starts beyond 32767, the largest value of a signed 16-bit number.
  EXPECT_GT(m->nummarksurfaces, 32768);
  bool past = false;
  // The loader turns a leaf's first entry into a pointer into marksurfaces, so subtracting the
  // start of the array gives the index back.
  for (int i = 0; i < m->numleafs; i++)
    past = past || (m->leafs[i].nummarksurfaces > 0 && m->leafs[i].firstmarksurface - m->marksurfaces > 32767);
  EXPECT_TRUE(past) << "a leaf lists entries past the 32,768th";
}

// The expected counts belong to stats.kmap: adding an area, light, monster, item or secret there
// means changing the lines listed here.
TEST(Kovmap, StatsCountAreasFloorsTrianglesLightsMonstersItemsAndSecrets) {
  MapFixture::TCompiled c = Compile(ReadText(SourcePath("stats.kmap")), {"--stats", "--no-vis"}, "stats");
  ASSERT_EQ(c.run.exitCode, 0) << c.run.err;
  const std::string& out = c.run.out;
  // Matching starts at the heading, so a line with the same words earlier in the output does not
  // count.
  size_t at = out.find("\nstats\n");
  ASSERT_NE(at, std::string::npos) << out;
  std::string error;
  TModel* m = MapFixture::Load("maps/stats.bsp", c.bytes, &error);
  ASSERT_NE(m, nullptr) << error;
  // A convex face with n edges splits into n - 2 triangles, so a four-sided one gives 2. The
  // number is worked out from the loaded faces rather than written down, and so follows the map
  // when its faces are cut differently.
  int triangles = 0;
  for (int i = 0; i < m->nummodelsurfaces; i++) triangles += m->surfaces[m->firstmodelsurface + i].numedges - 2;
  for (const std::string& line :
       {std::string("  areas            2: West hall, Platform\n"),
        // The small step and the steep ramp are no floors.
        std::string("  floor heights    2: 0 32\n"), "  world triangles  " + std::to_string(triangles) + "\n",
        std::string("  lights           3 (1 with a style, 1 with a colour)\n"),
        std::string("  monsters         3: monster_drudge 2, monster_gnat 1\n"),
        std::string("  items            2: item_health 1, weapon_ram 1\n"), std::string("  secrets          1\n")})
    EXPECT_NE(out.find(line, at), std::string::npos) << line << out.substr(at);
  // A null entity text becomes an empty string, since building a std::string from a null pointer
  // is undefined.
  const std::string entities(m->entities ? m->entities : "");
  EXPECT_EQ(entities.find("info_area"), std::string::npos) << "area markers stay out of the map";
  EXPECT_NE(entities.find("monster_gnat"), std::string::npos);
}

TEST(Kovmap, ALeakWritesThePointFileAndFails) {
  // The north wall stops half way: the room opens to the void.
  std::string leaky = kRoom;
  // This must match kRoom's line character for character. If it does not, find returns npos and
  // replace throws.
  const std::string wall = "box 0 256 0       256 272 128   \"wall\"";
  leaky.replace(leaky.find(wall), wall.size(), "box 0 256 0 128 272 128 \"wall\"");
  MapFixture::TCompiled c = Compile(leaky);
  // The leak is reported against the entity from which the void was reached, with the line of that
  // entity and its position.
  EXPECT_EQ(c.run.exitCode, 1);
  EXPECT_NE(c.run.err.find("test.kmap:11: error: leak: \"player_start\" at (128 128 24)"), std::string::npos)
      << c.run.err;
  EXPECT_FALSE(Exists(c.output));
  std::string pts = ReadText(c.dir + "/test.pts");
  ASSERT_FALSE(pts.empty());
  float x, y, z;
  // The trail starts exactly at the entity named in the message. The whole numbers of its position
  // are exact as floats, so plain equality is enough.
  ASSERT_EQ(std::sscanf(pts.c_str(), "%f %f %f", &x, &y, &z), 3);
  EXPECT_EQ(x, 128);
  EXPECT_EQ(y, 128);
  EXPECT_EQ(z, 24);
  // The last point lies outside the room.
  size_t last = pts.rfind('\n', pts.size() - 2);
  // The search for the last newline began before the final character, which skips the one that
  // ends the file and finds the start of the last line. Were there a single line, last would be
  // npos and last + 1 would wrap to 0, again the start of that line.
  ASSERT_EQ(std::sscanf(pts.c_str() + last + 1, "%f %f %f", &x, &y, &z), 3);
  // The bounds are those of the outer faces of the brushes, 16 units beyond the room, so a point
  // in the gap of the wall is not yet enough.
  EXPECT_TRUE(x < -16 || x > 272 || y < -16 || y > 272 || z < -16 || z > 144) << x << " " << y << " " << z;

  // The same map with leaks allowed still mentions the leak, but as a warning, and the map is
  // written.
  MapFixture::TCompiled allowed = Compile(leaky, {"--allow-leak"});
  EXPECT_EQ(allowed.run.exitCode, 0) << allowed.run.err;
  EXPECT_NE(allowed.run.err.find("warning: leak"), std::string::npos);
  EXPECT_TRUE(Exists(allowed.output));
}

TEST(Kovmap, SameInputGivesSameBytesOnAnyThreadCount) {
  // Each case is compiled twice with the same options and two thread counts. The rooms map goes
  // through the light stage too, while the large one keeps to visibility.
  struct Case {
    const char* map;
    std::vector<std::string> args;
    const char* threads[2];
  } cases[] = {
      {"rooms.kmap", {}, {"1", "4"}},
      // Enough portals for the visibility passes to share out unevenly.
      {"large.kmap", {"--no-light"}, {"2", "7"}},
      {"large.kmap", {"--no-light", "--fast"}, {"1", "5"}},
  };
  for (const Case& c : cases) {
    // The test of the map name must come first: the rooms case has no options, and back() on an
    // empty vector is undefined.
    if (kSanitized && std::string(c.map) == "large.kmap" && c.args.back() != "--fast") continue;
    std::string src = ReadText(SourcePath(c.map));
    std::vector<std::string> a = c.args, b = c.args;
    a.insert(a.end(), {"--threads", c.threads[0]});
    b.insert(b.end(), {"--threads", c.threads[1]});
    MapFixture::TCompiled one = Compile(src, a);
    MapFixture::TCompiled other = Compile(src, b);
    ASSERT_EQ(one.run.exitCode, 0) << c.map;
    ASSERT_EQ(other.run.exitCode, 0) << c.map;
    // The whole files are compared, so even a different order of equal data fails. The number of
    // options is printed to tell the two large cases apart: 1 without the fast pass, 2 with it.
    EXPECT_EQ(one.bytes, other.bytes) << c.map << " " << c.args.size();
  }
}

// Both formats are built from the same source, so the sizes of their lumps can be compared
// directly.
TEST(Kovmap, Format30HasColouredLightAndNoPixels) {
  std::string src = ReadText(SourcePath("rooms.kmap"));
  MapFixture::TCompiled f29 = Compile(src);
  MapFixture::TCompiled f30 = Compile(src, {"--format", "30"});
  ASSERT_EQ(f30.run.exitCode, 0) << f30.run.err;
  EXPECT_EQ(LE_GetI32(f30.bytes.data()), 30);
  // Light takes one byte a sample in format 29 and three, for red, green and blue, in format 30.
  // The exact factor of 3 also shows that both formats light the same samples.
  EXPECT_EQ(LumpLen(f30.bytes, LUMP_LIGHTING), 3 * LumpLen(f29.bytes, LUMP_LIGHTING));
  // The texture lump shrinks but is not required to be empty, as names and sizes can still be
  // there.
  EXPECT_LT(LumpLen(f30.bytes, LUMP_TEXTURES), LumpLen(f29.bytes, LUMP_TEXTURES));
  std::string error;
  TModel* m = MapFixture::Load("maps/rooms30.bsp", f30.bytes, &error);
  ASSERT_NE(m, nullptr) << error;
  EXPECT_EQ(gl_lightmap_format, LIGHTMAP_RGB);
  // The coloured light of room B is redder than it is blue.
  long red = 0, blue = 0;
  for (int i = 0; i < m->numsurfaces; i++) {
    const TSurface& s = m->surfaces[i];
    // Faces whose first light style is 5 are the ones taken as lit by the coloured light; the
    // others would blur the sums with white light.
    if (!s.samples || s.styles[0] != 5) continue;
    // Light samples lie every 16 units with one at each end, so a face with extents 256 by 128 has
    // 17 * 9 = 153. Only these first n are read, which is the light map of the first style; maps
    // of further styles would follow it.
    int n = (s.extents[0] / 16 + 1) * (s.extents[1] / 16 + 1);
    for (int k = 0; k < n; k++) {
      // Samples are packed as red, green, blue, so sample k starts at byte 3k and its blue is at
      // 3k + 2.
      red += s.samples[3 * k];
      blue += s.samples[3 * k + 2];
    }
  }
  EXPECT_GT(red, 2 * blue);
  // With no blue at all the comparison above would hold for any red. This asks that the blue
  // channel carries light as well.
  EXPECT_GT(blue, 0);
}

// Skipping a stage must give a lump of length zero, not one filled with default values.
TEST(Kovmap, NoVisAndNoLightLeaveTheirLumpsEmpty) {
  MapFixture::TCompiled c = Compile(kRoom, {"--no-vis", "--no-light"});
  ASSERT_EQ(c.run.exitCode, 0);
  EXPECT_EQ(LumpLen(c.bytes, LUMP_VISIBILITY), 0);
  EXPECT_EQ(LumpLen(c.bytes, LUMP_LIGHTING), 0);
}

// A true-colour TGA of one colour.
std::string Tga(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
  // The header is 18 bytes, all zero but for those set here. Type 2 is uncompressed true colour,
  // width and height are stored low byte first, so 300 would be 44 then 1, and the depth is 24
  // bits.
  std::string t(18, '\0');
  t[2] = 2;
  t[12] = char(w & 255);
  t[13] = char(w >> 8);
  t[14] = char(h & 255);
  t[15] = char(h >> 8);
  t[16] = 24;
  // TGA stores a pixel as blue, green, red. The order of the rows does not matter, as all pixels
  // are alike.
  for (int i = 0; i < w * h; i++) {
    t += char(b);
    t += char(g);
    t += char(r);
  }
  return t;
}

TEST(Kovmap, TexturesComeFromTheFoldersOrAPattern) {
  std::string dir = MapFixture::TempDir();
  MapFixture::WriteText(dir + "/wall.tga", Tga(32, 16, 200, 30, 30));
  // The folder holds a picture for "wall" alone, so one run shows both paths: a texture that is
  // read and others that fall back to the pattern.
  MapFixture::TCompiled c = Compile(kRoom, {"--textures", dir});
  ASSERT_EQ(c.run.exitCode, 0) << c.run.err;
  EXPECT_EQ(c.run.err.find("\"wall\" not found"), std::string::npos);
  EXPECT_NE(c.run.err.find("warning: texture \"floor\" not found"), std::string::npos);
  std::string error;
  TModel* m = MapFixture::Load("maps/textured.bsp", c.bytes, &error);
  ASSERT_NE(m, nullptr) << error;
  bool seen = false;
  for (int i = 0; i < m->numtextures; i++) {
    const TTexture* t = m->textures[i];
    if (std::strcmp(t->name, "wall") == 0) {
      seen = true;
      // The sizes 32 by 16 differ from the pattern's 64, so they can only come from the picture.
      EXPECT_EQ(t->width, 32u);
      EXPECT_EQ(t->height, 16u);
    } else {
      EXPECT_EQ(t->width, 64u) << t->name;  // the pattern
    }
  }
  EXPECT_TRUE(seen);

  // The same file is overwritten with a width of 24, which is no multiple of 16. A picture that is
  // found but unusable is an error; it does not fall back to the pattern as a missing one does.
  MapFixture::WriteText(dir + "/wall.tga", Tga(24, 16, 200, 30, 30));
  MapFixture::TCompiled bad = Compile(kRoom, {"--textures", dir});
  EXPECT_EQ(bad.run.exitCode, 1);
  EXPECT_NE(bad.run.err.find("multiples of 16"), std::string::npos) << bad.run.err;
}

TEST(Kovmap, BadOptionsAreRefused) {
  // The cases are a value outside the known formats, a count below one, an unknown option, and two
  // options that contradict each other: the fast visibility pass and no visibility pass.
  for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
           {"--format", "31"}, {"--threads", "0"}, {"--bogus"}, {"--fast", "--no-vis"}}) {
    MapFixture::TCompiled c = Compile(kRoom, args);
    // Code 2 keeps bad options apart from errors in the map, which give 1.
    EXPECT_EQ(c.run.exitCode, 2) << args[0];  // a usage error, as for every tool
    EXPECT_NE(c.run.err.find("error"), std::string::npos);
  }
}

}  // namespace

namespace {

// One map holds both sides of the check: a point over the pool must have water and sky sounds, and
// a point in a far room must not hear the water.
TEST(Kovmap, LeavesNearWaterAndSkyHearThem) {
  MapFixture::TCompiled c = Compile(ReadText(SourcePath("rooms.kmap")), {"--no-light"});
  ASSERT_EQ(c.run.exitCode, 0);
  TModel* m = MapFixture::Load("maps/ambient.bsp", c.bytes);
  ASSERT_NE(m, nullptr);
  float abovePool[3] = {850, 150, 100}, roomA[3] = {40, 40, 40};
  TLeaf* near = Mod_PointInLeaf(abovePool, m);
  EXPECT_GT(near->ambientlevel[0], 200) << "water";
  EXPECT_GT(near->ambientlevel[1], 0) << "sky";
  EXPECT_EQ(near->ambientlevel[3], 0) << "no lava";
  EXPECT_EQ(Mod_PointInLeaf(roomA, m)->ambientlevel[0], 0) << "too far from the water";
}

}  // namespace

namespace {

// A convex brush as the common part of half spaces. The normals are only near unit length, because
// they are rounded before use.
struct TestBrush {
  std::vector<std::array<double, 4>> planes;  // n . x <= d
  bool water = false;
};

// How far outside the brush a point is (negative inside).
double Outside(const TestBrush& b, const double* p) {
  // The result is the largest signed distance to any plane. Inside, it is minus the distance to
  // the nearest face; outside, it can be less than the true distance. For a box ending at 1 on
  // both axes, the point (2, 2) gives 1, though the corner is 1.41 away.
  double worst = -1e30;
  for (const auto& pl : b.planes) {
    // Dividing by the length turns a plane value into units, so that the limits of 0.1 and 41 used
    // below mean distances.
    double len = std::sqrt(pl[0] * pl[0] + pl[1] * pl[1] + pl[2] * pl[2]);
    worst = std::max(worst, (pl[0] * p[0] + pl[1] * p[1] + pl[2] * p[2] - pl[3]) / len);
  }
  return worst;
}

// Random convex brushes, many of them sloped, in a sealed room: every point of
// hull 0 has the contents of the brushes around it.
TEST(Kovmap, RandomSlopedBrushesGiveTheContentsOfTheirPoints) {
  // The seed is fixed, so a run can be repeated. All draws share this one generator, and adding or
  // removing a draw changes all brushes and points after it.
  std::mt19937 rng(11);
  auto uni = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); };
  std::string src =
      "entity {\n \"class_name\" \"world\"\n"
      " box -16 -16 -16 1040 1040 0 \"floor\"\n box -16 -16 512 1040 1040 528 \"floor\"\n"
      " box -16 -16 0 0 1040 512 \"wall\"\n box 1024 -16 0 1040 1040 512 \"wall\"\n"
      " box 0 -16 0 1024 0 512 \"wall\"\n box 0 1024 0 1024 1040 512 \"wall\"\n";
  std::vector<TestBrush> brushes;
  for (int i = 0; i < 40; i++) {
    TestBrush b;
    b.water = i % 5 == 0;
    // With sides at most 90 from the centre, x and y stay within 60..964 and z within 60..452. No
    // brush touches the room's shell, and none reaches the player's start at 40 40 40.
    double c[3] = {uni(150, 874), uni(150, 874), uni(150, 362)};
    // These six planes form a box around the centre, which keeps the brush bounded whatever sloped
    // cuts follow. The low side x >= v is written as -x <= -v, hence the two minus signs.
    for (int k = 0; k < 3; k++) {
      std::array<double, 4> lo{0, 0, 0, 0}, hi{0, 0, 0, 0};
      hi[k] = 1;
      hi[3] = std::round(c[k] + uni(30, 90));
      lo[k] = -1;
      lo[3] = -std::round(c[k] - uni(30, 90));
      b.planes.push_back(hi);
      b.planes.push_back(lo);
    }
    for (int k = 0; k < 5; k++) {
      double n[3] = {uni(-1, 1), uni(-1, 1), uni(-1, 1)};
      double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
      // Very short vectors are dropped because their direction is poorly defined, so a brush can
      // have fewer than five slopes.
      if (len < 0.2) continue;
      std::array<double, 4> pl;
      // Rounding to three decimals matters: to_string writes six, so the text gives the compiler
      // the same numbers that Outside uses. An unrounded normal would lose digits and the two
      // would describe slightly different planes.
      for (int j = 0; j < 3; j++) pl[j] = std::round(n[j] / len * 1000) / 1000;
      // The plane passes 20 to 60 units beyond the centre along its normal, give or take the
      // rounding. The centre therefore stays inside and no brush comes out empty.
      pl[3] = std::round(pl[0] * c[0] + pl[1] * c[1] + pl[2] * c[2] + uni(20, 60));
      b.planes.push_back(pl);
    }
    src += " brush {\n";
    for (const auto& pl : b.planes)
      src += "  face " + std::to_string(pl[0]) + " " + std::to_string(pl[1]) + " " + std::to_string(pl[2]) + " " +
             std::to_string(pl[3]) + (b.water ? " \"*water\"\n" : " \"rock\"\n");
    src += " }\n";
    brushes.push_back(b);
  }
  src += "}\nentity {\n \"class_name\" \"player_start\"\n \"position\" \"40 40 40\"\n}\n";
  // Forty brushes floating in one open room: the full visibility pass has
  // little to cull there and much to follow, and what is checked here is hull 0.
  MapFixture::TCompiled c = Compile(src, {"--no-light", "--fast"});
  ASSERT_EQ(c.run.exitCode, 0) << c.run.err;
  std::string error;
  TModel* m = MapFixture::Load("maps/random.bsp", c.bytes, &error);
  ASSERT_NE(m, nullptr) << error;
  int checked = 0, solid = 0, water = 0;
  for (int i = 0; i < 10000; i++) {
    // The points stay at least one unit inside the shell, so floor, ceiling and walls need no part
    // in the expected contents.
    double p[3] = {uni(1, 1023), uni(1, 1023), uni(1, 511)};
    bool near = false, inSolid = false, inWater = false;
    for (const TestBrush& b : brushes) {
      double o = Outside(b, p);
      // A point within 0.1 of a face may fall on either side through rounding in float, so it is
      // left out rather than judged.
      if (std::fabs(o) < 0.1) near = true;
      if (o < 0) (b.water ? inWater : inSolid) = true;
    }
    if (near) continue;
    // Brushes may overlap, and solid wins over water there, in whatever order they stand in the
    // source.
    int want = inSolid ? CONTENTS_SOLID : inWater ? CONTENTS_WATER : CONTENTS_EMPTY;
    float fp[3] = {float(p[0]), float(p[1]), float(p[2])};
    const THull* h = &m->hulls[0];
    int got = SV_HullPointContents(h, h->firstclipnode, fp);
    ASSERT_EQ(got, want) << p[0] << " " << p[1] << " " << p[2];
    checked++;
    solid += want == CONTENTS_SOLID;
    water += want == CONTENTS_WATER;
  }
  // These counts guard against a loop that passes because nearly all points were skipped or all of
  // them fell in the open.
  EXPECT_GT(checked, 7500);
  EXPECT_GT(solid, 50);
  EXPECT_GT(water, 10);

  // Hull 1: where it is open, the player's box overlaps no solid brush; where it
  // is solid, a solid brush lies within the box's reach.
  auto solidAt = [&](const double* q) {
    // Everything beyond the room counts as solid. The comparisons are strict, so a point exactly
    // on a wall does not.
    if (q[0] < 0 || q[0] > 1024 || q[1] < 0 || q[1] > 1024 || q[2] < 0 || q[2] > 512) return true;
    for (const TestBrush& b : brushes)
      if (!b.water && Outside(b, q) < 0) return true;
    return false;
  };
  int open = 0, blocked = 0;
  for (int i = 0; i < 2000; i++) {
    // The player's box reaches 16 units to each side, 24 down and 32 up. The range 17..1007 by
    // 25..479 thus keeps it one unit clear of the shell, whose limits for the origin are 16..1008
    // and 24..480.
    double p[3] = {uni(17, 1007), uni(17, 1007), uni(25, 479)};
    float fp[3] = {float(p[0]), float(p[1]), float(p[2])};
    const THull* h = &m->hulls[1];
    if (SV_HullPointContents(h, h->firstclipnode, fp) == CONTENTS_EMPTY) {
      open++;
      for (int x = 0; x <= 2; x++)
        for (int y = 0; y <= 2; y++)
          for (int z = 0; z <= 2; z++) {
            // Three steps on each axis give 27 points: -15.8, 0 and 15.8 across, and -23.8, 4 and
            // 31.8 in height. They lie 0.2 inside the real box, so a brush that merely touches it
            // does not fail the test.
            double q[3] = {p[0] - 15.8 + 15.8 * x, p[1] - 15.8 + 15.8 * y, p[2] - 23.8 + 27.8 * z};
            ASSERT_FALSE(solidAt(q)) << "open at " << p[0] << " " << p[1] << " " << p[2];
          }
    } else {
      blocked++;
      double nearest = 1e30;
      for (const TestBrush& b : brushes)
        if (!b.water) nearest = std::min(nearest, Outside(b, p));
      // Rounding may make the hull solid within half a unit of the shell's limits, and no brush
      // need be near in that case.
      bool wall = p[0] < 16.5 || p[0] > 1007.5 || p[1] < 16.5 || p[1] > 1007.5 || p[2] < 24.5 || p[2] > 479.5;
      // The farthest corner of the box is sqrt(16*16 + 16*16 + 32*32) = 39.2 units from its
      // origin, so a brush that blocks it cannot be farther by Outside. The rest up to 41 is
      // slack.
      EXPECT_TRUE(wall || nearest < 41) << "solid at " << p[0] << " " << p[1] << " " << p[2];
    }
  }
  EXPECT_GT(open, 250);
  EXPECT_GT(blocked, 250);
}

}  // namespace

namespace {

// The corners of a face of a loaded map.
std::vector<std::array<float, 3>> Corners(const TModel* m, const TSurface& s) {
  std::vector<std::array<float, 3>> out;
  for (int i = 0; i < s.numedges; i++) {
    // The sign of a surfedge gives the direction in which the edge is walked. For 7 the corner is
    // edges[7].v[0], for -7 it is edges[7].v[1]; each edge gives just its starting corner, so none
    // appears twice.
    int32_t e = m->surfedges[s.firstedge + i];
    const TVertex& v = m->vertexes[e >= 0 ? m->edges[e].v[0] : m->edges[-e].v[1]];
    out.push_back({v.position[0], v.position[1], v.position[2]});
  }
  return out;
}

// SealedRoom leaves the world entity open, so the text added here supplies the pool and the
// closing brace before the other entities.
TEST(Kovmap, FacesAreCutForLightmapsAndLiquidsOnTheirGrid) {
  // A big room with a big pool: long faces must be cut.
  const std::string src = SealedRoom(1024, 1024, 256) + R"(
  box 100 100 0 700 600 48 "*water"
}
entity { "class_name" "player_start" "position" "900 900 24" }
entity { "class_name" "light" "position" "512 512 200" "light" "500" }
)";
  MapFixture::TCompiled c = Compile(src);
  ASSERT_EQ(c.run.exitCode, 0) << c.run.err;
  TModel* m = MapFixture::Load("maps/cut.bsp", c.bytes);
  ASSERT_NE(m, nullptr);
  int liquid = 0, lit = 0;
  for (int i = 0; i < m->numsurfaces; i++) {
    const TSurface& s = m->surfaces[i];
    if (s.flags & SURF_TURB) {
      liquid++;
      auto corners = Corners(m, s);
      // The two checks together demand that both ends fall in the same 128 unit cell. The 0.001
      // moves each end inward: 128 to 256 gives floor(1.001) = 1 and floor(1.999) = 1 and passes,
      // while 100 to 256 gives 0 and 1 and fails.
      for (int k = 0; k < 3; k++) {
        float lo = 1e9f, hi = -1e9f;
        for (auto& p : corners) {
          lo = std::min(lo, p[k]);
          hi = std::max(hi, p[k]);
        }
        EXPECT_LE(std::floor(lo / 128 + 0.001f), std::floor(hi / 128 - 0.001f)) << "one grid cell";
        EXPECT_GE(std::floor(lo / 128 + 0.001f), std::floor(hi / 128 - 0.001f)) << "one grid cell";
      }
      EXPECT_EQ(s.samples, nullptr) << "liquids are not lit";
    } else if (!(s.flags & SURF_SKY)) {
      lit++;
      // An extent of 256 allows 17 light samples along a side, the most a face may have here.
      EXPECT_LE(s.extents[0], 256);
      EXPECT_LE(s.extents[1], 256);
    }
  }
  // The pool's top alone, from 100 to 700 by 100 to 600, crosses 6 by 5 grid cells, so an uncut
  // surface would fall far short of this.
  EXPECT_GT(liquid, 8);
  EXPECT_GT(lit, 16);
}

TEST(Kovmap, ClipBrushesCollideEverywhereAndAreNeverDrawn) {
  std::string src = kRoom;
  // The first closing brace followed by "entity" ends the world, so the brush is inserted as part
  // of the world and not as an entity of its own.
  src.insert(src.find("}\nentity"), "  box 100 100 0 160 160 100 \"clip\"\n");
  MapFixture::TCompiled c = Compile(src);
  ASSERT_EQ(c.run.exitCode, 0) << c.run.err;
  TModel* m = MapFixture::Load("maps/clip.bsp", c.bytes);
  ASSERT_NE(m, nullptr);
  for (int i = 0; i < m->numtextures; i++) EXPECT_STRNE(m->textures[i]->name, "clip");
  float inside[3] = {130, 130, 50};
  // The same point is tested in all three hulls: hull 0, used for points, and the two for boxes.
  // Leaving the brush out of any one would let something pass through it.
  for (int h = 0; h < 3; h++)
    EXPECT_EQ(SV_HullPointContents(&m->hulls[h], m->hulls[h].firstclipnode, inside), CONTENTS_SOLID) << h;
  // The floor under the clip brush is still drawn, from a leaf one can stand in.
  bool floorUnder = false;
  // Leaf 0 is the shared solid leaf and is not counted in numleafs, so the others run from 1 up to
  // and including numleafs.
  for (int l = 1; l <= m->numleafs; l++) {
    const TLeaf& leaf = m->leafs[l];
    if (leaf.contents != CONTENTS_EMPTY) continue;
    for (int k = 0; k < leaf.nummarksurfaces; k++) {
      float lo[3] = {1e9f, 1e9f, 1e9f}, hi[3] = {-1e9f, -1e9f, -1e9f};
      for (auto& p : Corners(m, *leaf.firstmarksurface[k]))
        for (int a = 0; a < 3; a++) {
          lo[a] = std::min(lo[a], p[a]);
          hi[a] = std::max(hi[a], p[a]);
        }
      // The bounding box must be flat at z = 0 and contain (130, 130), a point under the clip
      // brush. Finding such a face in the list of an empty leaf shows that the brush did not take
      // the floor away.
      if (lo[2] == 0 && hi[2] == 0 && lo[0] <= 130 && hi[0] >= 130 && lo[1] <= 130 && hi[1] >= 130) floorUnder = true;
    }
  }
  EXPECT_TRUE(floorUnder);
}

// Models are numbered in the order of the brush entities in the source, so the door is *1 and the
// plat *2; swapping the two lines below would swap the numbers.
TEST(Kovmap, BrushEntitiesGetTheirOwnModelAndFaces) {
  std::string src = kRoom;
  src += "entity {\n \"class_name\" \"door\"\n box 100 100 0 116 200 100 \"door\"\n}\n";
  src += "entity {\n \"class_name\" \"plat\"\n box 200 200 0 240 240 8 \"plat\"\n}\n";
  MapFixture::TCompiled c = Compile(src);
  ASSERT_EQ(c.run.exitCode, 0) << c.run.err;
  TModel* m = MapFixture::Load("maps/ents.bsp", c.bytes);
  ASSERT_NE(m, nullptr);
  EXPECT_NE(std::strstr(m->entities, "\"class_name\" \"door\"\n\"model_name\" \"*1\""), nullptr);
  EXPECT_NE(std::strstr(m->entities, "\"class_name\" \"plat\"\n\"model_name\" \"*2\""), nullptr);
  TModel* plat = Mod_LookupName("*2");
  // The plat's underside rests on the world's floor and is still kept: faces are not removed where
  // an entity touches the world.
  EXPECT_EQ(plat->nummodelsurfaces, 6) << "a box has six faces";
  // The brush ends at z = 8, and the loaded model's bounds are one unit wider, which gives 9.
  EXPECT_NEAR(plat->maxs[2], 9, 1e-4);
  // The world does not draw or collide with them.
  float inDoor[3] = {108, 150, 50};
  // The same point is open in the world's hull and solid in the door's own, so the door can move
  // without leaving a solid shape behind.
  EXPECT_EQ(SV_HullPointContents(&m->hulls[0], 0, inDoor), CONTENTS_EMPTY);
  TModel* door = Mod_LookupName("*1");
  EXPECT_EQ(SV_HullPointContents(&door->hulls[0], door->hulls[0].firstclipnode, inDoor), CONTENTS_SOLID);
}

}  // namespace

namespace {

// An entity added after the room's, beginning on line 19 of the source.
std::string RoomWith(const std::string& entity) { return std::string(kRoom) + entity; }

TEST(KovmapValidation, KeyValuesAndPlacesAreCheckedWithTheirLines) {
  const struct {
    const char* entity;
    const char* message;  // "" when the map compiles without a word
  } cases[] = {
      {"entity {\n  \"class_name\" \"monster\"\n  \"position\" \"700 256\"\n}\n",
       "test.kmap:21: error: \"position\" takes three numbers (x y z), found \"700 256\""},
      {"entity {\n  \"class_name\" \"light\"\n  \"position\" \"64 64 64\"\n  \"light\" \"3S0\"\n}\n",
       "test.kmap:22: error: \"light\" takes a number, found \"3S0\""},
      {"entity {\n  \"class_name\" \"monster\"\n  \"angle\" \"north\"\n  \"position\" \"64 64 24\"\n}\n",
       "test.kmap:21: error: \"angle\" takes a number of degrees (-1 up, -2 down), found \"north\""},
      {"entity {\n  \"class_name\" \"door\"\n  \"angle\" \"-1\"\n  \"position\" \"64 64 24\"\n}\n", ""},
      {"entity {\n  \"class_name\" \"player_start\"\n  \"position\" \"128 128 -8\"\n}\n",
       "test.kmap:19: error: 'player_start' at '128 128 -8' is inside a solid brush"},
      {"entity {\n  \"class_name\" \"item\"\n  \"position\" \"128 128 136\"\n}\n",
       "test.kmap:19: warning: 'item' at '128 128 136' is inside a solid brush"},
      {"entity {\n  \"class_name\" \"note\"\n  \"message\" \"3S0 north\"\n  \"position\" \"64 64 24\"\n}\n", ""},
  };
  for (const auto& c : cases) {
    MapFixture::TCompiled r = Compile(RoomWith(c.entity), {"--no-vis", "--no-light"});
    // The expected exit code follows from the message itself: an error gives 1, while a warning or
    // no message gives 0.
    const bool error = std::string(c.message).find(": error:") != std::string::npos;
    EXPECT_EQ(r.run.exitCode, error ? 1 : 0) << c.entity << r.run.err;
    if (c.message[0]) {
      EXPECT_NE(r.run.err.find(c.message), std::string::npos) << c.message << "\n" << r.run.err;
    }
    else EXPECT_EQ(r.run.err.find("test.kmap:1"), std::string::npos) << r.run.err;
  }
}

// The test first builds a small program with the script compiler, then lets the map compiler check
// classes against its functions and keys against its fields.
TEST(KovmapValidation, TheProgramNamesItsClassesAndFields) {
  const std::string dir = MapFixture::TempDir();
  const std::string program = dir + "/progs.dat";
  const std::string source = dir + "/p.ks";
  std::string hooks;
  for (const char* h : {"fn_frame_start", "fn_before_player_move", "fn_after_player_move", "fn_client_suicide",
                        "fn_client_joined", "fn_client_enter", "fn_client_left", "fn_new_parms", "fn_keep_parms"})
    hooks += std::string("void ") + h + "() {}\n";
  // The room itself uses world, player_start and light, so the program must define those functions
  // too; without them the room would be refused before the added entity matters. Of the fields,
  // height is the one declared here, and its type is what makes "tall" an error.
  MapFixture::WriteText(source, "#include <engine.ks>\n.float height;\nvoid world() {}\nvoid player_start() {}\n"
                                "void light() {}\nvoid lift() {}\n" + hooks);
  // The quotes keep paths with spaces whole in the shell. The test stops if this step fails, since
  // no later case means anything without the program.
  ASSERT_EQ(std::system(("'" + TestPaths::Program("kovc") + "' -o '" + program + "' '" + source + "'").c_str()), 0);
  const struct {
    const char* entity;
    const char* message;
  } cases[] = {
      {"entity {\n  \"class_name\" \"lift\"\n  \"height\" \"64\"\n  \"position\" \"64 64 24\"\n}\n", ""},
      {"entity {\n  \"class_name\" \"lift\"\n  \"hieght\" \"64\"\n  \"position\" \"64 64 24\"\n}\n",
       "test.kmap:21: error: 'hieght' is not a field of "},
      {"entity {\n  \"class_name\" \"monster_blob\"\n  \"position\" \"64 64 24\"\n}\n",
       "test.kmap:19: error: no spawn function for 'monster_blob' in "},
      {"entity {\n  \"class_name\" \"lift\"\n  \"height\" \"tall\"\n  \"position\" \"64 64 24\"\n}\n",
       "test.kmap:21: error: \"height\" takes a number, found \"tall\""},
      // An area marker is kovmap's own: the program never sees it.
      {"entity {\n  \"class_name\" \"info_area\"\n  \"message\" \"Hall\"\n  \"position\" \"64 64 24\"\n}\n", ""},
  };
  for (const auto& c : cases) {
    MapFixture::TCompiled r = Compile(RoomWith(c.entity), {"--no-vis", "--no-light", "--program", program});
    // Unlike in the test above, each message here is an error, so any message at all means exit
    // code 1.
    EXPECT_EQ(r.run.exitCode, c.message[0] ? 1 : 0) << c.entity << r.run.err;
    if (c.message[0]) {
      EXPECT_NE(r.run.err.find(c.message), std::string::npos) << c.message << "\n" << r.run.err;
    }
  }
  MapFixture::TCompiled missing = Compile(kRoom, {"--program", dir + "/none.dat"});
  EXPECT_EQ(missing.run.exitCode, 1);
  EXPECT_NE(missing.run.err.find("cannot read the program"), std::string::npos) << missing.run.err;
}

TEST(KovmapValidation, AMissingTextureIsNamedAtItsFirstFace) {
  MapFixture::TCompiled r = Compile(kRoom, {"--no-vis", "--no-light"});
  ASSERT_EQ(r.run.exitCode, 0) << r.run.err;
  EXPECT_NE(r.run.err.find("test.kmap:4: warning: texture \"floor\" not found; using a pattern"), std::string::npos)
      << r.run.err;
  EXPECT_NE(r.run.err.find("test.kmap:6: warning: texture \"wall\" not found"), std::string::npos) << r.run.err;
}

}  // namespace

namespace {

// Stairs beside a clip brush, and a pool on the same floor: floor and steps
// are seen from empty leaves, from under the clip brush and from under water.
const std::string kStairsBesideClip = SealedRoom(512, 256, 192) + R"(
  box 128 0 0   160 128 16   "step"
  box 160 0 0   192 128 32   "step"
  box 192 0 0   224 128 48   "step"
  box 224 0 0   256 128 64   "step"
  box 128 128 0   256 160 96   "clip"
  box 352 32 0   480 224 32   "*water"
}
entity { "class_name" "player_start" "position" "64 200 24" }
entity { "class_name" "light" "position" "256 128 160" }
)";

// A face with its bounding box, worked out once so that the tests can compare it with leaves and
// brushes.
struct FaceShape {
  std::vector<std::array<float, 3>> corners;
  float lo[3], hi[3];
  float normal[3];  // the side it is drawn on
};

FaceShape ShapeOf(const TModel* m, const TSurface& s) {
  // The box starts inside out, with lows at 1e9 and highs at -1e9, so the first corner sets both.
  FaceShape f{Corners(m, s), {1e9f, 1e9f, 1e9f}, {-1e9f, -1e9f, -1e9f}, {}};
  for (auto& p : f.corners)
    for (int a = 0; a < 3; a++) {
      f.lo[a] = std::min(f.lo[a], p[a]);
      f.hi[a] = std::max(f.hi[a], p[a]);
    }
  // Faces on both sides of a plane share it, with one stored normal. SURF_BACK marks those facing
  // against it, and the sign must be turned for them, or the sample points would land behind the
  // face.
  for (int a = 0; a < 3; a++) f.normal[a] = (s.flags & SURF_BACK) ? -s.plane->normal[a] : s.plane->normal[a];
  return f;
}

// The entries are pointers into the map's surface array, so comparing addresses identifies the
// face.
bool Lists(const TLeaf& leaf, const TSurface* s) {
  for (int k = 0; k < leaf.nummarksurfaces; k++)
    if (leaf.firstmarksurface[k] == s) return true;
  return false;
}

TEST(Kovmap, AFaceIsListedInTheLeavesItTouchesAndNoOtherSolidOrLiquidOne) {
  MapFixture::TCompiled c = Compile(kStairsBesideClip, {"--no-light"});
  ASSERT_EQ(c.run.exitCode, 0) << c.run.err;
  TModel* m = MapFixture::Load("maps/stairs_clip.bsp", c.bytes);
  ASSERT_NE(m, nullptr);
  // Model 0 is the world and its faces come first, so this count bounds the loop over them.
  const int worldFaces = m->submodels[0].numfaces;
  // A solid or liquid leaf lists only faces that reach it.
  int checkedLeaves = 0;
  for (int l = 1; l <= m->numleafs; l++) {
    const TLeaf& leaf = m->leafs[l];
    if (leaf.contents == CONTENTS_EMPTY) continue;
    checkedLeaves += leaf.nummarksurfaces > 0;
    for (int k = 0; k < leaf.nummarksurfaces; k++) {
      FaceShape f = ShapeOf(m, *leaf.firstmarksurface[k]);
      for (int a = 0; a < 3; a++) {
        // The first three values of minmaxs are the lows and the last three the highs. One unit of
        // slack is allowed on each side.
        EXPECT_LE(f.lo[a], leaf.minmaxs[3 + a] + 1) << "leaf " << l << " contents " << leaf.contents << " axis " << a;
        EXPECT_GE(f.hi[a], leaf.minmaxs[a] - 1) << "leaf " << l << " contents " << leaf.contents << " axis " << a;
      }
    }
  }
  EXPECT_GE(checkedLeaves, 2) << "faces under the clip brush and under water";
  // Every leaf in front of a face, anywhere on it, lists it; only the floor
  // under the pool and the clip brush is marked submerged.
  int dry = 0;
  for (int i = 0; i < worldFaces; i++) {
    const TSurface& s = m->surfaces[i];
    FaceShape f = ShapeOf(m, s);
    float centre[3] = {0, 0, 0};
    for (auto& p : f.corners)
      for (int a = 0; a < 3; a++) centre[a] += p[a] / float(f.corners.size());
    // The loop runs one step past the corners; that extra step stands for the centre of the face.
    for (size_t k = 0; k <= f.corners.size(); k++) {
      float at[3];
      for (int a = 0; a < 3; a++) {
        // A corner itself lies on the border between leaves, so the sample is drawn back to 0.8 of
        // the way from the centre. With the centre at 64 and a corner at 128 it is 115.2. As faces
        // are convex, the sample stays on the face.
        float onFace = k == f.corners.size() ? centre[a] : centre[a] + 0.8f * (f.corners[k][a] - centre[a]);
        // One unit along the normal moves the sample off the plane and into the leaf in front.
        at[a] = onFace + f.normal[a];
      }
      TLeaf* leaf = Mod_PointInLeaf(at, m);
      if (leaf == m->leafs) continue;  // the shared solid leaf has no list
      EXPECT_TRUE(Lists(*leaf, &s)) << "face " << i << " at " << at[0] << " " << at[1] << " " << at[2];
    }
    // These limits repeat the pool and clip boxes of kStairsBesideClip and must be changed along
    // with them.
    bool underPool = f.lo[0] >= 352 && f.hi[0] <= 480 && f.lo[1] >= 32 && f.hi[1] <= 224 && f.hi[2] <= 32;
    bool underClip = f.lo[0] >= 128 && f.hi[0] <= 256 && f.lo[1] >= 128 && f.hi[1] <= 160 && f.hi[2] <= 96;
    // The pool's own surface had to pass the list check above, but the rule about the submerged
    // mark is not applied to it.
    if (s.flags & SURF_TURB) continue;
    if (!underPool && !underClip) {
      dry++;
      EXPECT_EQ(s.flags & SURF_SUBMERGED, 0) << "dry face " << i << " from " << f.lo[0] << " " << f.lo[1] << " "
                                             << f.lo[2] << " to " << f.hi[0] << " " << f.hi[1] << " " << f.hi[2];
    }
  }
  EXPECT_GT(dry, 20);
}

}  // namespace

namespace {

bool Sees(TModel* m, TLeaf* from, TLeaf* to) {
  // Leaf 0 has no bit, so leaf n uses bit n - 1. Leaf 10 is bit 9, which is byte 1 with mask 2.
  // The target must not be leaf 0, as that would give bit -1.
  int bit = int(to - m->leafs) - 1;
  return Mod_LeafVisibility(from, m)[bit >> 3] & (1 << (bit & 7));
}

TLeaf* LeafAt(TModel* m, float x, float y, float z) {
  float p[3] = {x, y, z};
  return Mod_PointInLeaf(p, m);
}

TEST(Kovmap, RoomsJoinedByABentCorridorDoNotSeeEachOther) {
  const std::string src = ReadText(SourcePath("vis_bend.kmap"));
  MapFixture::TCompiled full = Compile(src, {"--no-light"});
  MapFixture::TCompiled fast = Compile(src, {"--no-light", "--fast"});
  ASSERT_EQ(full.run.exitCode, 0) << full.run.err;
  ASSERT_EQ(fast.run.exitCode, 0) << fast.run.err;
  // The full run reports both passes, since the fast one comes first, while the output of the fast
  // run must not mention a full pass.
  for (const char* pass : {"fast pass:", "full pass:", "100%"})
    EXPECT_NE(full.run.out.find(pass), std::string::npos) << pass << "\n" << full.run.out;
  EXPECT_EQ(fast.run.out.find("full pass"), std::string::npos);
  TModel* m = MapFixture::Load("maps/vis_bend.bsp", full.bytes);
  ASSERT_NE(m, nullptr);
  // The points are spread over corners and middles of each room, so that different leaves are
  // tested against each other, in both directions.
  const float roomA[][3] = {{20, 20, 10}, {128, 128, 64}, {250, 240, 120}, {250, 120, 64}};
  const float roomB[][3] = {{262, 518, 10}, {416, 640, 64}, {570, 760, 120}, {300, 700, 64}};
  for (const auto& a : roomA)
    for (const auto& b : roomB) {
      TLeaf* la = LeafAt(m, a[0], a[1], a[2]);
      TLeaf* lb = LeafAt(m, b[0], b[1], b[2]);
      ASSERT_EQ(la->contents, CONTENTS_EMPTY);
      ASSERT_EQ(lb->contents, CONTENTS_EMPTY);
      EXPECT_FALSE(Sees(m, la, lb)) << a[0] << " " << a[1] << " sees " << b[0] << " " << b[1];
      EXPECT_FALSE(Sees(m, lb, la)) << b[0] << " " << b[1] << " sees " << a[0] << " " << a[1];
    }
  // Each room sees into the leg of the corridor that opens on it.
  EXPECT_TRUE(Sees(m, LeafAt(m, 128, 128, 64), LeafAt(m, 420, 128, 64)));
  EXPECT_TRUE(Sees(m, LeafAt(m, 416, 640, 64), LeafAt(m, 416, 300, 64)));
  // The fast pass keeps at least what the full pass sees.
  std::vector<std::vector<uint8_t>> fullRows;
  // The rows are copied, as the comparison happens after a second map has been loaded. A row has
  // one bit per leaf rounded up to whole bytes: 17 leaves take 3.
  for (int l = 1; l <= m->numleafs; l++)
    fullRows.emplace_back(Mod_LeafVisibility(&m->leafs[l], m), Mod_LeafVisibility(&m->leafs[l], m) + (m->numleafs + 7) / 8);
  TModel* f = MapFixture::Load("maps/vis_bend_fast.bsp", fast.bytes);
  ASSERT_NE(f, nullptr);
  // Bits can be compared by position only if both maps have the same leaves.
  ASSERT_EQ(f->numleafs, m->numleafs);
  for (int l = 1; l <= f->numleafs; l++) {
    const uint8_t* row = Mod_LeafVisibility(&f->leafs[l], f);
    // The expression leaves the bits that the full pass set and the fast pass lacks, and there
    // must be none. Extra bits in the fast row are allowed, because that pass may keep more than
    // can be seen.
    for (size_t i = 0; i < fullRows[size_t(l - 1)].size(); i++)
      EXPECT_EQ(fullRows[size_t(l - 1)][i] & ~row[i], 0) << "leaf " << l;
  }
}

// Clips the segment a-b to where the plane distance d (da at a, db at b) is at
// least `at`.
void ClipSegment(float* a, float* b, float da, float db, float at) {
  // One end must be below the limit and the other not. The end below is moved, and da - db is then
  // never zero.
  float* moved = da < at ? a : b;
  // With da = -1, db = 3 and a limit of -0.1, t is -0.9 / -4 = 0.225, so a moves 22.5% of the way
  // to b.
  float t = (da - at) / (da - db);
  // The cut is finished before anything is written, because moved is a or b itself and both are
  // still being read.
  float cut[3];
  for (int k = 0; k < 3; k++) cut[k] = a[k] + t * (b[k] - a[k]);
  for (int k = 0; k < 3; k++) moved[k] = cut[k];
}

// True when nothing that stops sight lies within 0.1 units of the segment's
// path through the tree.
bool ClearLine(const TNode* n, const float* a0, const float* b0) {
  // Negative contents mark a leaf. Liquids let sight through; solid and sky stop it.
  if (n->contents < 0) return n->contents != CONTENTS_SOLID && n->contents != CONTENTS_SKY;
  const float eps = 0.1f;
  const TPlane* p = n->plane;
  // Both sides are tried, each widened by 0.1 past the plane. A segment running within 0.1 of a
  // plane is thus followed on both sides, and a solid leaf on either one blocks it.
  for (int side = 0; side < 2; side++) {
    // ClipSegment changes its ends, so each side works on its own copy of the segment.
    float a[3] = {a0[0], a0[1], a0[2]}, b[3] = {b0[0], b0[1], b0[2]};
    float s = side == 0 ? 1.0f : -1.0f;  // distances on this side count up
    float da = s * (a[0] * p->normal[0] + a[1] * p->normal[1] + a[2] * p->normal[2] - p->dist);
    float db = s * (b[0] * p->normal[0] + b[1] * p->normal[1] + b[2] * p->normal[2] - p->dist);
    // When both ends lie beyond the widened plane, this side has no part of the segment. After
    // this test at most one end does, which is what ClipSegment needs.
    if (da < -eps && db < -eps) continue;
    if (da < -eps || db < -eps) ClipSegment(a, b, da, db, -eps);
    if (!ClearLine(n->children[side], a, b)) return false;
  }
  return true;
}

// Random pairs of points with a clear line of sight between them: each one's
// leaf is in the other's row, whatever the pass and wherever the points lie.
TEST(Kovmap, LeavesWithAClearLineOfSightBetweenThemSeeEachOther) {
  struct Case {
    const char* map;
    std::vector<std::string> args;
  } cases[] = {
      {"vis_bend.kmap", {"--no-light"}},
      {"rooms.kmap", {"--no-light"}},
      {"large.kmap", {"--no-light"}},
      {"large.kmap", {"--no-light", "--fast"}},
      {"../../game/maps/works1.kmap", {"--no-light"}},  // a demo map: liquids, clip brushes, doors
  };
  std::mt19937 rng(13);
  for (const Case& c : cases) {
    if (kSanitized && std::string(c.map) == "large.kmap" && c.args.back() != "--fast") continue;
    // The demo level's full pass takes minutes with the sanitizers: its fast pass there.
    std::vector<std::string> args = c.args;
    if (kSanitized && std::string(c.map).find("game/maps") != std::string::npos) args.push_back("--fast");
    MapFixture::TCompiled out = Compile(ReadText(SourcePath(c.map)), args);
    ASSERT_EQ(out.run.exitCode, 0) << c.map << "\n" << out.run.err;
    // The index of the case makes a separate model name for each one, as the large map appears
    // twice.
    TModel* m = MapFixture::Load("maps/sight" + std::to_string(&c - cases) + ".bsp", out.bytes);
    ASSERT_NE(m, nullptr) << c.map;
    const float* lo = m->submodels[0].mins;
    const float* hi = m->submodels[0].maxs;
    // Anywhere in the map, or (for the second point, half the time) near the first.
    auto point = [&](float* p, const float* near) {
      // Nearness limits x and y to 400 units around the first point; the height is drawn from the
      // whole map in either case.
      for (int k = 0; k < 3; k++) {
        float from = lo[k], to = hi[k];
        if (near && k < 2) {
          from = std::max(from, near[k] - 400);
          to = std::min(to, near[k] + 400);
        }
        p[k] = std::uniform_real_distribution<float>(from, to)(rng);
      }
      // A point in solid or sky has no view to test. The pair is then dropped and counts as
      // neither clear nor hidden.
      int contents = Mod_PointInLeaf(p, m)->contents;
      return contents != CONTENTS_SOLID && contents != CONTENTS_SKY;
    };
    int clear = 0, hidden = 0;
    for (int i = 0; i < 20000; i++) {
      float a[3], b[3];
      // If the first point is refused, the second is not drawn at all. Odd rounds pick the second
      // near the first, since random points far apart seldom have a clear line.
      if (!point(a, nullptr) || !point(b, i % 2 ? a : nullptr)) continue;
      // A blocked line proves nothing about the rows: a leaf may still see the other from another
      // of its points. Such pairs are counted but not checked.
      if (!ClearLine(m->nodes, a, b)) {
        hidden++;
        continue;
      }
      clear++;
      TLeaf* la = Mod_PointInLeaf(a, m);
      TLeaf* lb = Mod_PointInLeaf(b, m);
      ASSERT_TRUE(Sees(m, la, lb) && Sees(m, lb, la))
          << c.map << " " << c.args.back() << ": " << a[0] << " " << a[1] << " " << a[2] << " and " << b[0] << " "
          << b[1] << " " << b[2];
    }
    // Both counts must be well above zero, or the map or the line test would leave the check above
    // with little to say.
    EXPECT_GT(clear, 300) << c.map;
    EXPECT_GT(hidden, 300) << c.map;
  }
}

}  // namespace
