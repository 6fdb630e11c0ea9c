// Alias models and sprites: encoding checked field by field, the OBJ reader,
// the kovmdl and kovspr tools and their refusals.
#include <gtest/gtest.h>

#include <cmath>

#include "anorms.h"
#include "common/manifest.h"
#include "common/test_support.h"
#include "support/paths.h"

namespace {

// A tetrahedron, counter-clockwise from outside, with texture positions.
const char* kTetra =
    "v 0 0 0\nv 16 0 0\nv 0 16 0\nv 0 0 16\n"
    "vt 0 0\nvt 1 0\nvt 0 1\nvt 0.5 0.5\n"
    "f 1/1 3/3 2/2\nf 1/1 2/2 4/4\nf 1/1 4/4 3/3\nf 2/2 3/3 4/4\n";

// Builds a small valid model that the tests then alter: one 8 x 4 skin, four vertices, four
// triangles and the given number of single-pose frames. The map returned with the topology is
// passed to the pose builder, so that the positions follow the model's vertex order.
TAliasModel Tetra(int frames) {
  TAliasModel m;
  m.skinwidth = 8;
  m.skinheight = 4;
  TAliasSkin skin;
  skin.images.push_back(TIndexed(8, 4, 7));
  m.skins.push_back(skin);
  TObjMesh mesh = Obj_Parse(kTetra, "tetra");
  std::vector<int> map = Alias_TopologyFromObj(mesh, m);
  for (int f = 0; f < frames; f++) {
    TAliasFrame frame;
    frame.poses.push_back(Alias_PoseFromObj(mesh, mesh, map, "pose" + std::to_string(f)));
    // Lifts pose f by f units so that frames differ; with two frames the highest point is 16 + 1 =
    // 17, which the bounding radius in the header test relies on.
    for (TMeshVec& p : frame.poses[0].positions) p[2] += f;
    m.frames.push_back(frame);
  }
  return m;
}

// The index -1 counts back from the last position, so it means position 3 here. Counter-clockwise
// corners 0, 1, 2 come out as 0, 2, 1: the first corner stays and the other two swap.
TEST(ToolsModel, ObjFacesBecomeClockwiseTriangles) {
  TObjMesh quad = Obj_Parse("v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3 -1\n", "quad");
  ASSERT_EQ(quad.triangles.size(), 2u);
  EXPECT_EQ(quad.triangles[1][2].position, 3);
  TAliasModel m;
  m.skinwidth = m.skinheight = 4;
  Alias_TopologyFromObj(quad, m);
  ASSERT_EQ(m.tris.size(), 2u);
  EXPECT_EQ(m.tris[0], (std::array<int, 3>{0, 2, 1}));
  // In turn: positions that do not exist, a face of two corners, a bad number, a texture position
  // that does not exist, and an empty file.
  for (const char* bad : {"f 1 2 3\n", "v 0 0 0\nf 1 1\n", "v 0 0 x\n", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1/9 2 3\n", ""})
    EXPECT_THROW(Obj_Parse(bad, "bad"), ContentError) << bad;
}

// Signed area in the xy plane (counter-clockwise positive) of a mesh triangle.
float AreaXY(const TObjMesh& mesh, const std::array<TObjMesh::Corner, 3>& t) {
  const TMeshVec &a = mesh.positions[t[0].position], &b = mesh.positions[t[1].position],
                 &c = mesh.positions[t[2].position];
  // Half the cross product of the edges from a: (0,0), (1,0), (0,1) gives 0.5, and swapping two
  // corners gives -0.5.
  return 0.5f * ((b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]));
}

// Even-odd test of a point against a polygon in the xy plane.
bool InsideXY(const std::vector<std::array<float, 2>>& poly, float x, float y) {
  bool in = false;
  // j trails i by one and starts at the last corner, which includes the closing edge. The strict
  // comparison on one side only counts a shared corner once and rules out a division by zero for
  // level edges.
  for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++)
    if ((poly[i][1] > y) != (poly[j][1] > y) &&
        x < (poly[j][0] - poly[i][0]) * (y - poly[i][1]) / (poly[j][1] - poly[i][1]) + poly[i][0])
      in = !in;
  return in;
}

// Four checks together pin down a split: the number of triangles, the winding of each, its centre
// lying inside, and the sum of the areas. The areas follow from the outlines, for example the U is
// 3 * 3 less a 1 * 2 notch, which is 7.
TEST(ToolsModel, PolygonsSplitIntoTrianglesCoveringThemWithTheirWinding) {
  struct Case {
    const char* what;
    std::vector<std::array<float, 2>> corners;  // counter-clockwise
    float area;
  } cases[] = {
      {"square", {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, 1},
      {"L from its reflex corner's neighbour", {{2, 1}, {1, 1}, {1, 2}, {0, 2}, {0, 0}, {2, 0}}, 3},
      {"U", {{0, 0}, {3, 0}, {3, 3}, {2, 3}, {2, 1}, {1, 1}, {1, 3}, {0, 3}}, 7},
      {"arrow", {{0, 0}, {2, 1}, {4, 0}, {2, 4}}, 6},
      {"corner on an edge", {{0, 0}, {1, 0}, {2, 0}, {2, 2}, {0, 2}}, 4},
      {"comb", {{0, 0}, {5, 0}, {5, 2}, {4, 2}, {4, 1}, {3, 1}, {3, 2}, {2, 2}, {2, 1}, {1, 1}, {1, 2}, {0, 2}}, 8},
  };
  for (const Case& c : cases) {
    for (bool mirrored : {false, true}) {
      // The same polygon facing -z (corners reversed, x mirrored) must split as well.
      std::string text;
      // Negating x while keeping the corner order is enough to turn the winding around.
      for (const auto& p : c.corners)
        text += "v " + std::to_string(mirrored ? -p[0] : p[0]) + " " + std::to_string(p[1]) + " 0\n";
      text += "f";
      for (size_t i = 0; i < c.corners.size(); i++) text += " " + std::to_string(i + 1);
      TObjMesh mesh = Obj_Parse(text + "\n", c.what);
      // A polygon of n corners splits into n - 2 triangles, and this holds for the corner lying on
      // an edge too: 5 corners still give 3 triangles, none of them flat.
      EXPECT_EQ(mesh.triangles.size(), c.corners.size() - 2) << c.what;
      float sum = 0;
      for (const auto& t : mesh.triangles) {
        // Mirrored triangles have negative area, so the sign is turned back before the same checks
        // are applied.
        float area = AreaXY(mesh, t) * (mirrored ? -1.0f : 1.0f);
        EXPECT_GT(area, 0) << c.what << ": a triangle faces the other way";
        sum += area;
        float cx = 0, cy = 0;
        for (const auto& k : t) cx += mesh.positions[k.position][0] / 3, cy += mesh.positions[k.position][1] / 3;
        // The centre is mirrored back because the polygon in the table is the unmirrored one.
        EXPECT_TRUE(InsideXY(c.corners, mirrored ? -cx : cx, cy)) << c.what << ": a triangle lies outside";
      }
      EXPECT_NEAR(sum, c.area, 1e-4) << c.what;
    }
  }
}

// Six triangles are expected: four from the L-shaped plate, whose area is 3, and two from the side
// quad.
TEST(ToolsModel, ExporterShapedObjConvertsWithItsMaterialSkin) {
  // CRLF endings, objects and groups, normals, a material library naming the
  // skin, a concave n-gon and negative indices.
  std::string dir = TestPaths::SourceDir() + "/tests/fixtures/tools/";
  TObjMesh mesh = Obj_Load(dir + "lshape.obj");
  EXPECT_EQ(mesh.positions.size(), 8u);
  EXPECT_EQ(mesh.uvs.size(), 8u);
  ASSERT_EQ(mesh.triangles.size(), 6u);
  EXPECT_EQ(mesh.skin, "skin-8x8.png");
  float plate = 0;
  for (size_t i = 0; i < 4; i++) {
    EXPECT_GT(AreaXY(mesh, mesh.triangles[i]), 0);
    plate += AreaXY(mesh, mesh.triangles[i]);
  }
  EXPECT_NEAR(plate, 3, 1e-5);
  // The side quad's negative indices are the last two positions and texture positions.
  for (size_t i = 4; i < 6; i++)
    for (const auto& c : mesh.triangles[i]) {
      EXPECT_TRUE(c.position == 4 || c.position == 5 || c.position == 6 || c.position == 7) << c.position;
      // There are as many texture positions as positions, so the same negative index has to
      // resolve to the same number in both lists.
      EXPECT_EQ(c.uv, c.position);
    }

  // Without a skin line the material's image is the skin.
  TScratchDir scratch("objskin");
  // The mesh is named by its full path because the description lies in the scratch directory.
  Test_WriteText(scratch / "m.txt", "frame base " + dir + "lshape.obj\n");
  TToolRun run = Tool_Run(TestPaths::Program("kovmdl"), (scratch / "m.txt") + " " + (scratch / "m.mdl"));
  ASSERT_EQ(run.status, 0) << run.output;
  TBytes mdl = Content_ReadFile(scratch / "m.mdl");
  TByteReader r{mdl};
  // The skin count follows the identifier, version, scale, origin, radius and eye position: 4 + 4
  // + 12 + 12 + 4 + 12 = 48.
  r.pos = 48;
  EXPECT_EQ(r.I32(), 1);  // skins
  EXPECT_EQ(r.I32(), 8);  // skin width
  EXPECT_EQ(r.I32(), 8);  // skin height
  EXPECT_EQ(r.I32(), 8);  // vertices: each position with its one texture position
  EXPECT_EQ(r.I32(), 6);  // triangles
  // The skin's texels are the image's green.
  r.pos = 84;
  EXPECT_EQ(r.I32(), 0);  // a single skin
  TPalette pal = Pal_GamePalette();
  const TRGB& texel = pal[r.U8()];
  // The stored byte is a palette index, and the palette need not hold the image's exact green, so
  // a clear lead over red is enough.
  EXPECT_GT(texel.g, texel.r + 40) << int(texel.r) << " " << int(texel.g) << " " << int(texel.b);
}

// Errors in a mesh are reported through two places: the line of the description that names it,
// then the line inside the OBJ file. A null obj selects the crossing.obj fixture, and the four
// points on one line fail because no triangle among them has any area.
TEST(ToolsModel, ObjRefusalsNameTheFileAndLine) {
  std::string dir = TestPaths::SourceDir() + "/tests/fixtures/tools/";
  TScratchDir scratch("objbad");
  struct Case {
    const char* obj;
    const char* message;  // after "FILE:LINE: "
    int line;
  } cases[] = {
      {nullptr, "a polygon of 4 corners that cannot be split into triangles", 7},
      {"v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n\nf 1 2 3 4 5\n", "corner 5 refers to position 5 of 4", 6},
      {"v 0 0 0\r\nv 1 0 0\r\nv 0 1 0\r\nf 1/1 2/2 3/3\r\n", "corner 1 refers to texture position 1 of 0", 4},
      {"v 0 0 0\nv 1 0 0\nv 2 0 0\nv 3 0 0\nf 1 2 3 4\n", "a polygon of 4 corners that cannot be split", 5},
      {"v 0 0 0\nv 1 0 zero\n", "bad number \"zero\"", 2},
  };
  for (const Case& c : cases) {
    std::string obj = c.obj ? scratch / "bad.obj" : dir + "crossing.obj";
    if (c.obj) Test_WriteText(obj, c.obj);
    Test_WriteText(scratch / "m.txt", "skin " + dir + "skin-8x8.png\n\nframe a " + obj + "\n");
    TToolRun run = Tool_Run(TestPaths::Program("kovmdl"), (scratch / "m.txt") + " " + (scratch / "m.mdl"));
    EXPECT_EQ(run.status, 1) << c.message;
    std::string want = (scratch / "m.txt") + ":3: " + obj + ":" + std::to_string(c.line) + ": " + c.message;
    EXPECT_NE(run.output.find(want), std::string::npos) << "want: " << want << "\ngot: " << run.output;
  }
  // Materials naming two images cannot make one skin.
  Test_WriteText(scratch / "two.mtl", "newmtl a\nmap_Kd a.png\nnewmtl b\nmap_Kd b.png\n");
  Test_WriteText(scratch / "two.obj", "mtllib two.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl a\nf 1 2 3\nusemtl b\nf 1 3 2\n");
  EXPECT_THROW(Obj_Load(scratch / "two.obj"), ContentError);
}

// Reads the encoded file front to back with one cursor, so a field that is missing or has the
// wrong size shifts the checks after it. The whole file comes to 336 bytes: 84 of header, 36 of
// skin, 48 of texture positions, 64 of triangles, 44 for the single frame and 60 for the group.
TEST(ToolsModel, HeaderAndLayoutMatchTheReader) {
  TAliasModel m = Tetra(2);
  m.frames[1].group = true;  // a group of one pose
  m.flags = 8;
  m.synctype = TAnimSync::Random;
  TBytes file = Alias_Encode(m);
  TByteReader r{file};
  EXPECT_EQ(r.Name(4), "XAPO");
  EXPECT_EQ(r.I32(), 6);
  float scale[3], origin[3];
  for (float& s : scale) s = r.F32();
  for (float& o : origin) o = r.F32();
  // Positions are packed into bytes, so the x extent of 16 is spread over 255 steps.
  EXPECT_NEAR(scale[0], 16.0f / 255, 1e-6);
  EXPECT_NEAR(origin[2], 0.0f, 1e-6);
  EXPECT_NEAR(r.F32(), 17.0f, 1e-4);                         // bounding radius: (0, 0, 16 + 1)
  r.Take(12);                                               // eye position
  EXPECT_EQ(r.I32(), 1);                                    // skins
  EXPECT_EQ(r.I32(), 8);
  EXPECT_EQ(r.I32(), 4);
  EXPECT_EQ(r.I32(), 4);  // vertices
  EXPECT_EQ(r.I32(), 4);  // triangles
  EXPECT_EQ(r.I32(), 2);  // frames
  EXPECT_EQ(r.I32(), 1);  // random sync
  EXPECT_EQ(r.I32(), 8);  // flags
  r.F32();
  ASSERT_EQ(r.pos, 84u);
  EXPECT_EQ(r.I32(), 0);  // single skin
  // The texels of the 8 x 4 skin, one byte each.
  r.Take(32);
  for (int v = 0; v < 4; v++) {
    EXPECT_EQ(r.I32(), 0);  // not on the seam
    int s = r.I32(), t = r.I32();
    EXPECT_TRUE(s >= 0 && s < 8 && t >= 0 && t < 4);
  }
  for (int t = 0; t < 4; t++) {
    EXPECT_EQ(r.I32(), 1);
    for (int k = 0; k < 3; k++) EXPECT_LT(r.I32(), 4);
  }
  EXPECT_EQ(r.I32(), 0);  // single frame
  // Skips the frame's bounds, two packed corners of 4 bytes each.
  r.Take(8);
  EXPECT_EQ(r.Name(16), "pose0");
  // Vertex 0 sits at the origin; its normal points away from the body (-1,-1,-1).
  auto v0 = r.Take(4);
  // A vertex at the lower bound packs to 0; the fourth byte is an index into the table of normals.
  EXPECT_EQ(v0[0], 0);
  EXPECT_EQ(v0[2], 0);
  const auto& n = anorm_directions[v0[3]];
  // A unit vector exactly along (-1,-1,-1) sums to about -1.73; the limit of -1.2 leaves room for
  // the nearest direction in the table.
  EXPECT_LT(n[0] + n[1] + n[2], -1.2f);
  r.Take(12);
  EXPECT_EQ(r.I32(), 1);  // group
  EXPECT_EQ(r.I32(), 1);
  r.Take(8);
  // No interval was set on this frame, so this is the default.
  EXPECT_FLOAT_EQ(r.F32(), 0.1f);
  r.Take(8);
  EXPECT_EQ(r.Name(16), "pose1");
  r.Take(16);
  // Nothing may follow the last vertex.
  EXPECT_EQ(r.pos, file.size());
}

// Intervals are stored as end times counted from the start of the group, not as durations. Three
// poses at 0.25 give 0.25, 0.5 and 0.75, and the two skins use the default of 0.1.
TEST(ToolsModel, GroupsWriteRunningIntervals) {
  TAliasModel m = Tetra(1);
  m.frames[0].poses.push_back(m.frames[0].poses[0]);
  m.frames[0].poses.push_back(m.frames[0].poses[0]);
  m.frames[0].interval = 0.25f;
  m.skins[0].images.push_back(m.skins[0].images[0]);
  TBytes file = Alias_Encode(m);
  TByteReader r{file};
  r.pos = 84;
  EXPECT_EQ(r.I32(), 1);
  EXPECT_EQ(r.I32(), 2);
  EXPECT_FLOAT_EQ(r.F32(), 0.1f);
  EXPECT_FLOAT_EQ(r.F32(), 0.2f);
  // Skips two skins of 32 texels, four texture positions of 12 bytes and four triangles of 16
  // bytes to reach the frame.
  r.Take(64 + 4 * 12 + 4 * 16);
  EXPECT_EQ(r.I32(), 1);
  EXPECT_EQ(r.I32(), 3);
  r.Take(8);
  EXPECT_FLOAT_EQ(r.F32(), 0.25f);
  EXPECT_FLOAT_EQ(r.F32(), 0.5f);
  EXPECT_FLOAT_EQ(r.F32(), 0.75f);
}

TEST(ToolsModel, RefusesWhatTheReaderRejects) {
  // Each case starts from a fresh model with a single defect, so the exception can be put down to
  // that change.
  auto refuses = [](const std::function<void(TAliasModel&)>& change) {
    TAliasModel m = Tetra(1);
    change(m);
    EXPECT_THROW(Alias_Encode(m), ContentError);
  };
  refuses([](TAliasModel& m) { m.skins.clear(); });
  refuses([](TAliasModel& m) { m.skins.resize(33, m.skins[0]); });
  // The image grows along with the header field, so it is the height that is refused and not a
  // mismatch between the two.
  refuses([](TAliasModel& m) { m.skinheight = 481, m.skins[0].images[0] = TIndexed(8, 481); });
  refuses([](TAliasModel& m) { m.tris.clear(); });
  refuses([](TAliasModel& m) { m.frames.clear(); });
  // The name has 16 characters, which leaves no room for a closing zero in the 16-byte field.
  refuses([](TAliasModel& m) { m.frames[0].poses[0].name = "a_name_too_long_"; });
  refuses([](TAliasModel& m) { m.tris[0][1] = 9; });
  // The three arrays grow together, so that the vertex count is at fault and not arrays of
  // different lengths.
  refuses([](TAliasModel& m) {
    m.st.resize(1025, {0, 0});
    m.onseam.resize(1025, 0);
    m.frames[0].poses[0].positions.resize(1025);
  });
  // 1024 vertices still pass where 1025 fail, which fixes the limit exactly.
  TAliasModel big = Tetra(1);
  big.st.resize(1024, {0, 0});
  big.onseam.resize(1024, 0);
  big.frames[0].poses[0].positions.resize(1024);
  EXPECT_NO_THROW(Alias_Encode(big));
}

// The header holds the largest frame size and the number of entries, where a group counts as one
// entry. Each image carries its own origin and size before its texels.
TEST(ToolsModel, SpriteLayout) {
  TSpriteModel s;
  s.type = TSpriteType::Oriented;
  TSpriteEntry single;
  TSpriteImage f;
  f.image = TIndexed(32, 64, 255);
  f.originx = -16;
  f.originy = 32;
  single.frames.push_back(f);
  s.entries.push_back(single);
  TSpriteEntry group;
  group.group = true;
  group.frames = {f, f};
  group.durations = {0.1f, 0.3f};
  s.entries.push_back(group);
  TBytes file = Sprite_Encode(s);
  TByteReader r{file};
  EXPECT_EQ(r.Name(4), "XASP");
  EXPECT_EQ(r.I32(), 1);
  EXPECT_EQ(r.I32(), 3);
  r.F32();
  EXPECT_EQ(r.I32(), 32);
  EXPECT_EQ(r.I32(), 64);
  EXPECT_EQ(r.I32(), 2);
  r.Take(8);
  EXPECT_EQ(r.I32(), 0);
  EXPECT_EQ(r.I32(), -16);
  EXPECT_EQ(r.I32(), 32);
  // Width and height, then the 32 * 64 texels.
  r.Take(8 + 32 * 64);
  EXPECT_EQ(r.I32(), 1);
  EXPECT_EQ(r.I32(), 2);
  EXPECT_FLOAT_EQ(r.F32(), 0.1f);
  // Durations 0.1 and 0.3 are written as running end times, so the second is 0.4.
  EXPECT_FLOAT_EQ(r.F32(), 0.4f);
  group.durations[1] = 0;
  // The entries hold a copy of the group, so the changed one has to be stored again before a zero
  // duration can be refused.
  s.entries[1] = group;
  EXPECT_THROW(Sprite_Encode(s), ContentError);
  s.entries = {};
  EXPECT_THROW(Sprite_Encode(s), ContentError);
}

// Runs the tools on text descriptions. A group line makes one frame however many poses it lists,
// just as skingroup makes one skin, so the header shows two of each.
TEST(ToolsModel, KovmdlAndKovsprFromDescriptions) {
  TScratchDir dir("mdl");
  Test_WriteText(dir / "a.obj", kTetra);
  Test_WriteText(dir / "b.obj", kTetra);
  Image_SavePng(dir / "skin.png", TImage(8, 4));
  Test_WriteText(dir / "m.txt",
                 "skin skin.png\nskingroup 0.2 skin.png skin.png\nframe stand a.obj\ngroup 0.1 a.obj walk=b.obj\n"
                 "flags 1\nsync random\neye 0 0 10\n");
  TToolRun run = Tool_Run(TestPaths::Program("kovmdl"), (dir / "m.txt") + " " + (dir / "m.mdl"));
  ASSERT_EQ(run.status, 0) << run.output;
  TBytes mdl = Content_ReadFile(dir / "m.mdl");
  TByteReader r{mdl};
  r.pos = 48;
  EXPECT_EQ(r.I32(), 2);  // skins
  // The frame count comes five 4-byte fields after the skin count: 48 + 20 = 68.
  r.pos = 68;
  EXPECT_EQ(r.I32(), 2);  // frames
  Test_WriteText(dir / "bad.txt", "skin skin.png\nframe x missing.obj\n");
  run = Tool_Run(TestPaths::Program("kovmdl"), (dir / "bad.txt") + " " + (dir / "bad.mdl"));
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.output.find("bad.txt:2"), std::string::npos) << run.output;

  Image_SavePng(dir / "f.png", TImage(8, 8));
  Test_WriteText(dir / "s.txt", "type parallel\nframe f.png\ngroup 0.1 f.png f.png\n");
  run = Tool_Run(TestPaths::Program("kovspr"), (dir / "s.txt") + " " + (dir / "s.spr"));
  ASSERT_EQ(run.status, 0) << run.output;
  // 296 bytes: a header of 36, a single frame of 4 + 16 + 64, then a group with its type, count,
  // two end times and two images of 16 + 64.
  EXPECT_EQ(Content_ReadFile(dir / "s.spr").size(), size_t(36 + 4 + 16 + 64 + 4 + 4 + 8 + 2 * (16 + 64)));
  Test_WriteText(dir / "t.txt", "type sideways\n");
  EXPECT_EQ(Tool_Run(TestPaths::Program("kovspr"), (dir / "t.txt") + " " + (dir / "t.spr")).status, 1);
}

}  // namespace

// Round trips through the engine's own model readers.
#include "model.h"
#include "zone.h"

namespace {

// Gives the engine's allocator 16 MB to work in. The allocator gets a raw pointer into the vector,
// so the object must outlive whatever the engine loads; the tests keep it static for that reason.
struct TEngineMemory {
  std::vector<uint8_t> block = std::vector<uint8_t>(16 << 20);
  TEngineMemory() { Memory_Init(block.data(), int(block.size())); }
};

// Poses are numbered across frames: the single frame takes pose 0, so the group of three starts at
// pose 1 and the total is 4.
TEST(ToolsModel, EngineReadsTheAliasModel) {
  static TEngineMemory memory;
  TAliasModel m = Tetra(1);
  TAliasFrame group;
  group.group = true;
  group.poses = {m.frames[0].poses[0], m.frames[0].poses[0], m.frames[0].poses[0]};
  m.frames.push_back(group);
  // Three images, an interval of 0.1 and the group flag; the three images count as one skin.
  m.skins.push_back({{m.skins[0].images[0], m.skins[0].images[0], m.skins[0].images[0]}, 0.1f, true});
  TBytes file = Alias_Encode(m);
  TModel model{};
  std::snprintf(model.name, sizeof model.name, "progs/tetra.mdl");
  std::string error;
  ASSERT_TRUE(Mod_LoadFromMemory(&model, file.data(), int(file.size()), &error)) << error;
  EXPECT_EQ(model.type, mod_alias);
  EXPECT_EQ(model.numframes, 2);
  auto* header = static_cast<TAliasHeader*>(Mod_Extradata(&model));
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(header->numskins, 2);
  EXPECT_EQ(header->numverts, 4);
  EXPECT_EQ(header->numposes, 4);
  EXPECT_EQ(header->frames[1].firstpose, 1);
  EXPECT_EQ(header->frames[1].numposes, 3);
  EXPECT_STREQ(header->frames[0].name, "pose0");
}

// The loader has to accept what the encoder writes, including a group behind a single frame. Its
// four durations of 0.1 arrive as end times, so the last one is 0.4.
TEST(ToolsModel, EngineReadsTheSprite) {
  static TEngineMemory memory;
  TSpriteModel s;
  TSpriteImage f;
  f.image = TIndexed(8, 4, 255);
  s.entries.push_back({{f}, {}, false});
  s.entries.push_back({{f, f, f, f}, {0.1f, 0.1f, 0.1f, 0.1f}, true});
  TBytes file = Sprite_Encode(s);
  TModel model{};
  std::snprintf(model.name, sizeof model.name, "progs/test.spr");
  std::string error;
  ASSERT_TRUE(Mod_LoadFromMemory(&model, file.data(), int(file.size()), &error)) << error;
  EXPECT_EQ(model.type, mod_sprite);
  auto* sprite = static_cast<TSprite*>(model.cache.data);
  ASSERT_NE(sprite, nullptr);
  EXPECT_EQ(sprite->numframes, 2);
  // Checked before the cast below, since frameptr may be read as a group only when the type says
  // so.
  ASSERT_EQ(sprite->frames[1].type, SPR_GROUP);
  auto* g = static_cast<TSpriteGroup*>(sprite->frames[1].frameptr);
  EXPECT_EQ(g->numframes, 4);
  EXPECT_FLOAT_EQ(g->intervals[3], 0.4f);
}

}  // namespace
