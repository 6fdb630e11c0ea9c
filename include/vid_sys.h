// What the video and input layers ask of the platform: a window with a GL
// context, the display's modes, buffer swaps, window events, the mouse and
// the joysticks. One driver table per service; platform/ fills them.
#pragma once

#include <cstddef>
#include <cstdint>

// A display setting the platform offers for full-screen use.
struct TDisplayMode {
  int width = 0;
  int height = 0;
  int bpp = 0;
};

// How the window is to be opened (or re-opened).
struct TWindowRequest {
  int width = 640;
  int height = 480;
  bool fullscreen = false;  // the display is switched to width x height
  bool desktop = false;     // a borderless window the size of the desktop
  bool vsync = false;
  const char* title = "Kovra";
};

struct TVideoDriver {
  const char* name;
  // Starts the video service; false with the reason (no display) in error.
  bool (*init)(char* error, size_t errorsize);
  // Up to max full-screen display modes; returns how many were written.
  int (*displaymodes)(TDisplayMode* out, int max);
  void (*desktopsize)(int* width, int* height);
  // Creates the window and its GL context (double buffer, 24 colour bits,
  // at least 24 depth bits, compatibility profile), or changes the open
  // window to the request. False with the reason in error.
  bool (*openwindow)(const TWindowRequest& request, char* error, size_t errorsize);
  void (*drawablesize)(int* width, int* height);
  void (*swap)();
  bool (*setvsync)(bool on);
  void* (*procaddress)(const char* name);
  void (*closewindow)();
};
extern const TVideoDriver vid_sdldriver;

// Window events, delivered by Sys_PumpMessages to the layers above, whose
// entries do nothing until those layers install theirs.
struct TSysEvents {
  void (*key)(int key, bool down);  // key numbers of the key bindings
  void (*mousebutton)(int button, bool down);  // 0 left, 1 right, 2 middle
  void (*mousemotion)(int dx, int dy);
  void (*activate)(bool active);
  void (*minimize)(bool minimized);
  void (*close)();  // the close box
  void (*resize)(int pixelwidth, int pixelheight);
  void (*devices)();  // a joystick or controller was plugged in or out
  void (*message)();  // any event at all (before its own entry)
};
extern TSysEvents sys_events;
void Sys_ResetEvents();
// Key number for a platform scan code (0 for none).
int Sys_TranslateScancode(int scancode);
// True when no event is waiting; waits up to the time for one otherwise.
bool Sys_WaitForEvent(int milliseconds);

// --- the mouse -------------------------------------------------------------

// Relative mode: the pointer is hidden and held, motion arrives as deltas.
void Sys_SetMouseCaptured(bool captured);
// Moves the pointer in the window (pixels).
void Sys_WarpMouse(int x, int y);

// --- joysticks and game controllers ---------------------------------------

constexpr int SYS_JOYAXES = 6;
constexpr int SYS_JOYBUTTONS = 32;

struct TJoyState {
  bool present = false;
  bool controller = false;  // a game controller with a standard mapping
  char name[64] = {};
  int axiscount = 0;
  int buttoncount = 0;
  bool hat = false;
  int32_t axes[SYS_JOYAXES] = {};  // 0 .. 65535, centre 32768
  uint32_t buttons = 0;            // bit per button
  int pov = -1;                    // hundredths of degrees, -1 when centred
};
// Opens the first joystick or game controller; false with the reason.
bool Sys_JoystickOpen(char* error, size_t errorsize);
void Sys_JoystickClose();
// The current reading; false when no device is open.
bool Sys_JoystickRead(TJoyState* state);
// Attaches a virtual game controller (for scripted play and tests) and
// sets its axes and buttons; false with the reason.
bool Sys_VirtualJoystickAttach(char* error, size_t errorsize);
bool Sys_VirtualJoystickSet(bool button, int index, int value);
