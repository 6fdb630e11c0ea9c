// The map compiler's shared records: source entities and brushes, planes and
// windings, the BSP trees it builds and the faces it emits.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "palette.h"

namespace kovmap {

// --- vectors ---------------------------------------------------------------------------

struct Vec3 {
  double x = 0, y = 0, z = 0;
  double& operator[](int i) { return i == 0 ? x : i == 1 ? y : z; }
  double operator[](int i) const { return i == 0 ? x : i == 1 ? y : z; }
};
inline Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 operator*(Vec3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
inline Vec3 operator-(Vec3 a) { return {-a.x, -a.y, -a.z}; }
inline double Dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 Cross(Vec3 a, Vec3 b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline double Length(Vec3 a) { return std::sqrt(Dot(a, a)); }
inline Vec3 Normalize(Vec3 a) {
  double l = Length(a);
  return l > 0 ? a * (1.0 / l) : a;
}

constexpr double ON_EPSILON = 0.01;   // a point this close to a plane lies on it
constexpr double WORLD_EXTENT = 16384;  // the largest coordinate a map may use
constexpr double BASE_EXTENT = 65536;   // half size of a plane's starting winding

// --- planes ------------------------------------------------------------------------------

struct Plane {
  Vec3 normal;
  double dist = 0;
  int type = 0;  // 0..2 axial, 3..5 mostly x, y, z
};

// Planes are kept in pairs: 2k is the canonical orientation, 2k + 1 its flip,
// so a plane's opposite is `index ^ 1`.
class PlaneSet {
 public:
  int Find(Vec3 normal, double dist);  // normal must be unit length
  const Plane& operator[](int i) const { return planes_[i]; }
  int Count() const { return int(planes_.size()); }

 private:
  std::vector<Plane> planes_;
  std::unordered_multimap<int64_t, int> hash_;
};

// --- windings (convex polygons) ----------------------------------------------------------

using Winding = std::vector<Vec3>;

Winding BaseWinding(const Plane& p);
// Keeps the part on the front (keepFront) or back of the plane; on-plane points stay.
Winding ClipWinding(const Winding& w, const Plane& p, bool keepFront, double eps = ON_EPSILON);
// Splits into the parts on both sides.
void SplitWinding(const Winding& w, const Plane& p, Winding& front, Winding& back,
                  double eps = ON_EPSILON);
double WindingArea(const Winding& w);
Vec3 WindingCenter(const Winding& w);
// -1 all behind, 1 all in front, 0 on the plane, 2 crossing.
int WindingSide(const Winding& w, const Plane& p, double eps = ON_EPSILON);
bool WindingTiny(const Winding& w);

// --- source ------------------------------------------------------------------------------

// What a brush is made of, from least to most opaque.
enum class Contents : uint8_t { Empty, Water, Slime, Lava, Sky, Solid };

struct TexAlign {
  double shift[2] = {0, 0};
  double scale[2] = {1, 1};
  double rotate = 0;
};

struct Side {
  int plane = 0;    // outward: inside the brush is behind it
  int texture = 0;  // index in Map::textures
  TexAlign align;
  bool bevel = false;  // added for the clip hulls only; never a face
};

struct Brush {
  std::vector<Side> sides;
  Contents contents = Contents::Solid;
  bool clip = false;  // collides, is never drawn
  int line = 0;
  Vec3 mins, maxs;
};

struct Entity {
  std::vector<std::pair<std::string, std::string>> keys;
  std::vector<Brush> brushes;
  int line = 0;
  std::vector<std::pair<std::string, int>> keyLines;  // the source line of each key's value
  const std::string* Get(const std::string& key) const;
  void Set(const std::string& key, const std::string& value);
  bool Position(Vec3& out) const;
  int KeyLine(const std::string& key) const {
    for (const auto& [k, l] : keyLines)
      if (k == key) return l;
    return line;
  }
};

// A named area of the level (class info_area, its name in "message"): counted
// by the statistics and left out of the compiled map.
bool IsAreaMarker(const Entity& e);

struct TextureImage {
  std::string name;
  int width = 64, height = 64;
  bool found = false;
  std::vector<uint8_t> mips[4];  // palette indices, full size then halves
};

struct Map {
  std::string file;  // for messages
  std::vector<Entity> entities;
  std::vector<std::string> textures;  // names in first-use order
  PlaneSet planes;
};

// The names a compiled game program offers a map: its functions (the spawn
// functions among them) and its fields with their types.
struct ProgramNames {
  std::set<std::string> functions;
  std::map<std::string, int> fields;
};
bool LoadProgramNames(const std::string& path, ProgramNames& out, std::string& error);
// Each key's value by its kind, point entities inside solid brushes, and with
// a program its classes and fields: "file:line: error: ..." / "warning: ...".
void ValidateEntities(const Map& map, const ProgramNames* program, const std::string& programName,
                      std::vector<std::string>& warnings, std::vector<std::string>& errors);

// Fills the map from source text; false with the message in `error` ("file:line: error: ...").
bool ParseMap(const std::string& file, const std::string& text, Map& map, std::string& error);
// Builds each brush's bounds and checks it is neither empty nor unbounded; drops
// sides that do not touch it.
bool FinishBrushes(Map& map, std::string& error);
// The windings of a brush's sides (empty for a side that does not touch it).
std::vector<Winding> BrushWindings(const PlaneSet& planes, const std::vector<Side>& sides);
// The brush grown for a clip hull box (with its bevel planes).
Brush ExpandBrush(PlaneSet& planes, const Brush& b, const float mins[3], const float maxs[3]);

// --- trees -------------------------------------------------------------------------------

struct Portal;

struct Node {
  // Interior nodes
  int plane = -1;  // canonical (even) plane; children[0] is in front
  Node* children[2] = {nullptr, nullptr};
  // Leaves
  bool leaf = false;
  Contents contents = Contents::Empty;
  bool clip = false;
  std::vector<const Brush*> brushes;  // the brushes that fill this leaf
  Portal* portals = nullptr;
  bool outside = false;  // reached from the void (or the void itself)
  int floodParent = -1;  // portal index towards the void, for the leak line
  bool occupied = false;
  // Output
  int index = -1;  // leaf or node number in the file
  Vec3 mins, maxs;
  std::vector<int> faces;      // faces on this node's plane
  std::vector<int> markfaces;  // faces seen from this leaf
};

struct Portal {
  Plane plane;      // front of it is nodes[0]
  int planenum;     // the node plane it lies on, -1 for the outer box
  Node* nodes[2];
  Portal* next[2];
  Winding winding;
  Node* onnode;  // the node whose plane holds it
  int id = 0;
};

struct Tree {
  std::vector<std::unique_ptr<Node>> nodes;
  std::vector<std::unique_ptr<Portal>> portals;
  Node* root = nullptr;
  Node outsideNode;
  Vec3 mins, maxs;
  Node* NewNode() {
    nodes.push_back(std::make_unique<Node>());
    return nodes.back().get();
  }
};

// Builds a brush tree over the brushes: every brush side becomes a node plane, so
// each leaf is either wholly inside a brush or wholly outside all of them.
void BuildTree(Map& map, const std::vector<const Brush*>& brushes, Tree& tree);
void MakePortals(const Map& map, Tree& tree);
// Leaves where a point lies.
Node* PointLeaf(const Map& map, Tree& tree, Vec3 p);
// True when the leaf stops light and sight.
inline bool Opaque(const Node* n) {
  return n->contents == Contents::Solid || n->contents == Contents::Sky;
}
// Floods from the void; returns true when an occupied leaf was reached (a leak).
bool FloodOutside(const Map& map, Tree& tree, const std::vector<Vec3>& occupants, Vec3& leakFrom,
                  Node*& leakLeaf);
// The line from a leaking entity to the void, as points a few units apart.
std::vector<Vec3> LeakLine(Tree& tree, Vec3 from, Node* leaf);
// Turns every leaf reached from the void into solid.
void FillOutside(Tree& tree);
int CountLeaves(const Node* n);
// The leaves below a node, front child first.
void CollectLeaves(Node* n, std::vector<Node*>& out);

// --- faces -------------------------------------------------------------------------------

struct Face {
  int plane;  // the face's own plane (index into PlaneSet, either orientation)
  int side;   // texture side of the brush side it came from
  int texture;
  TexAlign align;
  int texinfo = -1;
  Winding winding;
  Node* node = nullptr;
  int viewer = -1;            // contents it is seen from (clip counts as solid), -1 the void
  std::vector<Node*> leaves;  // where it is seen from: filled by ListFaceLeaves
  bool special = false;       // sky or liquid
  bool liquid = false;
  Vec3 texNormal;  // normal of the brush side the texture came from
  int outputIndex = -1;
  // Light
  std::array<uint8_t, 4> styles{255, 255, 255, 255};
  std::vector<uint8_t> samples;  // all styles, one or three bytes a sample
};

struct TexInfo {
  float vecs[2][4];
  int miptex;
  int flags;
  bool operator==(const TexInfo& o) const;
};

struct Model {
  Tree hull0;
  Tree hulls[2];  // 1 and 2
  std::vector<Face> faces;
  Vec3 mins, maxs;
};

// Makes the faces of a tree from its portals and files them in nodes and leaves.
void MakeFaces(Map& map, Model& model, bool world);
// Computes texture axes for a face; returns the texinfo index (shared when equal).
int FaceTexInfo(Map& map, std::vector<TexInfo>& texinfos, const std::vector<TextureImage>& images,
                const Face& f);
// Merges neighbouring faces of one plane and texture, then cuts faces to the extents limits.
void MergeFaces(Map& map, Model& model);
void SubdivideFaces(Map& map, Model& model, const std::vector<TexInfo>& texinfos);
// Lists each face in the see-through leaves it lies on, on the side it faces
// (and, under a clip brush, in the empty leaves it is seen from); run on the
// final windings.
void ListFaceLeaves(const Map& map, Model& model);

// --- statistics --------------------------------------------------------------------------

// The heights (rounded to the unit) of the world's walkable floors: faces
// facing up (normal z at least 0.7) of at least 64 x 64 units, liquids and
// sky aside. Run on the merged faces, before they are cut for light.
std::set<int> FloorHeights(const Map& map, const Model& world);
// Prints the map's named areas, floor heights, world triangles, lights,
// monsters, items and secrets.
void PrintStats(const Map& map, const std::set<int>& floorHeights, const Model& world);
// Texture-space bounds exactly as the engine computes them (float arithmetic).
void FaceExtents(const Face& f, const TexInfo& ti, int texmins[2], int extents[2]);

// --- light and visibility ---------------------------------------------------------------

struct LightSource {
  Vec3 origin;
  double brightness = 300;
  int style = 0;
  Vec3 color{1, 1, 1};
};

struct LightOptions {
  int threads = 1;
  bool rgb = false;
  double ambient = 0;
};
void LightFaces(const Map& map, Model& world, std::vector<Model*>& models,
                const std::vector<TexInfo>& texinfos, const std::vector<LightSource>& lights,
                const LightOptions& opt);

struct VisOptions {
  int threads = 1;
  bool fast = false;  // the fast pass only
};
struct VisStats {
  int portals = 0;           // between see-through leaves
  double fastAverage = 0;    // leaves each leaf sees after the fast pass
  double average = 0;        // ... and in the rows returned
  double fastSeconds = 0, fullSeconds = 0;
  int cutShort = 0;          // ways through portals whose full pass ran out of budget
};
// Rows of the potentially visible set over the world's numbered leaves (leaf 1
// on; row 0 is unused), printing each pass's progress.
std::vector<std::vector<uint8_t>> PortalVisibility(Tree& tree, int visleafs, const VisOptions& opt,
                                                   VisStats* stats = nullptr);
std::vector<uint8_t> CompressVisRow(const std::vector<uint8_t>& row);

// --- textures ---------------------------------------------------------------------------

// Reads a 768-byte palette file.
bool LoadPalette(const std::string& path, TPalette& palette, std::string& error);
// Looks each texture up in the folders (NAME.png, .tga, .jpg, .jpeg); a missing
// one gets a pattern and a warning, a bad one an error beginning with its
// `askedBy` ("map:line") and naming the image file.
std::vector<TextureImage> LoadTextures(const std::vector<std::string>& names, const std::vector<std::string>& askedBy,
                                       const std::vector<std::string>& dirs, const TPalette& palette,
                                       std::vector<std::string>& warnings,
                                       std::vector<std::string>& errors);

// --- helpers ----------------------------------------------------------------------------

// Runs job(i) for i below count on up to `threads` threads; each job writes only
// its own results. progress(done), when given, is called after each job, one
// call at a time.
void RunParallel(size_t count, int threads, const std::function<void(size_t)>& job,
                 const std::function<void(size_t)>& progress = {});
// The same, job(i, worker) told which of the `threads` workers (0 on) runs it,
// so that each may keep its own scratch space.
void RunParallelWorkers(size_t count, int threads, const std::function<void(size_t, int)>& job,
                        const std::function<void(size_t)>& progress = {});

std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace kovmap
