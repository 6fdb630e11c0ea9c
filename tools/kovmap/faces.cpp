// Faces from portals: every portal between a leaf one can stand in and a more
// opaque one (or a liquid's surface seen from inside) becomes a drawn face.
#include <algorithm>
#include <deque>
#include <map>
#include <set>
#include <tuple>

#include "kovmap.h"

namespace kovmap {

namespace {

// Makes the drawn faces of a model from its portals, rejoins pieces the tree cut apart, and cuts
// the result to sizes the renderer can take. MakeFaces fills model.faces; MergeFaces and
// SubdivideFaces then replace that list. Both of these read each face's texinfo, an index as
// returned by FaceTexInfo, so it has to be set before them. Visibility is decided by rank: empty
// is 0, liquids are 1 and everything else is 2, and windings are kept clockwise as seen from the
// front throughout.
int Rank(Contents c) {
  switch (c) {
    case Contents::Empty:
      return 0;
    case Contents::Water:
    case Contents::Slime:
    case Contents::Lava:
      return 1;
    default:
      return 2;
  }
}

bool IsLiquid(Contents c) { return Rank(c) == 1; }

// The brush side of `leaf` whose brush makes contents `c` and that lies on `plane`.
const Side* FindSide(const Map& map, const Node* leaf, Contents c, int plane, const Brush*& brush) {
  const Side* best = nullptr;
  // Below the dot product of two unit normals, so the first usable side is accepted. The result is
  // null only if no fitting brush has a side that is not a bevel.
  double bestDot = -2;
  const Vec3 want = map.planes[plane].normal;
  for (const Brush* b : leaf->brushes) {
    if (b->clip || b->contents != c) continue;
    for (const Side& s : b->sides) {
      if (s.bevel) continue;
      // An exact match ends the search; otherwise the side facing most nearly the same way
      // supplies the texture.
      if (s.plane == plane) {
        brush = b;
        return &s;
      }
      double d = Dot(map.planes[s.plane].normal, want);
      if (d > bestDot) {
        bestDot = d;
        best = &s;
        brush = b;
      }
    }
  }
  return best;
}

// Empty leaves from which a face under a clip brush is seen: those next to the
// clip leaves it touches, through any run of clip leaves.
void ViewerLeaves(Node* start, Node* outside, std::vector<Node*>& out) {
  std::deque<Node*> queue{start};
  std::set<Node*> seen{start};
  while (!queue.empty() && seen.size() < 256) {
    Node* n = queue.front();
    queue.pop_front();
    for (Portal* p = n->portals; p;) {
      int side = p->nodes[0] == n ? 0 : 1;
      Node* o = p->nodes[!side];
      p = p->next[side];
      if (o == outside || Opaque(o) || seen.count(o)) continue;
      seen.insert(o);
      if (o->clip)
        queue.push_back(o);
      else if (o->contents == Contents::Empty)
        out.push_back(o);
    }
  }
}

// The see-through leaves below `n` that a piece of the winding lies on.
void TouchedLeaves(const Map& map, Node* n, const Winding& w, Vec3 normal, std::vector<Node*>& out) {
  while (!n->leaf) {
    const Plane& p = map.planes[n->plane];
    int side = WindingSide(w, p);
    if (side == 2) {
      Winding front, back;
      SplitWinding(w, p, front, back);
      if (!front.empty()) TouchedLeaves(map, n->children[0], front, normal, out);
      if (!back.empty()) TouchedLeaves(map, n->children[1], back, normal, out);
      return;
    }
    if (side == 0) side = Dot(normal, p.normal) > 0 ? 1 : -1;  // on the plane: the side it faces
    n = n->children[side == 1 ? 0 : 1];
  }
  constexpr double kTouchArea = 0.05;  // welding can leave slivers over a neighbour
  if (!Opaque(n) && WindingArea(w) > kTouchArea) out.push_back(n);
}

void OrientWinding(Winding& w, Vec3 normal) {
  if (w.size() < 3) return;
  // Clockwise seen from the front: the corner normal points away from the viewer.
  Vec3 c{};
  // Adding the cross products of the whole fan gives the polygon's area normal, which holds up
  // even when the first corners lie in a line.
  for (size_t i = 2; i < w.size(); i++) c = c + Cross(w[i - 1] - w[0], w[i] - w[0]);
  if (Dot(c, normal) > 0) std::reverse(w.begin(), w.end());
}

}  // namespace

void MakeFaces(Map& map, Model& model, bool world) {
  Tree& tree = model.hull0;
  bool voidSolid = world && tree.outsideNode.contents == Contents::Solid;
  auto visual = [&](Node* n) {
    if (n == &tree.outsideNode) return voidSolid ? Contents::Solid : Contents::Empty;
    return n->contents;
  };
  for (const auto& pp : tree.portals) {
    Portal* p = pp.get();
    if (p->planenum < 0 || !p->onnode) continue;
    for (int dir = 0; dir < 2; dir++) {
      Node* x = p->nodes[dir];       // the viewer's leaf
      Node* y = p->nodes[1 - dir];   // what it looks at
      Contents cx = visual(x), cy = visual(y);
      if (cx == cy || Rank(cx) == 2) continue;
      int facePlane = dir == 0 ? p->planenum : p->planenum ^ 1;  // normal towards x
      const Side* side = nullptr;
      const Brush* brush = nullptr;
      if (Rank(cy) > Rank(cx) || (IsLiquid(cx) && IsLiquid(cy))) {
        if (y != &tree.outsideNode) side = FindSide(map, y, cy, facePlane, brush);
      } else if (IsLiquid(cx)) {
        side = FindSide(map, x, cx, facePlane ^ 1, brush);
      }
      if (!side) continue;
      Face f;
      f.plane = facePlane;
      f.texture = side->texture;
      f.align = side->align;
      f.texNormal = map.planes[side->plane].normal;
      f.winding = p->winding;
      OrientWinding(f.winding, map.planes[facePlane].normal);
      f.node = p->onnode;
      f.liquid = IsLiquid(brush->contents);
      f.special = f.liquid || brush->contents == Contents::Sky;
      f.viewer = x == &tree.outsideNode ? -1 : x->clip ? int(Contents::Solid) : int(cx);
      model.faces.push_back(std::move(f));
    }
  }
}

bool TexInfo::operator==(const TexInfo& o) const {
  for (int i = 0; i < 2; i++)
    for (int j = 0; j < 4; j++)
      if (vecs[i][j] != o.vecs[i][j]) return false;
  return miptex == o.miptex && flags == o.flags;
}

// Returns the index of an equal entry or appends a new one, so faces with the same projection,
// texture and flags share a number and can be merged.
int FaceTexInfo(Map& map, std::vector<TexInfo>& texinfos, const std::vector<TextureImage>& images,
                const Face& f) {
  // Projection onto the axis plane nearest the face: floor, x walls, y walls.
  static const Vec3 kAxes[6][3] = {
      {{0, 0, 1}, {1, 0, 0}, {0, -1, 0}},  {{0, 0, -1}, {1, 0, 0}, {0, -1, 0}},
      {{1, 0, 0}, {0, 1, 0}, {0, 0, -1}},  {{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}},
      {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}},  {{0, -1, 0}, {1, 0, 0}, {0, 0, -1}}};
  int bestAxis = 0;
  double best = -1;
  for (int i = 0; i < 6; i++) {
    double d = Dot(f.texNormal, kAxes[i][0]);
    // The margin keeps the earlier axis on a tie: a 45 degree slope between up and +x takes the
    // floor projection.
    if (d > best + 1e-9) {
      best = d;
      bestAxis = i;
    }
  }
  Vec3 vecs[2] = {kAxes[bestAxis][1], kAxes[bestAxis][2]};
  if (f.align.rotate != 0) {
    double a = f.align.rotate * M_PI / 180;
    double s = std::sin(a), c = std::cos(a);
    // Exact for the right angles.
    if (std::fabs(std::round(f.align.rotate / 90) * 90 - f.align.rotate) < 1e-9) {
      // The computed cosine of 90 degrees is about 6e-17 and not 0. Rounding removes such residue,
      // which would also defeat the exact comparison of texinfos.
      s = std::round(s);
      c = std::round(c);
    }
    // The world axes that s and t run along, found before the loop because it changes the vectors.
    // On a floor turned by 90 degrees, s goes from (1, 0, 0) to (0, 1, 0) and t from (0, -1, 0) to
    // (1, 0, 0).
    int sv = vecs[0].x != 0 ? 0 : vecs[0].y != 0 ? 1 : 2;
    int tv = vecs[1].x != 0 ? 0 : vecs[1].y != 0 ? 1 : 2;
    for (Vec3& v : vecs) {
      double ns = c * v[sv] - s * v[tv];
      double nt = s * v[sv] + c * v[tv];
      v[sv] = ns;
      v[tv] = nt;
    }
  }
  TexInfo ti{};
  for (int i = 0; i < 2; i++) {
    // Dividing makes a scale of 2 spread one texel over two units. The scale must not be zero.
    for (int k = 0; k < 3; k++) ti.vecs[i][k] = float(vecs[i][k] / f.align.scale[i]);
    ti.vecs[i][3] = float(f.align.shift[i]);
  }
  ti.miptex = f.texture;  // remapped to the output texture list by the caller
  ti.flags = f.special ? 1 : 0;
  (void)map;
  (void)images;
  for (size_t i = 0; i < texinfos.size(); i++)
    if (texinfos[i] == ti) return int(i);
  texinfos.push_back(ti);
  return int(texinfos.size() - 1);
}

// Widens the texel range outwards to multiples of 16. For s from 5 to 70, bmin is 0 and bmax is 5,
// so texmins is 0 and the extent 80.
void FaceExtents(const Face& f, const TexInfo& ti, int texmins[2], int extents[2]) {
  float mins[2] = {999999, 999999}, maxs[2] = {-999999, -999999};
  for (const Vec3& v : f.winding) {
    float p[3] = {float(v.x), float(v.y), float(v.z)};
    for (int j = 0; j < 2; j++) {
      // Worked out in full and rounded once, as the engine does.
      float val = float(double(p[0]) * ti.vecs[j][0] + double(p[1]) * ti.vecs[j][1] + double(p[2]) * ti.vecs[j][2] +
                        ti.vecs[j][3]);
      mins[j] = std::min(mins[j], val);
      maxs[j] = std::max(maxs[j], val);
    }
  }
  for (int j = 0; j < 2; j++) {
    int bmin = int(std::floor(mins[j] / 16));
    int bmax = int(std::ceil(maxs[j] / 16));
    texmins[j] = bmin * 16;
    extents[j] = (bmax - bmin) * 16;
  }
}

// --- merging --------------------------------------------------------------------------------

namespace {

constexpr size_t MAX_FACE_POINTS = 32;

bool Near(Vec3 a, Vec3 b) { return std::fabs(a.x - b.x) < 0.01 && std::fabs(a.y - b.y) < 0.01 && std::fabs(a.z - b.z) < 0.01; }

// Removes one point at a time and starts over, since each removal changes the neighbours'
// directions. Points closer than 0.001 to the one before go too, and a triangle is left as it is.
void RemoveColinear(Winding& w) {
  bool changed = true;
  while (changed && w.size() > 3) {
    changed = false;
    for (size_t i = 0; i < w.size(); i++) {
      Vec3 a = w[(i + w.size() - 1) % w.size()], b = w[i], c = w[(i + 1) % w.size()];
      Vec3 d1 = Normalize(b - a), d2 = Normalize(c - b);
      if (Length(b - a) < 0.001 || Dot(d1, d2) > 0.99999) {
        w.erase(w.begin() + long(i));
        changed = true;
        break;
      }
    }
  }
}

bool Convex(const Winding& w, Vec3 normal) {
  for (size_t i = 0; i < w.size(); i++) {
    Vec3 a = w[i], b = w[(i + 1) % w.size()], c = w[(i + 2) % w.size()];
    // Clockwise from the front: each turn's normal points behind.
    if (Dot(Cross(b - a, c - b), normal) > 0.01) return false;
  }
  return true;
}

// Two windings with the same orientation run along a shared edge in opposite directions, so p1 to
// p2 in one must be p2 to p1 in the other. Two squares side by side give 4 + 2 = 6 points, and
// RemoveColinear brings them back to 4.
bool TryMerge(const Winding& a, const Winding& b, Vec3 normal, Winding& out) {
  for (size_t i = 0; i < a.size(); i++) {
    Vec3 p1 = a[i], p2 = a[(i + 1) % a.size()];
    for (size_t j = 0; j < b.size(); j++) {
      if (!Near(b[j], p2) || !Near(b[(j + 1) % b.size()], p1)) continue;
      out.clear();
      for (size_t k = 0; k < a.size(); k++) out.push_back(a[(i + 1 + k) % a.size()]);  // p2 .. p1
      for (size_t k = 2; k < b.size(); k++) out.push_back(b[(j + k) % b.size()]);     // after p1 .. before p2
      RemoveColinear(out);
      // The first shared edge decides; no other edge is tried after a failure.
      if (out.size() > MAX_FACE_POINTS || !Convex(out, normal)) return false;
      return true;
    }
  }
  return false;
}

// Faces of one group by the corners they have, so a face finds the faces it
// may share an edge with without scanning the group.
class CornerIndex {
 public:
  void Add(size_t face, const Winding& w) {
    for (const Vec3& v : w) cells_[Key(Cell(v.x), Cell(v.y), Cell(v.z))].push_back(face);
  }
  // Every face with a corner within Near() of one of w's corners (and some more).
  void Near(const Winding& w, std::vector<size_t>& out) const {
    out.clear();
    for (const Vec3& v : w)
      for (int dx = 0; dx < 2; dx++)
        for (int dy = 0; dy < 2; dy++)
          for (int dz = 0; dz < 2; dz++) {
            auto it = cells_.find(Key(Cell(v.x + Reach(dx)), Cell(v.y + Reach(dy)), Cell(v.z + Reach(dz))));
            if (it != cells_.end()) out.insert(out.end(), it->second.begin(), it->second.end());
          }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
  }

 private:
  static constexpr double kCell = 0.25;  // larger than the 0.01 of Near(), so two cells an axis cover it
  static double Reach(int d) { return d ? 0.01 : -0.01; }
  static int64_t Cell(double c) { return int64_t(std::floor(c / kCell)); }
  static int64_t Key(int64_t x, int64_t y, int64_t z) {
    // Coordinates stay inside +-65536, so 20 bits an axis hold every cell.
    return ((x & 0xfffff) << 40) | ((y & 0xfffff) << 20) | (z & 0xfffff);
  }
  std::unordered_map<int64_t, std::vector<size_t>> cells_;
};

// Merges the faces of one group in the order a plain scan would: the first
// face that can take a later one takes, one after another, every later face
// it can, and the scan starts again. A face that could take none is looked at
// again only when a face it touches has grown.
void MergeGroup(const std::vector<size_t>& group, std::vector<Face>& faces, std::vector<bool>& dead, Vec3 normal) {
  const size_t n = group.size();
  if (n < 2) return;
  CornerIndex corners;
  for (size_t k = 0; k < n; k++) corners.Add(k, faces[group[k]].winding);
  std::set<size_t> pending;
  for (size_t k = 0; k < n; k++) pending.insert(k);
  std::vector<size_t> near;
  Winding merged;
  auto alive = [&](size_t k) { return !dead[group[k]]; };
  while (!pending.empty()) {
    const size_t k = *pending.begin();
    pending.erase(pending.begin());
    if (!alive(k)) continue;
    Face& f = faces[group[k]];
    bool grew = false;
    size_t after = k;  // later faces are tried in order, each once in this pass
    for (;;) {
      corners.Near(f.winding, near);
      auto next = std::upper_bound(near.begin(), near.end(), after);
      bool took = false;
      for (; next != near.end(); ++next) {
        if (!alive(*next)) continue;
        after = *next;
        if (!TryMerge(f.winding, faces[group[*next]].winding, normal, merged)) continue;
        f.winding = merged;
        dead[group[*next]] = true;
        took = grew = true;
        break;
      }
      if (!took) break;
    }
    if (!grew) continue;
    corners.Add(k, f.winding);
    // It may now take a face it could not before, and earlier faces may take it.
    pending.insert(k);
    corners.Near(f.winding, near);
    for (size_t j : near)
      if (j < k && alive(j)) pending.insert(j);
  }
}

}  // namespace

void MergeFaces(Map& map, Model& model) {
  // Group by node, plane, texinfo and what the face is seen from (so dry floor
  // never merges with floor under water or a clip brush); the order of faces
  // inside each group stays.
  std::vector<Face>& faces = model.faces;
  std::vector<bool> dead(faces.size(), false);
  std::map<std::tuple<Node*, int, int, int>, std::vector<size_t>> groups;
  for (size_t i = 0; i < faces.size(); i++)
    groups[{faces[i].node, faces[i].plane, faces[i].texinfo, faces[i].viewer}].push_back(i);
  // Walk groups in the order of their first face, so the output is the same every run.
  std::vector<std::vector<size_t>*> order;
  for (auto& g : groups) order.push_back(&g.second);
  std::sort(order.begin(), order.end(), [](auto* x, auto* y) { return x->front() < y->front(); });
  for (auto* g : order) MergeGroup(*g, faces, dead, map.planes[faces[g->front()].plane].normal);
  std::vector<Face> kept;
  for (size_t i = 0; i < faces.size(); i++)
    if (!dead[i]) kept.push_back(std::move(faces[i]));
  faces = std::move(kept);
}

// --- subdivision ----------------------------------------------------------------------------

namespace {

constexpr int SUBDIVIDE_TEXELS = 240;  // lit faces stay well inside the 512-texel limit
constexpr double LIQUID_GRID = 128;    // liquids are cut where the engine's warp grid cuts

// A face the plane misses is passed on whole. Otherwise the back part goes in first and the front
// part last, an order SubdivideLiquid depends on.
void CutFace(std::vector<Face>& out, Face f, const Plane& p) {
  Winding fw, bw;
  SplitWinding(f.winding, p, fw, bw);
  if (fw.empty() || bw.empty()) {
    out.push_back(std::move(f));
    return;
  }
  Face back = f;
  back.winding = bw;
  f.winding = fw;
  out.push_back(std::move(back));
  out.push_back(std::move(f));
}

// Cuts a lit face at texel lines until both extents fit.
void SubdivideLit(const Face& f, const TexInfo& ti, std::vector<Face>& out) {
  std::vector<Face> work{f};
  while (!work.empty()) {
    Face cur = std::move(work.back());
    work.pop_back();
    bool cut = false;
    for (int axis = 0; axis < 2 && !cut; axis++) {
      int texmins[2], extents[2];
      FaceExtents(cur, ti, texmins, extents);
      // Extents are multiples of 16, so up to 256 passes uncut. The extra 16 allows for the
      // outward rounding of a piece 240 texels wide.
      if (extents[axis] <= SUBDIVIDE_TEXELS + 16) continue;
      Vec3 v{ti.vecs[axis][0], ti.vecs[axis][1], ti.vecs[axis][2]};
      double len = Length(v);
      double c = texmins[axis] + SUBDIVIDE_TEXELS;
      // Solves dot(v, p) + shift = c for a plane with a unit normal. With v = (0.5, 0, 0), shift
      // 16 and c = 240 the distance is 224 / 0.5 = 448.
      Plane p{v * (1 / len), (c - ti.vecs[axis][3]) / len, 3};
      Winding fw, bw;
      SplitWinding(cur.winding, p, fw, bw);
      // A cut that leaves one side empty makes no progress, so the other axis is tried; if neither
      // cuts, the face is kept as it is and the loop ends.
      if (fw.empty() || bw.empty()) continue;
      Face a = cur, b = cur;
      a.winding = bw;
      b.winding = fw;
      // The work list is a stack: the low part is pushed last and so is finished first.
      work.push_back(std::move(b));
      work.push_back(std::move(a));
      cut = true;
    }
    if (!cut) out.push_back(std::move(cur));
  }
}

// Cuts along x, y and z in turn, each axis working on the pieces left by the one before.
void SubdivideLiquid(const Face& f, std::vector<Face>& out) {
  std::vector<Face> pieces{f};
  for (int axis = 0; axis < 3; axis++) {
    std::vector<Face> next;
    for (Face& piece : pieces) {
      double lo = 1e30, hi = -1e30;
      for (const Vec3& v : piece.winding) {
        lo = std::min(lo, v[axis]);
        hi = std::max(hi, v[axis]);
      }
      std::vector<Face> row{piece};
      // Starts at the first grid line above lo and skips lines within one unit of either end,
      // which would leave slivers. A piece from 100 to 300 is cut at 128 and 256.
      for (double g = std::floor(lo / LIQUID_GRID + 1) * LIQUID_GRID; g < hi - 1; g += LIQUID_GRID) {
        if (g < lo + 1) continue;
        Plane p{};
        p.normal[axis] = 1;
        p.dist = g;
        p.type = axis;
        // Only the last piece lies in front of the previous cut, so it is the one the next grid
        // line can cross.
        Face last = std::move(row.back());
        row.pop_back();
        CutFace(row, std::move(last), p);
      }
      for (Face& r : row) next.push_back(std::move(r));
    }
    pieces = std::move(next);
  }
  for (Face& p : pieces) out.push_back(std::move(p));
}

}  // namespace

// Liquids follow the world grid and lit faces the texel limit, while special faces that are not
// liquid, such as sky, pass through uncut.
void SubdivideFaces(Map& map, Model& model, const std::vector<TexInfo>& texinfos) {
  std::vector<Face> out;
  for (Face& f : model.faces) {
    if (f.liquid)
      SubdivideLiquid(f, out);
    else if (f.special)
      out.push_back(std::move(f));
    else
      SubdivideLit(f, texinfos[f.texinfo], out);
  }
  (void)map;
  model.faces = std::move(out);
}

void ListFaceLeaves(const Map& map, Model& model) {
  Tree& tree = model.hull0;
  for (Face& f : model.faces) {
    f.leaves.clear();
    const Vec3 normal = map.planes[f.plane].normal;
    TouchedLeaves(map, f.node->children[f.plane & 1], f.winding, normal, f.leaves);
    if (f.leaves.empty()) {
      // A sliver: the leaf just in front of its middle.
      Node* n = PointLeaf(map, tree, WindingCenter(f.winding) + normal * 0.1);
      if (!Opaque(n) && n != &tree.outsideNode) f.leaves.push_back(n);
    }
    size_t touched = f.leaves.size();
    for (size_t i = 0; i < touched; i++)
      if (f.leaves[i]->clip) ViewerLeaves(f.leaves[i], &tree.outsideNode, f.leaves);
    std::sort(f.leaves.begin(), f.leaves.end());
    f.leaves.erase(std::unique(f.leaves.begin(), f.leaves.end()), f.leaves.end());
  }
}

}  // namespace kovmap
