// The world and brush entities: face polygons and lightmaps built once per
// map, the front-to-back walk over the visible leaves, faces gathered by
// texture and drawn in vertex batches, either with both texture units at
// once (batched by texture and lightmap block) or textured first and
// darkened by the lightmaps in a second, blended pass.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "common.h"
#include "console.h"
#include "host.h"
#include "r_local.h"
#include "sys.h"
#include "zone.h"

// Turns brush model faces into polygons with lightmap coordinates and draws them, for the world
// and for entities. GL_BuildAllLightmaps prepares polygons and lightmap textures; a view then
// needs R_MarkVisibleLeaves before R_DrawWorldModel, because the tree walk enters only nodes
// stamped with r_vis_number. Faces are linked through texturechain on their textures, and
// DrawTextureChains first refreshes their lightmaps, then turns the chains into TBatch vertex
// lists that R_DrawBatch submits. Brush entities share those textures, so R_DrawBrushEntity must
// set the world's leftover chains aside. Translucent liquid stays chained until R_DrawWaterChains.
int r_vis_number;

namespace {

struct TDirtyRect {
  int l, t, w, h;
};

// Block i is bound as lightmap_base + i, which relies on R_NewTextureName handing out consecutive
// names.
int lightmap_base;  // first of MAX_LIGHTMAPS texture names
bool lightmap_dirty[MAX_LIGHTMAPS];
TDirtyRect dirty_rect[MAX_LIGHTMAPS];
TGLPoly* lightmap_chains[MAX_LIGHTMAPS];
int lightmap_blocks_used;
int removed_colinear;

GLenum TexelFormat() {
  switch (r_lightmap_texels) {
    case LM_ALPHA: return GL_ALPHA;
    case LM_INTENSITY: return GL_INTENSITY;
    case LM_RGB: return GL_RGB;
    case LM_RGBA: return GL_RGBA;
    default: return GL_LUMINANCE;
  }
}

uint8_t* BlockPixels(int block) {
  return r_lightmap_pixels + size_t(block) * LIGHTMAP_BLOCK * LIGHTMAP_BLOCK * size_t(r_lightmap_bytes);
}

void ResetDirty(int block) {
  lightmap_dirty[block] = false;
  dirty_rect[block] = {LIGHTMAP_BLOCK, LIGHTMAP_BLOCK, 0, 0};
}

void ChooseTexelFormat() {
  r_lightmap_texels = gl_lightmap_format == LIGHTMAP_RGB ? LM_RGB : LM_LUMINANCE;
  static constexpr struct {
    const char* option;
    TLightmapTexels texels;
  } kOptions[] = {{"-lm_1", LM_LUMINANCE}, {"-lm_a", LM_ALPHA}, {"-lm_i", LM_INTENSITY},
                  {"-lm_2", LM_UNPACKED},  {"-lm_3", LM_RGB},   {"-lm_4", LM_RGBA}};
  // There is no break after a match: if several options are given, the one latest in the table
  // wins, so -lm_4 beats -lm_1 whatever their order on the command line.
  for (const auto& o : kOptions)
    if (COM_FindArg(o.option)) r_lightmap_texels = o.texels;
  // Indexed by the TLightmapTexels value, so a change to the order of that enum must be matched
  // here.
  static constexpr int kBytes[] = {1, 1, 1, 3, 4, 2};
  r_lightmap_bytes = kBytes[r_lightmap_texels];
}

// Point i lies on the straight line from its neighbours.
bool Colinear(const TGLPoly* p, int i) {
  const float* prev = p->Vert((i + p->numverts - 1) % p->numverts);
  const float* here = p->Vert(i);
  const float* next = p->Vert((i + 1) % p->numverts);
  float v1[3], v2[3];
  Vec_Subtract(here, prev, v1);
  Vec_Normalize(v1);
  Vec_Subtract(next, prev, v2);
  Vec_Normalize(v2);
  // Compares the unit directions from prev to here and from prev to next: points at x 0, 1 and 4
  // on one axis give (1, 0, 0) twice and match.
  for (int k = 0; k < 3; k++)
    if (std::fabs(v1[k] - v2[k]) > 0.001f) return false;
  return true;
}

void DropColinearPoints(TGLPoly* p) {
  // i stays put after a removal, because the following point has slid into its slot and must be
  // tested too. At least three points are kept, or there would be no triangle left.
  for (int i = 0; i < p->numverts && p->numverts > 3;) {
    if (!Colinear(p, i)) {
      i++;
      continue;
    }
    for (int j = i + 1; j < p->numverts; j++) std::memcpy(p->Vert(j - 1), p->Vert(j), sizeof(float) * VERTEXSIZE);
    p->numverts--;
    removed_colinear++;
  }
}

// --- drawing helpers -------------------------------------------------------------------------

void AddSubmergedPoly(const TGLPoly* p, TBatch& batch, bool ripple) {
  if (!ripple) {
    batch.AddPoly(p);
    return;
  }
  const float rt = float(host_realtime);
  float v[3][VERTEXSIZE];
  // Walks the polygon as a fan with three buffers: v[0] holds the pivot, v[1] the previous point
  // and v[2] the newest. From the third point on, each new one completes a triangle and is then
  // copied to v[1].
  for (int i = 0; i < p->numverts; i++) {
    float* out = v[i == 0 ? 0 : (i == 1 ? 1 : 2)];
    const float* in = p->Vert(i);
    std::memcpy(out, in, sizeof(float) * VERTEXSIZE);
    // Both formulas read the unmoved position, so x and y shift by at most 8 units depending only
    // on place and time, and equal points of neighbouring faces stay together. Height is
    // unchanged.
    out[0] = in[0] + 8 * std::sin(in[1] * 0.05f + rt) * std::sin(in[2] * 0.05f + rt);
    out[1] = in[1] + 8 * std::sin(in[0] * 0.05f + rt) * std::sin(in[2] * 0.05f + rt);
    if (i >= 2) {
      batch.AddVertex(v[0]);
      batch.AddVertex(v[1]);
      batch.AddVertex(v[2]);
      std::memcpy(v[1], v[2], sizeof v[1]);
    }
  }
}

void DrawWaterFace(TSurface* s) {
  static TBatch batch;
  batch.Clear();
  R_AddWaterPolys(s, batch, host_realtime);
  R_DrawBatch(batch, BATCH_TEXTURE);
}

void BindFrame(TTexture* base) { R_Bind(R_TextureAnimation(base)->gltexture); }

// Both units at once: the texture on unit 0, the faces' lightmap blocks on
// unit 1, one batch per run of faces sharing a block.
void DrawChainMultitextured(TSurface* chain) {
  static std::vector<TSurface*> faces;
  static TBatch batch;
  faces.clear();
  for (TSurface* s = chain; s; s = s->texturechain) faces.push_back(s);
  // Grouping by block means one lightmap bind for each block the chain uses; the stable sort keeps
  // chain order within a block.
  std::stable_sort(faces.begin(), faces.end(),
                   [](const TSurface* a, const TSurface* b) { return a->lightmapnum < b->lightmapnum; });
  BindFrame(chain->texinfo->texture);
  glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  R_SelectUnit(1);
  glEnable(GL_TEXTURE_2D);
  // With GL's default black environment colour this scales the texture by one minus the lightmap
  // texel, so a larger texel value means a darker face.
  glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_BLEND);
  for (size_t i = 0; i < faces.size();) {
    const int block = faces[i]->lightmapnum;
    batch.Clear();
    for (; i < faces.size() && faces[i]->lightmapnum == block; i++) {
      r_brush_polys++;
      for (TGLPoly* p = faces[i]->polys; p; p = p->next)
        AddSubmergedPoly(p, batch, (faces[i]->flags & SURF_SUBMERGED) != 0);
    }
    R_Bind(lightmap_base + block);
    R_SelectUnit(0);
    R_DrawBatch(batch, BATCH_BOTH);
    R_SelectUnit(1);
  }
  glDisable(GL_TEXTURE_2D);
  R_SelectUnit(0);
}

// The textured pass of a chain; its polygons join their blocks' lightmap chains.
void DrawChainTextured(TSurface* chain) {
  static TBatch batch;
  batch.Clear();
  BindFrame(chain->texinfo->texture);
  for (TSurface* s = chain; s; s = s->texturechain) {
    r_brush_polys++;
    for (TGLPoly* p = s->polys; p; p = p->next) {
      // Submerged faces go in without the ripple. ApplyLightmaps submits the same vertices again,
      // and positions that differed between the passes would not match in depth.
      batch.AddPoly(p);
      p->chain = lightmap_chains[s->lightmapnum];
      lightmap_chains[s->lightmapnum] = p;
    }
  }
  R_DrawBatch(batch, BATCH_TEXTURE);
}

void DrawChain(TSurface* chain) {
  if (chain->flags & SURF_SKY) {
    R_DrawSkyChain(chain);
    return;
  }
  if (chain->flags & SURF_TURB) {
    BindFrame(chain->texinfo->texture);
    for (TSurface* s = chain; s; s = s->texturechain) {
      r_brush_polys++;
      DrawWaterFace(s);
    }
    return;
  }
  if (r_have_multitexture && gl_texsort.value == 0 && r_fullbright.value == 0) DrawChainMultitextured(chain);
  else DrawChainTextured(chain);
}

// The second pass: every block with polygons darkens what the first drew.
void ApplyLightmaps() {
  if (r_fullbright.value != 0) {
    for (TGLPoly*& c : lightmap_chains) c = nullptr;
    return;
  }
  static TBatch batch;
  glDepthMask(GL_FALSE);
  if (r_lightmap_texels == LM_RGBA) glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  else if (r_lightmap_texels == LM_INTENSITY) {
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glColor4f(0, 0, 0, 1);
  } else {
    // Multiplies the framebuffer by one minus the lightmap: a texel of 0.25 keeps three quarters
    // of the brightness the first pass drew.
    glBlendFunc(GL_ZERO, GL_ONE_MINUS_SRC_COLOR);
  }
  // With r_lightmap set there is no blending, so the lightmaps overwrite the textures and are seen
  // on their own.
  if (r_lightmap.value == 0) glEnable(GL_BLEND);
  for (int i = 0; i < MAX_LIGHTMAPS; i++) {
    if (!lightmap_chains[i]) continue;
    R_Bind(lightmap_base + i);
    batch.Clear();
    for (TGLPoly* p = lightmap_chains[i]; p; p = p->chain) batch.AddPoly(p);
    lightmap_chains[i] = nullptr;
    R_DrawBatch(batch, BATCH_LIGHT);
  }
  glDisable(GL_BLEND);
  if (r_lightmap_texels == LM_INTENSITY) {
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glColor4f(1, 1, 1, 1);
  }
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glDepthMask(GL_TRUE);
}

// Rebuilds the changed lightmaps of every chained face and uploads the
// blocks they dirtied, all before the first face is drawn: a block replaced
// after faces using it were queued makes the driver finish those first.
void RefreshChainedLightmaps(TModel* model) {
  for (int i = 0; i < model->numtextures; i++) {
    const TTexture* t = model->textures[i];
    if (!t) continue;
    for (TSurface* s = t->texturechain; s; s = s->texturechain) R_RefreshLightmap(s);
  }
  for (int block = 0; block < lightmap_blocks_used; block++) {
    if (!lightmap_dirty[block]) continue;
    // R_UploadDirtyLightmap writes to whichever texture is bound, so this bind must come first.
    R_Bind(lightmap_base + block);
    R_UploadDirtyLightmap(block);
  }
}

// Draws every chain of the model's textures and clears them.
void DrawTextureChains(TModel* model, bool world) {
  RefreshChainedLightmaps(model);
  for (int i = 0; i < model->numtextures; i++) {
    TTexture* t = model->textures[i];
    if (!t || !t->texturechain) continue;
    TSurface* chain = t->texturechain;
    // The mirror's chain is held back intact. If no mirror is active yet, its plane is saved and
    // r_mirror_active set; from then on ChainFace leaves this texture out, so a later walk does
    // not chain the mirror again.
    if (world && i == r_mirror_texture_index && r_mirroralpha.value != 1) {
      if (!r_mirror_active) {
        r_mirror_plane = *chain->plane;
        r_mirror_active = true;
      }
      continue;  // drawn by the mirror pass
    }
    if (world && (chain->flags & SURF_TURB) && r_wateralpha.value != 1) continue;  // after the entities
    t->texturechain = nullptr;
    DrawChain(chain);
  }
  // This condition must stay the same as the one in DrawChain: it tells whether faces were lit in
  // a single pass, and only faces drawn by DrawChainTextured need the lightmap pass.
  if (!(r_have_multitexture && gl_texsort.value == 0 && r_fullbright.value == 0)) ApplyLightmaps();
  else for (TGLPoly*& c : lightmap_chains) c = nullptr;
}

void ChainFace(TSurface* s) {
  TTexture* t = s->texinfo->texture;
  if (r_mirror_active && r_mirror_texture_index >= 0 && t == cl.worldmodel->textures[r_mirror_texture_index]) return;
  s->texturechain = t->texturechain;
  t->texturechain = s;
}

void WalkWorldNode(TNode* node) {
  for (;;) {
    if (node->contents == CONTENTS_SOLID || node->visframe != r_vis_number) return;
    if (R_BoxOutsideView(node->minmaxs, node->minmaxs + 3)) return;
    if (node->contents < 0) {
      // contents is negative only for leaves. The cast needs both types to begin with the same
      // fields, so contents, visframe and minmaxs cannot be moved in one of them alone.
      TLeaf* leaf = reinterpret_cast<TLeaf*>(node);
      TSurface** mark = leaf->firstmarksurface;
      for (int i = 0; i < leaf->nummarksurfaces; i++) mark[i]->visframe = r_frame_number;
      if (leaf->efrags) R_StoreEfrags(&leaf->efrags);
      return;
    }
    const TPlane* plane = node->plane;
    // Axis-aligned planes need just one subtraction: with type 0, dist 64 and the viewer at x 100,
    // dot is 36 and side is 0.
    const float dot = plane->type < 3 ? r_model_origin[plane->type] - plane->dist
                                      : Vec_Dot(r_model_origin, plane->normal) - plane->dist;
    const int side = dot >= 0 ? 0 : 1;
    // The near side goes first because its leaves stamp their faces with r_frame_number, and the
    // loop below takes a face of this node only if it carries that stamp. This also gives the
    // front-to-back order.
    WalkWorldNode(node->children[side]);
    TSurface* surf = cl.worldmodel->surfaces + node->firstsurface;
    for (int i = 0; i < node->numsurfaces; i++, surf++) {
      if (surf->visframe != r_frame_number) continue;
      // A face is chained only when the viewer is on the side it faces: dot below zero must pair
      // with SURF_BACK. Submerged faces skip the test and are drawn from either side.
      if (!(surf->flags & SURF_SUBMERGED) && (dot < 0) != ((surf->flags & SURF_BACK) != 0)) continue;
      ChainFace(surf);
    }
    node = node->children[!side];
  }
}

}  // namespace

TGLPoly* R_AllocPoly(int numverts) {
  const int size = int(sizeof(TGLPoly)) + numverts * VERTEXSIZE * int(sizeof(float));
  auto* p = static_cast<TGLPoly*>(Hunk_Alloc(size, "glpoly"));
  p->numverts = numverts;
  return p;
}

void TBatch::AddPoly(const TGLPoly* p) {
  // A fan around point 0: five points give triangles 0-1-2, 0-2-3 and 0-3-4. Fewer than three
  // points add nothing.
  for (int i = 2; i < p->numverts; i++) {
    AddVertex(p->Vert(0));
    AddVertex(p->Vert(i - 1));
    AddVertex(p->Vert(i));
  }
}

void R_DrawBatch(const TBatch& batch, TBatchCoords coords) {
  if (batch.Empty()) return;
  const float* v = batch.verts.data();
  const GLsizei stride = VERTEXSIZE * sizeof(float);
  // The light pass repeats triangles that the textured pass has already captured.
  if (coords != BATCH_LIGHT) R_CaptureTriangles(v, batch.Count(), VERTEXSIZE);
  glEnableClientState(GL_VERTEX_ARRAY);
  glVertexPointer(3, GL_FLOAT, stride, v);
  if (coords != BATCH_NONE) {
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glTexCoordPointer(2, GL_FLOAT, stride, v + (coords == BATCH_LIGHT ? 5 : 3));
  }
  if (coords == BATCH_BOTH) {
    glClientActiveTexture(GL_TEXTURE1);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glTexCoordPointer(2, GL_FLOAT, stride, v + 5);
  }
  glDrawArrays(GL_TRIANGLES, 0, batch.Count());
  // Undone in reverse: the array of unit 1 goes off while that unit is still selected, and unit 0
  // is selected again before its own array is disabled.
  if (coords == BATCH_BOTH) {
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glClientActiveTexture(GL_TEXTURE0);
  }
  if (coords != BATCH_NONE) glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  glDisableClientState(GL_VERTEX_ARRAY);
}

void R_BuildSurfacePolygon(TModel* model, TSurface* surf) {
  TGLPoly* poly = R_AllocPoly(surf->numedges);
  poly->next = surf->polys;
  poly->flags = surf->flags;
  surf->polys = poly;
  const TTexInfo* tex = surf->texinfo;
  const float w = float(tex->texture->width), h = float(tex->texture->height);
  for (int i = 0; i < surf->numedges; i++) {
    const int e = model->surfedges[surf->firstedge + i];
    // A negative index means the edge is walked backwards, so the face's point is its second end:
    // -7 uses v[1] of edge 7, while 7 uses v[0].
    const TEdge& edge = model->edges[e >= 0 ? e : -e];
    const float* v = model->vertexes[e > 0 ? edge.v[0] : edge.v[1]].position;
    float* out = poly->Vert(i);
    std::memcpy(out, v, sizeof(float) * 3);
    const float s = Vec_Dot(v, tex->vecs[0]) + tex->vecs[0][3];
    const float t = Vec_Dot(v, tex->vecs[1]) + tex->vecs[1][3];
    out[3] = s / w;
    out[4] = t / h;
    // A light sample covers 16 texture units, and the 8 aims at the middle of a sample. With
    // lights 10 and s 32 past texmins, (160 + 32 + 8) / 16 is 12.5 samples into the block. The
    // face must have its place in the block before this runs.
    out[5] = (float(surf->lights * 16) + (s - surf->texmins[0]) + 8) / (LIGHTMAP_BLOCK * 16);
    out[6] = (float(surf->lightt * 16) + (t - surf->texmins[1]) + 8) / (LIGHTMAP_BLOCK * 16);
  }
  // Submerged faces keep such points because the ripple moves each one by itself, so the edge does
  // not stay straight.
  if (gl_keeptjunctions.value == 0 && !(surf->flags & SURF_SUBMERGED)) DropColinearPoints(poly);
}

void GL_BuildAllLightmaps() {
  R_ClearLightmapBlocks();
  r_frame_number = 1;
  if (!lightmap_base) {
    lightmap_base = R_NewTextureName();
    for (int i = 1; i < MAX_LIGHTMAPS; i++) R_NewTextureName();
  }
  // Must run before the buffer is sized, which depends on the r_lightmap_bytes set here.
  ChooseTexelFormat();
  static std::vector<uint8_t> pixels;
  pixels.assign(size_t(MAX_LIGHTMAPS) * LIGHTMAP_BLOCK * LIGHTMAP_BLOCK * size_t(r_lightmap_bytes), 0);
  r_lightmap_pixels = pixels.data();
  removed_colinear = 0;
  for (int j = 1; j < MAX_MODELS; j++) {
    TModel* m = cl.model_precache[j];
    if (!m) break;
    // A name starting with '*' is an inline submodel whose faces are a range of the world's own
    // array; building it too would place those faces twice.
    if (m->name[0] == '*' || m->type != mod_brush || !m->surfaces) continue;
    for (int i = 0; i < m->numsurfaces; i++) {
      TSurface* s = &m->surfaces[i];
      R_PlaceSurfaceLightmap(s);
      if (!(s->flags & SURF_TURB)) R_BuildSurfacePolygon(m, s);
    }
  }
  if (gl_reporttjunctions.value != 0) Con_Write("%d points on straight edges removed\n", removed_colinear);
  lightmap_blocks_used = 0;
  // A block whose first column has height zero counts as empty and ends the loop, so blocks must
  // be filled in order from 0.
  for (int i = 0; i < MAX_LIGHTMAPS && r_lightmap_heights[i][0]; i++) {
    lightmap_blocks_used = i + 1;
    ResetDirty(i);
    R_Bind(lightmap_base + i);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexImage2D(GL_TEXTURE_2D, 0, r_lightmap_bytes == 2 ? 1 : r_lightmap_bytes, LIGHTMAP_BLOCK, LIGHTMAP_BLOCK, 0,
                 TexelFormat(), GL_UNSIGNED_BYTE, BlockPixels(i));
  }
}

void R_RefreshLightmap(TSurface* s) {
  if (r_dynamic.value == 0 || (s->flags & (SURF_SKY | SURF_TURB))) return;
  // Rebuilds when a dynamic light touched the face this frame, when the stored map still contains
  // one that has to come out, or when a light style differs from the value last used. The style
  // list ends at 255.
  bool changed = s->dlightframe == r_frame_number || s->cacheddlight;
  for (int m = 0; !changed && m < BSP_MAX_STYLES && s->styles[m] != 255; m++)
    if (s->styles[m] < MAX_LIGHT_STYLES && r_style_values[s->styles[m]] != s->cachedlight[m]) changed = true;
  if (!changed) return;
  const int block = s->lightmapnum;
  const int smax = (s->extents[0] >> 4) + 1, tmax = (s->extents[1] >> 4) + 1;
  lightmap_dirty[block] = true;
  TDirtyRect& r = dirty_rect[block];
  // The far edges are worked out before l and t move, since they depend on the old corner.
  const int right = std::max(r.l + r.w, s->lights + smax), bottom = std::max(r.t + r.h, s->lightt + tmax);
  r.l = std::min(r.l, s->lights);
  r.t = std::min(r.t, s->lightt);
  r.w = right - r.l;
  r.h = bottom - r.t;
  const int stride = LIGHTMAP_BLOCK * r_lightmap_bytes;
  R_FillLightmap(s, BlockPixels(block) + size_t(s->lightt) * size_t(stride) + size_t(s->lights) * size_t(r_lightmap_bytes),
                 stride);
}

void R_UploadDirtyLightmap(int block) {
  if (!lightmap_dirty[block]) return;
  const TDirtyRect& r = dirty_rect[block];
  const int stride = LIGHTMAP_BLOCK * r_lightmap_bytes;
  // Sends whole rows from the first changed one, because the source rows follow each other without
  // gaps only at full block width.
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, r.t, LIGHTMAP_BLOCK, r.h, TexelFormat(), GL_UNSIGNED_BYTE,
                  BlockPixels(block) + size_t(r.t) * size_t(stride));
  ResetDirty(block);
}

void R_MarkVisibleLeaves() {
  if (r_mirror_active) return;
  // The marks depend only on the view leaf, so they are reused while it stays the same. Raising
  // r_vis_number makes older marks stale without clearing them.
  if (r_old_view_leaf == r_view_leaf && r_novis.value == 0) return;
  r_vis_number++;
  r_old_view_leaf = r_view_leaf;
  TModel* world = cl.worldmodel;
  static std::vector<uint8_t> all;
  const uint8_t* vis;
  if (r_novis.value != 0 || !r_view_leaf) {
    all.assign(size_t(world->numleafs + 7) / 8 + 1, 0xff);
    vis = all.data();
  } else {
    vis = Mod_LeafVisibility(r_view_leaf, world);
  }
  const int leaves = std::min(world->numleafs, world->totalleafs - 1);  // records past leaf 0
  for (int i = 0; i < leaves; i++) {
    // Bit i stands for leaf i + 1, as leaf 0 has no bit: i = 10 is bit 2 of byte 1 and marks leaf
    // 11.
    if (!(vis[i >> 3] & (1 << (i & 7)))) continue;
    TNode* node = reinterpret_cast<TNode*>(&world->leafs[i + 1]);
    do {
      // A node already marked has its ancestors marked too, so the climb can stop.
      if (node->visframe == r_vis_number) break;
      node->visframe = r_vis_number;
      node = node->parent;
    } while (node);
  }
}

TTexture* R_TextureAnimation(TTexture* base) {
  if (r_current_entity && r_current_entity->frame && base->alternate) base = base->alternate;
  if (!base->animtotal) return base;
  // The place in the cycle, in tenths of a second: with animtotal 20, 3.3 seconds gives 33 % 20 =
  // 13, and the frame with animmin <= 13 < animmax is chosen.
  int reletive = Math_Round(cl.time * 10) % base->animtotal;
  if (reletive < 0) reletive += base->animtotal;
  int count = 0;
  while (base->animmin > reletive || base->animmax <= reletive) {
    base = base->animnext;
    if (!base) Sys_Fatal("R_TextureAnimation: broken cycle");
    if (++count > 100) Sys_Fatal("R_TextureAnimation: infinite cycle");
  }
  return base;
}

void R_DrawWorldModel() {
  r_world_entity.model = cl.worldmodel;
  r_current_entity = &r_world_entity;
  Vec_Copy(r_origin, r_model_origin);
  R_ForgetBinding();
  glColor3f(1, 1, 1);
  for (TGLPoly*& c : lightmap_chains) c = nullptr;
  WalkWorldNode(cl.worldmodel->nodes);
  DrawTextureChains(cl.worldmodel, true);
}

void R_DrawWaterChains() {
  if (r_wateralpha.value == 1) return;
  TModel* world = cl.worldmodel;
  glLoadMatrixf(r_view_matrix);
  glEnable(GL_BLEND);
  glColor4f(1, 1, 1, r_wateralpha.value);
  glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  for (int i = 0; i < world->numtextures; i++) {
    TTexture* t = world->textures[i];
    if (!t || !t->texturechain || !(t->texturechain->flags & SURF_TURB)) continue;
    TSurface* chain = t->texturechain;
    t->texturechain = nullptr;
    BindFrame(chain->texinfo->texture);
    for (TSurface* s = chain; s; s = s->texturechain) DrawWaterFace(s);
  }
  glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  glColor4f(1, 1, 1, 1);
  glDisable(GL_BLEND);
}

void R_DrawBrushEntity(TClientEntity* ent) {
  TModel* model = ent->model;
  r_current_entity = ent;
  R_ForgetBinding();
  const bool rotated = ent->angles[0] || ent->angles[1] || ent->angles[2];
  float mins[3], maxs[3];
  for (int i = 0; i < 3; i++) {
    // The corners of a turned model can leave its own box, so a cube of the model's radius around
    // the origin is tested instead.
    mins[i] = rotated ? ent->origin[i] - model->radius : ent->origin[i] + model->mins[i];
    maxs[i] = rotated ? ent->origin[i] + model->radius : ent->origin[i] + model->maxs[i];
  }
  if (R_BoxOutsideView(mins, maxs)) return;
  glColor3f(1, 1, 1);
  for (TGLPoly*& c : lightmap_chains) c = nullptr;
  Vec_Subtract(r_origin, ent->origin, r_model_origin);
  if (rotated) {
    float temp[3], forward[3], right[3], up[3];
    Vec_Copy(r_model_origin, temp);
    AngleToVectors(ent->angles, forward, right, up);
    r_model_origin[0] = Vec_Dot(temp, forward);
    // Brings the viewer into the model's own space, where its planes are defined. The sign flips
    // because the y axis points left while this vector points right.
    r_model_origin[1] = -Vec_Dot(temp, right);
    r_model_origin[2] = Vec_Dot(temp, up);
  }
  if (model->firstmodelsurface != 0 && gl_flashblend.value == 0) {
    for (int k = 0; k < MAX_DLIGHTS; k++) {
      const TDynamicLight& l = cl_dlights[k];
      if (l.die < cl.time || !l.radius) continue;
      // Has to happen before DrawTextureChains, where R_RefreshLightmap looks at the marks.
      R_MarkDlightSurfaces(&l, 1 << k, model->nodes + model->hulls[0].firstclipnode, model);
    }
  }
  glPushMatrix();
  ent->angles[0] = -ent->angles[0];
  R_ApplyEntityTransform(ent);
  ent->angles[0] = -ent->angles[0];
  // The model shares the world's textures, whose chains may still hold the
  // world's translucent liquids (drawn after the entities): set them aside so
  // that they are neither drawn with this model's transform nor lost.
  std::vector<TSurface*> pending(model->numtextures > 0 ? model->numtextures : 0);
  for (int i = 0; i < model->numtextures; i++)
    if (TTexture* t = model->textures[i]) {
      pending[i] = t->texturechain;
      t->texturechain = nullptr;
    }
  TSurface* surf = model->surfaces + model->firstmodelsurface;
  for (int i = 0; i < model->nummodelsurfaces; i++, surf++) {
    const TPlane* p = surf->plane;
    const float dot = Vec_Dot(r_model_origin, p->normal) - p->dist;
    // The viewer must be more than 0.01 units in front of the face's plane, so a face seen edge-on
    // is left out.
    if (((surf->flags & SURF_BACK) && dot < -0.01f) || (!(surf->flags & SURF_BACK) && dot > 0.01f)) {
      TTexture* t = surf->texinfo->texture;
      surf->texturechain = t->texturechain;
      t->texturechain = surf;
    }
  }
  DrawTextureChains(model, false);
  for (int i = 0; i < model->numtextures; i++)
    if (TTexture* t = model->textures[i]) t->texturechain = pending[i];
  glPopMatrix();
}
