// Monster movement: discrete steps that climb or drop at most a step height
// and refuse to walk off edges, the ground test under the four corners, and
// the chase that picks among eight compass directions.
#include <cmath>

#include "common.h"
#include "mathlib.h"
#include "progs.h"
#include "server.h"
#include "world.h"

namespace {

// Moves a monster by whole steps instead of by velocity. SV_MoveTowardGoal takes the entity from
// glob_self and either repeats its last yaw or asks SV_NewChaseDirection for another; both go
// through SV_StepInDirection, which turns the yaw into a vector for SV_StepMove. That function
// probes the step with traces and keeps a new position only if the step holds, so after a false
// result the next direction is tried from the same spot. FLAG_PARTLY_ON_GROUND ties the ends
// together: the chase can set it when every direction fails, and SV_StepMove then accepts footing
// it would otherwise refuse.
constexpr float STEP_HEIGHT = 18;
constexpr float NO_DIRECTION = -1;

// World box of e (position + box).
void WorldBox(edict* e, float* mins, float* maxs) {
  Vec_Add(E_Vector(e, fld_position), E_Vector(e, fld_box_min), mins);
  Vec_Add(E_Vector(e, fld_position), E_Vector(e, fld_box_max), maxs);
}

// The flags live in a float field, so they are cut to an integer before the bit test. With several
// bits in flag, one match is enough.
bool HasFlag(edict* e, int flag) { return (Math_Trunc(E_Float(e, fld_flags)) & flag) != 0; }

void SetFlag(edict* e, int flag) {
  E_Float(e, fld_flags) = static_cast<float>(Math_Trunc(E_Float(e, fld_flags)) | flag);
}

void ClearFlag(edict* e, int flag) {
  E_Float(e, fld_flags) = static_cast<float>(Math_Trunc(E_Float(e, fld_flags)) & ~flag);
}

bool HasEnemy(edict* e) { return E_Int(e, fld_enemy) != 0; }

// The tries of a flyer or swimmer: toward the enemy's height first, then
// straight along the move.
bool StepFlying(edict* e, const float* move, bool relink) {
  float oldorg[3], neworg[3];
  Vec_Copy(E_Vector(e, fld_position), oldorg);
  for (int attempt = 0; attempt < 2; attempt++) {
    // Rebuilt from oldorg on each attempt, so the second try drops the height change of the first.
    Vec_Add(oldorg, move, neworg);
    edict* enemy = PR_CheckedEdict(E_Int(e, fld_enemy));
    if (attempt == 0 && enemy != sv.edicts) {
      // Height above the enemy: over 40 sinks by 8, under 30 climbs by 8, and the band between
      // keeps its level. At z 100 with the enemy at 50, dz is 50 and the target becomes 92.
      const float dz = oldorg[2] - E_Vector(enemy, fld_position)[2];
      if (dz > 40) neworg[2] -= 8;
      if (dz < 30) neworg[2] += 8;
    }
    const TTraceResult trace =
        SV_MoveTrace(oldorg, E_Vector(e, fld_box_min), E_Vector(e, fld_box_max), neworg, TRACE_ALL, e);
    if (trace.fraction == 1) {
      if (HasFlag(e, FLAG_SWIMMING) && SV_PointContentsAt(trace.endpos) == CONTENTS_EMPTY)
        return false;  // it would leave the water
      Vec_Copy(trace.endpos, E_Vector(e, fld_position));
      if (relink) SV_LinkEntity(e, true);
      return true;
    }
    // Without an enemy the first try had no height change, so a second would repeat the same
    // trace.
    if (!HasEnemy(e)) break;
  }
  return false;
}

}  // namespace

bool SV_CheckGroundBelow(edict* e) {
  float mins[3], maxs[3], start[3], stop[3];
  WorldBox(e, mins, maxs);

  // Quick test: solid one unit below every corner.
  start[2] = mins[2] - 1;
  bool allsolid = true;
  for (int x = 0; x <= 1 && allsolid; x++)
    for (int y = 0; y <= 1 && allsolid; y++) {
      start[0] = x ? maxs[0] : mins[0];
      start[1] = y ? maxs[1] : mins[1];
      if (SV_PointContentsAt(start) != CONTENTS_SOLID) allsolid = false;
    }
  if (allsolid) return true;

  // The careful test: the centre and each corner reach ground within a step.
  start[2] = mins[2];
  start[0] = stop[0] = (mins[0] + maxs[0]) * 0.5f;
  start[1] = stop[1] = (mins[1] + maxs[1]) * 0.5f;
  // The probe reaches 36 units below the feet: the centre may land up to a step above or below the
  // corners' limit, so corners need the longer reach.
  stop[2] = start[2] - 2 * STEP_HEIGHT;
  TTraceResult trace = SV_MoveTrace(start, vec3_origin, vec3_origin, stop, TRACE_NOMONSTERS, e);
  if (trace.fraction == 1.0f) return false;
  const float mid = trace.endpos[2];
  for (int x = 0; x <= 1; x++)
    for (int y = 0; y <= 1; y++) {
      start[0] = stop[0] = x ? maxs[0] : mins[0];
      start[1] = stop[1] = y ? maxs[1] : mins[1];
      trace = SV_MoveTrace(start, vec3_origin, vec3_origin, stop, TRACE_NOMONSTERS, e);
      // Only a corner lower than the centre counts against the spot. If the centre lands at 90, a
      // corner at 72 passes and one at 71 fails.
      if (trace.fraction == 1.0f || mid - trace.endpos[2] > STEP_HEIGHT) return false;
    }
  return true;
}

// Yaw is in degrees, and the result is flat: yaw 90 with dist 8 gives about (0, 8, 0).
void SV_StepVector(float yaw, float dist, float* move) {
  const double radians = yaw * MATH_PI * 2 / 360;
  move[0] = static_cast<float>(std::cos(radians) * dist);
  move[1] = static_cast<float>(std::sin(radians) * dist);
  move[2] = 0;
}

bool SV_StepMove(edict* e, const float* move, bool relink) {
  if (HasFlag(e, FLAG_FLYING | FLAG_SWIMMING)) return StepFlying(e, move, relink);

  float oldorg[3], neworg[3], end[3];
  // Points into the entity's own field, so writing through org moves the entity; oldorg is the
  // copy to go back to.
  float* org = E_Vector(e, fld_position);
  Vec_Copy(org, oldorg);
  Vec_Add(org, move, neworg);
  neworg[2] += STEP_HEIGHT;
  Vec_Copy(neworg, end);
  // One downward trace covers climbing and dropping. From z 100 it runs from 118 to 82, so ground
  // at 110 lifts the monster and ground at 90 lowers it.
  end[2] -= STEP_HEIGHT * 2;

  const float* mins = E_Vector(e, fld_box_min);
  const float* maxs = E_Vector(e, fld_box_max);
  TTraceResult trace = SV_MoveTrace(neworg, mins, maxs, end, TRACE_ALL, e);
  if (trace.allsolid) return false;
  // The raised start is inside something, such as a low ceiling, so try once more from the
  // monster's own height.
  if (trace.startsolid) {
    neworg[2] -= STEP_HEIGHT;
    trace = SV_MoveTrace(neworg, mins, maxs, end, TRACE_ALL, e);
    if (trace.allsolid || trace.startsolid) return false;
  }
  if (trace.fraction == 1) {
    // Nothing below: only a monster already partly off an edge may fall.
    if (!HasFlag(e, FLAG_PARTLY_ON_GROUND)) return false;
    // The move is made at the old height. Clearing FLAG_ON_GROUND then lets SV_StepPhysics apply
    // gravity to it.
    Vec_Add(org, move, org);
    if (relink) SV_LinkEntity(e, true);
    ClearFlag(e, FLAG_ON_GROUND);
    return true;
  }

  // Placed before the test, because SV_CheckGroundBelow reads the position from the entity.
  Vec_Copy(trace.endpos, org);
  if (!SV_CheckGroundBelow(e)) {
    if (HasFlag(e, FLAG_PARTLY_ON_GROUND)) {
      // It is correcting its position: let it.
      if (relink) SV_LinkEntity(e, true);
      return true;
    }
    Vec_Copy(oldorg, org);
    return false;
  }
  ClearFlag(e, FLAG_PARTLY_ON_GROUND);
  // SV_MovePusher compares this field with itself to find its riders.
  E_Int(e, fld_ground_entity) = EDICT_TO_PROG(trace.ent);
  if (relink) SV_LinkEntity(e, true);
  return true;
}

namespace {

// Turns toward yaw and steps dist along it.
bool SV_StepInDirection(edict* e, float yaw, float dist) {
  E_Float(e, fld_target_yaw) = yaw;
  PF_ChangeYaw();
  float move[3];
  SV_StepVector(yaw, dist, move);
  float oldorg[3];
  Vec_Copy(E_Vector(e, fld_position), oldorg);
  // Called without relinking, because the position may still be put back below; the entity is
  // linked once its place is settled.
  if (SV_StepMove(e, move, false)) {
    const float delta = E_Vector(e, fld_angles)[1] - E_Float(e, fld_target_yaw);
    if (delta > 45 && delta < 315) Vec_Copy(oldorg, E_Vector(e, fld_position));  // not turned far enough yet
    SV_LinkEntity(e, true);
    // Still a success when the position was put back, so the chase keeps this yaw and goes on
    // turning instead of trying another.
    return true;
  }
  SV_LinkEntity(e, true);
  return false;
}

// Compares the boxes axis by axis, and a gap of exactly dist still counts. With emax at 16 and
// dist 8, a goal starting at 24 is in reach and one at 25 is not.
bool SV_WithinReach(edict* e, edict* goal, float dist) {
  const float* emin = E_Vector(e, fld_abs_box_min);
  const float* emax = E_Vector(e, fld_abs_box_max);
  const float* gmin = E_Vector(goal, fld_abs_box_min);
  const float* gmax = E_Vector(goal, fld_abs_box_max);
  for (int i = 0; i < 3; i++) {
    if (gmin[i] > emax[i] + dist) return false;
    if (gmax[i] < emin[i] - dist) return false;
  }
  return true;
}

bool TryDirection(edict* e, float yaw, float turnaround, float dist) {
  return yaw != NO_DIRECTION && yaw != turnaround && SV_StepInDirection(e, yaw, dist);
}

void SV_NewChaseDirection(edict* e, edict* goal, float dist) {
  // Snaps the old yaw to the nearest of the eight directions: 100 becomes 90, and its turnaround
  // 270.
  const float olddir = AngleMod(static_cast<float>(Math_Round(E_Float(e, fld_target_yaw) / 45) * 45));
  const float turnaround = AngleMod(olddir - 180);

  const float dx = E_Vector(goal, fld_position)[0] - E_Vector(e, fld_position)[0];
  const float dy = E_Vector(goal, fld_position)[1] - E_Vector(e, fld_position)[1];
  // Offsets of 10 or less on an axis give no direction for it. A goal at dx 50, dy -4 yields d1 0
  // and no d2.
  float d1 = dx > 10 ? 0 : dx < -10 ? 180 : NO_DIRECTION;
  float d2 = dy < -10 ? 270 : dy > 10 ? 90 : NO_DIRECTION;

  if (d1 != NO_DIRECTION && d2 != NO_DIRECTION) {
    float diagonal;
    if (d1 == 0)
      diagonal = d2 == 90 ? 45 : 315;
    else
      diagonal = d2 == 90 ? 135 : 215;
    if (diagonal != turnaround && SV_StepInDirection(e, diagonal, dist)) return;
  }

  // The y direction goes first when that distance is longer, and otherwise on half of the random
  // draws.
  if ((Sys_Random() & 1) || std::fabs(dy) > std::fabs(dx)) {
    const float t = d1;
    d1 = d2;
    d2 = t;
  }
  if (TryDirection(e, d1, turnaround, dist) || TryDirection(e, d2, turnaround, dist)) return;
  if (olddir != NO_DIRECTION && SV_StepInDirection(e, olddir, dist)) return;

  // The two sweeps start from opposite ends, so a blocked monster does not always favour the same
  // side. The turnaround is left for last.
  if (Sys_Random() & 1) {
    for (int yaw = 0; yaw <= 315; yaw += 45)
      if (TryDirection(e, static_cast<float>(yaw), turnaround, dist)) return;
  } else {
    for (int yaw = 315; yaw >= 0; yaw -= 45)
      if (TryDirection(e, static_cast<float>(yaw), turnaround, dist)) return;
  }
  if (turnaround != NO_DIRECTION && SV_StepInDirection(e, turnaround, dist)) return;

  // Each failed try overwrote the target yaw, so the old one is restored.
  E_Float(e, fld_target_yaw) = olddir;
  if (!SV_CheckGroundBelow(e)) SetFlag(e, FLAG_PARTLY_ON_GROUND);
}

}  // namespace

void SV_MoveTowardGoal(float dist) {
  edict* e = PR_CheckedEdict(G_Int(glob_self));
  if (!HasFlag(e, FLAG_ON_GROUND | FLAG_FLYING | FLAG_SWIMMING)) {
    G_Float(OFS_RETURN) = 0;
    return;
  }
  edict* goal = PR_CheckedEdict(E_Int(e, fld_goal_entity));
  // With an enemy, a monster already in reach of its goal stays put; without one it keeps walking.
  if (HasEnemy(e) && SV_WithinReach(e, goal, dist)) return;
  // One draw in four picks a new direction without first trying the old yaw; otherwise a new one
  // is sought only when the old is blocked.
  if ((Sys_Random() & 3) == 1 || !SV_StepInDirection(e, E_Float(e, fld_target_yaw), dist))
    SV_NewChaseDirection(e, goal, dist);
}
