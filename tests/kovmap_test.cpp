// The map compiler end to end: the documented example and the test maps
// compile and load; errors carry their line; leaks write the point file;
// output is the same for the same input on any number of threads.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>

#include "maps/fixture.h"

namespace {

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

bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

int32_t LumpLen(const std::vector<uint8_t>& b, int lump) { return LE_GetI32(&b[8 + 8 * lump]); }

TEST(Kovmap, TheDocumentedExampleAndTheTestMapsCompileAndLoad) {
  for (const char* name : {"doc_example.kmap", "room.kmap", "rooms.kmap", "large.kmap"}) {
    MapFixture::TCompiled c = Compile(ReadText(SourcePath(name)), {"--threads", "2"});
    ASSERT_EQ(c.run.exitCode, 0) << name << "\n" << c.run.err;
    for (const char* stage : {"brushes", "tree", "hulls", "portals", "faces", "visibility", "light", "write"})
      EXPECT_NE(c.run.out.find(stage), std::string::npos) << name << " shows stage " << stage;
    std::string error;
    TModel* m = MapFixture::Load(std::string("maps/") + name, c.bytes, &error);
    ASSERT_NE(m, nullptr) << name << ": " << error;
    EXPECT_GT(m->numsurfaces, 0) << name;
  }
}

TEST(Kovmap, ErrorsNameTheFileAndLineAndWriteNothing) {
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
    MapFixture::TCompiled r = Compile(c.source, {"--allow-leak"});
    EXPECT_EQ(r.run.exitCode, 1) << c.source;
    EXPECT_NE(r.run.err.find(c.message), std::string::npos) << c.source << "\n" << r.run.err;
    EXPECT_FALSE(Exists(r.output)) << c.source;
  }
}

TEST(Kovmap, ALeakWritesThePointFileAndFails) {
  // The north wall stops half way: the room opens to the void.
  std::string leaky = kRoom;
  const std::string wall = "box 0 256 0       256 272 128   \"wall\"";
  leaky.replace(leaky.find(wall), wall.size(), "box 0 256 0 128 272 128 \"wall\"");
  MapFixture::TCompiled c = Compile(leaky);
  EXPECT_EQ(c.run.exitCode, 1);
  EXPECT_NE(c.run.err.find("test.kmap:11: error: leak: \"player_start\" at (128 128 24)"), std::string::npos)
      << c.run.err;
  EXPECT_FALSE(Exists(c.output));
  std::string pts = ReadText(c.dir + "/test.pts");
  ASSERT_FALSE(pts.empty());
  float x, y, z;
  ASSERT_EQ(std::sscanf(pts.c_str(), "%f %f %f", &x, &y, &z), 3);
  EXPECT_EQ(x, 128);
  EXPECT_EQ(y, 128);
  EXPECT_EQ(z, 24);
  // The last point lies outside the room.
  size_t last = pts.rfind('\n', pts.size() - 2);
  ASSERT_EQ(std::sscanf(pts.c_str() + last + 1, "%f %f %f", &x, &y, &z), 3);
  EXPECT_TRUE(x < -16 || x > 272 || y < -16 || y > 272 || z < -16 || z > 144) << x << " " << y << " " << z;

  MapFixture::TCompiled allowed = Compile(leaky, {"--allow-leak"});
  EXPECT_EQ(allowed.run.exitCode, 0) << allowed.run.err;
  EXPECT_NE(allowed.run.err.find("warning: leak"), std::string::npos);
  EXPECT_TRUE(Exists(allowed.output));
}

TEST(Kovmap, SameInputGivesSameBytesOnAnyThreadCount) {
  std::string src = ReadText(SourcePath("rooms.kmap"));
  MapFixture::TCompiled one = Compile(src, {"--threads", "1"});
  MapFixture::TCompiled four = Compile(src, {"--threads", "4"});
  ASSERT_EQ(one.run.exitCode, 0);
  ASSERT_EQ(four.run.exitCode, 0);
  EXPECT_EQ(one.bytes, four.bytes);
}

TEST(Kovmap, Format30HasColouredLightAndNoPixels) {
  std::string src = ReadText(SourcePath("rooms.kmap"));
  MapFixture::TCompiled f29 = Compile(src);
  MapFixture::TCompiled f30 = Compile(src, {"--format", "30"});
  ASSERT_EQ(f30.run.exitCode, 0) << f30.run.err;
  EXPECT_EQ(LE_GetI32(f30.bytes.data()), 30);
  EXPECT_EQ(LumpLen(f30.bytes, LUMP_LIGHTING), 3 * LumpLen(f29.bytes, LUMP_LIGHTING));
  EXPECT_LT(LumpLen(f30.bytes, LUMP_TEXTURES), LumpLen(f29.bytes, LUMP_TEXTURES));
  std::string error;
  TModel* m = MapFixture::Load("maps/rooms30.bsp", f30.bytes, &error);
  ASSERT_NE(m, nullptr) << error;
  EXPECT_EQ(gl_lightmap_format, LIGHTMAP_RGB);
  // The coloured light of room B is redder than it is blue.
  long red = 0, blue = 0;
  for (int i = 0; i < m->numsurfaces; i++) {
    const TSurface& s = m->surfaces[i];
    if (!s.samples || s.styles[0] != 5) continue;
    int n = (s.extents[0] / 16 + 1) * (s.extents[1] / 16 + 1);
    for (int k = 0; k < n; k++) {
      red += s.samples[3 * k];
      blue += s.samples[3 * k + 2];
    }
  }
  EXPECT_GT(red, 2 * blue);
  EXPECT_GT(blue, 0);
}

TEST(Kovmap, NoVisAndNoLightLeaveTheirLumpsEmpty) {
  MapFixture::TCompiled c = Compile(kRoom, {"--no-vis", "--no-light"});
  ASSERT_EQ(c.run.exitCode, 0);
  EXPECT_EQ(LumpLen(c.bytes, LUMP_VISIBILITY), 0);
  EXPECT_EQ(LumpLen(c.bytes, LUMP_LIGHTING), 0);
}

// A true-colour TGA of one colour.
std::string Tga(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
  std::string t(18, '\0');
  t[2] = 2;
  t[12] = char(w & 255);
  t[13] = char(w >> 8);
  t[14] = char(h & 255);
  t[15] = char(h >> 8);
  t[16] = 24;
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
      EXPECT_EQ(t->width, 32u);
      EXPECT_EQ(t->height, 16u);
    } else {
      EXPECT_EQ(t->width, 64u) << t->name;  // the pattern
    }
  }
  EXPECT_TRUE(seen);

  MapFixture::WriteText(dir + "/wall.tga", Tga(24, 16, 200, 30, 30));
  MapFixture::TCompiled bad = Compile(kRoom, {"--textures", dir});
  EXPECT_EQ(bad.run.exitCode, 1);
  EXPECT_NE(bad.run.err.find("multiples of 16"), std::string::npos) << bad.run.err;
}

TEST(Kovmap, BadOptionsAreRefused) {
  for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
           {"--format", "31"}, {"--threads", "0"}, {"--bogus"}}) {
    MapFixture::TCompiled c = Compile(kRoom, args);
    EXPECT_EQ(c.run.exitCode, 1) << args[0];
    EXPECT_NE(c.run.err.find("error"), std::string::npos);
  }
}

}  // namespace

namespace {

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
