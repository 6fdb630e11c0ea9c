// Potentially visible sets from the portals between see-through leaves (empty,
// liquid and clip). Every portal is looked through in both directions:
//  - the fast pass floods from the leaf behind a portal through every portal
//    that lies partly in front of it and has it partly behind (the two portal
//    planes do not hide one from the other), then narrows each set to what
//    the portals right behind it let through;
//  - the full pass follows lines of sight: through each chain of portals the
//    next portal is cut down to what the planes separating the source portal
//    from the last one let through, and portals wholly behind those planes
//    are dropped from what may still be seen.
// Both passes only ever drop what no line of sight can reach. A portal's
// result depends only on fixed inputs (see FullOrder), so the rows are the
// same on any number of threads. Sky leaves block sight; a leaf sees the sky
// leaves that border what it sees.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>

#include "kovmap.h"

namespace kovmap {

namespace {

constexpr double VIS_EPSILON = ON_EPSILON;  // points this close to a clipping plane are kept
constexpr double SIDE_EPSILON = 0.001;      // a separating plane's own points lie this close to it
constexpr int kNarrowRounds = 16;           // of the fast pass; most maps settle in a few
// Leaves one way through a portal may enter in the full pass: open, cluttered
// spaces (where it can win little) stop there with a looser but safe answer.
constexpr long kFlowBudget = 4096;

// A set of portals. Only the words in [lo, hi) count: the others read as
// clear whatever they hold, so scratch sets reused down a chain of portals
// need no clearing and the word loops skip the empty ends.
class Bits {
 public:
  explicit Bits(size_t n = 0) : words_((n + 63) / 64, 0), hi_(words_.size()) {}
  // Only on sets spanning all their words (made by the constructor, not trimmed).
  void Set(size_t i) { words_[i >> 6] |= uint64_t(1) << (i & 63); }
  bool Test(size_t i) const {
    size_t w = i >> 6;
    return w >= lo_ && w < hi_ && ((words_[w] >> (i & 63)) & 1);
  }
  void Clear(size_t i) {
    if (size_t w = i >> 6; w >= lo_ && w < hi_) words_[w] &= ~(uint64_t(1) << (i & 63));
  }
  // Bits of both; false when none is set.
  bool And(const Bits& a, const Bits& b) {
    lo_ = std::max(a.lo_, b.lo_);
    hi_ = std::max(lo_, std::min(a.hi_, b.hi_));
    for (size_t i = lo_; i < hi_; i++) words_[i] = a.words_[i] & b.words_[i];
    Trim();
    return lo_ < hi_;
  }
  // A copy of `a` in this set's storage (of the same size).
  void Assign(const Bits& a) {
    lo_ = a.lo_;
    hi_ = a.hi_;
    std::copy(a.words_.begin() + std::ptrdiff_t(lo_), a.words_.begin() + std::ptrdiff_t(hi_),
              words_.begin() + std::ptrdiff_t(lo_));
  }
  // Adds the bits of `a` (this set spans all its words).
  void Or(const Bits& a) {
    for (size_t i = a.lo_; i < a.hi_; i++) words_[i] |= a.words_[i];
  }
  void OrAnd(const Bits& a, const Bits& b) {
    for (size_t i = std::max(a.lo_, b.lo_); i < std::min(a.hi_, b.hi_); i++) words_[i] |= a.words_[i] & b.words_[i];
  }
  bool operator==(const Bits& o) const {
    for (size_t i = std::min(lo_, o.lo_); i < std::max(hi_, o.hi_); i++)
      if (Word(i) != o.Word(i)) return false;
    return true;
  }
  // Calls fn(i) for every bit set here and not in `other`.
  template <typename F>
  void ForEachNotIn(const Bits& other, F fn) const {
    for (size_t w = lo_; w < hi_; w++)
      for (uint64_t m = words_[w] & ~other.Word(w); m; m &= m - 1) fn(w * 64 + size_t(__builtin_ctzll(m)));
  }
  bool AnyNotIn(const Bits& other) const {
    for (size_t i = lo_; i < hi_; i++)
      if (words_[i] & ~other.Word(i)) return true;
    return false;
  }
  size_t Count() const {
    size_t n = 0;
    for (size_t i = lo_; i < hi_; i++) n += size_t(__builtin_popcountll(words_[i]));
    return n;
  }
  // Narrows [lo, hi) to the words that hold bits.
  void Trim() {
    while (lo_ < hi_ && !words_[lo_]) lo_++;
    while (hi_ > lo_ && !words_[hi_ - 1]) hi_--;
    if (lo_ == hi_) lo_ = hi_ = 0;
  }

 private:
  uint64_t Word(size_t i) const { return i >= lo_ && i < hi_ ? words_[i] : 0; }
  std::vector<uint64_t> words_;
  size_t lo_ = 0, hi_ = 0;
};

// One way through a portal: from leaf `from` into leaf `into`, the plane facing `into`.
struct VisPortal {
  // What the fast tests read first, together.
  Vec3 centre;
  double radius = 0;  // a sphere round the winding
  Plane plane;
  int from, into;     // indices into VisWorld::leaves
  Winding winding;
  Vec3 mins, maxs;    // and the box round it
  bool fillsBox = false;  // every corner of the box is a corner of the winding
  Bits mightsee;   // portals the fast pass lets through
  Bits sees;       // portals the full pass reaches
};

struct VisWorld {
  std::vector<Node*> leaves;                  // numbered world leaves, by number - 1
  std::vector<std::vector<int>> leafPortals;  // portals out of each leaf
  std::vector<VisPortal> portals;
};

bool SeeThrough(const Node* n) { return !Opaque(n); }

VisWorld GatherPortals(Tree& tree, int visleafs) {
  VisWorld w;
  std::vector<Node*> all;
  CollectLeaves(tree.root, all);
  w.leaves.assign(size_t(visleafs), nullptr);
  for (Node* n : all)
    if (n->index >= 1 && n->index <= visleafs) w.leaves[size_t(n->index - 1)] = n;
  w.leafPortals.resize(size_t(visleafs));
  for (Node* n : all) {
    if (n->index < 1 || !SeeThrough(n)) continue;
    for (Portal* p = n->portals; p; p = p->next[p->nodes[0] == n ? 0 : 1]) {
      if (p->nodes[0] != n) continue;  // each portal once, from its front leaf
      Node* back = p->nodes[1];
      if (back == &tree.outsideNode || back->index < 1 || !SeeThrough(back) || p->winding.size() < 3) continue;
      for (int dir = 0; dir < 2; dir++) {
        VisPortal vp;
        // dir 0 looks from the back leaf into the front one, along the plane's normal.
        vp.from = (dir == 0 ? back : n)->index - 1;
        vp.into = (dir == 0 ? n : back)->index - 1;
        vp.plane = p->plane;
        vp.winding = p->winding;
        if (dir == 1) {
          vp.plane.normal = -vp.plane.normal;
          vp.plane.dist = -vp.plane.dist;
          std::reverse(vp.winding.begin(), vp.winding.end());
        }
        w.leafPortals[size_t(vp.from)].push_back(int(w.portals.size()));
        w.portals.push_back(std::move(vp));
      }
    }
  }
  for (VisPortal& p : w.portals) {
    p.mightsee = p.sees = Bits(w.portals.size());
    p.centre = WindingCenter(p.winding);
    p.mins = p.maxs = p.winding[0];
    for (const Vec3& v : p.winding) {
      p.radius = std::max(p.radius, Length(v - p.centre));
      for (int j = 0; j < 3; j++) {
        p.mins[j] = std::min(p.mins[j], v[j]);
        p.maxs[j] = std::max(p.maxs[j], v[j]);
      }
    }
    p.fillsBox = true;
    for (int corner = 0; corner < 8 && p.fillsBox; corner++) {
      Vec3 c;
      for (int j = 0; j < 3; j++) c[j] = (corner >> j) & 1 ? p.maxs[j] : p.mins[j];
      p.fillsBox = std::find_if(p.winding.begin(), p.winding.end(), [&](const Vec3& v) {
                     return v.x == c.x && v.y == c.y && v.z == c.z;
                   }) != p.winding.end();
    }
  }
  return w;
}

double PlaneDist(const Plane& p, Vec3 v) { return Dot(v, p.normal) - p.dist; }

// The part of the winding in front of the plane, into `out` (not `w`), when
// some of it lies behind; false, leaving `out` alone, when none does. Points
// within VIS_EPSILON behind the plane stay.
bool CutFront(const Winding& w, const Plane& p, Winding& out) {
  if (std::none_of(w.begin(), w.end(), [&](const Vec3& v) { return PlaneDist(p, v) < -VIS_EPSILON; })) return false;
  out.clear();
  // Cut with the margin kept (the plane moved back by it); the cut points are
  // found as SplitWinding finds them, so shared edges meet alike.
  Plane shifted = p;
  shifted.dist -= VIS_EPSILON;
  const size_t n = w.size();
  auto dist = [&](size_t i) { return Dot(w[i], shifted.normal) - shifted.dist; };
  auto side = [](double d) { return d > 0 ? 0 : d < 0 ? 1 : 2; };
  bool anyFront = false, anyBack = false;
  for (size_t i = 0; i < n; i++) {
    int sd = side(dist(i));
    anyFront |= sd == 0;
    anyBack |= sd == 1;
  }
  if (!anyFront) return true;
  if (!anyBack) {
    out.insert(out.end(), w.begin(), w.end());
    return true;
  }
  double d = dist(0);
  for (size_t i = 0; i < n; i++) {
    const double dn = dist((i + 1) % n);
    const int sd = side(d), sn = side(dn);
    const Vec3& p1 = w[i];
    if (sd != 1) out.push_back(p1);
    if (sd != 2 && sn != 2 && sn != sd) {
      const Vec3& p2 = w[(i + 1) % n];
      double t = d / (d - dn);
      Vec3 mid;
      for (int j = 0; j < 3; j++) {
        if (shifted.normal[j] == 1)
          mid[j] = shifted.dist;
        else if (shifted.normal[j] == -1)
          mid[j] = -shifted.dist;
        else
          mid[j] = p1[j] + t * (p2[j] - p1[j]);
      }
      out.push_back(mid);
    }
    d = dn;
  }
  if (out.size() < 3) out.clear();
  return true;
}

void KeepFront(const Winding& w, const Plane& p, Winding& out) {
  if (!CutFront(w, p, out)) out.assign(w.begin(), w.end());
}

Plane Flipped(const Plane& p) { return {-p.normal, -p.dist, p.type}; }

// Some point of the winding lies in front of the plane.
bool AnyInFront(const Winding& w, const Plane& p) {
  for (const Vec3& v : w)
    if (PlaneDist(p, v) > VIS_EPSILON) return true;
  return false;
}

// The same for a portal, mostly settled by the corners of its box nearest and
// farthest along the normal: rounding keeps their distances at or beyond every
// corner of the winding's, so the answer never differs; and when the winding
// fills its box (a rectangle on an axis plane), the farthest is its own.
bool AnyInFront(const VisPortal& r, const Plane& p) {
  Vec3 far, near;
  for (int j = 0; j < 3; j++) {
    far[j] = p.normal[j] >= 0 ? r.maxs[j] : r.mins[j];
    near[j] = p.normal[j] >= 0 ? r.mins[j] : r.maxs[j];
  }
  if (!(PlaneDist(p, far) > VIS_EPSILON)) return false;
  if (r.fillsBox || PlaneDist(p, near) > VIS_EPSILON) return true;  // the far corner is one of the winding's
  return AnyInFront(r.winding, p);
}

// The fast test: `q` can be seen through `p` only when part of q lies in front
// of p and part of p lies behind q.
bool MaySeeThrough(const VisPortal& p, const VisPortal& q) {
  // Most pairs are settled by the spheres round them.
  double dq = PlaneDist(p.plane, q.centre), dp = PlaneDist(q.plane, p.centre);
  if (dq < -q.radius || dp > p.radius) return false;
  return (dq > q.radius + VIS_EPSILON || AnyInFront(q, p.plane)) &&
         (dp < -p.radius - VIS_EPSILON || AnyInFront(p, Flipped(q.plane)));
}

void FastPass(VisWorld& w, size_t pi) {
  VisPortal& p = w.portals[pi];
  // A leaf is looked through once: entered again, it would let through the same portals.
  std::vector<bool> entered(w.leaves.size());
  std::vector<int> stack{p.into};
  entered[size_t(p.into)] = true;
  while (!stack.empty()) {
    int leaf = stack.back();
    stack.pop_back();
    for (int qi : w.leafPortals[size_t(leaf)]) {
      const VisPortal& q = w.portals[size_t(qi)];
      if (p.mightsee.Test(size_t(qi)) || q.into == p.from || !MaySeeThrough(p, q)) continue;
      p.mightsee.Set(size_t(qi));
      if (!entered[size_t(q.into)]) {
        entered[size_t(q.into)] = true;
        stack.push_back(q.into);
      }
    }
  }
}

// Narrows the fast pass: what `p` lets through must also pass one of the
// portals right behind it, so it is what those let through (and p too).
// Returns whether anything changed.
bool NarrowMightSee(const VisWorld& w, const std::vector<Bits>& before, size_t pi, Bits& out) {
  const VisPortal& p = w.portals[pi];
  out = Bits(w.portals.size());
  for (int qi : w.leafPortals[size_t(p.into)]) {
    if (!before[pi].Test(size_t(qi))) continue;
    out.Set(size_t(qi));
    out.OrAnd(before[size_t(qi)], before[pi]);
  }
  return !(out == before[pi]);
}

// Which side of the plane the winding lies on: 1 front, -1 back, 0 on it or both.
int SideOf(const Winding& w, const Plane& p) {
  bool front = false, back = false;
  for (const Vec3& v : w) {
    double d = PlaneDist(p, v);
    front |= d > SIDE_EPSILON;
    back |= d < -SIDE_EPSILON;
    if (front && back) return 0;
  }
  return front ? 1 : back ? -1 : 0;
}

// The planes through an edge of one winding and a corner of the other that
// have `a` wholly on one side and `b` on the other, facing b: whatever a line
// from a through b reaches lies in front of them all.
void Separators(const Winding& a, const Winding& b, std::vector<Plane>& out) {
  out.clear();
  for (int pass = 0; pass < 2; pass++) {
    const Winding& edges = pass == 0 ? a : b;
    const Winding& corners = pass == 0 ? b : a;
    const size_t n = edges.size();
    for (size_t i = 0; i < n; i++) {
      Vec3 e0 = edges[i], e1 = edges[(i + 1) % n];
      // Corners along a line parallel to the edge give the very same plane:
      // its outcome is taken from the last one.
      Vec3 lastNormal;
      int last = -1;  // no plane yet, or: 0 left out, 1 kept
      for (const Vec3& c : corners) {
        Vec3 normal = Cross(e1 - e0, c - e0);
        if (last >= 0 && normal.x == lastNormal.x && normal.y == lastNormal.y && normal.z == lastNormal.z) {
          if (last == 1) out.push_back(out.back());
          continue;
        }
        lastNormal = normal;
        last = 0;
        double len = Length(normal);
        if (len < 1e-6) continue;
        Plane sep{normal * (1 / len), 0, 3};
        sep.dist = Dot(sep.normal, e0);
        // Most planes have corners on both sides: settled before the edge's side is looked for.
        int sideCorners = SideOf(corners, sep);
        if (sideCorners == 0) continue;
        // The edge's own winding is convex, so its farthest corner tells its side.
        double far = 0;
        for (size_t k = 2; k < n; k++) {
          double d = PlaneDist(sep, edges[(i + k) % n]);
          if (std::fabs(d) > std::fabs(far)) far = d;
        }
        if (std::fabs(far) <= SIDE_EPSILON) continue;  // the corner lies in the edge's plane
        int sideEdges = far > 0 ? 1 : -1;
        if (sideCorners == sideEdges) continue;
        out.push_back((pass == 0 ? sideCorners : sideEdges) == 1 ? sep : Flipped(sep));
        last = 1;
      }
    }
  }
}

// The full pass takes portals in order of how much they might see, and looks
// through a portal earlier in that order by what it was found to see (waiting
// for it if another thread still works on it), through a later one by what
// the fast pass allows: the same on any number of threads.
struct FullOrder {
  std::vector<int> order;  // portal indices, fewest might-see first
  std::vector<int> rank;   // place of each portal in the order
  std::unique_ptr<std::atomic<bool>[]> done;
};

// What one leaf along a chain of portals works with, kept for the next
// source portal's chains so the flow allocates nothing once warmed up.
struct FlowFrame {
  explicit FlowFrame(size_t portals) : narrowed(portals), next(portals) {}
  Bits narrowed, next;
  std::vector<Plane> separators;
  std::vector<Plane> bounds;      // the separators without repeats, and the source's plane
  std::vector<int> unseen;        // portals not yet seen that are still possible
  Winding target, src, clipped;  // the next pass, the source cut to it, a spare
};

struct Flow {
  const VisWorld& w;
  VisPortal& source;
  FullOrder& order;
  int rank;
  std::vector<std::unique_ptr<FlowFrame>>& frames;  // by depth
  long steps = 0;         // leaves entered so far
  bool cutShort = false;  // the budget ran out
  // What can be seen through q, as far as this portal may know.
  const Bits& Through(int qi) {
    if (order.rank[size_t(qi)] > rank) return w.portals[size_t(qi)].mightsee;
    order.done[size_t(qi)].wait(false, std::memory_order_acquire);
    return w.portals[size_t(qi)].sees;
  }
  FlowFrame& Frame(size_t depth) {
    while (frames.size() <= depth) frames.push_back(std::make_unique<FlowFrame>(w.portals.size()));
    return *frames[depth];
  }
};

// Clears from `keep` the portals of `list` of which no part lies in front of
// every plane.
void KeepInFrontOfAll(const VisWorld& w, const std::vector<Plane>& planes, std::vector<int>& list, Bits& keep) {
  for (int ri : list) {
    const VisPortal& r = w.portals[size_t(ri)];
    const Vec3 centre = r.centre;
    const double radius = r.radius;
    for (const Plane& p : planes) {
      double d = PlaneDist(p, centre);
      if (d >= radius || (d >= -radius - VIS_EPSILON && AnyInFront(r, p))) continue;
      keep.Clear(size_t(ri));
      break;
    }
  }
}

// Follows sight from the source portal into `leaf`, having come through `pass`
// (null in the leaf right behind the source), with `might` the portals still
// possible. Past the budget of leaves entered, a portal that might lead on
// adds all it might lead to instead of being followed.
void RecursiveFlow(Flow& f, size_t depth, int leaf, const Winding& source, const Winding* pass, const Bits& mightIn) {
  f.steps++;
  FlowFrame& fr = f.Frame(depth);
  const Bits* mightp = &mightIn;
  // Planes separating the whole source from the pass also bound what any part
  // of the source sees: what is not yet seen and lies behind one of them
  // cannot be reached from here.
  if (pass) {
    Separators(source, *pass, fr.separators);
    fr.narrowed.Assign(mightIn);
    fr.unseen.clear();
    mightIn.ForEachNotIn(f.source.sees, [&](size_t ri) { fr.unseen.push_back(int(ri)); });
    // Planes met twice (a corner and its neighbour along a parallel edge give
    // the same one) are tested once: a portal passes each or it does not.
    fr.bounds.clear();
    auto same = [](const Plane& a, const Plane& b) {
      return a.normal.x == b.normal.x && a.normal.y == b.normal.y && a.normal.z == b.normal.z && a.dist == b.dist;
    };
    fr.separators.push_back(f.source.plane);
    for (const Plane& p : fr.separators)
      if (std::none_of(fr.bounds.begin(), fr.bounds.end(), [&](const Plane& b) { return same(p, b); }))
        fr.bounds.push_back(p);
    fr.separators.pop_back();
    KeepInFrontOfAll(f.w, fr.bounds, fr.unseen, fr.narrowed);
    fr.narrowed.Trim();
    mightp = &fr.narrowed;
  }
  const Bits& might = *mightp;
  Bits& next = fr.next;
  for (int qi : f.w.leafPortals[size_t(leaf)]) {
    if (!might.Test(size_t(qi))) continue;
    const VisPortal& q = f.w.portals[size_t(qi)];
    bool any = next.And(might, f.Through(qi));
    // Nothing new can be seen through q.
    if (f.source.sees.Test(size_t(qi)) && (!any || !next.AnyNotIn(f.source.sees))) continue;
    if (f.steps >= kFlowBudget) {
      f.source.sees.Set(size_t(qi));
      f.source.sees.Or(next);
      f.cutShort = true;
      continue;
    }
    KeepFront(q.winding, f.source.plane, fr.target);
    if (fr.target.empty()) continue;
    KeepFront(source, Flipped(q.plane), fr.src);
    if (fr.src.empty()) continue;
    if (pass) {
      for (const Plane& p : fr.separators) {
        if (!CutFront(fr.target, p, fr.clipped)) continue;
        std::swap(fr.target, fr.clipped);
        if (fr.target.empty()) break;
      }
      if (fr.target.empty()) continue;
    }
    f.source.sees.Set(size_t(qi));
    if (any) RecursiveFlow(f, depth + 1, q.into, fr.src, &fr.target, next);
  }
}

FullOrder OrderForFullPass(const VisWorld& w) {
  FullOrder o;
  std::vector<size_t> counts;
  for (size_t i = 0; i < w.portals.size(); i++) {
    o.order.push_back(int(i));
    counts.push_back(w.portals[i].mightsee.Count());
  }
  std::stable_sort(o.order.begin(), o.order.end(), [&](int a, int b) { return counts[size_t(a)] < counts[size_t(b)]; });
  o.rank.resize(w.portals.size());
  for (size_t i = 0; i < o.order.size(); i++) o.rank[size_t(o.order[i])] = int(i);
  o.done = std::make_unique<std::atomic<bool>[]>(w.portals.size());
  for (size_t i = 0; i < w.portals.size(); i++) o.done[i] = false;
  return o;
}

using FlowFrames = std::vector<std::unique_ptr<FlowFrame>>;

// Returns whether the budget ran out; `frames` is the worker's scratch space.
bool FullPass(VisWorld& w, FullOrder& order, size_t i, FlowFrames& frames) {
  int pi = order.order[i];
  Flow f{w, w.portals[size_t(pi)], order, int(i), frames};
  RecursiveFlow(f, 0, f.source.into, f.source.winding, nullptr, f.source.mightsee);
  f.source.sees.Trim();  // never set again
  order.done[size_t(pi)].store(true, std::memory_order_release);
  order.done[size_t(pi)].notify_all();
  return f.cutShort;
}

// Runs job(i) for every portal, printing each tenth done.
void ForEachPortal(size_t count, int threads, const char* what, const std::function<void(size_t, int)>& job) {
  int printed = 0;
  std::printf("visibility %s:", what);
  std::fflush(stdout);
  RunParallelWorkers(count, threads, job, [&](size_t done) {
    for (int tenth = int(10 * done / count); printed < tenth; printed++) std::printf(" %d%%", 10 * (printed + 1));
    std::fflush(stdout);
  });
  std::printf("\n");
  std::fflush(stdout);
}

using Rows = std::vector<std::vector<uint8_t>>;

void SetBit(std::vector<uint8_t>& row, size_t bit) { row[bit / 8] |= uint8_t(1 << (bit & 7)); }
bool TestBit(const std::vector<uint8_t>& row, size_t bit) { return row[bit / 8] & (1 << (bit & 7)); }

// Rows over leaf 1 on, from what each leaf's portals see; made symmetric (a
// line of sight runs both ways), with the sky leaves bordering what is seen.
Rows MakeRows(const VisWorld& w, bool full, int threads) {
  size_t n = w.leaves.size(), bytes = (n + 7) / 8;
  Rows seen(n + 1, std::vector<uint8_t>(bytes, 0));
  const Bits none(w.portals.size());
  RunParallel(n, threads, [&](size_t l) {
    std::vector<uint8_t>& row = seen[l + 1];
    SetBit(row, l);
    for (int pi : w.leafPortals[l]) {
      const VisPortal& p = w.portals[size_t(pi)];
      SetBit(row, size_t(p.into));
      (full ? p.sees : p.mightsee).ForEachNotIn(none, [&](size_t qi) { SetBit(row, size_t(w.portals[qi].into)); });
    }
  });
  // Each row with its column, every row on its own.
  Rows rows = seen;
  RunParallel(n, threads, [&](size_t a) {
    for (size_t b = 0; b < n; b++)
      if (TestBit(seen[b + 1], a)) SetBit(rows[a + 1], b);
  });
  // Leaves that stop sight but are numbered (sky, clip inside solid) border see-through ones.
  std::vector<std::vector<size_t>> borders(n);  // opaque numbered leaves next to each leaf
  for (size_t l = 0; l < n; l++) {
    Node* leaf = w.leaves[l];
    if (!leaf || SeeThrough(leaf)) continue;
    for (Portal* p = leaf->portals; p; p = p->next[p->nodes[0] == leaf ? 0 : 1]) {
      Node* o = p->nodes[p->nodes[0] == leaf ? 1 : 0];
      if (o->index >= 1 && size_t(o->index) <= n && SeeThrough(o)) borders[size_t(o->index - 1)].push_back(l);
    }
  }
  Rows seeThrough = rows;
  for (size_t l = 0; l < n; l++) {
    if (w.leaves[l] && !SeeThrough(w.leaves[l])) continue;
    for (size_t m = 0; m < n; m++) {
      if (!TestBit(seeThrough[l + 1], m)) continue;
      for (size_t s : borders[m]) {
        SetBit(rows[l + 1], s);
        // An opaque leaf sees what its see-through neighbours see.
        for (size_t i = 0; i < bytes; i++) rows[s + 1][i] |= seeThrough[m + 1][i];
      }
    }
  }
  return rows;
}

double AverageSeen(const Rows& rows) {
  if (rows.size() < 2) return 0;
  size_t total = 0;
  for (size_t i = 1; i < rows.size(); i++)
    for (uint8_t b : rows[i]) total += size_t(__builtin_popcount(b));
  return double(total) / double(rows.size() - 1);
}

}  // namespace

std::vector<std::vector<uint8_t>> PortalVisibility(Tree& tree, int visleafs, const VisOptions& opt, VisStats* stats) {
  auto start = std::chrono::steady_clock::now();
  auto seconds = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
  VisWorld w = GatherPortals(tree, visleafs);
  ForEachPortal(w.portals.size(), opt.threads, "fast pass", [&](size_t i, int) { FastPass(w, i); });
  // Narrowed in whole rounds, each from the last one's sets.
  for (int round = 0; round < kNarrowRounds; round++) {
    std::vector<Bits> before;  // each set is made anew from these
    for (VisPortal& p : w.portals) before.push_back(std::move(p.mightsee));
    std::atomic<bool> changed{false};
    RunParallel(w.portals.size(), opt.threads, [&](size_t i) {
      if (NarrowMightSee(w, before, i, w.portals[i].mightsee)) changed = true;
    });
    if (!changed) break;
  }
  for (VisPortal& p : w.portals) p.mightsee.Trim();  // never set again
  Rows fast = MakeRows(w, false, opt.threads);
  VisStats s;
  s.portals = int(w.portals.size() / 2);
  s.fastAverage = AverageSeen(fast);
  s.fastSeconds = seconds();
  if (opt.fast) {
    s.average = s.fastAverage;
    if (stats) *stats = s;
    return fast;
  }
  FullOrder order = OrderForFullPass(w);
  std::atomic<int> cutShort{0};
  std::vector<FlowFrames> frames(size_t(std::max(1, opt.threads)));
  ForEachPortal(w.portals.size(), opt.threads, "full pass",
                [&](size_t i, int worker) { cutShort += FullPass(w, order, i, frames[size_t(worker)]); });
  s.cutShort = cutShort;
  Rows rows = MakeRows(w, true, opt.threads);
  s.average = AverageSeen(rows);
  s.fullSeconds = seconds() - s.fastSeconds;
  if (stats) *stats = s;
  return rows;
}

// Nonzero bytes are copied; a run of zeros becomes a zero and its length, so 5 0 0 0 7 becomes 5 0
// 3 7.
std::vector<uint8_t> CompressVisRow(const std::vector<uint8_t>& row) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < row.size();) {
    if (row[i]) {
      out.push_back(row[i++]);
      continue;
    }
    size_t run = 0;
    // The length must fit a byte, so 300 zeros are written as 0 255 0 45.
    while (i < row.size() && row[i] == 0 && run < 255) {
      run++;
      i++;
    }
    out.push_back(0);
    out.push_back(uint8_t(run));
  }
  return out;
}

}  // namespace kovmap
