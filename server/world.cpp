// World links and collision traces.
#include "world.h"

#include <cstddef>
#include <cstring>
#include <vector>

#include "console.h"
#include "progs.h"
#include "server.h"
#include "sys.h"

// Sorts entities into a tree of areas and traces moving boxes against the world and those
// entities. SV_ResetWorld has to run first, since it builds the tree and the box hull from
// sv.worldmodel. SV_LinkEntity computes an entity's bounds, files it in the smallest area that
// holds it and may fire triggers, so it must be called again after a move. SV_MoveTrace clips
// against the world, then walks the same tree for nearer hits. Each test grows the obstacle by the
// mover's box, which lets SV_RecursiveHullCheck follow a mere point through a clip hull.
TAreaNode sv_areanodes[AREA_NODES];
int sv_numareanodes = 0;

namespace {

// --- the box hull: one box shared by every entity that is not a brush model ---

TClipNode box_clipnodes[6];
TPlane box_planes[6];
THull box_hull;

// Chains six planes so that a point leaves to the empty side at the first one it lies outside of,
// and is solid only after passing all six. Even planes are the upper bounds and odd ones the
// lower, hence the empty child alternates. HullForBox fills in the distances.
void InitBoxHull() {
  box_hull.clipnodes = box_clipnodes;
  box_hull.planes = box_planes;
  box_hull.firstclipnode = 0;
  box_hull.lastclipnode = 5;
  for (int i = 0; i < 6; i++) {
    box_clipnodes[i].planenum = i;
    int side = i & 1;
    box_clipnodes[i].children[side] = int16_t(CONTENTS_EMPTY);
    box_clipnodes[i].children[side ^ 1] = int16_t(i != 5 ? i + 1 : CONTENTS_SOLID);
    box_planes[i] = TPlane{};
    box_planes[i].type = uint8_t(i >> 1);
    box_planes[i].normal[i >> 1] = 1;
  }
}

// Rewrites the one shared hull, so the result holds only until the next call; finish a trace
// before asking for another box.
const THull* HullForBox(const float* mins, const float* maxs) {
  box_planes[0].dist = maxs[0];
  box_planes[1].dist = mins[0];
  box_planes[2].dist = maxs[1];
  box_planes[3].dist = mins[1];
  box_planes[4].dist = maxs[2];
  box_planes[5].dist = mins[2];
  return &box_hull;
}

edict* EdictOfArea(TLink* l) {
  // The list link sits inside the edict, so stepping back by its offset gives the owner. It must
  // not be used on a list head, which belongs to an area node.
  return reinterpret_cast<edict*>(reinterpret_cast<uint8_t*>(l) - offsetof(edict, area));
}

// Takes nodes from sv_areanodes in order, so the root is element 0, where linking and tracing
// start. AREA_NODES must suffice for a full tree of depth AREA_DEPTH; the index is not checked.
TAreaNode* CreateAreaNode(int depth, const float* mins, const float* maxs) {
  TAreaNode* node = &sv_areanodes[sv_numareanodes++];
  Link_Clear(&node->trigger_edicts);
  Link_Clear(&node->solid_edicts);
  if (depth == AREA_DEPTH) {
    node->axis = -1;
    node->children[0] = node->children[1] = nullptr;
    return node;
  }
  float size[3];
  Vec_Subtract(maxs, mins, size);
  // Splits the longer horizontal axis, never the height. An axis of -1 marks a leaf for the tree
  // walks.
  node->axis = size[0] > size[1] ? 0 : 1;
  node->dist = 0.5f * (maxs[node->axis] + mins[node->axis]);
  float mins1[3], maxs1[3], mins2[3], maxs2[3];
  Vec_Copy(mins, mins1);
  Vec_Copy(mins, mins2);
  Vec_Copy(maxs, maxs1);
  Vec_Copy(maxs, maxs2);
  maxs1[node->axis] = mins2[node->axis] = node->dist;
  // Child 0 is the upper half and child 1 the lower; the later comparisons with dist rely on this.
  node->children[0] = CreateAreaNode(depth + 1, mins2, maxs2);
  node->children[1] = CreateAreaNode(depth + 1, mins1, maxs1);
  return node;
}

bool BoxesOverlap(const float* amin, const float* amax, const float* bmin, const float* bmax) {
  // Boxes that share just a face count as overlapping, because only a strict gap rules them out.
  return !(amin[0] > bmax[0] || amin[1] > bmax[1] || amin[2] > bmax[2] || amax[0] < bmin[0] ||
           amax[1] < bmin[1] || amax[2] < bmin[2]);
}

int SolidOf(edict* e) { return Math_Trunc(E_Float(e, fld_solidity)); }

void TouchLinks(edict* ent, TAreaNode* node) {
  TLink* next;
  for (TLink* l = node->trigger_edicts.next; l != &node->trigger_edicts; l = next) {
    next = l->next;  // a touch function may unlink the trigger
    edict* touch = EdictOfArea(l);
    if (touch == ent || E_Int(touch, fld_fn_touch) == 0 || SolidOf(touch) != SOLID_TRIGGER) continue;
    if (!BoxesOverlap(E_Vector(ent, fld_abs_box_min), E_Vector(ent, fld_abs_box_max), E_Vector(touch, fld_abs_box_min),
                      E_Vector(touch, fld_abs_box_max)))
      continue;
    // A touch function can move entities and so come back here through SV_LinkEntity. Saving and
    // restoring self and other keeps the outer program's globals intact.
    int32_t oldself = G_Int(glob_self), oldother = G_Int(glob_other);
    G_Int(glob_self) = EDICT_TO_PROG(touch);
    G_Int(glob_other) = EDICT_TO_PROG(ent);
    G_Float(glob_time) = float(sv.time);
    PR_ExecuteProgram(E_Int(touch, fld_fn_touch));
    G_Int(glob_self) = oldself;
    G_Int(glob_other) = oldother;
  }
  if (node->axis == -1) return;
  // A box that straddles the split descends into both halves. Triggers that straddle it are held
  // by the node itself and were tested above.
  if (E_Vector(ent, fld_abs_box_max)[node->axis] > node->dist) TouchLinks(ent, node->children[0]);
  if (E_Vector(ent, fld_abs_box_min)[node->axis] < node->dist) TouchLinks(ent, node->children[1]);
}

// Records the world leaves the edict's box reaches (at most MAX_ENT_LEAFS, first found first).
void FindTouchedLeafs(edict* ent, TModel* world) {
  const float* mins = E_Vector(ent, fld_abs_box_min);
  const float* maxs = E_Vector(ent, fld_abs_box_max);
  static std::vector<TNode*> stack;  // kept between calls: linking happens all the time
  stack.assign(1, world->nodes);
  while (!stack.empty()) {
    TNode* node = stack.back();
    stack.pop_back();
    // Solid leaves are dropped before the general leaf test and take no room in the list.
    if (node->contents == CONTENTS_SOLID) continue;
    if (node->contents < 0) {
      if (ent->num_leafs == MAX_ENT_LEAFS) continue;
      TLeaf* leaf = reinterpret_cast<TLeaf*>(node);
      // Leaf numbers are stored one lower than the index in the array, so leaf 1 is recorded as 0.
      ent->leafnums[ent->num_leafs++] = int16_t(leaf - world->leafs - 1);
      continue;
    }
    int sides = BoxOnPlaneSide(mins, maxs, node->plane);
    // Child 1 is pushed first so that child 0 is popped first. This order decides which leaves are
    // kept when the list fills up.
    if (sides & 2) stack.push_back(node->children[1]);
    if (sides & 1) stack.push_back(node->children[0]);
  }
}

}  // namespace

void SV_ResetWorld() {
  InitBoxHull();
  // Empties the lists without visiting the entities, so links held from an earlier world would
  // point into cleared nodes.
  std::memset(sv_areanodes, 0, sizeof sv_areanodes);
  sv_numareanodes = 0;
  CreateAreaNode(0, sv.worldmodel->mins, sv.worldmodel->maxs);
}

void SV_UnlinkEntity(edict* ent) {
  // A null prev means not linked, which makes a second call harmless. The pointers are cleared
  // below to keep that rule.
  if (!ent->area.prev) return;
  Link_Remove(&ent->area);
  ent->area.prev = ent->area.next = nullptr;
}

void SV_LinkEntity(edict* ent, bool touch_triggers) {
  // Takes the entity out of its old list first, as its bounds or solidity may have changed since.
  if (ent->area.prev) SV_UnlinkEntity(ent);
  // The world is traced separately and is never filed in the tree; a free edict just stays
  // unlinked.
  if (ent == sv.edicts || ent->free) return;
  float* absmin = E_Vector(ent, fld_abs_box_min);
  float* absmax = E_Vector(ent, fld_abs_box_max);
  Vec_Add(E_Vector(ent, fld_position), E_Vector(ent, fld_box_min), absmin);
  Vec_Add(E_Vector(ent, fld_position), E_Vector(ent, fld_box_max), absmax);
  // Items are picked up a little further out; otherwise touching boxes count as overlapping.
  if (Math_Trunc(E_Float(ent, fld_flags)) & FLAG_PICKUP) {
    // Only the horizontal sides grow. With an origin of 100 and a box minimum of -16, absmin
    // becomes 69 for a pickup, but 83 for other entities.
    absmin[0] -= 15;
    absmin[1] -= 15;
    absmax[0] += 15;
    absmax[1] += 15;
  } else {
    for (int i = 0; i < 3; i++) {
      absmin[i] -= 1;
      absmax[i] += 1;
    }
  }
  ent->num_leafs = 0;
  if (E_Float(ent, fld_model_number) != 0 && sv.worldmodel && sv.worldmodel->nodes)
    FindTouchedLeafs(ent, sv.worldmodel);
  // Comes after the bounds and leaves are recorded, so a non-solid entity has those up to date
  // although it is in no list.
  if (SolidOf(ent) == SOLID_NONE) return;
  TAreaNode* node = sv_areanodes;
  for (;;) {
    if (node->axis == -1) break;
    if (absmin[node->axis] > node->dist)
      node = node->children[0];
    else if (absmax[node->axis] < node->dist)
      node = node->children[1];
    else
      break;
  }
  // Triggers and solids are kept apart: TouchLinks reads one list and TraceAreaNode the other,
  // which treats a trigger in its list as fatal.
  Link_InsertBefore(&ent->area, SolidOf(ent) == SOLID_TRIGGER ? &node->trigger_edicts : &node->solid_edicts);
  // Last, because a touch function may move or unlink the entity and needs it fully linked when it
  // runs.
  if (touch_triggers) TouchLinks(ent, sv_areanodes);
}

namespace {

// A point's distance from a plane, worked out in full and rounded once to a float.
float PlaneDistance(const TPlane* plane, const float* p) {
  // Types 0 to 2 are planes across the x, y or z axis, so one coordinate replaces the dot product.
  // This needs a normal of exactly 1 on that axis, as InitBoxHull sets up.
  if (plane->type < 3) return float(double(p[plane->type]) - plane->dist);
  return float(double(plane->normal[0]) * p[0] + double(plane->normal[1]) * p[1] + double(plane->normal[2]) * p[2] -
               plane->dist);
}

// The point at frac of the way from p1 to p2, and its trace fraction.
void SplitPoint(float p1f, float p2f, const float* p1, const float* p2, float frac, float* midf, float* mid) {
  *midf = float(p1f + (double(p2f) - p1f) * frac);
  for (int i = 0; i < 3; i++) mid[i] = float(p1[i] + double(frac) * (double(p2[i]) - p1[i]));
}

}  // namespace

// Walks down from node num until the number turns negative, which is then the contents value
// itself. A point exactly on a plane goes to the front child.
int SV_HullPointContents(const THull* hull, int num, const float* p) {
  while (num >= 0) {
    if (num < hull->firstclipnode || num > hull->lastclipnode) Sys_Fatal("SV_HullPointContents: bad node number");
    const TClipNode* node = hull->clipnodes + num;
    float d = PlaneDistance(hull->planes + node->planenum, p);
    num = d >= 0 ? node->children[0] : node->children[1];
  }
  return num;
}

int SV_RawPointContentsAt(const float* p) { return SV_HullPointContents(&sv.worldmodel->hulls[0], 0, p); }

int SV_PointContentsAt(const float* p) {
  int c = SV_RawPointContentsAt(p);
  // Currents are reported as plain water; callers that need to tell them apart use
  // SV_RawPointContentsAt.
  if (c >= CONTENTS_CURRENT_FIRST && c <= CONTENTS_CURRENT_LAST) c = CONTENTS_WATER;
  return c;
}

edict* SV_TestPosition(edict* ent) {
  // A trace from a spot to itself only checks whether the box starts in solid. The result is the
  // world edict whatever the obstacle is, so treat it as a yes or no.
  TTraceResult t = SV_MoveTrace(E_Vector(ent, fld_position), E_Vector(ent, fld_box_min), E_Vector(ent, fld_box_max),
                                E_Vector(ent, fld_position), TRACE_ALL, ent);
  return t.startsolid ? sv.edicts : nullptr;
}

const THull* SV_HullForBox(const TModel* model, const float* mins, const float* maxs) {
  // Only the x width picks the hull: a point uses hull 0, a width of 32 hull 1, and 33 hull 2. The
  // height is not considered.
  float size = maxs[0] - mins[0];
  if (size < 3) return &model->hulls[0];
  if (size <= 32) return &model->hulls[1];
  return &model->hulls[2];
}

const THull* SV_HullForEntity(edict* ent, const float* mins, const float* maxs, float* offset) {
  if (SolidOf(ent) == SOLID_BSP) {
    if (Math_Trunc(E_Float(ent, fld_move_kind)) != MOVETYPE_PUSH) Sys_Fatal("SOLID_BSP without MOVETYPE_PUSH");
    float index = E_Float(ent, fld_model_number);
    // The range test also turns away an index that is not a number, so the cast is reached only
    // with a usable value.
    TModel* model = index >= 0 && index < MAX_MODELS ? sv.models[int(index)] : nullptr;
    if (!model || model->type != mod_brush || !model->collidable) Sys_Fatal("MOVETYPE_PUSH with a non bsp model");
    const THull* hull = SV_HullForBox(model, mins, maxs);
    // Aligns the mover's lower corner with the one the hull was built for. If clipmins has z at
    // -24 and the mover's mins has 0, the offset is -24, and SV_TraceHull raises the traced point
    // by 24.
    Vec_Subtract(hull->clipmins, mins, offset);
    Vec_Add(offset, E_Vector(ent, fld_position), offset);
    return hull;
  }
  float hullmins[3], hullmaxs[3];
  // Grows the entity's box by the mover's, so the mover can be traced as a point. Two boxes from
  // -16 to 16 give a hull from -32 to 32.
  Vec_Subtract(E_Vector(ent, fld_box_min), maxs, hullmins);
  Vec_Subtract(E_Vector(ent, fld_box_max), mins, hullmaxs);
  Vec_Copy(E_Vector(ent, fld_position), offset);
  return HullForBox(hullmins, hullmaxs);
}

// Follows the segment from p1 to p2 below node num, near side first. Returns true if this part met
// no blocking surface and false once the trace is settled, which ends the whole recursion. p1f and
// p2f are the fractions of the full move at the two ends.
bool SV_RecursiveHullCheck(const THull* hull, int num, float p1f, float p2f, const float* p1, const float* p2,
                           TTraceResult* trace) {
  if (num < 0) {
    if (num != CONTENTS_SOLID) {
      trace->allsolid = false;
      if (num == CONTENTS_EMPTY)
        trace->inopen = true;
      else
        trace->inwater = true;
    } else {
      // Not yet a hit: this leaf is reached when a segment lies in solid from its start. Entering
      // solid from open space is caught at the split further down.
      trace->startsolid = true;
    }
    return true;
  }
  if (num < hull->firstclipnode || num > hull->lastclipnode) Sys_Fatal("SV_RecursiveHullCheck: bad node number");
  const TClipNode* node = hull->clipnodes + num;
  const TPlane* plane = hull->planes + node->planenum;
  float t1 = PlaneDistance(plane, p1), t2 = PlaneDistance(plane, p2);
  if (t1 >= 0 && t2 >= 0) return SV_RecursiveHullCheck(hull, node->children[0], p1f, p2f, p1, p2, trace);
  if (t1 < 0 && t2 < 0) return SV_RecursiveHullCheck(hull, node->children[1], p1f, p2f, p1, p2, trace);

  // The split point stays a little on the near side of the plane.
  // Each quantity is worked out in full and rounded when it is stored.
  double across = double(t1) - t2;
  // With distances of 10 and -10 and an epsilon e, frac is (10 - e) / 20, just short of the
  // crossing. Starting behind the plane flips the sign of e, so the point again stays on the
  // starting side.
  float frac = float(t1 < 0 ? (t1 + double(TRACE_DIST_EPSILON)) / across : (t1 - double(TRACE_DIST_EPSILON)) / across);
  if (frac < 0) frac = 0;
  if (frac > 1) frac = 1;
  float midf, mid[3];
  SplitPoint(p1f, p2f, p1, p2, frac, &midf, mid);
  int side = t1 < 0 ? 1 : 0;
  if (!SV_RecursiveHullCheck(hull, node->children[side], p1f, midf, p1, mid, trace)) return false;
  // The far side is open at the split point, so the crossing is no hit and the rest of the segment
  // carries on there.
  if (SV_HullPointContents(hull, node->children[side ^ 1], mid) != CONTENTS_SOLID)
    return SV_RecursiveHullCheck(hull, node->children[side ^ 1], midf, p2f, mid, p2, trace);
  // No leaf outside solid has been met so far, so there is no surface to report; the fraction
  // keeps the value it had.
  if (trace->allsolid) return false;  // never got out of the solid area
  if (!side) {
    Vec_Copy(plane->normal, trace->plane.normal);
    trace->plane.dist = plane->dist;
  } else {
    // Coming from behind, the plane is flipped so that the reported normal faces the side the
    // mover came from.
    Vec_Subtract(vec3_origin, plane->normal, trace->plane.normal);
    trace->plane.dist = -plane->dist;
  }
  // Back off until out of solid. A fraction that is not a number counts as past 0,
  // so a bad value cannot keep this loop going.
  while (SV_HullPointContents(hull, hull->firstclipnode, mid) == CONTENTS_SOLID) {
    // Each step goes back by a tenth of this segment, not of the whole move.
    frac = float(frac - 0.1);
    if (!(frac >= 0)) {
      trace->fraction = midf;
      Vec_Copy(mid, trace->endpos);
      Con_DevPrint("backup past 0\n");
      return false;
    }
    SplitPoint(p1f, p2f, p1, p2, frac, &midf, mid);
  }
  trace->fraction = midf;
  Vec_Copy(mid, trace->endpos);
  return false;
}

TTraceResult SV_TraceHull(const THull* hull, const float* offset, const float* start, const float* end) {
  // Starts as a full move inside solid: allsolid is cleared by the first leaf that is not solid,
  // and fraction and endpos change only on a hit. A move entirely within solid therefore keeps a
  // fraction of 1, and callers must look at allsolid too.
  TTraceResult trace{};
  trace.fraction = 1;
  trace.allsolid = true;
  Vec_Copy(end, trace.endpos);
  float s[3], e[3];
  Vec_Subtract(start, offset, s);
  Vec_Subtract(end, offset, e);
  SV_RecursiveHullCheck(hull, hull->firstclipnode, 0, 1, s, e, &trace);
  // A hit position is in the hull's own space and needs shifting back; an untouched endpos is
  // already the caller's end point.
  if (trace.fraction != 1) Vec_Add(trace.endpos, offset, trace.endpos);
  return trace;
}

namespace {

TTraceResult TraceAgainstEntity(edict* ent, const float* start, const float* mins, const float* maxs,
                                const float* end) {
  float offset[3];
  const THull* hull = SV_HullForEntity(ent, mins, maxs, offset);
  TTraceResult trace = SV_TraceHull(hull, offset, start, end);
  if (trace.fraction < 1 || trace.startsolid) trace.ent = ent;
  return trace;
}

// State of one SV_MoveTrace call, passed down through the tree. It borrows the caller's start, end
// and box pointers, so it must not outlive the call.
struct TMoveClip {
  float boxmins[3], boxmaxs[3];  // swept bounds
  const float *mins, *maxs;      // the caller's box
  float mins2[3], maxs2[3];      // the box for monsters
  const float *start, *end;
  TTraceResult trace;
  int kind;
  edict* passedict;
};

void TraceAreaNode(TAreaNode* node, TMoveClip& clip) {
  TLink* next;
  for (TLink* l = node->solid_edicts.next; l != &node->solid_edicts; l = next) {
    next = l->next;
    edict* touch = EdictOfArea(l);
    int solid = SolidOf(touch);
    if (solid == SOLID_NONE || touch == clip.passedict) continue;
    if (solid == SOLID_TRIGGER) Sys_Fatal("Trigger in clipping list");
    // This mode keeps brush models such as doors and lifts but ignores entities that collide as
    // boxes.
    if (clip.kind == TRACE_NOMONSTERS && solid != SOLID_BSP) continue;
    if (!BoxesOverlap(clip.boxmins, clip.boxmaxs, E_Vector(touch, fld_abs_box_min), E_Vector(touch, fld_abs_box_max)))
      continue;
    // Points never hit points.
    if (clip.passedict && E_Vector(clip.passedict, fld_box_size)[0] != 0 && E_Vector(touch, fld_box_size)[0] == 0)
      continue;
    // Nothing can be worse than being wholly inside solid, so the remaining candidates are
    // skipped.
    if (clip.trace.allsolid) return;
    if (clip.passedict) {
      // A mover and what it owns pass through each other in both directions, so a missile does not
      // strike its shooter on launch.
      if (E_Int(touch, fld_owner) == EDICT_TO_PROG(clip.passedict)) continue;  // its own missile
      if (E_Int(clip.passedict, fld_owner) == EDICT_TO_PROG(touch)) continue;  // its owner
    }
    TTraceResult trace = (Math_Trunc(E_Float(touch, fld_flags)) & FLAG_MONSTER)
                             ? TraceAgainstEntity(touch, clip.start, clip.mins2, clip.maxs2, clip.end)
                             : TraceAgainstEntity(touch, clip.start, clip.mins, clip.maxs, clip.end);
    // Being stuck replaces the result even when its fraction is not smaller, since a trace wholly
    // in solid still reports 1.
    if (trace.allsolid || trace.startsolid || trace.fraction < clip.trace.fraction) {
      trace.ent = touch;
      if (clip.trace.startsolid) {
        clip.trace = trace;
        // Once a start in solid has been seen, it is kept even if a nearer hit on another entity
        // takes over the rest.
        clip.trace.startsolid = true;
      } else {
        clip.trace = trace;
      }
    } else if (trace.startsolid) {
      clip.trace.startsolid = true;
    }
  }
  if (node->axis == -1) return;
  if (clip.boxmaxs[node->axis] > node->dist) TraceAreaNode(node->children[0], clip);
  if (clip.boxmins[node->axis] < node->dist) TraceAreaNode(node->children[1], clip);
}

}  // namespace

TTraceResult SV_MoveTrace(const float* start, const float* mins, const float* maxs, const float* end, int kind,
                          edict* passedict) {
  TMoveClip clip{};
  // The world goes first: its result is the one to beat, and a move blocked early or wholly in
  // solid makes later entities easier to rule out.
  clip.trace = TraceAgainstEntity(sv.edicts, start, mins, maxs, end);
  clip.start = start;
  clip.end = end;
  clip.mins = mins;
  clip.maxs = maxs;
  clip.kind = kind;
  clip.passedict = passedict;
  if (kind == TRACE_MISSILE) {
    for (int i = 0; i < 3; i++) {
      // Missiles meet monsters with a box 30 units wide, which makes them easier to hit, while
      // walls and other entities still see the caller's box.
      clip.mins2[i] = -15;
      clip.maxs2[i] = 15;
    }
  } else {
    Vec_Copy(mins, clip.mins2);
    Vec_Copy(maxs, clip.maxs2);
  }
  for (int i = 0; i < 3; i++) {
    // Covers the box along the whole path plus one unit. Moving x from 0 to 100 with a box from
    // -16 to 16 gives -17 to 117. It uses the monster box, so the wider missile test is not cut
    // short by the overlap check.
    clip.boxmins[i] = (end[i] > start[i] ? start[i] : end[i]) + clip.mins2[i] - 1;
    clip.boxmaxs[i] = (end[i] > start[i] ? end[i] : start[i]) + clip.maxs2[i] + 1;
  }
  TraceAreaNode(sv_areanodes, clip);
  return clip.trace;
}
