// The map file's lump layout and records, shared by the map compiler (which
// writes them) and the engine's map reader (which decodes them). Records are
// never cast onto file bytes: each has a decoder and an encoder that go field
// by field in little-endian order, so the layout lives in this one place.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

constexpr int32_t BSP_VERSION_29 = 29;  // one byte of light per sample
constexpr int32_t BSP_VERSION_30 = 30;  // three bytes of light per sample

enum TBspLump : int {
  LUMP_ENTITIES = 0,
  LUMP_PLANES = 1,
  LUMP_TEXTURES = 2,
  LUMP_VERTEXES = 3,
  LUMP_VISIBILITY = 4,
  LUMP_NODES = 5,
  LUMP_TEXINFO = 6,
  LUMP_FACES = 7,
  LUMP_LIGHTING = 8,
  LUMP_CLIPNODES = 9,
  LUMP_LEAFS = 10,
  LUMP_MARKSURFACES = 11,
  LUMP_EDGES = 12,
  LUMP_SURFEDGES = 13,
  LUMP_MODELS = 14,
  BSP_NUM_LUMPS = 15
};

constexpr int BSP_HEADER_SIZE = 4 + 8 * BSP_NUM_LUMPS;
static_assert(BSP_HEADER_SIZE == 124);

// Sizes of the fixed records in the file.
constexpr int BSP_PLANE_SIZE = 20;
constexpr int BSP_VERTEX_SIZE = 12;
constexpr int BSP_NODE_SIZE = 24;
constexpr int BSP_TEXINFO_SIZE = 40;
constexpr int BSP_FACE_SIZE = 20;
constexpr int BSP_CLIPNODE_SIZE = 8;
constexpr int BSP_LEAF_SIZE = 28;
constexpr int BSP_MARKSURFACE_SIZE = 2;
constexpr int BSP_EDGE_SIZE = 4;
constexpr int BSP_SURFEDGE_SIZE = 4;
constexpr int BSP_MODEL_SIZE = 64;
constexpr int BSP_MIPTEX_SIZE = 40;  // name[16], width, height, offsets[4]
constexpr int BSP_MIPLEVELS = 4;

// Record size of each lump, 0 for the lumps that are not arrays of records.
constexpr int bsp_lump_record_size[BSP_NUM_LUMPS] = {
    0, BSP_PLANE_SIZE, 0, BSP_VERTEX_SIZE, 0, BSP_NODE_SIZE, BSP_TEXINFO_SIZE, BSP_FACE_SIZE,
    0, BSP_CLIPNODE_SIZE, BSP_LEAF_SIZE, BSP_MARKSURFACE_SIZE, BSP_EDGE_SIZE, BSP_SURFEDGE_SIZE,
    BSP_MODEL_SIZE};

constexpr int BSP_MAX_HULLS = 4;
constexpr int BSP_NUM_AMBIENTS = 4;  // water, sky, slime, lava
constexpr int BSP_MAX_STYLES = 4;    // light styles per face
constexpr uint8_t BSP_NO_STYLE = 255;
constexpr int32_t BSP_TI_SPECIAL = 1;  // sky and liquid: no lightmap, no extents limit
constexpr int BSP_MAX_EXTENT = 512;    // texels of a lit face along s or t
constexpr int BSP_MAX_VISLEAFS = 8192; // what one expanded visibility row holds

// Contents codes of leaves and clip hulls.
constexpr int CONTENTS_EMPTY = -1;
constexpr int CONTENTS_SOLID = -2;
constexpr int CONTENTS_WATER = -3;
constexpr int CONTENTS_SLIME = -4;
constexpr int CONTENTS_LAVA = -5;
constexpr int CONTENTS_SKY = -6;

// The collision boxes of hulls 1 and 2.
constexpr float BSP_HULL1_MINS[3] = {-16, -16, -24};
constexpr float BSP_HULL1_MAXS[3] = {16, 16, 32};
constexpr float BSP_HULL2_MINS[3] = {-32, -32, -24};
constexpr float BSP_HULL2_MAXS[3] = {32, 32, 64};

// --- little-endian primitives ---------------------------------------------------------------

inline uint32_t LE_GetU32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline int32_t LE_GetI32(const uint8_t* p) { return int32_t(LE_GetU32(p)); }
inline uint16_t LE_GetU16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
inline int16_t LE_GetI16(const uint8_t* p) { return int16_t(LE_GetU16(p)); }
inline float LE_GetF32(const uint8_t* p) {
  uint32_t bits = LE_GetU32(p);
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

// Appends little-endian values to a growing byte buffer (the compiler's side).
struct TBspWriter {
  std::vector<uint8_t> bytes;
  void U8(uint8_t v) { bytes.push_back(v); }
  void U16(uint16_t v) {
    U8(uint8_t(v));
    U8(uint8_t(v >> 8));
  }
  void I16(int16_t v) { U16(uint16_t(v)); }
  void U32(uint32_t v) {
    U16(uint16_t(v));
    U16(uint16_t(v >> 16));
  }
  void I32(int32_t v) { U32(uint32_t(v)); }
  void F32(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    U32(bits);
  }
  void Raw(const void* data, size_t n) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    bytes.insert(bytes.end(), p, p + n);
  }
  void PadTo(size_t alignment) {
    while (bytes.size() % alignment) U8(0);
  }
  void PutI32At(size_t at, int32_t v) {
    for (int i = 0; i < 4; i++) bytes[at + i] = uint8_t(uint32_t(v) >> (8 * i));
  }
};

// --- records -------------------------------------------------------------------------------

struct TBspLumpEntry {
  int32_t fileofs;
  int32_t filelen;
};

struct TBspPlane {
  float normal[3];
  float dist;
  int32_t type;  // 0..2 axial (x, y, z), 3..5 mostly x, y, z
};

struct TBspVertex {
  float point[3];
};

struct TBspNode {
  int32_t planenum;
  int16_t children[2];  // >= 0 node, < 0: leaf -1 - v
  int16_t mins[3];
  int16_t maxs[3];
  uint16_t firstface;
  uint16_t numfaces;
};

struct TBspTexInfo {
  float vecs[2][4];  // s and t axis with their offsets
  int32_t miptex;
  int32_t flags;
};

struct TBspFace {
  int16_t planenum;
  int16_t side;
  int32_t firstedge;
  int16_t numedges;
  int16_t texinfo;
  uint8_t styles[BSP_MAX_STYLES];
  int32_t lightofs;  // -1: no samples
};

struct TBspClipNode {
  int32_t planenum;
  int16_t children[2];  // >= 0 clip node, < 0 contents
};

struct TBspLeaf {
  int32_t contents;
  int32_t visofs;  // -1: no row
  int16_t mins[3];
  int16_t maxs[3];
  uint16_t firstmarksurface;
  uint16_t nummarksurfaces;
  uint8_t ambient_level[BSP_NUM_AMBIENTS];
};

struct TBspEdge {
  uint16_t v[2];
};

struct TBspModel {
  float mins[3];
  float maxs[3];
  float origin[3];
  int32_t headnode[BSP_MAX_HULLS];
  int32_t visleafs;
  int32_t firstface;
  int32_t numfaces;
};

struct TBspMiptex {
  char name[16];
  uint32_t width;
  uint32_t height;
  uint32_t offsets[BSP_MIPLEVELS];
};

// Decoders: p points at a whole record (the caller has checked the bounds).
inline void BSP_DecodePlane(const uint8_t* p, TBspPlane& r) {
  for (int i = 0; i < 3; i++) r.normal[i] = LE_GetF32(p + 4 * i);
  r.dist = LE_GetF32(p + 12);
  r.type = LE_GetI32(p + 16);
}
inline void BSP_DecodeVertex(const uint8_t* p, TBspVertex& r) {
  for (int i = 0; i < 3; i++) r.point[i] = LE_GetF32(p + 4 * i);
}
inline void BSP_DecodeNode(const uint8_t* p, TBspNode& r) {
  r.planenum = LE_GetI32(p);
  for (int i = 0; i < 2; i++) r.children[i] = LE_GetI16(p + 4 + 2 * i);
  for (int i = 0; i < 3; i++) r.mins[i] = LE_GetI16(p + 8 + 2 * i);
  for (int i = 0; i < 3; i++) r.maxs[i] = LE_GetI16(p + 14 + 2 * i);
  r.firstface = LE_GetU16(p + 20);
  r.numfaces = LE_GetU16(p + 22);
}
inline void BSP_DecodeTexInfo(const uint8_t* p, TBspTexInfo& r) {
  for (int i = 0; i < 8; i++) r.vecs[i / 4][i % 4] = LE_GetF32(p + 4 * i);
  r.miptex = LE_GetI32(p + 32);
  r.flags = LE_GetI32(p + 36);
}
inline void BSP_DecodeFace(const uint8_t* p, TBspFace& r) {
  r.planenum = LE_GetI16(p);
  r.side = LE_GetI16(p + 2);
  r.firstedge = LE_GetI32(p + 4);
  r.numedges = LE_GetI16(p + 8);
  r.texinfo = LE_GetI16(p + 10);
  for (int i = 0; i < BSP_MAX_STYLES; i++) r.styles[i] = p[12 + i];
  r.lightofs = LE_GetI32(p + 16);
}
inline void BSP_DecodeClipNode(const uint8_t* p, TBspClipNode& r) {
  r.planenum = LE_GetI32(p);
  r.children[0] = LE_GetI16(p + 4);
  r.children[1] = LE_GetI16(p + 6);
}
inline void BSP_DecodeLeaf(const uint8_t* p, TBspLeaf& r) {
  r.contents = LE_GetI32(p);
  r.visofs = LE_GetI32(p + 4);
  for (int i = 0; i < 3; i++) r.mins[i] = LE_GetI16(p + 8 + 2 * i);
  for (int i = 0; i < 3; i++) r.maxs[i] = LE_GetI16(p + 14 + 2 * i);
  r.firstmarksurface = LE_GetU16(p + 20);
  r.nummarksurfaces = LE_GetU16(p + 22);
  for (int i = 0; i < BSP_NUM_AMBIENTS; i++) r.ambient_level[i] = p[24 + i];
}
inline void BSP_DecodeEdge(const uint8_t* p, TBspEdge& r) {
  r.v[0] = LE_GetU16(p);
  r.v[1] = LE_GetU16(p + 2);
}
inline void BSP_DecodeModel(const uint8_t* p, TBspModel& r) {
  for (int i = 0; i < 3; i++) r.mins[i] = LE_GetF32(p + 4 * i);
  for (int i = 0; i < 3; i++) r.maxs[i] = LE_GetF32(p + 12 + 4 * i);
  for (int i = 0; i < 3; i++) r.origin[i] = LE_GetF32(p + 24 + 4 * i);
  for (int i = 0; i < BSP_MAX_HULLS; i++) r.headnode[i] = LE_GetI32(p + 36 + 4 * i);
  r.visleafs = LE_GetI32(p + 52);
  r.firstface = LE_GetI32(p + 56);
  r.numfaces = LE_GetI32(p + 60);
}
inline void BSP_DecodeMiptex(const uint8_t* p, TBspMiptex& r) {
  std::memcpy(r.name, p, 16);
  r.width = LE_GetU32(p + 16);
  r.height = LE_GetU32(p + 20);
  for (int i = 0; i < BSP_MIPLEVELS; i++) r.offsets[i] = LE_GetU32(p + 24 + 4 * i);
}

// Encoders: append one record.
inline void BSP_EncodePlane(TBspWriter& w, const TBspPlane& r) {
  for (float f : r.normal) w.F32(f);
  w.F32(r.dist);
  w.I32(r.type);
}
inline void BSP_EncodeVertex(TBspWriter& w, const TBspVertex& r) {
  for (float f : r.point) w.F32(f);
}
inline void BSP_EncodeNode(TBspWriter& w, const TBspNode& r) {
  w.I32(r.planenum);
  for (int16_t c : r.children) w.I16(c);
  for (int16_t v : r.mins) w.I16(v);
  for (int16_t v : r.maxs) w.I16(v);
  w.U16(r.firstface);
  w.U16(r.numfaces);
}
inline void BSP_EncodeTexInfo(TBspWriter& w, const TBspTexInfo& r) {
  for (int i = 0; i < 8; i++) w.F32(r.vecs[i / 4][i % 4]);
  w.I32(r.miptex);
  w.I32(r.flags);
}
inline void BSP_EncodeFace(TBspWriter& w, const TBspFace& r) {
  w.I16(r.planenum);
  w.I16(r.side);
  w.I32(r.firstedge);
  w.I16(r.numedges);
  w.I16(r.texinfo);
  for (uint8_t s : r.styles) w.U8(s);
  w.I32(r.lightofs);
}
inline void BSP_EncodeClipNode(TBspWriter& w, const TBspClipNode& r) {
  w.I32(r.planenum);
  w.I16(r.children[0]);
  w.I16(r.children[1]);
}
inline void BSP_EncodeLeaf(TBspWriter& w, const TBspLeaf& r) {
  w.I32(r.contents);
  w.I32(r.visofs);
  for (int16_t v : r.mins) w.I16(v);
  for (int16_t v : r.maxs) w.I16(v);
  w.U16(r.firstmarksurface);
  w.U16(r.nummarksurfaces);
  for (uint8_t a : r.ambient_level) w.U8(a);
}
inline void BSP_EncodeEdge(TBspWriter& w, const TBspEdge& r) {
  w.U16(r.v[0]);
  w.U16(r.v[1]);
}
inline void BSP_EncodeModel(TBspWriter& w, const TBspModel& r) {
  for (float f : r.mins) w.F32(f);
  for (float f : r.maxs) w.F32(f);
  for (float f : r.origin) w.F32(f);
  for (int32_t h : r.headnode) w.I32(h);
  w.I32(r.visleafs);
  w.I32(r.firstface);
  w.I32(r.numfaces);
}
inline void BSP_EncodeMiptex(TBspWriter& w, const TBspMiptex& r) {
  w.Raw(r.name, 16);
  w.U32(r.width);
  w.U32(r.height);
  for (uint32_t o : r.offsets) w.U32(o);
}

// The decoded records mirror the file records field for field, so their sizes
// match the file's; a change to one without the other fails here.
static_assert(sizeof(TBspPlane) == BSP_PLANE_SIZE);
static_assert(sizeof(TBspVertex) == BSP_VERTEX_SIZE);
static_assert(sizeof(TBspNode) == BSP_NODE_SIZE);
static_assert(sizeof(TBspTexInfo) == BSP_TEXINFO_SIZE);
static_assert(sizeof(TBspFace) == BSP_FACE_SIZE);
static_assert(sizeof(TBspClipNode) == BSP_CLIPNODE_SIZE);
static_assert(sizeof(TBspLeaf) == BSP_LEAF_SIZE);
static_assert(sizeof(TBspEdge) == BSP_EDGE_SIZE);
static_assert(sizeof(TBspModel) == BSP_MODEL_SIZE);
static_assert(sizeof(TBspMiptex) == BSP_MIPTEX_SIZE);
