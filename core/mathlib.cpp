// Vector, angle and plane math.
#include "mathlib.h"

#include <cmath>

#include "common.h"
#include "sys.h"

float Vec_Dot(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The products go into locals before out is written, so out may be the same array as a or b.
void Vec_Cross(const float* a, const float* b, float* out) {
  const float x = a[1] * b[2] - a[2] * b[1];
  const float y = a[2] * b[0] - a[0] * b[2];
  const float z = a[0] * b[1] - a[1] * b[0];
  out[0] = x;
  out[1] = y;
  out[2] = z;
}

void Vec_Add(const float* a, const float* b, float* out) {
  for (int i = 0; i < 3; i++) out[i] = a[i] + b[i];
}

void Vec_Subtract(const float* a, const float* b, float* out) {
  for (int i = 0; i < 3; i++) out[i] = a[i] - b[i];
}

void Vec_Copy(const float* in, float* out) {
  for (int i = 0; i < 3; i++) out[i] = in[i];
}

// Each component is read before it is written, so in and out may be one array; Vec_Normalize
// relies on this.
void Vec_Scale(const float* in, float scale, float* out) {
  for (int i = 0; i < 3; i++) out[i] = in[i] * scale;
}

float Vec_Length(const float* v) { return std::sqrt(Vec_Dot(v, v)); }

void Vec_MulAdd(const float* a, float scale, const float* b, float* out) {
  for (int i = 0; i < 3; i++) out[i] = a[i] + scale * b[i];
}

// Returns the length from before the scaling. A zero vector is left as it is and gives 0, which
// avoids a division by zero.
float Vec_Normalize(float* v) {
  const float length = Vec_Length(v);
  if (length > 0.0f) Vec_Scale(v, 1.0f / length, v);
  return length;
}

// Angles are in degrees, ordered pitch, yaw, roll. An output passed as null is skipped. With all
// three angles 0, forward is (1, 0, 0), right is (0, -1, 0) and up is (0, 0, 1).
void AngleToVectors(const float* angles, float* forward, float* right, float* up) {
  constexpr double toRadians = MATH_PI * 2.0 / 360.0;
  const double yaw = angles[1] * toRadians, pitch = angles[0] * toRadians, roll = angles[2] * toRadians;
  const double sy = std::sin(yaw), cy = std::cos(yaw);
  const double sp = std::sin(pitch), cp = std::cos(pitch);
  const double sr = std::sin(roll), cr = std::cos(roll);
  if (forward != nullptr) {
    forward[0] = static_cast<float>(cp * cy);
    forward[1] = static_cast<float>(cp * sy);
    forward[2] = static_cast<float>(-sp);
  }
  if (right != nullptr) {
    right[0] = static_cast<float>(-sr * sp * cy + cr * sy);
    right[1] = static_cast<float>(-sr * sp * sy - cr * cy);
    right[2] = static_cast<float>(-sr * cp);
  }
  if (up != nullptr) {
    up[0] = static_cast<float>(cr * sp * cy + sr * sy);
    up[1] = static_cast<float>(cr * sp * sy - sr * cy);
    up[2] = static_cast<float>(cr * cp);
  }
}

// Snaps the angle to one of 65536 steps per turn; the mask then wraps it into 0 up to just below
// 360, negatives included. For -90 the step is -16384, masked to 49152, which gives 270.
float AngleMod(float a) {
  return static_cast<float>((360.0 / 65536.0) * (Math_Round(a * (65536.0 / 360.0)) & 65535));
}

// Dividing by the squared length means normal need not be a unit vector. For p (3, 0, 4) and
// normal (0, 0, 2), along is 8 / 4 = 2 and the result is (3, 0, 0).
void Vec_ProjectOnPlane(float* out, const float* p, const float* normal) {
  const float square = Vec_Dot(normal, normal);
  // A zero normal defines no plane, so p is passed through instead of being divided by 0.
  if (square == 0.0f) {
    Vec_Copy(p, out);
    return;
  }
  const float along = Vec_Dot(normal, p) / square;
  for (int i = 0; i < 3; i++) out[i] = p[i] - along * normal[i];
}

// Expects a unit vector. The coordinate axis where v is smallest is the one least parallel to it,
// so its projection stays well away from zero length. For (0, 0, 1) the first axis wins the tie
// and the result is (1, 0, 0).
void Vec_Perpendicular(float* out, const float* v) {
  int axis = 0;
  float smallest = 1.0f;
  for (int i = 0; i < 3; i++) {
    if (std::fabs(v[i]) < smallest) {
      axis = i;
      smallest = std::fabs(v[i]);
    }
  }
  float unit[3] = {0.0f, 0.0f, 0.0f};
  unit[axis] = 1.0f;
  Vec_ProjectOnPlane(out, unit, v);
  Vec_Normalize(out);
}

// out must not be a or b: their elements are still read after the first ones of out are written.
void Mat_Concat(const float a[3][3], const float b[3][3], float out[3][3]) {
  for (int i = 0; i < 3; i++) {
    for (int j = 0; j < 3; j++) out[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
  }
}

// Builds the frame (perpendicular, axis x perpendicular, axis), turns about its
// third vector and transforms back.
void Vec_RotateAround(float* out, const float* axis, const float* point, float degrees) {
  float vr[3], vu[3];
  Vec_Perpendicular(vr, axis);
  // This is vr cross axis, so the frame is mirrored, and the signs of s in turn are set to match.
  // About (0, 0, 1), 90 degrees takes (1, 0, 0) to (0, 1, 0).
  Vec_Cross(vr, axis, vu);
  const float frame[3][3] = {{vr[0], vu[0], axis[0]}, {vr[1], vu[1], axis[1]}, {vr[2], vu[2], axis[2]}};
  // The transpose serves as the inverse, which holds only while axis has unit length.
  const float inverse[3][3] = {{vr[0], vr[1], vr[2]}, {vu[0], vu[1], vu[2]}, {axis[0], axis[1], axis[2]}};
  const double radians = degrees * MATH_PI / 180.0;
  const float c = static_cast<float>(std::cos(radians)), s = static_cast<float>(std::sin(radians));
  const float turn[3][3] = {{c, s, 0.0f}, {-s, c, 0.0f}, {0.0f, 0.0f, 1.0f}};
  float partial[3][3], rotation[3][3];
  Mat_Concat(frame, turn, partial);
  Mat_Concat(partial, inverse, rotation);
  float result[3];
  for (int i = 0; i < 3; i++) result[i] = Vec_Dot(rotation[i], point);
  Vec_Copy(result, out);
}

// Radius of a sphere around the origin, not around the box's centre, that encloses the box. For
// (-16, -16, -24) to (16, 16, 32) the corner is (16, 16, 32) and the radius about 39.2.
float Vec_BoundsRadius(const float* mins, const float* maxs) {
  float corner[3];
  for (int i = 0; i < 3; i++) corner[i] = std::fmax(std::fabs(mins[i]), std::fabs(maxs[i]));
  return Vec_Length(corner);
}

// Bit i is set when component i is below zero, so (-0.6, 0, -0.8) gives 1 + 4 = 5. BoxOnPlaneSide
// picks corners by these bits, so they must be renewed whenever the normal changes.
std::uint8_t Plane_SignBits(const float* normal) {
  std::uint8_t bits = 0;
  for (int i = 0; i < 3; i++) {
    if (normal[i] < 0.0f) bits |= static_cast<std::uint8_t>(1 << i);
  }
  return bits;
}

// Returns 1 for in front, 2 for behind, 3 for both. dist1 belongs to the corner farthest along the
// normal, dist2 to the nearest. With normal (0, 0, 1), dist 10 and z from 0 to 20, they are 20 and
// 0, so the answer is 3.
int BoxOnPlaneSide(const float* mins, const float* maxs, const TPlane* plane) {
  if (plane->signbits > 7) Sys_Fatal("BoxOnPlaneSide:  Bad signbits");
  float dist1 = 0.0f, dist2 = 0.0f;
  for (int i = 0; i < 3; i++) {
    const bool negative = (plane->signbits >> i) & 1;
    dist1 += plane->normal[i] * (negative ? mins[i] : maxs[i]);
    dist2 += plane->normal[i] * (negative ? maxs[i] : mins[i]);
  }
  int sides = 0;
  if (dist1 >= plane->dist) sides = 1;
  if (dist2 < plane->dist) sides |= 2;
  return sides;
}

int BoxOnPlaneSideFast(const float* mins, const float* maxs, const TPlane* plane) {
  // A type below 3 is the index of the axis the normal points along, in the positive direction, so
  // one coordinate decides. A box touching the plane from behind gives 2 here, while the full test
  // gives 3.
  if (plane->type < 3) {
    if (plane->dist <= mins[plane->type]) return 1;
    if (plane->dist >= maxs[plane->type]) return 2;
    return 3;
  }
  return BoxOnPlaneSide(mins, maxs, plane);
}
