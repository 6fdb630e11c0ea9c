// Client movement on the server: reading every client's messages (moves,
// console commands, disconnects) and turning the latest move into the player
// entity's velocity and view, plus the ideal pitch from the slope ahead.
#include <cmath>
#include <cstring>

#include "cmd.h"
#include "common.h"
#include "console.h"
#include "cvar.h"
#include "host.h"
#include "mathlib.h"
#include "net.h"
#include "progs.h"
#include "server.h"
#include "sys.h"
#include "world.h"

// A rate per second: with 4 and a frame of 0.05 s, a speed of 320 loses 320 * 4 * 0.05 = 64 in one
// frame.
TCvar sv_friction = {"sv_friction", "4", false, true};
TCvar sv_edgefriction = {"edgefriction", "2"};
TCvar sv_maxspeed = {"sv_maxspeed", "320", false, true};
TCvar sv_accelerate = {"sv_accelerate", "10"};
TCvar sv_idealpitchscale = {"sv_idealpitchscale", "0.8"};

namespace {

float FrameLength() { return static_cast<float>(host_frameinterval); }

// The player being processed.
struct TPlayerMove {
  edict* player = nullptr;
  float* origin = nullptr;
  // Points into the entity's own field, like origin, so the move functions change the entity
  // directly and nothing is copied back.
  float* velocity = nullptr;
  bool onground = false;
  // Filled in by SV_GroundAirMove alone; it stays zero for a swimming or water-jumping player.
  float wishdir[3] = {0, 0, 0};
  float wishspeed = 0;
  TUserCmd cmd;
};

// Commands a client may run on the server for itself.
constexpr const char* client_commands[] = {
    "status", "god",  "notarget", "fly",   "name",  "noclip", "say",      "say_team", "tell", "color",
    "kill",   "pause", "spawn",   "begin", "prespawn", "kick", "ping", "give", "ban",
    "setpos", "face", "viewpos",
};

// The roll of the view when strafing (the client view's rule, with its
// variables looked up by name because the client may not run here).
float StrafeRoll(const float* angles, const float* velocity) {
  float right[3];
  AngleToVectors(angles, nullptr, right, nullptr);
  float side = Vec_Dot(velocity, right);
  const float sign = side < 0 ? -1.0f : 1.0f;
  side = std::fabs(side);
  const float rollangle = Cvar_GetValue("cl_rollangle");
  const float rollspeed = Cvar_GetValue("cl_rollspeed");
  // The roll grows linearly with sideways speed up to rollspeed: with an angle of 2 and a speed of
  // 200, moving sideways at 100 rolls by 1. The strict comparison also keeps a rollspeed of zero
  // away from the division.
  if (side < rollspeed)
    side = side * rollangle / rollspeed;
  else
    side = rollangle;
  return side * sign;
}

// Measures the horizontal speed, works out what friction leaves of it and scales the velocity by
// that ratio. A player without horizontal speed returns early, because the speed is a divisor
// twice below.
void SV_GroundFriction(TPlayerMove& pm) {
  float* vel = pm.velocity;
  const float speed = std::sqrt(vel[0] * vel[0] + vel[1] * vel[1]);
  if (speed == 0) return;

  // An edge ahead doubles as extra friction.
  float start[3], stop[3];
  // The probe starts 16 units ahead in the direction of travel, at the height of the box's bottom,
  // and goes down 34 units. Hitting nothing (fraction 1) means there is a drop ahead.
  start[0] = stop[0] = pm.origin[0] + vel[0] / speed * 16;
  start[1] = stop[1] = pm.origin[1] + vel[1] / speed * 16;
  start[2] = pm.origin[2] + E_Vector(pm.player, fld_box_min)[2];
  stop[2] = start[2] - 34;
  const TTraceResult trace = SV_MoveTrace(start, vec3_origin, vec3_origin, stop, TRACE_NOMONSTERS, pm.player);
  const float friction = trace.fraction == 1.0f ? sv_friction.value * sv_edgefriction.value : sv_friction.value;

  // Below sv_stopspeed the loss no longer shrinks with the speed, so the player really comes to
  // rest. With a stop speed of 100, friction 4 and a 0.05 s frame, each frame takes 20: 50, 30,
  // 10, 0.
  const float control = speed < sv_stopspeed.value ? sv_stopspeed.value : speed;
  float newspeed = speed - FrameLength() * control * friction;
  if (newspeed < 0) newspeed = 0;
  newspeed /= speed;
  Vec_Scale(vel, newspeed, vel);
}

// Only the speed already held along wishdir counts against wishspeed. With 200 held of 320 wanted,
// addspeed is 120; an acceleration of 10 over 0.05 s would give 160, so it is cut to 120 and
// cannot overshoot.
void SV_AccelerateToward(TPlayerMove& pm) {
  const float addspeed = pm.wishspeed - Vec_Dot(pm.velocity, pm.wishdir);
  if (addspeed <= 0) return;
  float accelspeed = sv_accelerate.value * FrameLength() * pm.wishspeed;
  if (accelspeed > addspeed) accelspeed = addspeed;
  Vec_MulAdd(pm.velocity, accelspeed, pm.wishdir, pm.velocity);
}

// Normalizes wishveloc in place, so the caller's vector is a mere direction afterwards. The speed
// gained along it is limited to 30, but the rate of gain still uses the full pm.wishspeed, which
// must be set before the call.
void SV_AirControl(TPlayerMove& pm, float* wishveloc) {
  float wishspd = Vec_Normalize(wishveloc);
  if (wishspd > 30) wishspd = 30;
  const float addspeed = wishspd - Vec_Dot(pm.velocity, wishveloc);
  if (addspeed <= 0) return;
  float accelspeed = sv_accelerate.value * pm.wishspeed * FrameLength();
  if (accelspeed > addspeed) accelspeed = addspeed;
  Vec_MulAdd(pm.velocity, accelspeed, wishveloc, pm.velocity);
}

// Caps the wish velocity at sv_maxspeed; returns the (capped) wish speed.
float CapWishVelocity(float* wishvel) {
  float speed = Vec_Length(wishvel);
  if (speed > sv_maxspeed.value) {
    Vec_Scale(wishvel, sv_maxspeed.value / speed, wishvel);
    speed = sv_maxspeed.value;
  }
  return speed;
}

// Steers by the view angles rather than the body's, so looking up or down swims that way. Friction
// comes first and works on all three axes, even when no movement is wanted.
void SV_SwimMove(TPlayerMove& pm) {
  float forward[3], right[3], wishvel[3];
  AngleToVectors(E_Vector(pm.player, fld_view_angles), forward, right, nullptr);
  for (int i = 0; i < 3; i++) wishvel[i] = forward[i] * pm.cmd.forwardmove + right[i] * pm.cmd.sidemove;
  if (pm.cmd.forwardmove == 0 && pm.cmd.sidemove == 0 && pm.cmd.upmove == 0)
    wishvel[2] -= 60;  // drift towards the bottom
  else
    wishvel[2] += pm.cmd.upmove;
  // Swimming reaches 0.7 of the capped speed; the idle drift of 60 thus becomes 42.
  float wishspeed = CapWishVelocity(wishvel) * 0.7f;

  // Water friction.
  float newspeed = 0;
  const float speed = Vec_Length(pm.velocity);
  if (speed != 0) {
    newspeed = speed - FrameLength() * speed * sv_friction.value;
    if (newspeed < 0) newspeed = 0;
    Vec_Scale(pm.velocity, newspeed / speed, pm.velocity);
  }
  if (wishspeed == 0) return;
  // Compared with the whole speed left after friction, not with the part along the wish direction
  // as on the ground.
  const float addspeed = wishspeed - newspeed;
  if (addspeed <= 0) return;
  Vec_Normalize(wishvel);
  float accelspeed = sv_accelerate.value * wishspeed * FrameLength();
  if (accelspeed > addspeed) accelspeed = addspeed;
  Vec_MulAdd(pm.velocity, accelspeed, wishvel, pm.velocity);
}

// Holds the horizontal velocity at the stored move direction, whatever the player presses, and
// leaves the vertical part alone. The flag is cleared once the time has passed or the player is
// out of the water, so the next frame moves normally.
void SV_WaterJumpMove(TPlayerMove& pm) {
  edict* p = pm.player;
  if (sv.time > E_Float(p, fld_teleport_until) || E_Float(p, fld_water_depth) == 0) {
    E_Float(p, fld_flags) = static_cast<float>(Math_Trunc(E_Float(p, fld_flags)) & ~FLAG_WATER_JUMP);
    E_Float(p, fld_teleport_until) = 0;
  }
  pm.velocity[0] = E_Vector(p, fld_move_dir)[0];
  pm.velocity[1] = E_Vector(p, fld_move_dir)[1];
}

void SV_GroundAirMove(TPlayerMove& pm) {
  edict* p = pm.player;
  float forward[3], right[3], wishvel[3];
  AngleToVectors(E_Vector(p, fld_angles), forward, right, nullptr);
  float fmove = pm.cmd.forwardmove;
  const float smove = pm.cmd.sidemove;
  if (sv.time < E_Float(p, fld_teleport_until) && fmove < 0) fmove = 0;  // no backing into a teleporter
  for (int i = 0; i < 3; i++) wishvel[i] = forward[i] * fmove + right[i] * smove;
  const int kind = Math_Trunc(E_Float(p, fld_move_kind));
  // Replaces the vertical part computed from the view: a walking player gets none, other kinds
  // take it from upmove.
  wishvel[2] = kind != MOVETYPE_WALKING ? pm.cmd.upmove : 0;

  Vec_Copy(wishvel, pm.wishdir);
  pm.wishspeed = Vec_Normalize(pm.wishdir);
  // wishdir is already a unit vector, so only wishvel and wishspeed need the cap.
  if (pm.wishspeed > sv_maxspeed.value) {
    Vec_Scale(wishvel, sv_maxspeed.value / pm.wishspeed, wishvel);
    pm.wishspeed = sv_maxspeed.value;
  }
  if (kind == MOVETYPE_GHOST) {
    Vec_Copy(wishvel, pm.velocity);
  } else if (pm.onground) {
    // Friction goes first so that acceleration can make up for it: at 320 with the default
    // settings and a 0.05 s frame, friction leaves 256 and acceleration adds the missing 64.
    SV_GroundFriction(pm);
    SV_AccelerateToward(pm);
  } else {
    SV_AirControl(pm, wishvel);
  }
}

}  // namespace

// Turns the slot's latest move into the entity's velocity and angles for this frame; the position
// is only read. The angles have to be set before the move functions run, since SV_GroundAirMove
// takes its directions from them.
void SV_PlayerControl(TClientSlot* client) {
  TPlayerMove pm;
  edict* p = client->entity;
  pm.player = p;
  const int kind = Math_Trunc(E_Float(p, fld_move_kind));
  if (kind == MOVETYPE_STATIC) return;
  pm.origin = E_Vector(p, fld_position);
  pm.velocity = E_Vector(p, fld_velocity);
  pm.onground = (Math_Trunc(E_Float(p, fld_flags)) & FLAG_ON_GROUND) != 0;

  // The view kick decays.
  float* kick = E_Vector(p, fld_view_kick);
  // Vec_Normalize returns the length and leaves the direction, which is scaled back by the reduced
  // length. The kick loses 10 per second, so one of 5 is gone after half a second. This precedes
  // the health test, so it fades for dead players too.
  float len = Vec_Normalize(kick);
  len -= 10 * FrameLength();
  if (len < 0) len = 0;
  Vec_Scale(kick, len, kick);

  if (E_Float(p, fld_health) <= 0) return;

  pm.cmd = client->cmd;
  float v_angle[3];
  Vec_Add(E_Vector(p, fld_view_angles), kick, v_angle);
  float* angles = E_Vector(p, fld_angles);
  angles[2] = StrafeRoll(angles, pm.velocity) * 4;
  if (E_Float(p, fld_fix_view_angle) == 0) {
    // The body tilts by a third of the view pitch with the sign turned: a view pitch of 30 gives
    // -10.
    angles[0] = -v_angle[0] / 3;
    angles[1] = v_angle[1];
  }

  // The water jump is tested first, as the swimming move would otherwise take over while the
  // player is still deep in water.
  if (Math_Trunc(E_Float(p, fld_flags)) & FLAG_WATER_JUMP)
    SV_WaterJumpMove(pm);
  else if (E_Float(p, fld_water_depth) >= 2 && kind != MOVETYPE_GHOST)
    SV_SwimMove(pm);
  else
    SV_GroundAirMove(pm);
  Vec_Copy(pm.wishdir, client->wishdir);
}

namespace {

// clc_usermove into the slot's move and the player's edict.
void SV_ReadMoveCommand(TClientSlot* client) {
  // Read completely before anything is stored, so a truncated move leaves the slot and the entity
  // as they were.
  TUserMove move;
  PROTO_ReadUserMove(move);
  if (msg_readfailed) return;
  client->ping_times[client->num_pings % NUM_PING_TIMES] = static_cast<float>(sv.time - move.time);
  client->num_pings++;
  edict* p = client->entity;
  Vec_Copy(move.angles, E_Vector(p, fld_view_angles));
  // Several moves may arrive in one frame; each overwrites the last, and SV_PlayerControl sees
  // only the newest.
  client->cmd.forwardmove = static_cast<float>(move.forwardmove);
  client->cmd.sidemove = static_cast<float>(move.sidemove);
  client->cmd.upmove = static_cast<float>(move.upmove);
  E_Float(p, fld_button_attack) = static_cast<float>(move.buttons & BUTTON_ATTACK);
  E_Float(p, fld_button_jump) = static_cast<float>((move.buttons & BUTTON_JUMP) >> 1);
  // A zero does not clear the field, so an impulse survives a later move without one.
  if (move.impulse) E_Float(p, fld_impulse) = static_cast<float>(move.impulse);
}

}  // namespace

// Runs a listed command at once, queues any other text from a privileged player, and refuses the
// rest by returning false. host_currentslot must be the sender's slot.
bool SV_RunClientCommand(const char* text) {
  // The first token as a whole, without case, names the command.
  char word[32];
  int length = 0;
  const char* p = text;
  while (*p && static_cast<unsigned char>(*p) <= ' ') p++;
  const char* start = p;
  while (*p && static_cast<unsigned char>(*p) > ' ' && *p != ';' && *p != '"' && length < 31)
    word[length++] = *p++;
  word[length] = 0;
  // A word cut short by a semicolon, a quote or the 31-character limit is not whole and matches no
  // listed command.
  const bool whole = !*p || static_cast<unsigned char>(*p) <= ' ';
  const char* command = nullptr;
  if (whole && length > 0)
    for (const char* name : client_commands)
      if (Str_CaseCompare(word, name) == 0) command = name;

  if (command && Cmd_IsCommand(command)) {
    // Run with the registered spelling so that only the command, never an
    // alias or a variable of that name, can answer.
    char line[CMD_LINESIZE];
    // The arguments follow unchanged from the end of the typed word: "  GOD 1" becomes "god 1".
    Str_Format(line, sizeof line, "%s%s", command, start + length);
    Cmd_RunLine(line, CMD_FROM_CLIENT);
    return true;
  }
  if (host_currentslot->privileged) {
    // A line of its own, so that it cannot run into the next queued command.
    const int length = Str_Length(text);
    if (length > 0 && text[length - 1] == '\n') {
      Cbuf_PrependText(text);
    } else {
      char line[MSG_STRINGSIZE + 1];
      Str_Format(line, sizeof line, "%s\n", text);
      Cbuf_PrependText(line);
    }
    return true;
  }
  Con_DevPrint("%s tried to %s\n", host_currentslot->name, text);
  return false;
}

// Returns false when the client is to be removed. The active flag is tested again before each
// item, since a command handled in this loop may end the client's session.
bool SV_ParseClientMessage(TClientSlot* client) {
  MSG_StartReading(&net_incoming);
  for (;;) {
    if (!client->active) return false;
    // Tested before the end of the data, so a message that broke off in its last item is not taken
    // as complete.
    if (msg_readfailed) {
      Sys_Print("SV_ReadClientMessage: badread\n");
      sv_dropreason = "sent a bad message";
      return false;
    }
    if (msg_readpos >= net_incoming.size) return true;
    switch (MSG_GetChar()) {
      case clc_keepalive:
        break;
      case clc_disconnect:
        sv_dropreason = "disconnected";
        return false;
      case clc_usermove:
        SV_ReadMoveCommand(client);
        break;
      case clc_command: {
        const char* s = MSG_GetString();
        if (msg_readfailed) break;  // reported at the top of the loop
        char text[MSG_STRINGSIZE];
        Str_Copy(text, s);
        SV_RunClientCommand(text);
        break;
      }
      default:
        Sys_Print("SV_ReadClientMessage: unknown command char\n");
        sv_dropreason = "sent a bad message";
        return false;
    }
  }
}

// Handles messages until none is waiting (0), the connection fails (-1) or the parser gives up on
// the client.
bool SV_ReadClientMessage() {
  TClientSlot* client = host_currentslot;
  for (;;) {
    const int ret = NET_GetMessage(client->netconnection);
    if (ret == -1) {
      Sys_Print("SV_ReadClientMessage: NET_GetMessage failed\n");
      sv_dropreason = "connection lost or timed out";
      return false;
    }
    if (ret == 0) return true;
    if (!SV_ParseClientMessage(client)) return false;
  }
}

namespace {

// Why a slot whose peer may be gone should be given up, or null: a client
// that died (or never finished connecting) would otherwise hold its slot
// for the whole network time-out, and refuse newcomers all that while.
const char* SV_WhyGone(const TClientSlot* client) {
  const double silent = NET_SilentFor(client->netconnection);
  if (silent < 0) return nullptr;
  if (silent > SV_SILENCE_LIMIT) return "stopped answering";
  if (!client->spawned && host_realtime - client->signonstart > SV_SIGNON_LIMIT)
    return "did not finish connecting";
  return nullptr;
}

}  // namespace

// Points host_currentslot at each slot in turn, because the reading, the commands and the removal
// work on it. sv_dropreason is set before SV_RemoveClient is called.
void SV_ReadAllClients() {
  for (int i = 0; i < svs.maxclients; i++) {
    host_currentslot = &svs.clients[i];
    TClientSlot* client = host_currentslot;
    if (!client->active) continue;
    if (!SV_ReadClientMessage()) {
      SV_RemoveClient(false);
      continue;
    }
    if (const char* why = SV_WhyGone(client)) {
      sv_dropreason = why;
      SV_RemoveClient(false);
      continue;
    }
    if (!client->spawned) {
      // Discards any move sent before spawning, so it cannot carry over into play.
      client->cmd = TUserCmd{};
      continue;
    }
    // The interface hook is asked only in a game for one; without a hook, input goes to the
    // player.
    if (!sv.paused && (svs.maxclients > 1 || !sv_uihooks.inputtogame || sv_uihooks.inputtogame())) SV_PlayerControl(client);
  }
}

// Samples the floor at six points, 36 to 96 units ahead in steps of 12, and sets the pitch only
// for an even slope or stair.
void SV_UpdateIdealPitch(edict* player) {
  if (!(Math_Trunc(E_Float(player, fld_flags)) & FLAG_ON_GROUND)) return;
  const float* origin = E_Vector(player, fld_position);
  const float angleval = E_Vector(player, fld_angles)[1] * static_cast<float>(MATH_PI) * 2 / 360;
  const float sinval = std::sin(angleval);
  const float cosval = std::cos(angleval);
  constexpr int MAX_FORWARD = 6;
  float z[MAX_FORWARD];
  for (int i = 0; i < MAX_FORWARD; i++) {
    float top[3], bottom[3];
    top[0] = origin[0] + cosval * (i + 3) * 12;
    top[1] = origin[1] + sinval * (i + 3) * 12;
    top[2] = origin[2] + E_Vector(player, fld_eye_offset)[2];
    bottom[0] = top[0];
    bottom[1] = top[1];
    bottom[2] = top[2] - 160;
    const TTraceResult trace = SV_MoveTrace(top, vec3_origin, vec3_origin, bottom, TRACE_NOMONSTERS, player);
    if (trace.allsolid) return;  // looking at a wall, leave ideal the way it was
    if (trace.fraction == 1) return;  // near a dropoff
    z[i] = top[2] + trace.fraction * (bottom[2] - top[2]);
  }
  int dir = 0;
  int steps = 0;
  for (int j = 1; j < MAX_FORWARD; j++) {
    // Rounding hides small unevenness. Heights 0, 8, 8, 16, 16, 24 give three steps of 8, and at a
    // scale of 0.8 a pitch of -6.4; steps of 8 and then 16 count as mixed.
    const int step = Math_Round(z[j] - z[j - 1]);
    if (step == 0) continue;
    if (dir && step != dir) return;  // mixed changes
    steps++;
    dir = step;
  }
  if (!dir) {
    E_Float(player, fld_ideal_view_pitch) = 0;
    return;
  }
  // A single step is no slope, so the former pitch stays.
  if (steps < 2) return;
  E_Float(player, fld_ideal_view_pitch) = -dir * sv_idealpitchscale.value;
}
