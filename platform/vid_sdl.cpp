// The SDL video driver: one window with a GL compatibility context, the
// display's modes, buffer swaps, and the window's events turned into the
// engine's key numbers, mouse motion, activation and the close box.
#include <SDL.h>
#include <dlfcn.h>
#include <link.h>

#include <cstdio>
#include <cstring>

#include "sys.h"
#include "vid_sys.h"

namespace {

// Owns the single SDL window and its GL context, and passes SDL's events on to the engine's
// handlers. The engine reaches the window through the driver table near the end: init comes first,
// then openwindow, which creates the window once and afterwards only changes it, and closewindow
// undoes both. Events take another path: Sys_PumpMessages drains SDL's queue, and Dispatch
// translates each event into a call through `sys_events`. Those handlers start as empty functions,
// so events can arrive before the engine has set its own.
SDL_Window* sdl_window = nullptr;

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KOVRA_LEAK_CHECKED 1
#endif
#endif

// The leak checker runs at exit, after the GL driver was unloaded with the
// context, when what the driver keeps can no longer be named (and so not
// told apart from the engine's own leaks). Checked builds keep every loaded
// GL driver in memory to the end.
void KeepGLDrivers() {
#ifdef KOVRA_LEAK_CHECKED
  // RTLD_NOLOAD finds only libraries already in memory, and RTLD_NODELETE then pins them there.
  // The handle is dropped because nothing will close it. Returning 0 continues to the next
  // library.
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void*) {
        if (info->dlpi_name != nullptr && std::strstr(info->dlpi_name, "_dri.so") != nullptr)
          dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
        return 0;
      },
      nullptr);
#endif
}
// Set and cleared together with `sdl_window`: outside the open and close calls both are null or
// neither is.
SDL_GLContext sdl_context = nullptr;

// SDL keeps just its latest error, so call this before any cleanup that might replace the text.
void SetError(char* error, size_t size, const char* what) {
  std::snprintf(error, size, "%s: %s", what, SDL_GetError());
}

bool SdlInit(char* error, size_t errorsize) {
  // Makes repeated calls harmless. The hints below have to be set before the subsystem starts, as
  // SDL reads them while starting.
  if (SDL_WasInit(SDL_INIT_VIDEO) != 0) return true;
  // Signals keep their usual meaning; the close box alone asks to quit.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // A window on a desktop only: without one SDL would fall back to the
  // console's frame buffer or to drawing nowhere.
  if (SDL_getenv("SDL_VIDEODRIVER") == nullptr) {
    // Either variable is enough. A driver named in SDL_VIDEODRIVER skips this test and the choice
    // of drivers below.
    if (SDL_getenv("DISPLAY") == nullptr && SDL_getenv("WAYLAND_DISPLAY") == nullptr) {
      std::snprintf(error, errorsize, "Couldn't start the video: no display (run with -dedicated for a server)");
      return false;
    }
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11,wayland");
  }
  // Asks SDL not to have the window manager switch its compositor off for this window.
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    SetError(error, errorsize, "Couldn't start the video");
    return false;
  }
  // Without a display SDL falls back to drawing nowhere; that is taken only
  // when asked for by name.
  const char* driver = SDL_GetCurrentVideoDriver();
  const bool nowhere = driver != nullptr && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
  if (nowhere && SDL_getenv("SDL_VIDEODRIVER") == nullptr) {
    // The start itself succeeded, so it is undone; otherwise the next call would find the video
    // running and return true.
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    std::snprintf(error, errorsize, "Couldn't start the video: no display (run with -dedicated for a server)");
    return false;
  }
  return true;
}

int SdlDisplayModes(TDisplayMode* out, int max) {
  // A negative count on error skips the loop and gives 0 modes. SDL lists refresh rates
  // separately, and `out` has no field for them, so equal entries can appear.
  const int count = SDL_GetNumDisplayModes(0);
  int written = 0;
  for (int i = 0; i < count && written < max; ++i) {
    SDL_DisplayMode mode;
    if (SDL_GetDisplayMode(0, i, &mode) != 0) continue;
    out[written++] = {mode.w, mode.h, static_cast<int>(SDL_BITSPERPIXEL(mode.format))};
  }
  return written;
}

void SdlDesktopSize(int* width, int* height) {
  SDL_DisplayMode mode;
  // The fallback keeps callers from working with an unset size.
  if (SDL_GetDesktopDisplayMode(0, &mode) != 0) {
    *width = 640;
    *height = 480;
    return;
  }
  *width = mode.w;
  *height = mode.h;
}

Uint32 FullscreenFlags(const TWindowRequest& request) {
  // `desktop` wins when both are set: it keeps the desktop's mode and scales the window to it,
  // whereas plain fullscreen changes the display mode.
  if (request.desktop) return SDL_WINDOW_FULLSCREEN_DESKTOP;
  if (request.fullscreen) return SDL_WINDOW_FULLSCREEN;
  return 0;
}

// Changes the open window to the request.
bool ChangeWindow(const TWindowRequest& request, char* error, size_t errorsize) {
  if (request.fullscreen && !request.desktop) {
    SDL_DisplayMode wanted{}, closest{};
    wanted.w = request.width;
    wanted.h = request.height;
    // The mode is chosen before the switch below, which puts it into effect. SDL picks the nearest
    // mode large enough for the request, and returns null when none is.
    if (SDL_GetClosestDisplayMode(0, &wanted, &closest) == nullptr ||
        SDL_SetWindowDisplayMode(sdl_window, &closest) != 0) {
      SetError(error, errorsize, "Couldn't set fullscreen mode");
      return false;
    }
  }
  // Flags of 0 take the window out of fullscreen, so this runs for windowed requests too.
  if (SDL_SetWindowFullscreen(sdl_window, FullscreenFlags(request)) != 0) {
    SetError(error, errorsize, "Couldn't set fullscreen mode");
    return false;
  }
  // Size and position apply to a normal window, so they are set after fullscreen has been left.
  if (!request.fullscreen && !request.desktop) {
    SDL_SetWindowSize(sdl_window, request.width, request.height);
    SDL_SetWindowPosition(sdl_window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
  }
  SDL_RaiseWindow(sdl_window);
  return true;
}

bool SdlOpenWindow(const TWindowRequest& request, char* error, size_t errorsize) {
  // The existing context is kept, so GL textures and other objects survive a mode change. The
  // title and `vsync` in the request are read only when the window is created.
  if (sdl_window != nullptr) return ChangeWindow(request, error, errorsize);
  // SDL uses these attributes while creating the window and context; setting them later would not
  // change either.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
  SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  // With high DPI allowed, the window can have more pixels than its size says, which is why the
  // engine is given the drawable size.
  const Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | FullscreenFlags(request);
  sdl_window = SDL_CreateWindow(request.title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, request.width,
                                request.height, flags);
  if (sdl_window == nullptr) {
    SetError(error, errorsize, "Couldn't create the window");
    return false;
  }
  sdl_context = SDL_GL_CreateContext(sdl_window);
  if (sdl_context == nullptr) {
    SetError(error, errorsize, "Could not initialize GL");
    // The window goes too, so a later call starts from the beginning instead of changing a window
    // without a context.
    SDL_DestroyWindow(sdl_window);
    sdl_window = nullptr;
    return false;
  }
  // Acts on the current context, which the creation above has just made current. A refusal is
  // ignored, so the window opens all the same.
  SDL_GL_SetSwapInterval(request.vsync ? 1 : 0);
  SDL_RaiseWindow(sdl_window);
  // Has to follow context creation, since the GL driver is loaded by then.
  KeepGLDrivers();
  return true;
}

void SdlDrawableSize(int* width, int* height) {
  *width = *height = 0;
  // The size is in pixels, not window units. Without a window both stay zero.
  if (sdl_window != nullptr) SDL_GL_GetDrawableSize(sdl_window, width, height);
}

void SdlSwap() {
  if (sdl_window != nullptr) SDL_GL_SwapWindow(sdl_window);
}

bool SdlSetVsync(bool on) { return SDL_GL_SetSwapInterval(on ? 1 : 0) == 0; }

void* SdlProcAddress(const char* name) { return SDL_GL_GetProcAddress(name); }

void SdlCloseWindow() {
  // Teardown runs backwards: the mouse is released while the window exists, then the context goes
  // before its window, and the subsystem last. SdlInit must run again before another window is
  // opened.
  if (sdl_window != nullptr) SDL_SetRelativeMouseMode(SDL_FALSE);
  if (sdl_context != nullptr) SDL_GL_DeleteContext(sdl_context);
  if (sdl_window != nullptr) SDL_DestroyWindow(sdl_window);
  sdl_context = nullptr;
  sdl_window = nullptr;
  if (SDL_WasInit(SDL_INIT_VIDEO) != 0) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// --- events ------------------------------------------------------------------

void NoKey(int, bool) {}
void NoMotion(int, int) {}
void NoFlag(bool) {}
void Nothing() {}

// Dispatch calls handlers without testing for null, so a new member of TSysEvents needs an empty
// function here as well.
constexpr TSysEvents kNoEvents = {
    .key = NoKey,
    .mousebutton = NoKey,
    .mousemotion = NoMotion,
    .activate = NoFlag,
    .minimize = NoFlag,
    .close = Nothing,
    .resize = NoMotion,
    .devices = Nothing,
    .message = Nothing,
};

// A wheel step has no release of its own, so both halves are sent at once and the key never stays
// held.
void WheelClick(int key) {
  sys_events.key(key, true);
  sys_events.key(key, false);
}

void WindowEvent(const SDL_WindowEvent& event) {
  switch (event.event) {
    case SDL_WINDOWEVENT_FOCUS_GAINED: sys_events.activate(true); break;
    case SDL_WINDOWEVENT_FOCUS_LOST: sys_events.activate(false); break;
    case SDL_WINDOWEVENT_MINIMIZED:
    case SDL_WINDOWEVENT_HIDDEN: sys_events.minimize(true); break;
    case SDL_WINDOWEVENT_RESTORED:
    case SDL_WINDOWEVENT_SHOWN: sys_events.minimize(false); break;
    case SDL_WINDOWEVENT_SIZE_CHANGED: {
      int width, height;
      // The event's own numbers are in window units, so the size in pixels is asked for instead.
      SdlDrawableSize(&width, &height);
      sys_events.resize(width, height);
      break;
    }
    default: break;
  }
}

// Buttons by the engine's order: left, right, middle.
int ButtonIndex(Uint8 button) {
  // SDL numbers the buttons left 1, middle 2, right 3, so subtracting one would swap right and
  // middle. Other buttons give -1, which Dispatch drops.
  switch (button) {
    case SDL_BUTTON_LEFT: return 0;
    case SDL_BUTTON_RIGHT: return 1;
    case SDL_BUTTON_MIDDLE: return 2;
    default: return -1;
  }
}

void Dispatch(const SDL_Event& event) {
  switch (event.type) {
    case SDL_QUIT: sys_events.close(); break;
    case SDL_WINDOWEVENT: WindowEvent(event.window); break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      // Auto-repeat arrives as further presses.
      const int key = Sys_TranslateScancode(event.key.keysym.scancode);
      // Zero means the engine has no number for the key.
      if (key != 0) sys_events.key(key, event.type == SDL_KEYDOWN);
      break;
    }
    // Relative motion keeps working while the mouse is captured and the pointer does not move.
    case SDL_MOUSEMOTION: sys_events.mousemotion(event.motion.xrel, event.motion.yrel); break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      const int index = ButtonIndex(event.button.button);
      if (index >= 0) sys_events.mousebutton(index, event.type == SDL_MOUSEBUTTONDOWN);
      break;
    }
    case SDL_MOUSEWHEEL:
      // Only the sign counts: a `y` of 3 makes one click, and a purely sideways step, with `y` at
      // 0, makes none.
      if (event.wheel.y > 0) WheelClick(239);
      if (event.wheel.y < 0) WheelClick(240);
      break;
    case SDL_JOYDEVICEADDED:
    case SDL_JOYDEVICEREMOVED: sys_events.devices(); break;
    default: break;
  }
}

}  // namespace

const TVideoDriver vid_sdldriver = {
    .name = "sdl",
    .init = SdlInit,
    .displaymodes = SdlDisplayModes,
    .desktopsize = SdlDesktopSize,
    .openwindow = SdlOpenWindow,
    .drawablesize = SdlDrawableSize,
    .swap = SdlSwap,
    .setvsync = SdlSetVsync,
    .procaddress = SdlProcAddress,
    .closewindow = SdlCloseWindow,
};

TSysEvents sys_events = kNoEvents;

void Sys_ResetEvents() { sys_events = kNoEvents; }

void Sys_PumpMessages() {
  // The result is zero only when neither subsystem runs, so joystick events are still pumped
  // without a window.
  if (SDL_WasInit(SDL_INIT_VIDEO | SDL_INIT_JOYSTICK) == 0) return;
  SDL_Event event;
  while (SDL_PollEvent(&event) != 0) {
    // Called before each event, including those that Dispatch ignores.
    sys_events.message();
    Dispatch(event);
  }
}

bool Sys_WaitForEvent(int milliseconds) {
  if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return false;
  // The null pointer leaves the event in the queue; true means Sys_PumpMessages has something to
  // take.
  return SDL_WaitEventTimeout(nullptr, milliseconds) != 0;
}

void Sys_SetMouseCaptured(bool captured) {
  if (sdl_window == nullptr) return;
  // Relative mode hides the pointer and reports movement past the window's edges; the grab below
  // confines input to the window.
  SDL_SetRelativeMouseMode(captured ? SDL_TRUE : SDL_FALSE);
  if (captured) SDL_SetWindowGrab(sdl_window, SDL_TRUE);
  else SDL_SetWindowGrab(sdl_window, SDL_FALSE);
}

void Sys_WarpMouse(int x, int y) {
  // The position is in window units, not drawable pixels. SDL reports the jump as a motion event,
  // which reaches the engine at the next pump.
  if (sdl_window != nullptr) SDL_WarpMouseInWindow(sdl_window, x, y);
}
