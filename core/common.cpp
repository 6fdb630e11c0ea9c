// Rounding and small math with single-precision results, the pseudo-random
// generator and intrusive doubly linked lists.
#include <climits>
#include <cmath>

#include "common.h"

namespace {

// A whole double to int, held to the int range (NaN gives 0).
int ToInt(double whole) {
  if (std::isnan(whole)) return 0;
  if (whole <= static_cast<double>(INT_MIN)) return INT_MIN;
  if (whole >= static_cast<double>(INT_MAX)) return INT_MAX;
  return static_cast<int>(whole);
}

std::int32_t random_seed = 0;

}  // namespace

// Independent of the FPU's rounding mode: a half goes to the even neighbour.
int Math_Round(double x) {
  if (!std::isfinite(x)) return ToInt(x);
  const double down = std::floor(x);
  const double fraction = x - down;
  if (fraction > 0.5) return ToInt(down + 1.0);
  if (fraction < 0.5) return ToInt(down);
  return ToInt(std::fmod(down, 2.0) == 0.0 ? down : down + 1.0);
}

int Math_Trunc(double x) { return ToInt(std::trunc(x)); }
int Math_Floor(double x) { return ToInt(std::floor(x)); }
int Math_Ceil(double x) { return ToInt(std::ceil(x)); }

float Math_Atan(float y) { return static_cast<float>(std::atan(static_cast<double>(y))); }
float Math_Atan2(float y, float x) { return static_cast<float>(std::atan2(static_cast<double>(y), x)); }
float Math_Tan(float x) { return static_cast<float>(std::tan(static_cast<double>(x))); }
float Math_Power(float base, float exponent) {
  return static_cast<float>(std::pow(static_cast<double>(base), static_cast<double>(exponent)));
}

bool Float_IsNaN(std::uint32_t bits) { return (bits & 0x7F800000u) == 0x7F800000u; }

int Sys_Random() {
  random_seed = static_cast<std::int32_t>(static_cast<std::uint32_t>(random_seed) * 214013u + 2531011u);
  return (random_seed / 65535) & 0x7FFF;
}

void Sys_SetRandomSeed(std::int32_t seed) { random_seed = seed; }

void Link_Clear(TLink* l) { l->prev = l->next = l; }

void Link_Remove(TLink* l) {
  l->next->prev = l->prev;
  l->prev->next = l->next;
}

void Link_InsertBefore(TLink* l, TLink* before) {
  l->next = before;
  l->prev = before->prev;
  l->prev->next = l;
  l->next->prev = l;
}
