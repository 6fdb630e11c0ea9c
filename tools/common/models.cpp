/*
 * Turns in-memory alias models and sprites into the bytes of their files, and Wavefront OBJ text
 * into the tables an alias model needs. A mesh goes from Obj_Load through Obj_Parse to
 * Alias_TopologyFromObj, whose returned vertex map Alias_PoseFromObj then applies to a frame's
 * mesh, so that vertex numbers agree between poses. Both encoders check their input before they
 * write the first byte, and the writing code relies on those checks for its indexing and
 * divisions. The alias encoder measures all poses first, because they share one packing scale and
 * origin.
 */
#include "common/models.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "anorms.h"

namespace {

constexpr int kUploadMaxPixels = 640 * 480;  // the renderer's 8-bit upload buffer

void CheckImage(const TIndexed& image, int w, int h, const char* what) {
  if (image.width != w || image.height != h)
    Content_Fail("%s is %dx%d, expected %dx%d", what, image.width, image.height, w, h);
}

void CheckName(const std::string& name) {
  if (name.size() > MDL_NAME_MAX)
    Content_Fail("frame name \"%s\" is longer than %d characters", name.c_str(), MDL_NAME_MAX);
}

TMeshVec Sub(const TMeshVec& a, const TMeshVec& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
// Right-handed cross product: (1,0,0) with (0,1,0) gives (0,0,1). Swapping the arguments flips the
// sign, which PoseNormals depends on.
TMeshVec Cross(const TMeshVec& a, const TMeshVec& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
float Length(const TMeshVec& a) { return std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]); }

// Packing of positions into bytes: position = byte * scale + origin.
struct TPacking {
  // The scale is a divisor in Pack, so no axis may have 0 here.
  TMeshVec scale{1, 1, 1}, origin{0, 0, 0};
  uint8_t Pack(float v, int axis) const {
    // Rounds to the nearest step. With origin -16 and scale 0.2, the value 4 gives 20 / 0.2 = byte
    // 100, which unpacks to 4 again. The clamp catches rounding just outside the range, which the
    // cast would otherwise wrap around.
    long b = std::lround((v - origin[axis]) / scale[axis]);
    return static_cast<uint8_t>(std::clamp(b, 0L, 255L));
  }
};

// One pose's normal indices: each vertex takes the outward normals of the
// triangles around every vertex at the same position.
std::vector<uint8_t> PoseNormals(const TAliasModel& model, const TAliasPose& pose) {
  // Keyed by the exact coordinates, so vertices that were split for their texture positions share
  // one sum and the shading has no crease there. Positions must not be NaN, which has no place in
  // the map's order; CheckModel has ruled that out.
  std::map<TMeshVec, TMeshVec> sums;
  for (const auto& t : model.tris) {
    const TMeshVec &a = pose.positions[t[0]], &b = pose.positions[t[1]], &c = pose.positions[t[2]];
    // With a = (0,0,0), b = (0,1,0), c = (1,0,0), clockwise as seen from +z, the result is
    // (0,0,1), towards the viewer. The vector is not normalised: its length is twice the
    // triangle's area, so large triangles weigh more in the sum.
    TMeshVec n = Cross(Sub(c, a), Sub(b, a));  // clockwise triangles: this points outward
    for (int k = 0; k < 3; k++) {
      TMeshVec& s = sums[pose.positions[t[k]]];
      for (int i = 0; i < 3; i++) s[i] += n[i];
    }
  }
  std::vector<uint8_t> out;
  for (const TMeshVec& p : pose.positions) {
    // A position that no triangle touches gets a new entry here, a zero vector.
    const TMeshVec& n = sums[p];
    out.push_back(static_cast<uint8_t>(Anorm_Nearest(n[0], n[1], n[2])));
  }
  return out;
}

// Writes one pose: packed lower and upper bounds, the name field, then four bytes per vertex (x,
// y, z, normal index). The bounds come first in the file but are known only after packing, so the
// vertices are collected in a buffer.
void WritePose(TByteWriter& w, const TAliasModel& model, const TAliasPose& pose, const TPacking& pack) {
  // Taken from the unpacked positions, so rounding to bytes neither tilts the normals nor merges
  // neighbouring vertices.
  std::vector<uint8_t> normals = PoseNormals(model, pose);
  uint8_t lo[3] = {255, 255, 255}, hi[3] = {0, 0, 0};
  std::vector<uint8_t> packed;
  for (size_t v = 0; v < pose.positions.size(); v++) {
    for (int i = 0; i < 3; i++) {
      uint8_t b = pack.Pack(pose.positions[v][i], i);
      lo[i] = std::min(lo[i], b);
      hi[i] = std::max(hi[i], b);
      packed.push_back(b);
    }
    packed.push_back(normals[v]);
  }
  for (int i = 0; i < 3; i++) w.U8(lo[i]);
  // The bounds have the same four-byte form as a vertex; the byte for the normal index is 0.
  w.U8(0);
  for (int i = 0; i < 3; i++) w.U8(hi[i]);
  w.U8(0);
  w.Name(pose.name, 16);
  w.Raw(packed);
}

// Alias_Encode calls this before anything else. What follows takes the first pose without asking,
// divides by the triangle count and indexes positions by triangle corner, all of which need the
// conditions enforced here.
void CheckModel(const TAliasModel& m) {
  if (m.skins.empty() || m.skins.size() > MDL_MAX_SKINS)
    Content_Fail("%zu skins: a model has 1 to %d", m.skins.size(), MDL_MAX_SKINS);
  if (m.skinwidth <= 0 || m.skinheight <= 0 || m.skinheight > MDL_MAX_SKIN_HEIGHT)
    Content_Fail("skin of %dx%d: heights are 1 to %d", m.skinwidth, m.skinheight, MDL_MAX_SKIN_HEIGHT);
  // The product counts, not the sides: 30x15 is 450 texels and fails, 30x16 is 480 and passes.
  if ((m.skinwidth * m.skinheight) % 4 || m.skinwidth * m.skinheight > kUploadMaxPixels)
    Content_Fail("skin of %dx%d: the texel count must be a multiple of 4, at most %d", m.skinwidth,
                 m.skinheight, kUploadMaxPixels);
  for (const TAliasSkin& s : m.skins) {
    if (s.images.empty()) Content_Fail("a skin group without images");
    // Written as a negated comparison so that NaN is refused too. A single image needs no valid
    // interval.
    if (s.images.size() > 1 && !(s.interval > 0)) Content_Fail("skin group interval must be above 0");
    for (const TIndexed& img : s.images) CheckImage(img, m.skinwidth, m.skinheight, "a skin image");
  }
  int nverts = static_cast<int>(m.st.size());
  if (nverts < 1 || nverts > MDL_MAX_VERTS)
    Content_Fail("%d vertices: a model has 1 to %d", nverts, MDL_MAX_VERTS);
  if (m.onseam.size() != m.st.size()) Content_Fail("seam flags do not match the vertices");
  if (m.tris.empty() || m.tris.size() > MDL_MAX_TRIS)
    Content_Fail("%zu triangles: a model has 1 to %d", m.tris.size(), MDL_MAX_TRIS);
  if (!m.facesfront.empty() && m.facesfront.size() != m.tris.size())
    Content_Fail("front flags do not match the triangles");
  // PoseNormals uses these indices unchecked. Together with the test below that each pose has as
  // many positions as the model has vertices, this makes them valid in every pose.
  for (const auto& t : m.tris)
    for (int v : t)
      if (v < 0 || v >= nverts) Content_Fail("triangle vertex %d outside 0..%d", v, nverts - 1);
  if (m.frames.empty()) Content_Fail("a model needs at least one frame");
  size_t poses = 0;
  for (const TAliasFrame& f : m.frames) {
    if (f.poses.empty()) Content_Fail("a frame group without poses");
    if (f.poses.size() > 1 && !(f.interval > 0)) Content_Fail("frame group interval must be above 0");
    // The pose limit applies to the whole model: a group of 10 poses counts as 10, not as one
    // frame.
    poses += f.poses.size();
    for (const TAliasPose& p : f.poses) {
      CheckName(p.name);
      if (p.positions.size() != m.st.size())
        Content_Fail("frame \"%s\" has %zu vertices, the model %d", p.name.c_str(), p.positions.size(), nverts);
      for (const TMeshVec& v : p.positions)
        for (float c : v)
          if (!std::isfinite(c) || std::fabs(c) > 1e6f) Content_Fail("frame \"%s\" has a bad position", p.name.c_str());
    }
  }
  if (poses > MDL_MAX_POSES) Content_Fail("%zu poses: a model has at most %d", poses, MDL_MAX_POSES);
}

}  // namespace

TBytes Alias_Encode(const TAliasModel& m) {
  CheckModel(m);
  // The starting bounds lie far outside the 1e6 that CheckModel allows, so the first vertex
  // replaces them on every axis.
  TMeshVec lo{1e30f, 1e30f, 1e30f}, hi{-1e30f, -1e30f, -1e30f};
  float radius = 0;
  for (const TAliasFrame& f : m.frames)
    for (const TAliasPose& p : f.poses)
      for (const TMeshVec& v : p.positions) {
        for (int i = 0; i < 3; i++) {
          lo[i] = std::min(lo[i], v[i]);
          hi[i] = std::max(hi[i], v[i]);
        }
        // Measured from the model's origin, not from the middle of its bounds, so an off-centre
        // model gets a larger radius.
        radius = std::max(radius, Length(v));
      }
  TPacking pack;
  for (int i = 0; i < 3; i++) {
    pack.origin[i] = lo[i];
    // The lowest value packs to 0 and the highest to 255: bounds of -16 and 35 give 51 / 255 =
    // 0.2. An axis on which all poses are flat would give 0 and a division by zero in Pack; with 1
    // its positions all pack to 0 and unpack to the origin.
    pack.scale[i] = hi[i] > lo[i] ? (hi[i] - lo[i]) / 255.0f : 1.0f;
  }
  // Mean edge length of the first pose: a rough size of the model's triangles.
  const TAliasPose& first = m.frames[0].poses[0];
  // An edge shared by two triangles is counted once for each. A lone triangle with sides 3, 4 and
  // 5 gives a size of 12 / 3 = 4.
  float edges = 0;
  for (const auto& t : m.tris)
    for (int k = 0; k < 3; k++) edges += Length(Sub(first.positions[t[k]], first.positions[t[(k + 1) % 3]]));
  float size = edges / (3.0f * m.tris.size());

  TByteWriter w;
  // The fields are read back by position, so their order and widths are the format. The counts
  // written here must match the tables that follow.
  w.Tag("XAPO");
  w.I32(6);
  for (float v : pack.scale) w.F32(v);
  for (float v : pack.origin) w.F32(v);
  w.F32(radius);
  for (float v : m.eyeposition) w.F32(v);
  w.I32(static_cast<int32_t>(m.skins.size()));
  w.I32(m.skinwidth);
  w.I32(m.skinheight);
  w.I32(static_cast<int32_t>(m.st.size()));
  w.I32(static_cast<int32_t>(m.tris.size()));
  w.I32(static_cast<int32_t>(m.frames.size()));
  w.I32(static_cast<int32_t>(m.synctype));
  w.I32(m.flags);
  w.F32(size);

  for (const TAliasSkin& s : m.skins) {
    // The group flag decides for a single image: with it set, the image is written as a group of
    // one, with its interval.
    if (s.images.size() == 1 && !s.group) {
      w.I32(0);
      w.Raw(s.images[0].pixels);
      continue;
    }
    w.I32(1);
    w.I32(static_cast<int32_t>(s.images.size()));
    // End times, not lengths: three images at 0.1 s give 0.1, 0.2, 0.3. All times come before the
    // first image.
    for (size_t j = 0; j < s.images.size(); j++) w.F32(s.interval * (j + 1));
    for (const TIndexed& img : s.images) w.Raw(img.pixels);
  }
  for (size_t v = 0; v < m.st.size(); v++) {
    w.I32(m.onseam[v]);
    w.I32(m.st[v][0]);
    w.I32(m.st[v][1]);
  }
  for (size_t t = 0; t < m.tris.size(); t++) {
    // Without front flags, each triangle is marked 1, as front-facing.
    w.I32(m.facesfront.empty() ? 1 : m.facesfront[t]);
    for (int v : m.tris[t]) w.I32(v);
  }
  for (const TAliasFrame& f : m.frames) {
    if (f.poses.size() == 1 && !f.group) {
      w.I32(0);
      WritePose(w, m, f.poses[0], pack);
      continue;
    }
    w.I32(1);
    w.I32(static_cast<int32_t>(f.poses.size()));
    // The group's bounds cover all its poses.
    uint8_t glo[3] = {255, 255, 255}, ghi[3] = {0, 0, 0};
    // Uses the same packing as WritePose, so these bounds are exactly the extremes of the bytes
    // the poses store.
    for (const TAliasPose& p : f.poses)
      for (const TMeshVec& v : p.positions)
        for (int i = 0; i < 3; i++) {
          glo[i] = std::min(glo[i], pack.Pack(v[i], i));
          ghi[i] = std::max(ghi[i], pack.Pack(v[i], i));
        }
    for (int i = 0; i < 3; i++) w.U8(glo[i]);
    w.U8(0);
    for (int i = 0; i < 3; i++) w.U8(ghi[i]);
    w.U8(0);
    for (size_t j = 0; j < f.poses.size(); j++) w.F32(f.interval * (j + 1));
    for (const TAliasPose& p : f.poses) WritePose(w, m, p, pack);
  }
  // A member of a local is not moved implicitly on return; without std::move the whole buffer
  // would be copied.
  return std::move(w.bytes);
}

// Checks all entries and finds the largest sides in a first pass, since the header that needs them
// precedes the frames.
TBytes Sprite_Encode(const TSpriteModel& s) {
  if (s.entries.empty()) Content_Fail("a sprite needs at least one frame");
  int maxw = 0, maxh = 0;
  for (const TSpriteEntry& e : s.entries) {
    if (e.frames.empty()) Content_Fail("a sprite group without frames");
    // A single frame outside a group has no time in the file, so its durations are not looked at.
    if (e.frames.size() > 1 || e.group) {
      if (e.durations.size() != e.frames.size()) Content_Fail("a sprite group needs one duration per frame");
      for (float d : e.durations)
        if (!(d > 0)) Content_Fail("sprite group durations must be above 0");
    }
    for (const TSpriteImage& f : e.frames) {
      int w = f.image.width, h = f.image.height;
      if (w <= 0 || h <= 0 || (w * h) % 4 || w * h > kUploadMaxPixels)
        Content_Fail("sprite frame of %dx%d: the texel count must be a multiple of 4, at most %d", w, h,
                     kUploadMaxPixels);
      // Width and height are maximised separately and may come from different frames.
      maxw = std::max(maxw, w);
      maxh = std::max(maxh, h);
    }
  }
  TByteWriter w;
  w.Tag("XASP");
  w.I32(1);
  w.I32(static_cast<int32_t>(s.type));
  // Half the diagonal of the largest box: 64x48 gives 80 / 2 = 40. The conversion to float comes
  // before the product, which could overflow an int for a very long, thin frame.
  w.F32(std::sqrt(float(maxw) * maxw + float(maxh) * maxh) / 2);
  w.I32(maxw);
  w.I32(maxh);
  w.I32(static_cast<int32_t>(s.entries.size()));
  w.F32(s.beamlength);
  w.I32(static_cast<int32_t>(s.synctype));
  auto frame = [&w](const TSpriteImage& f) {
    w.I32(f.originx);
    w.I32(f.originy);
    w.I32(f.image.width);
    w.I32(f.image.height);
    w.Raw(f.image.pixels);
  };
  for (const TSpriteEntry& e : s.entries) {
    if (e.frames.size() == 1 && !e.group) {
      w.I32(0);
      frame(e.frames[0]);
      continue;
    }
    w.I32(1);
    w.I32(static_cast<int32_t>(e.frames.size()));
    float total = 0;
    // Durations of 0.1, 0.2 and 0.3 are written as 0.1, 0.3 and 0.6.
    for (float d : e.durations) w.F32(total += d);
    for (const TSpriteImage& f : e.frames) frame(f);
  }
  return std::move(w.bytes);
}

namespace {

// "a", "a/b", "a//c", "a/b/c" with 1-based or negative (relative) indices.
bool ParseCorner(std::string_view word, int npos, int nuv, TObjMesh::Corner& out) {
  auto index = [](std::string_view s, int count, int& result) {
    if (s.empty()) return false;
    long v = 0;
    size_t i = 0;
    bool neg = s[0] == '-';
    if (neg) i = 1;
    if (i >= s.size()) return false;
    for (; i < s.size(); i++) {
      // The limit is tested before the next digit is added, so v stays near 100 million at most
      // and fits even a 32-bit long.
      if (s[i] < '0' || s[i] > '9' || v > 10000000) return false;
      v = v * 10 + (s[i] - '0');
    }
    // With 8 entries, "3" becomes 2, "-1" becomes 7 and "-8" becomes 0. Both "0" (-1) and "-0" (8)
    // fall outside the range and are refused.
    long r = neg ? count - v : v - 1;
    if (r < 0 || r >= count) return false;
    result = static_cast<int>(r);
    return true;
  };
  size_t slash = word.find('/');
  if (!index(word.substr(0, slash), npos, out.position)) return false;
  out.uv = -1;
  if (slash == std::string_view::npos) return true;
  std::string_view rest = word.substr(slash + 1);
  std::string_view uv = rest.substr(0, rest.find('/'));
  // The form "a//c": no texture position, which is valid and leaves uv at -1.
  if (uv.empty()) return true;
  return index(uv, nuv, out.uv);
}

}  // namespace

// Works through the text line by line; the name serves only for error messages. Lines with an
// unknown first word are skipped without complaint.
TObjMesh Obj_Parse(std::string_view text, const std::string& name) {
  TObjMesh mesh;
  int lineno = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string line(text.substr(pos, end - pos));
    pos = end + 1;
    lineno++;
    if (auto hash = line.find('#'); hash != std::string::npos) line.resize(hash);
    std::vector<std::string> words;
    size_t i = 0;
    // Splits at white space. A carriage return counts as such, so Windows line ends leave no trace
    // in the last word.
    while (i < line.size()) {
      while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) i++;
      size_t start = i;
      while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) i++;
      if (i > start) words.push_back(line.substr(start, i - start));
    }
    if (words.empty()) continue;
    auto number = [&](size_t k) {
      if (k >= words.size()) Content_Fail("%s:%d: missing number", name.c_str(), lineno);
      char* stop = nullptr;
      float v = std::strtof(words[k].c_str(), &stop);
      // The word is never empty, so a stop at its final zero means all of it was a number; "1.5x"
      // stops at the x and fails.
      if (*stop || !std::isfinite(v)) Content_Fail("%s:%d: bad number \"%s\"", name.c_str(), lineno, words[k].c_str());
      return v;
    };
    if (words[0] == "v") {
      mesh.positions.push_back({number(1), number(2), number(3)});
    } else if (words[0] == "vt") {
      mesh.uvs.push_back({number(1), words.size() > 2 ? number(2) : 0.0f});
    } else if (words[0] == "f") {
      if (words.size() < 4) Content_Fail("%s:%d: a face needs at least 3 corners", name.c_str(), lineno);
      std::vector<TObjMesh::Corner> corners;
      for (size_t k = 1; k < words.size(); k++) {
        TObjMesh::Corner c;
        // Checked against the entries read so far, so a face can refer only to lines above it, and
        // negative indices count back from this point.
        if (!ParseCorner(words[k], int(mesh.positions.size()), int(mesh.uvs.size()), c))
          Content_Fail("%s:%d: bad face corner \"%s\"", name.c_str(), lineno, words[k].c_str());
        corners.push_back(c);
      }
      // Corners 0 1 2 3 become (0,1,2) and (0,2,3). The fan keeps the winding but suits convex
      // faces.
      for (size_t k = 1; k + 1 < corners.size(); k++) mesh.triangles.push_back({corners[0], corners[k], corners[k + 1]});
    }
    // Normals, groups, materials and smoothing are not needed.
  }
  if (mesh.triangles.empty()) Content_Fail("%s: no faces", name.c_str());
  return mesh;
}

TObjMesh Obj_Load(const std::string& path) {
  TBytes data = Content_ReadFile(path);
  return Obj_Parse(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()), path);
}

// Vertices are numbered in order of first use. The st and onseam tables and the returned map grow
// together, one entry each per new vertex. The model's old topology is cleared first; its skins
// and frames are left alone.
std::vector<int> Alias_TopologyFromObj(const TObjMesh& mesh, TAliasModel& model) {
  if (model.skinwidth <= 0 || model.skinheight <= 0) Content_Fail("the skin size must be known before the mesh");
  std::map<std::pair<int, int>, int> vertexOf;
  std::vector<int> vertexmap;
  model.st.clear();
  model.onseam.clear();
  model.tris.clear();
  model.facesfront.clear();
  for (const auto& tri : mesh.triangles) {
    std::array<int, 3> v{};
    for (int k = 0; k < 3; k++) {
      auto key = std::make_pair(tri[k].position, tri[k].uv);
      auto found = vertexOf.find(key);
      if (found == vertexOf.end()) {
        int s = 0, t = 0;
        if (tri[k].uv >= 0) {
          const auto& uv = mesh.uvs[tri[k].uv];
          // A coordinate of 0.5 on a 64 texel skin gives 32. Exactly 1.0 would give 64, one past
          // the edge, and is clamped to 63; values outside 0 to 1 stick to the border and do not
          // repeat.
          s = std::clamp(static_cast<int>(std::floor(uv[0] * model.skinwidth)), 0, model.skinwidth - 1);
          // OBJ counts upwards from the bottom, skin rows downwards from the top: 0.25 on a height
          // of 100 gives row 75.
          t = std::clamp(static_cast<int>(std::floor((1.0f - uv[1]) * model.skinheight)), 0, model.skinheight - 1);
        }
        found = vertexOf.emplace(key, static_cast<int>(model.st.size())).first;
        model.st.push_back({s, t});
        // No seam flag is needed: a position with two texture positions has already become two
        // vertices.
        model.onseam.push_back(0);
        vertexmap.push_back(tri[k].position);
      }
      v[k] = found->second;
    }
    model.tris.push_back({v[0], v[2], v[1]});  // counter-clockwise in, clockwise out
  }
  if (model.st.size() > MDL_MAX_VERTS)
    Content_Fail("the mesh makes %zu vertices (each position with each of its texture positions): at most %d",
                 model.st.size(), MDL_MAX_VERTS);
  return vertexmap;
}

// Only the counts are compared. Positions are fetched by index through the map made from the first
// mesh, so the caller must supply meshes that list their positions in the same order.
TAliasPose Alias_PoseFromObj(const TObjMesh& first, const TObjMesh& mesh, const std::vector<int>& vertexmap,
                             const std::string& name) {
  if (mesh.positions.size() != first.positions.size() || mesh.triangles.size() != first.triangles.size())
    Content_Fail("frame \"%s\": %zu positions and %zu triangles, the first frame has %zu and %zu", name.c_str(),
                 mesh.positions.size(), mesh.triangles.size(), first.positions.size(), first.triangles.size());
  TAliasPose pose;
  pose.name = name;
  for (int p : vertexmap) pose.positions.push_back(mesh.positions[p]);
  return pose;
}
