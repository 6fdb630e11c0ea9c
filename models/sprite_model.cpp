// Sprites ("XASP"): flat images with frames and frame groups, kept on the hunk.
#include <cmath>
#include <cstddef>
#include <cstring>

#include "common.h"
#include "model_internal.h"

namespace {

// Builds a TSprite on the hunk whose frame table points to single frames or to groups of them.
// Mod_LoadSpriteModel reads the header, then passes one cursor through the frames; LoadSpriteGroup
// uses LoadSpriteFrame for its members, so everything must be taken in file order. Bad input
// leaves through Mod_Refuse, and loadmodel must be set beforehand because names and messages use
// it.
TSpriteFrame* LoadSpriteFrame(TModelCursor& c, int framenum) {
  const uint8_t* p = c.Take(SPRITE_FRAMEHEADER_SIZE);
  int32_t ox = LE_GetI32(p), oy = LE_GetI32(p + 4), width = LE_GetI32(p + 8), height = LE_GetI32(p + 12);
  if (width <= 0 || height <= 0 || width > SPRITE_MAX_SIDE || height > SPRITE_MAX_SIDE)
    Mod_Refuse("Mod_LoadSpriteFrame: frame %d of %s is %dx%d", framenum, loadmodel->name, width, height);
  const uint8_t* pixels = c.Take(int64_t(width) * height);
  auto* f = static_cast<TSpriteFrame*>(Mod_Alloc(1, sizeof(TSpriteFrame)));
  f->width = width;
  f->height = height;
  f->up = float(oy);
  // With oy 8 and height 16 the frame spans 8 down to -8. The 64-bit step keeps extreme origins
  // from overflowing.
  f->down = float(int64_t(oy) - height);
  f->left = float(ox);
  f->right = float(int64_t(ox) + width);
  char name[96];
  Str_Format(name, sizeof name, "%s_%d", loadmodel->name, framenum);
  f->gltexture = mod_hooks.loadtexture(name, width, height, pixels, true, true);
  return f;
}

TSpriteGroup* LoadSpriteGroup(TModelCursor& c, int framenum) {
  int32_t n = c.I32();
  // Each member needs at least an interval and a frame header, so a count the remaining bytes
  // cannot hold is refused before allocation.
  if (n < 1 || n > SPRITE_MAX_FRAMES || !c.Has(n, 4 + SPRITE_FRAMEHEADER_SIZE))
    Mod_Refuse("Mod_LoadSpriteGroup: group %d of %s has %d frames", framenum, loadmodel->name, n);
  auto* g = static_cast<TSpriteGroup*>(
      Mod_Alloc(1, int64_t(offsetof(TSpriteGroup, frames)) + int64_t(n) * int64_t(sizeof(TSpriteFrame*))));
  g->numframes = n;
  g->intervals = static_cast<float*>(Mod_Alloc(n, sizeof(float)));
  for (int j = 0; j < n; j++) {
    float v = c.F32();
    // Written as !(v > 0) so that NaN is refused as well as zero and negatives.
    if (!(v > 0) || !std::isfinite(v)) Mod_Refuse("Mod_LoadSpriteGroup: interval<=0");
    g->intervals[j] = v;
  }
  // All intervals precede the first frame in the file, hence the second loop. Members of group 2
  // are numbered 200, 201 and so on.
  for (int j = 0; j < n; j++) g->frames[j] = LoadSpriteFrame(c, framenum * 100 + j);
  return g;
}

}  // namespace

void Mod_LoadSpriteModel(TModel* model, const uint8_t* buffer, int length) {
  TModelCursor c{buffer, length, 0, model->name};
  const uint8_t* p = c.Take(SPRITE_HEADER_SIZE);
  int32_t version = LE_GetI32(p + 4);
  if (version != SPRITE_VERSION)
    Mod_Refuse("%s has wrong version number (%d should be %d)", model->name, version, SPRITE_VERSION);
  int32_t numframes = LE_GetI32(p + 24);
  // The count is checked before memory is taken for it.
  if (numframes < 1 || numframes > SPRITE_MAX_FRAMES || !c.Has(numframes, 4 + SPRITE_FRAMEHEADER_SIZE))
    Mod_Refuse("Mod_LoadSpriteModel: Invalid # of frames: %d\n", numframes);
  auto* s = static_cast<TSprite*>(Mod_Alloc(
      1, int64_t(offsetof(TSprite, frames)) + int64_t(numframes) * int64_t(sizeof(TSpriteFrameDesc))));
  model->cache.data = s;
  s->type = LE_GetI32(p + 8);
  s->maxwidth = LE_GetI32(p + 16);
  s->maxheight = LE_GetI32(p + 20);
  s->beamlength = LE_GetF32(p + 28);
  s->numframes = numframes;
  model->synctype = LE_GetI32(p + 32) ? ST_RAND : ST_SYNC;
  // The box is centred on the origin: a maxwidth of 15 gives -7.5 to 7.5, as the halving is done
  // in float.
  model->mins[0] = model->mins[1] = -float(s->maxwidth) / 2;
  model->maxs[0] = model->maxs[1] = float(s->maxwidth) / 2;
  model->mins[2] = -float(s->maxheight) / 2;
  model->maxs[2] = float(s->maxheight) / 2;
  model->numframes = numframes;
  for (int i = 0; i < numframes; i++) {
    int32_t type = c.I32();
    // Only the low byte decides. The type stored with the frame tells users which struct frameptr
    // leads to.
    if ((type & 0xff) == 0) {
      s->frames[i].type = SPR_SINGLE;
      s->frames[i].frameptr = LoadSpriteFrame(c, i);
    } else {
      s->frames[i].type = SPR_GROUP;
      s->frames[i].frameptr = LoadSpriteGroup(c, i);
    }
  }
  model->type = mod_sprite;
}
