// Models in memory: brush models (maps and their inline submodels) with their
// collision hulls, alias models and sprites, and the known-model table that
// loads them by name. File layouts of maps are in bspfile.h.
#pragma once

#include <cstdint>
#include <string>

#include "bspfile.h"
#include "mathlib.h"
#include "zone.h"

// --- brush model records ------------------------------------------------------------------

struct TVertex {
  float position[3];
};

struct TEdge {
  uint16_t v[2];
};

struct TSurface;

struct TTexture {
  char name[16];
  uint32_t width, height;
  int32_t gltexture;          // 0 = none
  TSurface* texturechain;     // faces queued for drawing with this texture
  int32_t animtotal;          // animation window in tenths of a second
  int32_t animmin, animmax;
  TTexture* animnext;         // next frame of the cycle
  TTexture* alternate;        // first frame of the other cycle
  uint32_t offsets[BSP_MIPLEVELS];  // mip levels from the start of this record
  // Format 29: the pixels follow the record.
};

struct TTexInfo {
  float vecs[2][4];
  TTexture* texture;
  int32_t flags;
};

constexpr int SURF_BACK = 2;        // the face lies on the back of its plane
constexpr int SURF_SKY = 4;
constexpr int SURF_TURB = 0x10;     // liquid
constexpr int SURF_TILED = 0x20;
constexpr int SURF_SUBMERGED = 0x80;

struct TGLPoly;  // the renderer's polygons

struct TSurface {
  int32_t visframe;
  TPlane* plane;
  int32_t flags;
  int32_t firstedge, numedges;
  int16_t texmins[2], extents[2];
  int32_t lights, lightt;  // place in its lightmap block
  TGLPoly* polys;
  TSurface* texturechain;
  TTexInfo* texinfo;
  int32_t dlightframe, dlightbits;
  int32_t lightmapnum;
  uint8_t styles[BSP_MAX_STYLES];
  int32_t cachedlight[BSP_MAX_STYLES];
  bool cacheddlight;
  uint8_t* samples;  // into the light data, or null
};

// Nodes and leaves begin alike, so that a child is told apart by contents < 0.
struct TNode {
  int32_t contents;  // always 0
  int32_t visframe;
  float minmaxs[6];
  TNode* parent;
  TPlane* plane;
  TNode* children[2];  // each a TNode or a TLeaf
  uint16_t firstsurface, numsurfaces;
};

struct TEntityFragment;

struct TLeaf {
  int32_t contents;  // negative
  int32_t visframe;
  float minmaxs[6];
  TNode* parent;
  uint8_t* compressedvis;  // null when the leaf has no row
  TEntityFragment* efrags;
  TSurface** firstmarksurface;
  int32_t nummarksurfaces;
  int32_t key;
  uint8_t ambientlevel[BSP_NUM_AMBIENTS];
};

struct TClipNode {
  int32_t planenum;
  int16_t children[2];  // >= 0 clip node, < 0 contents
};

struct THull {
  TClipNode* clipnodes;
  TPlane* planes;
  int32_t firstclipnode;
  int32_t lastclipnode;
  float clipmins[3];
  float clipmaxs[3];
};

struct TSubModel {
  float mins[3], maxs[3], origin[3];
  int32_t headnode[BSP_MAX_HULLS];
  int32_t visleafs;
  int32_t firstface, numfaces;
};

enum TModelType : int { mod_brush = 0, mod_sprite = 1, mod_alias = 2 };
enum TSyncType : uint8_t { ST_SYNC = 0, ST_RAND = 1 };

constexpr int MODEL_NAMESIZE = 64;

struct TModel {
  char name[MODEL_NAMESIZE];
  bool needload;
  TModelType type;
  int32_t numframes;
  TSyncType synctype;
  int32_t flags;
  float mins[3], maxs[3];
  float radius;

  int32_t firstmodelsurface, nummodelsurfaces;
  int32_t numsubmodels;
  TSubModel* submodels;
  int32_t numplanes;
  TPlane* planes;
  int32_t numleafs;  // visible leaves (leaf 0 excluded) once loaded
  TLeaf* leafs;
  int32_t numvertexes;
  TVertex* vertexes;
  int32_t numedges;
  TEdge* edges;
  int32_t numnodes;
  TNode* nodes;
  int32_t numtexinfo;
  TTexInfo* texinfo;
  int32_t numsurfaces;
  TSurface* surfaces;
  int32_t numsurfedges;
  int32_t* surfedges;
  int32_t numclipnodes;
  TClipNode* clipnodes;
  int32_t nummarksurfaces;
  TSurface** marksurfaces;
  THull hulls[BSP_MAX_HULLS];
  int32_t numtextures;
  TTexture** textures;
  uint8_t* visdata;
  uint8_t* lightdata;
  char* entities;

  // Sizes of the copied lumps, so that offsets into them can be checked.
  int32_t vissize;
  int32_t lightsize;
  int32_t totalleafs;  // leaf records, leaf 0 included
  bool collidable;     // has a tree and hulls (not the third map format)

  TCacheUser cache;  // alias models: the cached data; sprites: the TSprite
};

// --- alias models ("XAPO") ------------------------------------------------------------------

constexpr char ALIAS_IDENT[4] = {'X', 'A', 'P', 'O'};
constexpr int32_t ALIAS_VERSION = 6;
constexpr int ALIAS_HEADER_SIZE = 84;
constexpr int ALIAS_MAX_SKINS = 32;
constexpr int ALIAS_MAX_SKINHEIGHT = 480;
constexpr int ALIAS_MAX_SKINWIDTH = 1024;  // not in the file format; keeps sizes sane
constexpr int ALIAS_MAX_VERTS = 1024;
constexpr int ALIAS_MAX_TRIS = 2048;
constexpr int ALIAS_MAX_POSES = 256;
constexpr int ALIAS_STVERT_SIZE = 12;
constexpr int ALIAS_TRIANGLE_SIZE = 16;
constexpr int ALIAS_TRIVERT_SIZE = 4;
constexpr int ALIAS_FRAMEHEADER_SIZE = 24;  // bboxmin, bboxmax, name[16]

// The header's flags are the client's MDLFLAG_ bits (client.h).

struct TTriVertX {
  uint8_t v[3];
  uint8_t lightnormalindex;
};

struct TSTVert {
  int32_t onseam;
  int32_t s, t;
};

struct TTriangle {
  int32_t facesfront;
  int32_t vertindex[3];
};

struct TAliasFrameDesc {
  int32_t firstpose;
  int32_t numposes;
  float interval;
  char name[16];
};

// One movable block in the cache: every reference inside is an offset from its start.
struct TAliasHeader {
  float scale[3];
  float scaleorigin[3];
  float boundingradius;
  float eyeposition[3];
  int32_t numskins, skinwidth, skinheight, numverts, numtris, numframes;
  float size;
  int32_t numposes;
  int32_t poseverts;
  int32_t posedata;  // offset of numposes * poseverts TTriVertX
  int32_t commands;  // offset of the drawing command list
  int32_t gltextures[ALIAS_MAX_SKINS][4];
  int32_t texels[ALIAS_MAX_SKINS];  // offsets of each skin's saved pixels
  TAliasFrameDesc frames[1];        // numframes of them
};

// Scratch tables filled while an alias model loads; the mesh builder reads them.
extern TSTVert alias_stverts[ALIAS_MAX_VERTS];
extern TTriangle alias_triangles[ALIAS_MAX_TRIS];
extern const uint8_t* alias_poseverts[ALIAS_MAX_POSES];  // packed TTriVertX in the file image
extern int alias_posenum;

// --- sprites ("XASP") -----------------------------------------------------------------------

constexpr char SPRITE_IDENT[4] = {'X', 'A', 'S', 'P'};
constexpr int32_t SPRITE_VERSION = 1;
constexpr int SPRITE_HEADER_SIZE = 36;
constexpr int SPRITE_FRAMEHEADER_SIZE = 16;  // origin x, y, width, height
constexpr int SPRITE_MAX_FRAMES = 1024;      // frames and group members: keeps a file's claims bounded
constexpr int SPRITE_MAX_SIDE = 4096;

struct TSpriteFrame {
  int32_t width, height;
  float up, down, left, right;
  int32_t gltexture;
};

struct TSpriteGroup {
  int32_t numframes;
  float* intervals;
  TSpriteFrame* frames[1];  // numframes of them
};

enum TSpriteFrameType : uint8_t { SPR_SINGLE = 0, SPR_GROUP = 1 };

struct TSpriteFrameDesc {
  TSpriteFrameType type;
  void* frameptr;  // TSpriteFrame or TSpriteGroup
};

struct TSprite {
  int32_t type;
  int32_t maxwidth, maxheight;
  int32_t numframes;
  float beamlength;
  TSpriteFrameDesc frames[1];  // numframes of them
};

// --- the model table ------------------------------------------------------------------------

constexpr int MAX_MOD_KNOWN = 512;

extern TModel mod_known[MAX_MOD_KNOWN];
extern int mod_numknown;
extern TModel* loadmodel;
extern char loadname[32];

// The lightmap format the map asks for: luminance (format 29) or RGB (format 30).
enum TLightmapFormat : int { LIGHTMAP_LUMINANCE = 0, LIGHTMAP_RGB = 1 };
extern TLightmapFormat gl_lightmap_format;
extern char gl_texture_dir[32];
// The placeholder texture of faces whose texture is missing (the renderer may replace it).
extern TTexture* r_notexture;

// What the renderer adds to loading; each has a no-op default so that a
// dedicated server loads models without uploading anything.
struct TModelHooks {
  int (*loadtexture)(const char* name, int width, int height, const uint8_t* pixels, bool mipmap,
                     bool alpha);
  int (*loadexternaltexture)(const char* name, int width, int height, const uint8_t* pixels,
                             bool mipmap, bool alpha, const uint8_t* palette);
  void (*loadskytexture)(TTexture* texture);
  void (*splitwarpsurface)(TSurface* surface);
  void (*buildaliasmesh)(TModel* model, TAliasHeader* header);
  // Palette index of the skin flood fill colour (the first entry that is pure red), or 0.
  int (*skinfillcolour)();
};
extern TModelHooks mod_hooks;

// Registers gl_subdivide_size.
void Mod_Initialize();
// Every brush and sprite model must be read again (a new map is starting).
void Mod_ForgetAll();
// Finds or adds a record; fatal for an empty name or a full table. A full
// table first gives up a record the current level does not use.
TModel* Mod_LookupName(const char* name);
// As Mod_LookupName, but null where the table is full of records in use.
TModel* Mod_TryLookupName(const char* name);
void Mod_Touch(const char* name);
// Loads on demand; a missing file or a full table is fatal when crash is set,
// else null (with a console message for the full table).
TModel* Mod_Load(TModel* model, bool crash);
TModel* Mod_ForName(const char* name, bool crash);
// For a console command: the model of that name, or null after a console
// message when the name is empty, the file is missing or it is not a model
// this engine reads. Never fatal.
TModel* Mod_ForNameQuietly(const char* name);
// Whether a map file's first bytes (`count` of them, of a file of `filelength`)
// promise a map a server can play: a known version with every lump inside
// the file. Lets a level change refuse a bad file before the running level
// is let go; false with the reason in *why.
bool Mod_CheckMapHeader(const char* name, const uint8_t* header, int count, int filelength, std::string* why);
// The alias model's cached data (read again when evicted).
void* Mod_Extradata(TModel* model);
TLeaf* Mod_PointInLeaf(const float* point, TModel* model);
const uint8_t* Mod_LeafVisibility(TLeaf* leaf, TModel* model);
const uint8_t* Mod_ExpandVis(const uint8_t* compressed, TModel* model);
// The `mcache` listing.
void Mod_PrintCache();

// Readers. Each refuses a bad file with the reader's message; through
// Mod_Load that message is fatal (Sys_Fatal), as every loading failure is.
void Mod_LoadBrushModel(TModel* model, const uint8_t* buffer, int length);
void Mod_LoadAliasModel(TModel* model, const uint8_t* buffer, int length);
void Mod_LoadSpriteModel(TModel* model, const uint8_t* buffer, int length);

// Reads a model from bytes in memory into the record under the given name
// (its kind told by the first bytes). A bad file returns false with the
// message and leaves the hunk as it was; nothing is fatal. Tests, fuzz
// targets and tools use this; Mod_Load turns a refusal into Sys_Fatal.
bool Mod_LoadFromMemory(TModel* model, const uint8_t* buffer, int length, std::string* error);
