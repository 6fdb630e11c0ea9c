// The video layer: the mode list and the choice of mode, the window through
// the video driver, the GL start state and extensions, gamma, the mode
// commands, activation, the close box, and the frame's begin and end.
#include <cmath>
#include <cstring>

#include "client.h"
#include "cmd.h"
#include "common.h"
#include "console.h"
#include "cvar.h"
#include "draw.h"
#include "files.h"
#include "gl_local.h"
#include "gl_texture.h"
#include "host.h"
#include "input.h"
#include "keys.h"
#include "screen.h"
#include "sys.h"
#include "vid.h"
#include "vid_modes.h"
#include "vid_sys.h"

// Brings up the window and the GL context, keeps vid and the virtual screen in step with the
// window's size, and opens and closes a frame. VID_Initialize has a fixed order: driver, mode
// list, gamma and palette tables, event handlers, window, then the GL queries that need a context.
// Later changes arrive in two ways: GL_FrameBegin compares cvars with the values last applied, and
// sys_events calls the handlers installed here. A changed size ends in VID_SizeChanged, which
// raises vid.recalc_refdef. The multitexture pointers and vid_is8bit set here steer the texture
// code.
TVidDef vid;
TVidMode vid_modes[VID_MAXMODES];
int vid_nummodes = 0;
int vid_modenum = 0;
bool vid_desktopfullscreen = false;

const char* gl_vendor = "";
const char* gl_renderer = "";
const char* gl_version = "";
const char* gl_extensions = "";
bool gl_mtexable = false;
bool gl_arbmultitexture = false;
bool vid_is8bit = false;
bool vid_ispermedia = false;
float vid_gamma = 0.7f;

bool vid_active = false;
bool vid_minimized = false;
bool vid_drawblocked = false;
bool vid_initialized = false;

TCvar vid_mode = {"vid_mode", "0"};
TCvar _vid_default_mode = {"_vid_default_mode", "0", true};
TCvar _vid_default_mode_win = {"_vid_default_mode_win", "3", true};
TCvar vid_wait = {"vid_wait", "0"};
TCvar vid_nopageflip = {"vid_nopageflip", "0", true};
TCvar _vid_wait_override = {"_vid_wait_override", "0", true};
TCvar vid_config_x = {"vid_config_x", "1024", true};
TCvar vid_config_y = {"vid_config_y", "768", true};
TCvar vid_stretch_by_2 = {"vid_stretch_by_2", "1", true};
TCvar _windowed_mouse = {"_windowed_mouse", "1", true};
TCvar gl_ztrick = {"gl_ztrick", "1"};
TCvar vid_fullscreen = {"vid_fullscreen", "0", true};
TCvar vid_vsync = {"vid_vsync", "0", true};
TCvar vid_conscale = {"vid_conscale", "0", true};

const TVideoDriver* vid_driver = &vid_sdldriver;
TGLMTexCoord2f gl_mtexcoord2f = nullptr;
void (*gl_selecttextureunit)(unsigned unit) = nullptr;
void (*gl_colortable)(GLenum, GLenum, GLsizei, GLenum, GLenum, const void*) = nullptr;

namespace {

constexpr GLenum GL_TEXTURE0_SGIS_ = 0x835E;
constexpr GLenum GL_TEXTURE0_ARB_ = 0x84C0;

bool vid_windowed = false;      // -window (or what -safe implies)
bool vid_closeasked = false;    // the close box's question is up
int vid_conwidthwanted = 640;   // -conwidth
int vid_conheightwanted = 480;  // -conheight or width * 3/4
// The cvar values last put into effect. ApplyVariables compares against them, so a change typed at
// the console takes effect at the next frame.
float vid_appliedfullscreen = 0;
float vid_appliedvsync = 0;
float vid_appliedconscale = 0;

// Extension entry points in the provider's own signatures.
using TSgisMTex = void (*)(GLenum, GLfloat, GLfloat);
using TSgisSelect = void (*)(GLenum);
TSgisMTex gl_providercoord = nullptr;
TSgisSelect gl_providerselect = nullptr;
// The provider's enum for unit 0. The two wrappers below add the unit number, so with the ARB base
// unit 1 becomes 0x84C1.
GLenum gl_unitbase = GL_TEXTURE0_SGIS_;

void ProviderCoord(unsigned unit, float s, float t) { gl_providercoord(gl_unitbase + unit, s, t); }
void ProviderSelect(unsigned unit) { gl_providerselect(gl_unitbase + unit); }

bool HasExtension(const char* name) { return std::strstr(gl_extensions, name) != nullptr; }

// --- commands -------------------------------------------------------------------

void VID_NumModes_f() {
  if (vid_nummodes == 1) Con_Write("%d video mode is available\n", vid_nummodes);
  else Con_Write("%d video modes are available\n", vid_nummodes);
}

void VID_DescribeCurrentMode_f() { Con_Write("%s\n", VID_ModeDescription(vid_modenum)); }

void VID_DescribeMode_f() {
  const int mode = Str_ToInt(Cmd_ArgText(1));
  if (mode < 0 || mode >= vid_nummodes) {
    Con_Write("Invalid mode %d\n", mode);
    return;
  }
  Con_Write("%s\n", VID_ModeDescription(mode));
}

void VID_DescribeModes_f() {
  // Starts at 1 because mode 0 is the one VID_SetMode accepts in a windowed run.
  for (int i = 1; i < vid_nummodes; ++i) Con_Write("%2d: %s\n", i, VID_ModeDescription(i));
}

void RegisterVariables() {
  for (TCvar* v : {&vid_mode, &_vid_default_mode, &_vid_default_mode_win, &vid_wait, &vid_nopageflip,
                   &_vid_wait_override, &vid_config_x, &vid_config_y, &vid_stretch_by_2, &_windowed_mouse,
                   &gl_ztrick, &vid_fullscreen, &vid_vsync, &vid_conscale})
    Cvar_RegisterVariable(*v);
  Cmd_AddCommand("vid_nummodes", VID_NumModes_f);
  Cmd_AddCommand("vid_describecurrentmode", VID_DescribeCurrentMode_f);
  Cmd_AddCommand("vid_describemode", VID_DescribeMode_f);
  Cmd_AddCommand("vid_describemodes", VID_DescribeModes_f);
}

// --- GL state ---------------------------------------------------------------------

const char* GLString(GLenum which) {
  const GLubyte* text = glGetString(which);
  return text != nullptr ? reinterpret_cast<const char*>(text) : "";
}

// Prefers the SGIS extension and tries ARB when that is absent. It needs a current context and
// gl_extensions already filled in.
void FindMultitexture() {
  if (COM_FindArg("-nomtex") != 0) return;
  const char* coord = nullptr;
  const char* select = nullptr;
  if (HasExtension("GL_SGIS_multitexture")) {
    coord = "glMTexCoord2fSGIS";
    select = "glSelectTextureSGIS";
    gl_unitbase = GL_TEXTURE0_SGIS_;
  } else if (HasExtension("GL_ARB_multitexture")) {
    coord = "glMultiTexCoord2fARB";
    select = "glActiveTextureARB";
    gl_unitbase = GL_TEXTURE0_ARB_;
    gl_arbmultitexture = true;
  } else {
    return;
  }
  gl_providercoord = reinterpret_cast<TSgisMTex>(vid_driver->procaddress(coord));
  gl_providerselect = reinterpret_cast<TSgisSelect>(vid_driver->procaddress(select));
  // Both entry points are needed. With one missing the public pointers stay null and gl_mtexable
  // stays false, which makes GL_SelectTextureUnit return at once.
  if (gl_providercoord == nullptr || gl_providerselect == nullptr) {
    Con_Write("Multitexture entry points missing; not used.\n");
    gl_arbmultitexture = false;
    return;
  }
  Con_Write("Multitexture extensions found.\n");
  gl_mtexcoord2f = ProviderCoord;
  gl_selecttextureunit = ProviderSelect;
  gl_mtexable = true;
}

void GL_InitState() {
  gl_vendor = GLString(GL_VENDOR);
  gl_renderer = GLString(GL_RENDERER);
  gl_version = GLString(GL_VERSION);
  gl_extensions = GLString(GL_EXTENSIONS);
  Con_Write("GL_VENDOR: %s\n", gl_vendor);
  Con_Write("GL_RENDERER: %s\n", gl_renderer);
  Con_Write("GL_VERSION: %s\n", gl_version);
  Con_Write("GL_EXTENSIONS: %s\n", gl_extensions);
  if (Str_CaseCompareN(gl_renderer, "Permedia", 8) == 0) vid_ispermedia = true;
  // Texture objects are core GL 1.1: glBindTexture serves with or without -gl11.
  FindMultitexture();
  glClearColor(1, 0, 0, 0);
  glCullFace(GL_FRONT);
  glEnable(GL_TEXTURE_2D);
  glEnable(GL_ALPHA_TEST);
  // Texels pass above two thirds opacity: alpha 170 of 255 is about 0.6667 and is drawn, 169 is
  // about 0.6627 and is dropped.
  glAlphaFunc(GL_GREATER, 0.666f);
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  glShadeModel(GL_FLAT);
  glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
  glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
}

// Loads the palette as the one shared by all paletted textures. It reads gl_extensions and
// gl_palette32, so it has to follow GL_InitState and the building of the palette tables.
void SetupPalettedTextures() {
  if (COM_FindArg("-no8bit") != 0 || !HasExtension("GL_EXT_shared_texture_palette")) return;
  gl_colortable = reinterpret_cast<decltype(gl_colortable)>(vid_driver->procaddress("glColorTableEXT"));
  if (gl_colortable == nullptr) return;
  Con_Write("8-bit GL extensions enabled.\n");
  constexpr GLenum GL_SHARED_TEXTURE_PALETTE_EXT_ = 0x81FB;
  constexpr GLenum GL_COLOR_INDEX8_EXT_ = 0x80E5;
  glEnable(GL_SHARED_TEXTURE_PALETTE_EXT_);
  uint8_t table[256 * 3];
  for (int i = 0; i < 256; ++i) {
    // Drops the alpha byte, as the table is sent as GL_RGB with 3 bytes an entry.
    const uint8_t* rgba = reinterpret_cast<const uint8_t*>(&gl_palette32[i]);
    table[i * 3] = rgba[0];
    table[i * 3 + 1] = rgba[1];
    table[i * 3 + 2] = rgba[2];
  }
  gl_colortable(GL_SHARED_TEXTURE_PALETTE_EXT_, GL_RGB, 256, GL_RGB, GL_UNSIGNED_BYTE, table);
  (void)GL_COLOR_INDEX8_EXT_;
  // Set last, after the table is loaded, because from here on GL_Upload8 sends solid images as
  // palette indices.
  vid_is8bit = true;
}

// --- the virtual screen -------------------------------------------------------

// The virtual screen for a drawable size: from -conwidth/-conheight limited
// to the window, or the window divided by vid_conscale.
void ComputeVirtualScreen(int pixelwidth, int pixelheight) {
  // The fraction is cut off, so a vid_conscale of 2.9 counts as 2.
  const int scale = static_cast<int>(vid_conscale.value);
  TVirtualScreen screen = VID_VirtualScreen(vid_conwidthwanted, vid_conheightwanted, pixelwidth, pixelheight, scale);
  // Compared before the new size is stored, so an unchanged virtual screen does not ask for a new
  // view layout.
  if (screen.width != vid.conwidth || screen.height != vid.conheight) vid.recalc_refdef = true;
  vid.conwidth = screen.width;
  vid.conheight = screen.height;
}

TWindowRequest RequestFor(int mode) {
  TWindowRequest request;
  const TVidMode& m = vid_modes[mode];
  // A half-width mode is listed at half its window width: an entry of 320 asks for a window 640
  // wide.
  request.width = m.halfwidth ? m.width * 2 : m.width;
  request.height = m.height;
  request.fullscreen = m.type == MT_FULLSCREEN;
  request.desktop = vid_fullscreen.value != 0;
  request.vsync = vid_vsync.value != 0;
  return request;
}

void OpenWindow(int mode) {
  char error[256];
  if (!vid_driver->openwindow(RequestFor(mode), error, sizeof error)) Sys_Fatal("%s", error);
  int width, height;
  // The drawable size is asked for after opening, as it may differ from the size requested; vid
  // follows what the driver reports.
  vid_driver->drawablesize(&width, &height);
  VID_SizeChanged(width, height);
  // Recorded here so that ApplyVariables does not open the window again on the next frame.
  vid_appliedfullscreen = vid_fullscreen.value;
  vid_appliedvsync = vid_vsync.value;
}

// Applies vid_fullscreen, vid_vsync and vid_conscale when they changed.
void ApplyVariables() {
  // Fullscreen comes first because OpenWindow also passes on and records vid_vsync. When both
  // changed, the test below then finds nothing left to do.
  if (vid_fullscreen.value != vid_appliedfullscreen) OpenWindow(vid_modenum);
  if (vid_vsync.value != vid_appliedvsync) {
    // Stored before the driver is asked, so a refusal is reported once for a change and not at
    // each frame.
    vid_appliedvsync = vid_vsync.value;
    if (!vid_driver->setvsync(vid_vsync.value != 0)) Con_Write("Vertical sync is not available\n");
  }
  if (vid_conscale.value != vid_appliedconscale) {
    vid_appliedconscale = vid_conscale.value;
    ComputeVirtualScreen(vid.width, vid.height);
  }
}

// --- events ----------------------------------------------------------------------

void OnActivate(bool active) {
  // A repeated notice of the same state returns here and does not call the sound hooks again.
  if (active == vid_active) return;
  vid_active = active;
  if (active) {
    cl_hooks.unblocksound();
  } else {
    cl_hooks.blocksound();
    // Nothing stays held while another window has the keyboard.
    for (int key = 0; key < KEY_COUNT; ++key)
      if (key_down[key]) Key_Handle(key, false);
  }
  IN_UpdateCapture();
}

void OnMinimize(bool minimized) { vid_minimized = minimized; }

// A close event that arrives while the question is up is dropped instead of asking twice. The flag
// is cleared after the answer, so a later click can ask again.
void OnClose() {
  if (vid_closeasked) return;
  vid_closeasked = true;
  const bool quit = SCR_AskYesNo("Are you sure you want to quit?");
  vid_closeasked = false;
  if (quit) Sys_Exit();
}

void OnResize(int width, int height) { VID_SizeChanged(width, height); }

// An incoming message clears scr_skipupdate, which lets GL_FrameEnd swap again.
void OnMessage() { scr_skipupdate = false; }

// Must run before VID_SetMode, which pumps messages as soon as the window is open.
void InstallEvents() {
  sys_events.message = OnMessage;
  sys_events.key = Key_Handle;
  sys_events.mousebutton = IN_MouseEvent;
  sys_events.mousemotion = IN_MouseMotion;
  sys_events.activate = OnActivate;
  sys_events.minimize = OnMinimize;
  sys_events.close = OnClose;
  sys_events.resize = OnResize;
  sys_events.devices = IN_DevicesChanged;
}

void MakeMeshDirectory() {
  char path[FS_PATHSIZE];
  Str_Format(path, sizeof path, "%s/glkovra", fs_gamedir);
  Sys_MakeDir(path);
}

}  // namespace

// Returns a static buffer that the next valid call overwrites, so the text must be used or copied
// before asking about another mode. An index out of range gives an empty text.
const char* VID_ModeDescription(int mode) {
  static char text[64];
  if (mode < 0 || mode >= vid_nummodes) return "";
  const TVidMode& m = vid_modes[mode];
  if (m.type == MT_FULLSCREEN) {
    if (vid_desktopfullscreen && mode == 1) Str_Format(text, sizeof text, "Desktop resolution (%dx%d)", m.width, m.height);
    else Str_Format(text, sizeof text, "%s fullscreen", m.description);
  } else if (vid_modes[vid_modenum].type == MT_FULLSCREEN) {
    Str_Format(text, sizeof text, "windowed");
  } else {
    Str_Format(text, sizeof text, "%s windowed", m.description);
  }
  return text;
}

void VID_ApplyGamma(uint8_t* palette, float gamma) {
  for (int i = 0; i < 768; ++i) {
    double v = std::pow((palette[i] + 1) / 256.0, gamma) * 255 + 0.5;
    if (v < 0) v = 0;
    // Needed at the top end: 255 gives 1 * 255 + 0.5, which is 255.5 whatever the exponent.
    if (v > 255) v = 255;
    palette[i] = static_cast<uint8_t>(Math_Round(v) > 255 ? 255 : Math_Round(v));
  }
}

void VID_BuildPaletteTables(const uint8_t* palette) { GL_BuildPalette32(palette); }

void VID_SizeChanged(int pixelwidth, int pixelheight) {
  // An empty size is ignored, so vid keeps the last usable one and later divisions or buffers are
  // not based on zero.
  if (pixelwidth <= 0 || pixelheight <= 0) return;
  if (pixelwidth != vid.width || pixelheight != vid.height) vid.recalc_refdef = true;
  vid.width = pixelwidth;
  vid.height = pixelheight;
  ComputeVirtualScreen(pixelwidth, pixelheight);
}

void VID_Initialize(uint8_t* palette) {
  RegisterVariables();
  char error[256];
  if (!vid_driver->init(error, sizeof error)) Sys_Fatal("%s", error);

  TVidModeOptions options = VID_ReadModeOptions();
  vid_windowed = options.windowed;
  TDisplayMode display[VID_MAXDISPLAYMODES];
  const int count = vid_driver->displaymodes(display, VID_MAXDISPLAYMODES);
  int desktopwidth, desktopheight;
  vid_driver->desktopsize(&desktopwidth, &desktopheight);
  // Fills vid_modes and vid_nummodes, which VID_SetMode and the mode commands index, and picks the
  // mode opened below.
  TModeChoice choice = VID_ChooseMode(options, display, count, desktopwidth, desktopheight, vid_modes, &vid_nummodes);
  if (choice.nofullscreen) Con_Write("No fullscreen DIB modes found\n");
  if (choice.error != nullptr) Sys_Fatal("%s", choice.error);
  vid_desktopfullscreen = choice.desktop;
  vid_conwidthwanted = options.conwidth;
  vid_conheightwanted = options.conheight;
  // The window opened below computes the virtual screen from this value, so it is marked as
  // applied.
  vid_appliedconscale = vid_conscale.value;

  const char* gamma = COM_ArgValue("-gamma");
  vid_gamma = gamma != nullptr ? Str_ToFloat(gamma) : 0.7f;
  // Gamma goes into the caller's palette before the tables are built, so converted textures and
  // the shared palette both carry it.
  VID_ApplyGamma(palette, vid_gamma);
  VID_BuildPaletteTables(palette);

  InstallEvents();
  VID_SetMode(choice.mode, palette);
  // The GL strings and entry points need a current context, so this waits until VID_SetMode has
  // opened the window.
  GL_InitState();
  MakeMeshDirectory();
  SetupPalettedTextures();
  vid_initialized = true;
  vid_active = true;  // the new window is raised and takes the focus
}

// Opens the window for a mode, with CD playback paused meanwhile. A bad mode is fatal: a windowed
// run takes just 0, another run takes 1 to vid_nummodes - 1.
void VID_SetMode(int mode, uint8_t* palette) {
  const bool valid = vid_windowed ? mode == 0 : mode >= 1 && mode < vid_nummodes;
  if (!valid) Sys_Fatal("Bad video mode\n");
  if (vid_modes[mode].type != MT_WINDOWED && vid_modes[mode].type != MT_FULLSCREEN)
    Sys_Fatal("VID_SetMode: Bad mode type in modelist");
  cl_hooks.cdpause();
  vid_modenum = mode;
  OpenWindow(mode);
  cl_hooks.cdresume();
  Sys_PumpMessages();
  VID_BuildPaletteTables(palette);
  Cvar_SetNumber("vid_mode", static_cast<float>(mode));
  Con_Write("Video mode %s initialized.\n", VID_ModeDescription(mode));
}

void VID_Close() {
  // A second call, or one before VID_Initialize has finished, does nothing.
  if (!vid_initialized) return;
  IN_Close();
  vid_driver->closewindow();
  vid_initialized = false;
  vid_active = false;
}

void GL_FrameBegin(int* x, int* y, int* width, int* height) {
  // Comes before the size is read, since a changed cvar can reopen the window and alter vid.width
  // and vid.height.
  ApplyVariables();
  *x = 0;
  *y = 0;
  *width = vid.width;
  *height = vid.height;
}

void GL_FrameEnd() {
  // The 2D drawing is ended before the swap so that it belongs to the frame being shown. It runs
  // even when the swap is skipped.
  Draw_End2D();
  if (!scr_skipupdate) vid_driver->swap();
  IN_UpdateCapture();
}

void GL_ApplyColourTable(const uint8_t table[256]) {
  bool identity = true;
  // Stops at the first entry that differs. A table that maps all values to themselves costs no
  // read-back of the frame.
  for (int i = 0; i < 256 && identity; i++) identity = table[i] == i;
  if (identity || !vid_initialized || vid.width <= 0 || vid.height <= 0) return;
  // The frame is read back, looked up and drawn over itself: drivers differ
  // on the pixel transfer's own colour maps for copies, this they all do alike.
  static std::vector<uint8_t> pixels;
  pixels.resize(static_cast<size_t>(vid.width) * vid.height * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glReadPixels(0, 0, vid.width, vid.height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  // Red, green and blue go through the same table and alpha is left alone: with table[200] at 100,
  // a byte of 200 becomes 100.
  for (size_t i = 0; i < pixels.size(); i += 4) {
    pixels[i] = table[pixels[i]];
    pixels[i + 1] = table[pixels[i + 1]];
    pixels[i + 2] = table[pixels[i + 2]];
  }
  // Saves the switches, the viewport and the current raster position, all changed below. The pixel
  // store alignments are outside this stack and stay at 1 afterwards.
  glPushAttrib(GL_ENABLE_BIT | GL_VIEWPORT_BIT | GL_CURRENT_BIT);
  // These stages would alter or reject the pixels written by glDrawPixels, so that the result
  // would no longer be the looked-up colours.
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_BLEND);
  glDisable(GL_ALPHA_TEST);
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_FOG);
  glViewport(0, 0, vid.width, vid.height);
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  // With both matrices at identity, (-1, -1) in glRasterPos2f lands on the viewport's lower left,
  // the corner glReadPixels started from, so the image goes back in place.
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
  glRasterPos2f(-1, -1);  // the window's lower left corner
  glDrawPixels(vid.width, vid.height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  glPopMatrix();
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  glPopAttrib();
}

// Returns packed RGB with the bottom row first, as GL delivers it. When there is no usable window
// it returns false and leaves the outputs untouched.
bool GL_ReadFrame(std::vector<uint8_t>* rgb, int* width, int* height) {
  if (!vid_initialized || vid.width <= 0 || vid.height <= 0) return false;
  *width = vid.width;
  *height = vid.height;
  rgb->assign(static_cast<size_t>(vid.width) * vid.height * 3, 0);
  // Rows must follow without padding: at a width of 641 a row is 1923 bytes, and an alignment of 4
  // would make GL step 1924 and write past the vector.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, vid.width, vid.height, GL_RGB, GL_UNSIGNED_BYTE, rgb->data());
  return glGetError() == GL_NO_ERROR;
}
