// Joysticks and game controllers through SDL: the first device found is
// used; a game controller with a standard mapping is read by its mapping
// (sticks and triggers as axes X, Y, Z, R, U, V; the face, shoulder and
// menu buttons as buttons; the pad as the hat), any other joystick raw.
#include <SDL.h>

#include <cstdio>
#include <cstring>

#include "vid_sys.h"

namespace {

// Polls one open input device into a TJoyState snapshot, and can attach a virtual pad and feed it
// values. Sys_JoystickOpen must succeed before Sys_JoystickRead reports anything; each read clears
// the snapshot, updates SDL and takes the mapped or the raw path, depending on whether
// joy_controller is set. When it is, joy_device is the joystick belonging to that controller. The
// virtual pad has its own handle, which Sys_JoystickClose leaves open, and shares the axis and
// button tables with the mapped path.
SDL_Joystick* joy_device = nullptr;
SDL_GameController* joy_controller = nullptr;
int joy_virtualindex = -1;
SDL_Joystick* joy_virtual = nullptr;  // our own handle on the virtual device

// Shared by reading and the virtual pad, so an index means the same control in both. SDL triggers
// rest at 0 and reach 32767, so entries 2 and 5 read 32768 released and 65535 fully pressed.
constexpr SDL_GameControllerAxis kControllerAxes[SYS_JOYAXES] = {
    SDL_CONTROLLER_AXIS_LEFTX,  SDL_CONTROLLER_AXIS_LEFTY,       SDL_CONTROLLER_AXIS_TRIGGERLEFT,
    SDL_CONTROLLER_AXIS_RIGHTX, SDL_CONTROLLER_AXIS_RIGHTY,      SDL_CONTROLLER_AXIS_TRIGGERRIGHT,
};
// Buttons in the order the key numbers take them: the first four are
// JOY1..JOY4.
constexpr SDL_GameControllerButton kControllerButtons[] = {
    SDL_CONTROLLER_BUTTON_A,         SDL_CONTROLLER_BUTTON_B,          SDL_CONTROLLER_BUTTON_X,
    SDL_CONTROLLER_BUTTON_Y,         SDL_CONTROLLER_BUTTON_LEFTSHOULDER, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER,
    SDL_CONTROLLER_BUTTON_BACK,      SDL_CONTROLLER_BUTTON_START,      SDL_CONTROLLER_BUTTON_LEFTSTICK,
    SDL_CONTROLLER_BUTTON_RIGHTSTICK, SDL_CONTROLLER_BUTTON_GUIDE,
};
constexpr int kControllerButtonCount = sizeof kControllerButtons / sizeof kControllerButtons[0];

// SDL counts subsystem starts, so an earlier start by either opening or attaching is reused
// instead of adding to the count.
bool StartSubsystem(char* error, size_t errorsize) {
  if (SDL_WasInit(SDL_INIT_GAMECONTROLLER) != 0) return true;
  if (SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER) != 0) {
    std::snprintf(error, errorsize, "driver not present (%s)", SDL_GetError());
    return false;
  }
  return true;
}

// SDL reports -32768..32767; the engine's axes are 0..65535 around 32768.
int32_t ToUnsigned(Sint16 value) { return static_cast<int32_t>(value) + 32768; }

// Pad directions as a hat angle in hundredths of degrees.
int PadAngle(bool up, bool right, bool down, bool left) {
  // The first held direction wins, so there are no diagonals: up with right gives 0, not 4500.
  // With nothing held the result is -1, since 0 already means up.
  if (up) return 0;
  if (right) return 9000;
  if (down) return 18000;
  if (left) return 27000;
  return -1;
}

int HatAngle(Uint8 hat) {
  return PadAngle((hat & SDL_HAT_UP) != 0, (hat & SDL_HAT_RIGHT) != 0, (hat & SDL_HAT_DOWN) != 0,
                  (hat & SDL_HAT_LEFT) != 0);
}

void ReadController(TJoyState* state) {
  for (int i = 0; i < SYS_JOYAXES; ++i)
    state->axes[i] = ToUnsigned(SDL_GameControllerGetAxis(joy_controller, kControllerAxes[i]));
  // Bits are only ever set here, so the caller must have cleared buttons first. Table entry 4, the
  // left shoulder, sets 1 << 4 = 16.
  for (int i = 0; i < kControllerButtonCount; ++i)
    if (SDL_GameControllerGetButton(joy_controller, kControllerButtons[i]) != 0) state->buttons |= 1u << i;
  auto pad = [](SDL_GameControllerButton b) { return SDL_GameControllerGetButton(joy_controller, b) != 0; };
  state->pov = PadAngle(pad(SDL_CONTROLLER_BUTTON_DPAD_UP), pad(SDL_CONTROLLER_BUTTON_DPAD_RIGHT),
                        pad(SDL_CONTROLLER_BUTTON_DPAD_DOWN), pad(SDL_CONTROLLER_BUTTON_DPAD_LEFT));
}

void ReadJoystick(TJoyState* state) {
  // The device may have fewer or more axes than the state holds. With 8 axes the first six are
  // stored while axiscount stays 8; with 2 the others keep their initial value.
  for (int i = 0; i < state->axiscount && i < SYS_JOYAXES; ++i)
    state->axes[i] = ToUnsigned(SDL_JoystickGetAxis(joy_device, i));
  for (int i = 0; i < state->buttoncount && i < SYS_JOYBUTTONS; ++i)
    if (SDL_JoystickGetButton(joy_device, i) != 0) state->buttons |= 1u << i;
  state->pov = state->hat ? HatAngle(SDL_JoystickGetHat(joy_device, 0)) : -1;
}

}  // namespace

bool Sys_JoystickOpen(char* error, size_t errorsize) {
  // Releases the previous device, so calling this again rescans without leaking a handle.
  Sys_JoystickClose();
  if (!StartSubsystem(error, errorsize)) return false;
  const int count = SDL_NumJoysticks();
  for (int i = 0; i < count; ++i) {
    if (SDL_IsGameController(i)) {
      joy_controller = SDL_GameControllerOpen(i);
      if (joy_controller != nullptr) {
        joy_device = SDL_GameControllerGetJoystick(joy_controller);
        return true;
      }
    }
    // Reached for a plain joystick and also for a controller that failed to open; joy_controller
    // is null here, which selects raw reading.
    joy_device = SDL_JoystickOpen(i);
    if (joy_device != nullptr) return true;
  }
  std::snprintf(error, errorsize, "no valid joysticks (%x)", count);
  return false;
}

void Sys_JoystickClose() {
  // Closing the controller also releases its joystick, so joy_device must not be closed separately
  // in that case.
  if (joy_controller != nullptr) SDL_GameControllerClose(joy_controller);
  else if (joy_device != nullptr) SDL_JoystickClose(joy_device);
  joy_controller = nullptr;
  joy_device = nullptr;
}

bool Sys_JoystickRead(TJoyState* state) {
  *state = TJoyState{};
  // The state has been reset by now, so a caller that ignores the false result sees no stale
  // buttons.
  if (joy_device == nullptr) return false;
  SDL_JoystickUpdate();  // the reading is fresh even between event pumps
  state->present = true;
  state->controller = joy_controller != nullptr;
  const char* name = joy_controller != nullptr ? SDL_GameControllerName(joy_controller) : SDL_JoystickName(joy_device);
  std::snprintf(state->name, sizeof state->name, "%s", name != nullptr ? name : "joystick");
  if (joy_controller != nullptr) {
    state->axiscount = SYS_JOYAXES;
    state->buttoncount = kControllerButtonCount;
    state->hat = true;
    ReadController(state);
  } else {
    state->axiscount = SDL_JoystickNumAxes(joy_device);
    state->buttoncount = SDL_JoystickNumButtons(joy_device);
    state->hat = SDL_JoystickNumHats(joy_device) > 0;
    ReadJoystick(state);
  }
  return true;
}

bool Sys_VirtualJoystickAttach(char* error, size_t errorsize) {
  if (joy_virtual != nullptr) return true;
  if (!StartSubsystem(error, errorsize)) return false;
  // Declares no hats: the pad of a virtual controller is made of buttons.
  joy_virtualindex = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                               SDL_CONTROLLER_BUTTON_MAX, 0);
  if (joy_virtualindex < 0) {
    std::snprintf(error, errorsize, "%s", SDL_GetError());
    return false;
  }
  // Values are set through an open handle, so this one is needed even when no device is open for
  // reading.
  joy_virtual = SDL_JoystickOpen(joy_virtualindex);
  if (joy_virtual == nullptr) {
    std::snprintf(error, errorsize, "%s", SDL_GetError());
    return false;
  }
  return true;
}

// index: a button by the order above, or an axis 0..5 (value -32768..32767).
bool Sys_VirtualJoystickSet(bool button, int index, int value) {
  if (joy_virtual == nullptr) return false;
  if (button) {
    if (index < 0 || index >= kControllerButtonCount) return false;
    return SDL_JoystickSetVirtualButton(joy_virtual, kControllerButtons[index], value != 0 ? 1 : 0) == 0;
  }
  if (index < 0 || index >= SYS_JOYAXES) return false;
  // Clamped before the narrowing cast: 40000 becomes 32767, where the cast alone would wrap it to
  // -25536.
  if (value < -32768) value = -32768;
  if (value > 32767) value = 32767;
  return SDL_JoystickSetVirtualAxis(joy_virtual, kControllerAxes[index], static_cast<Sint16>(value)) == 0;
}
