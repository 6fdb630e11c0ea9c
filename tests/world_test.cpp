// Collision against maps compiled by kovmap from tests/maps/rooms.kmap:
// point contents and box traces in each hull agree with the known geometry.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "maps/fixture.h"
#include "progs.h"
#include "server.h"
#include "world.h"

namespace {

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
    door = Mod_LookupName("*1");
    sv.worldmodel = world;
  }

  static int Contents(int hull, float x, float y, float z) {
    float p[3] = {x, y, z};
    const THull* h = &world->hulls[hull];
    return SV_HullPointContents(h, h->firstclipnode, p);
  }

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
    EXPECT_EQ(Contents(0, c.p[0], c.p[1], c.p[2]), c.contents) << c.what;
    EXPECT_EQ(SV_PointContentsAt(c.p), c.contents) << c.what;
  }
}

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
  EXPECT_NEAR(t.endpos[2], 24 + TRACE_DIST_EPSILON, 1e-3);
  EXPECT_FLOAT_EQ(t.plane.normal[2], 1);
  EXPECT_FLOAT_EQ(t.plane.dist, 24);
  EXPECT_TRUE(t.inopen);
  // Hull 2 stands on the same floor with the same feet.
  t = Trace(world, 2, from, to);
  EXPECT_NEAR(t.endpos[2], 24 + TRACE_DIST_EPSILON, 1e-3);
}

TEST_F(World, StepsOfEighteenAndNineteenUnits) {
  // Landing on each step.
  float a0[3] = {96, 96, 100}, a1[3] = {96, 96, 0};
  EXPECT_NEAR(Trace(world, 1, a0, a1).endpos[2], 18 + 24 + TRACE_DIST_EPSILON, 1e-3);
  float b0[3] = {224, 96, 100}, b1[3] = {224, 96, 0};
  EXPECT_NEAR(Trace(world, 1, b0, b1).endpos[2], 19 + 24 + TRACE_DIST_EPSILON, 1e-3);
  // A box lifted by 18 units passes over the lower step and not over the higher one.
  float c0[3] = {20, 96, 42}, c1[3] = {160, 96, 42};
  EXPECT_EQ(Trace(world, 1, c0, c1).fraction, 1);
  float d0[3] = {150, 96, 42}, d1[3] = {300, 96, 42};
  TTraceResult t = Trace(world, 1, d0, d1);
  EXPECT_LT(t.fraction, 1);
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
  double d = -150 / len + (16 * 0.5 + 24) / len;
  double z = (d + 0.5 / len * 350) / (1 / len);
  EXPECT_NEAR(t.endpos[2], z, 0.05);
  EXPECT_NEAR(t.plane.normal[1], n[1] / len, 1e-4);
  EXPECT_NEAR(t.plane.normal[2], n[2] / len, 1e-4);
  EXPECT_GT(t.plane.normal[2], 0.7f);  // a floor for the physics
}

TEST_F(World, ACorridorAsWideAsTheBoxLetsOnlyPointsThrough) {
  // Hull 1's box is 32 wide, like the corridor: touching both walls, it cannot enter.
  float from[3] = {400, 256, 24}, to[3] = {700, 256, 24};
  TTraceResult t = Trace(world, 1, from, to);
  EXPECT_LT(t.fraction, 1);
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
  EXPECT_EQ(t.fraction, 1);
  EXPECT_TRUE(t.inwater);
  EXPECT_TRUE(t.inopen);
  float low[3] = {850, 150, 0};
  t = Trace(world, 1, from, low);
  EXPECT_NEAR(t.endpos[2], 24 + TRACE_DIST_EPSILON, 1e-3);
}

TEST_F(World, TheSkyStopsABoxLikeAWall) {
  float from[3] = {900, 256, 100}, to[3] = {900, 256, 300};
  TTraceResult t = Trace(world, 1, from, to);
  EXPECT_NEAR(t.endpos[2], 256 - 32 - TRACE_DIST_EPSILON, 1e-3);
  EXPECT_FLOAT_EQ(t.plane.normal[2], -1);
}

TEST_F(World, AZeroLengthTraceInsideAWallIsAllSolid) {
  float p[3] = {-8, 256, 100};
  TTraceResult t = Trace(world, 0, p, p);
  EXPECT_TRUE(t.startsolid);
  EXPECT_TRUE(t.allsolid);
  EXPECT_EQ(t.fraction, 1);
}

TEST_F(World, TheDoorSubmodelCollidesWhereItIsMoved) {
  ASSERT_EQ(door->type, mod_brush);
  EXPECT_NEAR(door->mins[0], 899, 1e-3);  // bounds spread by one unit
  EXPECT_NEAR(door->maxs[2], 101, 1e-3);
  float from[3] = {850, 350, 24}, to[3] = {980, 350, 24};
  TTraceResult t = Trace(door, 1, from, to);
  EXPECT_LT(t.fraction, 1);
  EXPECT_NEAR(t.endpos[0], 900 - 16 - TRACE_DIST_EPSILON, 1e-3);
  // Raised by 150 units it lets the box pass under it.
  float up[3] = {0, 0, 150};
  EXPECT_EQ(Trace(door, 1, from, to, up).fraction, 1);
  // Moved 50 units east it stops the box 50 units later.
  float east[3] = {50, 0, 0};
  EXPECT_NEAR(Trace(door, 1, from, to, east).endpos[0], 950 - 16 - TRACE_DIST_EPSILON, 1e-3);
}

}  // namespace
