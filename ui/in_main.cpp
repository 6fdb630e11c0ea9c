// Mouse and joystick input: motion into the move command, buttons into key
// events, the mouse held in the window while the game has the input.
#include "input.h"

#include <cmath>
#include <cstring>

#include "client.h"
#include "cmd.h"
#include "common.h"
#include "console.h"
#include "cvar.h"
#include "host.h"
#include "keys.h"
#include "server.h"
#include "vid.h"
#include "vid_sys.h"

// Turns mouse and joystick input into movement, view angles and key events. While the mouse is
// captured its motion adds up in in_motionx and in_motiony, until IN_ApplyMotion, installed as a
// client hook by IN_Setup, spends it through ApplyMouse. The joystick is read afresh at each use:
// IN_PollButtons sends key events for what changed since the last poll, and IN_JoyMotion turns the
// axes into a TJoyMotion that IN_ApplyMotion then adds in. Capture requests are remembered in
// in_mousewanted, so one made before the mouse is initialized is carried out later.
TCvar m_filter = {"m_filter", "1"};
TCvar in_joystick = {"joystick", "0", true};
TCvar joy_name = {"joyname", "joystick"};
TCvar joy_advanced = {"joyadvanced", "0"};
bool in_mouseinitialized = false;
bool in_mouseactive = false;
bool in_joyavailable = false;

namespace {

TCvar joy_advaxis[SYS_JOYAXES] = {{"joyadvaxisx", "0"}, {"joyadvaxisy", "0"}, {"joyadvaxisz", "0"},
                                  {"joyadvaxisr", "0"}, {"joyadvaxisu", "0"}, {"joyadvaxisv", "0"}};
TCvar joy_forwardthreshold = {"joyforwardthreshold", "0.15"};
TCvar joy_sidethreshold = {"joysidethreshold", "0.15"};
TCvar joy_pitchthreshold = {"joypitchthreshold", "0.15"};
TCvar joy_yawthreshold = {"joyyawthreshold", "0.15"};
TCvar joy_forwardsensitivity = {"joyforwardsensitivity", "-1.0"};
TCvar joy_sidesensitivity = {"joysidesensitivity", "-1.0"};
TCvar joy_pitchsensitivity = {"joypitchsensitivity", "1.0"};
TCvar joy_yawsensitivity = {"joyyawsensitivity", "-1.0"};
TCvar joy_wwhack1 = {"joywwhack1", "0.0"};
TCvar joy_wwhack2 = {"joywwhack2", "0.0"};

enum TAxisFunction { AX_NONE = 0, AX_FORWARD = 1, AX_LOOK = 2, AX_SIDE = 3, AX_TURN = 4 };
// Added to a function number in a joyadvaxis cvar: 20 is 16 + 4, a relative AX_TURN.
constexpr int AXIS_RELATIVE = 16;

int in_buttonstate = 0;  // mouse buttons held, bit per button
int in_motionx = 0, in_motiony = 0;
// The previous motion as it arrived, before filtering and sensitivity.
int in_oldx = 0, in_oldy = 0;
bool in_mousewanted = false;

int joy_axisfunction[SYS_JOYAXES] = {};
bool joy_axisrelative[SYS_JOYAXES] = {};
// False makes the next IN_JoyMotion rebuild the axis tables.
bool joy_axesset = false;
uint32_t joy_oldbuttons = 0;
int joy_oldhat = 0;

void Force_CenterView_f() { cl.viewangles[0] = 0; }

// Copies the axis cvars into the tables IN_JoyMotion works from. A changed joyadvaxis cvar has no
// effect until this runs again.
void Joy_AdvancedUpdate_f() {
  for (int i = 0; i < SYS_JOYAXES; ++i) {
    joy_axisfunction[i] = AX_NONE;
    joy_axisrelative[i] = false;
  }
  if (joy_advanced.value == 0) {
    joy_axisfunction[0] = AX_TURN;
    joy_axisfunction[1] = AX_FORWARD;
  } else {
    if (Str_Compare(joy_name.text, "joystick") != 0) Con_Write("\n%s configured\n\n", joy_name.text);
    for (int i = 0; i < SYS_JOYAXES; ++i) {
      const int value = static_cast<int>(joy_advaxis[i].value);
      // The low four bits choose the function, so 18 gives AX_LOOK with the relative flag set.
      // Values 5 to 15 match no case in IN_JoyMotion and leave the axis idle.
      joy_axisfunction[i] = value & 15;
      joy_axisrelative[i] = (value & AXIS_RELATIVE) != 0;
    }
  }
  joy_axesset = true;
}

// The virtual controller: attach, then set its axes and buttons, for
// scripted play and tests ("joy_virtual axis 1 -32768", "joy_virtual button 0 1").
void Joy_Virtual_f() {
  char error[128];
  if (!Sys_VirtualJoystickAttach(error, sizeof error)) {
    Con_Write("joy_virtual: %s\n", error);
    return;
  }
  // With no arguments the command only attaches the controller and has it opened if no joystick is
  // open yet.
  if (Cmd_ArgCount() == 1) {
    IN_DevicesChanged();
    return;
  }
  if (Cmd_ArgCount() != 4) {
    Con_Write("joy_virtual [axis|button index value]\n");
    return;
  }
  const bool button = Str_Compare(Cmd_ArgText(1), "button") == 0;
  if (!Sys_VirtualJoystickSet(button, Str_ToInt(Cmd_ArgText(2)), Str_ToInt(Cmd_ArgText(3))))
    Con_Write("joy_virtual: no such %s\n", button ? "button" : "axis");
}

void StartMouse() {
  if (COM_FindArg("-nomouse") != 0) return;
  // Relative motion carries no system acceleration, so there is nothing to
  // switch off while captured; the switches that keep the system's settings
  // are accepted as they are.
  in_mouseinitialized = true;
  // A capture asked for before this point could only be noted; it is carried out now.
  if (in_mousewanted) IN_CaptureMouse();
}

void StartJoystick() {
  in_joyavailable = false;
  if (COM_FindArg("-nojoy") != 0) return;
  char error[128];
  if (!Sys_JoystickOpen(error, sizeof error)) {
    Con_Write("\njoystick not found -- %s\n\n", error);
    return;
  }
  in_joyavailable = true;
  // Nothing counts as held on a newly opened device, so a button already down sends its press at
  // the first poll.
  joy_oldbuttons = 0;
  joy_oldhat = 0;
  joy_axesset = false;
  Con_Write("\njoystick detected\n\n");
}

// Sends key events for the bits that changed.
void SendBitChanges(uint32_t now, uint32_t before, int count, int (*keyfor)(int)) {
  for (int i = 0; i < count; ++i) {
    const uint32_t bit = 1u << i;
    // With now 0110 and before 0011, bit 0 sends a release, bit 2 a press and bit 1 nothing.
    if ((now & bit) != (before & bit)) Key_Handle(keyfor(i), (now & bit) != 0);
  }
}

// Buttons 0 to 3 are the JOY keys and button 4 is the first AUX key. Even button 31 lands on AUX1
// + 27, just below the hat's keys.
int JoyButtonKey(int i) { return i < 4 ? KEY_JOY1 + i : KEY_AUX1 + (i - 4); }
int HatKey(int i) { return KEY_AUX1 + 28 + i; }  // 235..238: forward, right, back, left

// Angles are in hundredths of a degree, negative when centred. Each bit's position is the index
// HatKey takes. Only the four exact directions count: 4500 gives 0, which releases a held
// direction at the next poll.
int HatBits(int pov) {
  if (pov < 0) return 0;
  if (pov == 0) return 1;
  if (pov == 9000) return 2;
  if (pov == 18000) return 4;
  if (pov == 27000) return 8;
  return 0;
}

void ApplyMouse(TMoveCommand* cmd) {
  if (!in_mouseactive || !vid_active || vid_minimized) return;
  int mx = in_motionx, my = in_motiony;
  // Taken once and cleared, so the same motion is not applied again in the next command.
  in_motionx = in_motiony = 0;
  float x = static_cast<float>(mx), y = static_cast<float>(my);
  if (m_filter.value != 0) {
    // Averages this motion with the last one: 10 followed by 0 gives 5 and then 5, spreading a
    // jerk over two commands. A sum of -7 gives -3.
    x = static_cast<float>((mx + in_oldx) / 2);  // integer, toward 0
    y = static_cast<float>((my + in_oldy) / 2);
  }
  in_oldx = mx;
  in_oldy = my;
  x = static_cast<float>(Math_Round(x * sensitivity.value));
  y = static_cast<float>(Math_Round(y * sensitivity.value));
  const bool strafe = (in_strafe.state & 1) != 0;
  const bool mlook = (in_mlook.state & 1) != 0;
  if (strafe || (lookstrafe.value != 0 && mlook)) cmd->sidemove += m_side.value * x;
  else cl.viewangles[1] -= m_yaw.value * x;
  // Holding mouse look stops the drift even when the mouse has not moved.
  if (mlook) cl_hooks.stoppitchdrift();
  if (mlook && !strafe) {
    cl.viewangles[0] += m_pitch.value * y;
    if (cl.viewangles[0] > 80) cl.viewangles[0] = 80;
    if (cl.viewangles[0] < -70) cl.viewangles[0] = -70;
  } else if (strafe && svs.noclipanglehack) {
    cmd->upmove -= m_forward.value * y;
  } else {
    cmd->forwardmove -= m_forward.value * y;
  }
}

// One axis value in -1..1 (with the turning curve when asked for).
float AxisValue(const TJoyState& state, int axis) {
  // Raw axes rest at 32768, so raw 0 becomes -1 and 65535 falls just short of 1.
  float v = static_cast<float>(state.axes[axis] - 32768);
  if (axis == 4 && joy_wwhack1.value != 0) v += 100;
  if (joy_wwhack2.value != 0 && joy_axisfunction[axis] == AX_TURN) {
    // The curve softens small turns and caps large ones: 8000 off centre becomes about 5986, while
    // full travel is held to 14000, about 0.43 once divided. The yaw threshold is compared with
    // this curved value.
    const float magnitude = std::fmin(300.0f * std::pow(std::fabs(v) / 800.0f, 1.3f), 14000.0f);
    v = v < 0 ? -magnitude : magnitude;
  }
  return v / 32768.0f;
}

void LookAxis(float v, float aspeed, float speed, bool relative, TJoyMotion* out, float sign) {
  if (std::fabs(v) > joy_pitchthreshold.value) {
    // A relative axis acts as a distance for each call, so it leaves out the frame time; otherwise
    // the axis sets a turning rate, which aspeed scales by the frame's length.
    const float rate = relative ? speed * 180 : aspeed * cl_pitchspeed.value;
    out->pitch += sign * v * joy_pitchsensitivity.value * rate;
    out->stopdrift = true;
  } else if (lookspring.value == 0) {
    out->stopdrift = true;
  }
}

}  // namespace

void IN_JoyMotion(const TJoyState& state, float frametime, TJoyMotion* out) {
  *out = TJoyMotion{};
  // The tables are built on first use after a joystick is opened, so cvars set in between are
  // picked up.
  if (!joy_axesset) Joy_AdvancedUpdate_f();
  const float speed = (in_speed.state & 1) != 0 ? cl_movespeedkey.value : 1;
  // Only the angles need the frame time, as they are added to the view directly; the move amounts
  // are speeds.
  const float aspeed = speed * frametime;
  const bool strafe = (in_strafe.state & 1) != 0;
  const bool mlook = (in_mlook.state & 1) != 0;
  for (int i = 0; i < SYS_JOYAXES && i < state.axiscount; ++i) {
    if (joy_axisfunction[i] == AX_NONE) continue;
    const float v = AxisValue(state, i);
    const bool relative = joy_axisrelative[i];
    switch (joy_axisfunction[i]) {
      case AX_FORWARD:
        // In the simple two-axis setup the forward axis doubles as the look axis while mouse look
        // is held, and a negative m_pitch inverts it too.
        if (joy_advanced.value == 0 && mlook) {
          LookAxis(v, aspeed, speed, false, out, m_pitch.value < 0 ? -1.0f : 1.0f);
        } else if (std::fabs(v) > joy_forwardthreshold.value) {
          out->forwardmove += v * joy_forwardsensitivity.value * speed * cl_forwardspeed.value;
        }
        break;
      case AX_SIDE:
        if (std::fabs(v) > joy_sidethreshold.value)
          out->sidemove += v * joy_sidesensitivity.value * speed * cl_sidespeed.value;
        break;
      case AX_TURN:
        if (strafe || (lookstrafe.value != 0 && mlook)) {
          if (std::fabs(v) > joy_sidethreshold.value)
            out->sidemove -= v * joy_sidesensitivity.value * speed * cl_sidespeed.value;
        } else if (std::fabs(v) > joy_yawthreshold.value) {
          out->yaw += v * joy_yawsensitivity.value * (relative ? speed * 180 : aspeed * cl_yawspeed.value);
        }
        break;
      case AX_LOOK:
        if (mlook) LookAxis(v, aspeed, speed, relative, out, 1.0f);
        break;
      default: break;
    }
  }
}

void IN_Setup() {
  for (TCvar* v : {&m_filter, &in_joystick, &joy_name, &joy_advanced, &joy_forwardthreshold, &joy_sidethreshold,
                   &joy_pitchthreshold, &joy_yawthreshold, &joy_forwardsensitivity, &joy_sidesensitivity,
                   &joy_pitchsensitivity, &joy_yawsensitivity, &joy_wwhack1, &joy_wwhack2})
    Cvar_RegisterVariable(*v);
  for (TCvar& v : joy_advaxis) Cvar_RegisterVariable(v);
  Cmd_AddCommand("force_centerview", Force_CenterView_f);
  Cmd_AddCommand("joyadvancedupdate", Joy_AdvancedUpdate_f);
  Cmd_AddCommand("joy_virtual", Joy_Virtual_f);
  cl_hooks.applymotion = IN_ApplyMotion;
  StartMouse();
  StartJoystick();
}

void IN_Close() {
  IN_ReleaseMouse();
  Sys_JoystickClose();
}

void IN_CaptureMouse() {
  // Noted before the early return, so that StartMouse can still act on it.
  in_mousewanted = true;
  if (!in_mouseinitialized || in_mouseactive) return;
  Sys_SetMouseCaptured(true);
  in_mouseactive = true;
  // Motion left from an earlier capture is dropped, or the view would jump.
  in_motionx = in_motiony = 0;
}

void IN_ReleaseMouse() {
  in_mousewanted = false;
  if (!in_mouseactive) return;
  Sys_SetMouseCaptured(false);
  in_mouseactive = false;
}

void IN_UpdateCapture() {
  // Held while the window has the focus and a game the keyboard; in a
  // window, only when _windowed_mouse asks for it.
  const bool fullscreen = vid_modes[vid_modenum].type == MT_FULLSCREEN || vid_fullscreen.value != 0;
  const bool want = vid_active && !vid_minimized && key_target == KT_GAME && !con_forcedup &&
                    (fullscreen || _windowed_mouse.value != 0);
  if (want) IN_CaptureMouse();
  else IN_ReleaseMouse();
}

void IN_MouseEvent(int button, bool down) {
  if (!in_mouseinitialized || button < 0 || button > 2) return;
  const int bit = 1 << button;
  // A repeated report of the same state is ignored, which also makes the toggle below correct.
  // Buttons are passed on whether or not the mouse is captured.
  if (((in_buttonstate & bit) != 0) == down) return;
  in_buttonstate ^= bit;
  Key_Handle(KEY_MOUSE1 + button, down);
}

void IN_MouseMotion(int dx, int dy) {
  if (!in_mouseactive) return;
  in_motionx += dx;
  in_motiony += dy;
}

void IN_PendingMotion(int* dx, int* dy) {
  *dx = in_motionx;
  *dy = in_motiony;
}

void IN_DevicesChanged() {
  // A joystick already open is left alone, as reopening would forget its held buttons.
  if (!in_joyavailable) StartJoystick();
}

void IN_PollButtons() {
  if (!in_joyavailable) return;
  TJoyState state;
  // A failed read leaves the old state in place, so no releases are sent for it.
  if (!Sys_JoystickRead(&state)) return;
  SendBitChanges(state.buttons, joy_oldbuttons, state.buttoncount < SYS_JOYBUTTONS ? state.buttoncount : SYS_JOYBUTTONS,
                 JoyButtonKey);
  joy_oldbuttons = state.buttons;
  const int hat = HatBits(state.pov);
  SendBitChanges(static_cast<uint32_t>(hat), static_cast<uint32_t>(joy_oldhat), 4, HatKey);
  joy_oldhat = hat;
}

void IN_ApplyMotion(TMoveCommand* cmd) {
  ApplyMouse(cmd);
  // The joystick cvar switches off only the axes; IN_PollButtons goes on sending buttons and the
  // hat.
  if (!in_joyavailable || in_joystick.value == 0) return;
  TJoyState state;
  if (!Sys_JoystickRead(&state)) return;
  TJoyMotion motion;
  IN_JoyMotion(state, static_cast<float>(host_frameinterval), &motion);
  cmd->forwardmove += motion.forwardmove;
  cmd->sidemove += motion.sidemove;
  cmd->upmove += motion.upmove;
  cl.viewangles[0] += motion.pitch;
  cl.viewangles[1] += motion.yaw;
  if (motion.stopdrift) cl_hooks.stoppitchdrift();
  // ApplyMouse limits the pitch only on its own path, so the limits are applied again after the
  // joystick's share.
  if (cl.viewangles[0] > 80) cl.viewangles[0] = 80;
  if (cl.viewangles[0] < -70) cl.viewangles[0] = -70;
}
