// The texture manager: named textures (one name loaded twice gives the same
// texture), 8-bit to 32-bit conversion through the palette, power-of-two
// resampling within the size limits, mipmaps, filters, binding state, and
// replacement images (TGA, PNG, JPEG) looked up in the game's "textures/".
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

struct TCvar;

constexpr int MAX_GLTEXTURES = 1024;
constexpr int GL_TEXIDSIZE = 64;
constexpr int GL_MAXTEXELS = 524288;                 // scaled texels of one upload
constexpr int GL_MAXCONVERTED = 640 * 480;           // 8-bit pixels of one upload
constexpr int GL_MAXREPLACEMENTSIZE = 4096;          // width or height of a replacement image

struct TGLTexture {
  int32_t texnum = 0;
  char identifier[GL_TEXIDSIZE] = {};
  int32_t width = 0;
  int32_t height = 0;
  bool mipmap = false;
};

extern TGLTexture gl_textures[MAX_GLTEXTURES];
extern int gl_numtextures;
extern int gl_next_texnum;         // next GL texture name to hand out (from 1)
extern int gl_filter_min;          // GL enum values
extern int gl_filter_max;
extern int gl_solid_components;    // 3
extern int gl_alpha_components;    // 4
extern uint32_t gl_palette32[256]; // bytes in memory R, G, B, A; 255 is transparent
extern uint8_t gl_inverse15[32768];
extern int gl_current_texture;

extern TCvar gl_nobind;
extern TCvar gl_max_size;
extern TCvar gl_picmip;

// Takes a name from gl_next_texnum (for textures outside the table).
int GL_ReserveTextureNames(int count);

int GL_LoadTexture(const char* identifier, int width, int height, const uint8_t* pixels, bool mipmap,
                   bool alpha);
int GL_LoadExternalTexture(const char* identifier, int width, int height, const uint8_t* pixels,
                           bool mipmap, bool alpha, const uint8_t* palette);
// An unnamed, unmipmapped texture with alpha of picture pixels.
int GL_LoadPictureTexture(int width, int height, const uint8_t* pixels);
// Upload into the bound texture.
void GL_Upload8(const uint8_t* pixels, int width, int height, bool mipmap, bool alpha);
void GL_UploadRGBA(const uint32_t* pixels, int width, int height, bool mipmap, bool alpha);
void GL_UseTexture(int texnum);
void GL_SelectTextureUnit(int unit);  // 0 or 1
void GL_BuildPalette32(const uint8_t* palette);
// The scaled size an upload of width x height gets (power of two, picmip,
// gl_max_size).
void GL_ScaledSize(int width, int height, int* scaledwidth, int* scaledheight);

// Registers gl_texturemode (called by Draw_Initialize).
void GL_SetupTextureCommands();
// Installs GL_LoadTexture and GL_LoadExternalTexture into mod_hooks.
void GL_InstallModelHooks();

// Replacement images, decoded to RGBA whatever the file held.
struct TTexImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;  // width * height * 4
};
enum TImageFormat { IMG_TGA, IMG_PNG, IMG_JPEG };
// Decodes a file's bytes; false with a message in error (the path is not
// part of it). Never exits, whatever the bytes.
bool Tex_DecodeImage(TImageFormat format, std::span<const uint8_t> bytes, TTexImage* image, char* error,
                     size_t errorsize);
// Looks a replacement up in the search paths: path without extension, then
// ".tga", ".png", ".jpg" tried in order. Binds texnum and uploads with
// mipmaps on success; a file that is present but cannot be read is
// reported on the console and gives false.
bool Tex_LoadReplacement(const char* pathWithoutExtension, int texnum, int* width, int* height);
