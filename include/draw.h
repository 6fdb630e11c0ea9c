// 2D drawing on the virtual screen: the console font, pictures from the
// graphics WAD and from files, the console background, tiles, filled and
// dimmed rectangles, the busy disc and the menu's colour-translated player
// picture. Calls between GL_Begin2D and the frame's end are queued into one
// vertex batch that is flushed when the texture or the blend state changes.
#pragma once

#include <cstdint>
#include <span>

// A picture ready to draw: its size on the virtual screen and its texture.
struct TPic {
  int32_t width = 0;
  int32_t height = 0;
  int32_t texnum = 0;
  float sl = 0, tl = 0, sh = 1, th = 1;  // texture rectangle
};

constexpr int MAX_CACHED_PICS = 128;
constexpr int DRAW_CACHEPATHSIZE = 64;
constexpr int DRAW_PLAYERPICSIZE = 4096;  // pixels of "gfx/menuplyr.lmp" kept
constexpr int DRAW_CHARSIZE = 8;
constexpr int DRAW_CONCHARSSIZE = 128;  // the font lump is 128 x 128

// Picture bytes (a WAD lump or a .lmp file) read into their own record:
// width, height (int32 little-endian) and width * height palette indices.
// False (with a message in error) when the header promises more pixels
// than the bytes hold or the size is negative.
struct TPicData {
  int32_t width = 0;
  int32_t height = 0;
  const uint8_t* pixels = nullptr;  // into the given bytes
};
bool Draw_ReadPicture(std::span<const uint8_t> bytes, TPicData* pic, char* error, size_t errorsize);

// Set-up, after the WAD is loaded and the video is up.
void Draw_Initialize();

// A picture lump of the WAD (small ones share the scrap texture).
TPic* Draw_WadPic(const char* name);
// A picture file through the menu cache (loaded once per run).
TPic* Draw_CachePic(const char* path);

void Draw_Char(int x, int y, int c);
void Draw_Text(int x, int y, const char* text);
void Draw_PicAt(int x, int y, const TPic* pic);
void Draw_PicAlpha(int x, int y, const TPic* pic, float alpha);
// Fatal when the picture is not wholly on the virtual screen.
void Draw_TransPic(int x, int y, const TPic* pic);
// The cached "gfx/menuplyr.lmp" with a 256-entry colour translation.
void Draw_PlayerPicTranslated(int x, int y, const TPic* pic, const uint8_t* translation);
// The console background down to the given line.
void Draw_ConBackground(int lines);
void Draw_TileArea(int x, int y, int w, int h);
void Draw_FillRect(int x, int y, int w, int h, int colour);
void Draw_DimScreen();
void Draw_ShowDisc();
void Draw_HideDisc();

// Switches to 2D drawing for the rest of the frame.
void GL_Begin2D();
// Sends what the batch holds to GL (the frame's end and any 3D drawing
// after 2D calls do this).
void Draw_Flush();
// Draw calls sent to GL since the counter was last cleared (for benchmarks
// and tests of the batching).
int Draw_CallCount(bool clear);
// Ends 2D drawing for the frame (sends the batch).
void Draw_End2D();

// The font texture (gl_nobind binds it in place of every texture).
extern int char_texture;
// Texture names reserved at set-up.
extern int draw_translate_texture;
extern int draw_scrap_texture;  // .. + 1
// The pixels of "gfx/menuplyr.lmp" and its size, once cached.
extern uint8_t draw_playerpixels[DRAW_PLAYERPICSIZE];
extern int draw_playerwidth, draw_playerheight;
