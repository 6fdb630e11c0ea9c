// Screen composition: the view rectangle, the 2D layers over the 3D view
// (tile border, status bar, centre print, icons, plaques, console, menus),
// the loading plaque, the modal yes/no message and screenshots.
#pragma once

struct TCvar;

constexpr int SCR_CENTERSIZE = 1024;  // centre-print text, terminator included
constexpr double SCR_LOADTIMEOUT = 60.0;

// The 3D view on the virtual screen.
struct TViewRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};
extern TViewRect scr_vrect;
extern float scr_fovx;  // degrees
extern float scr_fovy;
extern int scr_sbarlines;  // 0, 24 or 48

extern bool scr_initialized;
extern bool scr_skipupdate;        // the frame loop asks to skip one swap
extern bool scr_disabled;          // disabled for loading
extern double scr_disabledtime;
extern bool scr_drawloading;
extern bool scr_drawdialog;
extern float scr_con_current;      // console height drawn, in lines
extern float scr_centertime_off;

extern TCvar scr_viewsize;  // "viewsize"
extern TCvar scr_fov;       // "fov"
extern TCvar scr_conspeed;
extern TCvar scr_showram;
extern TCvar scr_showturtle;
extern TCvar scr_showpause;
extern TCvar scr_centertime;
extern TCvar scr_printspeed;
extern TCvar gl_triplebuffer;

void SCR_Setup();
void SCR_DrawFrame();
void SCR_ComputeViewRect();
void SCR_SetCenterText(const char* text);
void SCR_ShowLoading();
void SCR_HideLoading();
// Shows the text over a faded screen until y, n or Escape; true for y.
bool SCR_AskYesNo(const char* text);
// Writes the next free "kovraNN.tga" in the game directory from the frame
// being drawn; false (with a console message) when none is free or the
// write fails. The "screenshot" command takes it at the end of the next
// frame drawn, so the picture is whole.
bool SCR_ScreenShot();
// Installs the screen's answers into cl_hooks and key_hooks.
void SCR_InstallHooks();

// What the screen asks of the status bar and the menus; each entry does
// nothing until those modules install theirs.
struct TScreenHooks {
  void (*drawstatusbar)();     // status bar, inventory and +showscores
  void (*drawintermission)();  // the intermission overlay
  void (*drawfinale)();        // the finale overlay
  void (*drawmenu)();          // the open menu, if any
};
extern TScreenHooks scr_hooks;
void SCR_ResetHooks();
