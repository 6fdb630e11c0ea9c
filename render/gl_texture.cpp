// The texture manager: the table of named textures, palette conversion,
// resampling to power-of-two sizes, mipmaps, filters, binding state and the
// replacement images of "textures/".
#include "gl_texture.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "cmd.h"
#include "common.h"
#include "console.h"
#include "cvar.h"
#include "draw.h"
#include "files.h"
#include "gl_local.h"
#include "model.h"
#include "sys.h"
#include "vid.h"

// Turns 8-bit and RGBA pixels into GL textures and remembers them by name, so a repeated name gets
// its first number back. LoadNamed looks in the table, takes the next number, tries an image file,
// and failing that binds the texture and runs the caller's upload. The 8-bit and RGBA uploads
// resize into shared static buffers and shrink those in place for the mipmap levels. Binding goes
// through GL_UseTexture, which tracks what is bound and flushes queued 2D quads first.
// GL_BuildPalette32 has to run before an 8-bit upload, whose conversion reads its table.
TGLTexture gl_textures[MAX_GLTEXTURES];
int gl_numtextures = 0;
// The next free texture number. It is a plain counter shared by LoadNamed and
// GL_ReserveTextureNames, so numbers taken from it do not overlap.
int gl_next_texnum = 1;
int gl_filter_min = GL_LINEAR_MIPMAP_NEAREST;
int gl_filter_max = GL_LINEAR;
int gl_solid_components = 3;
int gl_alpha_components = 4;
// Palette entries as four bytes in R, G, B, A memory order, the layout GL_RGBA with
// GL_UNSIGNED_BYTE reads.
uint32_t gl_palette32[256];
// Nearest palette index for a 15-bit colour, with red in bits 0-4, green in 5-9 and blue in 10-14.
// MipMap8 builds its index in the same order.
uint8_t gl_inverse15[32768];
// The texture bound on the selected unit, or -1 when unknown, which makes the next GL_UseTexture
// bind for real.
int gl_current_texture = -1;

TCvar gl_nobind = {"gl_nobind", "0"};
TCvar gl_max_size = {"gl_max_size", "1024"};
TCvar gl_picmip = {"gl_picmip", "0"};

namespace {

constexpr GLenum GL_COLOR_INDEX8_EXT_ = 0x80E5;

// Work buffers shared by the uploads: an image must fit GL_MAXCONVERTED texels before scaling and
// GL_MAXTEXELS after it.
uint32_t tex_converted[GL_MAXCONVERTED];
uint32_t tex_scaled[GL_MAXTEXELS];
uint8_t tex_scaled8[GL_MAXTEXELS];
int tex_unit = 0;
// What was bound on a unit when it was last left; GL_SelectTextureUnit saves and restores through
// it.
int tex_unitbound[2] = {-1, -1};

struct TFilterMode {
  const char* name;
  GLint minimize, maximize;
};
// The minimize values are all different, so the query in GL_TextureMode_f can name the mode from
// gl_filter_min alone.
constexpr TFilterMode kModes[] = {
    {"GL_NEAREST", GL_NEAREST, GL_NEAREST},
    {"GL_LINEAR", GL_LINEAR, GL_LINEAR},
    {"GL_NEAREST_MIPMAP_NEAREST", GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST},
    {"GL_LINEAR_MIPMAP_NEAREST", GL_LINEAR_MIPMAP_NEAREST, GL_LINEAR},
    {"GL_NEAREST_MIPMAP_LINEAR", GL_NEAREST_MIPMAP_LINEAR, GL_NEAREST},
    {"GL_LINEAR_MIPMAP_LINEAR", GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR},
};

void GL_TextureMode_f() {
  if (Cmd_ArgCount() == 1) {
    for (const TFilterMode& mode : kModes) {
      if (mode.minimize == gl_filter_min) {
        Con_Write("%s\n", mode.name);
        return;
      }
    }
    Con_Write("current filter is unknown???\n");
    return;
  }
  const TFilterMode* found = nullptr;
  for (const TFilterMode& mode : kModes)
    if (Str_CaseCompare(mode.name, Cmd_ArgText(1)) == 0) found = &mode;
  if (found == nullptr) {
    Con_Write("bad filter name\n");
    return;
  }
  gl_filter_min = found->minimize;
  gl_filter_max = found->maximize;
  // Filters belong to the texture object, so existing textures must be bound and set again. Those
  // without mipmaps are passed over and keep the filter they were loaded with.
  for (int i = 0; i < gl_numtextures; ++i) {
    if (!gl_textures[i].mipmap) continue;
    GL_UseTexture(gl_textures[i].texnum);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, static_cast<GLfloat>(gl_filter_min));
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, static_cast<GLfloat>(gl_filter_max));
  }
}

// Rounds up: 640 gives 1024, 256 stays 256, and 0 or less gives 1.
int NextPowerOfTwo(int n) {
  int p = 1;
  while (p < n) p <<= 1;
  return p;
}

// Nearest-neighbour resampling of 32-bit or 8-bit texels.
template <typename T>
void Resample(const T* in, int inwidth, int inheight, T* out, int outwidth, int outheight) {
  // The column step is 16.16 fixed point, started half a step in so that samples fall mid-cell.
  // From 3 to 4 columns the step is 49152 and frac runs 24576, 73728, 122880, 172032, which picks
  // columns 0, 1, 1, 2. An input width of 65536 or more would overflow the 32-bit product.
  const unsigned step = static_cast<unsigned>(inwidth) * 0x10000u / static_cast<unsigned>(outwidth);
  for (int i = 0; i < outheight; ++i) {
    const T* row = in + static_cast<size_t>(i * inheight / outheight) * inwidth;
    unsigned frac = step >> 1;
    for (int j = 0; j < outwidth; ++j) {
      out[static_cast<size_t>(i) * outwidth + j] = row[frac >> 16];
      frac += step;
    }
  }
}

// Halves an RGBA image in place (2 x 2 averages).
void MipMap(uint8_t* in, int width, int height) {
  // From here width counts bytes in a row, so in[width + c] is the texel below. The inner loop
  // moves in past one row and the outer step skips the second. Writing in place works because out
  // advances 4 bytes for 8 read.
  width <<= 2;
  height >>= 1;
  uint8_t* out = in;
  for (int i = 0; i < height; ++i, in += width) {
    for (int j = 0; j < width; j += 8, out += 4, in += 8) {
      for (int c = 0; c < 4; ++c)
        out[c] = static_cast<uint8_t>((in[c] + in[c + 4] + in[width + c] + in[width + c + 4]) >> 2);
    }
  }
}

// Halves a paletted image in place through the 15-bit inverse table.
void MipMap8(uint8_t* in, int width, int height) {
  height >>= 1;
  uint8_t* out = in;
  for (int i = 0; i < height; ++i, in += width) {
    for (int j = 0; j < width; j += 2, ++out, in += 2) {
      const uint8_t* p[4] = {reinterpret_cast<const uint8_t*>(&gl_palette32[in[0]]),
                             reinterpret_cast<const uint8_t*>(&gl_palette32[in[1]]),
                             reinterpret_cast<const uint8_t*>(&gl_palette32[in[width]]),
                             reinterpret_cast<const uint8_t*>(&gl_palette32[in[width + 1]])};
      int rgb[3];
      // Four bytes add up to at most 1020, and the shift by 5 divides by 4 for the average and by
      // 8 for 5-bit range: 1020 >> 5 is 31, the highest index part.
      for (int c = 0; c < 3; ++c) rgb[c] = (p[0][c] + p[1][c] + p[2][c] + p[3][c]) >> 5;
      *out = gl_inverse15[rgb[0] + rgb[1] * 32 + rgb[2] * 1024];
    }
  }
}

// Acts on the bound texture. Without mipmaps the minifying filter is gl_filter_max, which kModes
// keeps to GL_NEAREST or GL_LINEAR; a mipmap filter would leave a texture with just level 0
// incomplete.
void SetFilters(bool mipmap) {
  glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, static_cast<GLfloat>(mipmap ? gl_filter_min : gl_filter_max));
  glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, static_cast<GLfloat>(gl_filter_max));
}

// Scaled size with the texel limit checked (fatal above it).
void CheckedScaledSize(int width, int height, int* sw, int* sh) {
  GL_ScaledSize(width, height, sw, sh);
  // Multiplied in 64 bits so that a huge size cannot wrap below the limit. The static buffers hold
  // GL_MAXTEXELS texels, so a size equal to the limit still fits.
  if (static_cast<int64_t>(*sw) * *sh > GL_MAXTEXELS) Sys_Fatal("GL_LoadTexture: too big");
}

// Sends palette indices unconverted, for GL to look up in the shared palette that
// SetupPalettedTextures loaded.
void Upload8Paletted(const uint8_t* pixels, int width, int height, bool mipmap) {
  int sw, sh;
  CheckedScaledSize(width, height, &sw, &sh);
  if (sw == width && sh == height && !mipmap) {
    glTexImage2D(GL_TEXTURE_2D, 0, GL_COLOR_INDEX8_EXT_, sw, sh, 0, GL_COLOR_INDEX, GL_UNSIGNED_BYTE, pixels);
  } else {
    // Even at the right size the image is copied when mipmaps are wanted, because MipMap8
    // overwrites its input and the caller's pixels are const.
    if (sw == width && sh == height) std::memcpy(tex_scaled8, pixels, static_cast<size_t>(width) * height);
    else Resample(pixels, width, height, tex_scaled8, sw, sh);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_COLOR_INDEX8_EXT_, sw, sh, 0, GL_COLOR_INDEX, GL_UNSIGNED_BYTE, tex_scaled8);
    // Runs down to 1 x 1, holding a side at 1 once it gets there: 8 x 2 is followed by 4 x 1, 2 x
    // 1 and 1 x 1.
    for (int level = 1; mipmap && (sw > 1 || sh > 1); ++level) {
      MipMap8(tex_scaled8, sw, sh);
      sw = std::max(sw >> 1, 1);
      sh = std::max(sh >> 1, 1);
      glTexImage2D(GL_TEXTURE_2D, level, GL_COLOR_INDEX8_EXT_, sw, sh, 0, GL_COLOR_INDEX, GL_UNSIGNED_BYTE,
                   tex_scaled8);
    }
  }
  SetFilters(mipmap);
}

// A replacement file's bytes, or false when none of that name exists.
bool ReadGameFile(const char* name, std::vector<uint8_t>* bytes) {
  int handle;
  const int length = FS_OpenHandle(name, &handle);
  if (length < 0) return false;
  bytes->resize(static_cast<size_t>(length));
  const int got = length > 0 ? Sys_ReadFile(handle, bytes->data(), length) : 0;
  FS_CloseHandle(handle);
  // A short read empties the vector but still returns true: the file exists, and
  // Tex_LoadReplacement takes empty bytes as a failed load and does not go on to the next
  // extension.
  if (got != length) bytes->clear();
  return true;
}

// The table entry for a new texture; a full table is refused.
TGLTexture* NewEntry(const char* identifier) {
  if (gl_numtextures >= MAX_GLTEXTURES)
    Sys_Fatal("GL_LoadTexture: more than %d textures (%s)", MAX_GLTEXTURES, identifier);
  TGLTexture* entry = &gl_textures[gl_numtextures++];
  *entry = TGLTexture{};
  Str_Copy(entry->identifier, identifier);
  return entry;
}

// A linear search. An identifier that starts with the terminator is not looked up, so unnamed
// textures do not share an entry.
const TGLTexture* FindEntry(const char* identifier) {
  if (identifier[0] == 0) return nullptr;
  for (int i = 0; i < gl_numtextures; ++i)
    if (std::strcmp(gl_textures[i].identifier, identifier) == 0) return &gl_textures[i];
  return nullptr;
}

// "textures/" [dir "/"] identifier, with "~" removed when asked.
void ReplacementPath(const char* identifier, bool dropTilde, char* out, size_t size) {
  if (gl_texture_dir[0] != 0) Str_Format(out, size, "textures/%s/%s", gl_texture_dir, identifier);
  else Str_Format(out, size, "textures/%s", identifier);
  if (!dropTilde) return;
  // Compacts in place; w cannot overtake r, so no unread character is lost. The whole path is
  // filtered: "textures/~wall" becomes "textures/wall".
  char* w = out;
  for (const char* r = out; *r != 0; ++r)
    if (*r != '~') *w++ = *r;
  *w = 0;
}

// Shared by both loaders: the table, then a replacement image, else the
// built-in pixels through the upload function.
template <typename Upload>
int LoadNamed(const char* identifier, int width, int height, bool mipmap, bool dropTilde, Upload upload) {
  // A hit is decided by name alone. The size, pixels and flags passed with a repeated name are not
  // compared or uploaded.
  const TGLTexture* existing = FindEntry(identifier);
  if (existing != nullptr) return existing->texnum;
  TGLTexture* entry = NewEntry(identifier);
  entry->texnum = gl_next_texnum++;
  entry->mipmap = mipmap;
  if (identifier[0] != 0) {
    char path[FS_PATHSIZE];
    ReplacementPath(identifier, dropTilde, path, sizeof path);
    int w, h;
    // On success the entry records the image file's size, not the built-in one, and upload is not
    // run.
    if (Tex_LoadReplacement(path, entry->texnum, &w, &h)) {
      entry->width = w;
      entry->height = h;
      return entry->texnum;
    }
  }
  entry->width = width;
  entry->height = height;
  // The upload functions write to whatever is bound, so the bind has to come first.
  GL_UseTexture(entry->texnum);
  upload();
  return entry->texnum;
}

int LoadTextureHook(const char* name, int width, int height, const uint8_t* pixels, bool mipmap, bool alpha) {
  return GL_LoadTexture(name, width, height, pixels, mipmap, alpha);
}

int LoadExternalHook(const char* name, int width, int height, const uint8_t* pixels, bool mipmap, bool alpha,
                     const uint8_t* palette) {
  return GL_LoadExternalTexture(name, width, height, pixels, mipmap, alpha, palette);
}

}  // namespace

// Sets aside consecutive numbers without table entries: with 5 next, a request for 3 returns 5 and
// leaves 8 next. GL_TextureMode_f walks the table and so does not reach these.
int GL_ReserveTextureNames(int count) {
  const int first = gl_next_texnum;
  gl_next_texnum += count;
  return first;
}

// Rounds up to powers of two, halves by gl_picmip, then caps at gl_max_size. With gl_picmip 1 and
// a limit of 1024, 640 x 480 goes to 1024 x 512 and then 512 x 256. The clamp to 0-30 keeps the
// shift defined for an int.
void GL_ScaledSize(int width, int height, int* sw, int* sh) {
  *sw = NextPowerOfTwo(width);
  *sh = NextPowerOfTwo(height);
  const int picmip = std::clamp(Math_Round(gl_picmip.value), 0, 30);
  *sw = std::max(*sw >> picmip, 1);
  *sh = std::max(*sh >> picmip, 1);
  const int most = std::max(Math_Round(gl_max_size.value), 1);
  if (*sw > most) *sw = most;
  if (*sh > most) *sh = most;
}

void GL_BuildPalette32(const uint8_t* palette) {
  for (int i = 0; i < 256; ++i) {
    // Index 255 is the transparent colour: it gets alpha 0, the others 255.
    const uint8_t rgba[4] = {palette[i * 3], palette[i * 3 + 1], palette[i * 3 + 2],
                             static_cast<uint8_t>(i == 255 ? 0 : 255)};
    std::memcpy(&gl_palette32[i], rgba, 4);
  }
  for (int c = 0; c < 32768; ++c) {
    // Takes the middle of the 8-wide cell behind each 5-bit part, so 0 stands for 4 and 31 for
    // 252.
    const int r = (c & 31) * 8 + 4, g = ((c >> 5) & 31) * 8 + 4, b = ((c >> 10) & 31) * 8 + 4;
    int best = 0, bestdistance = 0x7FFFFFFF;
    for (int i = 0; i < 256; ++i) {
      const int dr = r - palette[i * 3], dg = g - palette[i * 3 + 1], db = b - palette[i * 3 + 2];
      const int distance = dr * dr + dg * dg + db * db;
      // The strict comparison lets the lowest index win a tie.
      if (distance < bestdistance) {
        bestdistance = distance;
        best = i;
      }
    }
    gl_inverse15[c] = static_cast<uint8_t>(best);
  }
}

void GL_UseTexture(int texnum) {
  // With gl_nobind set, the character texture replaces whatever was asked for, before the check
  // against the current binding.
  if (gl_nobind.value != 0) texnum = char_texture;
  if (texnum == gl_current_texture) return;
  Draw_Flush();  // queued 2D quads belong to the texture bound now
  gl_current_texture = texnum;
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texnum));
}

void GL_SelectTextureUnit(int unit) {
  if (!gl_mtexable || unit == tex_unit || unit < 0 || unit > 1) return;
  // The flush must come before the switch, so that queued quads are drawn with the unit they were
  // queued for.
  Draw_Flush();
  gl_selecttextureunit(static_cast<unsigned>(unit));
  // GL keeps a binding per unit, so gl_current_texture is exchanged along with the unit. A unit
  // not used before yields -1, and its first GL_UseTexture binds.
  tex_unitbound[tex_unit] = gl_current_texture;
  gl_current_texture = tex_unitbound[unit];
  tex_unit = unit;
}

void GL_UploadRGBA(const uint32_t* pixels, int width, int height, bool mipmap, bool alpha) {
  int sw, sh;
  CheckedScaledSize(width, height, &sw, &sh);
  const GLint format = alpha ? gl_alpha_components : gl_solid_components;
  if (sw == width && sh == height && !mipmap) {
    glTexImage2D(GL_TEXTURE_2D, 0, format, sw, sh, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
  } else {
    if (sw == width && sh == height) std::memcpy(tex_scaled, pixels, static_cast<size_t>(width) * height * 4);
    else Resample(pixels, width, height, tex_scaled, sw, sh);
    glTexImage2D(GL_TEXTURE_2D, 0, format, sw, sh, 0, GL_RGBA, GL_UNSIGNED_BYTE, tex_scaled);
    for (int level = 1; mipmap && (sw > 1 || sh > 1); ++level) {
      MipMap(reinterpret_cast<uint8_t*>(tex_scaled), sw, sh);
      sw = std::max(sw >> 1, 1);
      sh = std::max(sh >> 1, 1);
      glTexImage2D(GL_TEXTURE_2D, level, format, sw, sh, 0, GL_RGBA, GL_UNSIGNED_BYTE, tex_scaled);
    }
  }
  SetFilters(mipmap);
}

void GL_Upload8(const uint8_t* pixels, int width, int height, bool mipmap, bool alpha) {
  if (width <= 0 || height <= 0) return;
  const int64_t count = static_cast<int64_t>(width) * height;
  if (count > GL_MAXCONVERTED) {
    Con_Write("GL_Upload8: %dx%d is more than %d pixels; not uploaded\n", width, height, GL_MAXCONVERTED);
    return;
  }
  // Alpha is kept when at least one texel has index 255; an image without one goes up as solid.
  bool transparent = false;
  for (int64_t i = 0; i < count; ++i) {
    tex_converted[i] = gl_palette32[pixels[i]];
    if (pixels[i] == 255) transparent = true;
  }
  if (alpha && !transparent) alpha = false;
  // A solid image must have a multiple of 4 texels: 2 x 3 gives 6, 6 & 3 is 2, and the program
  // stops. The test comes after alpha may have been dropped, so it applies to those images too.
  if (!alpha && (count & 3) != 0) Sys_Fatal("GL_Upload8: s&3");
  // The two scrap textures stay RGBA even in 8-bit mode. The shared palette is loaded as RGB
  // without alpha, so images with transparent texels keep to RGBA as well.
  const bool scrap = gl_current_texture >= draw_scrap_texture && gl_current_texture < draw_scrap_texture + 2;
  if (vid_is8bit && !alpha && !scrap) {
    Upload8Paletted(pixels, width, height, mipmap);
    return;
  }
  GL_UploadRGBA(tex_converted, width, height, mipmap, alpha);
}

int GL_LoadTexture(const char* identifier, int width, int height, const uint8_t* pixels, bool mipmap, bool alpha) {
  return LoadNamed(identifier, width, height, mipmap, false, [&] {
    // With null pixels the name is still entered and its number bound, but nothing is uploaded
    // here.
    if (pixels != nullptr) GL_Upload8(pixels, width, height, mipmap, alpha);
  });
}

int GL_LoadExternalTexture(const char* identifier, int width, int height, const uint8_t* pixels, bool mipmap,
                           bool alpha, const uint8_t* palette) {
  // Expands through the caller's own palette, so the shared tables play no part. gluBuild2DMipmaps
  // scales to a size GL accepts, so CheckedScaledSize is not needed.
  return LoadNamed(identifier, width, height, mipmap, true, [&] {
    if (pixels == nullptr || palette == nullptr || width <= 0 || height <= 0) return;
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
    for (size_t i = 0; i < static_cast<size_t>(width) * height; ++i)
      std::memcpy(&rgb[i * 3], palette + pixels[i] * 3, 3);
    gluBuild2DMipmaps(GL_TEXTURE_2D, 3, width, height, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    SetFilters(mipmap);
  });
}

int GL_LoadPictureTexture(int width, int height, const uint8_t* pixels) {
  return GL_LoadTexture("", width, height, pixels, false, true);
}

bool Tex_LoadReplacement(const char* path, int texnum, int* width, int* height) {
  // Names come from maps and models: only plain relative names are looked up.
  if (!FS_IsSafeName(path)) return false;
  static constexpr struct {
    const char* extension;
    TImageFormat format;
  } kFiles[] = {{".tga", IMG_TGA}, {".png", IMG_PNG}, {".jpg", IMG_JPEG}};
  for (const auto& file : kFiles) {
    char name[FS_PATHSIZE];
    // A name that fills the buffer may have been cut short, so it is refused rather than looked up
    // as another file.
    if (Str_Format(name, sizeof name, "%s%s", path, file.extension) >= static_cast<int>(sizeof name) - 1) return false;
    std::vector<uint8_t> bytes;
    if (!ReadGameFile(name, &bytes)) continue;
    // The first file that exists decides; one that cannot be read falls
    // back to the built-in pixels.
    TTexImage image;
    char error[256];
    if (bytes.empty() || !Tex_DecodeImage(file.format, bytes, &image, error, sizeof error)) {
      if (bytes.empty()) Str_Format(error, sizeof error, "file is empty or unreadable");
      Con_Write("Couldn't load \"%s\". %s\n", name, error);
      return false;
    }
    GL_UseTexture(texnum);
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    gluBuild2DMipmaps(GL_TEXTURE_2D, 4, image.width, image.height, GL_RGBA, GL_UNSIGNED_BYTE, image.rgba.data());
    *width = image.width;
    *height = image.height;
    return true;
  }
  return false;
}

void GL_SetupTextureCommands() { Cmd_AddCommand("gl_texturemode", GL_TextureMode_f); }

void GL_InstallModelHooks() {
  mod_hooks.loadtexture = LoadTextureHook;
  mod_hooks.loadexternaltexture = LoadExternalHook;
}
