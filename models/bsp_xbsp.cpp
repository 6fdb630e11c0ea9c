// The third map format ("XBSP", version 46), read only as far as its
// vertices, faces and texture names: such a model has no tree or hulls.
#include <cstring>
#include <vector>

#include "common.h"
#include "model_internal.h"

namespace {

// Reads a map of this format into a temporary record and fills the model from it. The header's
// directory gives offset and length for each lump, ReadLump checks and copies the four lumps
// wanted, and the loader then registers textures and allocates the model's vertices and surfaces.
// The copies vanish with the temporary record, so the model must not point into them.
constexpr int XBSP_LUMPS = 17;
constexpr int XBSP_HEADER_SIZE = 8 + 8 * XBSP_LUMPS;
constexpr int XBSP_LUMP_TEXTURES = 1, XBSP_LUMP_8 = 8, XBSP_LUMP_VERTEXES = 10, XBSP_LUMP_FACES = 13;
constexpr int XBSP_TEXTURE_SIZE = 72, XBSP_RECORD8_SIZE = 12, XBSP_VERTEX_SIZE = 44, XBSP_FACE_SIZE = 104;
constexpr int XBSP_TEXTURE_NAMESIZE = 64;
constexpr int XBSP_FACE_LIGHTMAP = 28;

// Visibility of the format: cluster count, bytes per cluster and the bits (kept empty).
struct tBSPVisData {
  int32_t numclusters = 0;
  int32_t bytespercluster = 0;
  std::vector<uint8_t> bits;
};

// Working state of one load. base and length describe the caller's buffer and must be set before
// ReadLump, as must the lumps table.
struct TKovra3BSP {
  int numvertexes = 0, numfaces = 0, numtextures = 0, numrecords8 = 0;
  std::vector<uint8_t> vertexes, faces, textures, records8;
  std::vector<int32_t> textureids;
  tBSPVisData visdata;
  const uint8_t* base = nullptr;
  int length = 0;
  int position = 0;
  int32_t lumps[XBSP_LUMPS][2] = {};

  // Copies the lump's records; the count is its length over the record size,
  // truncated, so a partial last record is never read past the lump.
  void ReadLump(int lump, int recordSize, int& count, std::vector<uint8_t>& out, const char* name) {
    // The sum is made in 64 bits, since two large positive 32-bit values could wrap and pass the
    // test.
    int32_t ofs = lumps[lump][0], len = lumps[lump][1];
    if (ofs < 0 || len < 0 || int64_t(ofs) + len > length)
      Mod_Refuse("Mod_LoadBrushModel: lump %d of %s lies outside the file", lump, name);
    position = ofs;
    // A vertex lump of 100 bytes gives 100 / 44 = 2 records, and 88 bytes are copied.
    count = int(int64_t(len) / recordSize);
    int64_t bytes = int64_t(count) * recordSize;
    if (int64_t(position) + bytes > length)
      Mod_Refuse("Mod_LoadBrushModel: the last record of lump %d of %s passes the end of the file", lump, name);
    out.assign(base + position, base + position + bytes);
  }
};

}  // namespace

void Mod_LoadXbspModel(TModel* model, const uint8_t* buffer, int length) {
  TKovra3BSP bsp;
  bsp.base = buffer;
  bsp.length = length;
  // The directory is read straight from the buffer, so all 8 + 8 * 17 = 144 header bytes must be
  // there first.
  if (length < XBSP_HEADER_SIZE) Mod_Refuse("Mod_LoadBrushModel: %s is too short (%d bytes)", model->name, length);
  bsp.position = 8;
  for (int i = 0; i < XBSP_LUMPS; i++) {
    bsp.lumps[i][0] = LE_GetI32(buffer + bsp.position);
    bsp.lumps[i][1] = LE_GetI32(buffer + bsp.position + 4);
    bsp.position += 8;
  }
  bsp.ReadLump(XBSP_LUMP_VERTEXES, XBSP_VERTEX_SIZE, bsp.numvertexes, bsp.vertexes, model->name);
  bsp.ReadLump(XBSP_LUMP_FACES, XBSP_FACE_SIZE, bsp.numfaces, bsp.faces, model->name);
  bsp.ReadLump(XBSP_LUMP_TEXTURES, XBSP_TEXTURE_SIZE, bsp.numtextures, bsp.textures, model->name);
  bsp.ReadLump(XBSP_LUMP_8, XBSP_RECORD8_SIZE, bsp.numrecords8, bsp.records8, model->name);

  for (int i = 0; i < bsp.numtextures; i++) {
    const char* name = reinterpret_cast<const char*>(&bsp.textures[size_t(i) * XBSP_TEXTURE_SIZE]);
    // The name fills the first 64 of the record's 72 bytes; without a zero among them, string use
    // would run on into the fields behind it.
    if (!std::memchr(name, 0, XBSP_TEXTURE_NAMESIZE))
      Mod_Refuse("Mod_LoadBrushModel: texture %d of %s has a name without an end", i, model->name);
    bsp.textureids.push_back(mod_hooks.loadtexture(name, 128, 128, nullptr, true, false));
  }

  model->numvertexes = bsp.numvertexes;
  model->vertexes = static_cast<TVertex*>(Mod_Alloc(bsp.numvertexes, sizeof(TVertex)));
  for (int i = 0; i < bsp.numvertexes; i++) {
    const uint8_t* p = &bsp.vertexes[size_t(i) * XBSP_VERTEX_SIZE];
    // Only the first 12 of a vertex record's 44 bytes are used.
    for (int k = 0; k < 3; k++) model->vertexes[i].position[k] = LE_GetF32(p + 4 * k);
  }
  // Surfaces get nothing but their lightmap number here, so code that expects planes, edges or
  // texture projections can't use them.
  model->numsurfaces = bsp.numfaces;
  model->surfaces = static_cast<TSurface*>(Mod_Alloc(bsp.numfaces, sizeof(TSurface)));
  for (int i = 0; i < bsp.numfaces; i++)
    model->surfaces[i].lightmapnum = LE_GetI32(&bsp.faces[size_t(i) * XBSP_FACE_SIZE + XBSP_FACE_LIGHTMAP]);
  // Zero counts keep loops over these arrays from starting.
  model->numedges = 0;
  model->numsurfedges = 0;
  model->numtextures = 0;
  model->lightdata = nullptr;
  model->collidable = false;
}
