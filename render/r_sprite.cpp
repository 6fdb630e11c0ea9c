// Sprites: one textured quad per entity, facing the view (or oriented by the
// entity's angles for the oriented kind), its frame chosen by group timing.
#include <cmath>

#include "console.h"
#include "r_local.h"

namespace {
// Picks the image of a sprite for a moment in time and draws it as two triangles around the
// entity's origin. R_DrawSpriteEntity calls R_SpriteFrame with client time plus the entity's
// syncbase, so entities with different offsets animate out of step, and then spreads the frame's
// up, down, left and right extents along two axes.
constexpr int SPR_ORIENTED = 3;
}

const TSpriteFrame* R_SpriteFrame(const TSprite* sprite, int frame, double time) {
  if (frame < 0 || frame >= sprite->numframes) {
    Con_Write("R_DrawSprite: no such frame %d\n", frame);
    frame = 0;
  }
  const TSpriteFrameDesc& d = sprite->frames[frame];
  if (d.type == SPR_SINGLE) return static_cast<const TSpriteFrame*>(d.frameptr);
  const auto* group = static_cast<const TSpriteGroup*>(d.frameptr);
  const float* intervals = group->intervals;
  const int n = group->numframes;
  const float full = intervals[n - 1];
  float t = float(time);
  // The intervals are end times counted from the start of the cycle, the last being its full
  // length. With ends 0.1, 0.2, 0.3 and time 0.75, two whole cycles are taken off, t is 0.15 and
  // frame 1 is chosen. Wrapping in double keeps precision when time is large.
  if (full > 0) t = float(time - std::floor(time / full) * full);
  int i = 0;
  while (i < n - 1 && intervals[i] <= t) i++;
  return group->frames[i];
}

void R_DrawSpriteEntity(TClientEntity* ent) {
  const TSprite* sprite = static_cast<const TSprite*>(ent->model->cache.data);
  if (!sprite) return;
  const TSpriteFrame* f = R_SpriteFrame(sprite, ent->frame, cl.time + ent->syncbase);
  float up[3], right[3];
  if (sprite->type == SPR_ORIENTED) {
    AngleToVectors(ent->angles, nullptr, right, up);
  } else {
    Vec_Copy(vup, up);
    Vec_Copy(vright, right);
  }
  glColor3f(1, 1, 1);
  R_SelectUnit(0);
  R_Bind(f->gltexture);
  glEnable(GL_ALPHA_TEST);
  const struct {
    float s, t, u, r;
  } corners[4] = {{0, 1, f->down, f->left}, {0, 0, f->up, f->left}, {1, 0, f->up, f->right}, {1, 1, f->down, f->right}};
  float quad[4][5];
  for (int k = 0; k < 4; k++) {
    for (int i = 0; i < 3; i++) quad[k][i] = ent->origin[i] + up[i] * corners[k].u + right[i] * corners[k].r;
    quad[k][3] = corners[k].s;
    quad[k][4] = corners[k].t;
  }
  // Corners 0-1-2 and 0-2-3, written out in full because GL_TRIANGLES shares no vertices between
  // triangles.
  const float tris[6][5] = {{quad[0][0], quad[0][1], quad[0][2], quad[0][3], quad[0][4]},
                            {quad[1][0], quad[1][1], quad[1][2], quad[1][3], quad[1][4]},
                            {quad[2][0], quad[2][1], quad[2][2], quad[2][3], quad[2][4]},
                            {quad[0][0], quad[0][1], quad[0][2], quad[0][3], quad[0][4]},
                            {quad[2][0], quad[2][1], quad[2][2], quad[2][3], quad[2][4]},
                            {quad[3][0], quad[3][1], quad[3][2], quad[3][3], quad[3][4]}};
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  glVertexPointer(3, GL_FLOAT, 20, &tris[0][0]);
  glTexCoordPointer(2, GL_FLOAT, 20, &tris[0][3]);
  glDrawArrays(GL_TRIANGLES, 0, 6);
  R_CaptureTriangles(&tris[0][0], 6, 5);
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  glDisableClientState(GL_VERTEX_ARRAY);
  glDisable(GL_ALPHA_TEST);
}
