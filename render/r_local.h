// What the renderer's modules share: OpenGL, the frame's state, the
// variables, the polygons of faces and the vertex batches they are drawn in.
#pragma once

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/glu.h>

#include <vector>

#include "cvar.h"
#include "render.h"
#include "view.h"

// --- the texture manager, as the renderer uses it --------------------------------------

int R_NewTextureName();  // one name from the manager's counter, in no table
void R_Bind(int texnum);
void R_ForgetBinding();  // the next bind goes to OpenGL whatever was bound
void R_SelectUnit(int unit);
void R_UploadRGBA(const uint8_t* rgba, int width, int height, bool mipmap, bool alpha);
int R_LoadTexture(const char* name, int width, int height, const uint8_t* pixels, bool mipmap, bool alpha);
int R_LoadExternalTexture(const char* name, int width, int height, const uint8_t* pixels, bool mipmap, bool alpha,
                          const uint8_t* palette);
const uint32_t* R_Palette32();  // 256 colours, bytes R G B A in memory; 255 is transparent
extern bool r_have_multitexture;

// --- variables ---------------------------------------------------------------------------

extern TCvar r_norefresh, r_lightmap, r_fullbright, r_drawentities, r_drawviewmodel, r_shadows, r_mirroralpha,
    r_wateralpha, r_dynamic, r_novis, r_speeds, r_interpolate, gl_finish, gl_clear, gl_texsort, gl_cull,
    gl_smoothmodels, gl_affinemodels, gl_polyblend, gl_flashblend, gl_playermip, gl_nocolors, gl_keeptjunctions,
    gl_reporttjunctions, gl_doubleeys;
extern TCvar gl_ztrick;  // the video layer's

// --- polygons ------------------------------------------------------------------------------

constexpr int VERTEXSIZE = 7;  // x y z, s t, ls lt
struct TGLPoly {
  TGLPoly* next;   // the face's next polygon
  TGLPoly* chain;  // the next polygon in a lightmap chain
  int numverts;
  int flags;
  // The numverts corners, VERTEXSIZE floats each, follow the record in the
  // same allocation (R_AllocPoly).
  float* Vert(int i) { return reinterpret_cast<float*>(this + 1) + i * VERTEXSIZE; }
  const float* Vert(int i) const { return reinterpret_cast<const float*>(this + 1) + i * VERTEXSIZE; }
};
static_assert(sizeof(TGLPoly) % alignof(float) == 0);
TGLPoly* R_AllocPoly(int numverts);

// Triangles gathered for one glDrawArrays: 7 floats a vertex as in TGLPoly,
// or 9 with a colour (r g b a as floats would be waste: colours go apart).
struct TBatch {
  std::vector<float> verts;
  void Clear() { verts.clear(); }
  bool Empty() const { return verts.empty(); }
  int Count() const { return int(verts.size() / VERTEXSIZE); }
  void AddPoly(const TGLPoly* p);  // as a fan of triangles
  void AddVertex(const float* v) { verts.insert(verts.end(), v, v + VERTEXSIZE); }
};
// Draws the batch with the texture coordinates of unit 0 (s t) and, when
// lightcoords is set, s t on unit 0 and ls lt on unit 1; lightonly draws ls lt on unit 0.
enum TBatchCoords { BATCH_TEXTURE, BATCH_BOTH, BATCH_LIGHT, BATCH_NONE };
void R_DrawBatch(const TBatch& batch, TBatchCoords coords);

// --- the frame -----------------------------------------------------------------------------

extern int r_frame_number, r_vis_number, r_dlight_frame;
extern float r_origin[3], vpn[3], vright[3], vup[3];
extern float r_model_origin[3];
extern TPlane r_frustum[4];
extern TClientEntity r_world_entity;
extern TClientEntity* r_current_entity;
extern TLeaf *r_view_leaf, *r_old_view_leaf;
extern int r_brush_polys, r_alias_polys;
extern bool r_mirror_active, r_envmap_mode;
extern TPlane r_mirror_plane;
extern int r_sky_texture_index, r_mirror_texture_index;
extern float r_depth_near, r_depth_far;
extern float r_view_matrix[16];
const float* R_LightSpot();  // where the last light query met the floor
extern int r_player_textures;

bool R_BoxOutsideView(const float* mins, const float* maxs);
void R_ApplyEntityTransform(const TClientEntity* ent);
void R_StoreEfrags(TEntityFragment** head);
void R_RenderScene();
void R_LinkEntityFragments(TClientEntity* ent);
void R_UnlinkEntityFragments(TClientEntity* ent);

// --- surfaces ------------------------------------------------------------------------------

void GL_BuildAllLightmaps();
void R_MarkVisibleLeaves();
void R_DrawWorldModel();
void R_DrawBrushEntity(TClientEntity* ent);
void R_DrawWaterChains();
TTexture* R_TextureAnimation(TTexture* base);
void R_BuildSurfacePolygon(TModel* model, TSurface* surf);
void R_MarkDlightSurfaces(const TDynamicLight* light, int bit, TNode* node, TModel* model);
void R_DrawDlightGlows();
// Lightmap blocks: CPU side, uploaded by the surface drawing.
extern uint8_t* r_lightmap_pixels;  // MAX_LIGHTMAPS blocks
extern int r_lightmap_heights[MAX_LIGHTMAPS][LIGHTMAP_BLOCK];
void R_PlaceSurfaceLightmap(TSurface* surf);
int R_SurfaceSampleChannels();  // 1 for a luminance map, 3 for RGB
// Rebuilds a face's lightmap when its light changed; marks its block's rows dirty.
void R_RefreshLightmap(TSurface* surf);
void R_UploadDirtyLightmap(int block);

// --- liquids and sky -----------------------------------------------------------------------

void GL_SplitWarpSurface(TSurface* surf);
void R_LoadSkyTexture(TTexture* tx);
void R_AddWaterPolys(const TSurface* surf, TBatch& batch, double realtime);
void R_DrawSkyChain(TSurface* first);
extern int r_sky_solid, r_sky_alpha;

// --- entities ------------------------------------------------------------------------------

void R_DrawAliasEntity(TClientEntity* ent, bool weapon);
void R_DrawSpriteEntity(TClientEntity* ent);
void R_InitShadeDots();
void R_InitParticleTexture();
void R_DrawParticles();

// --- the baseline of the time demo benchmark ----------------------------------------------

void R_RegisterCapture();
void R_CaptureFrameStart();
void R_CaptureCheckEnd();
void R_CaptureTexture(int texnum);
void R_CaptureTriangles(const float* verts, int count, int stride);

// --- static entities in the leaves ---------------------------------------------------------

struct TEntityFragment {
  TLeaf* leaf;
  TEntityFragment* leafnext;  // next fragment in the leaf
  TClientEntity* entity;
  TEntityFragment* entnext;   // next fragment of the same entity
};
void R_ClearEntityFragments();
void R_ForgetAliasBlends();

// The window and the virtual screen the view rectangle is measured in.
struct TRenderTarget {
  int width = 640, height = 480;               // pixels of the window
  int virtualwidth = 640, virtualheight = 480;  // units of r_refdef.vrect
};
extern TRenderTarget r_target;
