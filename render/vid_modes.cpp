// Mode list, mode choice and virtual screen size.
#include "vid_modes.h"

#include <algorithm>

#include "common.h"

namespace {

// Turns the command line into mode options, builds the list of usable modes and picks one, and
// separately works out the virtual screen size. VID_ChooseMode puts a windowed mode in slot 0,
// filters the display's modes in behind it and, unless a window was asked for, lets
// ChooseFullscreen pick. The searches start at slot 1, so index 0 can also mean that nothing was
// found. Numeric options that are absent read as -1, and the later code replaces them with
// defaults.
int IntArg(const char* name) {
  const char* value = COM_ArgValue(name);
  return value != nullptr ? Str_ToInt(value) : -1;
}

void Describe(TVidMode& mode) {
  if (mode.type == MT_WINDOWED) Str_Format(mode.description, sizeof mode.description, "%dx%d", mode.width, mode.height);
  else Str_Format(mode.description, sizeof mode.description, "%dx%dx%d", mode.width, mode.height, mode.bpp);
}

bool Listed(const TVidMode* list, int count, int width, int height, int bpp) {
  for (int i = 1; i < count; ++i)
    if (list[i].width == width && list[i].height == height && list[i].bpp == bpp) return true;
  return false;
}

// Adds a full-screen mode through the filters; a mode wider than twice its
// height is shown at half its width unless told otherwise.
void AddFullscreen(TVidMode* list, int* count, const TDisplayMode& display, bool adjustaspect) {
  if (*count >= VID_MAXMODES) return;
  if (display.bpp < 15 || display.width > 10000 || display.height > 10000) return;
  if (display.width <= 0 || display.height <= 0) return;
  int width = display.width;
  bool half = false;
  // A 2560x1024 mode is listed as 1280x1024 with halfwidth set, while 2048x1024 is exactly twice
  // as wide and stays whole.
  if (adjustaspect && width > 2 * display.height) {
    width /= 2;
    half = true;
  }
  // Compared after the halving, so a halved mode equal to one already listed is dropped and the
  // earlier one stays.
  if (Listed(list, *count, width, display.height, display.bpp)) return;
  TVidMode& mode = list[*count];
  mode = TVidMode{};
  mode.type = MT_FULLSCREEN;
  mode.width = width;
  mode.height = display.height;
  // A mode's number is its own index in the list, so entries must not be reordered afterwards.
  mode.modenum = *count;
  mode.fullscreen = true;
  mode.halfwidth = half;
  mode.bpp = display.bpp;
  Describe(mode);
  ++*count;
}

// The first full-screen mode of that width and depth (and height when
// height >= 0), or 0.
int FindMode(const TVidMode* list, int count, int width, int height, int bpp) {
  for (int i = 1; i < count; ++i)
    if (list[i].width == width && list[i].bpp == bpp && (height < 0 || list[i].height == height)) return i;
  return 0;
}

TModeChoice ChooseFullscreen(const TVidModeOptions& options, TVidMode* list, int* count, int desktopwidth,
                             int desktopheight) {
  TModeChoice choice;
  // An explicit mode number takes precedence over the desktop, size and depth options.
  if (options.mode >= 0) {
    choice.mode = options.mode;
    return choice;
  }
  if (options.current) {
    // Slot 1 is in use here, because VID_ChooseMode returns earlier when no full-screen mode was
    // listed. Its size is replaced by the desktop's.
    list[1].width = desktopwidth;
    list[1].height = desktopheight;
    list[1].halfwidth = false;
    choice.mode = 1;
    choice.desktop = true;
    return choice;
  }
  const int width = options.width > 0 ? options.width : 640;
  // -1 makes FindMode accept whatever height goes with the width.
  const int height = options.height > 0 ? options.height : -1;
  if (options.bpp > 0) {
    // Forcing lists a mode the display did not report, still subject to the filters in
    // AddFullscreen. A missing height becomes three quarters of the width, 600 for 800.
    if (options.force) AddFullscreen(list, count, {width, height > 0 ? height : width * 3 / 4, options.bpp}, false);
    choice.mode = FindMode(list, *count, width, height, options.bpp);
  } else {
    // Without a requested depth these are tried in order of preference, and the first match ends
    // the search.
    for (int bpp : {15, 16, 32, 24}) {
      if (options.force) AddFullscreen(list, count, {width, height > 0 ? height : width * 3 / 4, bpp}, false);
      choice.mode = FindMode(list, *count, width, height, bpp);
      if (choice.mode != 0) break;
    }
  }
  if (choice.mode == 0) choice.error = "Specified video mode not available";
  return choice;
}

}  // namespace

TVidModeOptions VID_ReadModeOptions() {
  TVidModeOptions options;
  options.windowed = COM_FindArg("-window") != 0 || COM_FindArg("-stdvid") != 0 || COM_FindArg("-dibonly") != 0;
  options.width = IntArg("-width");
  options.height = IntArg("-height");
  options.mode = IntArg("-mode");
  options.current = COM_FindArg("-current") != 0;
  options.bpp = IntArg("-bpp");
  options.force = COM_FindArg("-force") != 0;
  options.adjustaspect = COM_FindArg("-noadjustaspect") == 0;
  const int conwidth = IntArg("-conwidth");
  // The width is rounded down to a multiple of 8 before the minimum applies: 645 becomes 640.
  options.conwidth = std::max((conwidth > 0 ? conwidth : 640) & ~7, VID_MINCONWIDTH);
  const int conheight = IntArg("-conheight");
  // The default height follows the width already adjusted, 480 for 640.
  options.conheight = std::max(conheight > 0 ? conheight : options.conwidth * 3 / 4, VID_MINCONHEIGHT);
  return options;
}

TModeChoice VID_ChooseMode(const TVidModeOptions& options, const TDisplayMode* display, int count, int desktopwidth,
                           int desktopheight, TVidMode* list, int* listcount) {
  TVidMode& windowed = list[0];
  windowed = TVidMode{};
  windowed.type = MT_WINDOWED;
  windowed.width = std::max(options.width > 0 ? options.width : 640, VID_MINWIDTH);
  // Multiplying first matters in whole numbers: 640 * 240 / 320 is 480, while 240 / 320 alone
  // would be 0.
  windowed.height = std::max(options.height > 0 ? options.height : windowed.width * 240 / 320, VID_MINHEIGHT);
  windowed.bpp = 24;
  Describe(windowed);
  *listcount = 1;
  for (int i = 0; i < count; ++i) AddFullscreen(list, listcount, display[i], options.adjustaspect);

  TModeChoice choice;
  // A count of 1 means that only the windowed entry exists.
  choice.nofullscreen = *listcount == 1;
  // Returns before the error below, so a display without full-screen modes can still run a window.
  if (options.windowed) return choice;
  if (choice.nofullscreen) {
    choice.error = "No RGB fullscreen modes available";
    return choice;
  }
  TModeChoice fullscreen = ChooseFullscreen(options, list, listcount, desktopwidth, desktopheight);
  fullscreen.nofullscreen = false;
  return fullscreen;
}

TVirtualScreen VID_VirtualScreen(int conwidth, int conheight, int pixelwidth, int pixelheight, int scale) {
  TVirtualScreen screen;
  if (scale >= 1) {
    // A 1366 pixel wide window at scale 2 gives 683, rounded down to 680, before the minimum
    // applies.
    screen.width = std::max((pixelwidth / scale) & ~7, VID_MINCONWIDTH);
    screen.height = std::max(pixelheight / scale, VID_MINCONHEIGHT);
  } else {
    screen.width = conwidth;
    screen.height = conheight;
  }
  // Never more virtual pixels than the window has.
  screen.width = std::min(screen.width, pixelwidth);
  // Limiting to the window comes last, so a window smaller than the minimum console size overrides
  // that minimum.
  screen.height = std::min(screen.height, pixelheight);
  return screen;
}
