// Alias model triangles as strips and fans. Finding good strips is quadratic
// in the triangle count, so the result is kept in a cache file per model; the
// file carries the model's counts and a checksum of its triangles after the
// mesh, and one that does not match the model is built again.
#include "gl_mesh.h"

#include <bit>
#include <cstring>

#include "common.h"
#include "console.h"
#include "crc.h"
#include "files.h"
#include "model_internal.h"

namespace {

constexpr char kCacheTag[4] = {'K', 'M', 'S', 'H'};

// The search state of one model.
struct TStripSearch {
  const TTriangle* tris;
  int numtris;
  std::vector<uint8_t> used;  // 0 free, 1 taken, 2 taken by the strip being measured
  int verts[MESH_MAX_STRIP];
  int strips[MESH_MAX_STRIP];
  int count;

  // Lengths in triangles of the strip (or fan) that starts with triangle t0 at vertex v.
  int Measure(int t0, int v, bool fan) {
    used[t0] = 2;
    const TTriangle& first = tris[t0];
    verts[0] = first.vertindex[v % 3];
    verts[1] = first.vertindex[(v + 1) % 3];
    verts[2] = first.vertindex[(v + 2) % 3];
    strips[0] = t0;
    count = 1;
    int m1 = fan ? first.vertindex[v % 3] : first.vertindex[(v + 2) % 3];
    int m2 = fan ? first.vertindex[(v + 2) % 3] : first.vertindex[(v + 1) % 3];
    while (count + 2 < MESH_MAX_STRIP && Extend(t0, fan, m1, m2)) {
    }
    for (int j = t0 + 1; j < numtris; j++)
      if (used[j] == 2) used[j] = 0;
    return count;
  }

  // Adds the first later triangle across the open edge; false when the strip ends.
  bool Extend(int t0, bool fan, int& m1, int& m2) {
    for (int j = t0 + 1; j < numtris; j++) {
      const TTriangle& check = tris[j];
      if ((check.facesfront != 0) != (tris[t0].facesfront != 0)) continue;
      for (int k = 0; k < 3; k++) {
        if (check.vertindex[k] != m1 || check.vertindex[(k + 1) % 3] != m2) continue;
        if (used[j]) return false;
        int third = check.vertindex[(k + 2) % 3];
        if (fan || (count & 1)) m2 = third;
        else m1 = third;
        verts[count + 2] = third;
        strips[count] = j;
        count++;
        used[j] = 2;
        return true;
      }
    }
    return false;
  }
};

void PutI32(std::vector<uint8_t>& out, int32_t v) {
  const uint32_t u = uint32_t(v);
  for (int i = 0; i < 4; i++) out.push_back(uint8_t(u >> (8 * i)));
}

uint16_t TriangleChecksum(const TTriangle* tris, int numtris, const TSTVert* stverts, int numverts) {
  std::vector<uint8_t> bytes;
  bytes.reserve(size_t(numtris) * 16 + size_t(numverts) * 12);
  for (int i = 0; i < numtris; i++) {
    PutI32(bytes, tris[i].facesfront != 0);
    for (int k = 0; k < 3; k++) PutI32(bytes, tris[i].vertindex[k]);
  }
  for (int i = 0; i < numverts; i++) {
    PutI32(bytes, stverts[i].onseam != 0);
    PutI32(bytes, stverts[i].s);
    PutI32(bytes, stverts[i].t);
  }
  return CRC_Block(bytes.data(), bytes.size());
}

// The command list is whole: its groups use exactly the ordered vertices,
// cover exactly the model's triangles and end with 0 as the last word.
bool CommandsConsistent(const TAliasMesh& mesh, int numtris) {
  size_t pos = 0, vertices = 0;
  int64_t triangles = 0;
  while (pos < mesh.commands.size()) {
    int32_t n = mesh.commands[pos++];
    if (n == 0) return pos == mesh.commands.size() && vertices == mesh.order.size() && triangles == numtris;
    int64_t count = n < 0 ? -int64_t(n) : n;
    if (count < 3 || count > MESH_MAX_STRIP || uint64_t(count) * 2 > mesh.commands.size() - pos) return false;
    pos += size_t(count) * 2;
    vertices += size_t(count);
    triangles += count - 2;
  }
  return false;
}

}  // namespace

TAliasMesh Mesh_BuildStrips(const TTriangle* tris, int numtris, const TSTVert* stverts, int numverts,
                            int skinwidth, int skinheight) {
  TAliasMesh mesh;
  TStripSearch search{tris, numtris, std::vector<uint8_t>(size_t(numtris), 0), {}, {}, 0};
  int bestverts[MESH_MAX_STRIP], besttris[MESH_MAX_STRIP];
  for (int i = 0; i < numtris; i++) {
    if (search.used[i]) continue;
    int bestlen = 0;
    bool bestfan = true;
    for (int type = 0; type < 2; type++) {  // fans first; a strip must be strictly longer
      for (int v = 0; v < 3; v++) {
        int len = search.Measure(i, v, type == 0);
        if (len <= bestlen) continue;
        bestlen = len;
        bestfan = type == 0;
        std::memcpy(bestverts, search.verts, sizeof(int) * size_t(len + 2));
        std::memcpy(besttris, search.strips, sizeof(int) * size_t(len));
      }
    }
    for (int j = 0; j < bestlen; j++) search.used[besttris[j]] = 1;
    mesh.commands.push_back(bestfan ? -(bestlen + 2) : bestlen + 2);
    const bool back = tris[besttris[0]].facesfront == 0;
    for (int j = 0; j < bestlen + 2; j++) {
      int k = bestverts[j];
      mesh.order.push_back(k);
      float s = float(stverts[k].s), t = float(stverts[k].t);
      if (back && stverts[k].onseam) s += float(skinwidth / 2);
      mesh.commands.push_back(std::bit_cast<int32_t>((s + 0.5f) / float(skinwidth)));
      mesh.commands.push_back(std::bit_cast<int32_t>((t + 0.5f) / float(skinheight)));
    }
  }
  mesh.commands.push_back(0);
  (void)numverts;
  return mesh;
}

std::string Mesh_CacheName(const char* modelpath) {
  char stripped[MODEL_NAMESIZE];
  const char* rest = Str_Length(modelpath) > 6 ? modelpath + 6 : "";
  COM_DropExtension(rest, stripped, sizeof stripped);
  std::string name = std::string("glkovra/") + stripped + ".ms2";
  if (stripped[0] == 0 || !FS_IsSafeName(name)) return {};
  return name;
}

std::vector<uint8_t> Mesh_EncodeCache(const TAliasMesh& mesh, const TTriangle* tris, int numtris,
                                      const TSTVert* stverts, int numverts) {
  std::vector<uint8_t> out;
  PutI32(out, int32_t(mesh.commands.size()));
  PutI32(out, int32_t(mesh.order.size()));
  for (int32_t w : mesh.commands) PutI32(out, w);
  for (int32_t v : mesh.order) PutI32(out, v);
  out.insert(out.end(), kCacheTag, kCacheTag + 4);
  PutI32(out, numtris);
  PutI32(out, numverts);
  PutI32(out, TriangleChecksum(tris, numtris, stverts, numverts));
  return out;
}

bool Mesh_DecodeCache(const uint8_t* data, size_t size, const TTriangle* tris, int numtris, const TSTVert* stverts,
                      int numverts, TAliasMesh* out) {
  if (size < 8) return false;
  int32_t numcommands = LE_GetI32(data), numorder = LE_GetI32(data + 4);
  if (numcommands < 1 || numcommands > MESH_MAX_COMMANDS || numorder < 0 || numorder > MESH_MAX_ORDER) return false;
  const size_t body = 8 + 4 * size_t(numcommands + numorder);
  if (size != body + 16 || std::memcmp(data + body, kCacheTag, 4) != 0) return false;
  if (LE_GetI32(data + body + 4) != numtris || LE_GetI32(data + body + 8) != numverts ||
      LE_GetI32(data + body + 12) != TriangleChecksum(tris, numtris, stverts, numverts))
    return false;
  TAliasMesh mesh;
  for (int i = 0; i < numcommands; i++) mesh.commands.push_back(LE_GetI32(data + 8 + 4 * i));
  for (int i = 0; i < numorder; i++) {
    int32_t v = LE_GetI32(data + 8 + 4 * size_t(numcommands + i));
    if (v < 0 || v >= numverts) return false;
    mesh.order.push_back(v);
  }
  if (!CommandsConsistent(mesh, numtris)) return false;
  *out = std::move(mesh);
  return true;
}

namespace {

bool ReadCache(const std::string& name, const TAliasHeader* h, TAliasMesh* mesh) {
  int stream = -1;
  int length = FS_OpenStream(name.c_str(), &stream);
  if (length < 0) return false;
  std::vector<uint8_t> bytes(static_cast<size_t>(length));
  bool whole = File_Read(bytes.data(), 1, bytes.size(), stream) == bytes.size();
  File_Close(&stream);
  if (!whole) return false;
  if (Mesh_DecodeCache(bytes.data(), bytes.size(), alias_triangles, h->numtris, alias_stverts, h->numverts, mesh))
    return true;
  Con_DevPrint("%s does not match its model; meshing again\n", name.c_str());
  return false;
}

int totalverts = 0, totaltris = 0;

}  // namespace

void GL_BuildAliasMesh(TModel* model, TAliasHeader* h) {
  const std::string name = Mesh_CacheName(model->name);
  TAliasMesh mesh;
  if (name.empty() || !ReadCache(name, h, &mesh)) {
    Con_Write("meshing %s...\n", model->name);
    mesh = Mesh_BuildStrips(alias_triangles, h->numtris, alias_stverts, h->numverts, h->skinwidth, h->skinheight);
    totalverts += int(mesh.order.size());
    totaltris += h->numtris;
    Con_DevPrint("%3d tri %3d vert %3d cmd\n", h->numtris, int(mesh.order.size()), int(mesh.commands.size()));
    if (!name.empty()) {
      std::vector<uint8_t> bytes = Mesh_EncodeCache(mesh, alias_triangles, h->numtris, alias_stverts, h->numverts);
      if (FS_MakePath(name.c_str())) COM_WriteFile(name.c_str(), bytes.data(), int(bytes.size()));
    }
  }
  h->poseverts = int32_t(mesh.order.size());
  auto* cmds = static_cast<int32_t*>(Mod_Alloc(int64_t(mesh.commands.size()), 4));
  std::memcpy(cmds, mesh.commands.data(), mesh.commands.size() * 4);
  h->commands = int32_t(reinterpret_cast<uint8_t*>(cmds) - reinterpret_cast<uint8_t*>(h));
  auto* verts = static_cast<TTriVertX*>(Mod_Alloc(int64_t(h->numposes) * h->poseverts, sizeof(TTriVertX)));
  h->posedata = int32_t(reinterpret_cast<uint8_t*>(verts) - reinterpret_cast<uint8_t*>(h));
  for (int i = 0; i < h->numposes; i++)
    for (int j = 0; j < h->poseverts; j++) {
      const uint8_t* src = alias_poseverts[i] + 4 * mesh.order[size_t(j)];
      TTriVertX& v = verts[size_t(i) * size_t(h->poseverts) + size_t(j)];
      v.v[0] = src[0];
      v.v[1] = src[1];
      v.v[2] = src[2];
      v.lightnormalindex = src[3];
    }
}
