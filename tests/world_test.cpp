// Collision against maps compiled by kovmap from tests/maps/rooms.kmap:
// point contents and box traces in each hull agree with the known geometry.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "maps/fixture.h"
#include "progs.h"
#include "server.h"
#include "world.h"

namespace {

// The map is compiled and loaded once for the suite and shared through static members. The tests
// only read it, so their order does not matter.
class World : public ::testing::Test {
 protected:
  static TModel* world;
  static TModel* door;

  static void SetUpTestSuite() {
    MapFixture::TCompiled c = MapFixture::Compile(MapFixture::ReadText(MapFixture::SourcePath("rooms.kmap")),
                                                  {"--no-light"}, "rooms");
    ASSERT_EQ(c.run.exitCode, 0) << c.run.err;
    std::string error;
    world = MapFixture::Load("maps/rooms.bsp", c.bytes, &error);
    ASSERT_NE(world, nullptr) << error;
    // Submodels are named by "*" and their number. They come with the map, so this lookup must
    // follow the load.
    door = Mod_LookupName("*1");
    // SV_PointContentsAt is given no model, so the server's world must be set before the tests
    // call it.
    sv.worldmodel = world;
  }

  // Walks the chosen world hull from its own first node. Hull 0 is for points; hulls 1 and 2 are
  // already grown by their box, so the point passed in is the box's origin.
  static int Contents(int hull, float x, float y, float z) {
    float p[3] = {x, y, z};
    const THull* h = &world->hulls[hull];
    return SV_HullPointContents(h, h->firstclipnode, p);
  }

  // The offset is where the model stands. It moves the hull without changing the model, which is
  // how the door test places the door elsewhere.
  static TTraceResult Trace(const TModel* m, int hull, const float* from, const float* to,
                            const float* offset = vec3_origin) {
    return SV_TraceHull(&m->hulls[hull], offset, from, to);
  }
};

TModel* World::world = nullptr;
TModel* World::door = nullptr;

TEST_F(World, PointContentsInHullZeroFollowTheBrushes) {
  struct Case {
    float p[3];
    int contents;
    // At y = 350 the slope is (350 - 300) / 2 = 25 high, so 20 is below it and 30 above it.
    const char* what;
  } cases[] = {
      {{256, 256, 100}, CONTENTS_EMPTY, "room A"},
      {{256, 256, -8}, CONTENTS_SOLID, "inside the floor"},
      {{-100, 256, 100}, CONTENTS_SOLID, "outside, removed"},
      {{640, 256, 64}, CONTENTS_EMPTY, "corridor"},
      {{640, 230, 64}, CONTENTS_SOLID, "corridor wall"},
      {{850, 150, 32}, CONTENTS_WATER, "the pool"},
      {{850, 150, 100}, CONTENTS_EMPTY, "above the pool"},
      {{900, 256, 264}, CONTENTS_SKY, "room B's sky"},
      {{96, 96, 10}, CONTENTS_SOLID, "inside the 18 unit step"},
      {{96, 96, 19}, CONTENTS_EMPTY, "above the 18 unit step"},
      {{350, 350, 20}, CONTENTS_SOLID, "under the slope"},
      {{350, 350, 30}, CONTENTS_EMPTY, "over the slope"},
  };
  for (const Case& c : cases) {
    // The hull walk and the server's own lookup must give the same answer for each point.
    EXPECT_EQ(Contents(0, c.p[0], c.p[1], c.p[2]), c.contents) << c.what;
    EXPECT_EQ(SV_PointContentsAt(c.p), c.contents) << c.what;
  }
}

// The box of hull 1 reaches 16 to the sides, 24 down and 32 up; that of hull 2 reaches 32, 24 and
// 64. With the floor at 0 and the ceiling at 256, origins fit in hull 1 from 24 to 224 and in hull
// 2 up to 192. The checks stay a unit off most limits, but an origin at exactly 24 counts as
// empty.
TEST_F(World, HullsOneAndTwoHoldTheBoxOriginsThatFit) {
  EXPECT_EQ(Contents(1, 256, 256, 24), CONTENTS_EMPTY);   // standing on the floor
  EXPECT_EQ(Contents(1, 256, 256, 23), CONTENTS_SOLID);   // feet in the floor
  EXPECT_EQ(Contents(1, 256, 256, 223), CONTENTS_EMPTY);  // head at the ceiling
  EXPECT_EQ(Contents(1, 256, 256, 225), CONTENTS_SOLID);
  EXPECT_EQ(Contents(1, 15, 256, 100), CONTENTS_SOLID);   // 16 from the wall at most
  EXPECT_EQ(Contents(1, 17, 256, 100), CONTENTS_EMPTY);
  EXPECT_EQ(Contents(2, 33, 256, 100), CONTENTS_EMPTY);
  EXPECT_EQ(Contents(2, 31, 256, 100), CONTENTS_SOLID);
  EXPECT_EQ(Contents(2, 256, 256, 191), CONTENTS_EMPTY);  // 64 under the ceiling at most
  EXPECT_EQ(Contents(2, 256, 256, 193), CONTENTS_SOLID);
  EXPECT_EQ(Contents(1, 850, 150, 40), CONTENTS_EMPTY);   // water does not collide
}

TEST_F(World, ABoxFallingOnTheFloorStopsAThirtySecondAbove) {
  float from[3] = {256, 256, 100}, to[3] = {256, 256, 0};
  TTraceResult t = Trace(world, 1, from, to);
  EXPECT_LT(t.fraction, 1);
  EXPECT_FALSE(t.startsolid);
  // The trace stops TRACE_DIST_EPSILON in front of the plane, so the next trace starts clear of
  // it: 24 + 1/32 = 24.03125.
  EXPECT_NEAR(t.endpos[2], 24 + TRACE_DIST_EPSILON, 1e-3);
  EXPECT_FLOAT_EQ(t.plane.normal[2], 1);
  // The reported plane is that of the grown hull, at the height of the origin, not the floor's own
  // plane at 0.
  EXPECT_FLOAT_EQ(t.plane.dist, 24);
  EXPECT_TRUE(t.inopen);
  // Hull 2 stands on the same floor with the same feet.
  t = Trace(world, 2, from, to);
  EXPECT_NEAR(t.endpos[2], 24 + TRACE_DIST_EPSILON, 1e-3);
}

TEST_F(World, StepsOfEighteenAndNineteenUnits) {
  // Landing on each step.
  float a0[3] = {96, 96, 100}, a1[3] = {96, 96, 0};
  // The step's top plus the 24 from origin to feet: 18 + 24 + 1/32 = 42.03125.
  EXPECT_NEAR(Trace(world, 1, a0, a1).endpos[2], 18 + 24 + TRACE_DIST_EPSILON, 1e-3);
  float b0[3] = {224, 96, 100}, b1[3] = {224, 96, 0};
  EXPECT_NEAR(Trace(world, 1, b0, b1).endpos[2], 19 + 24 + TRACE_DIST_EPSILON, 1e-3);
  // A box lifted by 18 units passes over the lower step and not over the higher one.
  float c0[3] = {20, 96, 42}, c1[3] = {160, 96, 42};
  // With its origin at 42 the feet are at 18, level with the top of the lower step. Touching it
  // does not stop the move, so the fraction stays exactly 1.
  EXPECT_EQ(Trace(world, 1, c0, c1).fraction, 1);
  float d0[3] = {150, 96, 42}, d1[3] = {300, 96, 42};
  TTraceResult t = Trace(world, 1, d0, d1);
  EXPECT_LT(t.fraction, 1);
  // The feet are one unit below the top of the higher step, so the box meets its side at x = 192.
  // The origin stops half a box before it: 192 - 16 - 1/32 = 175.96875.
  EXPECT_NEAR(t.endpos[0], 192 - 16 - TRACE_DIST_EPSILON, 1e-3);
  EXPECT_FLOAT_EQ(t.plane.normal[0], -1);
}

TEST_F(World, TheSlopeHoldsABoxWhereItsCornerTouches) {
  float from[3] = {350, 350, 150}, to[3] = {350, 350, 0};
  TTraceResult t = Trace(world, 1, from, to);
  ASSERT_LT(t.fraction, 1);
  // The slope plane z = (y - 300) / 2, grown by the box: its corner (+16 y, -24 z) touches.
  double n[3] = {0, -0.5, 1};
  double len = std::sqrt(1.25);
  // Growing the plane by the box adds 16 * 0.5 + 24 = 32 before the division by len.
  double d = -150 / len + (16 * 0.5 + 24) / len;
  // Solves the grown plane for z at y = 350. The len factors cancel: -150 + 32 + 175 = 57.
  double z = (d + 0.5 / len * 350) / (1 / len);
  // The stop distance is measured along the normal, so straight up it is 1.118 / 32, about 0.035.
  // The tolerance of 0.05 has to cover that.
  EXPECT_NEAR(t.endpos[2], z, 0.05);
  EXPECT_NEAR(t.plane.normal[1], n[1] / len, 1e-4);
  EXPECT_NEAR(t.plane.normal[2], n[2] / len, 1e-4);
  // The normal's z is 1 / 1.118, about 0.894.
  EXPECT_GT(t.plane.normal[2], 0.7f);  // a floor for the physics
}

TEST_F(World, ACorridorAsWideAsTheBoxLetsOnlyPointsThrough) {
  // Hull 1's box is 32 wide, like the corridor: touching both walls, it cannot enter.
  float from[3] = {400, 256, 24}, to[3] = {700, 256, 24};
  TTraceResult t = Trace(world, 1, from, to);
  EXPECT_LT(t.fraction, 1);
  // The corridor starts at x = 512, and the box stops with its front against the wall around the
  // opening: 512 - 16 - 1/32 = 495.96875.
  EXPECT_NEAR(t.endpos[0], 512 - 16 - TRACE_DIST_EPSILON, 1e-3);
  EXPECT_LT(Trace(world, 2, from, to).fraction, 1);
  // A point goes all the way into room B.
  float far[3] = {890, 256, 24};
  t = Trace(world, 0, from, far);
  EXPECT_EQ(t.fraction, 1);
  EXPECT_TRUE(t.inopen);
}

TEST_F(World, WaterIsEnteredNotHit) {
  float from[3] = {850, 150, 100}, to[3] = {850, 150, 10};
  TTraceResult t = Trace(world, 0, from, to);
  // Water does not stop the trace; it only sets inwater. Both flags are set because the path
  // starts in the open and ends in the pool.
  EXPECT_EQ(t.fraction, 1);
  EXPECT_TRUE(t.inwater);
  EXPECT_TRUE(t.inopen);
  float low[3] = {850, 150, 0};
  t = Trace(world, 1, from, low);
  // Through the water the box sinks to the bottom of the pool at 0 and rests there as on any
  // floor.
  EXPECT_NEAR(t.endpos[2], 24 + TRACE_DIST_EPSILON, 1e-3);
}

TEST_F(World, TheSkyStopsABoxLikeAWall) {
  float from[3] = {900, 256, 100}, to[3] = {900, 256, 300};
  TTraceResult t = Trace(world, 1, from, to);
  // The sky begins at 256 and the box reaches 32 above its origin: 256 - 32 - 1/32 = 223.96875.
  EXPECT_NEAR(t.endpos[2], 256 - 32 - TRACE_DIST_EPSILON, 1e-3);
  EXPECT_FLOAT_EQ(t.plane.normal[2], -1);
}

TEST_F(World, AZeroLengthTraceInsideAWallIsAllSolid) {
  float p[3] = {-8, 256, 100};
  TTraceResult t = Trace(world, 0, p, p);
  EXPECT_TRUE(t.startsolid);
  EXPECT_TRUE(t.allsolid);
  // No plane is crossed, so the fraction stays 1 even inside solid. A caller must look at
  // startsolid or allsolid before it takes a full fraction for a free path.
  EXPECT_EQ(t.fraction, 1);
}

TEST_F(World, TheDoorSubmodelCollidesWhereItIsMoved) {
  ASSERT_EQ(door->type, mod_brush);
  // The door itself starts at x = 900 and ends at z = 100; the loaded bounds are one unit wider on
  // each side, while the hull used by the traces is not.
  EXPECT_NEAR(door->mins[0], 899, 1e-3);  // bounds spread by one unit
  EXPECT_NEAR(door->maxs[2], 101, 1e-3);
  float from[3] = {850, 350, 24}, to[3] = {980, 350, 24};
  TTraceResult t = Trace(door, 1, from, to);
  EXPECT_LT(t.fraction, 1);
  // The trace meets the door's real face, not its spread bounds: 900 - 16 - 1/32 = 883.96875.
  EXPECT_NEAR(t.endpos[0], 900 - 16 - TRACE_DIST_EPSILON, 1e-3);
  // Raised by 150 units it lets the box pass under it.
  float up[3] = {0, 0, 150};
  // The top of the box is at 24 + 32 = 56, below the raised door.
  EXPECT_EQ(Trace(door, 1, from, to, up).fraction, 1);
  // Moved 50 units east it stops the box 50 units later.
  float east[3] = {50, 0, 0};
  // The hit is reported in world coordinates, so the offset must be added back to the end
  // position: 950 - 16 - 1/32 = 933.96875.
  EXPECT_NEAR(Trace(door, 1, from, to, east).endpos[0], 950 - 16 - TRACE_DIST_EPSILON, 1e-3);
}

// One plane with open space in front and solid behind: the smallest hull.
struct OnePlaneHull {
  TPlane plane{};
  TClipNode node{};
  THull hull{};
  // Child 0 is the front side and child 1 the back, and both hold contents directly instead of
  // another node. The hull points at this object's own node and plane, so a copy would still refer
  // to the original.
  OnePlaneHull(float nx, float ny, int type, float dist) {
    plane.normal[0] = nx;
    plane.normal[1] = ny;
    plane.type = uint8_t(type);
    plane.dist = dist;
    node.planenum = 0;
    node.children[0] = int16_t(CONTENTS_EMPTY);
    node.children[1] = int16_t(CONTENTS_SOLID);
    hull.clipnodes = &node;
    hull.planes = &plane;
    hull.firstclipnode = hull.lastclipnode = 0;
  }
};

TEST(WorldNumbers, DistancesFromASlantedPlaneAreWorkedOutInFullThenRounded) {
  // This point lies a hair in front of the plane; summing the products as
  // floats would round it to 1e-5 behind.
  OnePlaneHull h(0.6f, 0.8f, 3, 60.7884026f);
  float p[3] = {-474.073761f, 431.540833f, 0};
  EXPECT_EQ(SV_HullPointContents(&h.hull, 0, p), CONTENTS_EMPTY);
  // About 0.04 less in y moves the point some 0.03 behind the plane, far more than any rounding.
  float behind[3] = {-474.073761f, 431.5f, 0};
  EXPECT_EQ(SV_HullPointContents(&h.hull, 0, behind), CONTENTS_SOLID);
}

TEST(WorldNumbers, TheSplitFractionIsWorkedOutInFullThenRounded) {
  // The plane is x = 0, so the distances of both ends are simply their x coordinates.
  OnePlaneHull h(1, 0, 0, 0);
  float from[3] = {0.0843086094f, 0, 0}, to[3] = {-0.0087200366f, 0, 0};
  TTraceResult t = SV_TraceHull(&h.hull, vec3_origin, from, to);
  double t1 = from[0], t2 = to[0];
  // The split is taken 0.03125 in front of the plane: (0.08431 - 0.03125) / 0.09303 is about
  // 0.57035. The arithmetic is in double and is rounded to float once, at the end.
  float frac = float((t1 - 0.03125) / (t1 - t2));
  EXPECT_EQ(t.fraction, frac) << "float steps would give 0.570346951";
  // The end position is worked out from the already rounded fraction, again in double, and then
  // rounded. Both comparisons are exact, so a change in the order of rounding shows up here.
  EXPECT_EQ(t.endpos[0], float(from[0] + double(frac) * (double(to[0]) - from[0])));
  EXPECT_FALSE(t.startsolid);
  EXPECT_EQ(t.plane.normal[0], 1);
}

}  // namespace

// --- entities: linking, touches and traces through the area tree ---------------

namespace {

// trigger_touch leaves three traces for the tests: a global count, the entity that did the
// touching, and a count in the trigger's own frags. Together they show that it ran, who was other
// and who was self.
const char* kTouchProgram = R"(#include <engine.ks>
float touches;
entity last_toucher;
void fn_frame_start() {}
void fn_before_player_move() {}
void fn_after_player_move() {}
void fn_client_suicide() {}
void fn_client_joined() {}
void fn_client_enter() {}
void fn_client_left() {}
void fn_new_parms() {}
void fn_keep_parms() {}
void trigger_touch() {
  touches = touches + 1;
  last_toucher = other;
  self.frags = self.frags + 1;
}
)";

// The map and the script program are compiled once for the suite. The edicts are made anew for
// each test, so links and fields do not carry over from one test to the next.
class WorldEntities : public ::testing::Test {
 protected:
  static TModel* world;
  static TModel* door;
  static int touchFunction, touchesCell, toucherCell;

  static void SetUpTestSuite() {
    MapFixture::TCompiled c = MapFixture::Compile(MapFixture::ReadText(MapFixture::SourcePath("rooms.kmap")),
                                                  {"--no-light"}, "rooms");
    ASSERT_EQ(c.run.exitCode, 0) << c.run.err;
    world = MapFixture::Load("maps/rooms.bsp", c.bytes);
    ASSERT_NE(world, nullptr);
    door = Mod_LookupName("*1");
    // A program with one touch function.
    std::string dir = MapFixture::TempDir();
    // Enough functions that one has the index 256 (a multiple of 256 is still a function).
    std::string program = kTouchProgram;
    // The pad functions count touches as well, so a test can tell that one of them ran.
    for (int i = 0; i < 300; i++) program += "void pad" + std::to_string(i) + "() { touches = touches + 1; }\n";
    MapFixture::WriteText(dir + "/t.ks", program);
    TProcessOptions opt;
    opt.program = TestPaths::Program("kovc");
    opt.args = {"-o", dir + "/t.dat", dir + "/t.ks"};
    TProcessResult r = RunProcess(opt);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::vector<uint8_t> image = MapFixture::ReadBytes(dir + "/t.dat");
    char error[256];
    ASSERT_TRUE(PR_LoadProgsImage(image, error, sizeof error)) << error;
    // Entity fields refer to a function by its index in pr_functions, so the pointer is turned
    // into one.
    touchFunction = int(ED_FunctionByName("trigger_touch") - pr_functions);
    touchesCell = ED_GlobalByName("touches")->cell;
    toucherCell = ED_GlobalByName("last_toucher")->cell;
  }

  void SetUp() override {
    sv.worldmodel = world;
    // The model_number field of an entity is an index into this list: 1 is the world and 2 the
    // door.
    sv.models[1] = world;
    sv.models[2] = door;
    // All 16 edicts count as in use from the start, so tests can take any number below 16 without
    // allocating it. Number 0 is the world.
    sv.max_edicts = sv.num_edicts = 16;
    // Zeroing clears the fields and the area links. It must come before the pointer is taken,
    // because assign may move the storage.
    edicts_.assign(size_t(sv.max_edicts) * pr_edict_size, 0);
    sv.edicts = reinterpret_cast<edict*>(edicts_.data());
    // The area tree is built from the world model, so that must be set first. It is rebuilt for
    // each test because the edicts linked into it before are gone.
    SV_ResetWorld();
    edict* w = sv.edicts;
    // An entity with SOLID_BSP must also have MOVETYPE_PUSH, or a trace that tests it ends the
    // program.
    E_Float(w, fld_solidity) = SOLID_BSP;
    E_Float(w, fld_move_kind) = MOVETYPE_PUSH;
    E_Float(w, fld_model_number) = 1;
    // The program's globals outlive a test, so the count has to be reset by hand.
    G_Float(touchesCell) = 0;
  }

  // The edict storage goes away with the fixture, so the server must not keep pointing at it.
  void TearDown() override { sv.edicts = nullptr; }

  static edict* Ent(int n) { return EDICT_NUM(n); }
  static void Set(float* v, float x, float y, float z) {
    v[0] = x;
    v[1] = y;
    v[2] = z;
  }
  // A box entity at a position with a box and solidity, linked.
  static edict* Box(int n, float x, float y, float z, float half, int solid, bool touch = false) {
    edict* e = Ent(n);
    Set(E_Vector(e, fld_position), x, y, z);
    Set(E_Vector(e, fld_box_min), -half, -half, -half);
    Set(E_Vector(e, fld_box_max), half, half, half);
    Set(E_Vector(e, fld_box_size), 2 * half, 2 * half, 2 * half);
    E_Float(e, fld_solidity) = float(solid);
    // Linking comes last because it reads the fields set above. A test that changes the position
    // or box later must link again for the tree to see it.
    SV_LinkEntity(e, touch);
    return e;
  }

  std::vector<uint8_t> edicts_;
};

TModel* WorldEntities::world = nullptr;
TModel* WorldEntities::door = nullptr;
int WorldEntities::touchFunction = 0;
int WorldEntities::touchesCell = 0;
int WorldEntities::toucherCell = 0;

TEST_F(WorldEntities, TheAreaTreeSplitsTheWorldFourTimes) {
  // Four levels of splits give 1 + 2 + 4 + 8 + 16 = 31 nodes.
  EXPECT_EQ(sv_numareanodes, 31);
  EXPECT_EQ(sv_areanodes[0].axis, 0);  // the world is wider than deep
  EXPECT_NEAR(sv_areanodes[0].dist, 0.5f * (world->mins[0] + world->maxs[0]), 1e-3);
}

TEST_F(WorldEntities, LinkingRecordsTheWorldBoxAndLeaves) {
  edict* e = Box(1, 256, 256, 100, 16, SOLID_BOX);
  // Linking spreads the box by one unit on each side: 16 + 1 = 17.
  EXPECT_EQ(E_Vector(e, fld_abs_box_min)[0], 256 - 17);
  EXPECT_EQ(E_Vector(e, fld_abs_box_max)[2], 100 + 17);
  EXPECT_NE(e->area.prev, nullptr);
  EXPECT_EQ(e->num_leafs, 0) << "no model, no leaves";
  // Any non-zero model number is enough for the leaves to be gathered; SetUp fills only slots 1
  // and 2 of the model list.
  E_Float(e, fld_model_number) = 3;
  SV_LinkEntity(e, false);
  ASSERT_GE(e->num_leafs, 1);
  float p[3] = {256, 256, 100};
  // The stored numbers leave out leaf 0, the shared solid leaf, so they are one lower than the
  // index in world->leafs.
  EXPECT_EQ(e->leafnums[0], Mod_PointInLeaf(p, world) - world->leafs - 1);
  // A pickup reaches 15 further on x and y only.
  E_Float(e, fld_flags) = FLAG_PICKUP;
  SV_LinkEntity(e, false);
  EXPECT_EQ(E_Vector(e, fld_abs_box_min)[0], 256 - 16 - 15);
  // In height a pickup gets neither the 15 nor the usual one unit spread: 100 - 16 = 84.
  EXPECT_EQ(E_Vector(e, fld_abs_box_min)[2], 100 - 16);
  // A huge edict keeps the first sixteen leaves it reaches.
  Set(E_Vector(e, fld_box_min), -2000, -2000, -2000);
  Set(E_Vector(e, fld_box_max), 2000, 2000, 2000);
  SV_LinkEntity(e, false);
  ASSERT_EQ(e->num_leafs, MAX_ENT_LEAFS);
  // They are the first in a walk from the root, front side first, past solid leaves.
  std::vector<int> order;
  std::function<void(TNode*)> walk = [&](TNode* n) {
    // Negative contents mark a leaf. Nodes and leaves begin with the same fields, so the type can
    // be read before the cast.
    if (n->contents < 0) {
      if (n->contents != CONTENTS_SOLID) order.push_back(int(reinterpret_cast<TLeaf*>(n) - world->leafs) - 1);
      return;
    }
    // Bit 1 means that the box reaches the front side and bit 2 the back; a box across the plane
    // has both and goes down both ways, front first.
    int sides = BoxOnPlaneSide(E_Vector(e, fld_abs_box_min), E_Vector(e, fld_abs_box_max), n->plane);
    if (sides & 1) walk(n->children[0]);
    if (sides & 2) walk(n->children[1]);
  };
  walk(world->nodes);
  // If the box reached no more than sixteen leaves, the limit would not be tested at all.
  ASSERT_GT(order.size(), size_t(MAX_ENT_LEAFS));
  for (int i = 0; i < MAX_ENT_LEAFS; i++) EXPECT_EQ(e->leafnums[i], order[size_t(i)]) << i;
  SV_UnlinkEntity(e);
  EXPECT_EQ(e->area.prev, nullptr);
  SV_UnlinkEntity(e);  // harmless twice
}

TEST_F(WorldEntities, ATouchFunctionNumbered256Runs) {
  // Makes sure that index 256 really is a pad function; otherwise the count below would prove
  // nothing.
  ASSERT_EQ(std::strncmp(PR_GetString(pr_functions[256].name), "pad", 3), 0);
  edict* trigger = Box(2, 300, 300, 50, 32, SOLID_TRIGGER);
  E_Int(trigger, fld_fn_touch) = 256;
  Box(1, 300, 300, 50, 16, SOLID_SLIDEBOX, true);
  // The low byte of 256 is zero, so this fails if the index is cut to a byte before it is tested
  // against zero.
  EXPECT_EQ(G_Float(touchesCell), 1);
}

TEST_F(WorldEntities, LinkingWithTouchesRunsTheTriggersItOverlaps) {
  edict* trigger = Box(2, 300, 300, 50, 32, SOLID_TRIGGER);
  E_Int(trigger, fld_fn_touch) = touchFunction;
  edict* player = Box(1, 100, 100, 50, 16, SOLID_SLIDEBOX, true);
  EXPECT_EQ(G_Float(touchesCell), 0);
  // At x = 252 the player's box ends at 268, exactly where the trigger's begins.
  Set(E_Vector(player, fld_position), 300 - 32 - 16, 300, 50);  // boxes touching count
  SV_LinkEntity(player, true);
  EXPECT_EQ(G_Float(touchesCell), 1);
  // The script's other is the entity being linked, stored as a program reference and not as an
  // edict number.
  EXPECT_EQ(G_Int(toucherCell), EDICT_TO_PROG(player));
  EXPECT_EQ(E_Float(trigger, fld_frags), 1);
  SV_LinkEntity(player, false);  // without touches
  EXPECT_EQ(G_Float(touchesCell), 1);
  // Function 0 means none, so the overlap is still there but nothing is called.
  E_Int(trigger, fld_fn_touch) = 0;  // no touch function
  SV_LinkEntity(player, true);
  EXPECT_EQ(G_Float(touchesCell), 1);
}

TEST_F(WorldEntities, TracesHitTheWorldAndBoxes) {
  float mins[3] = {-16, -16, -24}, maxs[3] = {16, 16, 32};
  float from[3] = {100, 256, 24}, to[3] = {400, 256, 24};
  edict* crate = Box(3, 300, 256, 24, 16, SOLID_BOX);
  TTraceResult t = SV_MoveTrace(from, mins, maxs, to, TRACE_ALL, nullptr);
  EXPECT_EQ(t.ent, crate);
  // Both boxes reach 16 towards each other: 300 - 32 - 1/32 = 267.96875.
  EXPECT_NEAR(t.endpos[0], 300 - 32 - TRACE_DIST_EPSILON, 1e-3);
  t = SV_MoveTrace(from, mins, maxs, to, TRACE_NOMONSTERS, nullptr);
  EXPECT_EQ(t.fraction, 1) << "boxes are passed through without monsters";
  // Into the floor: the world is hit.
  float down[3] = {100, 256, -50};
  t = SV_MoveTrace(from, mins, maxs, down, TRACE_ALL, nullptr);
  EXPECT_EQ(t.ent, sv.edicts);
  // With its origin at 24 the box already stands on the floor, so it cannot move down at all.
  EXPECT_EQ(t.fraction, 0);
  // Starting inside a wall.
  float wall[3] = {-8, 256, 100};
  t = SV_MoveTrace(wall, vec3_origin, vec3_origin, wall, TRACE_ALL, nullptr);
  EXPECT_TRUE(t.startsolid);
  EXPECT_TRUE(t.allsolid);
  EXPECT_EQ(t.fraction, 1);
  // The world is named as the entity even though the fraction is 1, because the trace started in
  // solid.
  EXPECT_EQ(t.ent, sv.edicts);
}

TEST_F(WorldEntities, MissilesHitMonstersWithAWiderBox) {
  edict* monster = Box(4, 300, 256, 100, 16, SOLID_SLIDEBOX);
  E_Float(monster, fld_flags) = FLAG_MONSTER;
  SV_LinkEntity(monster, false);
  float from[3] = {100, 276, 100}, to[3] = {400, 276, 100};  // 20 to the side of its middle
  // The monster's side is at y = 272, so a point moving along y = 276 misses it by 4.
  EXPECT_EQ(SV_MoveTrace(from, vec3_origin, vec3_origin, to, TRACE_ALL, nullptr).fraction, 1);
  TTraceResult t = SV_MoveTrace(from, vec3_origin, vec3_origin, to, TRACE_MISSILE, nullptr);
  EXPECT_EQ(t.ent, monster);
  // For a missile trace the monster's box grows by 15 each way. Its side is then at 287, so the
  // path is hit, and the hit comes 15 units sooner: 300 - 16 - 15 - 1/32 = 268.96875.
  EXPECT_NEAR(t.endpos[0], 300 - 16 - 15 - TRACE_DIST_EPSILON, 1e-3);
}

TEST_F(WorldEntities, OwnersAndTheirMissilesPassThroughEachOther) {
  edict* a = Box(5, 100, 256, 100, 8, SOLID_BOX);
  edict* b = Box(6, 250, 256, 100, 8, SOLID_BOX);
  edict* owner = Box(7, 350, 256, 100, 8, SOLID_BOX);
  // A chain of owners: b belongs to a, and a belongs to owner.
  E_Int(b, fld_owner) = EDICT_TO_PROG(a);
  E_Int(a, fld_owner) = EDICT_TO_PROG(owner);
  float mins[3] = {-8, -8, -8}, maxs[3] = {8, 8, 8};
  float from[3] = {100, 256, 100}, to[3] = {450, 256, 100};
  TTraceResult t = SV_MoveTrace(from, mins, maxs, to, TRACE_ALL, a);
  // Ignoring a skips a itself, then b because a owns it, then owner because it owns a. Nothing is
  // left in the way.
  EXPECT_EQ(t.fraction, 1);
  t = SV_MoveTrace(from, mins, maxs, to, TRACE_ALL, nullptr);
  // Without ignoring anything, it starts inside a (kept as start solid) and hits b.
  EXPECT_EQ(t.ent, b);
  EXPECT_TRUE(t.startsolid);
  // Ignoring b passes only b: the owner further on is hit.
  float from2[3] = {180, 256, 100};
  t = SV_MoveTrace(from2, mins, maxs, to, TRACE_ALL, b);
  EXPECT_EQ(t.ent, owner);
}

TEST_F(WorldEntities, BrushEntitiesCollideWithTheirOwnHullsWhereverTheyAre) {
  edict* d = Ent(8);
  E_Float(d, fld_solidity) = SOLID_BSP;
  E_Float(d, fld_move_kind) = MOVETYPE_PUSH;
  // Model 2 is the door, so traces use its hulls; the box copied below serves for finding the
  // entity in the area tree.
  E_Float(d, fld_model_number) = 2;
  Vec_Copy(door->mins, E_Vector(d, fld_box_min));
  Vec_Copy(door->maxs, E_Vector(d, fld_box_max));
  SV_LinkEntity(d, false);
  float mins[3] = {-16, -16, -24}, maxs[3] = {16, 16, 32};
  float from[3] = {850, 350, 24}, to[3] = {980, 350, 24};
  TTraceResult t = SV_MoveTrace(from, mins, maxs, to, TRACE_ALL, nullptr);
  EXPECT_EQ(t.ent, d);
  EXPECT_NEAR(t.endpos[0], 900 - 16 - TRACE_DIST_EPSILON, 1e-3);
  Set(E_Vector(d, fld_position), 0, 0, 150);
  // Without this link the tree would still hold the box of the old position.
  SV_LinkEntity(d, false);
  EXPECT_EQ(SV_MoveTrace(from, mins, maxs, to, TRACE_ALL, nullptr).fraction, 1);
  // The door goes back into the path first, since the check below only runs for an entity that the
  // trace tests.
  Set(E_Vector(d, fld_position), 0, 0, 0);
  SV_LinkEntity(d, false);
  E_Float(d, fld_move_kind) = 0;
  EXPECT_EXIT(SV_MoveTrace(from, mins, maxs, to, TRACE_ALL, nullptr), testing::ExitedWithCode(1),
              "SOLID_BSP without MOVETYPE_PUSH");
}

TEST_F(WorldEntities, TestPositionFindsBoxesStuckInTheWorld) {
  edict* in = Box(9, 256, 256, 100, 16, SOLID_SLIDEBOX);
  // A null result means that the box fits; otherwise the entity it is stuck in is returned.
  EXPECT_EQ(SV_TestPosition(in), nullptr);
  // At x = 8 a box reaching 16 to the side extends to -8, inside the wall, so the world is
  // returned.
  edict* stuck = Box(10, 8, 256, 100, 16, SOLID_SLIDEBOX);
  EXPECT_EQ(SV_TestPosition(stuck), sv.edicts);
}

TEST_F(WorldEntities, ATriggerInTheSolidListIsFatal) {
  edict* e = Box(11, 256, 256, 100, 16, SOLID_BOX);
  // The entity was linked as a solid box and is not linked again, so it stays in the solid list
  // and the trace below runs into it.
  E_Float(e, fld_solidity) = SOLID_TRIGGER;  // changed behind the tree's back
  float from[3] = {200, 256, 100}, to[3] = {300, 256, 100};
  EXPECT_EXIT(SV_MoveTrace(from, vec3_origin, vec3_origin, to, TRACE_ALL, nullptr), testing::ExitedWithCode(1),
              "Trigger in clipping list");
}

}  // namespace
