// Entity physics: one frame advances every edict by its movement kind —
// thinking on schedule, pushers that carry or block, walking clients with
// steps and water, tossed and bouncing objects, flyers and missiles.
//
// Program functions run inside the frame may free or relink any edict, so
// every loop re-reads an edict's state after running one.
#include <cmath>
#include <cstring>

#include "common.h"
#include "console.h"
#include "cvar.h"
#include "host.h"
#include "mathlib.h"
#include "progs.h"
#include "server.h"
#include "sys.h"
#include "world.h"

// Runs one server frame: SV_Physics calls the program's frame-start function, gives each edict in
// use its turn, and only then advances sv.time, so they all move against the same clock. Two
// routines do the traced moves: SV_FlyMove slides along what it hits for the rest of its time,
// while SV_ShoveEntity stops at the first contact, and both report contacts through SV_TouchPair.
// Footing is kept in FLAG_ON_GROUND and the ground entity, which later tell whether a tossed
// object rests and whether a pusher carries an entity along.
TCvar sv_maxvelocity = {"sv_maxvelocity", "2000"};
TCvar sv_gravity = {"sv_gravity", "800", false, true};
TCvar sv_stopspeed = {"sv_stopspeed", "100"};
TCvar sv_nostep = {"sv_nostep", "0"};

namespace {

constexpr float STOP_EPSILON = 0.1f;
constexpr float STEP_HEIGHT = 18;
constexpr int MAX_CLIP_PLANES = 5;

// Bits of the result of a slide or a fly move. SV_FlyMove also returns 3 or 7 when it gives up
// with zero velocity; both contain BLOCKED_STEP, so the player's step code treats them as a wall.
enum : int {
  BLOCKED_FLOOR = 1,
  BLOCKED_STEP = 2,
};

float FrameLength() { return static_cast<float>(host_frameinterval); }

int MoveKind(edict* e) { return Math_Trunc(E_Float(e, fld_move_kind)); }
int Solidity(edict* e) { return Math_Trunc(E_Float(e, fld_solidity)); }
int Flags(edict* e) { return Math_Trunc(E_Float(e, fld_flags)); }
void SetFlags(edict* e, int flags) { E_Float(e, fld_flags) = static_cast<float>(flags); }

// Overwrites self and other without restoring them; a caller that needs the old values must save
// them, as SV_TouchPair does.
void RunProgramFunction(int fn, edict* self, edict* other) {
  G_Int(glob_self) = EDICT_TO_PROG(self);
  G_Int(glob_other) = EDICT_TO_PROG(other);
  PR_ExecuteProgram(fn);
}

}  // namespace

// --- shared pieces -------------------------------------------------------------

void SV_ClampVelocity(edict* e) {
  float* velocity = E_Vector(e, fld_velocity);
  float* origin = E_Vector(e, fld_position);
  for (int i = 0; i < 3; i++) {
    // Must come before the limits: comparisons with NaN are false, so the clamp alone would let it
    // through.
    if (!std::isfinite(velocity[i])) {
      Con_Write("Got a NaN velocity on %s\n", PR_GetString(E_Int(e, fld_class_name)));
      velocity[i] = 0;
    }
    if (!std::isfinite(origin[i])) {
      Con_Write("Got a NaN origin on %s\n", PR_GetString(E_Int(e, fld_class_name)));
      origin[i] = 0;
    }
    // Each axis is limited by itself, so the total speed can be higher: 2000 on two axes is about
    // 2828.
    if (velocity[i] > sv_maxvelocity.value)
      velocity[i] = sv_maxvelocity.value;
    else if (velocity[i] < -sv_maxvelocity.value)
      velocity[i] = -sv_maxvelocity.value;
  }
}

// Returns false only when the think function freed the entity, and the caller must then leave it
// alone. True also covers the case where nothing was due.
bool SV_DoThink(edict* e) {
  float thinktime = E_Float(e, fld_think_time);
  // Due means before the end of this frame. At time 10 with a 0.1 frame, a think at 10.05 runs now
  // and one at 10.2 waits; zero or less means none is scheduled.
  if (thinktime <= 0 || thinktime > sv.time + host_frameinterval) return true;
  // An overdue think is given the present time, so the program does not see a clock behind the
  // server's.
  if (thinktime < sv.time) thinktime = static_cast<float>(sv.time);
  // Cleared before the call, so that a new time set by the think function survives.
  E_Float(e, fld_think_time) = 0;
  G_Float(glob_time) = thinktime;
  RunProgramFunction(E_Int(e, fld_fn_think), e, sv.edicts);
  return !e->free;
}

// Runs the touch function of each side that has one and is not SOLID_NONE, with self and other
// swapped for the second. The previous values of both globals are put back at the end.
void SV_TouchPair(edict* a, edict* b) {
  const int oldself = G_Int(glob_self);
  const int oldother = G_Int(glob_other);
  G_Float(glob_time) = static_cast<float>(sv.time);
  if (E_Int(a, fld_fn_touch) && Solidity(a) != SOLID_NONE) RunProgramFunction(E_Int(a, fld_fn_touch), a, b);
  if (E_Int(b, fld_fn_touch) && Solidity(b) != SOLID_NONE) RunProgramFunction(E_Int(b, fld_fn_touch), b, a);
  G_Int(glob_self) = oldself;
  G_Int(glob_other) = oldother;
}

void SV_ApplyGravity(edict* e) {
  float factor = 1;
  // The field is optional: if it is absent or zero, the factor stays 1. At gravity 800 and a 0.1
  // frame, the entity loses 80 units of vertical speed.
  if (const TCell* cell = ED_FieldValueByName(e, "gravity"))
    if (cell->f != 0) factor = cell->f;
  E_Vector(e, fld_velocity)[2] -= factor * sv_gravity.value * FrameLength();
}

namespace {

// Removes the part of the velocity that points along the normal, scaled by overbounce. Falling at
// -50 onto a flat floor gives 0 with a factor of 1, and +25 with 1.5. The dot product is taken
// first and each axis reads only its own input, so in and out may be the same array.
int SV_SlideAlongPlane(const float* in, const float* normal, float* out, float overbounce) {
  int blocked = 0;
  if (normal[2] > 0) blocked |= BLOCKED_FLOOR;
  if (normal[2] == 0) blocked |= BLOCKED_STEP;
  const float backoff = Vec_Dot(in, normal) * overbounce;
  for (int i = 0; i < 3; i++) {
    const float change = normal[i] * backoff;
    out[i] = in[i] - change;
    if (out[i] > -STOP_EPSILON && out[i] < STOP_EPSILON) out[i] = 0;
  }
  return blocked;
}

}  // namespace

// Moves for the given time in up to four traces, changing position and velocity in place. The
// result tells what was hit; steptrace, if not null, receives the last hit on a vertical plane.
int SV_FlyMove(edict* e, float time, TTraceResult* steptrace) {
  float* velocity = E_Vector(e, fld_velocity);
  float* origin = E_Vector(e, fld_position);
  float planes[MAX_CLIP_PLANES][3];
  float original_velocity[3], primal_velocity[3], new_velocity[3], end[3];
  int numplanes = 0;
  int blocked = 0;
  float time_left = time;
  // The first copy is renewed whenever the entity gets forward and is what gets clipped; the
  // second keeps the velocity at entry for the corner test.
  Vec_Copy(velocity, original_velocity);
  Vec_Copy(velocity, primal_velocity);

  for (int bump = 0; bump < 4; bump++) {
    if (velocity[0] == 0 && velocity[1] == 0 && velocity[2] == 0) break;
    Vec_MulAdd(origin, time_left, velocity, end);
    const TTraceResult trace =
        SV_MoveTrace(origin, E_Vector(e, fld_box_min), E_Vector(e, fld_box_max), end, TRACE_ALL, e);
    if (trace.allsolid) {
      Vec_Copy(vec3_origin, velocity);
      return 3;
    }
    // Real progress means the planes collected earlier no longer hold the entity, so clipping
    // starts afresh.
    if (trace.fraction > 0) {
      Vec_Copy(trace.endpos, origin);
      Vec_Copy(velocity, original_velocity);
      numplanes = 0;
    }
    if (trace.fraction == 1) break;
    if (!trace.ent) Sys_Fatal("SV_FlyMove: !trace.ent");

    // A normal above 0.7 is a slope of less than about 46 degrees, which counts as floor. Only a
    // SOLID_BSP entity becomes ground to stand on.
    if (trace.plane.normal[2] > 0.7f) {
      blocked |= BLOCKED_FLOOR;
      if (Solidity(trace.ent) == SOLID_BSP) {
        SetFlags(e, Flags(e) | FLAG_ON_GROUND);
        E_Int(e, fld_ground_entity) = EDICT_TO_PROG(trace.ent);
      }
    }
    if (trace.plane.normal[2] == 0) {
      blocked |= BLOCKED_STEP;
      if (steptrace) *steptrace = trace;
    }
    // The touch may free the entity, hence the test right after it and before more of the move is
    // worked out.
    SV_TouchPair(e, trace.ent);
    if (e->free) break;

    // Takes off the share already used: 0.1 left with a fraction of 0.25 leaves 0.075.
    time_left -= time_left * trace.fraction;
    if (numplanes >= MAX_CLIP_PLANES) {
      Vec_Copy(vec3_origin, velocity);
      return 3;
    }
    Vec_Copy(trace.plane.normal, planes[numplanes]);
    numplanes++;

    // A velocity that slides along every plane so far.
    int i;
    for (i = 0; i < numplanes; i++) {
      // Clips the unclipped velocity against one plane at a time and accepts the first result that
      // does not run into another.
      SV_SlideAlongPlane(original_velocity, planes[i], new_velocity, 1);
      int j;
      for (j = 0; j < numplanes; j++)
        if (j != i && Vec_Dot(new_velocity, planes[j]) < 0) break;
      if (j == numplanes) break;
    }
    if (i != numplanes) {
      Vec_Copy(new_velocity, velocity);
    } else {
      // No single plane gave a way out. With two planes the entity can still follow the crease
      // between them; with more it is wedged and stops.
      if (numplanes != 2) {
        Vec_Copy(vec3_origin, velocity);
        return 7;
      }
      float dir[3];
      Vec_Cross(planes[0], planes[1], dir);
      Vec_Scale(dir, Vec_Dot(dir, velocity), velocity);
    }
    // No oscillation in corners.
    if (Vec_Dot(velocity, primal_velocity) <= 0) {
      Vec_Copy(vec3_origin, velocity);
      return blocked;
    }
  }
  return blocked;
}

// Moves by push in a single trace and returns that trace. The entity is linked at its new place
// before the touch runs, and since the touch may free it, callers should test that before going
// on.
TTraceResult SV_ShoveEntity(edict* e, const float* push) {
  float end[3];
  float* origin = E_Vector(e, fld_position);
  Vec_Add(origin, push, end);
  int kind = TRACE_ALL;
  if (MoveKind(e) == MOVETYPE_MISSILE)
    kind = TRACE_MISSILE;
  else if (Solidity(e) == SOLID_TRIGGER || Solidity(e) == SOLID_NONE)
    kind = TRACE_NOMONSTERS;
  const TTraceResult trace = SV_MoveTrace(origin, E_Vector(e, fld_box_min), E_Vector(e, fld_box_max), end, kind, e);
  Vec_Copy(trace.endpos, origin);
  SV_LinkEntity(e, true);
  if (trace.ent) SV_TouchPair(e, trace.ent);
  return trace;
}

// --- pushers ---------------------------------------------------------------------

namespace {

// Where an entity stood before the push, so that a blocked move can be undone.
struct TMovedEntity {
  edict* ent;
  float origin[3];
};

// Boxes that merely share a face do not overlap: a maximum of 10 against a minimum of 10 is no
// contact.
bool OverlapsStrictly(const float* amin, const float* amax, const float* bmin, const float* bmax) {
  for (int i = 0; i < 3; i++)
    if (amin[i] >= bmax[i] || amax[i] <= bmin[i]) return false;
  return true;
}

void SV_MovePusher(edict* pusher, float movetime) {
  float* pvel = E_Vector(pusher, fld_velocity);
  if (pvel[0] == 0 && pvel[1] == 0 && pvel[2] == 0) {
    // The clock runs on at a standstill, because SV_PusherPhysics measures think times against it.
    E_Float(pusher, fld_mover_clock) += movetime;
    return;
  }
  float move[3], mins[3], maxs[3], pushorig[3];
  for (int i = 0; i < 3; i++) {
    move[i] = pvel[i] * movetime;
    // The box at the destination, worked out from the old bounds before the pusher is linked
    // there.
    mins[i] = E_Vector(pusher, fld_abs_box_min)[i] + move[i];
    maxs[i] = E_Vector(pusher, fld_abs_box_max)[i] + move[i];
  }
  float* porigin = E_Vector(pusher, fld_position);
  Vec_Copy(porigin, pushorig);
  Vec_Add(porigin, move, porigin);
  E_Float(pusher, fld_mover_clock) += movetime;
  SV_LinkEntity(pusher, false);

  TMovedEntity moved[MAX_EDICTS];
  int nummoved = 0;
  for (int n = 1; n < sv.num_edicts; n++) {
    edict* check = EDICT_NUM(n);
    if (check->free) continue;
    const int kind = MoveKind(check);
    if (kind == MOVETYPE_PUSH || kind == MOVETYPE_STATIC || kind == MOVETYPE_GHOST) continue;
    // Riders are carried even when the pusher moves away from them, as a sinking lift does, so
    // they skip the overlap tests.
    const bool riding = (Flags(check) & FLAG_ON_GROUND) && E_Int(check, fld_ground_entity) == EDICT_TO_PROG(pusher);
    if (!riding) {
      if (!OverlapsStrictly(E_Vector(check, fld_abs_box_min), E_Vector(check, fld_abs_box_max), mins, maxs))
        continue;
      if (!SV_TestPosition(check)) continue;  // not touched by the pusher's new place
    }
    // Others lose their footing here, because SV_TossPhysics would leave an object with this flag
    // hanging once its support is gone.
    if (kind != MOVETYPE_WALKING) SetFlags(check, Flags(check) & ~FLAG_ON_GROUND);

    if (nummoved < MAX_EDICTS) {
      moved[nummoved].ent = check;
      Vec_Copy(E_Vector(check, fld_position), moved[nummoved].origin);
      nummoved++;
    }
    // The pusher is out of the way while the other is shoved.
    const float oldsolid = E_Float(pusher, fld_solidity);
    E_Float(pusher, fld_solidity) = SOLID_NONE;
    SV_ShoveEntity(check, move);
    E_Float(pusher, fld_solidity) = oldsolid;

    if (!SV_TestPosition(check)) continue;
    // Still in solid.
    if (E_Vector(check, fld_box_min)[0] == E_Vector(check, fld_box_max)[0]) continue;
    if (Solidity(check) == SOLID_NONE || Solidity(check) == SOLID_TRIGGER) {
      // Corpses and triggers give way.
      float* cmin = E_Vector(check, fld_box_min);
      float* cmax = E_Vector(check, fld_box_max);
      cmin[0] = cmin[1] = 0;
      Vec_Copy(cmin, cmax);
      continue;
    }
    // It blocks: everything goes back.
    Vec_Copy(moved[nummoved - 1].origin, E_Vector(check, fld_position));
    SV_LinkEntity(check, true);
    Vec_Copy(pushorig, E_Vector(pusher, fld_position));
    SV_LinkEntity(pusher, false);
    // Taking the time back also postpones the think, which waits until the clock truly reaches it.
    E_Float(pusher, fld_mover_clock) -= movetime;
    if (E_Int(pusher, fld_fn_blocked)) RunProgramFunction(E_Int(pusher, fld_fn_blocked), pusher, check);
    for (int i = 0; i < nummoved; i++) {
      Vec_Copy(moved[i].origin, E_Vector(moved[i].ent, fld_position));
      SV_LinkEntity(moved[i].ent, false);
    }
    return;
  }
}

// Here the think time is compared with the pusher's own clock, not with sv.time. A think time at
// or behind that clock gives no movement, so the pusher waits until a later one is set.
void SV_PusherPhysics(edict* e) {
  const float oldclock = E_Float(e, fld_mover_clock);
  const float thinktime = E_Float(e, fld_think_time);
  float movetime;
  if (thinktime < E_Float(e, fld_mover_clock) + FrameLength()) {
    // Shortens the last move so that it ends on the think time: with the clock at 4.95 and a think
    // at 5, a 0.1 frame moves it for only 0.05.
    movetime = thinktime - E_Float(e, fld_mover_clock);
    if (movetime < 0) movetime = 0;
  } else {
    movetime = FrameLength();
  }
  if (movetime != 0) SV_MovePusher(e, movetime);
  // Runs only if this call carried the clock up to the think time; a blocked move turned it back,
  // so nothing runs.
  if (thinktime > oldclock && thinktime <= E_Float(e, fld_mover_clock)) {
    E_Float(e, fld_think_time) = 0;
    G_Float(glob_time) = static_cast<float>(sv.time);
    RunProgramFunction(E_Int(e, fld_fn_think), e, sv.edicts);
  }
}

// --- water ---------------------------------------------------------------------

void PlaySplash(edict* e) { SV_StartSound(e, 0, "misc/h2ohit1.wav", 255, 1); }

void SV_WaterEntry(edict* e) {
  const int contents = SV_PointContentsAt(E_Vector(e, fld_position));
  // A reference into the entity's field, so the assignments below are stored there.
  float& waterkind = E_Float(e, fld_water_kind);
  // Zero means nothing has been recorded yet, so an object that starts in water makes no splash.
  if (waterkind == 0) {
    waterkind = static_cast<float>(contents);
    E_Float(e, fld_water_depth) = 1;
    return;
  }
  if (contents <= CONTENTS_WATER) {
    if (waterkind == CONTENTS_EMPTY) PlaySplash(e);
    waterkind = static_cast<float>(contents);
    E_Float(e, fld_water_depth) = 1;
  } else {
    if (waterkind != CONTENTS_EMPTY) PlaySplash(e);
    waterkind = CONTENTS_EMPTY;
    E_Float(e, fld_water_depth) = static_cast<float>(contents);
  }
}

// Probes just above the bottom of the box, then its middle, then the eyes, and goes on only while
// it finds liquid, giving depths 0 to 3. With the origin at 100 and a box from -24 to 32, the
// first two probes are at 77 and 104. The result is true from depth 2 on.
bool SV_MeasureWater(edict* e) {
  float point[3];
  const float* origin = E_Vector(e, fld_position);
  point[0] = origin[0];
  point[1] = origin[1];
  point[2] = origin[2] + E_Vector(e, fld_box_min)[2] + 1;
  E_Float(e, fld_water_depth) = 0;
  E_Float(e, fld_water_kind) = CONTENTS_EMPTY;
  int contents = SV_PointContentsAt(point);
  if (contents <= CONTENTS_WATER) {
    E_Float(e, fld_water_kind) = static_cast<float>(contents);
    E_Float(e, fld_water_depth) = 1;
    point[2] = origin[2] + (E_Vector(e, fld_box_min)[2] + E_Vector(e, fld_box_max)[2]) * 0.5f;
    contents = SV_PointContentsAt(point);
    if (contents <= CONTENTS_WATER) {
      E_Float(e, fld_water_depth) = 2;
      point[2] = origin[2] + E_Vector(e, fld_eye_offset)[2];
      contents = SV_PointContentsAt(point);
      if (contents <= CONTENTS_WATER) E_Float(e, fld_water_depth) = 3;
    }
  }
  return E_Float(e, fld_water_depth) > 1;
}

// --- movement kinds ----------------------------------------------------------

void SV_TossPhysics(edict* e) {
  if (!SV_DoThink(e)) return;
  // An object at rest skips the whole move until something clears the flag, as a pusher does.
  if (Flags(e) & FLAG_ON_GROUND) return;
  SV_ClampVelocity(e);
  // Read after the think, which may have changed it.
  const int kind = MoveKind(e);
  if (kind != MOVETYPE_FLYING && kind != MOVETYPE_MISSILE) SV_ApplyGravity(e);
  Vec_MulAdd(E_Vector(e, fld_angles), FrameLength(), E_Vector(e, fld_angular_velocity), E_Vector(e, fld_angles));
  float move[3];
  Vec_Scale(E_Vector(e, fld_velocity), FrameLength(), move);
  const TTraceResult trace = SV_ShoveEntity(e, move);
  if (trace.fraction == 1 || e->free) return;

  const float overbounce = kind == MOVETYPE_BOUNCING ? 1.5f : 1;
  SV_SlideAlongPlane(E_Vector(e, fld_velocity), trace.plane.normal, E_Vector(e, fld_velocity), overbounce);
  if (trace.plane.normal[2] > 0.7f) {
    // A bouncing object keeps going while it rebounds at 60 or more. Landing at -200 leaves +100
    // and it goes on; landing at -100 leaves +50 and it comes to rest.
    if (E_Vector(e, fld_velocity)[2] < 60 || kind != MOVETYPE_BOUNCING) {
      SetFlags(e, Flags(e) | FLAG_ON_GROUND);
      E_Int(e, fld_ground_entity) = EDICT_TO_PROG(trace.ent);
      Vec_Copy(vec3_origin, E_Vector(e, fld_velocity));
      Vec_Copy(vec3_origin, E_Vector(e, fld_angular_velocity));
    }
  }
  SV_WaterEntry(e);
}

void SV_StepPhysics(edict* e) {
  if (!(Flags(e) & (FLAG_ON_GROUND | FLAG_FLYING | FLAG_SWIMMING))) {
    // Taken before the move, because landing wipes out the falling speed. With gravity 800, a fall
    // faster than 80 makes the sound.
    const bool hitsound = E_Vector(e, fld_velocity)[2] < sv_gravity.value * -0.1f;
    SV_ApplyGravity(e);
    SV_ClampVelocity(e);
    SV_FlyMove(e, FrameLength(), nullptr);
    SV_LinkEntity(e, true);
    if (e->free) return;  // a touch on the way removed it
    if ((Flags(e) & FLAG_ON_GROUND) && hitsound) SV_StartSound(e, 0, "demon/dland2.wav", 255, 1);
  }
  // A monster its think removed makes no splash where it used to be.
  if (!SV_DoThink(e)) return;
  SV_WaterEntry(e);
}

// Moves and turns without any trace, so nothing stops it.
void SV_GhostPhysics(edict* e) {
  if (!SV_DoThink(e)) return;
  Vec_MulAdd(E_Vector(e, fld_angles), FrameLength(), E_Vector(e, fld_angular_velocity), E_Vector(e, fld_angles));
  Vec_MulAdd(E_Vector(e, fld_position), FrameLength(), E_Vector(e, fld_velocity), E_Vector(e, fld_position));
  SV_LinkEntity(e, false);
}

// --- walking clients ---------------------------------------------------------------

void SV_FreeStuckPlayer(edict* e) {
  float* origin = E_Vector(e, fld_position);
  if (!SV_TestPosition(e)) {
    // Remembers the last position that was free, which is the first one tried when the player gets
    // stuck.
    Vec_Copy(origin, E_Vector(e, fld_prev_position));
    return;
  }
  float org[3];
  Vec_Copy(origin, org);
  Vec_Copy(E_Vector(e, fld_prev_position), origin);
  if (!SV_TestPosition(e)) {
    Con_DevPrint("Unstuck.\n");
    SV_LinkEntity(e, true);
    return;
  }
  // Searches 162 spots around the stuck position, from the lowest lift up, so the player is raised
  // no more than needed.
  for (int z = 0; z < 18; z++)
    for (int i = -1; i <= 1; i++)
      for (int j = -1; j <= 1; j++) {
        origin[0] = org[0] + i;
        origin[1] = org[1] + j;
        origin[2] = org[2] + z;
        if (!SV_TestPosition(e)) {
          Con_DevPrint("Unstuck.\n");
          SV_LinkEntity(e, true);
          return;
        }
      }
  Vec_Copy(org, origin);
  Con_DevPrint("player is stuck.\n");
}

void SV_WallDrag(edict* e, const TTraceResult& trace) {
  float forward[3];
  AngleToVectors(E_Vector(e, fld_view_angles), forward, nullptr, nullptr);
  const float d = Vec_Dot(trace.plane.normal, forward) + 0.5f;
  if (d >= 0) return;
  float* velocity = E_Vector(e, fld_velocity);
  const float i = Vec_Dot(trace.plane.normal, velocity);
  float into[3], side[3];
  Vec_Scale(trace.plane.normal, i, into);
  Vec_Subtract(velocity, into, side);
  velocity[0] = side[0] * (1 + d);
  velocity[1] = side[1] * (1 + d);
}

// Nudges the player 2 units in eight directions and tries a short move from each. Only a spot more
// than 4 units away on x or y is accepted, so the nudge alone does not count. If none works, the
// position is restored and the velocity cleared.
int SV_Wiggle(edict* e, const float* oldvel) {
  static constexpr float nudges[8][2] = {{2, 0}, {0, 2}, {-2, 0}, {0, -2}, {2, 2}, {-2, 2}, {2, -2}, {-2, -2}};
  float oldorg[3];
  float* origin = E_Vector(e, fld_position);
  float* velocity = E_Vector(e, fld_velocity);
  Vec_Copy(origin, oldorg);
  for (const auto& nudge : nudges) {
    const float dir[3] = {nudge[0], nudge[1], 0};
    SV_ShoveEntity(e, dir);
    velocity[0] = oldvel[0];
    velocity[1] = oldvel[1];
    velocity[2] = 0;
    const int clip = SV_FlyMove(e, 0.1f, nullptr);
    if (std::fabs(oldorg[1] - origin[1]) > 4 || std::fabs(oldorg[0] - origin[0]) > 4) return clip;
    Vec_Copy(oldorg, origin);
  }
  Vec_Copy(vec3_origin, velocity);
  return 7;
}

void SV_PlayerWalk(edict* e) {
  const int oldonground = Flags(e) & FLAG_ON_GROUND;
  // Cleared so that this frame's moves must find the ground again; the old state is kept for the
  // stepping test.
  SetFlags(e, Flags(e) & ~FLAG_ON_GROUND);
  float* origin = E_Vector(e, fld_position);
  float* velocity = E_Vector(e, fld_velocity);
  float oldorg[3], oldvel[3], nosteporg[3], nostepvel[3];
  Vec_Copy(origin, oldorg);
  Vec_Copy(velocity, oldvel);

  TTraceResult steptrace{};
  int clip = SV_FlyMove(e, FrameLength(), &steptrace);
  if (!(clip & BLOCKED_STEP)) return;
  if (!oldonground && E_Float(e, fld_water_depth) == 0) return;  // no stepping while jumping
  if (MoveKind(e) != MOVETYPE_WALKING) return;
  if (sv_nostep.value != 0) return;
  if (Flags(e) & FLAG_WATER_JUMP) return;

  // The result of the plain move, kept in case the step fails.
  Vec_Copy(origin, nosteporg);
  Vec_Copy(velocity, nostepvel);

  // Try again one step up.
  Vec_Copy(oldorg, origin);
  const float up[3] = {0, 0, STEP_HEIGHT};
  SV_ShoveEntity(e, up);
  velocity[0] = oldvel[0];
  velocity[1] = oldvel[1];
  velocity[2] = 0;
  clip = SV_FlyMove(e, FrameLength(), &steptrace);

  // Blocked and moved less than 1/32 of a unit on both axes: the player is caught, so try nudging
  // free.
  if (clip && std::fabs(oldorg[1] - origin[1]) < 0.03125f && std::fabs(oldorg[0] - origin[0]) < 0.03125f)
    clip = SV_Wiggle(e, oldvel);
  if (clip & BLOCKED_STEP) SV_WallDrag(e, steptrace);

  // And back down.
  const float down[3] = {0, 0, -STEP_HEIGHT + oldvel[2] * FrameLength()};
  const TTraceResult downtrace = SV_ShoveEntity(e, down);
  if (downtrace.plane.normal[2] > 0.7f) {
    if (Solidity(downtrace.ent) == SOLID_BSP) {
      SetFlags(e, Flags(e) | FLAG_ON_GROUND);
      E_Int(e, fld_ground_entity) = EDICT_TO_PROG(downtrace.ent);
    }
  } else {
    // The step up led nowhere: keep the plain move.
    Vec_Copy(nosteporg, origin);
    Vec_Copy(nostepvel, velocity);
  }
}

// Edict numbers of clients start at 1 and client slots at 0. The program gets a call before and
// after the move; if a think frees the entity, the second call is skipped.
void SV_Physics_client(edict* e, int number) {
  if (!svs.clients[number - 1].active) return;
  G_Float(glob_time) = static_cast<float>(sv.time);
  G_Int(glob_self) = EDICT_TO_PROG(e);
  PR_ExecuteProgram(G_Int(glob_fn_before_player_move));
  SV_ClampVelocity(e);

  switch (MoveKind(e)) {
    case MOVETYPE_STATIC:
      if (!SV_DoThink(e)) return;
      break;
    case MOVETYPE_WALKING:
      if (!SV_DoThink(e)) return;
      // SV_MeasureWater stands first so that it runs every time: SV_PlayerWalk needs the depth it
      // stores. Deep water and a water jump both hold off gravity.
      if (!SV_MeasureWater(e) && !(Flags(e) & FLAG_WATER_JUMP)) SV_ApplyGravity(e);
      SV_FreeStuckPlayer(e);
      SV_PlayerWalk(e);
      break;
    case MOVETYPE_TOSSED:
    case MOVETYPE_BOUNCING:
      SV_TossPhysics(e);
      break;
    case MOVETYPE_FLYING:
      if (!SV_DoThink(e)) return;
      SV_FlyMove(e, FrameLength(), nullptr);
      break;
    case MOVETYPE_GHOST:
      if (!SV_DoThink(e)) return;
      Vec_MulAdd(E_Vector(e, fld_position), FrameLength(), E_Vector(e, fld_velocity), E_Vector(e, fld_position));
      break;
    default:
      Sys_Fatal("SV_Physics_client: bad movetype %d", MoveKind(e));
  }
  SV_LinkEntity(e, true);
  // Thinks and touches during the move may have changed these globals, so they are set again for
  // the closing call.
  G_Float(glob_time) = static_cast<float>(sv.time);
  G_Int(glob_self) = EDICT_TO_PROG(e);
  PR_ExecuteProgram(G_Int(glob_fn_after_player_move));
}

}  // namespace

void SV_Physics() {
  G_Int(glob_self) = EDICT_TO_PROG(sv.edicts);
  G_Int(glob_other) = EDICT_TO_PROG(sv.edicts);
  G_Float(glob_time) = static_cast<float>(sv.time);
  PR_ExecuteProgram(G_Int(glob_fn_frame_start));

  // The count is read again on each pass, so edicts added during the frame at the end of the list
  // get their turn too.
  for (int n = 0; n < sv.num_edicts; n++) {
    edict* e = EDICT_NUM(n);
    if (e->free) continue;
    // While the counter is above zero, every edict in use is linked again even if it does not
    // move.
    if (G_Float(glob_retouch_frames) > 0) SV_LinkEntity(e, true);
    // Edict 0 is the world and the next maxclients are player slots, which are handled apart from
    // the other kinds.
    if (n > 0 && n <= svs.maxclients) {
      SV_Physics_client(e, n);
      continue;
    }
    switch (MoveKind(e)) {
      case MOVETYPE_PUSH:
        SV_PusherPhysics(e);
        break;
      case MOVETYPE_STATIC:
        SV_DoThink(e);
        break;
      case MOVETYPE_GHOST:
        SV_GhostPhysics(e);
        break;
      case MOVETYPE_STEPPING:
        SV_StepPhysics(e);
        break;
      case MOVETYPE_FLYING:
      case MOVETYPE_TOSSED:
      case MOVETYPE_MISSILE:
      case MOVETYPE_BOUNCING:
        SV_TossPhysics(e);
        break;
      default:
        Sys_Fatal("SV_Physics: bad movetype %d", MoveKind(e));
    }
  }
  if (G_Float(glob_retouch_frames) > 0) G_Float(glob_retouch_frames) -= 1;
  sv.time += host_frameinterval;
}
