// Lightmap blocks in memory: where each face's lightmap goes, and how it is
// built from the light samples weighted by their styles plus the dynamic
// lights that reach it. Uploading is the surface drawing's job.
#include <cmath>
#include <cstring>

#include "common.h"
#include "r_local.h"
#include "sys.h"

// Packs face rectangles into square blocks by tracking how full each column is, then sums a face's
// light in one shared integer buffer and writes it as inverted bytes, 0 for full light and 255 for
// none. R_PlaceSurfaceLightmap reserves the rectangle, records it in the face and has
// R_FillLightmap fill it. The block heights have to be cleared before a new set of faces is
// placed, and r_lightmap_pixels has to point to the blocks by then.
TLightmapTexels r_lightmap_texels = LM_LUMINANCE;
// Has to match r_lightmap_texels: 1 for the single-channel formats, 3 for LM_RGB, 4 for LM_RGBA,
// since the texel writer advances by the format and the row stride by this.
int r_lightmap_bytes = 1;
int r_lightmap_heights[MAX_LIGHTMAPS][LIGHTMAP_BLOCK];
uint8_t* r_lightmap_pixels;

namespace {

constexpr int MAX_ACCUM = 65536;  // 18 x 18 samples of 3 channels fit many times over
int light_accum[MAX_ACCUM];

int Channels() { return R_SurfaceSampleChannels(); }

// Adds the dynamic lights marked on the face into the accumulators.
void AddDynamicLights(const TSurface* surf, int smax, int tmax, int channels) {
  const TTexInfo* tex = surf->texinfo;
  for (int n = 0; n < MAX_DLIGHTS; n++) {
    if (!(surf->dlightbits & (1 << n))) continue;
    const TDynamicLight& l = cl_dlights[n];
    const float dist = Vec_Dot(l.origin, surf->plane->normal) - surf->plane->dist;
    const float rad = l.radius - std::fabs(dist);
    if (rad < l.minlight) continue;
    // At this distance along the face the light has faded to minlight; samples from there on get
    // nothing.
    const float reach = rad - l.minlight;
    float impact[3];
    for (int i = 0; i < 3; i++) impact[i] = l.origin[i] - surf->plane->normal[i] * dist;
    const float locals = Vec_Dot(impact, tex->vecs[0]) + tex->vecs[0][3] - surf->texmins[0];
    const float localt = Vec_Dot(impact, tex->vecs[1]) + tex->vecs[1][3] - surf->texmins[1];
    int* dest = light_accum;
    for (int t = 0; t < tmax; t++) {
      const int td = Math_Round(std::fabs(localt - float(t * 16)));
      for (int s = 0; s < smax; s++, dest += channels) {
        const int sd = Math_Round(std::fabs(locals - float(s * 16)));
        // Approximates the distance without a square root: offsets of 40 and 30 give 40 + 15 = 55,
        // where the true value is 50.
        const float d = sd > td ? float(sd) + float(td) * 0.5f : float(td) + float(sd) * 0.5f;
        if (reach <= d) continue;
        const int add = int((rad - d) * 256);
        for (int c = 0; c < channels; c++) dest[c] += add;
      }
    }
  }
}

}  // namespace

int R_SurfaceSampleChannels() { return gl_lightmap_format == LIGHTMAP_RGB ? 3 : 1; }

void R_ClearLightmapBlocks() { std::memset(r_lightmap_heights, 0, sizeof r_lightmap_heights); }

bool R_AllocBlock(int w, int h, int* block, int* x, int* y) {
  if (w < 1 || h < 1 || w > LIGHTMAP_BLOCK || h > LIGHTMAP_BLOCK) return false;
  for (int b = 0; b < MAX_LIGHTMAPS; b++) {
    int* heights = r_lightmap_heights[b];
    // Starting at the full height makes a block with no usable position fail the test below. Only
    // a strictly lower spot replaces the best, so ties go to the leftmost: with heights 4 4 0 0
    // and w = 2, x becomes 2 and y 0.
    int best = LIGHTMAP_BLOCK, bestx = 0;
    for (int i = 0; i <= LIGHTMAP_BLOCK - w; i++) {
      int best2 = 0, j = 0;
      for (; j < w; j++) {
        if (heights[i + j] >= best) break;
        if (heights[i + j] > best2) best2 = heights[i + j];
      }
      if (j == w) {
        bestx = i;
        best = best2;
      }
    }
    if (best + h > LIGHTMAP_BLOCK) continue;
    for (int i = 0; i < w; i++) heights[bestx + i] = best + h;
    *block = b;
    *x = bestx;
    *y = best;
    return true;
  }
  return false;
}

// 0 gives 255, 16384 gives 127 and 32767 gives 0; larger sums and negative ones also give 0, full
// light.
uint8_t R_LightmapByte(int v) { return v >= 0 && v < 32768 ? uint8_t(255 - (v >> 7)) : 0; }

void R_FillLightmap(TSurface* surf, uint8_t* dest, int stride) {
  surf->cacheddlight = surf->dlightframe == r_frame_number;
  // Samples sit 16 units apart with one at both ends, so an extent of 32 needs 3.
  const int smax = (surf->extents[0] >> 4) + 1, tmax = (surf->extents[1] >> 4) + 1;
  const int channels = Channels();
  const int size = smax * tmax;
  const int count = size * channels;
  if (count > MAX_ACCUM) return;  // extents are bounded at load; this keeps the buffer safe regardless
  const TModel* world = cl.worldmodel;
  if (r_fullbright.value != 0 || !world || !world->lightdata) {
    for (int i = 0; i < count; i++) light_accum[i] = 255 * 256;
  } else {
    std::memset(light_accum, 0, sizeof(int) * size_t(count));
    // A face without samples stays at zero here and can be lit by dynamic lights alone.
    if (const uint8_t* lightmap = surf->samples) {
      for (int m = 0; m < BSP_MAX_STYLES && surf->styles[m] != 255; m++) {
        if (surf->styles[m] >= MAX_LIGHT_STYLES) break;  // refused when the map was prepared
        // A sample of 100 at a scale of 264 adds 26400, which by itself ends up as byte 49.
        const int scale = r_style_values[surf->styles[m]];
        surf->cachedlight[m] = scale;
        for (int i = 0; i < count; i++) light_accum[i] += lightmap[i] * scale;
        lightmap += count;
      }
    }
    if (surf->dlightframe == r_frame_number) AddDynamicLights(surf, smax, tmax, channels);
  }
  const int* bl = light_accum;
  for (int t = 0; t < tmax; t++, dest += stride) {
    uint8_t* out = dest;
    for (int s = 0; s < smax; s++, bl += channels) {
      // The map's samples are one or three channels; the texels take what their format holds.
      const int grey = channels == 3 ? (bl[0] + bl[1] + bl[2]) / 3 : bl[0];
      switch (r_lightmap_texels) {
        case LM_LUMINANCE:
        case LM_ALPHA:
        case LM_INTENSITY: *out++ = R_LightmapByte(grey); break;
        case LM_RGB:
          for (int c = 0; c < 3; c++) *out++ = R_LightmapByte(bl[channels == 3 ? c : 0]);
          break;
        case LM_RGBA:
          // Only alpha is written; the other three bytes keep what the buffer held.
          out[3] = R_LightmapByte(grey);
          out += 4;
          break;
        default: Sys_Fatal("Bad lightmap format");
      }
    }
  }
}

void R_PlaceSurfaceLightmap(TSurface* surf) {
  if (surf->flags & (SURF_SKY | SURF_TURB)) return;
  const int smax = (surf->extents[0] >> 4) + 1, tmax = (surf->extents[1] >> 4) + 1;
  int block, x, y;
  if (!R_AllocBlock(smax, tmax, &block, &x, &y)) Sys_Fatal("AllocBlock: full");
  surf->lightmapnum = block;
  surf->lights = x;
  surf->lightt = y;
  const int stride = LIGHTMAP_BLOCK * r_lightmap_bytes;
  uint8_t* base = r_lightmap_pixels + size_t(block) * LIGHTMAP_BLOCK * size_t(stride) + size_t(y) * size_t(stride) +
                  size_t(x) * size_t(r_lightmap_bytes);
  R_FillLightmap(surf, base, stride);
}
