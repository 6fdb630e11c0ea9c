// Vector and angle math, the plane-side test and the CRC.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "crc.h"
#include "mathlib.h"

namespace {

// The tolerance is absolute, 1e-5 on each axis, so a sine or cosine that misses 0 by a rounding
// error still passes.
void ExpectVec(const float* v, float x, float y, float z) {
  EXPECT_NEAR(v[0], x, 1e-5f);
  EXPECT_NEAR(v[1], y, 1e-5f);
  EXPECT_NEAR(v[2], z, 1e-5f);
}

TEST(Vectors, Arithmetic) {
  const float a[3] = {1, 2, 3}, b[3] = {4, 5, 6};
  float out[3];
  EXPECT_FLOAT_EQ(Vec_Dot(a, b), 32.0f);
  Vec_Cross(a, b, out);
  ExpectVec(out, -3, 6, -3);
  Vec_Add(a, b, out);
  ExpectVec(out, 5, 7, 9);
  Vec_Subtract(a, b, out);
  ExpectVec(out, -3, -3, -3);
  Vec_Scale(a, 2, out);
  ExpectVec(out, 2, 4, 6);
  Vec_MulAdd(a, 0.5f, b, out);
  ExpectVec(out, 3, 4.5f, 6);
  Vec_Copy(b, out);
  ExpectVec(out, 4, 5, 6);
  const float three[3] = {3, 4, 0};
  EXPECT_FLOAT_EQ(Vec_Length(three), 5.0f);
  const float mins[3] = {-16, -16, -24}, maxs[3] = {16, 8, 32};
  // The radius takes the larger magnitude on each axis: 16 from x, 16 from the -16 side of y, and
  // 32 from the top of z, not 24.
  EXPECT_FLOAT_EQ(Vec_BoundsRadius(mins, maxs), std::sqrt(16.0f * 16 + 16 * 16 + 32 * 32));
}

TEST(Vectors, NormalizeReturnsTheOldLength) {
  float v[3] = {0, 3, 4};
  EXPECT_FLOAT_EQ(Vec_Normalize(v), 5.0f);
  ExpectVec(v, 0, 0.6f, 0.8f);
  float zero[3] = {0, 0, 0};
  // A zero vector has no direction, so it must come back unchanged with length 0 instead of being
  // divided by its length.
  EXPECT_FLOAT_EQ(Vec_Normalize(zero), 0.0f);
  ExpectVec(zero, 0, 0, 0);
}

TEST(Angles, AngleMod) {
  EXPECT_FLOAT_EQ(AngleMod(-90), 270.0f);
  EXPECT_FLOAT_EQ(AngleMod(720), 0.0f);
  // Angles snap down to steps of 360/65536 degrees: 0.5 is 91.02 steps, which becomes 91.
  EXPECT_FLOAT_EQ(AngleMod(0.5f), 91 * 360.0f / 65536);
  EXPECT_FLOAT_EQ(AngleMod(360 + 45), 45.0f);
  // This is -0.018 of a step. Cutting towards zero gives step 0, where rounding down would wrap to
  // almost 360.
  EXPECT_FLOAT_EQ(AngleMod(-1e-4f), 0.0f);
}

TEST(Angles, VectorsOfAView) {
  float f[3], r[3], u[3];
  const float level[3] = {0, 0, 0};
  AngleToVectors(level, f, r, u);
  ExpectVec(f, 1, 0, 0);
  ExpectVec(r, 0, -1, 0);
  ExpectVec(u, 0, 0, 1);
  const float yaw90[3] = {0, 90, 0};
  AngleToVectors(yaw90, f, r, u);
  ExpectVec(f, 0, 1, 0);
  ExpectVec(r, 1, 0, 0);
  const float down[3] = {90, 0, 0};  // positive pitch looks down
  AngleToVectors(down, f, nullptr, u);
  ExpectVec(f, 0, 0, -1);
  ExpectVec(u, 1, 0, 0);
  const float rolled[3] = {0, 0, 90};
  AngleToVectors(rolled, nullptr, r, u);
  ExpectVec(r, 0, 0, -1);
  ExpectVec(u, 0, -1, 0);
  const float any[3] = {30, 60, 10};
  AngleToVectors(any, f, r, u);
  EXPECT_NEAR(Vec_Dot(f, r), 0, 1e-6f);
  EXPECT_NEAR(Vec_Dot(f, u), 0, 1e-6f);
  EXPECT_NEAR(Vec_Length(r), 1, 1e-6f);
}

TEST(Vectors, PerpendicularProjectionAndRotation) {
  const float z[3] = {0, 0, 1};
  float p[3];
  Vec_Perpendicular(p, z);
  ExpectVec(p, 1, 0, 0);  // the first axis wins ties
  const float tilted[3] = {0.6f, 0.0f, 0.8f};
  Vec_Perpendicular(p, tilted);
  EXPECT_NEAR(Vec_Dot(p, tilted), 0, 1e-6f);
  EXPECT_NEAR(Vec_Length(p), 1, 1e-6f);
  const float point[3] = {1, 2, 3}, longNormal[3] = {0, 0, 2};
  // The normal need not be a unit vector: the dot product 6 over the squared length 4 is 1.5, and
  // 1.5 times the normal takes 3 off z.
  Vec_ProjectOnPlane(p, point, longNormal);
  ExpectVec(p, 1, 2, 0);
  const float x[3] = {1, 0, 0};
  Vec_RotateAround(p, z, x, 90);
  ExpectVec(p, 0, 1, 0);
  Vec_RotateAround(p, x, point, 180);
  ExpectVec(p, 1, -2, -3);
}

TEST(Vectors, MatrixProduct) {
  const float a[3][3] = {{1, 2, 0}, {0, 1, 0}, {0, 0, 2}};
  const float b[3][3] = {{1, 0, 0}, {3, 1, 0}, {0, 0, 1}};
  float out[3][3];
  Mat_Concat(a, b, out);
  // The first row is row 0 of a times b: 1*1 + 2*3 = 7 and 2*1 = 2. The product the other way
  // round would start with 1, 2, 0.
  ExpectVec(out[0], 7, 2, 0);
  ExpectVec(out[1], 3, 1, 0);
  ExpectVec(out[2], 0, 0, 2);
}

TPlane MakePlane(float nx, float ny, float nz, float dist, std::uint8_t type) {
  TPlane plane{{nx, ny, nz}, dist, type, 0, {0, 0}};
  // The sign bits must match the normal, because the full box test depends on them.
  plane.signbits = Plane_SignBits(plane.normal);
  return plane;
}

TEST(PlaneSide, BoxAgainstPlanes) {
  const float mins[3] = {-10, -10, -10}, maxs[3] = {10, 10, 10};
  struct Case {
    TPlane plane;
    int side;
  } cases[] = {
      {MakePlane(1, 0, 0, -20, PLANE_X), 1},   {MakePlane(1, 0, 0, 20, PLANE_X), 2},
      {MakePlane(1, 0, 0, 0, PLANE_X), 3},     {MakePlane(0, -1, 0, -10, PLANE_Y), 1},  // touching counts as in front
      {MakePlane(0, -1, 0, 10, PLANE_Y), 3},   {MakePlane(0, -1, 0, 10.5f, PLANE_Y), 2},
      {MakePlane(0.6f, 0.8f, 0, 13, PLANE_ANYY), 3}, {MakePlane(0.6f, 0.8f, 0, 15, PLANE_ANYY), 2},
      {MakePlane(0.6f, -0.8f, 0, 20, PLANE_ANYY), 2}, {MakePlane(-0.6f, -0.8f, 0, -14.1f, PLANE_ANYY), 1},
      {MakePlane(0, 0, 1, 10, PLANE_Z), 3},
  };
  // The result has bit 1 for a part in front and bit 2 for a part behind, so 3 means the plane
  // cuts the box. For the normal (0.6, 0.8, 0) the corners reach from -14 to 14: distance 13 cuts,
  // 15 leaves the box behind.
  for (const Case& c : cases) {
    EXPECT_EQ(BoxOnPlaneSide(mins, maxs, &c.plane), c.side) << c.plane.dist;
  }
  // The shortcut for axial planes: the distance on a face is in front or behind.
  const TPlane onMin = MakePlane(1, 0, 0, -10, PLANE_X);
  const TPlane onMax = MakePlane(1, 0, 0, 10, PLANE_X);
  const TPlane inside = MakePlane(0, 0, 1, 3, PLANE_Z);
  EXPECT_EQ(BoxOnPlaneSideFast(mins, maxs, &onMin), 1);
  // The full test calls a box that touches from behind 3, as for the z plane at 10 above; the
  // shortcut answers 2.
  EXPECT_EQ(BoxOnPlaneSideFast(mins, maxs, &onMax), 2);
  EXPECT_EQ(BoxOnPlaneSideFast(mins, maxs, &inside), 3);
  const TPlane slanted = MakePlane(0.6f, 0.8f, 0, 13, PLANE_ANYY);
  EXPECT_EQ(BoxOnPlaneSideFast(mins, maxs, &slanted), 3);
}

TEST(PlaneSideDeathTest, BadSignBitsAreFatal) {
  const float mins[3] = {0, 0, 0}, maxs[3] = {1, 1, 1};
  TPlane plane = MakePlane(1, 0, 0, 0, PLANE_ANYX);
  plane.signbits = 8;
  // Three axes give sign bits from 0 to 7, so 8 is the first bad value. The fatal exit happens in
  // a child process.
  EXPECT_EXIT(BoxOnPlaneSide(mins, maxs, &plane), testing::ExitedWithCode(1), "BoxOnPlaneSide:  Bad signbits");
}

// --- CRC -----------------------------------------------------------------------------

TEST(Crc, CheckValues) {
  EXPECT_EQ(CRC_Block("abc", 3), 0x514A);
  EXPECT_EQ(CRC_Block("123456789", 9), 0x29B1);
  // With no bytes the start value comes back unchanged.
  EXPECT_EQ(CRC_Block("", 0), 0xFFFF);
  std::uint16_t crc;
  CRC_Start(crc);
  for (const char c : std::string_view("abc")) CRC_AddByte(crc, static_cast<std::uint8_t>(c));
  EXPECT_EQ(crc, 0x514A);
}

TEST(Crc, TableOfThePolynomial) {
  // From a zero state one byte gives that byte's table entry.
  struct Case {
    std::uint8_t byte;
    std::uint16_t entry;
  } cases[] = {{0x00, 0x0000}, {0x01, 0x1021}, {0x02, 0x2042}, {0x10, 0x1231},
               {0x80, 0x9188}, {0xFE, 0x0ED1}, {0xFF, 0x1EF0}};
  // Entry 0x10 shows the reduction: 0x1021 shifted left by four loses its top bit, and 0x0210 xor
  // 0x1021 is 0x1231.
  for (const Case& c : cases) {
    std::uint16_t crc = 0;
    CRC_AddByte(crc, c.byte);
    EXPECT_EQ(crc, c.entry) << int(c.byte);
  }
}

}  // namespace
