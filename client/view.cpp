// The camera and what is laid over it: bob, roll, damage kicks, idle sway,
// stair smoothing and pitch drift; the weapon model; the colour shifts and gamma.
#include "view.h"

#include <cmath>

#include "bspfile.h"
#include "cmd.h"
#include "common.h"
#include "cvar.h"
#include "mathlib.h"

// Works out where the eye is and which way it looks, places the weapon model to match, and mixes
// the screen tints into one blend. V_DrawView picks the intermission camera or V_PlaceCamera, both
// of which fill r_refdef, and has view_hooks draw the scene, twice when lcd_x is not 0. Damage,
// contents and item bits put tints into cl.cshifts, which V_UpdateBlend fades and mixes into
// v_blend. V_Setup has to come first, since it registers the variables and fills the gamma table.
TRefDef r_refdef;
float v_blend[4];
uint8_t v_gammatable[256];

TCvar lcd_x = {"lcd_x", "0"};
TCvar lcd_yaw = {"lcd_yaw", "0"};
TCvar scr_ofsx = {"scr_ofsx", "0"};
TCvar scr_ofsy = {"scr_ofsy", "0"};
TCvar scr_ofsz = {"scr_ofsz", "0"};
TCvar cl_rollspeed = {"cl_rollspeed", "200"};
TCvar cl_rollangle = {"cl_rollangle", "2.0"};
TCvar cl_bob = {"cl_bob", "0.02"};
TCvar cl_bobcycle = {"cl_bobcycle", "0.6"};
TCvar cl_bobup = {"cl_bobup", "0.5"};
TCvar v_idlescale = {"v_idlescale", "0"};
TCvar gl_cshiftpercent = {"gl_cshiftpercent", "100"};
TCvar gamma_cvar = {"gamma", "1", true};
TCvar crosshair = {"crosshair", "0", true};

namespace {

void NoView() {}
bool NotCovered() { return false; }

TCvar v_centermove = {"v_centermove", "0.15"};
TCvar v_centerspeed = {"v_centerspeed", "500"};
TCvar v_iyaw_cycle = {"v_iyaw_cycle", "2"};
TCvar v_iroll_cycle = {"v_iroll_cycle", "0.5"};
TCvar v_ipitch_cycle = {"v_ipitch_cycle", "1"};
TCvar v_iyaw_level = {"v_iyaw_level", "0.3"};
TCvar v_iroll_level = {"v_iroll_level", "0.1"};
TCvar v_ipitch_level = {"v_ipitch_level", "0.3"};
TCvar cl_crossx = {"cl_crossx", "0"};
TCvar cl_crossy = {"cl_crossy", "0"};
TCvar v_kicktime = {"v_kicktime", "0.5"};
TCvar v_kickroll = {"v_kickroll", "0.6"};
TCvar v_kickpitch = {"v_kickpitch", "0.6"};

constexpr int STAT_HEALTH = 0, STAT_WEAPON = 2, STAT_WEAPONFRAME = 5;
constexpr int ITEM_INVISIBILITY = 1 << 19, ITEM_INVULNERABILITY = 1 << 20, ITEM_SUIT = 1 << 21,
              ITEM_QUAD = 1 << 22;

constexpr TColorShift kEmptyShift = {{130, 80, 50}, 0};
constexpr TColorShift kWaterShift = {{130, 80, 50}, 128};
constexpr TColorShift kSlimeShift = {{0, 25, 5}, 150};
constexpr TColorShift kLavaShift = {{255, 80, 0}, 150};
TColorShift empty_shift = kEmptyShift;  // changed by v_cshift

// kick_time is the seconds left of a damage kick. The two angles keep their full size, and
// V_PlaceCamera scales them by the time left.
float kick_time, kick_roll, kick_pitch;
float step_height;
float previous_gamma = 1;

void Cmd_CShift() {
  for (int i = 0; i < 3; i++) empty_shift.destcolor[i] = Str_ToInt(Cmd_ArgText(i + 1));
  empty_shift.percent = Str_ToInt(Cmd_ArgText(4));
}

void Cmd_BonusFlash() { cl.cshifts[CSHIFT_BONUS] = {{215, 186, 69}, 50}; }

// The first match wins, so quad and suit together show only blue. With no item left, clearing
// percent is enough for V_UpdateBlend to see a change.
void PowerupShift() {
  TColorShift& s = cl.cshifts[CSHIFT_POWERUP];
  if (cl.items & ITEM_QUAD) s = {{0, 0, 255}, 30};
  else if (cl.items & ITEM_SUIT) s = {{0, 255, 0}, 20};
  else if (cl.items & ITEM_INVISIBILITY) s = {{100, 100, 100}, 100};
  else if (cl.items & ITEM_INVULNERABILITY) s = {{255, 255, 0}, 30};
  else s.percent = 0;
}

// Moves the view pitch back toward the ideal pitch once the player runs.
void PitchDrift() {
  if (cl.nofreelook || !cl.onground || cls.demoplayback) {
    cl.driftmove = 0;
    cl.pitchvel = 0;
    return;
  }
  const float frametime = float(cl.time - cl.oldtime);
  if (cl.nodrift) {
    // driftmove adds up the seconds of forward or backward input at full speed, and one slower
    // frame starts the count again. With the default 0.15 and frames of 0.02 s, the eighth frame
    // starts the drift.
    if (std::fabs(cl.cmd.forwardmove) < cl_forwardspeed.value) cl.driftmove = 0;
    else cl.driftmove += frametime;
    if (cl.driftmove > v_centermove.value) V_BeginPitchDrift();
    return;
  }
  float delta = cl.idealpitch - cl.viewangles[0];
  if (delta == 0) {
    cl.pitchvel = 0;
    return;
  }
  // The step uses the speed from before this frame's increase: at 500 and a 0.02 s frame the pitch
  // moves 10 degrees, then the speed becomes 510.
  float move = frametime * cl.pitchvel;
  cl.pitchvel += frametime * v_centerspeed.value;
  if (delta > 0) {
    // A step longer than the distance left is cut to it, so the pitch does not overshoot and swing
    // back.
    if (move > delta) {
      cl.pitchvel = 0;
      move = delta;
    }
    cl.viewangles[0] += move;
  } else {
    if (move > -delta) {
      cl.pitchvel = 0;
      move = -delta;
    }
    cl.viewangles[0] -= move;
  }
}

struct TSway {
  float roll, pitch, yaw;
};
// Sine waves on the client clock, so the sway needs no stored state. With scale 1 and the
// defaults, yaw swings 0.3 degrees each way about every 3.14 seconds.
TSway IdleSway(float scale) {
  const float t = float(cl.time);
  return {scale * std::sin(t * v_iroll_cycle.value) * v_iroll_level.value,
          scale * std::sin(t * v_ipitch_cycle.value) * v_ipitch_level.value,
          scale * std::sin(t * v_iyaw_cycle.value) * v_iyaw_level.value};
}

float Clamp(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }

// Must run after the sway has been added to r_refdef.viewangles: taking yaw and roll sway out
// again keeps the weapon steady on those axes while the view swings.
void PlaceWeapon(const TClientEntity* ent, float bob, const TSway& sway) {
  TClientEntity& view = cl.viewent;
  view.angles[1] = r_refdef.viewangles[1] - sway.yaw;
  view.angles[0] = -r_refdef.viewangles[0] - sway.pitch;
  view.angles[2] = r_refdef.viewangles[2] - sway.roll;
  Vec_Copy(ent->origin, view.origin);
  view.origin[2] += cl.viewheight;
  float forward[3];
  AngleToVectors(r_refdef.viewangles, forward, nullptr, nullptr);
  Vec_MulAdd(view.origin, bob * 0.4f, forward, view.origin);
  view.origin[2] += bob;
  const float viewsize = Cvar_GetValue("viewsize");
  view.origin[2] += viewsize == 110 ? 1 : viewsize == 100 ? 2 : viewsize == 90 ? 1 : viewsize == 80 ? 0.5f : 0;
  const int weapon = cl.stats[STAT_WEAPON];
  view.model = weapon > 0 && weapon < MAX_MODELS ? cl.model_precache[weapon] : nullptr;
  view.frame = cl.stats[STAT_WEAPONFRAME];
  view.colormap = cl_colormap;
}

// Uses the view entity's own angles instead of cl.viewangles. The sway scale is fixed at 1, so the
// camera moves even when v_idlescale is 0.
void IntermissionCamera() {
  const TClientEntity* ent = &cl_entities[cl.viewentity];
  Vec_Copy(ent->origin, r_refdef.vieworg);
  Vec_Copy(ent->angles, r_refdef.viewangles);
  cl.viewent.model = nullptr;
  TSway s = IdleSway(1);
  r_refdef.viewangles[2] += s.roll;
  r_refdef.viewangles[0] += s.pitch;
  r_refdef.viewangles[1] += s.yaw;
}

}  // namespace

// These defaults do nothing, which lets V_DrawView call each hook without a null test before a
// renderer sets its own.
TViewHooks view_hooks = {NoView, NoView, NoView, NotCovered};

void V_Setup() {
  Cmd_AddCommand("centerview", V_BeginPitchDrift);
  Cmd_AddCommand("v_cshift", Cmd_CShift);
  Cmd_AddCommand("bf", Cmd_BonusFlash);
  for (TCvar* v : {&lcd_x, &lcd_yaw, &v_centermove, &v_centerspeed, &v_iyaw_cycle, &v_iroll_cycle, &v_ipitch_cycle,
                   &v_iyaw_level, &v_iroll_level, &v_ipitch_level, &v_idlescale, &crosshair, &cl_crossx,
                   &cl_crossy, &gl_cshiftpercent, &scr_ofsx, &scr_ofsy, &scr_ofsz, &cl_rollspeed, &cl_rollangle,
                   &cl_bob, &cl_bobcycle, &cl_bobup, &v_kicktime, &v_kickroll, &v_kickpitch, &gamma_cvar})
    Cvar_RegisterVariable(*v);
  V_BuildGammaRamp(1, v_gammatable);
  previous_gamma = 1;
}

void V_BuildGammaRamp(float g, uint8_t* table) {
  for (int i = 0; i < 256; i++) {
    if (g == 1) {
      table[i] = uint8_t(i);
      continue;
    }
    // Gamma below 1 brightens: with 0.5, entry 63 becomes 255 * sqrt(63.5 / 255.5), about 127.1,
    // and is stored as 127.
    double v = std::floor(255 * std::pow((i + 0.5) / 255.5, double(g)) + 0.5);
    table[i] = uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
  }
}

float V_BobHeight() {
  const float cycle_len = cl_bobcycle.value;
  if (cycle_len <= 0) return 0;
  double t = cl.time;
  float cycle = float((t - Math_Round(t / cycle_len) * cycle_len) / cycle_len);
  const float up = cl_bobup.value;
  if (cycle < up) cycle = float(MATH_PI) * cycle / up;
  else cycle = float(MATH_PI + MATH_PI * (cycle - up) / (1 - up));
  // Only horizontal speed counts. At 320 units a second and the default 0.02 this is 6.4, so the
  // next line gives -2.56 to 6.4 and the clamp cuts the top to 4.
  float bob = std::sqrt(cl.velocity[0] * cl.velocity[0] + cl.velocity[1] * cl.velocity[1]) * cl_bob.value;
  bob = bob * 0.3f + bob * 0.7f * std::sin(cycle);
  return Clamp(bob, -7, 4);
}

float V_StrafeRoll(const float* angles, const float* velocity) {
  float right[3];
  AngleToVectors(angles, nullptr, right, nullptr);
  float side = Vec_Dot(velocity, right);
  const float sign = side < 0 ? -1.0f : 1.0f;
  side = std::fabs(side);
  const float full = cl_rollangle.value;
  // With the defaults, a sideways speed of 100 gives 1 degree and 200 or more gives the full 2. A
  // cl_rollspeed of 0 takes the second branch, so nothing is divided by zero.
  side = side < cl_rollspeed.value ? side * full / cl_rollspeed.value : full;
  return side * sign;
}

void V_BeginPitchDrift() {
  // V_EndPitchDrift stamps laststop, so a start at the same clock time loses to the stop.
  if (cl.laststop == cl.time) return;
  // A drift already under way is left alone, so it keeps the speed it has built up.
  if (cl.nodrift || cl.pitchvel == 0) {
    cl.pitchvel = v_centerspeed.value;
    cl.nodrift = false;
    cl.driftmove = 0;
  }
}

void V_EndPitchDrift() {
  cl.laststop = cl.time;
  cl.nodrift = true;
  cl.pitchvel = 0;
}

void V_ReadDamage(const TDamageMessage& damage) {
  float count = damage.blood * 0.5f + damage.armor * 0.5f;
  // Light hits count as 10. Blood 20 with armor 10 gives 15, which adds 45 to the tint's percent;
  // further hits stack up to 150.
  if (count < 10) count = 10;
  cl.faceanimtime = float(cl.time + 0.2);
  TColorShift& s = cl.cshifts[CSHIFT_DAMAGE];
  s.percent += Math_Round(3 * count);
  if (s.percent < 0) s.percent = 0;
  if (s.percent > 150) s.percent = 150;
  if (damage.armor > damage.blood) s = {{200, 100, 100}, s.percent};
  else if (damage.armor) s = {{220, 50, 50}, s.percent};
  else s = {{255, 0, 0}, s.percent};
  const TClientEntity* ent = &cl_entities[cl.viewentity];
  float dir[3], forward[3], right[3];
  // The direction to the source splits the kick between the axes: a count of 15 from exactly the
  // right gives 15 * 0.6 = 9 degrees of roll and no pitch.
  Vec_Subtract(damage.origin, ent->origin, dir);
  Vec_Normalize(dir);
  AngleToVectors(ent->angles, forward, right, nullptr);
  kick_roll = count * Vec_Dot(dir, right) * v_kickroll.value;
  kick_pitch = count * Vec_Dot(dir, forward) * v_kickpitch.value;
  kick_time = v_kicktime.value;
}

void V_TintForContents(int contents) {
  switch (contents) {
    case CONTENTS_EMPTY:
    case CONTENTS_SOLID: cl.cshifts[CSHIFT_CONTENTS] = empty_shift; break;
    case CONTENTS_LAVA: cl.cshifts[CSHIFT_CONTENTS] = kLavaShift; break;
    case CONTENTS_SLIME: cl.cshifts[CSHIFT_CONTENTS] = kSlimeShift; break;
    default: cl.cshifts[CSHIFT_CONTENTS] = kWaterShift; break;
  }
}

void V_ComputeBlend(const TColorShift* shifts, float percentscale, float* out) {
  float r = 0, g = 0, b = 0, a = 0;
  for (int j = 0; j < NUM_CSHIFTS && percentscale != 0; j++) {
    float a2 = shifts[j].percent * percentscale / 100.0f / 255.0f;
    // While a is still 0, an empty tint would make the division below 0 / 0.
    if (a2 == 0) continue;
    // Each tint is laid over those before it: alpha 0.588 followed by 0.196 gives 0.588 + 0.196 *
    // 0.412 = 0.669, and the second colour weighs 0.196 / 0.669 = 0.293.
    a = a + a2 * (1 - a);
    a2 = a2 / a;
    r = r * (1 - a2) + shifts[j].destcolor[0] * a2;
    g = g * (1 - a2) + shifts[j].destcolor[1] * a2;
    b = b * (1 - a2) + shifts[j].destcolor[2] * a2;
  }
  out[0] = r / 255;
  out[1] = g / 255;
  out[2] = b / 255;
  out[3] = Clamp(a, 0, 1);
}

void V_UpdateBlend() {
  bool changed = false;
  // Must come before the comparison, so that a gained or lost item changes the blend in this same
  // call.
  PowerupShift();
  for (int i = 0; i < NUM_CSHIFTS; i++) {
    TColorShift& now = cl.cshifts[i];
    TColorShift& before = cl.prev_cshifts[i];
    if (now.percent != before.percent || now.destcolor[0] != before.destcolor[0] ||
        now.destcolor[1] != before.destcolor[1] || now.destcolor[2] != before.destcolor[2]) {
      before = now;
      changed = true;
    }
  }
  const float frametime = float(cl.time - cl.oldtime);
  // A bonus flash of 50 is gone in about half a second. prev_cshifts already holds the values from
  // before this fade, so the next call sees the drop and mixes again.
  for (auto [which, rate] : {std::pair{CSHIFT_DAMAGE, 150.0f}, std::pair{CSHIFT_BONUS, 100.0f}}) {
    int& p = cl.cshifts[which].percent;
    p -= Math_Round(frametime * rate);
    if (p < 1) p = 0;
  }
  if (gamma_cvar.value != previous_gamma) {
    previous_gamma = gamma_cvar.value;
    V_BuildGammaRamp(previous_gamma, v_gammatable);
    cl_hooks.recomputeview();
    changed = true;
  }
  if (changed) V_ComputeBlend(cl.cshifts, gl_cshiftpercent.value, v_blend);
}

void V_PlaceCamera() {
  TClientEntity* ent = &cl_entities[cl.viewentity];
  // Runs first because it changes cl.viewangles, which is copied below to the entity and to
  // r_refdef.
  PitchDrift();
  ent->angles[1] = cl.viewangles[1];
  ent->angles[0] = -cl.viewangles[0];
  const float bob = V_BobHeight();
  Vec_Copy(ent->origin, r_refdef.vieworg);
  r_refdef.vieworg[2] += cl.viewheight + bob;
  for (float& c : r_refdef.vieworg) c += 1.0f / 32;  // never exactly on a plane

  Vec_Copy(cl.viewangles, r_refdef.viewangles);
  r_refdef.viewangles[2] += V_StrafeRoll(ent->angles, cl.velocity);
  if (kick_time > 0) {
    // The kick fades in a straight line: with v_kicktime at 0.5 and 0.25 s left, half of it is
    // applied.
    r_refdef.viewangles[2] += kick_time / v_kicktime.value * kick_roll;
    r_refdef.viewangles[0] += kick_time / v_kicktime.value * kick_pitch;
    kick_time -= float(cl.time - cl.oldtime);
  }
  // Replaces the strafe and kick roll gathered so far, while sway and punchangle are still added
  // to the 80.
  if (cl.stats[STAT_HEALTH] <= 0) r_refdef.viewangles[2] = 80;
  const TSway sway = IdleSway(v_idlescale.value);
  r_refdef.viewangles[2] += sway.roll;
  r_refdef.viewangles[0] += sway.pitch;
  r_refdef.viewangles[1] += sway.yaw;

  float forward[3], right[3], up[3];
  const float entangles[3] = {-ent->angles[0], ent->angles[1], ent->angles[2]};
  AngleToVectors(entangles, forward, right, up);
  for (int i = 0; i < 3; i++)
    r_refdef.vieworg[i] += scr_ofsx.value * forward[i] + scr_ofsy.value * right[i] + scr_ofsz.value * up[i];
  r_refdef.vieworg[0] = Clamp(r_refdef.vieworg[0], ent->origin[0] - 14, ent->origin[0] + 14);
  r_refdef.vieworg[1] = Clamp(r_refdef.vieworg[1], ent->origin[1] - 14, ent->origin[1] + 14);
  r_refdef.vieworg[2] = Clamp(r_refdef.vieworg[2], ent->origin[2] - 22, ent->origin[2] + 30);

  PlaceWeapon(ent, bob, sway);
  // Comes after PlaceWeapon, so the punch turns the view but not the weapon.
  Vec_Add(r_refdef.viewangles, cl.punchangle, r_refdef.viewangles);

  // Steps up stairs are smoothed: the eye rises at 80 units a second, at most 12 behind.
  if (cl.onground && ent->origin[2] - step_height > 0) {
    float elapsed = float(cl.time - cl.oldtime);
    if (elapsed < 0) elapsed = 0;
    step_height += elapsed * 80;
    if (step_height > ent->origin[2]) step_height = ent->origin[2];
    if (ent->origin[2] - step_height > 12) step_height = ent->origin[2] - 12;
    r_refdef.vieworg[2] += step_height - ent->origin[2];
    cl.viewent.origin[2] += step_height - ent->origin[2];
  } else {
    step_height = ent->origin[2];
  }
  if (chase_active.value != 0) Chase_PlaceCamera();
}

void V_DrawView() {
  if (view_hooks.consolecovers()) return;
  view_hooks.setupview();
  if (cl.maxclients > 1) {
    Cvar_Set("scr_ofsx", "0");
    Cvar_Set("scr_ofsy", "0");
    Cvar_Set("scr_ofsz", "0");
  }
  if (cl.intermission) IntermissionCamera();
  else if (!cl.paused) V_PlaceCamera();
  view_hooks.markdlights();
  if (lcd_x.value == 0) {
    view_hooks.renderscene();
    return;
  }
  // Two views side by side, one per eye.
  const TRefRect whole = r_refdef.vrect;
  float right[3];
  AngleToVectors(r_refdef.viewangles, nullptr, right, nullptr);
  r_refdef.vrect.width = whole.width / 2;
  r_refdef.viewangles[1] -= lcd_yaw.value;
  // The first picture is moved left by lcd_x, so the second needs twice that to the right: with 2,
  // the eye goes to -2 and then by +4 to +2.
  Vec_MulAdd(r_refdef.vieworg, -lcd_x.value, right, r_refdef.vieworg);
  view_hooks.renderscene();
  r_refdef.vrect.x = whole.x + whole.width / 2;
  view_hooks.markdlights();
  r_refdef.viewangles[1] += 2 * lcd_yaw.value;
  Vec_MulAdd(r_refdef.vieworg, 2 * lcd_x.value, right, r_refdef.vieworg);
  view_hooks.renderscene();
  r_refdef.vrect = whole;
}
