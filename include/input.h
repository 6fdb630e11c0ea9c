// Mouse and joystick: their motion adds to the move command built from the
// keys, their buttons become key events. The mouse is captured (relative
// mode) while the game has the input and the window the focus.
#pragma once

struct TCvar;
struct TMoveCommand;

extern TCvar m_filter;
extern TCvar in_joystick;  // "joystick"
extern TCvar joy_name;     // "joyname"
extern TCvar joy_advanced;
extern bool in_mouseinitialized;
extern bool in_mouseactive;
extern bool in_joyavailable;

// Registers the variables and commands, starts the mouse and the joystick.
void IN_Setup();
void IN_Close();
// The joystick's buttons and hat as key events (once per frame).
void IN_PollButtons();
// Adds mouse and joystick motion to the move (installed in cl_hooks).
void IN_ApplyMotion(TMoveCommand* cmd);
// Captures or releases the mouse as the window and the game state want.
void IN_UpdateCapture();
void IN_CaptureMouse();
void IN_ReleaseMouse();
// Events from the window.
void IN_MouseEvent(int button, bool down);
void IN_MouseMotion(int dx, int dy);
void IN_DevicesChanged();
// Motion gathered since the last move, for tests: cleared by the next move.
void IN_PendingMotion(int* dx, int* dy);

// The joystick motion rules over one reading, kept apart so that they can
// be driven with made-up readings.
struct TJoyMotion {
  float forwardmove = 0, sidemove = 0, upmove = 0;
  float pitch = 0, yaw = 0;
  bool stopdrift = false;
};
struct TJoyState;
void IN_JoyMotion(const TJoyState& state, float frametime, TJoyMotion* out);
