// Alias models ("XAPO", version 6) and sprites ("XASP", version 1): in-memory
// sources, checks against what the engine's readers accept, and encoding.
// Wavefront OBJ meshes are read here too.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "common/image.h"

using TMeshVec = std::array<float, 3>;

// Limits of the engine's alias reader.
constexpr int MDL_MAX_SKINS = 32;
constexpr int MDL_MAX_SKIN_HEIGHT = 480;
constexpr int MDL_MAX_VERTS = 1024;
constexpr int MDL_MAX_TRIS = 2048;
constexpr int MDL_MAX_POSES = 256;
constexpr int MDL_NAME_MAX = 15;  // frame names: 16-byte field with a zero

enum class TAnimSync { Synchronised = 0, Random = 1 };

struct TAliasSkin {
  std::vector<TIndexed> images;  // one: a single skin; more (or `group`): a group
  float interval = 0.1f;         // seconds per image in a group
  bool group = false;
};

struct TAliasPose {
  std::string name;
  std::vector<TMeshVec> positions;  // one per model vertex
};

struct TAliasFrame {
  std::vector<TAliasPose> poses;  // one: a single frame; more (or `group`): a group
  float interval = 0.1f;          // seconds per pose in a group
  bool group = false;
};

struct TAliasModel {
  int skinwidth = 0, skinheight = 0;
  std::vector<TAliasSkin> skins;
  // Per vertex: texture position in texels and the seam flag.
  std::vector<std::array<int, 2>> st;
  std::vector<int> onseam;
  // Triangles as the renderer draws them: clockwise seen from outside.
  std::vector<std::array<int, 3>> tris;
  std::vector<int> facesfront;  // empty: all face front
  std::vector<TAliasFrame> frames;
  TAnimSync synctype = TAnimSync::Synchronised;
  int32_t flags = 0;
  TMeshVec eyeposition{0, 0, 0};
};

// Checks the model against the reader's limits and writes the file: the packing
// scale and origin come from the bounds of every pose, each vertex's normal
// index from the triangles around it. ContentError on any violation.
TBytes Alias_Encode(const TAliasModel& model);
// The size rules of skins and sprite frames (the renderer's upload buffer).
void Alias_CheckSkinSize(int width, int height);
void Sprite_CheckFrameSize(int width, int height);

// Sprite orientation kinds.
enum class TSpriteType {
  ParallelUpright = 0,
  FacingUpright = 1,
  Parallel = 2,
  Oriented = 3,
  ParallelOriented = 4,
};

struct TSpriteImage {
  TIndexed image;              // 255 is see-through
  int originx = 0, originy = 0;  // upper left corner from the sprite's origin, y up
};

struct TSpriteEntry {
  std::vector<TSpriteImage> frames;  // one: single; more (or `group`): a group
  std::vector<float> durations;      // a group: seconds each member shows (> 0)
  bool group = false;
};

struct TSpriteModel {
  TSpriteType type = TSpriteType::ParallelUpright;
  TAnimSync synctype = TAnimSync::Synchronised;
  float beamlength = 0;
  std::vector<TSpriteEntry> entries;
};

// Group intervals are written as running totals, the form the renderer
// expects (the last one is the group's whole cycle).
TBytes Sprite_Encode(const TSpriteModel& sprite);

// A Wavefront OBJ mesh: positions, texture coordinates and faces (polygons are
// split into triangles that cover exactly their area), corners given as
// indices into both lists.
struct TObjMesh {
  std::vector<TMeshVec> positions;
  std::vector<std::array<float, 2>> uvs;
  struct Corner {
    int position, uv;  // uv -1 when the face gave none
  };
  std::vector<std::array<Corner, 3>> triangles;  // counter-clockwise from outside
  std::string skin;  // the image (map_Kd) of the faces' material, relative to `folder`; "" for none
};
// `folder` is where material libraries are looked for ("" for none).
TObjMesh Obj_Parse(std::string_view text, const std::string& name, const std::string& folder = "");
TObjMesh Obj_Load(const std::string& path);

// Builds the vertex and triangle tables of an alias model from the first
// frame's mesh (every distinct position-and-texture pair becomes a vertex;
// windings are turned clockwise) and returns, per model vertex, the index of
// its position in the meshes.
std::vector<int> Alias_TopologyFromObj(const TObjMesh& mesh, TAliasModel& model);
// Positions of one frame's mesh, which must have the same positions and faces
// as the first.
TAliasPose Alias_PoseFromObj(const TObjMesh& first, const TObjMesh& mesh, const std::vector<int>& vertexmap,
                             const std::string& name);
