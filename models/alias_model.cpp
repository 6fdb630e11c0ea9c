// Alias models ("XAPO"): triangle meshes whose frames store every vertex anew.
// Counts are checked against the fixed tables and the file before anything is
// allocated from them; the result moves into the cache.
#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

#include "common.h"
#include "model_internal.h"

// Turns an alias model file into one block, a header with its frame descriptors and skin texels
// plus what the mesh hook allocates, and moves that block into the cache. A single cursor runs
// through the file, so the sections must be taken in file order: header, skins, texture
// coordinates, triangles, frames. The arrays here are scratch tables that each load overwrites
// from index 0, and they have to be full before the mesh hook runs. Pose entries are pointers
// rather than copies of the vertices, so they hold only as long as the file buffer.
TSTVert alias_stverts[ALIAS_MAX_VERTS];
TTriangle alias_triangles[ALIAS_MAX_TRIS];
const uint8_t* alias_poseverts[ALIAS_MAX_POSES];
int alias_posenum = 0;

namespace {

// Fills the background of a skin, from its top left corner, with the colour
// of its neighbours so that filtering at the seams shows no fill colour.
void FloodFillSkin(uint8_t* skin, int width, int height) {
  constexpr int kRing = 4096;
  struct Point {
    int16_t x, y;
  };
  static Point fifo[kRing];
  // The top left pixel defines the fill colour. Value 255 serves below as the mark of a queued
  // pixel, so a skin filled with 255 is left alone, as is one whose replacement colour equals the
  // fill.
  int fillcolour = skin[0];
  int filledcolour = mod_hooks.skinfillcolour();
  if (filledcolour == fillcolour || fillcolour == 255) return;
  int inpt = 0, outpt = 0;
  fifo[inpt++] = {0, 0};
  while (outpt != inpt) {
    int x = fifo[outpt].x, y = fifo[outpt].y;
    outpt = (outpt + 1) & (kRing - 1);
    uint8_t* pos = &skin[x + width * y];
    int fdc = filledcolour;
    auto step = [&](int off, int dx, int dy) {
      if (pos[off] == fillcolour) {
        // Marking before queueing keeps a pixel from entering the ring twice through two
        // neighbours.
        pos[off] = 255;
        fifo[inpt] = {int16_t(x + dx), int16_t(y + dy)};
        inpt = (inpt + 1) & (kRing - 1);
      } else if (pos[off] != 255) {
        fdc = pos[off];
      }
    };
    if (x > 0) step(-1, -1, 0);
    if (x < width - 1) step(1, 1, 0);
    if (y > 0) step(-width, 0, -1);
    if (y < height - 1) step(width, 0, 1);
    // fdc is the last neighbour seen that is neither fill nor mark, or else the replacement
    // colour. It can't equal the fill colour, so a finished pixel is not queued again.
    skin[x + width * y] = uint8_t(fdc);
  }
}

// Texels are recorded as distances from the header, so they stay right when the cache moves the
// block.
int32_t OffsetFrom(const void* base, const void* p) {
  return int32_t(static_cast<const uint8_t*>(p) - static_cast<const uint8_t*>(base));
}

void LoadSkins(TModelCursor& c, TAliasHeader* h) {
  int64_t skinsize = int64_t(h->skinwidth) * h->skinheight;
  std::vector<uint8_t> image(static_cast<size_t>(skinsize));
  char name[96];
  for (int i = 0; i < h->numskins; i++) {
    int32_t type = c.I32();
    if ((type & 0xff) == 0) {
      auto* copy = static_cast<uint8_t*>(Mod_Alloc(skinsize, 1));
      std::memcpy(copy, c.Take(skinsize), size_t(skinsize));
      FloodFillSkin(copy, h->skinwidth, h->skinheight);
      h->texels[i] = OffsetFrom(h, copy);
      Str_Format(name, sizeof name, "%s_%d", loadmodel->name, i);
      int tex = mod_hooks.loadtexture(name, h->skinwidth, h->skinheight, copy, true, false);
      for (int k = 0; k < 4; k++) h->gltextures[i][k] = tex;
      continue;
    }
    int32_t n = c.I32();
    // Counts 4 interval bytes plus the pixels for each image, so a group is tested as a whole
    // before its first image is read.
    if (n < 1 || !c.Has(n, 4 + skinsize))
      Mod_Refuse("Mod_LoadAliasModel: skin group %d of %s has %d images", i, loadmodel->name, n);
    c.Take(int64_t(n) * 4);  // intervals, not used
    for (int j = 0; j < n; j++) {
      std::memcpy(image.data(), c.Take(skinsize), size_t(skinsize));
      FloodFillSkin(image.data(), h->skinwidth, h->skinheight);
      // Only the first image of a group keeps its pixels in the model; the others exist just as
      // textures.
      if (j == 0) {
        auto* copy = static_cast<uint8_t*>(Mod_Alloc(skinsize, 1));
        std::memcpy(copy, image.data(), size_t(skinsize));
        h->texels[i] = OffsetFrom(h, copy);
      }
      Str_Format(name, sizeof name, "%s_%d_%d", loadmodel->name, i, j);
      // There are four slots, so a longer group wraps: with 6 images, 4 and 5 replace 0 and 1.
      h->gltextures[i][j & 3] = mod_hooks.loadtexture(name, h->skinwidth, h->skinheight, image.data(), true, false);
    }
    // Short groups repeat to fill the slots: with n = 3, slot 3 takes slot 0; with n = 2, slots 2
    // and 3 take 0 and 1.
    for (int j = n; j < 4; j++) h->gltextures[i][j] = h->gltextures[i][j - n];
  }
}

// Takes one frame header and its vertices as the next pose. Poses of a group pass a null name, and
// their names are skipped without a check.
void TakePose(TModelCursor& c, const TAliasHeader* h, char* name) {
  if (alias_posenum >= ALIAS_MAX_POSES)
    Mod_Refuse("Mod_LoadAliasModel: %s has more than %d poses", loadmodel->name, ALIAS_MAX_POSES);
  const uint8_t* frame = c.Take(ALIAS_FRAMEHEADER_SIZE);
  if (name) {
    if (!std::memchr(frame + 8, 0, 16))
      Mod_Refuse("Mod_LoadAliasModel: a frame name of %s has no end", loadmodel->name);
    std::memcpy(name, frame + 8, 16);
  }
  alias_poseverts[alias_posenum++] = c.Take(int64_t(h->numverts) * ALIAS_TRIVERT_SIZE);
}

void LoadFrames(TModelCursor& c, TAliasHeader* h) {
  alias_posenum = 0;
  for (int i = 0; i < h->numframes; i++) {
    TAliasFrameDesc* f = &h->frames[i];
    int32_t type = c.I32();
    // Read before TakePose advances the counter. A single frame, a group of 3 and another single
    // frame get first poses 0, 1 and 4, with 5 poses in all.
    f->firstpose = alias_posenum;
    if ((type & 0xff) == 0) {
      f->numposes = 1;
      f->interval = 0;
      TakePose(c, h, f->name);
      continue;
    }
    int32_t n = c.I32();
    if (n < 1 || n > ALIAS_MAX_POSES)
      Mod_Refuse("Mod_LoadAliasModel: frame group %d of %s has %d poses", i, loadmodel->name, n);
    c.Take(8);  // bboxmin, bboxmax
    f->numposes = n;
    // Only the first interval is kept, and the renderer divides by it; the others are skipped.
    float interval = c.F32();
    // The negated comparison also catches NaN, which a plain test for <= 0 would let through.
    if (!(interval > 0) || !std::isfinite(interval))
      Mod_Refuse("Mod_LoadAliasModel: frame group %d of %s has an interval <= 0", i, loadmodel->name);
    f->interval = interval;
    c.Take(int64_t(n - 1) * 4);
    for (int j = 0; j < n; j++) TakePose(c, h, nullptr);
  }
}

}  // namespace

void Mod_LoadAliasModel(TModel* model, const uint8_t* buffer, int length) {
  int start = Hunk_GetLowMark();
  TModelCursor c{buffer, length, 0, model->name};
  const uint8_t* p = c.Take(ALIAS_HEADER_SIZE);
  int32_t version = LE_GetI32(p + 4);
  if (version != ALIAS_VERSION)
    Mod_Refuse("%s has wrong version number (%d should be %d)", model->name, version, ALIAS_VERSION);
  int32_t numskins = LE_GetI32(p + 48), skinwidth = LE_GetI32(p + 52), skinheight = LE_GetI32(p + 56);
  int32_t numverts = LE_GetI32(p + 60), numtris = LE_GetI32(p + 64), numframes = LE_GetI32(p + 68);
  // Every count is checked before memory is taken for it.
  if (skinheight > ALIAS_MAX_SKINHEIGHT)
    Mod_Refuse("model %s has a skin taller than %d", model->name, ALIAS_MAX_SKINHEIGHT);
  if (skinwidth <= 0 || skinheight <= 0 || skinwidth > ALIAS_MAX_SKINWIDTH)
    Mod_Refuse("model %s has a skin of %dx%d", model->name, skinwidth, skinheight);
  if (numverts <= 0) Mod_Refuse("model %s has no vertices", model->name);
  if (numverts > ALIAS_MAX_VERTS) Mod_Refuse("model %s has too many vertices", model->name);
  if (numtris <= 0) Mod_Refuse("model %s has no triangles", model->name);
  if (numtris > ALIAS_MAX_TRIS) Mod_Refuse("model %s has too many triangles", model->name);
  if (numframes < 1 || numframes > ALIAS_MAX_POSES)
    Mod_Refuse("Mod_LoadAliasModel: Invalid # of frames: %d\n", numframes);
  if (numskins < 1 || numskins > ALIAS_MAX_SKINS) Mod_Refuse("Mod_LoadAliasModel: Invalid # of skins: %d\n", numskins);

  // Must stay the first allocation after the mark: the size worked out at the end assumes the
  // block starts with this header. The frame descriptors trail it, hence the size from offsetof.
  auto* h = static_cast<TAliasHeader*>(
      Mod_Alloc(1, int64_t(offsetof(TAliasHeader, frames)) + int64_t(numframes) * int64_t(sizeof(TAliasFrameDesc))));
  model->flags = LE_GetI32(p + 76);
  for (int k = 0; k < 3; k++) {
    h->scale[k] = LE_GetF32(p + 8 + 4 * k);
    h->scaleorigin[k] = LE_GetF32(p + 20 + 4 * k);
    h->eyeposition[k] = LE_GetF32(p + 36 + 4 * k);
  }
  h->boundingradius = LE_GetF32(p + 32);
  h->numskins = numskins;
  h->skinwidth = skinwidth;
  h->skinheight = skinheight;
  h->numverts = numverts;
  h->numtris = numtris;
  h->numframes = numframes;
  h->size = float(LE_GetF32(p + 80) * (1.0 / 11.0));
  model->synctype = LE_GetI32(p + 72) ? ST_RAND : ST_SYNC;
  model->numframes = numframes;

  LoadSkins(c, h);
  const uint8_t* st = c.Take(int64_t(numverts) * ALIAS_STVERT_SIZE);
  for (int i = 0; i < numverts; i++) {
    alias_stverts[i].onseam = LE_GetI32(st + 12 * i);
    alias_stverts[i].s = LE_GetI32(st + 12 * i + 4);
    alias_stverts[i].t = LE_GetI32(st + 12 * i + 8);
  }
  const uint8_t* tris = c.Take(int64_t(numtris) * ALIAS_TRIANGLE_SIZE);
  for (int i = 0; i < numtris; i++) {
    alias_triangles[i].facesfront = LE_GetI32(tris + 16 * i);
    for (int k = 0; k < 3; k++) {
      // Vertex numbers index the texture coordinates and the vertices of each pose, so one out of
      // range would read past both.
      int32_t v = LE_GetI32(tris + 16 * i + 4 + 4 * k);
      if (v < 0 || v >= numverts)
        Mod_Refuse("model %s has a triangle with vertex %d of %d", model->name, v, numverts);
      alias_triangles[i].vertindex[k] = v;
    }
  }
  LoadFrames(c, h);
  h->numposes = alias_posenum;

  model->type = mod_alias;
  for (int k = 0; k < 3; k++) {
    model->mins[k] = -16;
    model->maxs[k] = 16;
  }
  // Runs before the low mark is read again, so that what it takes from the low hunk moves along
  // with the header.
  mod_hooks.buildaliasmesh(model, h);

  // Into the cache: the block from the header to the low mark moves whole.
  int end = Hunk_GetLowMark();
  // The growth includes the hunk header in front of h, which stays behind: a growth of 1000 bytes
  // gives an entry of 984.
  int total = end - start - HUNK_HEADERSIZE;
  void* cached = Cache_Alloc(&model->cache, total, loadname);
  if (!cached) return;
  std::memcpy(cached, h, size_t(total));
  // Released only after the copy, since h lies in the memory given back.
  Hunk_FreeToLowMark(start);
}
