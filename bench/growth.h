// How a cost grows with the size of the work: the exponent k of cost ~ size^k,
// fitted by least squares on logarithms (1 is linear, 2 quadratic).
#pragma once

#include <cmath>
#include <vector>

// NaN when fewer than two points have a positive size and cost.
inline double GrowthExponent(const std::vector<double>& sizes, const std::vector<double>& costs) {
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  int n = 0;
  for (size_t i = 0; i < sizes.size() && i < costs.size(); i++) {
    if (sizes[i] <= 0 || costs[i] <= 0) continue;
    const double x = std::log(sizes[i]), y = std::log(costs[i]);
    sx += x;
    sy += y;
    sxx += x * x;
    sxy += x * y;
    n++;
  }
  const double d = n * sxx - sx * sx;
  if (n < 2 || d <= 0) return std::nan("");
  return (n * sxy - sx * sy) / d;
}
