// 2D drawing: the console font, pictures, the console background, tiles,
// fills and dimming, the busy disc and the translated player picture, all
// queued into one vertex batch that is sent when the texture or the blend
// state changes.
#include "draw.h"

#include <cstring>

#include "client.h"
#include "common.h"
#include "console.h"
#include "cvar.h"
#include "files.h"
#include "gl_local.h"
#include "gl_texture.h"
#include "sys.h"
#include "vid.h"
#include "wad.h"
#include "zone.h"

// Collects 2D quads in one vertex array and hands them to OpenGL in as few draw calls as it can. A
// drawing function calls Use, which flushes pending quads if the mode or texture changes, then
// Quad, which appends four vertices; Draw_Flush sends them. GL_Begin2D sets the state the batch
// assumes and Draw_End2D sends what is left. Pictures load once into fixed tables, so returned
// TPic pointers stay valid, and small wad pictures share the scrap textures, which are uploaded
// just before a picture is drawn. Draw_Initialize has to come first, since it loads the font and
// reserves the texture names.
int char_texture = 0;
// A reserved name whose image Draw_PlayerPicTranslated builds anew for the picture it draws.
int draw_translate_texture = 0;
// The first of SCRAP_BLOCKS consecutive texture names; block n uses this value plus n.
int draw_scrap_texture = 0;
// Palette indices of gfx/menuplyr.lmp. Draw_CachePic keeps them because the translation needs them
// after the file's hunk memory has been released.
uint8_t draw_playerpixels[DRAW_PLAYERPICSIZE];
// Zero until that picture has been loaded and found to fit; while they are zero,
// Draw_PlayerPicTranslated draws nothing.
int draw_playerwidth = 0, draw_playerheight = 0;

namespace {

// --- the batch ---------------------------------------------------------------

enum TDrawMode { DM_NONE, DM_TEXTURED, DM_TEXBLEND, DM_FILL, DM_FILLBLEND };

// Draw_Flush passes the addresses of x, s and rgba in the first vertex with sizeof(TVertex) as the
// stride, so a change of member types here needs the same change in its pointer calls.
struct TVertex {
  float x, y, s, t;
  uint8_t rgba[4];
};

constexpr int BATCH_QUADS = 2048;
TVertex batch[BATCH_QUADS * 4];
int batch_count = 0;  // vertices
// The texture of the pending quads; it has no meaning for the fill modes.
int batch_texture = 0;
TDrawMode batch_mode = DM_NONE;  // the GL state applied
int draw_calls = 0;
// Set between GL_Begin2D and Draw_End2D, and tested by ShowDiscNow to stay out of a frame being
// drawn.
bool draw_in2d = false;

// Returns early when the mode is already in force, so code that changes these GL switches directly
// has to set batch_mode to match, as GL_Begin2D does. Quads of the old mode must have been
// flushed, because they are drawn with whatever state is current at the flush.
void ApplyMode(TDrawMode mode) {
  if (mode == batch_mode) return;
  const bool textured = mode == DM_TEXTURED || mode == DM_TEXBLEND;
  const bool blend = mode == DM_TEXBLEND || mode == DM_FILLBLEND;
  if (textured) glEnable(GL_TEXTURE_2D);
  else glDisable(GL_TEXTURE_2D);
  // Blended quads may have low alpha on purpose, so the alpha test is turned off for them;
  // otherwise it could discard faint pixels instead of blending them.
  if (blend) {
    glEnable(GL_BLEND);
    glDisable(GL_ALPHA_TEST);
  } else {
    glDisable(GL_BLEND);
    glEnable(GL_ALPHA_TEST);
  }
  batch_mode = mode;
}

// Readies the batch for quads of that mode and texture.
void Use(TDrawMode mode, int texnum) {
  const bool textured = mode == DM_TEXTURED || mode == DM_TEXBLEND;
  // Fills do not sample a texture, so for them a different texture number is no reason to flush.
  // The flush has to come before ApplyMode, while the old mode is still set.
  if (batch_count > 0 && (mode != batch_mode || (textured && texnum != batch_texture))) Draw_Flush();
  // Makes sure that the four vertices which Quad adds without a check of its own will fit: at 8192
  // vertices the array is full and gets sent first.
  if (batch_count + 4 > BATCH_QUADS * 4) Draw_Flush();
  ApplyMode(mode);
  if (textured) {
    GL_UseTexture(texnum);
    // Records what GL_UseTexture really left bound, which is what the pending quads will be drawn
    // with, and not the number asked for.
    batch_texture = gl_current_texture;
  }
}

void Quad(float x0, float y0, float x1, float y1, float s0, float t0, float s1, float t1, const uint8_t* rgba) {
  // Use must have been called just before, for the room and the state. The corners run clockwise
  // on screen from the top left, and the colour is copied, so the caller's array may be a local.
  TVertex* v = &batch[batch_count];
  v[0] = {x0, y0, s0, t0, {rgba[0], rgba[1], rgba[2], rgba[3]}};
  v[1] = {x1, y0, s1, t0, {rgba[0], rgba[1], rgba[2], rgba[3]}};
  v[2] = {x1, y1, s1, t1, {rgba[0], rgba[1], rgba[2], rgba[3]}};
  v[3] = {x0, y1, s0, t1, {rgba[0], rgba[1], rgba[2], rgba[3]}};
  batch_count += 4;
}

constexpr uint8_t kWhite[4] = {255, 255, 255, 255};

// Rounds to the nearest step, so 0.6 gives 153. The limits matter because Draw_ConBackground
// passes values up to 1.2, which would not fit in a byte.
uint8_t AlphaByte(float alpha) {
  if (alpha <= 0) return 0;
  if (alpha >= 1) return 255;
  return static_cast<uint8_t>(alpha * 255 + 0.5f);
}

// --- the scrap: small pictures packed into two shared textures ---------------

constexpr int SCRAP_BLOCKS = 2;
constexpr int SCRAP_SIZE = 256;
// For each column of a block, the first row that is still free. Gaps that a picture bridges above
// this line are not used again.
int scrap_allocated[SCRAP_BLOCKS][SCRAP_SIZE];
uint8_t scrap_texels[SCRAP_BLOCKS][SCRAP_SIZE * SCRAP_SIZE];
// Set when a picture has been copied into the texels but not yet uploaded.
bool scrap_dirty = false;

// The lowest, leftmost place for a w x h block, or -1 when none fits.
int Scrap_AllocBlock(int w, int h, int* x, int* y) {
  for (int block = 0; block < SCRAP_BLOCKS; ++block) {
    // Tries the left edges in turn; best2 is the fullest column under the block and so the row
    // where it would rest. If columns 0 to 9 are used down to row 20 and the rest are empty, a
    // block 16 wide first finds y = 20 at x = 0 and then settles at x = 10, y = 0.
    int best = SCRAP_SIZE;
    for (int i = 0; i < SCRAP_SIZE - w; ++i) {
      int best2 = 0, j;
      for (j = 0; j < w; ++j) {
        // A column that is no better than the best place so far rules this edge out. Because equal
        // counts as no better, the leftmost of equal places wins.
        if (scrap_allocated[block][i + j] >= best) break;
        if (scrap_allocated[block][i + j] > best2) best2 = scrap_allocated[block][i + j];
      }
      if (j == w) {
        *x = i;
        *y = best = best2;
      }
    }
    // If no place was found, best is still SCRAP_SIZE and the block is too full for a height above
    // zero, so the next one is tried.
    if (best + h > SCRAP_SIZE) continue;
    for (int i = 0; i < w; ++i) scrap_allocated[block][*x + i] = best + h;
    return block;
  }
  // With no room in either block the call ends here, so callers get a valid block number and need
  // not test for -1.
  Sys_Fatal("Scrap_AllocBlock: full");
}

// Sends both blocks whole, however little changed. It changes the bound texture, so a caller has
// to select its own texture afterwards, as PicQuad does.
void Scrap_Upload() {
  if (!scrap_dirty) return;
  for (int block = 0; block < SCRAP_BLOCKS; ++block) {
    GL_UseTexture(draw_scrap_texture + block);
    GL_Upload8(scrap_texels[block], SCRAP_SIZE, SCRAP_SIZE, false, true);
  }
  scrap_dirty = false;
}

// --- pictures ----------------------------------------------------------------

struct TWadPicEntry {
  // Holds the normalized name, so that different spellings of one lump name find the same entry.
  char name[WAD_NAMESIZE + 1];
  TPic pic;
};
constexpr int MAX_WADPICS = 256;
TWadPicEntry wad_pics[MAX_WADPICS];
int wad_piccount = 0;

struct TCacheEntry {
  char path[DRAW_CACHEPATHSIZE];
  TPic pic;
};
TCacheEntry menu_cachepics[MAX_CACHED_PICS];
int menu_numcachepics = 0;

TPic draw_conback;
TPic* draw_disc = nullptr;
TPic* draw_backtile = nullptr;

// Puts the value together from single bytes, lowest first, so the data needs no alignment and the
// host's byte order does not matter: 40 01 00 00 in hex gives 320.
int32_t ReadInt32(const uint8_t* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                              static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

// Stamps the version text into the background's pixels (index + 96 where
// the font has ink), when it fits.
void StampVersion(uint8_t* pixels, int width, int height, const uint8_t* font) {
  char text[32];
  Str_Format(text, sizeof text, "(gl %4.2f) %4.2f", 1.00, 1.09);
  const int length = Str_Length(text);
  // The text ends 11 pixels short of column 320. Its 14 characters take 112 pixels, so it starts
  // at 320 - 11 - 112 = 197 and covers rows 186 to 193.
  const int left = 320 - 11 - 8 * length;
  if (left < 0 || left + 8 * length > width || 186 + 8 > height) return;
  for (int i = 0; i < length; ++i) {
    const int c = static_cast<unsigned char>(text[i]);
    const int row = c >> 4, col = c & 15;
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 8; ++x) {
        const uint8_t texel = font[(row * 8 + y) * 128 + col * 8 + x];
        // LoadFont has already turned the font's background into 255, so those texels are skipped
        // and the picture shows through.
        if (texel != 255) pixels[(186 + y) * width + left + i * 8 + x] = static_cast<uint8_t>(texel + 96);
      }
    }
  }
}

// The hunk is used as scratch space: the file is loaded above the mark, stamped, turned into a
// texture and released again. The pixels point into that memory, so nothing may use them after the
// mark is restored.
void LoadConsoleBackground(const uint8_t* font) {
  const int mark = Hunk_GetLowMark();
  const uint8_t* bytes = FS_LoadToHunk("gfx/conback.lmp");
  if (bytes == nullptr) Sys_Fatal("Couldn't load gfx/conback.lmp");
  TPicData data;
  char error[128];
  if (!Draw_ReadPicture({bytes, static_cast<size_t>(fs_filesize)}, &data, error, sizeof error))
    Sys_Fatal("gfx/conback.lmp: %s", error);
  uint8_t* pixels = const_cast<uint8_t*>(data.pixels);
  StampVersion(pixels, data.width, data.height, font);
  // The font's filters were set when it was bound last: nearest, for crisp text.
  GL_UseTexture(char_texture);
  glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  draw_conback.texnum = GL_LoadTexture("conback", data.width, data.height, pixels, false, false);
  draw_conback.width = data.width;
  draw_conback.height = data.height;
  Hunk_FreeToLowMark(mark);
}

void LoadFont() {
  const TWadLump* lump = W_GetLumpinfo("conchars");
  // The size is checked before the loop below, which reads and writes the full square.
  if (lump->size < DRAW_CONCHARSSIZE * DRAW_CONCHARSSIZE)
    Sys_Fatal("conchars holds %d bytes; it must hold %d x %d", lump->size, DRAW_CONCHARSSIZE, DRAW_CONCHARSSIZE);
  uint8_t* font = W_LumpData("conchars");
  for (int i = 0; i < DRAW_CONCHARSSIZE * DRAW_CONCHARSSIZE; ++i)
    if (font[i] == 0) font[i] = 255;  // the font's background is transparent
  char_texture = GL_LoadTexture("charset", DRAW_CONCHARSSIZE, DRAW_CONCHARSSIZE, font, false, true);
  // Comes after the loop and the upload, because StampVersion relies on 255 meaning no ink and
  // LoadConsoleBackground binds char_texture.
  LoadConsoleBackground(font);
}

void ShowDiscNow() {
  if (!vid_initialized || draw_in2d) return;  // inside a frame the frame shows what it shows
  Draw_ShowDisc();
}

}  // namespace

// Checks a header of two 32-bit sizes followed by one byte per pixel. On success the pixels point
// into the caller's bytes and live only as long as those do; on failure the error text is filled
// in and pic is left alone.
bool Draw_ReadPicture(std::span<const uint8_t> bytes, TPicData* pic, char* error, size_t errorsize) {
  if (bytes.size() < 8) {
    Str_Format(error, errorsize, "picture header is truncated");
    return false;
  }
  const int32_t width = ReadInt32(bytes.data());
  const int32_t height = ReadInt32(bytes.data() + 4);
  // The product is formed in 64 bits because two large 32-bit sizes could overflow and seem to
  // fit. A 100 x 50 picture needs 5008 bytes; trailing bytes are accepted, and so is a size of
  // zero.
  if (width < 0 || height < 0 || static_cast<int64_t>(width) * height > static_cast<int64_t>(bytes.size() - 8)) {
    Str_Format(error, errorsize, "picture of %dx%d does not fit its %d bytes", width, height,
               static_cast<int>(bytes.size()));
    return false;
  }
  pic->width = width;
  pic->height = height;
  pic->pixels = bytes.data() + 8;
  return true;
}

void Draw_Initialize() {
  // Registered before the renderer test below, which may set gl_max_size.
  for (TCvar* v : {&gl_nobind, &gl_max_size, &gl_picmip}) Cvar_RegisterVariable(*v);
  if (Str_CaseCompareN(gl_renderer, "3dfx", 4) == 0 || std::strstr(gl_renderer, "Glide") != nullptr)
    Cvar_Set("gl_max_size", "256");
  GL_SetupTextureCommands();
  GL_InstallModelHooks();
  // Index 255 is the transparent one, so the unused parts of the scrap stay invisible. This has to
  // precede the first Draw_WadPic, which copies pixels into the scrap.
  std::memset(scrap_texels, 255, sizeof scrap_texels);
  LoadFont();
  draw_translate_texture = GL_ReserveTextureNames(1);
  // Reserved before the pictures are loaded, because Draw_WadPic computes their texture numbers
  // from it.
  draw_scrap_texture = GL_ReserveTextureNames(SCRAP_BLOCKS);
  draw_disc = Draw_WadPic("disc");
  draw_backtile = Draw_WadPic("backtile");
  // Installed last, when the disc picture exists, so the loads made during this setup do not try
  // to show it.
  fs_onload = ShowDiscNow;
}

// Looks the name up among the pictures already loaded and otherwise adds an entry, so asking twice
// for a name returns the same pointer and uses no more texture space.
TPic* Draw_WadPic(const char* name) {
  char normal[WAD_NAMESIZE + 1];
  W_NormalizeName(name, normal);
  for (int i = 0; i < wad_piccount; ++i)
    if (std::strcmp(wad_pics[i].name, normal) == 0) return &wad_pics[i].pic;
  if (wad_piccount >= MAX_WADPICS) Sys_Fatal("Draw_WadPic: more than %d pictures", MAX_WADPICS);
  const TWadPic lump = W_GetPic(name);  // size checked against the lump at load
  TWadPicEntry& entry = wad_pics[wad_piccount++];
  Str_Copy(entry.name, normal);
  TPic& pic = entry.pic;
  pic.width = lump.width;
  pic.height = lump.height;
  // Both sides have to be below 64 for the scrap; a 64 x 64 picture gets a texture of its own and
  // can therefore be repeated.
  if (lump.width < 64 && lump.height < 64) {
    int x = 0, y = 0;
    const int block = Scrap_AllocBlock(lump.width, lump.height, &x, &y);
    for (int row = 0; row < lump.height; ++row)
      std::memcpy(&scrap_texels[block][(y + row) * SCRAP_SIZE + x], lump.pixels + row * lump.width,
                  static_cast<size_t>(lump.width));
    // The upload waits until a picture is drawn, so loading many small pictures in a row costs one
    // upload.
    scrap_dirty = true;
    pic.texnum = draw_scrap_texture + block;
    // The edges are drawn in by a hundredth of a texel to keep sampling off the neighbouring
    // pictures: at x = 10 and width 24 they run from 10.01 / 256 to 33.99 / 256.
    pic.sl = (x + 0.01f) / 256.0f;
    pic.sh = (x + lump.width - 0.01f) / 256.0f;
    pic.tl = (y + 0.01f) / 256.0f;
    pic.th = (y + lump.height - 0.01f) / 256.0f;
  } else {
    pic.texnum = GL_LoadPictureTexture(lump.width, lump.height, lump.pixels);
  }
  return &pic;
}

// Like Draw_WadPic, but for files, found by their exact path. A missing or malformed file is
// fatal, so the result needs no null test.
TPic* Draw_CachePic(const char* path) {
  for (int i = 0; i < menu_numcachepics; ++i)
    if (std::strcmp(menu_cachepics[i].path, path) == 0) return &menu_cachepics[i].pic;
  if (menu_numcachepics == MAX_CACHED_PICS) Sys_Fatal("menu_numcachepics = MAX_CACHED_PICS");
  const int mark = Hunk_GetLowMark();
  const uint8_t* bytes = FS_LoadToHunk(path);
  if (bytes == nullptr) Sys_Fatal("Draw_CachePic: failed to load %s", path);
  TPicData data;
  char error[128];
  if (!Draw_ReadPicture({bytes, static_cast<size_t>(fs_filesize)}, &data, error, sizeof error))
    Sys_Fatal("Draw_CachePic: %s: %s", path, error);
  TCacheEntry& entry = menu_cachepics[menu_numcachepics++];
  Str_Copy(entry.path, path);
  if (std::strcmp(path, "gfx/menuplyr.lmp") == 0) {
    // A picture too large for the buffer is still cached and can be drawn plainly; just its
    // translated form is unavailable.
    if (static_cast<int64_t>(data.width) * data.height <= DRAW_PLAYERPICSIZE) {
      std::memcpy(draw_playerpixels, data.pixels, static_cast<size_t>(data.width) * data.height);
      draw_playerwidth = data.width;
      draw_playerheight = data.height;
    } else {
      Con_Write("gfx/menuplyr.lmp is %dx%d: more than %d pixels to translate\n", data.width, data.height,
                DRAW_PLAYERPICSIZE);
    }
  }
  entry.pic.width = data.width;
  entry.pic.height = data.height;
  entry.pic.texnum = GL_LoadPictureTexture(data.width, data.height, data.pixels);
  Hunk_FreeToLowMark(mark);
  return &entry.pic;
}

void Draw_Char(int x, int y, int c) {
  // Keeps the low eight bits, the 256 cells of the font. Spaces and characters wholly above the
  // screen add no quad.
  c &= 255;
  if (c == ' ' || y <= -8) return;
  // The font is a grid of 16 x 16 cells, so a cell spans 1/16 = 0.0625 of the texture. For 65 the
  // row is 4 and the column 1, which gives t = 0.25 and s = 0.0625.
  const float row = static_cast<float>(c >> 4) * 0.0625f, col = static_cast<float>(c & 15) * 0.0625f;
  Use(DM_TEXTURED, char_texture);
  Quad(static_cast<float>(x), static_cast<float>(y), static_cast<float>(x + 8), static_cast<float>(y + 8), col, row,
       col + 0.0625f, row + 0.0625f, kWhite);
}

void Draw_Text(int x, int y, const char* text) {
  for (; *text != 0; ++text, x += 8) Draw_Char(x, y, static_cast<unsigned char>(*text));
}

namespace {

void PicQuad(int x, int y, const TPic* pic, TDrawMode mode, const uint8_t* rgba) {
  // New scrap texels have to reach the texture before a quad that samples them is drawn. Uploading
  // ahead of Use also leaves the picture's own texture bound at the end.
  Scrap_Upload();
  Use(mode, pic->texnum);
  Quad(static_cast<float>(x), static_cast<float>(y), static_cast<float>(x + pic->width),
       static_cast<float>(y + pic->height), pic->sl, pic->tl, pic->sh, pic->th, rgba);
}

}  // namespace

void Draw_PicAt(int x, int y, const TPic* pic) { PicQuad(x, y, pic, DM_TEXTURED, kWhite); }

void Draw_PicAlpha(int x, int y, const TPic* pic, float alpha) {
  const uint8_t rgba[4] = {255, 255, 255, AlphaByte(alpha)};
  PicQuad(x, y, pic, DM_TEXBLEND, rgba);
}

void Draw_TransPic(int x, int y, const TPic* pic) {
  // A picture may touch the right and bottom edges but not cross them; going outside is fatal,
  // whereas Draw_PicAt lets OpenGL clip it.
  if (x < 0 || y < 0 || x + pic->width > vid.conwidth || y + pic->height > vid.conheight)
    Sys_Fatal("Draw_TransPic: bad coordinates");
  Draw_PicAt(x, y, pic);
}

void Draw_PlayerPicTranslated(int x, int y, const TPic* pic, const uint8_t* translation) {
  if (draw_playerwidth <= 0 || draw_playerheight <= 0) return;
  static uint32_t image[64 * 64];
  for (int v = 0; v < 64; ++v) {
    // Stretches the stored picture to 64 x 64 by taking the nearest lower row and column: with a
    // height of 56, row 63 reads 63 * 56 / 64 = 55, the last one.
    const uint8_t* row = draw_playerpixels + ((v * draw_playerheight) / 64) * draw_playerwidth;
    for (int u = 0; u < 64; ++u) {
      const uint8_t index = row[(u * draw_playerwidth) / 64];
      // Index 255 bypasses the translation so that the transparent parts stay transparent whatever
      // the table holds there.
      image[v * 64 + u] = index == 255 ? gl_palette32[255] : gl_palette32[translation[index]];
    }
  }
  // Binds the texture that the calls below fill, and flushes quads of other textures first. The
  // given pic supplies just the size on screen; the pixels come from draw_playerpixels.
  Use(DM_TEXTURED, draw_translate_texture);
  glTexImage2D(GL_TEXTURE_2D, 0, gl_alpha_components, 64, 64, 0, GL_RGBA, GL_UNSIGNED_BYTE, image);
  glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  Quad(static_cast<float>(x), static_cast<float>(y), static_cast<float>(x + pic->width),
       static_cast<float>(y + pic->height), 0, 0, 1, 1, kWhite);
  Draw_Flush();  // the texture is made again for the next picture
}

void Draw_ConBackground(int lines) {
  const int y = vid.conheight * 3 / 4;
  // Works on a copy, so the stretch to the full console size does not alter the stored picture.
  TPic pic = draw_conback;
  pic.width = vid.conwidth;
  pic.height = vid.conheight;
  // Above three quarters of the height the background is opaque; below that it fades with the
  // lines shown. At height 200 the limit is 150, so 75 lines give 1.2 * 75 / 150 = 0.6, and from
  // 125 lines on AlphaByte caps it at full. The picture's bottom edge sits at the given line.
  if (lines > y) Draw_PicAt(0, lines - vid.conheight, &pic);
  else Draw_PicAlpha(0, lines - vid.conheight, &pic, 1.2f * static_cast<float>(lines) / static_cast<float>(y));
}

void Draw_TileArea(int x, int y, int w, int h) {
  if (w <= 0 || h <= 0 || draw_backtile == nullptr) return;
  // The tile has its own texture (64 x 64 is not below the scrap's size
  // limit), so the coordinates repeat it in place.
  Use(DM_TEXTURED, draw_backtile->texnum);
  // The texture coordinates come from the screen position, so neighbouring areas join without a
  // seam: x = 32 with w = 64 runs from 0.5 to 1.5.
  Quad(static_cast<float>(x), static_cast<float>(y), static_cast<float>(x + w), static_cast<float>(y + h), x / 64.0f,
       y / 64.0f, (x + w) / 64.0f, (y + h) / 64.0f, kWhite);
}

void Draw_FillRect(int x, int y, int w, int h, int colour) {
  // Takes the colour bytes in memory order and replaces the alpha with 255, so the transparent
  // palette entry fills solidly too.
  const uint8_t* p = reinterpret_cast<const uint8_t*>(&gl_palette32[colour & 255]);
  const uint8_t rgba[4] = {p[0], p[1], p[2], 255};
  Use(DM_FILL, 0);
  Quad(static_cast<float>(x), static_cast<float>(y), static_cast<float>(x + w), static_cast<float>(y + h), 0, 0, 0, 0,
       rgba);
}

void Draw_DimScreen() {
  // Black at alpha 204 leaves about a fifth of the brightness behind it.
  const uint8_t rgba[4] = {0, 0, 0, AlphaByte(0.8f)};
  Use(DM_FILLBLEND, 0);
  Quad(0, 0, static_cast<float>(vid.conwidth), static_cast<float>(vid.conheight), 0, 0, 0, 0, rgba);
}

// Draws straight into the front buffer, so the disc appears without waiting for a buffer swap.
void Draw_ShowDisc() {
  if (draw_disc == nullptr) return;
  const bool was2d = draw_in2d;
  if (!was2d) GL_Begin2D();
  // Quads queued earlier belong to the back buffer and have to be sent before the target changes.
  Draw_Flush();
  glDrawBuffer(GL_FRONT);
  Draw_PicAt(vid.conwidth - 24, 0, draw_disc);
  // Sends the disc while the front buffer is still selected; glFlush then pushes it out before a
  // long load begins.
  Draw_Flush();
  glFlush();
  glDrawBuffer(GL_BACK);
  // GL_Begin2D sets the flag, so outside a frame it has to be put back, or ShowDiscNow would
  // refuse to show the disc on later loads.
  draw_in2d = was2d;
}

void Draw_HideDisc() {}

void GL_Begin2D() {
  // Sends what is pending under the old projection before it is replaced.
  Draw_Flush();
  glViewport(0, 0, vid.width, vid.height);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  // Coordinates are in console units with the origin at the top left and y growing downwards,
  // stretched over the whole window whatever its size in pixels.
  glOrtho(0, vid.conwidth, vid.conheight, 0, -99999, 99999);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glDisable(GL_BLEND);
  glEnable(GL_ALPHA_TEST);
  glEnable(GL_TEXTURE_2D);
  glColor4f(1, 1, 1, 1);
  // Vertex colours tint the texels, so translucent pictures blend.
  glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  // Matches the switches set directly above. The 3D drawing may have changed them without
  // ApplyMode knowing, so a stale value here would make it skip a needed change.
  batch_mode = DM_TEXTURED;
  draw_in2d = true;
}

void Draw_Flush() {
  if (batch_count == 0) return;
  const int count = batch_count;
  batch_count = 0;  // first, so the bind below cannot flush again
  // Another bind may have happened since the quads were queued, so their texture is restored. It
  // is bound directly, with gl_current_texture kept in step for later GL_UseTexture calls.
  if ((batch_mode == DM_TEXTURED || batch_mode == DM_TEXBLEND) && gl_current_texture != batch_texture) {
    gl_current_texture = batch_texture;
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(batch_texture));
  }
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  glEnableClientState(GL_COLOR_ARRAY);
  glVertexPointer(2, GL_FLOAT, sizeof(TVertex), &batch[0].x);
  glTexCoordPointer(2, GL_FLOAT, sizeof(TVertex), &batch[0].s);
  glColorPointer(4, GL_UNSIGNED_BYTE, sizeof(TVertex), batch[0].rgba);
  glDrawArrays(GL_QUADS, 0, count);
  glDisableClientState(GL_COLOR_ARRAY);
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  glDisableClientState(GL_VERTEX_ARRAY);
  ++draw_calls;
}

void Draw_End2D() {
  Draw_Flush();
  draw_in2d = false;
}

// Counts the batches really sent, since a flush of an empty batch returns before the counter.
// Passing true reads the count and starts a new one.
int Draw_CallCount(bool clear) {
  const int calls = draw_calls;
  if (clear) draw_calls = 0;
  return calls;
}
