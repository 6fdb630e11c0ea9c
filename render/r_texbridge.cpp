// The renderer's view of the texture manager: names, binding, uploads and the
// 32-bit palette, in one place so that nothing re-binds what is current.
#include <cstring>
#include <string>
#include <unordered_map>

#include "common.h"
#include "host.h"
#include "r_local.h"

bool r_have_multitexture;

namespace {

int next_name = 1 << 16;  // clear of the texture manager's own names
int bound[2] = {-1, -1};
int unit;
uint32_t palette32[256];
bool palette_ready;
std::unordered_map<std::string, int> named;

int NextPowerOfTwo(int v) {
  int p = 1;
  while (p < v) p <<= 1;
  return p;
}

}  // namespace

int R_NewTextureName() { return next_name++; }

void R_Bind(int texnum) {
  if (unit == 0) R_CaptureTexture(texnum);
  if (bound[unit] == texnum) return;
  bound[unit] = texnum;
  glBindTexture(GL_TEXTURE_2D, GLuint(texnum));
}

void R_ForgetBinding() { bound[0] = bound[1] = -1; }

void R_SelectUnit(int u) {
  if (!r_have_multitexture || u == unit) return;
  unit = u;
  glActiveTexture(GLenum(GL_TEXTURE0 + u));
  glClientActiveTexture(GLenum(GL_TEXTURE0 + u));
}

const uint32_t* R_Palette32() {
  if (!palette_ready && host_palette) {
    for (int i = 0; i < 256; i++) {
      uint8_t c[4] = {host_palette[3 * i], host_palette[3 * i + 1], host_palette[3 * i + 2], uint8_t(i == 255 ? 0 : 255)};
      std::memcpy(&palette32[i], c, 4);
    }
    palette_ready = true;
  }
  return palette32;
}

void R_UploadRGBA(const uint8_t* rgba, int width, int height, bool mipmap, bool alpha) {
  const int sw = NextPowerOfTwo(width), sh = NextPowerOfTwo(height);
  std::vector<uint8_t> scaled;
  const uint8_t* data = rgba;
  if (sw != width || sh != height) {
    scaled.resize(size_t(sw) * size_t(sh) * 4);
    for (int y = 0; y < sh; y++)
      for (int x = 0; x < sw; x++)
        std::memcpy(&scaled[(size_t(y) * size_t(sw) + size_t(x)) * 4],
                    rgba + (size_t(y * height / sh) * size_t(width) + size_t(x * width / sw)) * 4, 4);
    data = scaled.data();
  }
  const GLint format = alpha ? 4 : 3;
  if (mipmap) {
    gluBuild2DMipmaps(GL_TEXTURE_2D, format, sw, sh, GL_RGBA, GL_UNSIGNED_BYTE, data);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
  } else {
    glTexImage2D(GL_TEXTURE_2D, 0, format, sw, sh, 0, GL_RGBA, GL_UNSIGNED_BYTE, data);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  }
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
}

int R_LoadTexture(const char* name, int width, int height, const uint8_t* pixels, bool mipmap, bool alpha) {
  if (name[0]) {
    auto it = named.find(name);
    if (it != named.end()) return it->second;
  }
  const int texnum = R_NewTextureName();
  if (name[0]) named[name] = texnum;
  R_Bind(texnum);
  if (pixels && width > 0 && height > 0) {
    const uint32_t* pal = R_Palette32();
    std::vector<uint32_t> rgba(size_t(width) * size_t(height));
    bool transparent = false;
    for (size_t i = 0; i < rgba.size(); i++) {
      rgba[i] = pal[pixels[i]];
      transparent |= pixels[i] == 255;
    }
    R_UploadRGBA(reinterpret_cast<const uint8_t*>(rgba.data()), width, height, mipmap, alpha && transparent);
  }
  return texnum;
}

int R_LoadExternalTexture(const char* name, int width, int height, const uint8_t* pixels, bool mipmap, bool alpha,
                          const uint8_t*) {
  return R_LoadTexture(name, width, height, pixels, mipmap, alpha);
}
