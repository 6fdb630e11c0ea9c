// The reader of map formats 29 and 30. A map is outside input: every lump is
// checked against the file, every index against its array and every tree
// against cycles before anything points into it.
#include <cmath>
#include <cstring>
#include <vector>

#include "common.h"
#include "kovradef.h"
#include "model_internal.h"

namespace {

// Turns a map image in memory into a brush model by copying each lump into memory from Mod_Alloc,
// so the finished model keeps no pointer into the file buffer. Load runs the loaders in dependency
// order: each one checks its indexes against arrays that earlier loaders stored in the model. Once
// all lumps are in, it checks the trees, links parents, builds the point hull and splits the map
// into one model per submodel. A failed check goes to Mod_Refuse, and the code after it relies on
// that call not returning.
bool Finite3(const float* v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

// One object serves both formats; version_ decides the few places where they differ, namely
// texture pixels, the texture directory, and the light format and sample size. The fields describe
// the load in progress and are set again at the start of Load, so only one map can be read at a
// time.
class TBSPFile {
 public:
  void Load(TModel* model, const uint8_t* buffer, int length, int version);

 private:
  // The lump's bytes after its bounds were checked; count = length / size.
  const uint8_t* Lump(int lump, int recordSize, int* count);
  void LoadVertexes();
  void LoadEdges();
  void LoadSurfedges();
  void LoadTextures();
  void LoadTextureRecord(int slot, const uint8_t* lump, int lumpLength, int offset);
  void LinkAnimations();
  void LoadLighting();
  void LoadPlanes();
  void LoadTexinfo();
  void LoadFaces();
  void SurfaceExtents(TSurface* s, int index);
  void LoadMarksurfaces();
  void LoadVisibility();
  void LoadLeafs();
  void LoadNodes();
  void LoadClipnodes();
  void LoadEntities();
  void LoadSubmodels();
  void CheckNodeTree(int head, const char* what);
  void CheckClipTree(int head);
  void LinkParents();
  void MakeHull0();
  void SubmodelPass();

  TModel* model_ = nullptr;
  const uint8_t* base_ = nullptr;
  int length_ = 0;
  int version_ = 0;
  TBspLumpEntry lumps_[BSP_NUM_LUMPS] = {};
  std::vector<int> seen_;  // tree walks: the walk that last reached each node
  // Raised before each tree walk, so marks left in seen_ by earlier walks stop counting without
  // clearing the array. It is not reset between maps; Load zeroes seen_ instead, and a walk number
  // is at least 1 by the time it is compared.
  int walk_ = 0;
};

// The bounds were checked for all lumps at once in Load, so only the record size is tested here. A
// lump must hold whole records: with 12-byte records, 36 bytes give a count of 3 and 40 bytes are
// refused. With a record size of 0 the count is the length in bytes.
const uint8_t* TBSPFile::Lump(int lump, int recordSize, int* count) {
  const TBspLumpEntry& l = lumps_[lump];
  if (recordSize > 0 && l.filelen % recordSize)
    Mod_Refuse("MOD_LoadBmodel: funny lump size in %s", model_->name);
  if (count) *count = recordSize > 0 ? l.filelen / recordSize : l.filelen;
  return base_ + l.fileofs;
}

void TBSPFile::LoadVertexes() {
  int count;
  const uint8_t* p = Lump(LUMP_VERTEXES, BSP_VERTEX_SIZE, &count);
  auto* out = static_cast<TVertex*>(Mod_Alloc(count, sizeof(TVertex)));
  for (int i = 0; i < count; i++) {
    TBspVertex v;
    BSP_DecodeVertex(p + i * BSP_VERTEX_SIZE, v);
    // A NaN fails every comparison, so it would slip through the minimum and maximum search in
    // SurfaceExtents; it is stopped here before any face uses the vertex.
    if (!Finite3(v.point)) Mod_Refuse("MOD_LoadBmodel: vertex %d of %s is not a number", i, model_->name);
    std::memcpy(out[i].position, v.point, sizeof v.point);
  }
  model_->vertexes = out;
  model_->numvertexes = count;
}

void TBSPFile::LoadEdges() {
  int count;
  const uint8_t* p = Lump(LUMP_EDGES, BSP_EDGE_SIZE, &count);
  // The count is widened before the addition so that the extra record cannot overflow an int.
  auto* out = static_cast<TEdge*>(Mod_Alloc(int64_t(count) + 1, sizeof(TEdge)));  // one spare, zeroed
  for (int i = 0; i < count; i++) {
    TBspEdge e;
    BSP_DecodeEdge(p + i * BSP_EDGE_SIZE, e);
    for (int k = 0; k < 2; k++)
      if (e.v[k] >= model_->numvertexes)
        Mod_Refuse("MOD_LoadBmodel: edge %d of %s names vertex %d of %d", i, model_->name, e.v[k],
                   model_->numvertexes);
    out[i].v[0] = e.v[0];
    out[i].v[1] = e.v[1];
  }
  model_->edges = out;
  model_->numedges = count;
}

// A surface edge is a signed edge number whose sign gives the direction: 7 runs edge 7 from v[0]
// to v[1], -7 runs it from v[1] to v[0]. SurfaceExtents negates the number and uses it as an index
// without another check, so both signs must be in range here.
void TBSPFile::LoadSurfedges() {
  int count;
  const uint8_t* p = Lump(LUMP_SURFEDGES, BSP_SURFEDGE_SIZE, &count);
  auto* out = static_cast<int32_t*>(Mod_Alloc(count, sizeof(int32_t)));
  for (int i = 0; i < count; i++) {
    int32_t e = LE_GetI32(p + i * 4);
    // The most negative value has no positive counterpart.
    if (e == INT32_MIN || (e < 0 ? -e : e) >= model_->numedges)
      Mod_Refuse("MOD_LoadBmodel: surface edge %d of %s names edge %d of %d", i, model_->name, e,
                 model_->numedges);
    out[i] = e;
  }
  model_->surfedges = out;
  model_->numsurfedges = count;
}

// Bounds the size arithmetic as well as the memory: the largest texture takes 4096 * 4096 / 64 *
// 85 = 22,282,240 bytes over its four levels, which still fits an int.
constexpr uint32_t MAX_TEXTURE_SIDE = 4096;

// Reads one texture of the lump into a record of its own. The offset counts from the start of the
// lump, not of the file, and the sum is done in 64 bits because an offset near the int limit would
// wrap and pass the test.
void TBSPFile::LoadTextureRecord(int slot, const uint8_t* lump, int lumpLength, int offset) {
  if (offset < 0 || int64_t(offset) + BSP_MIPTEX_SIZE > lumpLength)
    Mod_Refuse("MOD_LoadBmodel: texture %d of %s lies outside the texture lump", slot, model_->name);
  TBspMiptex mt;
  BSP_DecodeMiptex(lump + offset, mt);
  // This has to come before the messages below and the name comparisons, which all read the name
  // as a terminated string.
  if (!std::memchr(mt.name, 0, sizeof mt.name))
    Mod_Refuse("MOD_LoadBmodel: texture %d of %s has a name without an end", slot, model_->name);
  if ((mt.width & 15) || (mt.height & 15)) Mod_Refuse("Texture %s is not 16 aligned", mt.name);
  if (mt.width == 0 || mt.height == 0 || mt.width > MAX_TEXTURE_SIDE || mt.height > MAX_TEXTURE_SIDE)
    Mod_Refuse("Texture %s has a bad size (%ux%u)", mt.name, mt.width, mt.height);
  // Four levels, each a quarter of the one before, make 85/64 of the first: 64 x 64 gives 4096 /
  // 64 * 85 = 5440, which is 4096 + 1024 + 256 + 64. The division leaves no remainder because both
  // sides are multiples of 16.
  int64_t pixels = int64_t(mt.width) * mt.height / 64 * 85;
  if (version_ == BSP_VERSION_29 && offset + BSP_MIPTEX_SIZE + pixels > lumpLength)
    Mod_Refuse("MOD_LoadBmodel: the pixels of texture %s pass the end of %s", mt.name, model_->name);
  // Format 30 keeps no pixels in memory, so a record claiming a huge texture
  // costs nothing; format 29's pixels must be in the file.
  auto* tx = static_cast<TTexture*>(Mod_Alloc(1, int64_t(sizeof(TTexture)) + (version_ == BSP_VERSION_29 ? pixels : 0)));
  std::memcpy(tx->name, mt.name, sizeof tx->name);
  tx->width = mt.width;
  tx->height = mt.height;
  // Offsets become relative to the in-memory record, whose pixels follow it.
  for (int i = 0; i < BSP_MIPLEVELS; i++) tx->offsets[i] = mt.offsets[i] + uint32_t(sizeof(TTexture) - BSP_MIPTEX_SIZE);
  model_->textures[slot] = tx;
  const uint8_t* pixelData = lump + offset + BSP_MIPTEX_SIZE;
  bool sky = std::strncmp(tx->name, "sky", 3) == 0;
  if (version_ == BSP_VERSION_29) {
    // The pixels are taken from right after the record whatever the offsets say
    // (all 0 is allowed); an offset only may not point past them.
    int64_t level = int64_t(mt.width) * mt.height;
    // The level size falls with each step, 4096, 1024, 256 and 64 for a 64 x 64 texture, so the
    // test covers the end of each level and not just its start. The sum is 64 bits wide, so a huge
    // offset cannot wrap past the limit.
    for (int i = 0; i < BSP_MIPLEVELS; i++, level /= 4) {
      if (mt.offsets[i] + level > BSP_MIPTEX_SIZE + pixels)
        Mod_Refuse("MOD_LoadBmodel: texture %s of %s has a bad mip offset", tx->name, model_->name);
    }
    // The pixels must be in place before either hook is called, since both are handed this record
    // or its pixels.
    std::memcpy(tx + 1, pixelData, size_t(pixels));
    if (sky)
      mod_hooks.loadskytexture(tx);
    else
      tx->gltexture = mod_hooks.loadtexture(tx->name, int(tx->width), int(tx->height),
                                            reinterpret_cast<uint8_t*>(tx + 1), true, false);
  } else {
    // Four zero offsets mean that the map carries no pixels for this texture, so it is asked for
    // by name with the size from the record. Sky textures are left out of this request.
    bool external = mt.offsets[0] == 0 && mt.offsets[1] == 0 && mt.offsets[2] == 0 && mt.offsets[3] == 0;
    if (external && !sky)
      tx->gltexture = mod_hooks.loadexternaltexture(tx->name, int(tx->width), int(tx->height), nullptr, true,
                                                    false, nullptr);
  }
}

void TBSPFile::LoadTextures() {
  const TBspLumpEntry& l = lumps_[LUMP_TEXTURES];
  // With no texture lump the array stays null, and LoadTexinfo takes that as the sign to give
  // every projection r_notexture.
  if (l.filelen == 0) {
    model_->textures = nullptr;
    model_->numtextures = 0;
    return;
  }
  const uint8_t* p = base_ + l.fileofs;
  if (l.filelen < 4) Mod_Refuse("MOD_LoadBmodel: funny lump size in %s", model_->name);
  int32_t count = LE_GetI32(p);
  // The lump starts with a count and then one 4-byte offset per texture, so 3 textures need at
  // least 16 bytes. The product is taken in 64 bits, or a large count would wrap to a small size
  // and pass.
  if (count < 0 || int64_t(count) * 4 + 4 > l.filelen)
    Mod_Refuse("MOD_LoadBmodel: %s claims %d textures in a lump of %d bytes", model_->name, count, l.filelen);
  model_->numtextures = count;
  model_->textures = static_cast<TTexture**>(Mod_Alloc(count, sizeof(TTexture*)));
  // Set only while the loop below runs the texture hooks, and emptied again afterwards.
  std::strcpy(gl_texture_dir, version_ == BSP_VERSION_29 ? loadname : "cs");
  for (int i = 0; i < count; i++) {
    int32_t ofs = LE_GetI32(p + 4 + 4 * i);
    // An offset of -1 marks an unused slot. Its pointer stays null, so code that goes through the
    // array must test for it, as LinkAnimations and LoadTexinfo do.
    if (ofs == -1) continue;
    LoadTextureRecord(i, p, l.filelen, ofs);
  }
  gl_texture_dir[0] = 0;
  LinkAnimations();
}

// Links textures named "+" with a frame character and a common rest into rings. Digits 0 to 9 are
// the frames of the regular set and letters A to J, in either case, those of the alternate set, so
// "+0lamp", "+1lamp" and "+alamp" form one group. This runs after all records are loaded, because
// a group's frames may stand anywhere in the lump.
void TBSPFile::LinkAnimations() {
  TTexture** tex = model_->textures;
  int n = model_->numtextures;
  for (int i = 0; i < n; i++) {
    TTexture* tx = tex[i];
    // A linked frame has a next frame, even a lone one, which points to itself. Testing for it
    // skips the groups that an earlier member has already handled, and is why the search below may
    // start after the current texture.
    if (!tx || tx->name[0] != '+' || tx->animnext) continue;
    TTexture* anims[10] = {};
    TTexture* altanims[10] = {};
    int max = 0, altmax = 0;
    auto place = [&](TTexture* t) {
      int c = t->name[1];
      if (c >= 'a' && c <= 'z') c -= 'a' - 'A';
      if (c >= '0' && c <= '9') {
        c -= '0';
        anims[c] = t;
        if (c + 1 > max) max = c + 1;
      } else if (c >= 'A' && c <= 'J') {
        c -= 'A';
        altanims[c] = t;
        if (c + 1 > altmax) altmax = c + 1;
      } else {
        Mod_Refuse("Bad animating texture %s", t->name);
      }
    };
    // This also refuses a name that is only "+", before the comparison below looks at its third
    // character.
    place(tx);
    for (int j = i + 1; j < n; j++) {
      TTexture* t2 = tex[j];
      if (!t2 || t2->name[0] != '+' || t2->name[1] == 0) continue;
      if (std::strcmp(t2->name + 2, tx->name + 2) != 0) continue;
      place(t2);
    }
    for (int j = 0; j < max; j++) {
      TTexture* t2 = anims[j];
      // Frame numbers must run without gaps from 0: finding frames 0 and 2 sets max to 3, and the
      // empty place 1 is refused here.
      if (!t2) Mod_Refuse("Missing frame %d of %s", j, tx->name);
      // Each frame lasts two time units. In a ring of three the total is 6, frame 1 gets the range
      // 2 to 4, and frame 2 is followed by frame 0.
      t2->animtotal = max * 2;
      t2->animmin = j * 2;
      t2->animmax = (j + 1) * 2;
      t2->animnext = anims[(j + 1) % max];
      // Each frame of one set points to the first frame of the other, so switching sets starts
      // that animation at its beginning.
      if (altmax) t2->alternate = altanims[0];
    }
    for (int j = 0; j < altmax; j++) {
      TTexture* t2 = altanims[j];
      if (!t2) Mod_Refuse("Missing frame %d of %s", j, tx->name);
      t2->animtotal = altmax * 2;
      t2->animmin = j * 2;
      t2->animmax = (j + 1) * 2;
      t2->animnext = altanims[(j + 1) % altmax];
      if (max) t2->alternate = anims[0];
    }
  }
}

// Must run before LoadFaces, which points each face's samples into this copy and checks them
// against lightsize. A map without light data leaves the pointer null, and its faces then get no
// samples.
void TBSPFile::LoadLighting() {
  const TBspLumpEntry& l = lumps_[LUMP_LIGHTING];
  model_->lightsize = l.filelen;
  if (l.filelen == 0) {
    model_->lightdata = nullptr;
    return;
  }
  model_->lightdata = static_cast<uint8_t*>(Mod_Alloc(l.filelen, 1));
  std::memcpy(model_->lightdata, base_ + l.fileofs, size_t(l.filelen));
}

void TBSPFile::LoadPlanes() {
  int count;
  const uint8_t* p = Lump(LUMP_PLANES, BSP_PLANE_SIZE, &count);
  auto* out = static_cast<TPlane*>(Mod_Alloc(count, sizeof(TPlane)));
  for (int i = 0; i < count; i++) {
    TBspPlane in;
    BSP_DecodePlane(p + i * BSP_PLANE_SIZE, in);
    if (!Finite3(in.normal) || !std::isfinite(in.dist))
      Mod_Refuse("MOD_LoadBmodel: plane %d of %s is not a number", i, model_->name);
    std::memcpy(out[i].normal, in.normal, sizeof in.normal);
    out[i].dist = in.dist;
    out[i].type = uint8_t(in.type);
    // Derived from the signs of the normal, so it has to be worked out again if a normal is ever
    // changed after loading.
    out[i].signbits = Plane_SignBits(out[i].normal);
  }
  model_->planes = out;
  model_->numplanes = count;
}

void TBSPFile::LoadTexinfo() {
  int count;
  const uint8_t* p = Lump(LUMP_TEXINFO, BSP_TEXINFO_SIZE, &count);
  auto* out = static_cast<TTexInfo*>(Mod_Alloc(count, sizeof(TTexInfo)));
  for (int i = 0; i < count; i++) {
    TBspTexInfo in;
    BSP_DecodeTexInfo(p + i * BSP_TEXINFO_SIZE, in);
    for (int k = 0; k < 8; k++)
      if (!std::isfinite(in.vecs[k / 4][k % 4]))
        Mod_Refuse("MOD_LoadBmodel: texture projection %d of %s is not a number", i, model_->name);
    std::memcpy(out[i].vecs, in.vecs, sizeof in.vecs);
    // Both ways of lacking a texture, no lump at all or an empty slot, end in r_notexture with the
    // flags cleared. Clearing them also drops BSP_TI_SPECIAL, so such a face has to keep to the
    // size limit for lit faces.
    if (!model_->textures) {
      out[i].texture = r_notexture;
      out[i].flags = 0;
      continue;
    }
    if (in.miptex < 0 || in.miptex >= model_->numtextures) Mod_Refuse("miptex >= loadmodel.numtextures");
    out[i].texture = model_->textures[in.miptex];
    if (!out[i].texture) {
      out[i].texture = r_notexture;
      out[i].flags = 0;
    } else {
      out[i].flags = in.flags;
    }
  }
  model_->texinfo = out;
  model_->numtexinfo = count;
}

// Texture-space bounds on the 16-texel grid; a lit face may span at most 512 texels.
void TBSPFile::SurfaceExtents(TSurface* s, int index) {
  float mins[2] = {999999, 999999}, maxs[2] = {-999999, -999999};
  const TTexInfo* tex = s->texinfo;
  for (int i = 0; i < s->numedges; i++) {
    int32_t e = model_->surfedges[s->firstedge + i];
    // The first vertex of each directed edge is enough: the edges form a loop, so each corner is
    // the start of one of them.
    const TVertex* v = e >= 0 ? &model_->vertexes[model_->edges[e].v[0]] : &model_->vertexes[model_->edges[-e].v[1]];
    for (int j = 0; j < 2; j++) {
      // Worked out in full and rounded once, as the map compiler does.
      float val = float(double(v->position[0]) * tex->vecs[j][0] + double(v->position[1]) * tex->vecs[j][1] +
                        double(v->position[2]) * tex->vecs[j][2] + tex->vecs[j][3]);
      if (val < mins[j]) mins[j] = val;
      if (val > maxs[j]) maxs[j] = val;
    }
  }
  for (int j = 0; j < 2; j++) {
    // Far-off coordinates would not fit the integer fields at all.
    if (!(std::fabs(mins[j]) < 1e6f) || !(std::fabs(maxs[j]) < 1e6f))
      Mod_Refuse("Bad surface extents (face %d of %s)", index, model_->name);
    // Rounds outwards to whole grid steps. Coordinates from -5 to 70 give bmin -1 and bmax 5, so
    // the face starts at -16 and spans 96 texels.
    int bmin = int(std::floor(mins[j] / 16));
    int bmax = int(std::ceil(maxs[j] / 16));
    int extent = (bmax - bmin) * 16;
    if (!(tex->flags & BSP_TI_SPECIAL) && extent > BSP_MAX_EXTENT) Mod_Refuse("Bad surface extents");
    // Values up to a million pass the test above but do not fit 16 bits, so they are limited to
    // the field's range. An extent that large can only belong to a special face, which is exempt
    // from the size limit.
    s->texmins[j] = int16_t(std::max(-32768, std::min(32767, bmin * 16)));
    s->extents[j] = int16_t(std::min(32767, extent));
  }
}

// Builds the drawing surfaces. Each index is checked before it becomes a pointer, and the extents
// are worked out before the light check because they give the number of samples.
void TBSPFile::LoadFaces() {
  int count;
  const uint8_t* p = Lump(LUMP_FACES, BSP_FACE_SIZE, &count);
  auto* out = static_cast<TSurface*>(Mod_Alloc(count, sizeof(TSurface)));
  int bytesPerSample = version_ == BSP_VERSION_30 ? 3 : 1;
  for (int i = 0; i < count; i++) {
    TBspFace in;
    BSP_DecodeFace(p + i * BSP_FACE_SIZE, in);
    TSurface* s = &out[i];
    if (in.planenum < 0 || in.planenum >= model_->numplanes)
      Mod_Refuse("MOD_LoadBmodel: face %d of %s names plane %d of %d", i, model_->name, in.planenum,
                 model_->numplanes);
    if (in.texinfo < 0 || in.texinfo >= model_->numtexinfo)
      Mod_Refuse("MOD_LoadBmodel: face %d of %s names texture projection %d of %d", i, model_->name,
                 in.texinfo, model_->numtexinfo);
    if (in.numedges < 3 || in.firstedge < 0 || int64_t(in.firstedge) + in.numedges > model_->numsurfedges)
      Mod_Refuse("MOD_LoadBmodel: face %d of %s has edges %d (%d of them) of %d", i, model_->name,
                 in.firstedge, in.numedges, model_->numsurfedges);
    s->plane = &model_->planes[in.planenum];
    s->flags = in.side ? SURF_BACK : 0;
    s->firstedge = in.firstedge;
    s->numedges = in.numedges;
    s->texinfo = &model_->texinfo[in.texinfo];
    SurfaceExtents(s, i);
    int styles = 0;
    for (int k = 0; k < BSP_MAX_STYLES; k++) {
      s->styles[k] = in.styles[k];
      // Counts only the unbroken run of styles from the first slot: used, used, empty, used counts
      // as 2.
      if (styles == k && in.styles[k] != BSP_NO_STYLE) styles++;
    }
    if (in.lightofs == -1 || !model_->lightdata) {
      s->samples = nullptr;
    } else {
      // A face has one sample at each grid corner, one more than its steps in each direction, for
      // each style. Extents of 64 by 32 with two styles need 5 * 3 * 2 = 30 samples, which is 30
      // bytes in format 29 and 90 in format 30.
      int64_t need = int64_t(s->extents[0] / 16 + 1) * (s->extents[1] / 16 + 1) * styles * bytesPerSample;
      if (in.lightofs < 0 || int64_t(in.lightofs) + need > model_->lightsize)
        Mod_Refuse("MOD_LoadBmodel: the light samples of face %d of %s pass the end of the light data", i,
                   model_->name);
      s->samples = model_->lightdata + in.lightofs;
    }
    const char* name = s->texinfo->texture ? s->texinfo->texture->name : "";
    if (std::strncmp(name, "sky", 3) == 0) {
      s->flags |= SURF_SKY | SURF_TILED;
    } else if (name[0] == '*') {
      s->flags |= SURF_TURB | SURF_TILED;
      // Turbulent surfaces get a fixed range centred on zero, -8192 to 8192. It replaces the
      // measured extents only now, after the light check has used them. The hook that splits the
      // surface can rely on vertexes, edges and surface edges, but the model's surface array is
      // not assigned until the loop ends.
      for (int k = 0; k < 2; k++) {
        s->extents[k] = 16384;
        s->texmins[k] = -8192;
      }
      mod_hooks.splitwarpsurface(s);
    }
  }
  model_->surfaces = out;
  model_->numsurfaces = count;
}

void TBSPFile::LoadMarksurfaces() {
  int count;
  const uint8_t* p = Lump(LUMP_MARKSURFACES, BSP_MARKSURFACE_SIZE, &count);
  auto* out = static_cast<TSurface**>(Mod_Alloc(count, sizeof(TSurface*)));
  for (int i = 0; i < count; i++) {
    // The number is read as signed, so 0xFFFF comes out as -1 and is refused by the first half of
    // the test.
    int j = LE_GetI16(p + i * 2);
    if (j < 0 || j >= model_->numsurfaces) Mod_Refuse("Mod_ParseMarksurfaces: bad surface number");
    out[i] = &model_->surfaces[j];
  }
  model_->marksurfaces = out;
  model_->nummarksurfaces = count;
}

void TBSPFile::LoadVisibility() {
  const TBspLumpEntry& l = lumps_[LUMP_VISIBILITY];
  model_->vissize = l.filelen;
  if (l.filelen == 0) {
    model_->visdata = nullptr;
    return;
  }
  model_->visdata = static_cast<uint8_t*>(Mod_Alloc(l.filelen, 1));
  std::memcpy(model_->visdata, base_ + l.fileofs, size_t(l.filelen));
}

void TBSPFile::LoadLeafs() {
  int count;
  const uint8_t* p = Lump(LUMP_LEAFS, BSP_LEAF_SIZE, &count);
  if (count < 1) Mod_Refuse("MOD_LoadBmodel: %s has no leaves", model_->name);
  auto* out = static_cast<TLeaf*>(Mod_Alloc(count, sizeof(TLeaf)));
  for (int i = 0; i < count; i++) {
    TBspLeaf in;
    BSP_DecodeLeaf(p + i * BSP_LEAF_SIZE, in);
    TLeaf* l = &out[i];
    // The sign of contents is what tells a leaf from a node once both are reached through a TNode
    // pointer, so a leaf must be negative. The lower limit exists because MakeHull0 stores the
    // value in 16 bits.
    if (in.contents >= 0 || in.contents < -32768)
      Mod_Refuse("MOD_LoadBmodel: leaf %d of %s has contents %d (leaves are negative)", i, model_->name,
                 in.contents);
    l->contents = in.contents;
    for (int k = 0; k < 3; k++) {
      l->minmaxs[k] = in.mins[k];
      l->minmaxs[3 + k] = in.maxs[k];
    }
    // Both unsigned in the file: a leaf may list faces past the 32,768th entry.
    int first = in.firstmarksurface, num = in.nummarksurfaces;
    if (first < 0 || num < 0 || first + num > model_->nummarksurfaces)
      Mod_Refuse("MOD_LoadBmodel: leaf %d of %s has mark surfaces %d to %d of %d", i, model_->name, first,
                 first + num - 1, model_->nummarksurfaces);
    l->firstmarksurface = model_->marksurfaces + first;
    l->nummarksurfaces = num;
    if (in.visofs == -1 || !model_->visdata) {
      l->compressedvis = nullptr;
    } else {
      if (in.visofs < 0 || in.visofs >= model_->vissize)
        Mod_Refuse("MOD_LoadBmodel: leaf %d of %s has a visibility row outside the lump", i, model_->name);
      l->compressedvis = model_->visdata + in.visofs;
    }
    l->efrags = nullptr;
    for (int k = 0; k < BSP_NUM_AMBIENTS; k++) l->ambientlevel[k] = in.ambient_level[k];
    // Marks each face listed by a leaf that is not empty space. The flag is added to the shared
    // surface, so one such leaf is enough to set it. This is why surfaces and mark surfaces must
    // be loaded before leaves.
    if (l->contents != CONTENTS_EMPTY)
      for (int k = 0; k < l->nummarksurfaces; k++) l->firstmarksurface[k]->flags |= SURF_SUBMERGED;
  }
  model_->leafs = out;
  model_->numleafs = count;
  // Keeps the full count. SubmodelPass later overwrites numleafs with the model's visible leaves,
  // so checks against the whole array use this one.
  model_->totalleafs = count;
}

void TBSPFile::LoadNodes() {
  int count;
  const uint8_t* p = Lump(LUMP_NODES, BSP_NODE_SIZE, &count);
  if (count < 1) Mod_Refuse("MOD_LoadBmodel: %s has no nodes", model_->name);
  auto* out = static_cast<TNode*>(Mod_Alloc(count, sizeof(TNode)));
  for (int i = 0; i < count; i++) {
    TBspNode in;
    BSP_DecodeNode(p + i * BSP_NODE_SIZE, in);
    TNode* n = &out[i];
    if (in.planenum < 0 || in.planenum >= model_->numplanes)
      Mod_Refuse("MOD_LoadBmodel: node %d of %s names plane %d of %d", i, model_->name, in.planenum,
                 model_->numplanes);
    if (int(in.firstface) + in.numfaces > model_->numsurfaces)
      Mod_Refuse("MOD_LoadBmodel: node %d of %s has faces %d to %d of %d", i, model_->name, in.firstface,
                 in.firstface + in.numfaces - 1, model_->numsurfaces);
    for (int k = 0; k < 3; k++) {
      n->minmaxs[k] = in.mins[k];
      n->minmaxs[3 + k] = in.maxs[k];
    }
    // contents is not written for a node and has to stay 0 from the allocation, since the tree
    // walks take a negative value for a leaf.
    n->plane = &model_->planes[in.planenum];
    n->firstsurface = in.firstface;
    n->numsurfaces = in.numfaces;
    for (int k = 0; k < 2; k++) {
      int c = in.children[k];
      if (c >= 0) {
        if (c >= count) Mod_Refuse("MOD_LoadBmodel: node %d of %s names node %d of %d", i, model_->name, c, count);
        // The child may not be filled in yet; only its address is taken, which is fixed because
        // the whole array was allocated at once.
        n->children[k] = &out[c];
      } else {
        // A negative child names a leaf as -1 - c, so -1 is leaf 0 and -5 is leaf 4. The leaf is
        // stored as a TNode pointer, so contents and parent must lie at the same place in both
        // types.
        if (-1 - c >= model_->totalleafs)
          Mod_Refuse("MOD_LoadBmodel: node %d of %s names leaf %d of %d", i, model_->name, -1 - c,
                     model_->totalleafs);
        n->children[k] = reinterpret_cast<TNode*>(&model_->leafs[-1 - c]);
      }
    }
  }
  model_->nodes = out;
  model_->numnodes = count;
}

// Children are only copied here; CheckClipTree tests their range when it walks the trees. Hulls 1
// and 2 share this one array and differ in their box and, after SubmodelPass, in their head node.
void TBSPFile::LoadClipnodes() {
  int count;
  const uint8_t* p = Lump(LUMP_CLIPNODES, BSP_CLIPNODE_SIZE, &count);
  auto* out = static_cast<TClipNode*>(Mod_Alloc(count, sizeof(TClipNode)));
  for (int i = 0; i < count; i++) {
    TBspClipNode in;
    BSP_DecodeClipNode(p + i * BSP_CLIPNODE_SIZE, in);
    if (in.planenum < 0 || in.planenum >= model_->numplanes)
      Mod_Refuse("MOD_LoadBmodel: clip node %d of %s names plane %d of %d", i, model_->name, in.planenum,
                 model_->numplanes);
    out[i].planenum = in.planenum;
    out[i].children[0] = in.children[0];
    out[i].children[1] = in.children[1];
  }
  model_->clipnodes = out;
  model_->numclipnodes = count;
  const float* boxes[2][2] = {{BSP_HULL1_MINS, BSP_HULL1_MAXS}, {BSP_HULL2_MINS, BSP_HULL2_MAXS}};
  for (int h = 1; h <= 2; h++) {
    THull* hull = &model_->hulls[h];
    hull->clipnodes = out;
    hull->firstclipnode = 0;
    // With no clip nodes this is -1, but such a map does not get through: LoadSubmodels finds no
    // valid head node for hulls 1 and 2.
    hull->lastclipnode = count - 1;
    hull->planes = model_->planes;
    for (int k = 0; k < 3; k++) {
      hull->clipmins[k] = boxes[h - 1][0][k];
      hull->clipmaxs[k] = boxes[h - 1][1][k];
    }
  }
}

void TBSPFile::LoadEntities() {
  const TBspLumpEntry& l = lumps_[LUMP_ENTITIES];
  if (l.filelen == 0) {
    model_->entities = nullptr;
    return;
  }
  // One byte more, so the text always ends even when the file's does not.
  model_->entities = static_cast<char*>(Mod_Alloc(int64_t(l.filelen) + 1, 1));
  std::memcpy(model_->entities, base_ + l.fileofs, size_t(l.filelen));
}

void TBSPFile::LoadSubmodels() {
  int count;
  const uint8_t* p = Lump(LUMP_MODELS, BSP_MODEL_SIZE, &count);
  if (count < 1) Mod_Refuse("MOD_LoadBmodel: %s has no models", model_->name);
  // Each submodel takes a name in the known-model table and a slot in the precache list.
  if (count > MAX_MODELS)
    Mod_Refuse("MOD_LoadBmodel: %s has %d models (at most %d)", model_->name, count, MAX_MODELS);
  auto* out = static_cast<TSubModel*>(Mod_Alloc(count, sizeof(TSubModel)));
  for (int i = 0; i < count; i++) {
    TBspModel in;
    BSP_DecodeModel(p + i * BSP_MODEL_SIZE, in);
    TSubModel* m = &out[i];
    if (!Finite3(in.mins) || !Finite3(in.maxs) || !Finite3(in.origin))
      Mod_Refuse("MOD_LoadBmodel: model %d of %s has bounds that are not numbers", i, model_->name);
    // The box is widened by one unit on each side, so -16 to 16 becomes -17 to 17.
    for (int k = 0; k < 3; k++) {
      m->mins[k] = in.mins[k] - 1;
      m->maxs[k] = in.maxs[k] + 1;
      m->origin[k] = in.origin[k];
    }
    for (int k = 0; k < BSP_MAX_HULLS; k++) m->headnode[k] = in.headnode[k];
    m->visleafs = in.visleafs;
    m->firstface = in.firstface;
    m->numfaces = in.numfaces;
    // Hull 0 starts in the node array and hulls 1 and 2 in the clip node array, so each head is
    // checked against its own count. CheckNodeTree and CheckClipTree index with the head at once
    // and depend on this.
    if (in.headnode[0] < 0 || in.headnode[0] >= model_->numnodes)
      Mod_Refuse("MOD_LoadBmodel: model %d of %s has head node %d of %d", i, model_->name, in.headnode[0],
                 model_->numnodes);
    for (int h = 1; h <= 2; h++)
      if (in.headnode[h] < 0 || in.headnode[h] >= model_->numclipnodes)
        Mod_Refuse("MOD_LoadBmodel: model %d of %s has head clip node %d of %d for hull %d", i, model_->name,
                   in.headnode[h], model_->numclipnodes, h);
    if (in.firstface < 0 || in.numfaces < 0 || int64_t(in.firstface) + in.numfaces > model_->numsurfaces)
      Mod_Refuse("MOD_LoadBmodel: model %d of %s has faces %d (%d of them) of %d", i, model_->name,
                 in.firstface, in.numfaces, model_->numsurfaces);
    // One less than the total, because leaf 0 is not counted among the visible leaves.
    if (in.visleafs < 0 || in.visleafs > model_->totalleafs - 1)
      Mod_Refuse("MOD_LoadBmodel: model %d of %s has %d visible leaves of %d", i, model_->name, in.visleafs,
                 model_->totalleafs - 1);
    if (in.visleafs > BSP_MAX_VISLEAFS)
      Mod_Refuse("MOD_LoadBmodel: %s has %d visible leaves; at most %d are supported", model_->name,
                 in.visleafs, BSP_MAX_VISLEAFS);
  }
  model_->submodels = out;
  model_->numsubmodels = count;
}

// Every node of a model's tree is reached once: no cycle, no shared branch,
// and no child below the head (the hull's range starts there). The depth is
// bounded too, since collision and drawing walk the trees recursively.
constexpr int MAX_TREE_DEPTH = 2048;

void TBSPFile::CheckNodeTree(int head, const char* what) {
  walk_++;
  std::vector<std::pair<int, int>> stack{{head, 1}};
  while (!stack.empty()) {
    auto [n, depth] = stack.back();
    stack.pop_back();
    if (n < head || seen_[n] == walk_)
      Mod_Refuse("MOD_LoadBmodel: the %s tree of %s reaches node %d twice or from outside it", what,
                 model_->name, n);
    if (depth > MAX_TREE_DEPTH)
      Mod_Refuse("MOD_LoadBmodel: the %s tree of %s is deeper than %d nodes", what, model_->name, MAX_TREE_DEPTH);
    seen_[n] = walk_;
    // Leaves are not followed or marked, so several nodes may share one. Node children need no
    // upper bound test, since LoadNodes has made it.
    for (TNode* c : model_->nodes[n].children)
      if (c->contents >= 0) stack.push_back({int(c - model_->nodes), depth + 1});
  }
}

void TBSPFile::CheckClipTree(int head) {
  walk_++;
  std::vector<std::pair<int, int>> stack{{head, 1}};
  while (!stack.empty()) {
    auto [n, depth] = stack.back();
    stack.pop_back();
    // The range test comes first because it protects the lookup in seen_. Negative children are
    // contents codes and end the branch.
    if (n < head || n >= model_->numclipnodes || seen_[n] == walk_)
      Mod_Refuse("MOD_LoadBmodel: a clip hull of %s reaches clip node %d twice or from outside it",
                 model_->name, n);
    if (depth > MAX_TREE_DEPTH)
      Mod_Refuse("MOD_LoadBmodel: a clip hull of %s is deeper than %d nodes", model_->name, MAX_TREE_DEPTH);
    seen_[n] = walk_;
    for (int16_t c : model_->clipnodes[n].children)
      if (c >= 0) stack.push_back({c, depth + 1});
  }
}

// Parent links from node 0 down (iteratively: a deep tree must not exhaust the stack).
void TBSPFile::LinkParents() {
  std::vector<std::pair<TNode*, TNode*>> stack{{model_->nodes, nullptr}};
  while (!stack.empty()) {
    auto [n, parent] = stack.back();
    stack.pop_back();
    n->parent = parent;
    if (n->contents < 0) continue;
    stack.push_back({n->children[0], n});
    stack.push_back({n->children[1], n});
  }
}

// Makes a clip hull from the drawing nodes, so that points can be traced with the same code as
// boxes. Clip node i stands for node i, which lets headnode[0] serve both arrays, and each leaf is
// replaced by its contents code. The zero box means that nothing is added around the point.
void TBSPFile::MakeHull0() {
  auto* out = static_cast<TClipNode*>(Mod_Alloc(model_->numnodes, sizeof(TClipNode)));
  for (int i = 0; i < model_->numnodes; i++) {
    const TNode* n = &model_->nodes[i];
    out[i].planenum = int32_t(n->plane - model_->planes);
    for (int k = 0; k < 2; k++) {
      const TNode* c = n->children[k];
      out[i].children[k] = int16_t(c->contents < 0 ? c->contents : int(c - model_->nodes));
    }
  }
  THull* hull = &model_->hulls[0];
  hull->clipnodes = out;
  hull->firstclipnode = 0;
  hull->lastclipnode = model_->numnodes - 1;
  hull->planes = model_->planes;
  for (int k = 0; k < 3; k++) hull->clipmins[k] = hull->clipmaxs[k] = 0;
}

// The map's own model becomes submodel 0, and the others are named "*1", "*2" and so on. Each
// finished model is copied whole into the next, which then overwrites its heads, faces, bounds and
// leaf count. The big arrays are therefore shared by all of them and do not belong to any one
// copy.
void TBSPFile::SubmodelPass() {
  model_->numframes = 2;  // regular and alternate texture animation
  model_->collidable = true;
  TModel* mod = model_;
  for (int i = 0; i < mod->numsubmodels; i++) {
    TSubModel* bm = &mod->submodels[i];
    mod->hulls[0].firstclipnode = bm->headnode[0];
    for (int j = 1; j < BSP_MAX_HULLS; j++) {
      mod->hulls[j].firstclipnode = bm->headnode[j];
      mod->hulls[j].lastclipnode = mod->numclipnodes - 1;
    }
    mod->firstmodelsurface = bm->firstface;
    mod->nummodelsurfaces = bm->numfaces;
    std::memcpy(mod->mins, bm->mins, sizeof mod->mins);
    std::memcpy(mod->maxs, bm->maxs, sizeof mod->maxs);
    mod->radius = Vec_BoundsRadius(mod->mins, mod->maxs);
    mod->numleafs = bm->visleafs;
    if (i < mod->numsubmodels - 1) {
      char name[16];
      Str_Format(name, sizeof name, "*%d", i + 1);
      TModel* next = Mod_LookupName(name);
      *next = *mod;
      // The copy has just overwritten the name, so it is written again.
      Str_Copy(next->name, name, sizeof next->name);
      mod = next;
      // loadmodel follows along and ends on the last submodel, not on the map that was asked for.
      loadmodel = next;
    }
  }
}

void TBSPFile::Load(TModel* model, const uint8_t* buffer, int length, int version) {
  model_ = model;
  base_ = buffer;
  length_ = length;
  version_ = version;
  gl_lightmap_format = version == BSP_VERSION_30 ? LIGHTMAP_RGB : LIGHTMAP_LUMINANCE;
  model->type = mod_brush;
  if (length < BSP_HEADER_SIZE)
    Mod_Refuse("MOD_LoadBmodel: %s is too short for a map (%d bytes)", model->name, length);
  for (int i = 0; i < BSP_NUM_LUMPS; i++) {
    // The directory follows the 4-byte version, with 8 bytes per lump: lump 2 has its offset at
    // byte 20 and its length at byte 24. The header length was tested above, so these reads stay
    // inside the buffer.
    lumps_[i].fileofs = LE_GetI32(buffer + 4 + 8 * i);
    lumps_[i].filelen = LE_GetI32(buffer + 8 + 8 * i);
    if (lumps_[i].fileofs < 0 || lumps_[i].filelen < 0 ||
        int64_t(lumps_[i].fileofs) + lumps_[i].filelen > length)
      Mod_Refuse("MOD_LoadBmodel: lump %d of %s (offset %d, length %d) lies outside the file of %d bytes", i,
                 model->name, lumps_[i].fileofs, lumps_[i].filelen, length);
  }
  LoadVertexes();
  LoadEdges();
  LoadSurfedges();
  LoadTextures();
  LoadLighting();
  LoadPlanes();
  LoadTexinfo();
  LoadFaces();
  LoadMarksurfaces();
  LoadVisibility();
  LoadLeafs();
  LoadNodes();
  LoadClipnodes();
  LoadEntities();
  LoadSubmodels();
  // One array serves both kinds of walk, so it takes the larger of the two counts.
  seen_.assign(size_t(std::max(model->numnodes, model->numclipnodes)), 0);
  for (int i = 0; i < model->numsubmodels; i++) {
    CheckNodeTree(model->submodels[i].headnode[0], "drawing");
    CheckClipTree(model->submodels[i].headnode[1]);
    CheckClipTree(model->submodels[i].headnode[2]);
  }
  // LinkParents starts at node 0, which need not be the head of any submodel, so that tree gets a
  // check of its own.
  CheckNodeTree(0, "drawing");
  LinkParents();
  MakeHull0();
  // Must come last: the copies take over whatever the model holds at this moment, including hull
  // 0.
  SubmodelPass();
}

TBSPFile bsp_reader;

}  // namespace

void Mod_LoadMap29(TModel* model, const uint8_t* buffer, int length) {
  bsp_reader.Load(model, buffer, length, BSP_VERSION_29);
}

// Differs from format 29 only in the version passed on, which selects three-byte light samples,
// the "cs" texture directory and textures whose pixels are not kept with the model.
void Mod_LoadMap30(TModel* model, const uint8_t* buffer, int length) {
  bsp_reader.Load(model, buffer, length, BSP_VERSION_30);
}
