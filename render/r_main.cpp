// One 3D view: buffers, projection and frustum, the world, the entities, the
// weapon, the deferred liquids, the mirror pass and the screen tint; the
// static entities kept in the leaves that hold them.
#include <cmath>
#include <cstring>

#include "common.h"
#include "console.h"
#include "r_local.h"
#include "sound.h"
#include "sys.h"

// Draws a frame by running R_RenderScene for the player's eye and, when a mirror was met, a second
// time from the reflected eye. Both passes take their input from r_refdef and rebuild the view
// axes, frustum and matrices from it, so whatever must outlive the second pass is saved first. The
// depth range chosen by ClearBuffers is shared by the later steps. Static entities hang on two
// linked lists at once, one per leaf and one per entity, built from a fixed pool; R_StoreEfrags
// turns the leaf lists into entries of cl_visedicts.
int r_frame_number;
float r_origin[3], vpn[3], vright[3], vup[3];
float r_model_origin[3];
TPlane r_frustum[4];
TClientEntity r_world_entity;
TClientEntity* r_current_entity;
TLeaf *r_view_leaf, *r_old_view_leaf;
int r_brush_polys, r_alias_polys;
bool r_mirror_active, r_envmap_mode;
TPlane r_mirror_plane;
int r_sky_texture_index = -1, r_mirror_texture_index = -1;
float r_depth_near, r_depth_far;
float r_view_matrix[16];
TRenderTarget r_target;

namespace {

constexpr int ITEM_INVISIBILITY = 1 << 19;
constexpr int STAT_HEALTH = 0;

TEntityFragment efrag_pool[MAX_EFRAGS];
TEntityFragment* free_efrags;
int ztrick_frame;
TEntityFragment** efrag_tail;  // where the entity being linked takes its next fragment
TClientEntity* efrag_entity;
float efrag_mins[3], efrag_maxs[3];
void* efrag_topnode;

void BuildFrustum() {
  // At 90 degrees the side planes lie 45 degrees off the view axis, so sums of axes will do. These
  // normals have length 1.41, which side tests tolerate because dist is computed from the same
  // normal.
  if (r_refdef.fov_x == 90) {
    for (int i = 0; i < 3; i++) {
      r_frustum[0].normal[i] = vpn[i] + vright[i];
      r_frustum[1].normal[i] = vpn[i] - vright[i];
      r_frustum[2].normal[i] = vpn[i] + vup[i];
      r_frustum[3].normal[i] = vpn[i] - vup[i];
    }
  } else {
    // A field of view of 110 turns the forward vector by 90 - 55 = 35 degrees, giving a normal
    // that points into the view.
    Vec_RotateAround(r_frustum[0].normal, vup, vpn, -(90 - r_refdef.fov_x / 2));
    Vec_RotateAround(r_frustum[1].normal, vup, vpn, 90 - r_refdef.fov_x / 2);
    Vec_RotateAround(r_frustum[2].normal, vright, vpn, 90 - r_refdef.fov_y / 2);
    Vec_RotateAround(r_frustum[3].normal, vright, vpn, -(90 - r_refdef.fov_y / 2));
  }
  for (TPlane& p : r_frustum) {
    p.type = PLANE_ANYZ;
    p.dist = Vec_Dot(r_origin, p.normal);
    p.signbits = Plane_SignBits(p.normal);
  }
}

void SetupProjection() {
  const TRefRect& r = r_refdef.vrect;
  const int W = r_target.width, H = r_target.height;
  const int VW = r_target.virtualwidth > 0 ? r_target.virtualwidth : W;
  const int VH = r_target.virtualheight > 0 ? r_target.virtualheight : H;
  // Scales virtual units to window pixels: with a window 1280 wide and a virtual width of 640, x
  // 10 and width 300 become the edges 20 and 620.
  int x = r.x * W / VW, x2 = (r.x + r.width) * W / VW;
  // OpenGL counts rows from the bottom and vrect from the top, so y is the upper edge and y2 the
  // lower one.
  int y = (VH - r.y) * H / VH, y2 = (VH - (r.y + r.height)) * H / VH;
  if (x > 0) x--;
  if (x2 < W) x2++;
  if (y2 < 0) y2--;
  if (y < H) y++;
  int w = x2 - x, h = y - y2;
  if (r_envmap_mode) {
    x = y2 = 0;
    w = h = 256;
  }
  glViewport(x, y2, w, h);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  const float aspect = r.height > 0 ? float(r.width) / float(r.height) : 1;
  // Half the vertical angle in radians, measured on the near plane at 4: a fov_y of 90 gives ymax
  // 4.
  const double ymax = 4 * std::tan(r_refdef.fov_y * MATH_PI / 360);
  const double xmax = ymax * aspect;
  glFrustum(-xmax, xmax, -ymax, ymax, 4, 4096);
  // Flipping one axis turns the reflected view the right way round but reverses the winding of
  // polygons, so the culled side has to change with it.
  if (r_mirror_active) {
    if (r_mirror_plane.normal[2]) glScalef(1, -1, 1);
    else glScalef(-1, 1, 1);
    glCullFace(GL_BACK);
  } else {
    glCullFace(GL_FRONT);
  }
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  // These two turns take the engine's axes, x forward and z up, to OpenGL's, which looks along -z
  // with y up.
  glRotatef(-90, 1, 0, 0);
  glRotatef(90, 0, 0, 1);
  glRotatef(-r_refdef.viewangles[2], 1, 0, 0);
  glRotatef(-r_refdef.viewangles[0], 0, 1, 0);
  glRotatef(-r_refdef.viewangles[1], 0, 0, 1);
  glTranslatef(-r_refdef.vieworg[0], -r_refdef.vieworg[1], -r_refdef.vieworg[2]);
  glGetFloatv(GL_MODELVIEW_MATRIX, r_view_matrix);
  if (gl_cull.value != 0) glEnable(GL_CULL_FACE);
  else glDisable(GL_CULL_FACE);
  glDisable(GL_BLEND);
  glDisable(GL_ALPHA_TEST);
  glEnable(GL_DEPTH_TEST);
  glEnable(GL_TEXTURE_2D);
}

void BeginView() {
  if (cl.maxclients > 1 && r_fullbright.value != 0) Cvar_Set("r_fullbright", "0");
  R_AnimateLightStyles(cl.time);
  // Marks such as an entity's visframe are compared with this number, so raising it makes the
  // previous pass's marks stale without clearing them. The mirror pass gets a number of its own.
  r_frame_number++;
  Vec_Copy(r_refdef.vieworg, r_origin);
  AngleToVectors(r_refdef.viewangles, vpn, vright, vup);
  r_old_view_leaf = r_view_leaf;
  r_view_leaf = Mod_PointInLeaf(r_origin, cl.worldmodel);
  V_TintForContents(r_view_leaf ? r_view_leaf->contents : CONTENTS_EMPTY);
  V_ComputeBlend(cl.cshifts, gl_cshiftpercent.value, v_blend);
  r_brush_polys = r_alias_polys = 0;
}

void ClearBuffers() {
  const GLbitfield colour = gl_clear.value != 0 ? GL_COLOR_BUFFER_BIT : 0;
  // The main view keeps to the near half of the depth range; DrawMirrorView puts the reflection in
  // the far half.
  if (r_mirroralpha.value != 1) {
    glClear(colour | GL_DEPTH_BUFFER_BIT);
    r_depth_near = 0;
    r_depth_far = 0.5f;
    glDepthFunc(GL_LEQUAL);
  } else if (gl_ztrick.value != 0) {
    if (colour) glClear(colour);
    // Saves the depth clear by alternating halves and directions. Odd frames write 0 to 0.49999
    // and keep the smaller value, even frames write 1 down to 0.5 and keep the larger, so new
    // pixels win over what the frame before left.
    ztrick_frame++;
    if (ztrick_frame & 1) {
      r_depth_near = 0;
      r_depth_far = 0.49999f;
      glDepthFunc(GL_LEQUAL);
    } else {
      r_depth_near = 1;
      r_depth_far = 0.5f;
      glDepthFunc(GL_GEQUAL);
    }
  } else {
    glClear(colour | GL_DEPTH_BUFFER_BIT);
    r_depth_near = 0;
    r_depth_far = 1;
    glDepthFunc(GL_LEQUAL);
  }
  glDepthRange(r_depth_near, r_depth_far);
}

void DrawEntityList() {
  if (r_drawentities.value == 0) return;
  for (int i = 0; i < cl_numvisedicts; i++) {
    r_current_entity = cl_visedicts[i];
    TModel* m = r_current_entity->model;
    if (!m) continue;
    if (m->type == mod_alias) R_DrawAliasEntity(r_current_entity, false);
    else if (m->type == mod_brush) R_DrawBrushEntity(r_current_entity);
  }
  // Sprites wait until the alias and brush models are in the depth buffer.
  for (int i = 0; i < cl_numvisedicts; i++) {
    r_current_entity = cl_visedicts[i];
    if (r_current_entity->model && r_current_entity->model->type == mod_sprite) R_DrawSpriteEntity(r_current_entity);
  }
}

void DrawWeapon() {
  if (r_drawviewmodel.value == 0 || chase_active.value != 0 || r_envmap_mode || r_drawentities.value == 0 ||
      (cl.items & ITEM_INVISIBILITY) || cl.stats[STAT_HEALTH] <= 0 || !cl.viewent.model ||
      cl.viewent.model->type != mod_alias)
    return;
  r_current_entity = &cl.viewent;
  // Squeezes the weapon into the nearest 30 percent of the range so that walls close by don't cut
  // into it. The formula also fits the reversed range: 1 to 0.5 becomes 1 to 0.85.
  glDepthRange(r_depth_near, r_depth_near + 0.3f * (r_depth_far - r_depth_near));
  R_DrawAliasEntity(&cl.viewent, true);
  glDepthRange(r_depth_near, r_depth_far);
}

void DrawMirrorView() {
  if (!r_mirror_active) return;
  float saved[16];
  // R_RenderScene overwrites r_view_matrix, and the mirror's own faces are drawn later with the
  // main view's matrix.
  std::memcpy(saved, r_view_matrix, sizeof saved);
  const float d = Vec_Dot(r_refdef.vieworg, r_mirror_plane.normal) - r_mirror_plane.dist;
  // An eye 10 units in front of the plane moves back by 20 and ends up 10 units behind it.
  Vec_MulAdd(r_refdef.vieworg, -2 * d, r_mirror_plane.normal, r_refdef.vieworg);
  const float f = Vec_Dot(vpn, r_mirror_plane.normal);
  float forward[3];
  Vec_MulAdd(vpn, -2 * f, r_mirror_plane.normal, forward);
  // Positive pitch looks down, hence the minus: a forward z of 0.5 gives -30 degrees.
  r_refdef.viewangles[0] = float(-std::asin(forward[2]) / MATH_PI * 180);
  r_refdef.viewangles[1] = float(std::atan2(forward[1], forward[0]) / MATH_PI * 180);
  r_refdef.viewangles[2] = -r_refdef.viewangles[2];
  // Adds the viewer's own entity so that it shows in the reflection; with a full list it is left
  // out.
  if (cl_numvisedicts < MAX_VISEDICTS) cl_visedicts[cl_numvisedicts++] = &cl_entities[cl.viewentity];
  glDepthRange(0.5, 1);
  glDepthFunc(GL_LEQUAL);
  R_RenderScene();
  R_DrawWaterChains();
  glDepthRange(0, 0.5);
  glEnable(GL_BLEND);
  // The same flip as in SetupProjection cancels it, so both places have to pick the axis alike.
  glMatrixMode(GL_PROJECTION);
  if (r_mirror_plane.normal[2]) glScalef(1, -1, 1);
  else glScalef(-1, 1, 1);
  glCullFace(GL_FRONT);
  glMatrixMode(GL_MODELVIEW);
  glLoadMatrixf(saved);
  glColor4f(1, 1, 1, r_mirroralpha.value);
  TTexture* t = cl.worldmodel->textures[r_mirror_texture_index];
  static TBatch batch;
  batch.Clear();
  for (TSurface* s = t->texturechain; s; s = s->texturechain)
    for (TGLPoly* p = s->polys; p; p = p->next) batch.AddPoly(p);
  t->texturechain = nullptr;
  R_Bind(t->gltexture);
  glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  R_DrawBatch(batch, BATCH_TEXTURE);
  glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  glDisable(GL_BLEND);
  glColor4f(1, 1, 1, 1);
}

void DrawScreenTint() {
  if (gl_polyblend.value == 0 || v_blend[3] <= 0) return;
  R_SelectUnit(0);
  glDisable(GL_ALPHA_TEST);
  glEnable(GL_BLEND);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_TEXTURE_2D);
  // Dropping the eye's position and angles fixes the quad to the screen. At 10 units ahead, its
  // reach of 100 to each side covers fields of view up to about 168 degrees.
  glLoadIdentity();
  glRotatef(-90, 1, 0, 0);
  glRotatef(90, 0, 0, 1);
  glColor4fv(v_blend);
  glBegin(GL_QUADS);
  glVertex3f(10, 100, 100);
  glVertex3f(10, -100, 100);
  glVertex3f(10, -100, -100);
  glVertex3f(10, 100, -100);
  glEnd();
  glDisable(GL_BLEND);
  glEnable(GL_TEXTURE_2D);
  glEnable(GL_ALPHA_TEST);
  glColor4f(1, 1, 1, 1);
}

void SplitEntityFragments(TNode* node) {
  for (;;) {
    if (node->contents == CONTENTS_SOLID) return;
    // Negative contents mark a leaf, and only then is the cast valid.
    if (node->contents < 0) {
      TLeaf* leaf = reinterpret_cast<TLeaf*>(node);
      TEntityFragment* ef = free_efrags;
      if (!ef) {
        Con_Write("Too many efrags!\n");
        return;
      }
      free_efrags = ef->entnext;
      ef->entity = efrag_entity;
      ef->leaf = leaf;
      ef->entnext = nullptr;
      *efrag_tail = ef;
      efrag_tail = &ef->entnext;
      ef->leafnext = leaf->efrags;
      leaf->efrags = ef;
      return;
    }
    const int sides = BoxOnPlaneSide(efrag_mins, efrag_maxs, node->plane);
    // The topmost node whose plane cuts the box; it stays null when the box falls within a single
    // leaf.
    if (sides == 3 && !efrag_topnode) efrag_topnode = node;
    // Bit 1 means the front side and bit 2 the back. A box on both sides recurses into the back
    // child and loops on into the front one.
    if (sides & 1) {
      if (sides & 2) SplitEntityFragments(node->children[1]);
      node = node->children[0];
    } else {
      node = node->children[1];
    }
  }
}

}  // namespace

// True only when the box lies wholly behind one plane. A box outside near a corner can still pass
// as visible, which costs drawing time but loses nothing.
bool R_BoxOutsideView(const float* mins, const float* maxs) {
  for (const TPlane& p : r_frustum)
    if (BoxOnPlaneSide(mins, maxs, &p) == 2) return true;
  return false;
}

void R_ApplyEntityTransform(const TClientEntity* e) {
  glTranslatef(e->origin[0], e->origin[1], e->origin[2]);
  glRotatef(e->angles[1], 0, 0, 1);
  glRotatef(-e->angles[0], 0, 1, 0);
  glRotatef(e->angles[2], 1, 0, 0);
}

// Resets the pool without touching the leaves, whose lists have to be emptied separately, as
// R_PrepareMap does.
void R_ClearEntityFragments() {
  for (int i = 0; i < MAX_EFRAGS; i++) efrag_pool[i].entnext = i + 1 < MAX_EFRAGS ? &efrag_pool[i + 1] : nullptr;
  free_efrags = efrag_pool;
  cl.free_efrags = free_efrags;
}

void R_LinkEntityFragments(TClientEntity* ent) {
  if (!ent->model || !cl.worldmodel || !cl.worldmodel->nodes) return;
  efrag_entity = ent;
  // The first fragment overwrites ent->efrag, so an entity that is already linked has to be
  // unlinked first.
  efrag_tail = &ent->efrag;
  efrag_topnode = nullptr;
  Vec_Add(ent->origin, ent->model->mins, efrag_mins);
  Vec_Add(ent->origin, ent->model->maxs, efrag_maxs);
  SplitEntityFragments(cl.worldmodel->nodes);
  ent->topnode = efrag_topnode;
}

void R_UnlinkEntityFragments(TClientEntity* ent) {
  TEntityFragment* ef = ent->efrag;
  while (ef) {
    for (TEntityFragment** link = &ef->leaf->efrags; *link; link = &(*link)->leafnext)
      if (*link == ef) {
        *link = ef->leafnext;
        break;
      }
    // Read before entnext is reused to chain the fragment into the free list.
    TEntityFragment* next = ef->entnext;
    ef->entnext = free_efrags;
    free_efrags = ef;
    ef = next;
  }
  ent->efrag = nullptr;
}

void R_StoreEfrags(TEntityFragment** head) {
  for (TEntityFragment* ef = *head; ef; ef = ef->leafnext) {
    TClientEntity* e = ef->entity;
    if (!e->model) continue;
    if (e->model->type < mod_brush || e->model->type > mod_alias)
      Sys_Fatal("R_StoreEfrags: Bad entity type %d\n", int(e->model->type));
    // An entity touching three leaves is met three times but listed once per pass. When the list
    // is full it is dropped without a message.
    if (e->visframe != r_frame_number && cl_numvisedicts < MAX_VISEDICTS) {
      cl_visedicts[cl_numvisedicts++] = e;
      e->visframe = r_frame_number;
    }
  }
}

// BeginView has to come first, since BuildFrustum needs the origin and axes it sets.
void R_RenderScene() {
  BeginView();
  BuildFrustum();
  SetupProjection();
  R_MarkVisibleLeaves();
  R_DrawWorldModel();
  S_ExtraMix();  // a slow world keeps the sound device fed
  DrawEntityList();
  R_SelectUnit(0);
  R_DrawDlightGlows();
  R_DrawParticles();
}

void R_RenderView() {
  if (r_norefresh.value != 0) return;
  if (!cl.worldmodel || !cl.worldmodel->nodes) Sys_Fatal("R_RenderView: NULL worldmodel");
  double start = 0;
  if (r_speeds.value != 0) {
    glFinish();
    start = Sys_Seconds();
  }
  R_CaptureFrameStart();
  r_mirror_active = false;
  if (gl_finish.value != 0) glFinish();
  ClearBuffers();
  R_RenderScene();
  DrawWeapon();
  R_DrawWaterChains();
  DrawMirrorView();
  DrawScreenTint();
  if (r_speeds.value != 0) {
    const double elapsed = Sys_Seconds() - start;
    Con_Write("%3d ms  %4d wpoly %4d epoly\n", Math_Round(elapsed * 1000), r_brush_polys, r_alias_polys);
  }
}
