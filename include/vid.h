// The video layer: the window, the mode list, the GL context and its start
// state, gamma applied to the palette, and the frame's begin and end. The
// window itself lives in platform/ (the video driver); the rules for choosing
// and describing modes and the GL state live in render/.
//
// Two sizes matter to the rest of the program: the drawable window in pixels
// (vid.width, vid.height) and the virtual screen every 2D call draws into
// (vid.conwidth, vid.conheight), which GL_Begin2D stretches over the window.
#pragma once

#include <cstdint>
#include <vector>

struct TCvar;

constexpr int VID_MAXMODES = 30;
constexpr int VID_DESCSIZE = 20;  // characters of a mode's description
constexpr int VID_MINWIDTH = 320;
constexpr int VID_MINHEIGHT = 240;
constexpr int VID_MINCONWIDTH = 320;
constexpr int VID_MINCONHEIGHT = 200;

enum TVidModeType : int {
  MT_WINDOWED = 0,
  MT_FULLSCREEN = 2,
};

// One entry of the mode list; entry 0 is always the windowed mode.
struct TVidMode {
  int type = MT_WINDOWED;
  int width = 0;
  int height = 0;
  int modenum = 0;
  bool fullscreen = false;
  bool halfwidth = false;  // a wide mode shown at half its width
  int bpp = 0;
  char description[VID_DESCSIZE + 1] = {};
};

struct TVidDef {
  int width = 0;       // drawable pixels
  int height = 0;
  int conwidth = 0;    // virtual 2D screen
  int conheight = 0;
  int numpages = 2;    // buffers the screen counts when clearing
  bool recalc_refdef = true;  // the view rectangle must be recomputed
};
extern TVidDef vid;

// The mode list and the current mode.
extern TVidMode vid_modes[VID_MAXMODES];
extern int vid_nummodes;
extern int vid_modenum;
extern bool vid_desktopfullscreen;  // -current: mode 1 is the desktop's size

// Found at start-up, read by the renderer, screen and status bar.
extern const char* gl_vendor;
extern const char* gl_renderer;
extern const char* gl_version;
extern const char* gl_extensions;
extern bool gl_mtexable;      // a multitexture provider was found (not -nomtex)
extern bool gl_arbmultitexture;  // ... and it is the ARB one (units are GL_TEXTURE0_ARB + n)
extern bool vid_is8bit;       // paletted textures in use
extern bool vid_ispermedia;
extern float vid_gamma;

// Window state, kept by the video driver.
extern bool vid_active;       // the window has the focus
extern bool vid_minimized;
extern bool vid_drawblocked;  // nothing may be drawn (the window is hidden)
extern bool vid_initialized;

// Variables registered by VID_Initialize.
extern TCvar vid_mode;
extern TCvar _vid_default_mode;
extern TCvar _vid_default_mode_win;
extern TCvar vid_wait;
extern TCvar vid_nopageflip;
extern TCvar _vid_wait_override;
extern TCvar vid_config_x;
extern TCvar vid_config_y;
extern TCvar vid_stretch_by_2;
extern TCvar _windowed_mouse;
extern TCvar gl_ztrick;
extern TCvar vid_fullscreen;  // 1: a borderless window the size of the desktop
extern TCvar vid_vsync;       // swap in step with the display
extern TCvar vid_conscale;    // 0: virtual screen from -conwidth; N: window / N (crisp)

// Start-up with the 768-byte palette (gamma is applied to it in place).
void VID_Initialize(uint8_t* palette);
// Sets a mode of the list; a bad number is fatal.
void VID_SetMode(int mode, uint8_t* palette);
// Builds the texture manager's palette tables.
void VID_BuildPaletteTables(const uint8_t* palette);
void VID_Close();
// Applies the gamma to a 768-byte palette in place.
void VID_ApplyGamma(uint8_t* palette, float gamma);
// The description the vid_describe* commands print for a mode.
const char* VID_ModeDescription(int mode);

// Frame begin reports the drawable area (x and y are 0); frame end swaps
// buffers (unless the screen skipped the update) and captures or releases
// the mouse as the game state wants.
void GL_FrameBegin(int* x, int* y, int* width, int* height);
void GL_FrameEnd();
// Passes the whole frame drawn so far through a colour table (one entry per
// level, the same for red, green and blue), so that a change of gamma shows
// at once on everything without loading any texture again. Nothing is done
// for the identity table.
void GL_ApplyColourTable(const uint8_t table[256]);
// The frame drawn so far as RGB bytes, bottom row first.
bool GL_ReadFrame(std::vector<uint8_t>* rgb, int* width, int* height);

// Asks the video driver to re-read the window size (after a resize, a mode
// or scale change): recomputes vid and the virtual screen.
void VID_SizeChanged(int pixelwidth, int pixelheight);
