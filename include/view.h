// The view: where the camera stands each frame (bob, roll, kicks, idle sway,
// stair smoothing, pitch drift, chase camera), the weapon in front of it, the
// four colour shifts laid over the screen and the gamma table.
#pragma once

#include <cstdint>

#include "client.h"

// The 3D view as the renderer draws it: the rectangle in virtual-screen
// units (the screen fills it in), the camera and the fields of view.
struct TRefRect {
  int x, y, width, height;
};
struct TRefDef {
  TRefRect vrect;
  float vieworg[3];
  float viewangles[3];
  float fov_x, fov_y;
};
extern TRefDef r_refdef;

// What the view asks of the renderer and the screen; nothing by default.
struct TViewHooks {
  void (*setupview)();      // the rectangle and fields of view into r_refdef
  void (*renderscene)();    // draws r_refdef
  void (*markdlights)();    // pushes the dynamic lights into the lightmaps
  bool (*consolecovers)();  // the console fills the screen: no view at all
};
extern TViewHooks view_hooks;

extern float v_blend[4];          // red, green, blue, alpha, 0..1
extern uint8_t v_gammatable[256];

extern TCvar crosshair;  // draw the "+" at the centre of the view
extern TCvar v_idlescale, gl_cshiftpercent, scr_ofsx, scr_ofsy, scr_ofsz, lcd_x, lcd_yaw, gamma_cvar;
extern TCvar cl_bob, cl_bobcycle, cl_bobup, cl_rollspeed, cl_rollangle;
extern TCvar chase_back, chase_up, chase_right, chase_active;

void V_Setup();      // commands and variables; the gamma table for 1
void Chase_Setup();  // the four chase variables
void V_DrawView();
void V_UpdateBlend();
void V_ReadDamage(const TDamageMessage& damage);
void V_TintForContents(int contents);
void V_BeginPitchDrift();
void V_EndPitchDrift();

// The pieces, for the camera and for tests.
float V_BobHeight();
float V_StrafeRoll(const float* angles, const float* velocity);
void V_BuildGammaRamp(float g, uint8_t* table);
// The blend of the four shifts scaled by gl_cshiftpercent.
void V_ComputeBlend(const TColorShift* shifts, float percentscale, float* out);
void V_PlaceCamera();
void Chase_PlaceCamera();
