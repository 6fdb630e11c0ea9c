// Sprites: one textured quad per entity, facing the view (or oriented by the
// entity's angles for the oriented kind), its frame chosen by group timing.
#include <cmath>

#include "console.h"
#include "r_local.h"

namespace {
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
  glBegin(GL_QUADS);
  const struct {
    float s, t, u, r;
  } corners[4] = {{0, 1, f->down, f->left}, {0, 0, f->up, f->left}, {1, 0, f->up, f->right}, {1, 1, f->down, f->right}};
  for (const auto& c : corners) {
    float p[3];
    for (int i = 0; i < 3; i++) p[i] = ent->origin[i] + up[i] * c.u + right[i] * c.r;
    glTexCoord2f(c.s, c.t);
    glVertex3fv(p);
  }
  glEnd();
  glDisable(GL_ALPHA_TEST);
}
