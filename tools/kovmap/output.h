// Lays the compiled models out as a map file.
#pragma once

#include <map>

#include "bspfile.h"
#include "kovradef.h"
#include "protocol.h"
#include "kovmap.h"

namespace kovmap {

struct OutputLimits {
  // Set by the file's field widths.
  static constexpr int kNodes = 32767;       // int16 children
  static constexpr int kLeafs = 32767;       // int16 children, -1 - leaf
  static constexpr int kClipNodes = 32767;   // int16 children
  static constexpr int kFaces = 32767;       // marksurfaces are read as int16
  static constexpr int kTexInfo = 32767;     // int16 in the face
  static constexpr int kPlanes = 32767;      // int16 in the face
  static constexpr int kVertexes = 65535;    // uint16 in the edge
  static constexpr int kMarkSurfaces = 65535;  // uint16 first index in the leaf
  static constexpr int kTreeDepth = 2048;      // what the engine's reader accepts
  static constexpr int kModels = 256;
  static constexpr int kVisLeafs = BSP_MAX_VISLEAFS;
  static constexpr int kEdges = 2147483647;  // int32 surface edges carry the side in their sign
  // What the engine holds at run time.
  static constexpr int kEdicts = MAX_EDICTS;
  static constexpr int kPlayerSlots = 16;  // the most a server is started with
  static constexpr int kBaselineBytes = 16;  // svc_spawnbaseline, entity number, state
  static constexpr int kSignonBytes = SIGNON_BUFFER_SIZE;
};

// One count of the file (or of what the engine makes of it) against its limit.
struct LimitUse {
  std::string what;
  size_t count = 0;
  size_t max = 0;
  std::string advice;   // what to do when over it
  bool warning = false;  // over it the map still loads, with something left out
};
// "too many mark surfaces: 70,112 of 65,535; split the map or merge faces"
std::string LimitMessage(const LimitUse& l);
// 70112 -> "70,112"
std::string Grouped(size_t n);


class Output {
 public:
  Output(Map& map, int format) : map_(map), format_(format) {}
  // Welds the vertices of every face (faces left with fewer than three corners
  // are dropped) and snaps each winding to the welded positions, so the light
  // and the engine see the same extents.
  void WeldFaces(std::vector<Model*>& models);
  // Numbers the world's leaves (0 is the shared solid leaf); returns the count of visible leaves.
  int NumberWorldLeaves(Model& world);
  // Builds the file; false with a message when a limit is passed.
  bool Build(std::vector<Model*>& models, const std::vector<TexInfo>& texinfos,
             const std::vector<int>& textureOrder, const std::vector<TextureImage>& images,
             const std::vector<std::vector<uint8_t>>* visRows, std::string& error);
  const std::vector<uint8_t>& Bytes() const { return file_.bytes; }
  int Count(int lump) const { return counts_[lump]; }
  // Every limit checked by Build, in the order they are printed.
  const std::vector<LimitUse>& Limits() const { return limits_; }

 private:
  int OutPlane(int plane);
  int VertexIndex(Vec3 v);
  int EmitNode(Node* n, std::map<Node*, std::vector<int>>& nodeFaces, Model& m, int modelIndex, int depth);
  int EmitClip(Node* n, std::map<Node*, int>& uniform, int depth);
  int ClipTree(Tree& tree);
  int LeafFor(Node* n, int modelIndex);
  void EmitFace(Face& f);
  void AmbientLevels(const std::vector<std::vector<uint8_t>>& rows);

  Map& map_;
  int format_;
  std::map<int, int> planeMap_;
  std::vector<TBspPlane> planes_;
  std::map<std::array<int64_t, 3>, int> vertexMap_;
  std::vector<TBspVertex> vertexes_;
  std::map<std::pair<int, int>, std::pair<int, bool>> edgeMap_;  // (lo, hi) -> (edge, used back)
  std::vector<TBspEdge> edges_;
  std::vector<int32_t> surfedges_;
  std::vector<TBspFace> faces_;
  std::vector<TBspNode> nodes_;
  std::vector<TBspLeaf> leafs_;
  std::vector<Node*> worldLeaves_;  // by number, 1 on
  std::map<std::pair<int, int>, int> modelLeaves_;  // (model, contents) -> leaf
  std::vector<uint16_t> marksurfaces_;
  std::vector<TBspClipNode> clipnodes_;
  std::vector<TBspModel> models_;
  std::vector<uint8_t> light_;
  std::map<Face*, std::vector<int>> faceVerts_;
  TBspWriter file_;
  int counts_[BSP_NUM_LUMPS] = {};
  int maxDepth_ = 0;
  std::vector<LimitUse> limits_;
};

}  // namespace kovmap
