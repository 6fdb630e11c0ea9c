// Lays the compiled models out as a map file: planes, vertices, shared edges,
// faces in node order, leaves with their mark lists, clip hulls, models,
// textures, light, visibility and the entity text.
#include "output.h"

#include <algorithm>
#include <cstring>

namespace kovmap {

namespace {

// Turns compiled brush models into the bytes of a map file. WeldFaces and NumberWorldLeaves must
// run before Build: they fill the corner indexes and leaf numbers that Build reads. Build then
// walks the trees recursively, collecting records in member vectors and sharing planes, vertices
// and edges through lookup maps. Mark lists come after the faces, because they hold final face
// numbers. Limits are checked before any bytes are written, so a refused map leaves the writer
// untouched. The last stage encodes the vectors lump by lump and patches the directory as it goes.
int16_t Clamp16(double v) { return int16_t(std::clamp(v, -32768.0, 32767.0)); }

// A clip leaf counts as solid whatever its contents say, and so does any contents value without a
// case of its own.
int LeafContents(const Node* n) {
  if (n->clip) return CONTENTS_SOLID;
  switch (n->contents) {
    case Contents::Empty:
      return CONTENTS_EMPTY;
    case Contents::Water:
      return CONTENTS_WATER;
    case Contents::Slime:
      return CONTENTS_SLIME;
    case Contents::Lava:
      return CONTENTS_LAVA;
    case Contents::Sky:
      return CONTENTS_SKY;
    default:
      return CONTENTS_SOLID;
  }
}

}  // namespace

std::string Grouped(size_t n) {
  std::string digits = std::to_string(n), out;
  for (size_t i = 0; i < digits.size(); i++) {
    // A comma goes in where the digits still to come are a multiple of three: for 70112 that is at
    // i = 2, with three left, giving 70,112. The i > 0 test keeps 123 from becoming ",123".
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

std::string LimitMessage(const LimitUse& l) {
  return "too many " + l.what + ": " + Grouped(l.count) + " of " + Grouped(l.max) + "; " + l.advice;
}

// Build skips these entities both when counting and when writing the entity text. One that has
// brushes is not a marker and stays in.
bool IsAreaMarker(const Entity& e) {
  const std::string* cls = e.Get("class_name");
  return cls && *cls == "info_area" && e.brushes.empty();
}

int Output::OutPlane(int plane) {
  // The low bit only tells which way a plane faces, so 6 and 7 share the record made from plane 6.
  // EmitFace keeps the dropped bit in the face's side field.
  plane &= ~1;
  auto it = planeMap_.find(plane);
  if (it != planeMap_.end()) return it->second;
  const Plane& p = map_.planes[plane];
  TBspPlane o{};
  o.normal[0] = float(p.normal.x);
  o.normal[1] = float(p.normal.y);
  o.normal[2] = float(p.normal.z);
  o.dist = float(p.dist);
  o.type = p.type;
  planes_.push_back(o);
  int index = int(planes_.size() - 1);
  planeMap_[plane] = index;
  return index;
}

// Finds or adds a vertex by its position on a grid of 1/50 unit. The first point to land in a cell
// sets the position that later ones share.
int Output::VertexIndex(Vec3 v) {
  std::array<int64_t, 3> key;
  for (int k = 0; k < 3; k++) {
    double r = std::round(v[k]);
    // Nearly whole coordinates become whole before the key is made: 12.004 turns into 12 and gets
    // key 600, while 12.013 stays as it is and gets key 601.
    if (std::fabs(v[k] - r) < 0.01) v[k] = r;
    key[k] = int64_t(std::llround(v[k] * 50));
  }
  auto it = vertexMap_.find(key);
  if (it != vertexMap_.end()) return it->second;
  TBspVertex o{{float(v.x), float(v.y), float(v.z)}};
  vertexes_.push_back(o);
  int index = int(vertexes_.size() - 1);
  vertexMap_[key] = index;
  return index;
}

void Output::WeldFaces(std::vector<Model*>& models) {
  for (Model* m : models) {
    std::vector<Face> kept;
    for (Face& f : m->faces) {
      std::vector<int> idx;
      for (const Vec3& v : f.winding) {
        int i = VertexIndex(v);
        // Corners welded to the same vertex would make an edge of no length, so repeats in a row
        // collapse. The loop below does the same across the seam between last corner and first.
        if (!idx.empty() && idx.back() == i) continue;
        idx.push_back(i);
      }
      while (idx.size() > 1 && idx.front() == idx.back()) idx.pop_back();
      if (idx.size() < 3) continue;
      f.winding.clear();
      for (int i : idx) {
        const TBspVertex& o = vertexes_[i];
        // The winding takes the stored float position, not its own, so faces sharing a vertex
        // agree on it exactly.
        f.winding.push_back({o.point[0], o.point[1], o.point[2]});
      }
      kept.push_back(std::move(f));
    }
    m->faces = std::move(kept);
  }
  // A second pass, because faceVerts_ is keyed by the address of the face and the moves above
  // change addresses. From here until Build has emitted them, the face vectors must not be resized
  // or reordered.
  for (Model* m : models)
    for (Face& f : m->faces) {
      std::vector<int> idx;
      for (const Vec3& v : f.winding) idx.push_back(VertexIndex(v));
      faceVerts_[&f] = idx;
    }
}

int Output::NumberWorldLeaves(Model& world) {
  std::vector<Node*> leaves;
  CollectLeaves(world.hull0.root, leaves);
  // Slot 0 stands for the shared solid leaf and holds null, so loops over this list start at 1.
  worldLeaves_.assign(1, nullptr);
  for (Node* n : leaves) {
    // Plain solid leaves all become leaf 0; clip leaves keep a number of their own. Solid, empty
    // and water in that order get 0, 1 and 2, and the function returns 2.
    if (n->contents == Contents::Solid && !n->clip) {
      n->index = 0;
      continue;
    }
    n->index = int(worldLeaves_.size());
    worldLeaves_.push_back(n);
  }
  return int(worldLeaves_.size() - 1);
}

// World leaves already have their numbers. A submodel gets one leaf for each kind of contents it
// holds, added on first use behind the world's leaves, so world numbers stay equal to positions in
// leafs_.
int Output::LeafFor(Node* n, int modelIndex) {
  if (modelIndex == 0) return n->index;
  int contents = LeafContents(n);
  if (contents == CONTENTS_SOLID) return 0;
  auto key = std::make_pair(modelIndex, contents);
  auto it = modelLeaves_.find(key);
  if (it != modelLeaves_.end()) return it->second;
  TBspLeaf l{};
  l.contents = contents;
  l.visofs = -1;
  leafs_.push_back(l);
  int index = int(leafs_.size() - 1);
  modelLeaves_[key] = index;
  return index;
}

// Relies on WeldFaces having recorded the corner indexes of this very face object.
void Output::EmitFace(Face& f) {
  const std::vector<int>& idx = faceVerts_[&f];
  TBspFace o{};
  o.planenum = int16_t(OutPlane(f.plane));
  o.side = int16_t(f.plane & 1);
  o.firstedge = int32_t(surfedges_.size());
  o.numedges = int16_t(idx.size());
  o.texinfo = int16_t(f.texinfo);
  for (size_t i = 0; i < idx.size(); i++) {
    int a = idx[i], b = idx[(i + 1) % idx.size()];
    auto key = std::make_pair(std::min(a, b), std::max(a, b));
    auto it = edgeMap_.find(key);
    // An edge can be shared once, by a face running along it the other way. If one face stored
    // edge 12 as 5 to 9, a neighbour going 9 to 5 writes -12 and marks it used; a third face there
    // gets a new edge.
    if (it != edgeMap_.end() && !it->second.second && edges_[it->second.first].v[0] == b) {
      surfedges_.push_back(-it->second.first);
      it->second.second = true;
      continue;
    }
    edges_.push_back({{uint16_t(a), uint16_t(b)}});
    int e = int(edges_.size() - 1);
    // An entry still waiting for its opposite face is kept, so a second edge in the same direction
    // does not displace it.
    if (it == edgeMap_.end() || it->second.second) edgeMap_[key] = {e, false};
    surfedges_.push_back(e);
  }
  for (int k = 0; k < 4; k++) o.styles[k] = f.styles[k];
  o.lightofs = -1;
  if (!f.samples.empty()) {
    // The offset is taken before the samples are appended, so it points at this face's first byte.
    // Faces without samples keep -1.
    o.lightofs = int32_t(light_.size());
    light_.insert(light_.end(), f.samples.begin(), f.samples.end());
  }
  // Build reads this number later when it fills the mark lists.
  f.outputIndex = int(faces_.size());
  faces_.push_back(o);
}

int Output::EmitNode(Node* n, std::map<Node*, std::vector<int>>& nodeFaces, Model& m, int modelIndex, int depth) {
  // Children share one number range: nodes are zero and up, leaves are stored as -1 - leaf, so
  // leaf 0 is -1 and leaf 3 is -4.
  if (n->leaf) return -1 - LeafFor(n, modelIndex);
  maxDepth_ = std::max(maxDepth_, depth);
  int index = int(nodes_.size());
  // The slot is reserved before the recursion so a parent comes ahead of its children. It is
  // filled through the index at the end, since the recursion may reallocate nodes_ and would leave
  // a reference dangling.
  nodes_.push_back({});
  TBspNode o{};
  o.planenum = OutPlane(n->plane);
  for (int k = 0; k < 3; k++) {
    // Rounding goes outward so the integer box still encloses the real one: -12.3 becomes -13 and
    // 40.2 becomes 41.
    o.mins[k] = Clamp16(std::floor(n->mins[k]));
    o.maxs[k] = Clamp16(std::ceil(n->maxs[k]));
  }
  // The node's own faces are emitted before its children add theirs, which keeps them in one
  // unbroken run of firstface and numfaces.
  o.firstface = uint16_t(faces_.size());
  auto it = nodeFaces.find(n);
  if (it != nodeFaces.end())
    for (int fi : it->second) EmitFace(m.faces[fi]);
  o.numfaces = uint16_t(faces_.size() - o.firstface);
  int c0 = EmitNode(n->children[0], nodeFaces, m, modelIndex, depth + 1);
  int c1 = EmitNode(n->children[1], nodeFaces, m, modelIndex, depth + 1);
  o.children[0] = int16_t(c0);
  o.children[1] = int16_t(c1);
  nodes_[index] = o;
  return index;
}

namespace {

// The clip hulls know only two states: sky blocks like solid, while water, slime and lava count as
// empty.
int ClipContents(const Node* n) {
  return (n->clip || n->contents == Contents::Solid || n->contents == Contents::Sky) ? CONTENTS_SOLID
                                                                                      : CONTENTS_EMPTY;
}

// Contents code when the whole subtree has one contents, 0 otherwise.
int Uniform(Node* n, std::map<Node*, int>& memo) {
  // Every node visited gets a memo entry, including mixed ones, because EmitClip looks up each
  // node it reaches.
  if (n->leaf) return memo[n] = ClipContents(n);
  int a = Uniform(n->children[0], memo), b = Uniform(n->children[1], memo);
  return memo[n] = (a != 0 && a == b) ? a : 0;
}

}  // namespace

// Subtrees of a single contents are cut off: the contents code itself goes into the parent's child
// field in place of a node index. Only mixed nodes take a slot, reserved before the recursion as
// in EmitNode.
int Output::EmitClip(Node* n, std::map<Node*, int>& uniform, int depth) {
  int u = uniform[n];
  if (u != 0) return u;
  maxDepth_ = std::max(maxDepth_, depth);
  int index = int(clipnodes_.size());
  clipnodes_.push_back({});
  TBspClipNode o{};
  o.planenum = OutPlane(n->plane);
  int c0 = EmitClip(n->children[0], uniform, depth + 1);
  int c1 = EmitClip(n->children[1], uniform, depth + 1);
  o.children[0] = int16_t(c0);
  o.children[1] = int16_t(c1);
  clipnodes_[index] = o;
  return index;
}

int Output::ClipTree(Tree& tree) {
  std::map<Node*, int> uniform;
  int u = Uniform(tree.root, uniform);
  if (u != 0) {
    // One contents everywhere: a single node with both sides alike keeps the head a node.
    TBspClipNode o{};
    // Any plane would do here, since both sides lead to the same contents.
    o.planenum = OutPlane(0);
    o.children[0] = o.children[1] = int16_t(u);
    clipnodes_.push_back(o);
    return int(clipnodes_.size() - 1);
  }
  return EmitClip(tree.root, uniform, 1);
}

// Ambient sound levels of each leaf: the loudness of the nearest visible water,
// sky, slime and lava, fading to nothing 510 units away.
void Output::AmbientLevels(const std::vector<std::vector<uint8_t>>& rows) {
  // The number returned is also the slot in best and in ambient_level, so the order of these cases
  // matters.
  auto kind = [](const Node* n) {
    switch (n->contents) {
      case Contents::Water: return 0;
      case Contents::Sky: return 1;
      case Contents::Slime: return 2;
      case Contents::Lava: return 3;
      default: return -1;
    }
  };
  std::vector<std::pair<Node*, int>> sources;
  for (size_t i = 1; i < worldLeaves_.size(); i++)
    if (kind(worldLeaves_[i]) >= 0) sources.emplace_back(worldLeaves_[i], int(i));
  for (size_t i = 1; i < worldLeaves_.size(); i++) {
    const Node* l = worldLeaves_[i];
    Vec3 centre = (l->mins + l->maxs) * 0.5;
    double best[BSP_NUM_AMBIENTS] = {1e30, 1e30, 1e30, 1e30};
    for (auto [src, index] : sources) {
      int bit = index - 1;
      // Rows have no bit for leaf 0, so leaf 9 is bit 8, the lowest bit of byte 1.
      if (!(rows[i][size_t(bit / 8)] & (1 << (bit & 7)))) continue;
      Vec3 d;
      // Distance from the leaf's centre to the source's box, axis by axis, and zero where the
      // centre lies within its span. For a span of 100 to 200 and a centre at 40, this gives 60.
      for (int k = 0; k < 3; k++) d[k] = std::max({src->mins[k] - centre[k], 0.0, centre[k] - src->maxs[k]});
      best[kind(src)] = std::min(best[kind(src)], Length(d));
    }
    // At distance 100 the level is 255 - 50 = 205. A kind with no visible source keeps 1e30 and
    // clamps to 0.
    for (int a = 0; a < BSP_NUM_AMBIENTS; a++)
      leafs_[i].ambient_level[a] = uint8_t(std::clamp(255 - best[a] / 2, 0.0, 255.0));
  }
}

// Expects the world as models[0], images in step with textureOrder, and visibility rows indexed by
// leaf number. The member vectors are appended to and not cleared, so an Output builds one file.
bool Output::Build(std::vector<Model*>& models, const std::vector<TexInfo>& texinfos,
                   const std::vector<int>& textureOrder, const std::vector<TextureImage>& images,
                   const std::vector<std::vector<uint8_t>>* visRows, std::string& error) {
  edges_.assign(1, TBspEdge{{0, 0}});  // edge 0 is never used: surfedge -0 could not tell its side
  // Leaves: 0 the shared solid leaf, then the world's, then the submodels' as they come.
  TBspLeaf solid{};
  solid.contents = CONTENTS_SOLID;
  solid.visofs = -1;
  leafs_.push_back(solid);
  // Added in number order straight after the solid leaf, so leafs_[i] and worldLeaves_[i] describe
  // the same leaf throughout.
  for (size_t i = 1; i < worldLeaves_.size(); i++) {
    Node* n = worldLeaves_[i];
    TBspLeaf l{};
    l.contents = LeafContents(n);
    l.visofs = -1;
    for (int k = 0; k < 3; k++) {
      l.mins[k] = Clamp16(std::floor(n->mins[k]));
      l.maxs[k] = Clamp16(std::ceil(n->maxs[k]));
    }
    leafs_.push_back(l);
  }
  // Nodes and faces, model by model, each tree root first.
  std::vector<int> heads0;
  for (size_t mi = 0; mi < models.size(); mi++) {
    Model& m = *models[mi];
    std::map<Node*, std::vector<int>> nodeFaces;
    for (size_t fi = 0; fi < m.faces.size(); fi++) nodeFaces[m.faces[fi].node].push_back(int(fi));
    TBspModel o{};
    o.firstface = int32_t(faces_.size());
    // A head node must be a real node, and EmitNode would return a leaf code for a root that is a
    // leaf.
    if (m.hull0.root->leaf) {
      error = "a model without brushes";
      return false;
    }
    heads0.push_back(EmitNode(m.hull0.root, nodeFaces, m, int(mi), 1));
    o.numfaces = int32_t(faces_.size()) - o.firstface;
    o.headnode[0] = heads0.back();
    for (int k = 0; k < 3; k++) {
      o.mins[k] = float(m.mins[k]);
      o.maxs[k] = float(m.maxs[k]);
    }
    // Submodels report no visible leaves; only the world's leaves have visibility rows.
    o.visleafs = mi == 0 ? int32_t(worldLeaves_.size() - 1) : 0;
    models_.push_back(o);
  }
  for (size_t mi = 0; mi < models.size(); mi++) {
    // Slot 0 already holds the drawn tree, so clip hull 0 goes into slot 1 and hull 1 into slot 2.
    // All models share one clip node list.
    models_[mi].headnode[1] = ClipTree(models[mi]->hulls[0]);
    models_[mi].headnode[2] = ClipTree(models[mi]->hulls[1]);
  }
  // Mark lists of the world's leaves.
  for (size_t i = 1; i < worldLeaves_.size(); i++) worldLeaves_[i]->markfaces.clear();
  // Uses the outputIndex set by EmitFace, so it must follow the node loop. Leaf 0 is shared by all
  // solid space and gets no list.
  for (Face& f : models[0]->faces)
    for (Node* l : f.leaves)
      if (l->index > 0) l->markfaces.push_back(f.outputIndex);
  for (size_t i = 1; i < worldLeaves_.size(); i++) {
    std::vector<int>& mf = worldLeaves_[i]->markfaces;
    // Sorting brings repeats together for unique to remove: 7, 3, 7 becomes 3, 7.
    std::sort(mf.begin(), mf.end());
    mf.erase(std::unique(mf.begin(), mf.end()), mf.end());
    // Past the limit the indices would wrap; the check below refuses the map first.
    leafs_[i].firstmarksurface = uint16_t(marksurfaces_.size());
    leafs_[i].nummarksurfaces = uint16_t(mf.size());
    for (int f : mf) marksurfaces_.push_back(uint16_t(f));
  }
  // The entities that keep an edict once the level has started (a plain
  // light without a target name removes itself), and those the server sends
  // a baseline of: the world, every player slot, brush entities that are
  // drawn and the monsters and items (the game program may draw more).
  size_t entities = 0, drawn = 1 + OutputLimits::kPlayerSlots;
  for (size_t i = 0; i < map_.entities.size(); i++) {
    const Entity& e = map_.entities[i];
    if (IsAreaMarker(e)) continue;
    const std::string* cls = e.Get("class_name");
    const std::string c = cls ? *cls : "";
    const std::string* target = e.Get("target_name");
    if (c != "light" || (target && !target->empty())) entities++;
    // The world is already the 1 in drawn's starting value.
    if (i == 0) continue;
    // Matching at position 0 makes this a prefix test. Triggers have brushes but are not counted
    // as drawn.
    const bool trigger = c.rfind("trigger_", 0) == 0;
    if ((!e.brushes.empty() && !trigger) || c.rfind("monster_", 0) == 0 || c.rfind("item_", 0) == 0 ||
        c.rfind("weapon_", 0) == 0)
      drawn++;
  }
  const char* simplify = "split the map or simplify its brushes";
  limits_ = {
      {"planes", planes_.size(), OutputLimits::kPlanes, simplify},
      {"nodes", nodes_.size(), OutputLimits::kNodes, simplify},
      {"leaves", leafs_.size(), OutputLimits::kLeafs, simplify},
      {"visible leaves", worldLeaves_.size() - 1, OutputLimits::kVisLeafs, simplify},
      {"faces", faces_.size(), OutputLimits::kFaces, "split the map or merge faces"},
      {"mark surfaces", marksurfaces_.size(), OutputLimits::kMarkSurfaces, "split the map or merge faces"},
      {"clip nodes", clipnodes_.size(), OutputLimits::kClipNodes, simplify},
      {"edges", edges_.size(), size_t(OutputLimits::kEdges), simplify},
      {"vertices", vertexes_.size(), OutputLimits::kVertexes, simplify},
      {"texture projections", texinfos.size(), OutputLimits::kTexInfo,
       "use fewer texture alignments (shift, scale, rotate)"},
      {"models", models_.size(), OutputLimits::kModels, "merge brush entities"},
      // Edicts past the limit end the level when it is loaded; what the game
      // program spawns or removes decides, so these only warn.
      {"entities", entities + 1, OutputLimits::kEdicts, "remove entities (the world and one player count too)", true},
      {"entities and 16 players", entities + OutputLimits::kPlayerSlots, OutputLimits::kEdicts,
       "remove entities, or play it with fewer players", true},
      {"sign-on baselines", drawn, OutputLimits::kSignonBytes / OutputLimits::kBaselineBytes,
       "remove monsters, items or drawn brush entities: past the sign-on buffer their baselines are left out",
       true},
  };
  // maxDepth_ covers the drawn trees and the clip trees together, counting a root as depth 1.
  if (maxDepth_ > OutputLimits::kTreeDepth) {
    error = Format("the map is too complex: a tree %d nodes deep (at most %d); split the map or simplify its brushes",
                   maxDepth_, OutputLimits::kTreeDepth);
    return false;
  }
  for (const LimitUse& l : limits_) {
    // A count equal to its limit still passes. The first hard limit exceeded, in list order,
    // supplies the message; warnings stay in limits_ for the caller to report.
    if (l.count > l.max && !l.warning) {
      error = LimitMessage(l);
      return false;
    }
  }
  // Visibility rows, identical rows shared.
  std::vector<uint8_t> vis;
  // Without rows, each leaf keeps visofs -1 and zero ambient levels.
  if (visRows) {
    std::map<std::vector<uint8_t>, int> seen;
    for (size_t i = 1; i < worldLeaves_.size(); i++) {
      std::vector<uint8_t> c = CompressVisRow((*visRows)[i]);
      auto it = seen.find(c);
      if (it == seen.end()) {
        // The offset is the size before the bytes go in. If leaves 1 and 2 compress to the same 10
        // bytes both get offset 0, and the next different row starts at 10.
        it = seen.emplace(c, int(vis.size())).first;
        vis.insert(vis.end(), c.begin(), c.end());
      }
      leafs_[i].visofs = it->second;
    }
    // Takes the uncompressed rows, as it tests single bits.
    AmbientLevels(*visRows);
  }
  // Entity text.
  std::string text;
  for (const Entity& e : map_.entities) {
    if (IsAreaMarker(e)) continue;
    text += "{\n";
    for (const auto& kv : e.keys) text += "\"" + kv.first + "\" \"" + kv.second + "\"\n";
    text += "}\n";
  }

  // Assemble.
  TBspWriter& w = file_;
  w.I32(format_);
  // The directory is written as zeros first, an offset and a length for each lump, and filled in
  // once the real values are known.
  size_t dir = w.bytes.size();
  for (int i = 0; i < BSP_NUM_LUMPS; i++) {
    w.I32(0);
    w.I32(0);
  }
  auto begin = [&](int lump) {
    // Padding comes before the offset is noted, so it belongs to no lump and the recorded lengths
    // stay exact.
    w.PadTo(4);
    w.PutI32At(dir + 8 * lump, int32_t(w.bytes.size()));
    return w.bytes.size();
  };
  auto end = [&](int lump, size_t start, int count) {
    w.PutI32At(dir + 8 * lump + 4, int32_t(w.bytes.size() - start));
    counts_[lump] = count;
  };
  size_t s = begin(LUMP_ENTITIES);
  // The extra byte is the string's closing null, which is part of the lump.
  w.Raw(text.c_str(), text.size() + 1);
  end(LUMP_ENTITIES, s, 1);
  s = begin(LUMP_PLANES);
  for (const TBspPlane& p : planes_) BSP_EncodePlane(w, p);
  end(LUMP_PLANES, s, int(planes_.size()));
  s = begin(LUMP_TEXTURES);
  {
    w.I32(int32_t(textureOrder.size()));
    size_t offsets = w.bytes.size();
    for (size_t i = 0; i < textureOrder.size(); i++) w.I32(0);
    for (size_t i = 0; i < textureOrder.size(); i++) {
      const TextureImage& img = images[i];
      // Texture offsets count from the start of this lump, not of the file.
      w.PutI32At(offsets + 4 * i, int32_t(w.bytes.size() - s));
      TBspMiptex mt{};
      // The record starts zeroed, so a name cut at 15 characters still ends in a null.
      std::strncpy(mt.name, img.name.c_str(), 15);
      mt.width = uint32_t(img.width);
      mt.height = uint32_t(img.height);
      // Only this format carries the pixels in the map. Offsets count from the texture's own
      // header: with mips of 4096 and 1024 bytes, the second starts 4096 past the first and the
      // third 5120 past it. Other formats leave the offsets zero.
      if (format_ == BSP_VERSION_29) {
        uint32_t at = BSP_MIPTEX_SIZE;
        for (int m = 0; m < 4; m++) {
          mt.offsets[m] = at;
          at += uint32_t(img.mips[m].size());
        }
      }
      BSP_EncodeMiptex(w, mt);
      if (format_ == BSP_VERSION_29)
        for (int m = 0; m < 4; m++) w.Raw(img.mips[m].data(), img.mips[m].size());
    }
  }
  end(LUMP_TEXTURES, s, int(textureOrder.size()));
  // The lumps of records, each written by its encoder.
  auto records = [&](int lump, const auto& items, auto encode) {
    size_t start = begin(lump);
    for (const auto& item : items) encode(w, item);
    end(lump, start, int(items.size()));
  };
  auto raw = [&](int lump, const std::vector<uint8_t>& bytes) {
    size_t start = begin(lump);
    w.Raw(bytes.data(), bytes.size());
    end(lump, start, int(bytes.size()));
  };
  std::vector<TBspTexInfo> texinfoRecords;
  for (const TexInfo& t : texinfos) {
    TBspTexInfo o{};
    // Copies raw bytes, so both vecs arrays must keep the same element type and layout.
    std::memcpy(o.vecs, t.vecs, sizeof o.vecs);
    // Turns a texture number into its place in textureOrder: with the order 4, 7, 9, texture 7
    // becomes 1. Every texture used must be in that list.
    o.miptex = int32_t(std::find(textureOrder.begin(), textureOrder.end(), t.miptex) - textureOrder.begin());
    o.flags = t.flags;
    texinfoRecords.push_back(o);
  }
  // The order of writing is free, because the directory records where each lump lies.
  records(LUMP_VERTEXES, vertexes_, BSP_EncodeVertex);
  raw(LUMP_VISIBILITY, vis);
  records(LUMP_NODES, nodes_, BSP_EncodeNode);
  records(LUMP_TEXINFO, texinfoRecords, BSP_EncodeTexInfo);
  records(LUMP_FACES, faces_, BSP_EncodeFace);
  raw(LUMP_LIGHTING, light_);
  records(LUMP_CLIPNODES, clipnodes_, BSP_EncodeClipNode);
  records(LUMP_LEAFS, leafs_, BSP_EncodeLeaf);
  records(LUMP_MARKSURFACES, marksurfaces_, [](TBspWriter& out, uint16_t m) { out.U16(m); });
  records(LUMP_EDGES, edges_, BSP_EncodeEdge);
  records(LUMP_SURFEDGES, surfedges_, [](TBspWriter& out, int32_t e) { out.I32(e); });
  records(LUMP_MODELS, models_, BSP_EncodeModel);
  return true;
}

}  // namespace kovmap
