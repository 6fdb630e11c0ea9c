// The brush tree, its portals and the flood from the void.
#include <algorithm>
#include <deque>

#include "kovmap.h"

namespace kovmap {

namespace {

// Cuts convex brushes into a binary tree, finds the openings between its leaves, and tests whether
// the space outside reaches given points. BuildTree comes first; MakePortals then links windings
// between leaves, FloodOutside walks those links and sets the outside flags, and LeakLine and
// FillOutside read what the flood left. Child 0 of a node is the front of its plane and child 1
// the back, and a portal's two nodes follow the same order. The tree owns the portals, while each
// linked one sits in the lists of two nodes at once.
struct BSide {
  int plane;
  Winding w;
  bool onNode;
};

// A piece of a brush during the build. Pieces cut from one brush share orig, and the bounds must
// be recomputed whenever the sides change, because BrushSide trusts them for axial planes.
struct BBrush {
  const Brush* orig;
  std::vector<BSide> sides;
  Vec3 mins, maxs;
};

void BrushBounds(BBrush& b) {
  b.mins = {1e30, 1e30, 1e30};
  b.maxs = {-1e30, -1e30, -1e30};
  for (const BSide& s : b.sides) {
    for (const Vec3& p : s.w) {
      for (int k = 0; k < 3; k++) {
        b.mins[k] = std::min(b.mins[k], p[k]);
        b.maxs[k] = std::max(b.maxs[k], p[k]);
      }
    }
  }
}

// Fewer than four faces cannot enclose a volume, and a piece thinner than 0.05 along an axis is
// dropped as a sliver.
bool BrushTooSmall(const BBrush& b) {
  if (b.sides.size() < 4) return true;
  for (int k = 0; k < 3; k++)
    if (b.maxs[k] - b.mins[k] < 0.05) return true;
  return false;
}

// Which side of the plane the brush lies on: 1 front, -1 back, 2 both.
int BrushSide(const Map& map, const BBrush& b, const Plane& p) {
  // A type below 3 is the axis index, and the bounds alone decide. The normal may be -1 on that
  // axis, which turns the range round: 0 to 64 becomes 0 to -64 and is swapped to -64 to 0.
  if (p.type < 3) {
    int axis = p.type;
    double lo = b.mins[axis] * p.normal[axis], hi = b.maxs[axis] * p.normal[axis];
    if (lo > hi) std::swap(lo, hi);
    if (lo >= p.dist - ON_EPSILON) return 1;
    if (hi <= p.dist + ON_EPSILON) return -1;
    return 2;
  }
  bool front = false, back = false;
  for (const BSide& s : b.sides) {
    for (const Vec3& v : s.w) {
      double d = Dot(v, p.normal) - p.dist;
      if (d > ON_EPSILON) front = true;
      if (d < -ON_EPSILON) back = true;
      if (front && back) return 2;
    }
  }
  // A brush whose points all lie within ON_EPSILON of the plane counts as behind it.
  return front ? 1 : -1;
}

// Planes come in pairs of opposite direction, numbers n and n ^ 1, so the shift compares them
// without regard to facing: 6 and 7 both give 3. A marked side is no longer a candidate in
// ChooseSplit, which is what lets the recursion end.
void MarkOnNode(BBrush& b, int planenum) {
  for (BSide& s : b.sides)
    if ((s.plane >> 1) == (planenum >> 1)) s.onNode = true;
}

// Cuts a brush with a plane; either part may come back empty.
void SplitBrush(const Map& map, const BBrush& b, int planenum, std::unique_ptr<BBrush>& front,
                std::unique_ptr<BBrush>& back) {
  const Plane& p = map.planes[planenum];
  int side = BrushSide(map, b, p);
  if (side == 1) {
    front = std::make_unique<BBrush>(b);
    MarkOnNode(*front, planenum);
    return;
  }
  if (side == -1) {
    back = std::make_unique<BBrush>(b);
    MarkOnNode(*back, planenum);
    return;
  }
  // The cut surface is the whole split plane clipped to the part behind each of the brush's
  // outward-facing sides.
  Winding mid = BaseWinding(p);
  for (const BSide& s : b.sides) {
    if (mid.empty()) break;
    mid = ClipWinding(mid, map.planes[s.plane], false, 0.001);
  }
  if (mid.empty() || WindingTiny(mid)) {
    // The plane only grazes the brush: it belongs to the side it reaches furthest.
    double dmax = -1e30, dmin = 1e30;
    for (const BSide& s : b.sides) {
      for (const Vec3& v : s.w) {
        double d = Dot(v, p.normal) - p.dist;
        dmax = std::max(dmax, d);
        dmin = std::min(dmin, d);
      }
    }
    // With dmax 0.5 and dmin -3 the brush reaches further behind, so it goes whole to the back.
    if (dmax > -dmin)
      front = std::make_unique<BBrush>(b);
    else
      back = std::make_unique<BBrush>(b);
    return;
  }
  auto f = std::make_unique<BBrush>();
  auto k = std::make_unique<BBrush>();
  f->orig = k->orig = b.orig;
  for (const BSide& s : b.sides) {
    Winding fw, bw;
    SplitWinding(s.w, p, fw, bw);
    if (fw.empty() && bw.empty()) continue;
    if (!fw.empty()) f->sides.push_back({s.plane, fw, s.onNode});
    if (!bw.empty()) k->sides.push_back({s.plane, bw, s.onNode});
  }
  Winding rev(mid.rbegin(), mid.rend());
  // The new side must face out of its piece. For the front piece that is towards the back, hence
  // the opposite plane and the reversed winding; the back piece uses the split plane as it is.
  f->sides.push_back({planenum ^ 1, rev, true});
  k->sides.push_back({planenum, mid, true});
  BrushBounds(*f);
  BrushBounds(*k);
  MarkOnNode(*f, planenum);
  MarkOnNode(*k, planenum);
  // Each piece is tested by itself, so a thin one vanishes while the other is kept.
  if (!BrushTooSmall(*f)) front = std::move(f);
  if (!BrushTooSmall(*k)) back = std::move(k);
}

// The split plane for a node: axial planes first, then fewest cuts and best balance.
int ChooseSplit(const Map& map, const std::vector<std::unique_ptr<BBrush>>& brushes) {
  std::vector<int> candidates;
  // Clearing the low bit takes the even plane of each pair, so two sides facing opposite ways on
  // one plane give a single candidate.
  for (const auto& b : brushes)
    for (const BSide& s : b->sides)
      if (!s.onNode) candidates.push_back(s.plane & ~1);
  if (candidates.empty()) return -1;
  std::sort(candidates.begin(), candidates.end());
  candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
  bool anyAxial = false;
  for (int c : candidates)
    if (map.planes[c].type < 3) anyAxial = true;
  int best = -1;
  long bestScore = 0;
  for (int c : candidates) {
    const Plane& p = map.planes[c];
    if (anyAxial && p.type >= 3) continue;
    long front = 0, back = 0, splits = 0, on = 0;
    for (const auto& b : brushes) {
      int s = BrushSide(map, *b, p);
      if (s == 2) {
        splits++;
      } else if (s == 1) {
        front++;
      } else {
        back++;
      }
      for (const BSide& bs : b->sides)
        if ((bs.plane >> 1) == (c >> 1) && !bs.onNode) on++;
    }
    // Lowest score wins. Two cuts, five brushes in front, three behind and one side on the plane
    // give 2 * 5 + 2 - 1 = 11. On a tie the lower plane number stays, because the test is strict.
    long score = splits * 5 + std::labs(front - back) - on;
    if (best < 0 || score < bestScore) {
      best = c;
      bestScore = score;
    }
  }
  return best;
}

// The contents with the highest enum value win, so the order of Contents matters here. Clip
// brushes only set the flag and leave the contents alone, but they are listed with the others.
void MakeLeaf(Node* n, const std::vector<std::unique_ptr<BBrush>>& brushes) {
  n->leaf = true;
  n->contents = Contents::Empty;
  for (const auto& b : brushes) {
    n->brushes.push_back(b->orig);
    if (b->orig->clip)
      n->clip = true;
    else if (b->orig->contents > n->contents)
      n->contents = b->orig->contents;
  }
  std::sort(n->brushes.begin(), n->brushes.end());
  n->brushes.erase(std::unique(n->brushes.begin(), n->brushes.end()), n->brushes.end());
}

// A set with no unused side left becomes a leaf; an empty set does too, and its contents are
// Empty. Otherwise each brush goes to one child, to both in pieces, or is lost when its pieces are
// too small.
void BuildNode(Map& map, Tree& tree, Node* n, std::vector<std::unique_ptr<BBrush>> brushes) {
  int split = ChooseSplit(map, brushes);
  if (split < 0) {
    MakeLeaf(n, brushes);
    return;
  }
  n->plane = split;
  std::vector<std::unique_ptr<BBrush>> front, back;
  for (auto& b : brushes) {
    std::unique_ptr<BBrush> f, k;
    SplitBrush(map, *b, split, f, k);
    if (f) front.push_back(std::move(f));
    if (k) back.push_back(std::move(k));
  }
  // Frees the uncut brushes before recursing, so they are not held while the whole subtree is
  // built.
  brushes.clear();
  n->children[0] = tree.NewNode();
  n->children[1] = tree.NewNode();
  BuildNode(map, tree, n->children[0], std::move(front));
  BuildNode(map, tree, n->children[1], std::move(back));
}

}  // namespace

void BuildTree(Map& map, const std::vector<const Brush*>& brushes, Tree& tree) {
  std::vector<std::unique_ptr<BBrush>> list;
  tree.mins = {1e30, 1e30, 1e30};
  tree.maxs = {-1e30, -1e30, -1e30};
  for (const Brush* src : brushes) {
    auto b = std::make_unique<BBrush>();
    b->orig = src;
    std::vector<Winding> ws = BrushWindings(map.planes, src->sides);
    // A side with fewer than three points has no area on the brush and is left out; ws runs
    // parallel to src->sides.
    for (size_t i = 0; i < ws.size(); i++)
      if (ws[i].size() >= 3) b->sides.push_back({src->sides[i].plane, ws[i], false});
    BrushBounds(*b);
    if (BrushTooSmall(*b)) continue;
    for (int k = 0; k < 3; k++) {
      tree.mins[k] = std::min(tree.mins[k], b->mins[k]);
      tree.maxs[k] = std::max(tree.maxs[k], b->maxs[k]);
    }
    list.push_back(std::move(b));
  }
  // Without a usable brush the bounds would stay inverted, and MakeHeadnodePortals builds its box
  // from them.
  if (list.empty()) tree.mins = tree.maxs = Vec3{};
  // This leaf is not reached from the root. It stands for the space beyond the box and is where
  // the flood starts.
  tree.outsideNode.leaf = true;
  tree.outsideNode.outside = true;
  tree.root = tree.NewNode();
  BuildNode(map, tree, tree.root, std::move(list));
}

void CollectLeaves(Node* n, std::vector<Node*>& out) {
  if (n->leaf) {
    out.push_back(n);
    return;
  }
  CollectLeaves(n->children[0], out);
  CollectLeaves(n->children[1], out);
}

int CountLeaves(const Node* n) {
  if (n->leaf) return 1;
  return CountLeaves(n->children[0]) + CountLeaves(n->children[1]);
}

// --- portals --------------------------------------------------------------------------------

namespace {

// The link used to go on from a portal depends on which of its nodes is being walked: next[0]
// continues the list of nodes[0], next[1] that of nodes[1].
void AddPortalToNodes(Portal* p, Node* front, Node* back) {
  p->nodes[0] = front;
  p->nodes[1] = back;
  p->next[0] = front->portals;
  front->portals = p;
  p->next[1] = back->portals;
  back->portals = p;
}

void RemovePortalFromNode(Portal* p, Node* n) {
  // Walking the address of each link, not the portal, lets the head of the list be unlinked like
  // any other entry.
  Portal** link = &n->portals;
  while (*link) {
    Portal* t = *link;
    if (t == p) {
      *link = p->nodes[0] == n ? p->next[0] : p->next[1];
      return;
    }
    link = t->nodes[0] == n ? &t->next[0] : &t->next[1];
  }
}

Portal* NewPortal(Tree& tree) {
  tree.portals.push_back(std::make_unique<Portal>());
  Portal* p = tree.portals.back().get();
  // The id is the index in tree.portals, and floodParent stores it, so portals must not be erased
  // or reordered. Pointers to them survive growth of the vector because each is allocated on its
  // own.
  p->id = int(tree.portals.size() - 1);
  return p;
}

void MakeHeadnodePortals(Tree& tree) {
  // The box stands 16 units clear of the brushes, so a leaf surrounds them. With maxs.x at 64 the
  // plane lies at 80.
  Vec3 lo = tree.mins - Vec3{16, 16, 16}, hi = tree.maxs + Vec3{16, 16, 16};
  Plane planes[6];
  for (int axis = 0; axis < 3; axis++) {
    planes[axis * 2].normal = Vec3{};
    planes[axis * 2].normal[axis] = 1;
    planes[axis * 2].dist = hi[axis];
    planes[axis * 2].type = axis;
    planes[axis * 2 + 1].normal = Vec3{};
    planes[axis * 2 + 1].normal[axis] = -1;
    planes[axis * 2 + 1].dist = -lo[axis];
    planes[axis * 2 + 1].type = axis;
  }
  for (int i = 0; i < 6; i++) {
    Portal* p = NewPortal(tree);
    p->plane = planes[i];
    // No map plane belongs to a box portal; MakeFaces skips it by this mark.
    p->planenum = -1;
    p->onnode = nullptr;
    p->winding = BaseWinding(planes[i]);
    for (int j = 0; j < 6; j++)
      if (j != i) p->winding = ClipWinding(p->winding, planes[j], false);
    AddPortalToNodes(p, &tree.outsideNode, tree.root);
  }
}

// The opening is the node's plane clipped by the portals that already bound the node. It has to
// run before SplitNodePortals, which empties that list.
void MakeNodePortal(const Map& map, Tree& tree, Node* node) {
  const Plane& plane = map.planes[node->plane];
  Winding w = BaseWinding(plane);
  for (Portal* p = node->portals; p && !w.empty();) {
    int side = p->nodes[0] == node ? 0 : 1;
    // The node lies in front of the portal's plane when it is nodes[0], so that half is kept;
    // otherwise the back half.
    w = ClipWinding(w, p->plane, side == 0, 0.001);
    p = p->next[side];
  }
  if (w.empty() || WindingTiny(w)) return;
  Portal* np = NewPortal(tree);
  np->plane = plane;
  np->planenum = node->plane;
  np->onnode = node;
  np->winding = w;
  AddPortalToNodes(np, node->children[0], node->children[1]);
}

// Hands the node's portals down to its children, cutting those that cross its plane. The node on
// the far side stays the same and so does the order of the pair.
void SplitNodePortals(const Map& map, Tree& tree, Node* node) {
  const Plane& plane = map.planes[node->plane];
  Node* f = node->children[0];
  Node* b = node->children[1];
  Portal* next;
  for (Portal* p = node->portals; p; p = next) {
    int side = p->nodes[0] == node ? 0 : 1;
    // Read before the portal is relinked, because AddPortalToNodes overwrites both next pointers.
    next = p->next[side];
    Node* other = p->nodes[!side];
    RemovePortalFromNode(p, p->nodes[0]);
    RemovePortalFromNode(p, p->nodes[1]);
    Winding fw, bw;
    SplitWinding(p->winding, plane, fw, bw);
    if (!fw.empty() && WindingTiny(fw)) fw.clear();
    if (!bw.empty() && WindingTiny(bw)) bw.clear();
    if (fw.empty() && bw.empty()) continue;
    if (bw.empty() || fw.empty()) {
      Node* to = bw.empty() ? f : b;
      if (side == 0)
        AddPortalToNodes(p, to, other);
      else
        AddPortalToNodes(p, other, to);
      continue;
    }
    Portal* np = NewPortal(tree);
    np->plane = p->plane;
    np->planenum = p->planenum;
    np->onnode = p->onnode;
    // The existing portal keeps the front piece and the new one takes the back.
    np->winding = bw;
    p->winding = fw;
    if (side == 0) {
      AddPortalToNodes(p, f, other);
      AddPortalToNodes(np, b, other);
    } else {
      AddPortalToNodes(p, other, f);
      AddPortalToNodes(np, other, b);
    }
  }
  node->portals = nullptr;
}

void MakeTreePortals(const Map& map, Tree& tree, Node* node) {
  if (node->leaf) return;
  MakeNodePortal(map, tree, node);
  SplitNodePortals(map, tree, node);
  MakeTreePortals(map, tree, node->children[0]);
  MakeTreePortals(map, tree, node->children[1]);
}

void LeafBounds(Node* n) {
  if (!n->leaf) {
    LeafBounds(n->children[0]);
    LeafBounds(n->children[1]);
    for (int k = 0; k < 3; k++) {
      n->mins[k] = std::min(n->children[0]->mins[k], n->children[1]->mins[k]);
      n->maxs[k] = std::max(n->children[0]->maxs[k], n->children[1]->maxs[k]);
    }
    return;
  }
  n->mins = {1e30, 1e30, 1e30};
  n->maxs = {-1e30, -1e30, -1e30};
  for (Portal* p = n->portals; p; p = p->next[p->nodes[0] == n ? 0 : 1]) {
    for (const Vec3& v : p->winding) {
      for (int k = 0; k < 3; k++) {
        n->mins[k] = std::min(n->mins[k], v[k]);
        n->maxs[k] = std::max(n->maxs[k], v[k]);
      }
    }
  }
  // No portal touched this leaf, so the inverted bounds are replaced by a point.
  if (n->mins.x > n->maxs.x) n->mins = n->maxs = Vec3{};
}

}  // namespace

void MakePortals(const Map& map, Tree& tree) {
  MakeHeadnodePortals(tree);
  MakeTreePortals(map, tree, tree.root);
  LeafBounds(tree.root);
}

Node* PointLeaf(const Map& map, Tree& tree, Vec3 p) {
  Node* n = tree.root;
  while (!n->leaf) {
    const Plane& pl = map.planes[n->plane];
    // A point exactly on the plane goes to the back child.
    n = n->children[Dot(p, pl.normal) - pl.dist > 0 ? 0 : 1];
  }
  return n;
}

// Breadth-first from the outside leaf, so floodParent leads back through the fewest portals. Needs
// MakePortals. It returns at the first occupant reached, and occupants after that one are not
// marked.
bool FloodOutside(const Map& map, Tree& tree, const std::vector<Vec3>& occupants, Vec3& leakFrom,
                  Node*& leakLeaf) {
  std::deque<Node*> queue{&tree.outsideNode};
  tree.outsideNode.outside = true;
  while (!queue.empty()) {
    Node* n = queue.front();
    queue.pop_front();
    for (Portal* p = n->portals; p;) {
      int side = p->nodes[0] == n ? 0 : 1;
      Node* other = p->nodes[!side];
      // The outside flag doubles as the visited mark, so a leaf is queued once. Opaque leaves are
      // neither marked nor passed through.
      if (!other->outside && !Opaque(other)) {
        other->outside = true;
        other->floodParent = p->id;
        queue.push_back(other);
      }
      p = p->next[side];
    }
  }
  for (const Vec3& o : occupants) {
    Node* leaf = PointLeaf(map, tree, o);
    leaf->occupied = true;
    if (leaf->outside && !Opaque(leaf)) {
      leakFrom = o;
      leakLeaf = leaf;
      return true;
    }
  }
  return false;
}

// Follows floodParent from the leaf back to the outside, taking the centre of each portal as a
// corner, and then fills in points between the corners.
std::vector<Vec3> LeakLine(Tree& tree, Vec3 from, Node* leaf) {
  std::vector<Vec3> corners{from};
  Node* n = leaf;
  int guard = 0;
  while (n != &tree.outsideNode && n->floodParent >= 0 && guard++ < 100000) {
    Portal* p = tree.portals[n->floodParent].get();
    corners.push_back(WindingCenter(p->winding));
    n = p->nodes[0] == n ? p->nodes[1] : p->nodes[0];
  }
  std::vector<Vec3> points;
  for (size_t i = 0; i + 1 < corners.size(); i++) {
    Vec3 d = corners[i + 1] - corners[i];
    double len = Length(d);
    // Steps are at least 4 units long, except on shorter segments, which get one. A length of 10
    // gives two, at 0 and 5; the end point comes from the next segment or the final push.
    int steps = std::max(1, int(len / 4));
    for (int s = 0; s < steps; s++) points.push_back(corners[i] + d * (double(s) / steps));
  }
  points.push_back(corners.back());
  return points;
}

namespace {

void FillNode(Node* n) {
  if (!n->leaf) {
    FillNode(n->children[0]);
    FillNode(n->children[1]);
    return;
  }
  if (n->outside && !Opaque(n)) {
    // Solid leaves give no viewer in MakeFaces, so the outer shell of the map gets no faces there.
    // With the brushes cleared, FindSide has nothing to return for them either.
    n->contents = Contents::Solid;
    n->clip = false;
    n->brushes.clear();
  }
}

}  // namespace

void FillOutside(Tree& tree) { FillNode(tree.root); }

}  // namespace kovmap
