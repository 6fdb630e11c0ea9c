// Light styles, the dynamic lights pushed into the faces they reach, the
// light of the floor below a point (alias models are lit by it) and the
// additive glows that stand in for dynamic lightmaps.
#include <cmath>

#include "common.h"
#include "r_local.h"

// Computes style brightness, marks the faces dynamic lights may touch, and answers how bright the
// floor under a point is. R_AnimateLightStyles has to run before R_LightLevelAt, whose trace
// scales each lightmap by r_style_values. Depending on gl_flashblend, dynamic lights are either
// marked into surfaces or drawn as glows, and both ways advance r_dlight_frame. A trace also
// leaves its crossing point in light_spot, which R_LightSpot hands out until a later trace
// replaces it.
int r_style_values[MAX_LIGHT_STYLES];
int r_dlight_frame;

void R_AnimateLightStyles(double clienttime) {
  const int i = Math_Round(clienttime * 10);
  for (int j = 0; j < MAX_LIGHT_STYLES; j++) {
    const TLightStyle& s = cl_lightstyle[j];
    if (s.length <= 0) {
      r_style_values[j] = 256;
      continue;
    }
    int k = i % s.length;
    if (k < 0) k += s.length;
    // Styles step ten letters a second and repeat: at tick 7 a map of length 3 shows letter 1. 'a'
    // is dark and 'm' gives 12 * 22 = 264, just above the 256 that leaves a lightmap unchanged.
    r_style_values[j] = (s.map[k] - 'a') * 22;
  }
}

void R_MarkDlightSurfaces(const TDynamicLight* light, int bit, TNode* node, TModel* model) {
  while (node->contents >= 0) {
    const TPlane* plane = node->plane;
    const float d = Vec_Dot(light->origin, plane->normal) - plane->dist;
    if (d > light->radius) {
      node = node->children[0];
      continue;
    }
    if (d < -light->radius) {
      node = node->children[1];
      continue;
    }
    TSurface* surf = model->surfaces + node->firstsurface;
    for (int i = 0; i < node->numsurfaces; i++, surf++) {
      // The first light to reach a surface under a new stamp drops its old bits; later lights add
      // theirs. The caller must therefore set r_dlight_frame once before marking the whole set.
      if (surf->dlightframe != r_dlight_frame) {
        surf->dlightbits = 0;
        surf->dlightframe = r_dlight_frame;
      }
      surf->dlightbits |= bit;
    }
    R_MarkDlightSurfaces(light, bit, node->children[0], model);
    node = node->children[1];
  }
}

void R_MarkAllDlights() {
  if (gl_flashblend.value != 0 || !cl.worldmodel || !cl.worldmodel->nodes) return;
  r_dlight_frame = r_frame_number + 1;
  for (int i = 0; i < MAX_DLIGHTS; i++) {
    const TDynamicLight& l = cl_dlights[i];
    if (l.die < cl.time || l.radius == 0) continue;
    // Each light slot owns one bit, so MAX_DLIGHTS must not exceed the bits of an int.
    R_MarkDlightSurfaces(&l, 1 << i, cl.worldmodel->nodes, cl.worldmodel);
  }
}

namespace {

float light_spot[3];

// The light of the first face crossed going down from start to end, -1 for none.
int TraceLightPoint(const TModel* model, TNode* node, const float* start, const float* end) {
  if (node->contents < 0) return -1;
  const TPlane* plane = node->plane;
  const float front = Vec_Dot(start, plane->normal) - plane->dist;
  const float back = Vec_Dot(end, plane->normal) - plane->dist;
  const int side = front < 0;
  if ((back < 0) == side) return TraceLightPoint(model, node->children[side], start, end);
  // The ends lie on different sides, so the divisor is never zero. From 64 above a floor to 1984
  // below it, frac is 64 / 2048 and mid lands on the plane.
  const float frac = front / (front - back);
  float mid[3];
  for (int i = 0; i < 3; i++) mid[i] = start[i] + (end[i] - start[i]) * frac;
  int r = TraceLightPoint(model, node->children[side], start, mid);
  // The near half is searched first, and a hit returns before light_spot is written, so the point
  // of the nearest face survives. A face without samples returns 0, which also ends the search,
  // unlike -1.
  if (r >= 0) return r;
  Vec_Copy(mid, light_spot);
  const int channels = model->lightsize > 0 && gl_lightmap_format == LIGHTMAP_RGB ? 3 : 1;
  const TSurface* surf = model->surfaces + node->firstsurface;
  for (int i = 0; i < node->numsurfaces; i++, surf++) {
    if (surf->flags & SURF_TILED) continue;
    const TTexInfo* tex = surf->texinfo;
    const int s = Math_Round(Vec_Dot(mid, tex->vecs[0]) + tex->vecs[0][3]);
    const int t = Math_Round(Vec_Dot(mid, tex->vecs[1]) + tex->vecs[1][3]);
    if (s < surf->texmins[0] || t < surf->texmins[1]) continue;
    const int ds = s - surf->texmins[0], dt = t - surf->texmins[1];
    if (ds > surf->extents[0] || dt > surf->extents[1]) continue;
    if (!surf->samples) return 0;
    // Light samples are 16 texture units apart with one extra at the edge, so an extent of 32 has
    // 3 per row. Each style's lightmap follows the previous one, size bytes further on.
    const int smax = (surf->extents[0] >> 4) + 1, tmax = (surf->extents[1] >> 4) + 1;
    const size_t size = size_t(smax) * size_t(tmax) * size_t(channels);
    const uint8_t* lightmap = surf->samples + size_t((dt >> 4) * smax + (ds >> 4)) * size_t(channels);
    int sum = 0;
    for (int m = 0; m < BSP_MAX_STYLES && surf->styles[m] != 255; m++) {
      if (surf->styles[m] >= MAX_LIGHT_STYLES) break;
      int sample = channels == 3 ? (lightmap[0] + lightmap[1] + lightmap[2]) / 3 : lightmap[0];
      sum += sample * r_style_values[surf->styles[m]];
      lightmap += size;
    }
    return sum >> 8;
  }
  return TraceLightPoint(model, node->children[!side], mid, end);
}

}  // namespace

const float* R_LightSpot() { return light_spot; }

int R_LightLevelAt(const float* p) {
  const TModel* world = cl.worldmodel;
  if (!world || !world->lightdata || !world->nodes) return 255;
  const float end[3] = {p[0], p[1], p[2] - 2048};
  int r = TraceLightPoint(world, world->nodes, p, end);
  return r < 0 ? 0 : r;
}

void R_DrawDlightGlows() {
  if (gl_flashblend.value == 0) return;
  r_dlight_frame = r_frame_number + 1;
  glDepthMask(GL_FALSE);
  glDisable(GL_TEXTURE_2D);
  glShadeModel(GL_SMOOTH);
  glEnable(GL_BLEND);
  glBlendFunc(GL_ONE, GL_ONE);
  for (const TDynamicLight& l : cl_dlights) {
    if (l.die < cl.time || l.radius == 0) continue;
    const float rad = l.radius * 0.35f;
    glBegin(GL_TRIANGLE_FAN);
    glColor3f(0.2f, 0.1f, 0.0f);
    float v[3];
    for (int j = 0; j < 3; j++) v[j] = l.origin[j] - vpn[j] * rad;
    glVertex3fv(v);
    glColor3f(0, 0, 0);
    // Seventeen rim points make the last meet the first and close the circle. The black rim adds
    // nothing under additive blending, so the glow fades out.
    for (int i = 16; i >= 0; i--) {
      const float a = float(i / 16.0 * MATH_PI * 2);
      for (int j = 0; j < 3; j++) v[j] = l.origin[j] + vright[j] * std::cos(a) * rad + vup[j] * std::sin(a) * rad;
      glVertex3fv(v);
    }
    glEnd();
  }
  glColor3f(1, 1, 1);
  glDisable(GL_BLEND);
  glEnable(GL_TEXTURE_2D);
  // The shadow in R_DrawAliasEntity enables blending without choosing a function, so it depends on
  // this one being put back.
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glDepthMask(GL_TRUE);
}
