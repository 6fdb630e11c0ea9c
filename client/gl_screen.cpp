// Screen composition: the view rectangle, then the 2D layers over the 3D
// view, the loading plaque, the modal yes/no message and screenshots.
#include "screen.h"

#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "client.h"
#include "cmd.h"
#include "common.h"
#include "console.h"
#include "cvar.h"
#include "draw.h"
#include "files.h"
#include "host.h"
#include "keys.h"
#include "print.h"
#include "protocol.h"
#include "render.h"
#include "sys.h"
#include "vid.h"
#include "view.h"

// Composes each frame and holds the state through which other code asks for something on screen.
// SCR_DrawFrame is the single path: it refits the view rectangle when a setting changed, moves the
// console, has the 3D view drawn, lays tiles and one set of 2D layers over it, and serves waiting
// screenshots before the frame ends. Centre text, the yes/no message and screenshot requests are
// variables that the next frame reads. SCR_Setup must run first, since SCR_DrawFrame returns early
// until scr_initialized is set.
TViewRect scr_vrect;
float scr_fovx = 90;
float scr_fovy = 90;
int scr_sbarlines = 0;
bool scr_initialized = false;
bool scr_skipupdate = false;
bool scr_disabled = false;
double scr_disabledtime = 0;
bool scr_drawloading = false;
bool scr_drawdialog = false;
float scr_con_current = 0;
float scr_centertime_off = 0;

TCvar scr_viewsize = {"viewsize", "100", true};
TCvar scr_fov = {"fov", "90"};
TCvar scr_conspeed = {"scr_conspeed", "300"};
TCvar scr_showram = {"showram", "1"};
TCvar scr_showturtle = {"showturtle", "0"};
TCvar scr_showpause = {"showpause", "1"};
TCvar scr_centertime = {"scr_centertime", "2"};
TCvar scr_printspeed = {"scr_printspeed", "8"};
TCvar gl_triplebuffer = {"gl_triplebuffer", "1", true};

namespace {

constexpr int SCR_CENTERLINE = 40;  // characters per centred line

char scr_centerstring[SCR_CENTERSIZE];
int scr_centerlines = 0;
double scr_centerstart = 0;
const char* scr_notifytext = "";  // the modal message
// SCR_ComputeViewRect stores only clamped values here, so -1 stands for no view computed yet and
// makes the first frame with ordinary settings compute one.
float scr_oldfov = -1, scr_oldviewsize = -1;
float scr_conlines = 0;  // the console's target height
int scr_turtlecount = 0;
int scr_clearconsole = 0;
int scr_clearnotify = 0;
int scr_wantshots = 0;  // screenshots asked for since the last frame
// Set while SCR_DrawFrame is at work, so that a redraw requested from inside the frame returns at
// once.
bool scr_inupdate = false;
TPic* scr_ram = nullptr;
TPic* scr_net = nullptr;
TPic* scr_turtle = nullptr;

void Nothing() {}

constexpr TScreenHooks kNoScreenHooks = {
    .drawstatusbar = Nothing,
    .drawintermission = Nothing,
    .drawfinale = Nothing,
    .drawmenu = Nothing,
};

// No limit is tested here: SCR_ComputeViewRect pulls the value back into 30..120 on the next
// frame, so a step from 120 to 130 ends at 120 again.
void SCR_SizeUp_f() {
  Cvar_SetNumber("viewsize", scr_viewsize.value + 10);
  vid.recalc_refdef = true;
}

void SCR_SizeDown_f() {
  Cvar_SetNumber("viewsize", scr_viewsize.value - 10);
  vid.recalc_refdef = true;
}

// Draws the screen N times (100 by default) as fast as it goes and prints
// the time a frame took: the cost of everything the screen draws.
void SCR_TimeScreen_f() {
  const int frames = Cmd_ArgCount() > 1 ? Str_ToInt(Cmd_ArgText(1)) : 100;
  if (frames < 1 || frames > 100000 || !vid_initialized) {
    Con_Write("timescreen [frames 1..100000]\n");
    return;
  }
  const double start = Sys_Seconds();
  for (int i = 0; i < frames; ++i) SCR_DrawFrame();
  const double seconds = Sys_Seconds() - start;
  Con_Write("timescreen: %d frames in %.3f s; %.3f ms a frame\n", frames, seconds, seconds * 1000 / frames);
}

// Taken at the end of the next drawn frame, so the picture is whole.
void SCR_ScreenShot_f() { ++scr_wantshots; }

// Lines centred in 8-pixel characters, at most `limit` characters in all
// (negative: no limit).
void DrawCentredLines(const char* text, int lines, int limit) {
  int y = lines <= 4 ? static_cast<int>(vid.conheight * 0.35f) : 48;
  const char* start = text;
  for (;;) {
    int length = 0;
    while (length < SCR_CENTERLINE && start[length] != 0 && start[length] != '\n') ++length;
    const int x = (vid.conwidth - length * 8) / 2;
    for (int j = 0; j < length; ++j) {
      // The test comes before the decrement: a limit of 0 stops before the next character, while
      // one that starts at -1 only moves further from 0 and lets the whole text through. Line
      // breaks do not use it up.
      if (limit-- == 0) return;
      Draw_Char(x + j * 8, y, static_cast<unsigned char>(start[j]));
    }
    y += 8;
    start += length;
    while (*start != 0 && *start != '\n') ++start;  // the rest of a long line is not shown
    if (*start == 0) return;
    ++start;
  }
}

void DrawCenterPrint() {
  if (scr_centertime_off <= 0 && cl.intermission == 0) return;
  if (key_target != KT_GAME) return;
  int limit = -1;
  // Types the text out: at 8 characters a second, 2.5 seconds after it was set gives 20 + 1 = 21
  // characters. The added one shows the first character at once.
  if (cl.intermission != 0) limit = Math_Round(scr_printspeed.value * (cl.time - scr_centerstart)) + 1;
  DrawCentredLines(scr_centerstring, scr_centerlines, limit);
}

void DrawPlaque(const char* path) {
  TPic* pic = Draw_CachePic(path);
  Draw_PicAt((vid.conwidth - pic->width) / 2, (vid.conheight - 48 - pic->height) / 2, pic);
}

void DrawIcons() {
  if (scr_showturtle.value != 0) {
    scr_turtlecount = host_frameinterval >= 0.1 ? scr_turtlecount + 1 : 0;
    if (scr_turtlecount >= 3 && scr_turtle != nullptr) Draw_PicAt(scr_vrect.x, scr_vrect.y, scr_turtle);
  }
  if (host_realtime - cl.last_received_message >= 0.3 && !cls.demoplayback && cls.state == CS_CONNECTED &&
      scr_net != nullptr)
    Draw_PicAt(scr_vrect.x + 64, scr_vrect.y, scr_net);
}

void DrawPause() {
  if (scr_showpause.value != 0 && cl.paused) DrawPlaque("gfx/pause.lmp");
}

// The console's height this frame: all of the screen with nothing to show,
// half while it has the keyboard, sliding at scr_conspeed.
void SetUpConsole() {
  Con_Resize(vid.conwidth);
  con_forcedup = cl.worldmodel == nullptr || cls.signon != SIGNON_STAGES;
  if (con_forcedup) {
    scr_conlines = static_cast<float>(vid.conheight);
    scr_con_current = scr_conlines;
  } else if (key_target == KT_CONSOLE) {
    scr_conlines = static_cast<float>(vid.conheight / 2);
  } else {
    scr_conlines = 0;
  }
  // The slide depends on time, not on frame count: 300 a second over a 0.02 s frame moves 6 rows.
  // Each branch below stops at the target, so a long frame cannot overshoot it.
  const float step = static_cast<float>(scr_conspeed.value * host_frameinterval);
  if (scr_conlines < scr_con_current) {
    scr_con_current -= step;
    if (scr_conlines > scr_con_current) scr_con_current = scr_conlines;
  } else if (scr_conlines > scr_con_current) {
    scr_con_current += step;
    if (scr_conlines < scr_con_current) scr_con_current = scr_conlines;
  }
}

void DrawConsole() {
  const int numpages = 2 + static_cast<int>(gl_triplebuffer.value);
  if (scr_con_current > 0) {
    Con_DrawFull(static_cast<int>(scr_con_current), true);
    scr_clearconsole = 0;
  } else {
    if (key_target == KT_GAME || key_target == KT_MESSAGE) Con_DrawOverlay();
    // The second counter moves only once the first has reached numpages, because && skips its
    // right side until then. With three pages and both counters at 0, the overlay height is
    // cleared on the seventh frame without a console.
    if (scr_clearconsole++ >= numpages && scr_clearnotify++ >= numpages) con_overlayheight = 0;
  }
}

// Fills what the view leaves free above the status bar. The side strips take the full height and
// the top and bottom strips only the view's width, so no area is tiled twice.
void TileClear() {
  const int bottom = vid.conheight - scr_sbarlines;
  if (scr_vrect.x > 0) {
    Draw_TileArea(0, 0, scr_vrect.x, bottom);
    Draw_TileArea(scr_vrect.x + scr_vrect.width, 0, vid.conwidth - scr_vrect.x - scr_vrect.width, bottom);
  }
  if (scr_vrect.y > 0) {
    Draw_TileArea(scr_vrect.x, 0, scr_vrect.width, scr_vrect.y);
    Draw_TileArea(scr_vrect.x, scr_vrect.y + scr_vrect.height, scr_vrect.width,
                  bottom - scr_vrect.y - scr_vrect.height);
  }
}

void DrawLayers() {
  if (scr_drawdialog) {
    // The status bar goes first so that the dimming covers it along with the view; the message
    // follows and stays bright.
    scr_hooks.drawstatusbar();
    Draw_DimScreen();
    DrawCentredLines(scr_notifytext, 1 + [] {
      int n = 0;
      for (const char* p = scr_notifytext; *p != 0; ++p) n += *p == '\n';
      return n;
    }(), -1);
  } else if (scr_drawloading) {
    DrawPlaque("gfx/loading.lmp");
    scr_hooks.drawstatusbar();
  } else if (cl.intermission == 1 && key_target == KT_GAME) {
    scr_hooks.drawintermission();
  } else if (cl.intermission == 2 && key_target == KT_GAME) {
    scr_hooks.drawfinale();
    DrawCenterPrint();
  } else {
    // Later calls paint over earlier ones: the console covers icons, centre text and status bar,
    // and the menu lies on top.
    if (crosshair.value != 0)
      Draw_Char(scr_vrect.x + scr_vrect.width / 2, scr_vrect.y + scr_vrect.height / 2, '+');
    DrawIcons();
    DrawPause();
    DrawCenterPrint();
    scr_hooks.drawstatusbar();
    DrawConsole();
    scr_hooks.drawmenu();
  }
}

// The next free "kovraNN.tga" in the game directory, or false.
bool NextShotName(char* name, size_t size, char* path, size_t pathsize) {
  // Takes the first number whose file does not exist; 37 gives the digits 3 and 7 for kovra37.tga.
  // With all hundred in use the result is false and no older picture is overwritten.
  for (int i = 0; i < 100; ++i) {
    char candidate[32];
    Str_Format(candidate, sizeof candidate, "kovra%c%c.tga", '0' + i / 10, '0' + i % 10);
    // Through the one check every written name passes.
    if (!FS_CheckWriteName(candidate, ".tga", name, size)) return false;
    Str_Format(path, pathsize, "%s/%s", fs_gamedir, name);
    if (Sys_FileExists(path) < 0) return true;
  }
  return false;
}

// 18-byte header of an uncompressed 24-bit TGA, rows bottom first.
void TgaHeader(uint8_t* header, int width, int height) {
  std::memset(header, 0, 18);
  header[2] = 2;
  // Sizes are stored low byte first: a width of 640 becomes 128 and 2, since 2 * 256 + 128 = 640.
  // Two bytes hold at most 65535, a bound SCR_ScreenShot checks beforehand.
  header[12] = static_cast<uint8_t>(width & 255);
  header[13] = static_cast<uint8_t>(width >> 8);
  header[14] = static_cast<uint8_t>(height & 255);
  header[15] = static_cast<uint8_t>(height >> 8);
  header[16] = 24;
}

bool KeyConsoleForced() { return con_forcedup; }
bool KeyDemoPlaying() { return cls.demoplayback; }
bool KeyDisconnected() { return cls.state != CS_CONNECTED; }
int KeyScreenHeight() { return vid.conheight; }
void RecomputeView() { vid.recalc_refdef = true; }
// Con_PrintQuiet: updates held off for the print, as while loading.
void HoldScreen(bool hold) {
  // Remembers whether updates were already held, so ending a print during loading leaves the
  // loading hold in place. There is one slot, so each hold must be released before the next.
  static bool saved = false;
  if (hold) {
    saved = scr_disabled;
    scr_disabled = true;
  } else {
    scr_disabled = saved;
  }
}

}  // namespace

TScreenHooks scr_hooks = kNoScreenHooks;

// Afterwards the status bar is not drawn until Sbar_Setup or other code fills the hooks again.
void SCR_ResetHooks() { scr_hooks = kNoScreenHooks; }

// Derives the view rectangle, the status bar height and both fields of view from the settings. On
// a 320 by 200 screen with viewsize 80, the bar takes 48 rows and leaves 152; the view is 256 by
// 122 at x 32, y 15.
void SCR_ComputeViewRect() {
  vid.recalc_refdef = false;
  if (scr_viewsize.value < 30) Cvar_Set("viewsize", "30");
  if (scr_viewsize.value > 120) Cvar_Set("viewsize", "120");
  if (scr_fov.value < 10) Cvar_Set("fov", "10");
  if (scr_fov.value > 170) Cvar_Set("fov", "170");
  scr_oldfov = scr_fov.value;
  scr_oldviewsize = scr_viewsize.value;

  float size = cl.intermission != 0 ? 120 : scr_viewsize.value;
  // Sizes above 100 give up the bar instead of enlarging the view beyond the screen: 110 leaves 24
  // rows of it, 120 leaves none.
  scr_sbarlines = size >= 120 ? 0 : size >= 110 ? 24 : 48;
  bool full = false;
  if (scr_viewsize.value >= 100) {
    full = true;
    size = 100;
  }
  if (cl.intermission != 0) {
    full = true;
    size = 100;
    scr_sbarlines = 0;
  }
  float scale = size / 100;
  const int above = vid.conheight - scr_sbarlines;  // the area above the status bar
  scr_vrect.width = Math_Round(vid.conwidth * scale);
  if (scr_vrect.width < 96) {
    scale = 96.0f / static_cast<float>(scr_vrect.width);
    scr_vrect.width = 96;
  }
  scr_vrect.height = Math_Round(above * scale);
  if (scr_vrect.height > above) scr_vrect.height = above;
  if (scr_vrect.height > vid.conheight) scr_vrect.height = vid.conheight;
  scr_vrect.x = (vid.conwidth - scr_vrect.width) / 2;
  scr_vrect.y = full ? 0 : (above - scr_vrect.height) / 2;

  scr_fovx = scr_fov.value;
  if (scr_fovx < 1 || scr_fovx > 179) Sys_Fatal("Bad fov: %f", scr_fovx);
  // Both angles share one eye distance, so the picture is not stretched: at 90 degrees and 320 by
  // 152, x is 320 / tan 45 = 320 and fovy is 2 * atan(152 / 320), about 50.8 degrees.
  const double x = scr_vrect.width / std::tan(scr_fovx / 360.0 * M_PI);
  scr_fovy = static_cast<float>(std::atan(scr_vrect.height / x) * 360.0 / M_PI);
}

void SCR_Setup() {
  for (TCvar* v : {&scr_fov, &scr_viewsize, &scr_conspeed, &scr_showram, &scr_showturtle, &scr_showpause,
                   &scr_centertime, &scr_printspeed, &gl_triplebuffer})
    Cvar_RegisterVariable(*v);
  Cmd_AddCommand("screenshot", SCR_ScreenShot_f);
  Cmd_AddCommand("sizeup", SCR_SizeUp_f);
  Cmd_AddCommand("timescreen", SCR_TimeScreen_f);
  Cmd_AddCommand("sizedown", SCR_SizeDown_f);
  scr_ram = Draw_WadPic("ram");
  scr_net = Draw_WadPic("net");
  scr_turtle = Draw_WadPic("turtle");
  SCR_InstallHooks();
  // Set last, because it opens SCR_DrawFrame, which uses the pictures loaded above.
  scr_initialized = true;
}

void SCR_InstallHooks() {
  cl_hooks.centerprint = SCR_SetCenterText;
  cl_hooks.recomputeview = RecomputeView;
  cl_hooks.beginloading = SCR_ShowLoading;
  cl_hooks.endloading = SCR_HideLoading;
  cl_hooks.updatescreen = SCR_DrawFrame;
  key_hooks.updatescreen = SCR_DrawFrame;
  key_hooks.consoleforced = KeyConsoleForced;
  key_hooks.demoplaying = KeyDemoPlaying;
  key_hooks.disconnected = KeyDisconnected;
  key_hooks.screenheight = KeyScreenHeight;
  print_holdscreen = HoldScreen;
}

void SCR_SetCenterText(const char* text) {
  Str_Copy(scr_centerstring, text);
  scr_centertime_off = scr_centertime.value;
  scr_centerstart = cl.time;
  scr_centerlines = 1;
  // Counts line breaks in the stored copy rather than in the argument, so the count fits the text
  // that DrawCentredLines will walk.
  for (const char* p = scr_centerstring; *p != 0; ++p) scr_centerlines += *p == '\n';
}

void SCR_DrawFrame() {
  if (vid_drawblocked || scr_inupdate) return;
  vid.numpages = 2 + static_cast<int>(gl_triplebuffer.value);
  if (scr_disabled) {
    // While loading, calls return here and the last picture stays up. Past SCR_LOADTIMEOUT the
    // hold is dropped, so a load that does not finish cannot freeze the screen for good.
    if (host_realtime - scr_disabledtime <= SCR_LOADTIMEOUT) return;
    scr_disabled = false;
    Con_Write("load failed.\n");
  }
  if (!scr_initialized || !con_ready || !vid_initialized) return;
  scr_inupdate = true;
  int x, y, width, height;
  GL_FrameBegin(&x, &y, &width, &height);
  if (vid.recalc_refdef || scr_fov.value != scr_oldfov || scr_viewsize.value != scr_oldviewsize) SCR_ComputeViewRect();
  SetUpConsole();
  scr_centertime_off -= static_cast<float>(host_frameinterval);
  V_DrawView();
  GL_Begin2D();
  TileClear();
  DrawLayers();
  V_UpdateBlend();
  Draw_Flush();
  GL_ApplyColourTable(v_gammatable);  // the gamma slider, seen at once
  if (scr_wantshots > 0) {
    for (; scr_wantshots > 0; --scr_wantshots) SCR_ScreenShot();
  }
  GL_FrameEnd();
  scr_inupdate = false;
}

void SCR_ShowLoading() {
  cl_hooks.stopallsounds();
  if (cls.state != CS_CONNECTED || cls.signon != SIGNON_STAGES) return;
  Con_ResetNotify();
  scr_centertime_off = 0;
  scr_con_current = 0;
  scr_drawloading = true;
  // One frame is drawn with the plaque and then updates are held, so the plaque stays visible
  // through the load without being redrawn.
  SCR_DrawFrame();
  scr_drawloading = false;
  scr_disabled = true;
  scr_disabledtime = host_realtime;
}

void SCR_HideLoading() {
  scr_disabled = false;
  Con_ResetNotify();
}

bool SCR_AskYesNo(const char* text) {
  if (sys_dedicated || !vid_initialized) return true;
  // Only the pointer is kept, so the text must stay valid until the question is answered.
  scr_notifytext = text;
  // Cleared so that a y pressed before the question cannot answer it.
  key_lastpress = 0;
  do {
    scr_drawdialog = true;
    SCR_DrawFrame();
    scr_drawdialog = false;
    key_count = -1;  // the next key is only noted, not routed
    Sys_WaitForInput(50);
    Sys_PumpMessages();
  } while (key_lastpress != 'y' && key_lastpress != 'n' && key_lastpress != KEY_ESCAPE);
  key_count = 0;
  SCR_DrawFrame();
  return key_lastpress == 'y';
}

bool SCR_ScreenShot() {
  char name[32], path[FS_PATHSIZE];
  if (!NextShotName(name, sizeof name, path, sizeof path)) {
    Con_Write("SCR_ScreenShot_f: Couldn't create a TGA file\n");
    return false;
  }
  std::vector<uint8_t> pixels;
  int width = 0, height = 0;
  if (!GL_ReadFrame(&pixels, &width, &height) || width > 65535 || height > 65535) {
    Con_Write("SCR_ScreenShot_f: Couldn't read the frame\n");
    return false;
  }
  // TGA stores blue first, so the first and third byte of each pixel change places. The bound
  // leaves out an incomplete triple at the end.
  for (size_t i = 0; i + 2 < pixels.size(); i += 3) std::swap(pixels[i], pixels[i + 2]);
  uint8_t header[18];
  TgaHeader(header, width, height);
  int file = File_Open(path, "wb");
  bool ok = file >= 0 && File_Write(header, 1, sizeof header, file) == sizeof header &&
            File_Write(pixels.data(), 1, pixels.size(), file) == pixels.size();
  if (file >= 0) File_Close(&file);
  if (!ok) {
    Con_Write("SCR_ScreenShot_f: Couldn't write %s\n", name);
    // Removes a partly written picture, which also frees its number for the next attempt.
    if (file >= 0 || Sys_FileExists(path) > 0) File_Delete(path);
    return false;
  }
  Con_Write("Wrote %s\n", name);
  return true;
}
