// Alias model triangles turned into strips and fans, and the mesh cache files
// in "glkovra/" that keep the result between runs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model.h"

constexpr int MESH_MAX_COMMANDS = 16384;  // words: the worst case of 2048 lone triangles fits
constexpr int MESH_MAX_ORDER = 8192;
constexpr int MESH_MAX_STRIP = 128;       // vertices of one strip or fan

// A command list (count word, then count (s, t) float pairs; a positive count
// is a strip, a negative one a fan, 0 ends) and the model vertex of each
// emitted vertex in order. The floats are stored as their bits in the words.
struct TAliasMesh {
  std::vector<int32_t> commands;
  std::vector<int32_t> order;
};

// Strips and fans of a triangle list, searched as the cache files expect.
TAliasMesh Mesh_BuildStrips(const TTriangle* tris, int numtris, const TSTVert* stverts, int numverts,
                            int skinwidth, int skinheight);

// "glkovra/NAME.ms2" of a model path (its first six characters dropped, the
// extension stripped); empty when the resulting name is refused.
std::string Mesh_CacheName(const char* modelpath);

// The file's bytes for a mesh of a model, and the mesh read back from them;
// false when the file does not belong to that model (counts, vertex indices,
// triangle checksum) or is damaged.
std::vector<uint8_t> Mesh_EncodeCache(const TAliasMesh& mesh, const TTriangle* tris, int numtris,
                                      const TSTVert* stverts, int numverts);
bool Mesh_DecodeCache(const uint8_t* data, size_t size, const TTriangle* tris, int numtris, const TSTVert* stverts,
                      int numverts, TAliasMesh* out);

// The model loader's mesh step: reads or builds the mesh and lays out the poses.
void GL_BuildAliasMesh(TModel* model, TAliasHeader* header);
