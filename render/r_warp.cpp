// Liquid faces cut into small polygons at load and drawn with a moving sine
// ripple; the sky's two scrolling layers made from the map's sky texture.
#include <cmath>
#include <cstring>

#include "common.h"
#include "host.h"
#include "models/model_internal.h"
#include "r_local.h"

// Liquid faces pass through two stages: at load GL_SplitWarpSurface gathers a face's corners and
// SplitPolygon cuts them recursively into pieces hung on the surface, then at draw time
// R_AddWaterPolys turns those pieces into rippling triangles. The sky is prepared by
// R_LoadSkyTexture, which splits one picture into two textures, and R_DrawSkyChain draws the
// chained surfaces twice, blending the second layer over the first. Cutting relies on two shared
// pointers, warp_face and loadmodel. The texture names here stay 0 until a sky is first loaded and
// are reused by later ones.
int r_sky_solid, r_sky_alpha;

namespace {

// Cutting a convex polygon can leave a half with one point more than the whole had, so this limit
// sits below the buffer size.
constexpr int kMaxSplitPoints = 60;  // a polygon of more points is refused
constexpr int kPointBuffer = 64;     // room while cutting

// One full sine turn of amplitude 8, filled by turb_init's constructor during static
// initialisation: entry 64 is 8, entry 192 is -8.
float turbsin[256];
struct TTurbInit {
  TTurbInit() {
    for (int i = 0; i < 256; i++) turbsin[i] = float(8 * std::sin(2 * MATH_PI * i / 256));
  }
} turb_init;
constexpr double kTurbScale = 256.0 / (2 * MATH_PI);

// Set by GL_SplitWarpSurface and read where SplitPolygon stores a finished piece, which saves
// passing it down the recursion.
TSurface* warp_face;

void BoundPoly(int count, const float* verts, float* mins, float* maxs) {
  for (int k = 0; k < 3; k++) {
    mins[k] = 9999;
    maxs[k] = -9999;
  }
  for (int i = 0; i < count; i++)
    for (int k = 0; k < 3; k++) {
      if (verts[3 * i + k] < mins[k]) mins[k] = verts[3 * i + k];
      if (verts[3 * i + k] > maxs[k]) maxs[k] = verts[3 * i + k];
    }
}

// Cuts on the first axis whose grid plane leaves at least 8 units on both sides, then starts over
// with each half. When no axis qualifies, the polygon is small enough and is stored.
void SplitPolygon(int count, const float* verts) {
  if (count > kMaxSplitPoints)
    Mod_Refuse("a liquid face of %s is too large to cut (numverts = %d)", loadmodel->name, count);
  float mins[3], maxs[3];
  BoundPoly(count, verts, mins, maxs);
  // Values under 8 fall back to 128, which also keeps a zero out of the division below.
  const float size = Cvar_GetValue("gl_subdivide_size") >= 8 ? Cvar_GetValue("gl_subdivide_size") : 128;
  for (int axis = 0; axis < 3; axis++) {
    float m = (mins[axis] + maxs[axis]) * 0.5f;
    // Snaps the cut to the multiple of size nearest the middle. An extent of 0 to 300 with size
    // 128 has its middle at 150 and is cut at 128; the upper part is then cut at 256, giving
    // 0-128, 128-256 and 256-300.
    m = size * std::floor(m / size + 0.5f);
    if (maxs[axis] - m < 8 || m - mins[axis] < 8) continue;
    float front[kPointBuffer][3], back[kPointBuffer][3], dist[kPointBuffer + 1];
    int f = 0, b = 0;
    for (int j = 0; j < count; j++) dist[j] = verts[3 * j + axis] - m;
    // The first distance is repeated at the end so that dist[j + 1] also works for the closing
    // edge.
    dist[count] = dist[0];
    for (int j = 0; j < count; j++) {
      const float* v = verts + 3 * j;
      const float* next = verts + 3 * ((j + 1) % count);
      // One step can add two points to a side, the corner itself and a crossing, so room for both
      // is checked before writing.
      if (f + 2 > kPointBuffer || b + 2 > kPointBuffer)
        Mod_Refuse("a liquid face of %s is too large to cut (numverts = %d)", loadmodel->name, count);
      // A corner exactly on the plane goes to both halves, and its edges then need no crossing
      // point.
      if (dist[j] >= 0) std::memcpy(front[f++], v, sizeof(float) * 3);
      if (dist[j] <= 0) std::memcpy(back[b++], v, sizeof(float) * 3);
      if (dist[j] == 0 || dist[j + 1] == 0) continue;
      if ((dist[j] > 0) != (dist[j + 1] > 0)) {
        // The signs differ here, so the divisor is not zero. Distances 32 and -96 give 0.25, a
        // quarter of the way to the next corner.
        const float frac = dist[j] / (dist[j] - dist[j + 1]);
        for (int k = 0; k < 3; k++) front[f][k] = back[b][k] = v[k] + frac * (next[k] - v[k]);
        f++;
        b++;
      }
    }
    SplitPolygon(f, front[0]);
    SplitPolygon(b, back[0]);
    return;
  }
  TGLPoly* poly = R_AllocPoly(count);
  poly->next = warp_face->polys;
  poly->flags = warp_face->flags;
  warp_face->polys = poly;
  const TTexInfo* tex = warp_face->texinfo;
  for (int i = 0; i < count; i++) {
    float* out = poly->Vert(i);
    std::memcpy(out, verts + 3 * i, sizeof(float) * 3);
    // Texture coordinates stay in texels here, because the ripple is added in texels before
    // R_AddWaterPolys scales by 1/64.
    out[3] = Vec_Dot(verts + 3 * i, tex->vecs[0]);
    out[4] = Vec_Dot(verts + 3 * i, tex->vecs[1]);
    out[5] = out[6] = 0;
  }
}

}  // namespace

void GL_SplitWarpSurface(TSurface* surf) {
  warp_face = surf;
  if (surf->numedges > kMaxSplitPoints)
    Mod_Refuse("a liquid face of %s has too many edges (numverts = %d)", loadmodel->name, surf->numedges);
  float verts[kPointBuffer][3];
  for (int i = 0; i < surf->numedges; i++) {
    // A negative entry means the edge is walked backwards, so the corner is its second vertex: -5
    // takes v[1] of edge 5.
    const int e = loadmodel->surfedges[surf->firstedge + i];
    const TEdge& edge = loadmodel->edges[e >= 0 ? e : -e];
    const float* v = loadmodel->vertexes[e >= 0 ? edge.v[0] : edge.v[1]].position;
    std::memcpy(verts[i], v, sizeof(float) * 3);
  }
  SplitPolygon(surf->numedges, verts[0]);
}

// Unrolls each piece as a fan: v[0] keeps the first corner, v[1] the previous and v[2] the newest,
// so n corners give n - 2 triangles.
void R_AddWaterPolys(const TSurface* surf, TBatch& batch, double realtime) {
  const float rt = float(realtime);
  for (const TGLPoly* p = surf->polys; p; p = p->next) {
    float v[3][VERTEXSIZE];
    for (int i = 0; i < p->numverts; i++) {
      float* out = v[i == 0 ? 0 : (i == 1 ? 1 : 2)];
      const float* in = p->Vert(i);
      std::memcpy(out, in, sizeof(float) * VERTEXSIZE);
      const float os = in[3], ot = in[4];
      // Each coordinate is shifted by a sine of the other one, both taken from the unshifted
      // values. The mask wraps the angle into the table, for negative angles too.
      out[3] = (os + turbsin[Math_Round((ot * 0.125f + rt) * kTurbScale) & 255]) * (1.0f / 64);
      out[4] = (ot + turbsin[Math_Round((os * 0.125f + rt) * kTurbScale) & 255]) * (1.0f / 64);
      if (i >= 2) {
        batch.AddVertex(v[0]);
        batch.AddVertex(v[1]);
        batch.AddVertex(v[2]);
        std::memcpy(v[1], v[2], sizeof v[1]);
      }
    }
  }
}

// --- sky -----------------------------------------------------------------------------------

void R_LoadSkyTexture(TTexture* tx) {
  // The loops below read rows of 256 and fill 128x128 buffers, so no other size can be accepted.
  if (tx->width != 256 || tx->height != 128)
    Mod_Refuse("sky texture %s of %s is %ux%u, not 256x128", tx->name, loadmodel ? loadmodel->name : "?",
               tx->width, tx->height);
  const uint8_t* src = reinterpret_cast<const uint8_t*>(tx) + tx->offsets[0];
  const uint32_t* pal = R_Palette32();
  static uint32_t trans[128 * 128];
  int r = 0, g = 0, b = 0;
  for (int i = 0; i < 128; i++)
    for (int j = 0; j < 128; j++) {
      // The right half of the picture is the solid back layer.
      const uint32_t c = pal[src[i * 256 + j + 128]];
      trans[i * 128 + j] = c;
      const uint8_t* rgba = reinterpret_cast<const uint8_t*>(&c);
      r += rgba[0];
      g += rgba[1];
      b += rgba[2];
    }
  if (!r_sky_solid) r_sky_solid = R_NewTextureName();
  R_Bind(r_sky_solid);
  glTexImage2D(GL_TEXTURE_2D, 0, 3, 128, 128, 0, GL_RGBA, GL_UNSIGNED_BYTE, trans);
  glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  // The average colour of the back layer with zero alpha. Linear filtering mixes neighbouring
  // texels, so cloud edges fade towards the sky's own colour instead of black.
  const uint8_t avg[4] = {uint8_t(r / 16384), uint8_t(g / 16384), uint8_t(b / 16384), 0};
  uint32_t transparent;
  std::memcpy(&transparent, avg, 4);
  for (int i = 0; i < 128; i++)
    for (int j = 0; j < 128; j++) {
      const uint8_t p = src[i * 256 + j];
      trans[i * 128 + j] = p == 0 ? transparent : pal[p];
    }
  if (!r_sky_alpha) r_sky_alpha = R_NewTextureName();
  R_Bind(r_sky_alpha);
  glTexImage2D(GL_TEXTURE_2D, 0, 4, 128, 128, 0, GL_RGBA, GL_UNSIGNED_BYTE, trans);
  glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
}

namespace {

void AddSkyLayer(TSurface* first, float scroll, TBatch& batch) {
  for (TSurface* s = first; s; s = s->texturechain)
    for (const TGLPoly* p = s->polys; p; p = p->next) {
      float v[3][VERTEXSIZE];
      for (int i = 0; i < p->numverts; i++) {
        float* out = v[i == 0 ? 0 : (i == 1 ? 1 : 2)];
        std::memcpy(out, p->Vert(i), sizeof(float) * VERTEXSIZE);
        float dir[3];
        Vec_Subtract(p->Vert(i), r_origin, dir);
        // Stretching the height before normalising flattens the dome, so the layer looks like a
        // wide ceiling.
        dir[2] *= 3;
        const float length = 6 * 63 / Vec_Length(dir);
        out[3] = (scroll + dir[0] * length) * (1.0f / 128);
        out[4] = (scroll + dir[1] * length) * (1.0f / 128);
        if (i >= 2) {
          batch.AddVertex(v[0]);
          batch.AddVertex(v[1]);
          batch.AddVertex(v[2]);
          std::memcpy(v[1], v[2], sizeof v[1]);
        }
      }
    }
}

// Takes off whole repeats of 128 texels, which leaves the picture unchanged but keeps the float
// small and precise: 100 s at speed 8 is 800, less 768, giving 32.
float SkyScroll(double realtime, double speed) {
  const double s = realtime * speed;
  return float(s - (Math_Round(s) & ~127));
}

}  // namespace

void R_DrawSkyChain(TSurface* first) {
  // The batch persists between calls, so it is cleared before each layer is added.
  static TBatch batch;
  R_SelectUnit(0);
  batch.Clear();
  AddSkyLayer(first, SkyScroll(host_realtime, 8), batch);
  R_Bind(r_sky_solid);
  R_DrawBatch(batch, BATCH_TEXTURE);
  batch.Clear();
  AddSkyLayer(first, SkyScroll(host_realtime, 16), batch);
  glEnable(GL_BLEND);
  R_Bind(r_sky_alpha);
  R_DrawBatch(batch, BATCH_TEXTURE);
  glDisable(GL_BLEND);
}
