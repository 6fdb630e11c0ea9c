// Planes, convex polygons and brush shapes.
#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "kovmap.h"

namespace kovmap {

// Turns brush sides, given as planes, into convex polygons, bounds and grown clip shapes, and
// formats the messages that go with them. PlaneSet::Find gives every side a shared plane index,
// BrushWindings cuts a huge starting polygon for each side down by the brush's other planes, and
// FinishBrushes derives bounds, errors and a trimmed side list from the result. ExpandBrush starts
// from those bounds, so it has to run after FinishBrushes.
std::string Format(const char* fmt, ...) {
  char buf[2048];
  va_list ap;
  va_start(ap, fmt);
  // Longer text is cut at 2047 characters plus the terminator.
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  return buf;
}

// --- planes ---------------------------------------------------------------------------

namespace {

constexpr double NORMAL_EPSILON = 1e-5;
constexpr double DIST_EPSILON = 0.01;

// The exact comparisons with 1 rely on SnapPlane having run first; a normal that is only nearly
// axial would get a type from 3 up. Ties go to the earlier axis, so (0.707, 0.707, 0) is type 3.
int PlaneType(Vec3 n) {
  if (n.x == 1 || n.x == -1) return 0;
  if (n.y == 1 || n.y == -1) return 1;
  if (n.z == 1 || n.z == -1) return 2;
  double ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
  if (ax >= ay && ax >= az) return 3;
  if (ay >= ax && ay >= az) return 4;
  return 5;
}

// Snaps near-axial normals and near-integer distances so that planes built from
// different brushes meet exactly.
void SnapPlane(Vec3& n, double& d) {
  for (int i = 0; i < 3; i++) {
    if (std::fabs(n[i] - 1) < NORMAL_EPSILON) {
      n = Vec3{};
      n[i] = 1;
      break;
    }
    if (std::fabs(n[i] + 1) < NORMAL_EPSILON) {
      n = Vec3{};
      n[i] = -1;
      break;
    }
  }
  // A distance of 63.996 becomes 64, while 63.98 is left as it is.
  double r = std::round(d);
  if (std::fabs(d - r) < DIST_EPSILON) d = r;
}

// The canonical orientation: axial normals point up their axis, others have
// their largest component positive.
bool IsCanonical(Vec3 n) {
  int t = PlaneType(n);
  // Types 3 to 5 map back to axes 0 to 2: (-0.6, 0.8, 0) has type 4, so axis 1 decides, and 0.8
  // makes it canonical.
  int axis = t < 3 ? t : t - 3;
  return n[axis] > 0;
}

// Buckets are 8 units wide. Rounding down keeps them the same width across zero: 20 lands in
// bucket 2 and -20 in bucket -3.
int64_t PlaneHash(double d) { return int64_t(std::floor(d / 8)); }

}  // namespace

// Returns a stored plane within tolerance, or appends the plane together with its flip. Appending
// may reallocate planes_, so a reference from operator[] must not be used after a call; indices
// stay valid.
int PlaneSet::Find(Vec3 normal, double dist) {
  SnapPlane(normal, dist);
  // Two distances within tolerance can fall on either side of a bucket boundary, so the
  // neighbouring buckets are searched too.
  for (int64_t h = PlaneHash(dist) - 1; h <= PlaneHash(dist) + 1; h++) {
    auto range = hash_.equal_range(h);
    for (auto it = range.first; it != range.second; ++it) {
      const Plane& p = planes_[it->second];
      if (std::fabs(p.dist - dist) < DIST_EPSILON && std::fabs(p.normal.x - normal.x) < NORMAL_EPSILON &&
          std::fabs(p.normal.y - normal.y) < NORMAL_EPSILON &&
          std::fabs(p.normal.z - normal.z) < NORMAL_EPSILON)
        return it->second;
    }
  }
  Plane a{normal, dist, PlaneType(normal)};
  Plane b{-normal, -dist, a.type};
  int base = int(planes_.size());
  // The canonical plane must take the even slot for `index ^ 1` to work. For normal (-1, 0, 0) and
  // distance -64, the flip (1, 0, 0) at 64 is stored at base and the caller gets base + 1.
  if (IsCanonical(normal)) {
    planes_.push_back(a);
    planes_.push_back(b);
    hash_.emplace(PlaneHash(a.dist), base);
    hash_.emplace(PlaneHash(b.dist), base + 1);
    return base;
  }
  planes_.push_back(b);
  planes_.push_back(a);
  hash_.emplace(PlaneHash(b.dist), base);
  hash_.emplace(PlaneHash(a.dist), base + 1);
  return base + 1;
}

// --- windings ---------------------------------------------------------------------------

Winding BaseWinding(const Plane& p) {
  int axis = 0;
  double best = -1;
  for (int i = 0; i < 3; i++) {
    if (std::fabs(p.normal[i]) > best) {
      best = std::fabs(p.normal[i]);
      axis = i;
    }
  }
  Vec3 up{};
  // Starts from z, or from x when the normal is mostly z, so the start is never parallel to the
  // normal and the projection below leaves something to normalize.
  up[axis == 2 ? 0 : 2] = 1;
  up = Normalize(up - p.normal * Dot(up, p.normal));
  Vec3 right = Cross(up, p.normal);
  Vec3 org = p.normal * p.dist;
  up = up * BASE_EXTENT;
  right = right * BASE_EXTENT;
  // Clockwise seen from the front.
  return {org - right + up, org + right + up, org + right - up, org - right - up};
}

// Both outputs are cleared before w is read, so neither may be the same object as w. Points within
// eps of the plane go to both parts. A polygon with no point beyond eps in front goes whole to
// back, even if all of it lies on the plane.
void SplitWinding(const Winding& w, const Plane& p, Winding& front, Winding& back, double eps) {
  front.clear();
  back.clear();
  size_t n = w.size();
  std::vector<double> dists(n + 1);
  std::vector<int> sides(n + 1);
  int counts[3] = {0, 0, 0};
  for (size_t i = 0; i < n; i++) {
    double d = Dot(w[i], p.normal) - p.dist;
    dists[i] = d;
    sides[i] = d > eps ? 0 : d < -eps ? 1 : 2;
    counts[sides[i]]++;
  }
  // Repeating the first entry lets the last edge read sides[i + 1] without wrapping.
  dists[n] = dists[0];
  sides[n] = sides[0];
  if (!counts[0]) {
    back = w;
    return;
  }
  if (!counts[1]) {
    front = w;
    return;
  }
  for (size_t i = 0; i < n; i++) {
    const Vec3& p1 = w[i];
    if (sides[i] == 2) {
      front.push_back(p1);
      back.push_back(p1);
      continue;
    }
    (sides[i] == 0 ? front : back).push_back(p1);
    if (sides[i + 1] == 2 || sides[i + 1] == sides[i]) continue;
    const Vec3& p2 = w[(i + 1) % n];
    // The two ends are on opposite sides here, so the divisor is not zero. Distances 3 and -1 give
    // t = 3 / 4, three quarters of the way to p2.
    double t = dists[i] / (dists[i] - dists[i + 1]);
    Vec3 mid;
    for (int j = 0; j < 3; j++) {
      // Exact on axial planes so that shared edges meet.
      if (p.normal[j] == 1)
        mid[j] = p.dist;
      else if (p.normal[j] == -1)
        mid[j] = -p.dist;
      else
        mid[j] = p1[j] + t * (p2[j] - p1[j]);
    }
    front.push_back(mid);
    back.push_back(mid);
  }
  // One or two points enclose no area, so such a remnant counts as nothing.
  if (front.size() < 3) front.clear();
  if (back.size() < 3) back.clear();
}

Winding ClipWinding(const Winding& w, const Plane& p, bool keepFront, double eps) {
  Winding f, b;
  SplitWinding(w, p, f, b, eps);
  if (keepFront) {
    if (f.empty() && b.empty() && !w.empty()) return w;  // on the plane
    return f;
  }
  if (f.empty() && b.empty() && !w.empty()) return w;
  return b;
}

double WindingArea(const Winding& w) {
  double area = 0;
  // Sums a fan of triangles around the first point, which is right for convex polygons only; fewer
  // than three points give 0.
  for (size_t i = 2; i < w.size(); i++) area += 0.5 * Length(Cross(w[i - 1] - w[0], w[i] - w[0]));
  return area;
}

Vec3 WindingCenter(const Winding& w) {
  Vec3 c;
  for (const Vec3& p : w) c = c + p;
  // This is the mean of the corners, not the centroid of the area, so closely spaced corners pull
  // it their way.
  return w.empty() ? c : c * (1.0 / double(w.size()));
}

int WindingSide(const Winding& w, const Plane& p, double eps) {
  bool front = false, back = false;
  for (const Vec3& v : w) {
    double d = Dot(v, p.normal) - p.dist;
    if (d > eps) front = true;
    if (d < -eps) back = true;
  }
  if (front && back) return 2;
  if (front) return 1;
  if (back) return -1;
  return 0;
}

// A polygon needs three edges longer than 0.2 units to count as more than a sliver.
bool WindingTiny(const Winding& w) {
  if (w.size() < 3) return true;
  int edges = 0;
  for (size_t i = 0; i < w.size(); i++) {
    if (Length(w[(i + 1) % w.size()] - w[i]) > 0.2) edges++;
  }
  return edges < 3;
}

// --- brushes ----------------------------------------------------------------------------

std::vector<Winding> BrushWindings(const PlaneSet& planes, const std::vector<Side>& sides) {
  // The result runs parallel to sides, with empty entries kept, because callers match windings to
  // sides by index.
  std::vector<Winding> out(sides.size());
  for (size_t i = 0; i < sides.size(); i++) {
    Winding w = BaseWinding(planes[sides[i].plane]);
    for (size_t j = 0; j < sides.size() && !w.empty(); j++) {
      if (j == i) continue;
      if (sides[j].plane == sides[i].plane) {
        if (j < i) w.clear();  // a repeated plane: the first one stands
        continue;
      }
      if (sides[j].plane == (sides[i].plane ^ 1)) {
        w.clear();  // the brush is flat
        continue;
      }
      // Side planes face outward, so the part behind each one is kept. The tolerance is ten times
      // finer than ON_EPSILON.
      w = ClipWinding(w, planes[sides[j].plane], false, 0.001);
    }
    out[i] = w;
  }
  return out;
}

bool FinishBrushes(Map& map, std::string& error) {
  for (Entity& e : map.entities) {
    for (Brush& b : e.brushes) {
      std::vector<Winding> ws = BrushWindings(map.planes, b.sides);
      std::vector<Side> kept;
      // Inverted bounds, so the first point replaces both.
      b.mins = {1e30, 1e30, 1e30};
      b.maxs = {-1e30, -1e30, -1e30};
      for (size_t i = 0; i < ws.size(); i++) {
        if (ws[i].size() < 3) continue;
        kept.push_back(b.sides[i]);
        for (const Vec3& p : ws[i]) {
          for (int k = 0; k < 3; k++) {
            b.mins[k] = std::min(b.mins[k], p[k]);
            b.maxs[k] = std::max(b.maxs[k], p[k]);
          }
        }
      }
      // A closed solid has at least four faces.
      if (kept.size() < 4) {
        error = Format("%s:%d: error: brush is empty", map.file.c_str(), b.line);
        return false;
      }
      for (int k = 0; k < 3; k++) {
        // A side that nothing cuts off keeps corners from its starting polygon, whose half size of
        // 65536 is well past WORLD_EXTENT, so an open brush is caught here as well.
        if (b.mins[k] < -WORLD_EXTENT || b.maxs[k] > WORLD_EXTENT) {
          error = Format("%s:%d: error: brush is unbounded or reaches past %g units",
                         map.file.c_str(), b.line, WORLD_EXTENT);
          return false;
        }
        if (b.maxs[k] - b.mins[k] < 0.1) {
          error = Format("%s:%d: error: brush is empty", map.file.c_str(), b.line);
          return false;
        }
      }
      b.sides = kept;
    }
  }
  return true;
}

namespace {

void AddBevel(PlaneSet& planes, Brush& b, Vec3 normal, double dist) {
  int p = planes.Find(normal, dist);
  // Find returns equal indices for equal planes, so comparing indices is enough to avoid a
  // repeated side.
  for (const Side& s : b.sides)
    if (s.plane == p) return;
  Side s;
  s.plane = p;
  s.bevel = true;
  b.sides.push_back(s);
}

}  // namespace

// Grows the brush to cover every position of the box's origin at which the box would touch it. New
// planes may be added to the set.
Brush ExpandBrush(PlaneSet& planes, const Brush& src, const float mins[3], const float maxs[3]) {
  Brush b = src;
  std::vector<Winding> ws = BrushWindings(planes, b.sides);
  // Axial bevels: the box faces of the sum.
  for (int axis = 0; axis < 3; axis++) {
    Vec3 n{};
    n[axis] = 1;
    AddBevel(planes, b, n, src.maxs[axis]);
    AddBevel(planes, b, -n, -src.mins[axis]);
  }
  // Edge bevels: each brush edge swept along each axis.
  std::vector<Vec3> points;
  for (const Winding& w : ws) points.insert(points.end(), w.begin(), w.end());
  for (const Winding& w : ws) {
    for (size_t i = 0; i < w.size(); i++) {
      Vec3 edge = w[(i + 1) % w.size()] - w[i];
      if (Length(edge) < 0.5) continue;
      edge = Normalize(edge);
      for (int axis = 0; axis < 3; axis++) {
        Vec3 a{};
        a[axis] = 1;
        // Box edges are axial, so a slanted face of the grown shape can be spanned by a brush edge
        // and an axis. A nearly parallel pair gives no usable normal and is skipped.
        Vec3 n = Cross(edge, a);
        if (Length(n) < 0.1) continue;
        n = Normalize(n);
        for (int sign = 0; sign < 2; sign++) {
          Vec3 nn = sign ? -n : n;
          double d = Dot(w[i], nn);
          bool outside = true;
          for (const Vec3& p : points) {
            // The candidate plane is kept only if no brush point lies more than 0.01 in front of
            // it; otherwise it would cut into the brush.
            if (Dot(p, nn) - d > 0.01) {
              outside = false;
              break;
            }
          }
          if (outside) AddBevel(planes, b, nn, d);
        }
      }
    }
  }
  // Push every plane out by the box.
  for (Side& s : b.sides) {
    const Plane& p = planes[s.plane];
    double d = p.dist;
    // Uses the box corner that reaches furthest against the normal. With mins.x = -16 and maxs.x =
    // 16, the normals (1, 0, 0) and (-1, 0, 0) both move out by 16.
    for (int k = 0; k < 3; k++) d += p.normal[k] >= 0 ? -mins[k] * p.normal[k] : -maxs[k] * p.normal[k];
    // Find takes the normal by value, so p may be invalidated by the call without harm.
    s.plane = planes.Find(p.normal, d);
  }
  for (int k = 0; k < 3; k++) {
    b.mins[k] = src.mins[k] - maxs[k];
    b.maxs[k] = src.maxs[k] - mins[k];
  }
  // Drop planes that no longer touch the grown shape.
  std::vector<Winding> grown = BrushWindings(planes, b.sides);
  std::vector<Side> kept;
  for (size_t i = 0; i < grown.size(); i++)
    if (grown[i].size() >= 3) kept.push_back(b.sides[i]);
  b.sides = kept;
  return b;
}

}  // namespace kovmap
