// World links and collision: the area tree of solid and trigger edicts, point
// contents, and box traces through the world's hulls and other entities.
#pragma once

#include "common.h"
#include "model.h"

struct edict;

// fld_solidity values.
constexpr int SOLID_NONE = 0;      // not linked in the area tree
constexpr int SOLID_TRIGGER = 1;   // touches, never blocks
constexpr int SOLID_BOX = 2;
constexpr int SOLID_SLIDEBOX = 3;  // a box for every test here
constexpr int SOLID_BSP = 4;       // collides against its own brush model's hulls

constexpr int MOVETYPE_PUSH = 7;   // the only move kind a SOLID_BSP entity may have

// Trace kinds.
constexpr int TRACE_ALL = 0;
constexpr int TRACE_NOMONSTERS = 1;  // only SOLID_BSP entities and the world
constexpr int TRACE_MISSILE = 2;     // monsters are hit with a box of +-15

// Contents codes of moving water that point contents reports as water.
constexpr int CONTENTS_CURRENT_FIRST = -14;
constexpr int CONTENTS_CURRENT_LAST = -9;

// Keeps a traced point this far off the plane it hit.
constexpr float TRACE_DIST_EPSILON = 0.03125f;

struct TTraceResult {
  bool allsolid;    // never left solid
  bool startsolid;  // began in solid
  bool inopen;
  bool inwater;
  float fraction;   // part of the move completed
  float endpos[3];
  TPlane plane;     // the surface hit
  edict* ent;       // what was hit, or null
};

constexpr int AREA_DEPTH = 4;
constexpr int AREA_NODES = 32;

struct TAreaNode {
  int axis;  // 0 x, 1 y, -1 leaf node
  float dist;
  TAreaNode* children[2];  // 0 above the split, 1 below
  TLink trigger_edicts;
  TLink solid_edicts;
};

extern TAreaNode sv_areanodes[AREA_NODES];
extern int sv_numareanodes;

// Builds the area tree over the world model's box (sv.worldmodel) and the box hull.
void SV_ResetWorld();
void SV_UnlinkEntity(edict* ent);
// Files the edict (and with touch_triggers runs the touch functions of triggers it overlaps).
void SV_LinkEntity(edict* ent, bool touch_triggers);

int SV_HullPointContents(const THull* hull, int num, const float* p);
int SV_RawPointContentsAt(const float* p);  // world hull 0
int SV_PointContentsAt(const float* p);     // moving water as water
// The world edict when the edict's box starts in solid, else null.
edict* SV_TestPosition(edict* ent);

// The hull to trace a box of mins..maxs against ent, and the offset of its origin.
const THull* SV_HullForEntity(edict* ent, const float* mins, const float* maxs, float* offset);
// One step of a trace through a hull; false once it stopped.
bool SV_RecursiveHullCheck(const THull* hull, int num, float p1f, float p2f, const float* p1, const float* p2,
                           TTraceResult* trace);
// A whole trace through one hull with its origin at offset (the world's is 0 0 0).
TTraceResult SV_TraceHull(const THull* hull, const float* offset, const float* start, const float* end);
TTraceResult SV_MoveTrace(const float* start, const float* mins, const float* maxs, const float* end, int kind,
                          edict* passedict);
// A brush model's hull for a box of this size: hull 0 for points, 1 up to 32 wide, else 2.
const THull* SV_HullForBox(const TModel* model, const float* mins, const float* maxs);
