// The chase camera: the view pulled back behind and above the player, aimed
// at what the player looks at.
#include <cmath>

#include "cvar.h"
#include "mathlib.h"
#include "view.h"
#include "world.h"

TCvar chase_back = {"chase_back", "100"};
TCvar chase_up = {"chase_up", "16"};
TCvar chase_right = {"chase_right", "0"};
TCvar chase_active = {"chase_active", "0"};

void Chase_Setup() {
  for (TCvar* v : {&chase_back, &chase_up, &chase_right, &chase_active}) Cvar_RegisterVariable(*v);
}

void Chase_PlaceCamera() {
  float forward[3], right[3], up[3];
  AngleToVectors(cl.viewangles, forward, right, up);
  float dest[3];
  for (int i = 0; i < 3; i++) dest[i] = r_refdef.vieworg[i] - forward[i] * chase_back.value - right[i] * chase_right.value;
  dest[2] = r_refdef.vieworg[2] + chase_up.value;

  // What the player looks at, up to 4096 units away.
  float far[3], stop[3];
  Vec_MulAdd(r_refdef.vieworg, 4096, forward, far);
  if (cl.worldmodel && cl.worldmodel->collidable) {
    TTraceResult tr = SV_TraceHull(&cl.worldmodel->hulls[0], vec3_origin, r_refdef.vieworg, far);
    Vec_Copy(tr.endpos, far);
  }
  Vec_Subtract(far, r_refdef.vieworg, stop);
  float dist = Vec_Dot(stop, forward);
  if (dist < 1) dist = 1;
  r_refdef.viewangles[0] = float(-std::atan(stop[2] / dist) / MATH_PI * 180);
  Vec_Copy(dest, r_refdef.vieworg);
}
