// What the renderer, the view and the effects compute without a window:
// mesh strips and their cache files, lightmap blocks and texels, light
// styles, the light below a point, alias lighting and frames, sprite group
// timing, particles, beams, liquid cuts, the view's roll, bob, kicks and blends.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>

#include "anorms.h"
#include "cl_tent.h"
#include "cmd.h"
#include "files.h"
#include "gl_mesh.h"
#include "maps/fixture.h"
#include "models/model_internal.h"
#include "render.h"
#include "render/r_local.h"
#include "server.h"
#include "support/fixtures.h"
#include "view.h"

namespace {

// The set-up calls must run once per process, since the tests share the engine's globals. Memory
// comes first, before the parts that are set up on top of it.
void StartOnce() {
  static bool done = false;
  if (done) return;
  done = true;
  MapFixture::InitMemory();
  Cbuf_Setup();
  Cmd_Setup();
  V_Setup();
  Chase_Setup();
  for (TCvar* v : {&r_fullbright, &r_dynamic, &r_interpolate, &gl_flashblend}) Cvar_RegisterVariable(*v);
  R_AllocParticles();
  R_InitShadeDots();
}

class RenderTables : public testing::Test {
 protected:
  // Clears the client state that the tests share. Style values, the lightmap format, hooks and
  // cvars are not reset here, so a test that changes them sets them itself or puts them back.
  void SetUp() override {
    StartOnce();
    cl = TClientState{};
    cl.maxclients = 1;
    for (TClientEntity& e : cl_entities) e = TClientEntity{};
    for (TDynamicLight& d : cl_dlights) d = TDynamicLight{};
    for (TLightStyle& s : cl_lightstyle) s = TLightStyle{};
    cl_numvisedicts = 0;
    R_ResetParticles();
    CL_ClearTempEntities();
    // A fixed seed makes effects that use random numbers repeat from run to run.
    Sys_SetRandomSeed(1);
  }
};

// --- mesh strips ----------------------------------------------------------------------

struct TMeshCase {
  std::vector<TTriangle> tris;
  // Must exceed the largest index in tris, as the texture coordinates are made for this many
  // vertices: the last quad of the row uses vertex 13, so it has 14.
  int numverts;
};

// Every triangle the command list draws, as sorted vertex triples.
std::multiset<std::array<int, 3>> DrawnTriangles(const TAliasMesh& mesh) {
  // A group is a count word followed by two texture words per vertex, and a count of 0 ends the
  // list. A negative count means a fan, a positive one a strip. The vertex numbers stand in the
  // separate order list, which is walked in step. A multiset keeps duplicates, so a triangle drawn
  // twice shows up.
  std::multiset<std::array<int, 3>> out;
  size_t pos = 0, vi = 0;
  for (;;) {
    int n = mesh.commands[pos++];
    if (!n) break;
    bool fan = n < 0;
    if (fan) n = -n;
    std::vector<int> v(mesh.order.begin() + long(vi), mesh.order.begin() + long(vi) + n);
    for (int i = 2; i < n; i++) {
      // A fan joins its first vertex to each following pair; a strip takes each run of three
      // neighbours. A strip of 4 gives (0,1,2) and (1,2,3), a fan of 4 gives (0,1,2) and (0,2,3).
      std::array<int, 3> t = fan ? std::array<int, 3>{v[0], v[size_t(i - 1)], v[size_t(i)]}
                                 : std::array<int, 3>{v[size_t(i - 2)], v[size_t(i - 1)], v[size_t(i)]};
      // Sorting lets triangles compare by their corners alone, so this does not check the winding.
      std::sort(t.begin(), t.end());
      out.insert(t);
    }
    pos += size_t(n) * 2;
    vi += size_t(n);
  }
  return out;
}

// No vertex lies on the seam, so s stays as given whichever way a triangle faces.
std::vector<TSTVert> Stverts(int n) {
  std::vector<TSTVert> st(static_cast<size_t>(n));
  for (int i = 0; i < n; i++) st[size_t(i)] = {0, i * 4, i * 2};
  return st;
}

// One count word, three pairs of texture words and the closing 0 make the 8 words.
TEST(MeshStrips, ALoneTriangleIsAFanOfThree) {
  TTriangle tri = {1, {0, 1, 2}};
  auto st = Stverts(3);
  TAliasMesh m = Mesh_BuildStrips(&tri, 1, st.data(), 3, 64, 64);
  EXPECT_EQ(m.commands[0], -3);
  EXPECT_EQ(m.order, (std::vector<int32_t>{0, 1, 2}));
  EXPECT_EQ(m.commands.back(), 0);
  EXPECT_EQ(m.commands.size(), 8u);
}

TEST(MeshStrips, EveryTriangleIsDrawnExactlyOnceAndNeighboursShareGroups) {
  // A row of quads (two triangles each) and a fan around vertex 0.
  std::vector<TTriangle> row;
  // Quad 0 gives (0,1,2) and (2,1,3), which share the edge 1-2; quad 1 begins with the edge 2-3
  // that quad 0 ends on, so the row can be drawn as one long strip.
  for (int q = 0; q < 6; q++) {
    int a = 2 * q, b = a + 1, c = a + 2, d = a + 3;
    row.push_back({1, {a, b, c}});
    row.push_back({1, {c, b, d}});
  }
  std::vector<TTriangle> fan;
  for (int i = 1; i <= 6; i++) fan.push_back({1, {0, i, i + 1}});
  // The first two share an edge but face different ways, and the third touches neither, so these
  // are checked for being drawn and not for sharing groups.
  std::vector<TTriangle> mixed = {{1, {0, 1, 2}}, {0, {2, 1, 3}}, {1, {4, 5, 6}}};
  const TMeshCase cases[] = {{row, 14}, {fan, 8}, {mixed, 7}};
  for (int k = 0; k < 3; k++) {
    const TMeshCase& c = cases[k];
    auto st = Stverts(c.numverts);
    TAliasMesh m = Mesh_BuildStrips(c.tris.data(), int(c.tris.size()), st.data(), c.numverts, 64, 64);
    std::multiset<std::array<int, 3>> want;
    for (const TTriangle& t : c.tris) {
      std::array<int, 3> v = {t.vertindex[0], t.vertindex[1], t.vertindex[2]};
      std::sort(v.begin(), v.end());
      want.insert(v);
    }
    EXPECT_EQ(DrawnTriangles(m), want);
    int groups = 0;
    // Steps over a whole group at a time: a group of n vertices takes 2n + 1 words.
    for (size_t pos = 0; m.commands[pos]; pos += size_t(std::abs(m.commands[pos])) * 2 + 1) groups++;
    if (k < 2) {
      // The row has 12 triangles and so must need fewer than 6 groups; the fan has 6 and must need
      // fewer than 3.
      EXPECT_LT(groups, int(c.tris.size()) / 2) << "neighbours share strips and fans";
    }
  }
}

// The triangle faces back and its first vertex lies on the seam, so half the skin width is added
// to s: (10 + 32 + 0.5) / 64. The second vertex is off the seam and keeps its 20. The 0.5 aims at
// the middle of a texel.
TEST(MeshStrips, SeamVerticesOfBackFacingStripsShiftHalfTheSkin) {
  TTriangle tri = {0, {0, 1, 2}};
  std::vector<TSTVert> st = {{1, 10, 0}, {0, 20, 0}, {0, 30, 0}};
  TAliasMesh m = Mesh_BuildStrips(&tri, 1, st.data(), 3, 64, 32);
  EXPECT_FLOAT_EQ(std::bit_cast<float>(m.commands[1]), (10 + 32 + 0.5f) / 64);
  EXPECT_FLOAT_EQ(std::bit_cast<float>(m.commands[3]), (20 + 0.5f) / 64);
  EXPECT_FLOAT_EQ(std::bit_cast<float>(m.commands[2]), 0.5f / 32);
}

// The "progs/" prefix and the extension are replaced, and folders in between are kept. A path that
// climbs with ".." or does not start in progs has no cache name, so no file can be written outside
// the cache folder through it.
TEST(MeshCache, NamesFollowTheFileNameRules) {
  EXPECT_EQ(Mesh_CacheName("progs/player.mdl"), "glkovra/player.ms2");
  EXPECT_EQ(Mesh_CacheName("progs/sub/knight.mdl"), "glkovra/sub/knight.ms2");
  EXPECT_EQ(Mesh_CacheName("progs/../../etc/passwd"), "");
  EXPECT_EQ(Mesh_CacheName("x.mdl"), "");
}

// The encoded file carries what is needed to recognise its model, so a cache left from another
// model is refused instead of drawing the wrong mesh.
TEST(MeshCache, AFileIsUsedOnlyForTheModelItWasMadeFor) {
  std::vector<TTriangle> tris = {{1, {0, 1, 2}}, {1, {2, 1, 3}}};
  auto st = Stverts(4);
  TAliasMesh m = Mesh_BuildStrips(tris.data(), 2, st.data(), 4, 64, 64);
  std::vector<uint8_t> file = Mesh_EncodeCache(m, tris.data(), 2, st.data(), 4);
  TAliasMesh back;
  ASSERT_TRUE(Mesh_DecodeCache(file.data(), file.size(), tris.data(), 2, st.data(), 4, &back));
  EXPECT_EQ(back.commands, m.commands);
  EXPECT_EQ(back.order, m.order);

  // The second triangle has the same corners in another order. It must still count as a different
  // model, because the order decides which way the triangle is wound.
  std::vector<TTriangle> other = {{1, {0, 1, 2}}, {1, {3, 1, 2}}};
  // The first four entries equal those in st, so the vertex count is what tells the two apart.
  auto st5 = Stverts(5);
  EXPECT_FALSE(Mesh_DecodeCache(file.data(), file.size(), other.data(), 2, st.data(), 4, &back)) << "other triangles";
  EXPECT_FALSE(Mesh_DecodeCache(file.data(), file.size(), tris.data(), 2, st5.data(), 5, &back)) << "vertex count";
  EXPECT_FALSE(Mesh_DecodeCache(file.data(), file.size(), tris.data(), 1, st.data(), 4, &back)) << "triangle count";
  // Tries the cuts at multiples of 3, from an empty file on; none may decode.
  for (size_t cut = 0; cut < file.size(); cut += 3)
    EXPECT_FALSE(Mesh_DecodeCache(file.data(), cut, tris.data(), 2, st.data(), 4, &back)) << "cut at " << cut;
  std::vector<uint8_t> bad = file;
  bad[8] = 0x7f;  // the first count word
  EXPECT_FALSE(Mesh_DecodeCache(bad.data(), bad.size(), tris.data(), 2, st.data(), 4, &back));
  // A file of the bare layout without the model's counts is built again.
  std::vector<uint8_t> bare(file.begin(), file.end() - 16);
  EXPECT_FALSE(Mesh_DecodeCache(bare.data(), bare.size(), tris.data(), 2, st.data(), 4, &back));
}

// --- lightmaps --------------------------------------------------------------------------

TEST_F(RenderTables, LightmapBlocksFillLowestFirstThenLeftmost) {
  // Blocks are cut from pages of 128 x 128. The first three pieces leave columns 0 to 3 filled to
  // height 2 and the rest to 3, so the 4 x 1 piece drops into the gap at (0,2). The 128 x 125
  // piece then fills page 0 exactly.
  R_ClearLightmapBlocks();
  struct {
    int w, h, block, x, y;
  } steps[] = {{2, 2, 0, 0, 0}, {2, 2, 0, 2, 0}, {124, 3, 0, 4, 0}, {4, 1, 0, 0, 2}, {128, 125, 0, 0, 3},
               {1, 1, 1, 0, 0}, {128, 128, 2, 0, 0}};
  for (const auto& s : steps) {
    int b, x, y;
    // The single texel goes to page 1, and the full page after it no longer fits there, so it
    // takes page 2.
    ASSERT_TRUE(R_AllocBlock(s.w, s.h, &b, &x, &y));
    EXPECT_EQ(b, s.block) << s.w << "x" << s.h;
    EXPECT_EQ(x, s.x) << s.w << "x" << s.h;
    EXPECT_EQ(y, s.y) << s.w << "x" << s.h;
  }
  int b, x, y;
  // Wider than a page, so it is refused however much room there is.
  EXPECT_FALSE(R_AllocBlock(129, 1, &b, &x, &y));
  R_ClearLightmapBlocks();
  // One full piece per page uses up the pages; after that even a single texel has to fail.
  for (int i = 0; i < MAX_LIGHTMAPS; i++) ASSERT_TRUE(R_AllocBlock(128, 128, &b, &x, &y));
  EXPECT_FALSE(R_AllocBlock(1, 1, &b, &x, &y));
}

TEST_F(RenderTables, MoreLightStoresASmallerTexel) {
  struct {
    int accumulated, stored;
  } cases[] = {{0, 255}, {65280, 0}, {32768, 0}, {32767, 0}, {25600, 55}, {128, 254}, {-5, 0}};
  // The sum is divided by 128, capped at 255 and subtracted from 255: 25600 gives 200 and is
  // stored as 55, and 128 gives 1 and is stored as 254. A negative sum is stored as 0, like full
  // light.
  for (const auto& c : cases) EXPECT_EQ(R_LightmapByte(c.accumulated), c.stored) << c.accumulated;
}

// A face of 2 x 2 samples with two styles, in a world of one or three bytes per sample.
struct TLitFace {
  // The surface points into this object's own members, so a TLitFace must stay where it was built
  // and not be copied.
  TModel world{};
  TSurface surf{};
  TPlane plane{{0, 0, 1}, 0, PLANE_Z, 0, {}};
  TTexInfo tex{{{1, 0, 0, 0}, {0, 1, 0, 0}}, nullptr, 0};
  std::vector<uint8_t> samples;
  // Also points the client's world at this model and sets the global lightmap format from the
  // channel count, so the object has to live through the fill calls.
  TLitFace(int channels, std::vector<uint8_t> data) : samples(std::move(data)) {
    world.lightdata = samples.data();
    world.lightsize = int(samples.size());
    // Samples lie 16 units apart with one at either end, so an extent of 16 gives 16 / 16 + 1 = 2
    // samples a side.
    surf.extents[0] = surf.extents[1] = 16;
    surf.samples = samples.data();
    surf.styles[0] = 0;
    surf.styles[1] = 5;
    // 255 ends the list of styles, which leaves styles 0 and 5 in use.
    surf.styles[2] = surf.styles[3] = 255;
    surf.plane = &plane;
    surf.texinfo = &tex;
    // Matches no frame number a test sets, so dynamic lights are ignored until one sets
    // dlightframe.
    surf.dlightframe = -1;
    gl_lightmap_format = channels == 3 ? LIGHTMAP_RGB : LIGHTMAP_LUMINANCE;
    cl.worldmodel = &world;
  }
  // The world pointer must not outlive the model it points to, and later tests expect the one-byte
  // format.
  ~TLitFace() {
    cl.worldmodel = nullptr;
    gl_lightmap_format = LIGHTMAP_LUMINANCE;
  }
};

TEST_F(RenderTables, LightmapsWeighTheirSamplesByStyleAndFollowTheMapsSampleSize) {
  // 256 is a style's normal weight, so style 5 at 512 counts double.
  for (int& v : r_style_values) v = 256;
  r_style_values[5] = 512;
  {
    TLitFace f(1, {10, 20, 30, 40, 1, 2, 3, 4});
    r_lightmap_texels = LM_LUMINANCE;
    uint8_t out[4];
    R_FillLightmap(&f.surf, out, 2);
    // The second style's samples follow the first four. For the first texel the sum is 10 * 256 +
    // 1 * 512 = 3072, which is stored as 255 - 24 = 231.
    for (int i = 0; i < 4; i++) EXPECT_EQ(out[i], R_LightmapByte(f.samples[size_t(i)] * 256 + f.samples[size_t(4 + i)] * 512));
    // The surface remembers the style value it was built with, so that a later change of the style
    // can be noticed.
    EXPECT_EQ(f.surf.cachedlight[1], 512);
  }
  {
    // Three bytes a sample: the second style's samples start 12 bytes on, never 4.
    TLitFace f(3, {10, 20, 30, 10, 20, 30, 10, 20, 30, 10, 20, 30, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1});
    r_lightmap_texels = LM_RGB;
    uint8_t out[12];
    // The last argument is the length of a row in bytes: 2 texels of 3 bytes.
    R_FillLightmap(&f.surf, out, 6);
    EXPECT_EQ(out[0], R_LightmapByte(10 * 256 + 512));
    EXPECT_EQ(out[1], R_LightmapByte(20 * 256 + 512));
    EXPECT_EQ(out[2], R_LightmapByte(30 * 256 + 512));
    EXPECT_EQ(out[11], R_LightmapByte(30 * 256 + 512));
    // A dynamic light above the face brightens all three channels.
    cl.time = 1;
    // Stands 50 above the middle of the face with a radius of 200, and lasts until time 2, so it
    // is alive at time 1.
    cl_dlights[3] = {{8, 8, 50}, 200, 2, 0, 0, 0};
    // The light bits count just when the surface was marked in the current frame; bit 3 then
    // selects cl_dlights[3].
    f.surf.dlightframe = r_frame_number;
    f.surf.dlightbits = 1 << 3;
    uint8_t lit[12];
    R_FillLightmap(&f.surf, lit, 6);
    // More light is stored as a smaller byte, so brighter means less than before.
    for (int c = 0; c < 3; c++) EXPECT_LT(lit[c], out[c]);
    EXPECT_TRUE(f.surf.cacheddlight);
  }
  {
    // A style number past the 64 styles ends the face's list: its samples are never weighed.
    TLitFace f(1, {10, 20, 30, 40, 1, 2, 3, 4});
    r_lightmap_texels = LM_LUMINANCE;
    f.surf.styles[1] = 70;
    uint8_t out[4];
    R_FillLightmap(&f.surf, out, 2);
    for (int i = 0; i < 4; i++) EXPECT_EQ(out[i], R_LightmapByte(f.samples[size_t(i)] * 256));
  }
  // Put back for the tests that follow, since SetUp does not do it.
  r_lightmap_texels = LM_LUMINANCE;
}

// --- light styles and the light below a point -----------------------------------------------

TEST_F(RenderTables, LightStylesFollowTheirPatternsAtTenStepsASecond) {
  // A letter is worth 22 per step from 'a': 'z' gives 25 * 22 = 550 and 'm' gives 264. Time is
  // rounded to the nearest tenth, so the pattern moves on at 0.05 and 0.15. Style 0 has no pattern
  // and stays at the normal 256.
  Str_Copy(cl_lightstyle[1].map, "az");
  cl_lightstyle[1].length = 2;
  Str_Copy(cl_lightstyle[63].map, "m");
  cl_lightstyle[63].length = 1;
  struct {
    double time;
    int style, value;
  } cases[] = {{0.04, 1, 0}, {0.06, 1, 550}, {0.14, 1, 550}, {0.16, 1, 0}, {3, 0, 256}, {3, 63, 264}};
  for (const auto& c : cases) {
    R_AnimateLightStyles(c.time);
    EXPECT_EQ(r_style_values[c.style], c.value) << c.time << " style " << c.style;
  }
}

// Compiled and loaded on the first call and then shared, so extra counts in that call alone, and a
// test that changes the model has to restore it.
TModel* CompiledRoom(const char* extra = "") {
  static TModel* room = nullptr;
  if (room) return room;
  std::string source = MapFixture::ReadText(MapFixture::SourcePath("room.kmap")) + extra;
  MapFixture::TCompiled c = MapFixture::Compile(source, {"--threads", "2"}, "lightroom");
  EXPECT_EQ(c.run.exitCode, 0) << c.run.err;
  room = MapFixture::Load("maps/lightroom.bsp", c.bytes);
  return room;
}

TEST_F(RenderTables, TheLightBelowAPointComesFromTheFloorItsStylesAndNothingOverTheVoid) {
  TModel* room = CompiledRoom();
  ASSERT_NE(room, nullptr);
  cl.worldmodel = room;
  for (int& v : r_style_values) v = 256;
  const float centre[3] = {128, 128, 40};
  const int normal = R_LightLevelAt(centre);
  EXPECT_GT(normal, 20);
  // The spot is where the downward search met a surface, here the floor at height 0.
  EXPECT_NEAR(R_LightSpot()[2], 0, 0.01);
  r_style_values[0] = 512;
  // Doubling the style doubles the light, give or take 2 for rounding.
  EXPECT_NEAR(R_LightLevelAt(centre), 2 * normal, 2);
  r_style_values[0] = 0;
  EXPECT_EQ(R_LightLevelAt(centre), 0);
  r_style_values[0] = 256;
  const float outside[3] = {5000, 5000, 40};
  EXPECT_EQ(R_LightLevelAt(outside), 0);
  uint8_t* saved = room->lightdata;
  room->lightdata = nullptr;
  // A map without light data counts as fully lit, unlike a point with no floor below, which is
  // dark.
  EXPECT_EQ(R_LightLevelAt(centre), 255);
  // The room is shared with other tests, so its light data must go back.
  room->lightdata = saved;
  cl.worldmodel = nullptr;
}

// --- alias models and sprites ------------------------------------------------------------

TEST_F(RenderTables, TheShadeDotTableSpansItsRangeByYaw) {
  float lo = 10, hi = -10;
  for (int r = 0; r < SHADEDOT_ROWS; r++)
    for (int i = 0; i < 256; i++) {
      float v = r_shade_dots[r][i];
      // There are 162 normals; the entries past them are unused and hold a plain 1.
      if (i >= 162) {
        EXPECT_EQ(v, 1.0f);
        continue;
      }
      // The extremes are gathered over the whole table. They may miss 0.70 and 1.99 by up to 0.06,
      // since no normal need point exactly at or away from the light, but they may not go beyond
      // them.
      lo = std::min(lo, v);
      hi = std::max(hi, v);
      EXPECT_NEAR(v * 100, std::round(v * 100), 1e-3) << "steps of 0.01";
    }
  EXPECT_NEAR(lo, 0.70f, 0.06f);
  EXPECT_NEAR(hi, 1.99f, 0.06f);
  EXPECT_GE(lo, 0.70f - 1e-6f);
  EXPECT_LE(hi, 1.99f + 1e-6f);
  // Turning the model half round turns the lit side away: a sideways normal swaps.
  int side = Anorm_Nearest(1, 0, 0);
  // Row 0 is yaw 0 and row 8 is half a turn, so the same normal goes from the lit side to the dark
  // one.
  EXPECT_GT(r_shade_dots[0][side], 1.5f);
  EXPECT_LT(r_shade_dots[8][side], 1.2f);
  // A row covers 22.5 degrees and the nearest one is taken: 350 / 22.5 is 15.6, which rounds to 16
  // and wraps to row 0. A negative yaw wraps too, so -22.5 is row 15.
  for (auto [yaw, row] : {std::pair{0.0f, 0}, {22.5f, 1}, {350.0f, 0}, {180.0f, 8}, {-22.5f, 15}})
    EXPECT_EQ(R_ShadeDotRow(yaw), row) << yaw;
}

TEST_F(RenderTables, AliasEntitiesAreLitByTheFloorLightsAndTheirKind) {
  TModel* room = CompiledRoom();
  ASSERT_NE(room, nullptr);
  cl.worldmodel = room;
  cl.time = 5;
  for (int& v : r_style_values) v = 256;
  TModel plain{}, torch{};
  Str_Copy(plain.name, "progs/thing.mdl");
  Str_Copy(torch.name, "progs/flame.mdl");
  // Makes entity 2 a player while 9 stays an ordinary entity.
  cl.maxclients = 4;
  TClientEntity e{};
  e.model = &plain;
  e.origin[0] = e.origin[1] = 5000;  // over the void: no light below
  struct {
    int number;
    bool weapon;
    TModel* model;
    float ambient, shade;
  } cases[] = {{2, false, &plain, 8, 8}, {0, true, &plain, 24, 24}, {9, false, &plain, 0, 0}, {9, false, &torch, 256, 256}};
  // With no light around, a player still gets 8 and the weapon in view 24, an ordinary entity gets
  // nothing, and the flame model is fully lit whatever is below it.
  for (const auto& c : cases) {
    e.model = c.model;
    TAliasLight l = R_AliasLighting(&e, c.number, c.weapon);
    EXPECT_EQ(l.ambient, c.ambient) << c.number;
    EXPECT_EQ(l.shade, c.shade) << c.number;
  }
  e.model = &plain;
  // The light is 100 units away with a radius of 300, which is more than the model may take:
  // ambient is held at 128 and shade at 64.
  cl_dlights[0] = {{5100, 5000, 0}, 300, 10, 0, 0, 0};
  TAliasLight l = R_AliasLighting(&e, 9, false);
  EXPECT_EQ(l.ambient, 128);
  EXPECT_EQ(l.shade, 64);
  cl_dlights[0].die = 4;  // gone
  EXPECT_EQ(R_AliasLighting(&e, 9, false).ambient, 0);
  cl.worldmodel = nullptr;
}

TEST_F(RenderTables, AliasFramesOutOfRangeShowFrameZeroAndGroupsStepByInterval) {
  // The header ends in an array of frames, so it is built in a raw block with room for ten of them
  // behind it.
  std::vector<uint8_t> block(sizeof(TAliasHeader) + 10 * sizeof(TAliasFrameDesc));
  auto* h = reinterpret_cast<TAliasHeader*>(block.data());
  h->numframes = 10;
  // Frames 1 to 9 get one pose each, numbered frame + 3. Frame 0 is then changed to a group of
  // poses 0 to 2, shown for 0.1 seconds each.
  for (int i = 0; i < 10; i++) h->frames[i] = {i + 3, 1, 0, {}};
  h->frames[0].firstpose = 0;
  h->frames[0].numposes = 3;
  h->frames[0].interval = 0.1f;
  h->numposes = 13;
  struct {
    int frame;
    double time;
    int pose;
  } cases[] = {{99, 0, 0}, {-1, 0.1, 1}, {0, 0.2, 2}, {0, 0.3, 0}, {5, 7, 8}, {9, 0, 12}};
  // Frame 5 is pose 8 at any time. Frames 99 and -1 act as frame 0, so -1 at 0.1 shows pose 1, and
  // at 0.3 the group is back at pose 0.
  for (const auto& c : cases) EXPECT_EQ(R_AliasPose(h, c.frame, c.time, "m"), c.pose) << c.frame << " at " << c.time;
}

TEST_F(RenderTables, SpriteGroupsShowTheMemberWhoseTimeHasCome) {
  TSpriteFrame members[4] = {};
  // These are the times at which the members end, counted from the start of the round, and not how
  // long each lasts; the last one is the length of the round.
  float intervals[4] = {0.1f, 0.2f, 0.3f, 0.4f};
  std::vector<uint8_t> gblock(sizeof(TSpriteGroup) + 3 * sizeof(TSpriteFrame*));
  auto* g = reinterpret_cast<TSpriteGroup*>(gblock.data());
  g->numframes = 4;
  g->intervals = intervals;
  for (int i = 0; i < 4; i++) g->frames[i] = &members[i];
  TSpriteFrame single{};
  std::vector<uint8_t> sblock(sizeof(TSprite) + sizeof(TSpriteFrameDesc));
  auto* s = reinterpret_cast<TSprite*>(sblock.data());
  s->numframes = 2;
  s->frames[0] = {SPR_SINGLE, &single};
  s->frames[1] = {SPR_GROUP, g};
  struct {
    int frame;
    double time;
    const TSpriteFrame* shown;
  } cases[] = {{1, 1.45, &members[2]}, {1, 1.25, &members[0]}, {1, 0.15, &members[1]}, {1, 0.39, &members[3]},
               {0, 3, &single},        {7, 3, &single}};
  // Time 1.45 is 0.25 into its round of 0.4, so the member ending at 0.3 is shown. Frame 7 does
  // not exist and shows frame 0.
  for (const auto& c : cases) EXPECT_EQ(R_SpriteFrame(s, c.frame, c.time), c.shown) << c.frame << " at " << c.time;
}

// --- particles --------------------------------------------------------------------------

TEST_F(RenderTables, EffectsMakeTheirCountsAndStopWhenThePoolIsEmpty) {
  const float o[3] = {0, 0, 0}, far[3] = {10, 0, 0}, dir[3] = {0, 0, 1};
  struct {
    const char* name;
    void (*spawn)();
    int count;
  } cases[] = {
      {"rocket trail 10 units", [] { R_SpawnTrail(vec3_origin, (const float[]){10, 0, 0}, 0); }, 4},
      {"fine trail 10 units", [] { R_SpawnTrail(vec3_origin, (const float[]){10, 0, 0}, 128); }, 10},
      {"light blood 10 units", [] { R_SpawnTrail(vec3_origin, (const float[]){10, 0, 0}, 4); }, 2},
      {"burst of 20", [] { R_SpawnParticleBurst(vec3_origin, vec3_origin, 0, 20); }, 20},
      {"burst of 0", [] { R_SpawnParticleBurst(vec3_origin, vec3_origin, 0, 0); }, 0},
      {"burst of -5", [] { R_SpawnParticleBurst(vec3_origin, vec3_origin, 0, -5); }, 0},
      {"explosion", [] { R_SpawnExplosion(vec3_origin); }, 1024},
      {"colour explosion", [] { R_SpawnColorExplosion(vec3_origin, 10, 4); }, 512},
      {"lava splash", [] { R_SpawnLavaSplash(vec3_origin); }, 1024},
      {"teleport splash", [] { R_SpawnTeleportSplash(vec3_origin); }, 8 * 8 * 14},
  };
  (void)o;
  (void)far;
  (void)dir;
  // A trail's count depends on its kind: over the same 10 units the rocket leaves 4 particles, the
  // fine trail one per unit and light blood 2. Bursts of zero or fewer must leave none.
  for (const auto& c : cases) {
    R_ResetParticles();
    c.spawn();
    EXPECT_EQ(R_CountActiveParticles(), c.count) << c.name;
  }
  R_ResetParticles();
  TParticleMessage full{{0, 0, 0}, {0, 0, 0}, 255, 0};
  R_ReadParticleMessage(full);
  EXPECT_EQ(R_CountActiveParticles(), 1024) << "a count of 255 means 1024";
  // Only ten free: an explosion makes ten.
  R_ResetParticles();
  // Bursts of one leave exactly ten free, whatever size the pool has.
  for (int i = 0; i < r_num_particles - 10; i++) R_SpawnParticleBurst(vec3_origin, vec3_origin, 0, 1);
  R_SpawnExplosion(vec3_origin);
  EXPECT_EQ(R_CountActiveParticles(), r_num_particles);
}

TEST_F(RenderTables, ParticleColoursStayInThePaletteAndRampsBurnOut) {
  // Colour 1000 and a range of 40 from 250 both pass the end of the 256-colour palette, so they
  // have to be brought back into it.
  R_SpawnParticleBurst(vec3_origin, vec3_origin, 1000, 50);
  R_SpawnColorExplosion(vec3_origin, 250, 40);
  for (TParticle* p = r_active_particles; p; p = p->next) {
    EXPECT_GE(p->color, 0);
    EXPECT_LE(p->color, 255);
  }
  R_ResetParticles();
  R_SpawnExplosion(vec3_origin);
  TParticle* fade = nullptr;
  for (TParticle* p = r_active_particles; p; p = p->next)
    if (p->type == PT_EXPLODE2) fade = p;
  ASSERT_NE(fade, nullptr);
  // Leaves one particle alive: the others are already past their time and are dropped by the next
  // move.
  for (TParticle* p = r_active_particles; p; p = p->next) p->die = (p == fade) ? 100 : -1;
  // The particle's ramp climbs by 15 a second, so a move of 0.001 seconds brings it to 7.9, still
  // within the last colour of its ramp.
  fade->ramp = 7.9f - 15 * 0.001f;
  R_MoveParticles(0, 0.001f, 800);
  EXPECT_EQ(fade->color, 102);
  EXPECT_EQ(R_CountActiveParticles(), 1);
  // Adds 0.15, and 7.9 + 0.15 passes 8. The particle is marked as over in this move and taken off
  // the list in the next.
  R_MoveParticles(0, 0.01f, 800);  // reaches ramp 8: gone by the next frame
  R_MoveParticles(0, 0.01f, 800);
  EXPECT_EQ(R_CountActiveParticles(), 0);
}

TEST_F(RenderTables, ThePoolHoldsTwoThousandOrTheAskedNumberButNoFewerThan512) {
  EXPECT_EQ(r_num_particles, 2048);
  // Entry 0 is the program's own name, which is why the option starts at entry 1.
  const char* args[] = {" ", "-particles", "100"};
  COM_SetArguments(3, args);
  R_AllocParticles();
  EXPECT_EQ(r_num_particles, 512);
  const char* more[] = {" ", "-particles", "3000"};
  COM_SetArguments(3, more);
  R_AllocParticles();
  EXPECT_EQ(r_num_particles, 3000);
  // Allocates the usual pool again, so that later tests do not run with 3000 particles.
  const char* none[] = {" "};
  COM_SetArguments(1, none);
  R_AllocParticles();
  EXPECT_EQ(r_num_particles, 2048);
}

// --- beams -----------------------------------------------------------------------------

TEST_F(RenderTables, BeamsAreRowsOfSegmentsFacingAlongTheBeam) {
  // Static, because the hook is a plain function pointer and its lambda cannot capture a local.
  static TModel bolt{};
  cl_hooks.loadmodel = [](const char*) { return &bolt; };
  cl.time = 1;
  TTempEntity t{TEMP_LIGHTNING1, 5, {0, 0, 0}, {100, 0, 0}, 0, 0};
  CL_ParseTEnt(t);
  CL_UpdateBeams();
  // The beam is 100 long and a segment covers 30, so segments start at 0, 30, 60 and 90.
  ASSERT_EQ(cl_numvisedicts, 4);
  for (int i = 0; i < 4; i++) {
    EXPECT_FLOAT_EQ(cl_visedicts[i]->origin[0], 30.0f * float(i));
    EXPECT_EQ(cl_visedicts[i]->model, &bolt);
    EXPECT_EQ(cl_visedicts[i]->angles[1], 0);
  }
  // Pitch and yaw are whole degrees from 0 up: straight down is 270 and not -90. A vertical beam
  // has no direction on the ground and takes yaw 0.
  struct {
    float end[3];
    float pitch, yaw;
  } dirs[] = {{{0, 0, 50}, 90, 0}, {{0, 0, -50}, 270, 0}, {{0, -50, 0}, 0, 270}, {{-50, 0, 50}, 45, 180}};
  for (const auto& d : dirs) {
    cl_numvisedicts = 0;
    TTempEntity up{TEMP_BEAM, 5, {0, 0, 0}, {d.end[0], d.end[1], d.end[2]}, 0, 0};
    CL_ParseTEnt(up);  // same owner: replaces in place
    CL_UpdateBeams();
    ASSERT_GE(cl_numvisedicts, 1);
    EXPECT_EQ(cl_visedicts[0]->angles[0], d.pitch);
    EXPECT_EQ(cl_visedicts[0]->angles[1], d.yaw);
  }
  int used = 0;
  for (const TBeam& b : cl_beams) used += b.model != nullptr;
  // Five beams came from one owner, so they must share a single slot even though their kinds
  // differ.
  EXPECT_EQ(used, 1);
  // The hook must not stay in place, because SetUp does not reset it.
  CL_ResetHooks();
}

TEST_F(RenderTables, TheTwentyFifthBeamOverflowsAndAFullDrawListDrawsNone) {
  static TModel bolt{};
  cl_hooks.loadmodel = [](const char*) { return &bolt; };
  cl.time = 1;
  // Each beam has its own owner, so none replaces another and the list really fills.
  for (int i = 0; i < MAX_BEAMS; i++) CL_ParseTEnt({TEMP_LIGHTNING2, 10 + i, {0, 0, 0}, {10, 0, 0}, 0, 0});
  std::string out = Fixtures::CaptureConsole([] { CL_ParseTEnt({TEMP_LIGHTNING2, 99, {0, 0, 0}, {10, 0, 0}, 0, 0}); });
  EXPECT_NE(out.find("beam list overflow!"), std::string::npos) << out;
  // With the draw list at its limit, the update has to stop at once instead of writing past the
  // end.
  cl_numvisedicts = MAX_VISEDICTS;
  CL_UpdateBeams();
  EXPECT_EQ(cl_numvisedicts, MAX_VISEDICTS);
  // The old beams have run out, so the owner refused before now gets a slot; 10 units make one
  // segment.
  cl.time = 1.3;  // all expired: slots free again
  cl_numvisedicts = 0;
  CL_ParseTEnt({TEMP_LIGHTNING2, 99, {0, 0, 0}, {10, 0, 0}, 0, 0});
  CL_UpdateBeams();
  EXPECT_EQ(cl_numvisedicts, 1);
  CL_ResetHooks();
}

TEST_F(RenderTables, ExplosionsLightUpAndFadeWithinHalfASecond) {
  cl.time = 2;
  CL_ParseTEnt({TEMP_EXPLOSION, 0, {1, 2, 3}, {}, 0, 0});
  const TDynamicLight* l = nullptr;
  for (const TDynamicLight& d : cl_dlights)
    if (d.radius == 350) l = &d;
  ASSERT_NE(l, nullptr);
  EXPECT_FLOAT_EQ(l->die, 2.5f);
  // Fading goes by the time between the two clocks: 0.1 seconds at 300 a second takes 30 off, and
  // 350 becomes 320.
  cl.oldtime = 2;
  cl.time = 2.1;
  CL_FadeDynamicLights();
  EXPECT_NEAR(l->radius, 320, 0.01);
}

// --- liquids and sky ---------------------------------------------------------------------

// A square liquid face from (0, 0) to (size, size) at z = 0, as the map reader hands it over.
struct TLiquidFace {
  TModel model{};
  TVertex verts[4];
  // Entry 0 is left unused, because a surface edge gives its direction by its sign and 0 has none.
  // Edge i + 1 runs from corner i to the next, and the last returns to corner 0.
  TEdge edges[5];
  int32_t surfedges[4] = {1, 2, 3, 4};
  TTexInfo tex{{{1, 0, 0, 0}, {0, 1, 0, 0}}, nullptr, 0};
  TSurface surf{};
  explicit TLiquidFace(float sx, float sy) {
    verts[0] = {{0, 0, 0}};
    verts[1] = {{sx, 0, 0}};
    verts[2] = {{sx, sy, 0}};
    verts[3] = {{0, sy, 0}};
    for (int i = 0; i < 4; i++) edges[i + 1] = {uint16_t(i), uint16_t((i + 1) % 4)};
    model.vertexes = verts;
    model.edges = edges;
    model.surfedges = surfedges;
    surf.firstedge = 0;
    surf.numedges = 4;
    surf.texinfo = &tex;
    surf.flags = SURF_TURB;
    // The split reads vertices and edges through the global loadmodel, so it has to point here
    // before the call. The object points to its own members and must not be copied.
    loadmodel = &model;
    Str_Copy(loadname, "liquid");
  }
  int Polys() const {
    int n = 0;
    for (const TGLPoly* p = surf.polys; p; p = p->next) n++;
    return n;
  }
};

TEST_F(RenderTables, LiquidFacesAreCutOnTheGridUnlessTheCutIsThin) {
  struct {
    float sx, sy;
    int polys;
  } cases[] = {{256, 256, 4}, {140, 64, 2}, {132, 64, 1}, {64, 64, 1}, {512, 128, 4}};
  // Cuts fall on multiples of 128. In a face 140 wide the cut leaves a strip of 12 and is made; in
  // one 132 wide it would leave 4, so the face stays whole.
  for (const auto& c : cases) {
    TLiquidFace f(c.sx, c.sy);
    GL_SplitWarpSurface(&f.surf);
    EXPECT_EQ(f.Polys(), c.polys) << c.sx << " x " << c.sy;
    float area = 0;
    // Sums the pieces as triangle fans around their first vertex. A gap or an overlap between
    // pieces would change the total.
    for (const TGLPoly* p = f.surf.polys; p; p = p->next)
      for (int i = 2; i < p->numverts; i++) {
        const float* a = p->Vert(0);
        const float* b = p->Vert(i - 1);
        const float* d = p->Vert(i);
        area += std::fabs((b[0] - a[0]) * (d[1] - a[1]) - (b[1] - a[1]) * (d[0] - a[0])) / 2;
      }
    EXPECT_NEAR(area, c.sx * c.sy, 0.5f) << "the pieces cover the face";
  }
}

TEST_F(RenderTables, FacesTooLargeToCutAndSkiesOfTheWrongSizeAreRefused) {
  TLiquidFace f(64, 64);
  // The face holds four edges, so the count must be refused before the edge list is followed.
  f.surf.numedges = 61;
  EXPECT_THROW(GL_SplitWarpSurface(&f.surf), TModelError);
  std::vector<uint8_t> block(sizeof(TTexture) + 128 * 128);
  auto* sky = reinterpret_cast<TTexture*>(block.data());
  Str_Copy(sky->name, "sky1");
  sky->width = sky->height = 128;
  // The pixels follow the header directly, so the block is complete and its size is the one thing
  // wrong with it.
  sky->offsets[0] = sizeof(TTexture);
  EXPECT_THROW(R_LoadSkyTexture(sky), TModelError);
}

// --- player colours and the point file ----------------------------------------------------

TEST(PlayerColours, ShirtAndTrouserRampsMoveAndTheBrightOnesRunBackwards) {
  uint8_t t[256];
  // The high digit, 4, picks row 64 to 79 for the shirt entries 16 to 31. The low digit, 13, picks
  // row 208 to 223 for the trouser entries 96 to 111; that row is one of the bright ones and is
  // read from 223 down.
  R_PlayerTranslation(0x4d, t);
  for (int i = 0; i < 16; i++) {
    EXPECT_EQ(t[16 + i], 64 + i) << i;
    EXPECT_EQ(t[96 + i], 223 - i) << i;
  }
  // The entries next to the two ranges must still map to themselves.
  EXPECT_EQ(t[15], 15);
  EXPECT_EQ(t[32], 32);
  EXPECT_EQ(t[95], 95);
  EXPECT_EQ(t[112], 112);
}

TEST_F(RenderTables, APointFileBecomesStillParticles) {
  const std::string base = MapFixture::TempDir();
  std::filesystem::create_directories(base + "/xa1/maps");
  // The stream is a temporary and closes at the end of the statement, so the file is complete
  // before it is read.
  std::ofstream(base + "/xa1/maps/leak.pts") << "0 0 0\n16 0 0\n32 0 0\n";
  static const char* args[] = {" "};
  COM_SetArguments(1, args);
  FS_Setup(base.c_str(), "");
  // The command takes the file's name from the running map.
  Str_Copy(sv.name, "leak");
  std::string out = Fixtures::CaptureConsole([] { Cmd_RunLine("pointfile", CMD_FROM_BUFFER); });
  EXPECT_NE(out.find("Reading maps/leak.pts..."), std::string::npos) << out;
  EXPECT_NE(out.find("3 points read"), std::string::npos) << out;
  EXPECT_EQ(R_CountActiveParticles(), 3);
  for (TParticle* p = r_active_particles; p; p = p->next) EXPECT_EQ(p->type, PT_STATIC);
  Str_Copy(sv.name, "none");
  out = Fixtures::CaptureConsole([] { Cmd_RunLine("pointfile", CMD_FROM_BUFFER); });
  EXPECT_NE(out.find("couldn't open maps/none.pts"), std::string::npos) << out;
}

// --- the view ---------------------------------------------------------------------------

TEST_F(RenderTables, StrafingRollsTheViewUpToItsFullAngle) {
  const float angles[3] = {0, 0, 0};
  struct {
    float side, roll;
  } cases[] = {{0, 0}, {100, 1}, {200, 2}, {400, 2}, {-100, -1}, {-300, -2}};
  for (const auto& c : cases) {
    const float velocity[3] = {0, -c.side, 0};  // the right of yaw 0 is -y
    // The roll grows evenly to 2 degrees at a speed of 200 and stays there, so 400 gives 2 as
    // well; the sign follows the side.
    EXPECT_NEAR(V_StrafeRoll(angles, velocity), c.roll, 1e-4) << c.side;
  }
}

TEST_F(RenderTables, TheViewBobsWithSpeedWithinItsLimits) {
  float highest = -10, lowest = 10;
  // Covers 1.2 seconds in small steps, so that the top and the bottom of the swing are both met.
  for (int i = 0; i < 120; i++) {
    cl.time = i * 0.01;
    cl.velocity[0] = 0;
    EXPECT_EQ(V_BobHeight(), 0) << "standing still";
    cl.velocity[0] = 320;
    float b = V_BobHeight();
    highest = std::max(highest, b);
    lowest = std::min(lowest, b);
  }
  EXPECT_NEAR(highest, 4, 1e-4);
  EXPECT_GT(lowest, -7.01f);
  EXPECT_LT(lowest, 0);
}

TEST_F(RenderTables, DamageTintsAndKicksAndShiftsBlendTogether) {
  cl.viewentity = 1;
  struct {
    int armor, blood;
    int r, g, b, percent;
  } cases[] = {{0, 5, 255, 0, 0, 30}, {0, 40, 255, 0, 0, 60}, {10, 5, 200, 100, 100, 30}, {4, 10, 220, 50, 50, 30}};
  for (const auto& c : cases) {
    // Damage adds to the tint that is already there, so each case starts from none.
    cl.cshifts[CSHIFT_DAMAGE] = {};
    V_ReadDamage({c.armor, c.blood, {100, 0, 0}});
    const TColorShift& s = cl.cshifts[CSHIFT_DAMAGE];
    // The tint is 3 times half the sum of armor and blood, with that half counted as at least 10:
    // 0/40 gives 3 * 20 = 60, while 0/5 and 10/5 are raised to 30. The colour is paler when armor
    // took more than blood did.
    EXPECT_EQ(s.percent, c.percent) << c.armor << "/" << c.blood;
    EXPECT_EQ(s.destcolor[0], c.r);
    EXPECT_EQ(s.destcolor[1], c.g);
    EXPECT_EQ(s.destcolor[2], c.b);
  }
  // Ten hits of 200 would add up far beyond the limit, so the percentage must stop at 150.
  for (int i = 0; i < 10; i++) V_ReadDamage({0, 200, {0, 0, 0}});
  EXPECT_EQ(cl.cshifts[CSHIFT_DAMAGE].percent, 150);

  TColorShift shifts[NUM_CSHIFTS] = {};
  shifts[CSHIFT_DAMAGE] = {{255, 0, 0}, 255};
  float blend[4];
  V_ComputeBlend(shifts, 100, blend);
  EXPECT_FLOAT_EQ(blend[0], 1);
  EXPECT_FLOAT_EQ(blend[3], 1);
  // The second argument scales the strength in percent: the full tint at 50 gives an alpha of one
  // half.
  V_ComputeBlend(shifts, 50, blend);
  EXPECT_NEAR(blend[3], 0.5f, 1e-5);
  V_ComputeBlend(shifts, 0, blend);
  EXPECT_EQ(blend[3], 0);
  shifts[CSHIFT_BONUS] = {{0, 0, 255}, 255};
  // With no strength left, the damage colour must not mix into the blue of the bonus.
  shifts[CSHIFT_DAMAGE].percent = 0;
  V_ComputeBlend(shifts, 100, blend);
  EXPECT_FLOAT_EQ(blend[2], 1);
  EXPECT_FLOAT_EQ(blend[0], 0);
}

TEST_F(RenderTables, GammaTablesAreBuiltOncePerChange) {
  uint8_t table[256];
  V_BuildGammaRamp(1, table);
  for (int i = 0; i < 256; i++) EXPECT_EQ(table[i], i);
  V_BuildGammaRamp(0.5f, table);
  // The curve is taken half a step up, so black does not stay at 0: 255 * sqrt(0.5 / 255.5) + 0.5
  // is 11.8, stored as 11.
  EXPECT_EQ(table[0], int(255 * std::pow(0.5 / 255.5, 0.5) + 0.5));
  EXPECT_EQ(table[255], 255);
  EXPECT_GT(table[64], 64);
  int rebuilt = 0;
  // The hook cannot capture a local, so it reaches the count through a static pointer; the hook is
  // removed before the local goes away.
  static int* counter = &rebuilt;
  cl_hooks.recomputeview = [] { (*counter)++; };
  Cvar_Set("gamma", "0.5");
  V_UpdateBlend();
  V_UpdateBlend();
  // The second update finds the same gamma and must not build the tables again.
  EXPECT_EQ(rebuilt, 1);
  EXPECT_EQ(v_gammatable[64], table[64]);
  // Goes back to plain gamma and updates once more, so that later tests see unchanged tables.
  Cvar_Set("gamma", "1");
  V_UpdateBlend();
  CL_ResetHooks();
}

TEST_F(RenderTables, TheCameraStandsAtTheEyeRollsWhenDeadAndClimbsStairsSmoothly) {
  cl.viewentity = 1;
  cl.viewheight = 22;
  cl.stats[0] = 100;
  cl.onground = true;
  TClientEntity& player = cl_entities[1];
  // Equal clocks mean that no time passes, so this first call records the resting height without
  // any smoothing.
  cl.time = cl.oldtime = 1;
  V_PlaceCamera();
  EXPECT_NEAR(r_refdef.vieworg[2], 22 + 1.0f / 32, 1e-4);
  EXPECT_NEAR(r_refdef.viewangles[2], 0, 1e-4);
  // Health 0 means dead, and the view is then rolled to 80 degrees.
  cl.stats[0] = 0;
  V_PlaceCamera();
  EXPECT_EQ(r_refdef.viewangles[2], 80);
  cl.stats[0] = 100;
  // A 16-unit step: the eye lags 12 behind at once, then rises at 80 a second.
  player.origin[2] = 16;
  cl.oldtime = 1;
  cl.time = 1.01;
  V_PlaceCamera();
  // In 0.01 seconds the eye could rise just 0.8, which would leave it 15.2 behind; the lag is cut
  // to 12.
  EXPECT_NEAR(r_refdef.vieworg[2], 16 - 12 + 22 + 1.0f / 32, 1e-3);
  cl.oldtime = cl.time;
  cl.time += 0.05;
  V_PlaceCamera();
  // 0.05 seconds at 80 a second is 4, so the lag falls from 12 to 8.
  EXPECT_NEAR(r_refdef.vieworg[2], 16 - 8 + 22 + 1.0f / 32, 1e-3);
  for (int i = 0; i < 10; i++) {
    cl.oldtime = cl.time;
    cl.time += 0.05;
    V_PlaceCamera();
  }
  // Ten more frames allow a rise of 40, far more than the 8 that remained, and the eye must stop
  // at its proper height.
  EXPECT_NEAR(r_refdef.vieworg[2], 16 + 22 + 1.0f / 32, 1e-3);
}

TEST_F(RenderTables, CameraOffsetsAreDroppedWithMorePlayers) {
  Cvar_Set("scr_ofsx", "50");
  cl.maxclients = 1;
  V_DrawView();
  EXPECT_EQ(scr_ofsx.value, 50);
  cl.maxclients = 2;
  V_DrawView();
  // Drawing the view with more than one player writes 0 to the cvar itself, so the offset does not
  // come back when the player count drops.
  EXPECT_EQ(scr_ofsx.value, 0);
}

TEST_F(RenderTables, BonusFlashesAndContentsTintsSetTheirShifts) {
  Cmd_RunLine("bf", TCmdOrigin{});
  EXPECT_EQ(cl.cshifts[CSHIFT_BONUS].percent, 50);
  EXPECT_EQ(cl.cshifts[CSHIFT_BONUS].destcolor[0], 215);
  // Sets the tint used in open air: colour 1 2 3 at 40 percent, which the next call for empty
  // contents copies in.
  Cmd_RunLine("v_cshift 1 2 3 40", TCmdOrigin{});
  V_TintForContents(CONTENTS_EMPTY);
  EXPECT_EQ(cl.cshifts[CSHIFT_CONTENTS].percent, 40);
  EXPECT_EQ(cl.cshifts[CSHIFT_CONTENTS].destcolor[2], 3);
  // Lava has its own tint, so the one set by the command must not show here.
  V_TintForContents(CONTENTS_LAVA);
  EXPECT_EQ(cl.cshifts[CSHIFT_CONTENTS].destcolor[0], 255);
  EXPECT_EQ(cl.cshifts[CSHIFT_CONTENTS].percent, 150);
  V_TintForContents(CONTENTS_WATER);
  EXPECT_EQ(cl.cshifts[CSHIFT_CONTENTS].percent, 128);
  // The command's tint outlives the test, so it is put back to a strength of 0.
  Cmd_RunLine("v_cshift 130 80 50 0", TCmdOrigin{});
}

}  // namespace
