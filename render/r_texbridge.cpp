// The renderer's view of the texture manager: names, binding, uploads and
// the 32-bit palette, all through the manager so that it always knows what
// is bound and nothing re-binds what is current.
#include "gl_texture.h"
#include "r_local.h"
#include "vid.h"

bool r_have_multitexture;

int R_NewTextureName() { return GL_ReserveTextureNames(1); }

void R_Bind(int texnum) {
  R_CaptureTexture(texnum);
  GL_UseTexture(texnum);
}

void R_ForgetBinding() { gl_current_texture = -1; }

void R_SelectUnit(int unit) {
  if (!r_have_multitexture) return;
  GL_SelectTextureUnit(unit);
}

const uint32_t* R_Palette32() { return gl_palette32; }

void R_UploadRGBA(const uint8_t* rgba, int width, int height, bool mipmap, bool alpha) {
  GL_UploadRGBA(reinterpret_cast<const uint32_t*>(rgba), width, height, mipmap, alpha);
}

int R_LoadTexture(const char* name, int width, int height, const uint8_t* pixels, bool mipmap, bool alpha) {
  return GL_LoadTexture(name, width, height, pixels, mipmap, alpha);
}

int R_LoadExternalTexture(const char* name, int width, int height, const uint8_t* pixels, bool mipmap, bool alpha,
                          const uint8_t* palette) {
  return GL_LoadExternalTexture(name, width, height, pixels, mipmap, alpha, palette);
}
