// Baked light: point lights with shadows cast by the world's opaque leaves, one
// sample every 16 texels, grouped by light style.
#include <algorithm>
#include <map>

#include "kovmap.h"

namespace kovmap {

namespace {

// True when the segment passes through an opaque leaf.
bool LineBlocked(const Map& map, const Node* n, Vec3 a, Vec3 b) {
  // Walks down the tree iteratively while both ends lie on one side of the plane, and recurses
  // only where the segment crosses, so recursion depth grows with crossings rather than tree
  // depth.
  while (!n->leaf) {
    const Plane& p = map.planes[n->plane];
    double da = Dot(a, p.normal) - p.dist, db = Dot(b, p.normal) - p.dist;
    if (da >= 0 && db >= 0) {
      n = n->children[0];
      continue;
    }
    if (da < 0 && db < 0) {
      n = n->children[1];
      continue;
    }
    // The signs of da and db differ here, so the divisor cannot be zero. With da = 30 and db =
    // -10, t is 0.75.
    double t = da / (da - db);
    Vec3 mid = a + (b - a) * t;
    int side = da < 0 ? 1 : 0;
    // The half holding a is tested by recursion; the loop then carries on with the half from mid
    // to b.
    if (LineBlocked(map, n->children[side], a, mid)) return true;
    n = n->children[side ^ 1];
    a = mid;
  }
  return Opaque(n);
}

const Node* LeafAt(const Map& map, const Node* n, Vec3 p) {
  while (!n->leaf) {
    const Plane& pl = map.planes[n->plane];
    n = n->children[Dot(p, pl.normal) - pl.dist > 0 ? 0 : 1];
  }
  return n;
}

// Both pointers are borrowed, so the face lists and the texinfo vector must not be resized while
// jobs run.
struct FaceJob {
  Face* face;
  const TexInfo* ti;
};

// Places a grid of sample points on the face, sums each light into a buffer for its style, then
// stores up to four styles as bytes. It writes only to its own face, which lets faces run in
// parallel.
void LightFace(const Map& map, const Tree& world, const FaceJob& job,
               const std::vector<LightSource>& lights, const LightOptions& opt) {
  Face& f = *job.face;
  const TexInfo& ti = *job.ti;
  int texmins[2], extents[2];
  FaceExtents(f, ti, texmins, extents);
  // Both edges get a sample: an extent of 48 gives 48 / 16 + 1 = 4 samples, at 0, 16, 32 and 48.
  int smax = extents[0] / 16 + 1, tmax = extents[1] / 16 + 1;
  int size = smax * tmax;
  const Plane& plane = map.planes[f.plane];
  Vec3 normal = plane.normal;
  // Solve s, t and the plane equation for the world point of a texel.
  Vec3 S{ti.vecs[0][0], ti.vecs[0][1], ti.vecs[0][2]};
  Vec3 T{ti.vecs[1][0], ti.vecs[1][1], ti.vecs[1][2]};
  double det = Dot(S, Cross(T, normal));
  // Texture axes that are parallel, or that collapse on the plane, have no unique solution; the
  // face keeps its unused styles and gets no samples.
  if (std::fabs(det) < 1e-9) return;
  Vec3 c0 = Cross(T, normal) * (1 / det), c1 = Cross(normal, S) * (1 / det), c2 = Cross(S, T) * (1 / det);
  Vec3 center = WindingCenter(f.winding);
  std::vector<Vec3> points(size);
  for (int t = 0; t < tmax; t++) {
    for (int s = 0; s < smax; s++) {
      double us = texmins[0] + s * 16 - ti.vecs[0][3];
      double ut = texmins[1] + t * 16 - ti.vecs[1][3];
      Vec3 p = c0 * us + c1 * ut + c2 * plane.dist;
      // A sample that falls inside a wall is pulled towards the face's middle.
      Vec3 probe = p + normal * 1;
      // Each step covers a quarter of the remaining way, so after eight about a tenth of the
      // distance is left (0.75 to the 8th power).
      for (int step = 0; step < 8 && Opaque(LeafAt(map, world.root, probe)); step++) {
        p = p + (center - p) * 0.25;
        probe = p + normal * 1;
      }
      points[t * smax + s] = probe;
    }
  }
  int channels = opt.rgb ? 3 : 1;
  std::map<int, std::vector<double>> byStyle;
  if (opt.ambient > 0) byStyle[0].assign(size * channels, opt.ambient);
  for (const LightSource& l : lights) {
    double reach = l.brightness;
    // Quick reject: the light is behind the face or too far from its plane.
    double planeDist = Dot(l.origin, normal) - plane.dist;
    if (planeDist <= 0 || planeDist > std::fabs(reach)) continue;
    std::vector<double>* acc = nullptr;
    for (int i = 0; i < size; i++) {
      Vec3 d = l.origin - points[i];
      double dist = Length(d);
      if (dist >= std::fabs(reach) || dist < 1e-6) continue;
      double dot = Dot(d * (1 / dist), normal);
      if (dot <= 0) continue;
      if (LineBlocked(map, world.root, points[i], l.origin)) continue;
      // Falloff is linear and the angle only halves it at most: brightness 300 at distance 100
      // gives 200 head on and 150 at dot 0.5. Brightness -300 gives -200 head on, which darkens
      // its style.
      double value = (reach > 0 ? reach - dist : reach + dist) * (0.5 + 0.5 * dot);
      // The buffer is created at the first sample reached, so lights that miss add no style. Style
      // 0 may already hold the ambient level, which must not be cleared.
      if (!acc) {
        acc = &byStyle[l.style];
        if (acc->empty()) acc->assign(size * channels, 0);
      }
      if (opt.rgb) {
        (*acc)[i * 3] += value * l.color.x;
        (*acc)[i * 3 + 1] += value * l.color.y;
        (*acc)[i * 3 + 2] += value * l.color.z;
      } else {
        (*acc)[i] += value;
      }
    }
  }
  // Style 0 first, then by brightness; at most four styles a face.
  std::vector<std::pair<int, double>> order;
  for (auto& [style, acc] : byStyle) {
    // Negative samples are left out of the total, so a style with nothing above zero is dropped.
    double total = 0;
    for (double v : acc) total += std::max(0.0, v);
    if (total > 0) order.emplace_back(style, total);
  }
  std::sort(order.begin(), order.end(), [](auto& a, auto& b) {
    if ((a.first == 0) != (b.first == 0)) return a.first == 0;
    if (a.second != b.second) return a.second > b.second;
    return a.first < b.first;
  });
  if (order.size() > 4) order.resize(4);
  f.samples.clear();
  for (size_t k = 0; k < order.size(); k++) {
    // Slots past the last stored style keep 255. Samples follow in the same order as the styles,
    // one whole grid after another.
    f.styles[k] = uint8_t(order[k].first);
    for (double v : byStyle[order[k].first]) f.samples.push_back(uint8_t(std::clamp(v, 0.0, 255.0)));
  }
}

}  // namespace

void LightFaces(const Map& map, Model& world, std::vector<Model*>& models,
                const std::vector<TexInfo>& texinfos, const std::vector<LightSource>& lights,
                const LightOptions& opt) {
  std::vector<FaceJob> jobs;
  for (Model* m : models)
    for (Face& f : m->faces)
      if (!f.special) jobs.push_back({&f, &texinfos[f.texinfo]});
  RunParallel(jobs.size(), opt.threads, [&](size_t i) { LightFace(map, world.hull0, jobs[i], lights, opt); });
}

}  // namespace kovmap
