// The rules for the mode list, the choice of mode and the virtual screen,
// kept apart from the window so that they can be checked with made-up
// display modes.
#pragma once

#include "vid.h"
#include "vid_sys.h"

constexpr int VID_MAXDISPLAYMODES = 256;

// What the command line asks for (-1: not given).
struct TVidModeOptions {
  bool windowed = false;  // -window (also -stdvid and -dibonly of -safe)
  int width = -1;         // -width
  int height = -1;        // -height
  int mode = -1;          // -mode
  bool current = false;   // -current
  int bpp = -1;           // -bpp
  bool force = false;     // -force
  bool adjustaspect = true;  // not -noadjustaspect
  int conwidth = 640;     // -conwidth, rounded down to a multiple of 8, at least 320
  int conheight = 480;    // -conheight, or conwidth * 3/4; at least 200
};
TVidModeOptions VID_ReadModeOptions();

struct TModeChoice {
  int mode = 0;
  bool desktop = false;       // -current: mode 1 has the desktop's size
  bool nofullscreen = false;  // no full-screen mode was listed
  const char* error = nullptr;  // fatal message, or null
};
// Builds the mode list (entry 0 windowed, then the display's full-screen
// modes through the filters, at most VID_MAXMODES) and picks the mode.
TModeChoice VID_ChooseMode(const TVidModeOptions& options, const TDisplayMode* display, int count, int desktopwidth,
                           int desktopheight, TVidMode* list, int* listcount);

struct TVirtualScreen {
  int width = 0;
  int height = 0;
};
// The virtual screen for a window: the wanted console size limited to the
// window, or with scale >= 1 the window divided by the scale.
TVirtualScreen VID_VirtualScreen(int conwidth, int conheight, int pixelwidth, int pixelheight, int scale);
