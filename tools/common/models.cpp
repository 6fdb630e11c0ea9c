/*
 * Encodes alias models and sprites into their binary files, and builds the tables and poses of
 * alias models from OBJ meshes. Both encoders check their whole input before writing a byte, so
 * the writing code can index the lists freely. Mesh text is first scanned for bad numbers and face
 * lines, then parsed by tinyobjloader, then its polygons are split into triangles. The first
 * frame's mesh yields the vertex and triangle tables together with a vertex map; through that map
 * each mesh gives its pose, so entry k of a pose belongs to vertex k of the tables.
 */
#include "common/models.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>

#include <tiny_obj_loader.h>

#include "anorms.h"
#include "common/manifest.h"

namespace {

constexpr int kUploadMaxPixels = 640 * 480;  // the renderer's 8-bit upload buffer

// Image sizes are not written per skin, only once in the header, so an image of another size would
// shift everything after it in the file.
void CheckImage(const TIndexed& image, int w, int h, const char* what) {
  if (image.width != w || image.height != h)
    Content_Fail("%s is %dx%d, expected %dx%d", what, image.width, image.height, w, h);
}

void CheckName(const std::string& name) {
  if (name.size() > MDL_NAME_MAX)
    Content_Fail("frame name \"%s\" is longer than %d characters", name.c_str(), MDL_NAME_MAX);
}

TMeshVec Sub(const TMeshVec& a, const TMeshVec& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
TMeshVec Cross(const TMeshVec& a, const TMeshVec& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
float Length(const TMeshVec& a) { return std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]); }

// Packing of positions into bytes: position = byte * scale + origin.
struct TPacking {
  TMeshVec scale{1, 1, 1}, origin{0, 0, 0};
  uint8_t Pack(float v, int axis) const {
    // With origin -10 and scale 0.1, the value 2.54 gives 125.4 and is stored as 125. The clamp
    // keeps a rounding error at either end of the range from wrapping around in the cast.
    long b = std::lround((v - origin[axis]) / scale[axis]);
    return static_cast<uint8_t>(std::clamp(b, 0L, 255L));
  }
};

// One pose's normal indices: each vertex takes the outward normals of the
// triangles around every vertex at the same position.
std::vector<uint8_t> PoseNormals(const TAliasModel& model, const TAliasPose& pose) {
  // Keyed by exact coordinates. Vertices that differ only in texture position copy the same floats
  // from the mesh, so they share a sum and shading runs smoothly across texture seams. CheckModel
  // has refused NaN, which would break the map's ordering.
  std::map<TMeshVec, TMeshVec> sums;
  for (const auto& t : model.tris) {
    const TMeshVec &a = pose.positions[t[0]], &b = pose.positions[t[1]], &c = pose.positions[t[2]];
    TMeshVec n = Cross(Sub(c, a), Sub(b, a));  // clockwise triangles: this points outward
    for (int k = 0; k < 3; k++) {
      TMeshVec& s = sums[pose.positions[t[k]]];
      // The cross product is added without normalising. Its length is twice the triangle's area,
      // so large triangles weigh more than slivers.
      for (int i = 0; i < 3; i++) s[i] += n[i];
    }
  }
  std::vector<uint8_t> out;
  for (const TMeshVec& p : pose.positions) {
    const TMeshVec& n = sums[p];
    out.push_back(static_cast<uint8_t>(Anorm_Nearest(n[0], n[1], n[2])));
  }
  return out;
}

// The bounds stand before the vertices in the file but are taken from the packed bytes, so the
// vertices are collected in a buffer first.
void WritePose(TByteWriter& w, const TAliasModel& model, const TAliasPose& pose, const TPacking& pack) {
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
  // Bounds have the four-byte shape of a vertex, three coordinates and a normal index; the last
  // byte is written as 0.
  w.U8(0);
  for (int i = 0; i < 3; i++) w.U8(hi[i]);
  w.U8(0);
  w.Name(pose.name, 16);
  w.Raw(packed);
}

// Runs before anything is computed or written. The encoder relies on it for non-empty lists,
// tables of matching length and triangle indices within range.
void CheckModel(const TAliasModel& m) {
  if (m.skins.empty() || m.skins.size() > MDL_MAX_SKINS)
    Content_Fail("%zu skins: a model has 1 to %d", m.skins.size(), MDL_MAX_SKINS);
  Alias_CheckSkinSize(m.skinwidth, m.skinheight);
  for (const TAliasSkin& s : m.skins) {
    if (s.images.empty()) Content_Fail("a skin group without images");
    // Written as a negated comparison so that NaN is refused as well as 0 and negative values.
    if (s.images.size() > 1 && !(s.interval > 0)) Content_Fail("skin group interval must be above 0");
    for (const TIndexed& img : s.images) CheckImage(img, m.skinwidth, m.skinheight, "a skin image");
  }
  // The texture table sets the vertex count; the seam flags and every pose must have the same
  // length.
  int nverts = static_cast<int>(m.st.size());
  if (nverts < 1 || nverts > MDL_MAX_VERTS)
    Content_Fail("%d vertices: a model has 1 to %d", nverts, MDL_MAX_VERTS);
  if (m.onseam.size() != m.st.size()) Content_Fail("seam flags do not match the vertices");
  if (m.tris.empty() || m.tris.size() > MDL_MAX_TRIS)
    Content_Fail("%zu triangles: a model has 1 to %d", m.tris.size(), MDL_MAX_TRIS);
  if (!m.facesfront.empty() && m.facesfront.size() != m.tris.size())
    Content_Fail("front flags do not match the triangles");
  for (const auto& t : m.tris)
    for (int v : t)
      if (v < 0 || v >= nverts) Content_Fail("triangle vertex %d outside 0..%d", v, nverts - 1);
  if (m.frames.empty()) Content_Fail("a model needs at least one frame");
  size_t poses = 0;
  for (const TAliasFrame& f : m.frames) {
    if (f.poses.empty()) Content_Fail("a frame group without poses");
    if (f.poses.size() > 1 && !(f.interval > 0)) Content_Fail("frame group interval must be above 0");
    poses += f.poses.size();
    for (const TAliasPose& p : f.poses) {
      CheckName(p.name);
      if (p.positions.size() != m.st.size())
        Content_Fail("frame \"%s\" has %zu vertices, the model %d", p.name.c_str(), p.positions.size(), nverts);
      // Bounded, finite coordinates keep the box, the radius and the packing finite.
      for (const TMeshVec& v : p.positions)
        for (float c : v)
          if (!std::isfinite(c) || std::fabs(c) > 1e6f) Content_Fail("frame \"%s\" has a bad position", p.name.c_str());
    }
  }
  // The limit is on poses over all frames, not on frames: two groups of 6 and three single frames
  // count as 15.
  if (poses > MDL_MAX_POSES) Content_Fail("%zu poses: a model has at most %d", poses, MDL_MAX_POSES);
}

}  // namespace

void Alias_CheckSkinSize(int w, int h) {
  if (w <= 0 || h <= 0 || h > MDL_MAX_SKIN_HEIGHT)
    Content_Fail("skin of %dx%d: heights are 1 to %d", w, h, MDL_MAX_SKIN_HEIGHT);
  // The product counts, not the single sides: 30x10 has 300 texels and passes, 15x10 has 150 and
  // is refused.
  if ((w * h) % 4 || w * h > kUploadMaxPixels)
    Content_Fail("skin of %dx%d: the texel count must be a multiple of 4, at most %d", w, h, kUploadMaxPixels);
}

// Unlike skins, sprite frames have no height limit of their own; only the texel count restricts
// them.
void Sprite_CheckFrameSize(int w, int h) {
  if (w <= 0 || h <= 0 || (w * h) % 4 || w * h > kUploadMaxPixels)
    Content_Fail("sprite frame of %dx%d: the texel count must be a multiple of 4, at most %d", w, h,
                 kUploadMaxPixels);
}

TBytes Alias_Encode(const TAliasModel& m) {
  CheckModel(m);
  // One box over all poses, because the header holds a single scale and origin for the whole
  // model. The starting values lie outside the range CheckModel allows, so the first vertex
  // replaces them.
  TMeshVec lo{1e30f, 1e30f, 1e30f}, hi{-1e30f, -1e30f, -1e30f};
  float radius = 0;
  for (const TAliasFrame& f : m.frames)
    for (const TAliasPose& p : f.poses)
      for (const TMeshVec& v : p.positions) {
        for (int i = 0; i < 3; i++) {
          lo[i] = std::min(lo[i], v[i]);
          hi[i] = std::max(hi[i], v[i]);
        }
        // The radius is measured from the model's origin, not from the middle of the box.
        radius = std::max(radius, Length(v));
      }
  TPacking pack;
  for (int i = 0; i < 3; i++) {
    pack.origin[i] = lo[i];
    // A range from -12.75 to 38.25 gives a step of 51 / 255 = 0.2. An axis on which the model is
    // flat gets 1 to avoid dividing by zero; its bytes are all 0 and unpack to the origin.
    pack.scale[i] = hi[i] > lo[i] ? (hi[i] - lo[i]) / 255.0f : 1.0f;
  }
  // Mean edge length of the first pose: a rough size of the model's triangles.
  const TAliasPose& first = m.frames[0].poses[0];
  // Each triangle adds its three edges, so an edge shared by two triangles counts twice; the
  // division by three per triangle matches that.
  float edges = 0;
  for (const auto& t : m.tris)
    for (int k = 0; k < 3; k++) edges += Length(Sub(first.positions[t[k]], first.positions[t[(k + 1) % 3]]));
  float size = edges / (3.0f * m.tris.size());

  TByteWriter w;
  // The file has no field names or offsets, so the order and width of the writes from here on are
  // the format itself.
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
    // Type 0 is a bare image; type 1 is followed by a count and times. The flag keeps a group of
    // one image a group.
    if (s.images.size() == 1 && !s.group) {
      w.I32(0);
      w.Raw(s.images[0].pixels);
      continue;
    }
    w.I32(1);
    w.I32(static_cast<int32_t>(s.images.size()));
    // Times are running ends, not lengths: an interval of 0.1 with three images writes 0.1, 0.2
    // and 0.3. All of them precede the first image.
    for (size_t j = 0; j < s.images.size(); j++) w.F32(s.interval * (j + 1));
    for (const TIndexed& img : s.images) w.Raw(img.pixels);
  }
  for (size_t v = 0; v < m.st.size(); v++) {
    w.I32(m.onseam[v]);
    w.I32(m.st[v][0]);
    w.I32(m.st[v][1]);
  }
  for (size_t t = 0; t < m.tris.size(); t++) {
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
    // Uses the same packing as the vertices, so the group's byte bounds enclose the bytes of each
    // of its poses exactly.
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
  // Returning a member of a local object would copy it; the explicit move hands over the buffer.
  return std::move(w.bytes);
}

TBytes Sprite_Encode(const TSpriteModel& s) {
  if (s.entries.empty()) Content_Fail("a sprite needs at least one frame");
  int maxw = 0, maxh = 0;
  for (const TSpriteEntry& e : s.entries) {
    if (e.frames.empty()) Content_Fail("a sprite group without frames");
    if (e.frames.size() > 1 || e.group) {
      if (e.durations.size() != e.frames.size()) Content_Fail("a sprite group needs one duration per frame");
      // Durations above 0 make the running totals written below climb from frame to frame.
      for (float d : e.durations)
        if (!(d > 0)) Content_Fail("sprite group durations must be above 0");
    }
    for (const TSpriteImage& f : e.frames) {
      int w = f.image.width, h = f.image.height;
      Sprite_CheckFrameSize(w, h);
      maxw = std::max(maxw, w);
      maxh = std::max(maxh, h);
    }
  }
  TByteWriter w;
  w.Tag("XASP");
  w.I32(1);
  w.I32(static_cast<int32_t>(s.type));
  // Half the diagonal of the largest width and height: 64x48 gives 80 / 2 = 40. The two maxima may
  // come from different frames, so the result is at least half of any frame's diagonal.
  w.F32(std::sqrt(float(maxw) * maxw + float(maxh) * maxh) / 2);
  w.I32(maxw);
  w.I32(maxh);
  w.I32(static_cast<int32_t>(s.entries.size()));
  w.F32(s.beamlength);
  w.I32(static_cast<int32_t>(s.synctype));
  // Single and grouped frames share this layout; only what stands before them differs.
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
    // Durations 0.2 and 0.3 are written as 0.2 and 0.5.
    for (float d : e.durations) w.F32(total += d);
    for (const TSpriteImage& f : e.frames) frame(f);
  }
  return std::move(w.bytes);
}

namespace {

// What the library does not keep: the line of every face, so that a refusal
// can name it, and a check of the numbers it would read as 0.
std::vector<int> ObjFaceLines(std::string_view text, const std::string& name) {
  // Entry i belongs to the i-th "f" line of the text. Obj_Parse finds it by counting faces in the
  // same order.
  std::vector<int> lines;
  int lineno = 0;
  for (size_t pos = 0; pos < text.size();) {
    size_t end = text.find('\n', pos);
    // A last line without a newline ends at the end of the text; the next position then lies
    // beyond it and stops the loop.
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    lineno++;
    line = line.substr(0, line.find('#'));
    std::vector<std::string> words;
    for (size_t i = 0; i < line.size();) {
      while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) i++;
      size_t start = i;
      while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) i++;
      if (i > start) words.emplace_back(line.substr(start, i - start));
    }
    if (words.empty()) continue;
    // Up to three values are checked, even those beyond the required number: "vt 0.5" passes, "vt
    // 0.5 x" fails. Anything after the third is ignored.
    auto numbers = [&](size_t need) {
      if (words.size() < need + 1) Content_Fail("%s:%d: \"%s\" needs %zu numbers", name.c_str(), lineno, words[0].c_str(), need);
      for (size_t k = 1; k < words.size() && k <= 3; k++) {
        char* stop = nullptr;
        float v = std::strtof(words[k].c_str(), &stop);
        // Text left over after the number, as in "1.0x", is refused, and so is a word that is no
        // number at all, where parsing stops at its first character.
        if (*stop || !std::isfinite(v)) Content_Fail("%s:%d: bad number \"%s\"", name.c_str(), lineno, words[k].c_str());
      }
    };
    if (words[0] == "v") numbers(3);
    if (words[0] == "vt") numbers(1);
    if (words[0] == "f") {
      if (words.size() < 4) Content_Fail("%s:%d: a face needs at least 3 corners", name.c_str(), lineno);
      // The first word is the "f", so 256 words are 255 corners.
      if (words.size() > 256) Content_Fail("%s:%d: a face of %zu corners: at most 255", name.c_str(), lineno, words.size() - 1);
      lines.push_back(lineno);
    }
  }
  return lines;
}

// Twice the signed area of the triangle o, a, b: positive when it runs counter-clockwise, near 0
// when the points lie on one line. It also tells on which side of the edge o-a the point b lies.
float Cross2(const std::array<float, 2>& o, const std::array<float, 2>& a, const std::array<float, 2>& b) {
  return (a[0] - o[0]) * (b[1] - o[1]) - (a[1] - o[1]) * (b[0] - o[0]);
}

// Splits a polygon (positions of its corners, counter-clockwise from outside)
// into triangles of corner numbers that cover exactly its area, by clipping
// ears; false for one that cannot be split (it crosses itself or has no
// area).
bool EarClip(const std::vector<TMeshVec>& corners, std::vector<std::array<int, 3>>& out) {
  size_t n = corners.size();
  // Newell's normal; the polygon is seen along its largest axis.
  TMeshVec normal{0, 0, 0};
  // Summing over all edges gives a usable direction for concave and slightly bent polygons, where
  // the cross product at one corner could point the wrong way. A unit square, counter-clockwise in
  // the x-y plane, gives (0, 0, 2), twice its area.
  for (size_t i = 0; i < n; i++) {
    const TMeshVec &a = corners[i], &b = corners[(i + 1) % n];
    normal[0] += (a[1] - b[1]) * (a[2] + b[2]);
    normal[1] += (a[2] - b[2]) * (a[0] + b[0]);
    normal[2] += (a[0] - b[0]) * (a[1] + b[1]);
  }
  int axis = 0;
  for (int i = 1; i < 3; i++)
    if (std::fabs(normal[i]) > std::fabs(normal[axis])) axis = i;
  if (!(std::fabs(normal[axis]) > 0)) return false;
  // The cyclic order keeps the orientation: for axis z, u is x and v is y. A normal pointing down
  // the axis shows the polygon mirrored, which negating v undoes.
  int u = (axis + 1) % 3, v = (axis + 2) % 3;
  bool flip = normal[axis] < 0;  // keep the polygon counter-clockwise in the plane
  std::vector<std::array<float, 2>> p(n);
  float extent = 0;
  for (size_t i = 0; i < n; i++) {
    p[i] = {corners[i][u], flip ? -corners[i][v] : corners[i][v]};
    extent = std::max({extent, std::fabs(p[i][0]), std::fabs(p[i][1])});
  }
  // Cross2 yields areas, so the tolerance grows with the square of the coordinates: an extent of
  // 100 gives 0.001. Small polygons keep the floor of 1e-7.
  const float eps = 1e-7f * std::max(1.0f, extent * extent);
  // Holds the numbers of the corners still uncut, in order. The triangles are made of these
  // numbers so that the caller can look up position and texture alike.
  std::vector<int> ring(n);
  for (size_t i = 0; i < n; i++) ring[i] = static_cast<int>(i);
  while (ring.size() > 3) {
    bool clipped = false;
    for (size_t k = 0; k < ring.size() && !clipped; k++) {
      // Adding the size before subtracting 1 keeps the unsigned index from wrapping at k = 0.
      int a = ring[(k + ring.size() - 1) % ring.size()], b = ring[k], c = ring[(k + 1) % ring.size()];
      if (Cross2(p[a], p[b], p[c]) <= eps) continue;  // reflex or straight: no ear
      bool empty = true;
      for (int q : ring) {
        if (q == a || q == b || q == c) continue;
        // A polygon may touch itself by visiting one place twice. A corner lying exactly on a tip
        // of the ear does not block it.
        if (p[q] == p[a] || p[q] == p[b] || p[q] == p[c]) continue;
        // Inside or on the border of the ear: cutting it would cover or cross another part of the
        // polygon.
        if (Cross2(p[a], p[b], p[q]) >= -eps && Cross2(p[b], p[c], p[q]) >= -eps && Cross2(p[c], p[a], p[q]) >= -eps) {
          empty = false;
          break;
        }
      }
      if (!empty) continue;
      out.push_back({a, b, c});
      // Removing b makes a and c neighbours, which may turn them into ears, so the search starts
      // over. Every round takes one corner away, so the loop ends.
      ring.erase(ring.begin() + static_cast<long>(k));
      clipped = true;
    }
    if (clipped) continue;
    // What is left may be corners on one line: it covers nothing.
    float area = 0;
    for (size_t k = 0; k < ring.size(); k++) area += Cross2(p[ring[0]], p[ring[k]], p[ring[(k + 1) % ring.size()]]);
    // A leftover without area is acceptable only if earlier ears already cover the polygon.
    if (std::fabs(area) <= eps * ring.size()) return !out.empty();
    return false;
  }
  // A last triangle without area is dropped, so a polygon of n corners gives at most n - 2
  // triangles.
  if (Cross2(p[ring[0]], p[ring[1]], p[ring[2]]) > eps) out.push_back({ring[0], ring[1], ring[2]});
  return !out.empty();
}

}  // namespace

TObjMesh Obj_Parse(std::string_view text, const std::string& name, const std::string& folder) {
  // Runs before the library so that a bad number is refused with its line.
  std::vector<int> faceLines = ObjFaceLines(text, name);
  tinyobj::attrib_t attrib;
  std::vector<tinyobj::shape_t> shapes;
  std::vector<tinyobj::material_t> materials;
  std::string warn, err;
  std::istringstream in{std::string(text)};
  tinyobj::MaterialFileReader mtl(folder);
  // Polygons stay whole: they are split below, concave ones correctly.
  if (!tinyobj::LoadObj(&attrib, &shapes, &materials, &warn, &err, &in, folder.empty() ? nullptr : &mtl,
                        /*triangulate*/ false)) {
    std::string first = err.substr(0, err.find('\n'));
    Content_Fail("%s: %s", name.c_str(), first.empty() ? "not a readable OBJ mesh" : first.c_str());
  }
  TObjMesh mesh;
  for (size_t i = 0; i + 2 < attrib.vertices.size(); i += 3)
    mesh.positions.push_back({attrib.vertices[i], attrib.vertices[i + 1], attrib.vertices[i + 2]});
  for (size_t i = 0; i + 1 < attrib.texcoords.size(); i += 2)
    mesh.uvs.push_back({attrib.texcoords[i], attrib.texcoords[i + 1]});
  int npos = static_cast<int>(mesh.positions.size()), nuv = static_cast<int>(mesh.uvs.size());
  // Counts faces across all shapes to match the line list, while the offset below restarts because
  // each shape has its own index list.
  size_t face = 0;
  std::vector<std::string> textures;
  for (const tinyobj::shape_t& shape : shapes) {
    size_t at = 0;
    for (size_t f = 0; f < shape.mesh.num_face_vertices.size(); f++, face++) {
      std::string where = face < faceLines.size() ? name + ":" + std::to_string(faceLines[face]) : name;
      size_t count = shape.mesh.num_face_vertices[f];
      if (at + count > shape.mesh.indices.size()) Content_Fail("%s: face list ends early", where.c_str());
      std::vector<TObjMesh::Corner> corners;
      std::vector<TMeshVec> points;
      for (size_t k = 0; k < count; k++) {
        const tinyobj::index_t& idx = shape.mesh.indices[at + k];
        // Indices are 0-based here, but messages add 1 to match the numbering in the OBJ text.
        if (idx.vertex_index < 0 || idx.vertex_index >= npos)
          Content_Fail("%s: corner %zu refers to position %d of %d", where.c_str(), k + 1, idx.vertex_index + 1, npos);
        // -1 is allowed and means the corner has no texture position.
        if (idx.texcoord_index < -1 || idx.texcoord_index >= nuv)
          Content_Fail("%s: corner %zu refers to texture position %d of %d", where.c_str(), k + 1,
                       idx.texcoord_index + 1, nuv);
        // Both lists grow together, so a corner number from EarClip is valid in either.
        corners.push_back({idx.vertex_index, idx.texcoord_index});
        points.push_back(mesh.positions[idx.vertex_index]);
      }
      at += count;
      int material = f < shape.mesh.material_ids.size() ? shape.mesh.material_ids[f] : -1;
      // Collects distinct images of materials that a face uses. Materials that are only defined do
      // not count toward the limit of one.
      if (material >= 0 && size_t(material) < materials.size() && !materials[material].diffuse_texname.empty() &&
          std::find(textures.begin(), textures.end(), materials[material].diffuse_texname) == textures.end())
        textures.push_back(materials[material].diffuse_texname);
      if (count == 3) {  // as written, even without area
        mesh.triangles.push_back({corners[0], corners[1], corners[2]});
        continue;
      }
      std::vector<std::array<int, 3>> tris;
      if (!EarClip(points, tris))
        Content_Fail("%s: a polygon of %zu corners that cannot be split into triangles (it crosses itself or has "
                     "no area)", where.c_str(), count);
      for (const auto& t : tris) mesh.triangles.push_back({corners[t[0]], corners[t[1]], corners[t[2]]});
    }
  }
  if (mesh.triangles.empty()) Content_Fail("%s: no faces", name.c_str());
  if (textures.size() > 1)
    Content_Fail("%s: the faces' materials name %zu textures (\"%s\", \"%s\"...): a model has one skin image",
                 name.c_str(), textures.size(), textures[0].c_str(), textures[1].c_str());
  if (!textures.empty()) mesh.skin = textures[0];
  return mesh;
}

TObjMesh Obj_Load(const std::string& path) {
  TBytes data = Content_ReadFile(path);
  // Obj_Parse reads no material libraries for an empty folder, so a bare file name is given the
  // current directory.
  std::string folder = Manifest_Folder(path);
  return Obj_Parse(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()), path,
                   folder.empty() ? "./" : folder);
}

std::vector<int> Alias_TopologyFromObj(const TObjMesh& mesh, TAliasModel& model) {
  if (model.skinwidth <= 0 || model.skinheight <= 0) Content_Fail("the skin size must be known before the mesh");
  // Position 4 used with texture positions 7 and 9 makes two model vertices, and both get 4 in the
  // vertex map.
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
          // At width 64, u = 0.5 gives texel 32, and u = 1 gives 64, clamped to 63. Values outside
          // 0 to 1 stick to the border instead of repeating. The line below turns v over, because
          // it runs upward while texel rows run downward.
          s = std::clamp(static_cast<int>(std::floor(uv[0] * model.skinwidth)), 0, model.skinwidth - 1);
          t = std::clamp(static_cast<int>(std::floor((1.0f - uv[1]) * model.skinheight)), 0, model.skinheight - 1);
        }
        // The new index is the table's size before the entry is added, so this must stay ahead of
        // the push_back.
        found = vertexOf.emplace(key, static_cast<int>(model.st.size())).first;
        model.st.push_back({s, t});
        // No vertex needs the seam flag, since each texture position already has its own vertex.
        model.onseam.push_back(0);
        vertexmap.push_back(tri[k].position);
      }
      v[k] = found->second;
    }
    model.tris.push_back({v[0], v[2], v[1]});  // counter-clockwise in, clockwise out
  }
  // Checked after the loop so that the message can give the full count.
  if (model.st.size() > MDL_MAX_VERTS)
    Content_Fail("the mesh makes %zu vertices (each position with each of its texture positions): at most %d",
                 model.st.size(), MDL_MAX_VERTS);
  return vertexmap;
}

TAliasPose Alias_PoseFromObj(const TObjMesh& first, const TObjMesh& mesh, const std::vector<int>& vertexmap,
                             const std::string& name) {
  // Equal position counts also keep the indices of the vertex map, made from the first mesh,
  // within this mesh's list. Only counts are compared, so the order of positions must agree
  // between the files.
  if (mesh.positions.size() != first.positions.size() || mesh.triangles.size() != first.triangles.size())
    Content_Fail("frame \"%s\": %zu positions and %zu triangles, the first frame has %zu and %zu", name.c_str(),
                 mesh.positions.size(), mesh.triangles.size(), first.positions.size(), first.triangles.size());
  TAliasPose pose;
  pose.name = name;
  for (int p : vertexmap) pose.positions.push_back(mesh.positions[p]);
  return pose;
}
