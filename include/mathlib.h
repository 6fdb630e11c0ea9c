// Vector and angle math on three single-precision floats; angles are degrees
// as pitch, yaw, roll. The routines take plain float pointers so that they work
// on arrays and on the vector cells of entity records alike.
#pragma once

#include <cstdint>

using TVec3 = float[3];

constexpr double MATH_PI = 3.14159265358979323846;

inline constexpr float vec3_origin[3] = {0.0f, 0.0f, 0.0f};

float Vec_Dot(const float* a, const float* b);
void Vec_Cross(const float* a, const float* b, float* out);
void Vec_Add(const float* a, const float* b, float* out);
void Vec_Subtract(const float* a, const float* b, float* out);  // out = a - b
void Vec_Copy(const float* in, float* out);
void Vec_Scale(const float* in, float scale, float* out);
float Vec_Length(const float* v);
// out = a + scale * b
void Vec_MulAdd(const float* a, float scale, const float* b, float* out);
// Scales v to unit length and returns the old length; a zero vector stays zero.
float Vec_Normalize(float* v);

// Forward, right and up of a view at these angles; any output may be null.
void AngleToVectors(const float* angles, float* forward, float* right, float* up);
// The angle reduced to 0..360 in steps of 1/65536 turn.
float AngleMod(float a);

// out = p without its component along normal.
void Vec_ProjectOnPlane(float* out, const float* p, const float* normal);
// A unit vector perpendicular to v (v should be normalized).
void Vec_Perpendicular(float* out, const float* v);
// point rotated by degrees around axis (a unit vector).
void Vec_RotateAround(float* out, const float* axis, const float* point, float degrees);
// out = a * b for 3x3 matrices.
void Mat_Concat(const float a[3][3], const float b[3][3], float out[3][3]);
// Length of the vector of per-axis maxima of absolute values.
float Vec_BoundsRadius(const float* mins, const float* maxs);

// --- planes ---------------------------------------------------------------------

// Plane types: axial planes store the axis, others PLANE_ANYX.. by the largest
// normal component.
constexpr std::uint8_t PLANE_X = 0;
constexpr std::uint8_t PLANE_Y = 1;
constexpr std::uint8_t PLANE_Z = 2;
constexpr std::uint8_t PLANE_ANYX = 3;
constexpr std::uint8_t PLANE_ANYY = 4;
constexpr std::uint8_t PLANE_ANYZ = 5;

struct TPlane {
  float normal[3];
  float dist;
  std::uint8_t type;      // PLANE_X..PLANE_Z for an axial plane, larger otherwise
  std::uint8_t signbits;  // bit i set when normal[i] < 0
  std::uint8_t pad[2];
};
static_assert(sizeof(TPlane) == 20);

// The sign bits of a normal (bit i set when component i is negative).
std::uint8_t Plane_SignBits(const float* normal);

// 1 when the box lies entirely in front of the plane, 2 entirely behind, 3
// when it crosses. Sign bits above 7 are fatal.
int BoxOnPlaneSide(const float* mins, const float* maxs, const TPlane* plane);
// The same, with a shortcut for axial planes.
int BoxOnPlaneSideFast(const float* mins, const float* maxs, const TPlane* plane);
