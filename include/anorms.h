// The fixed set of vertex-normal directions shared by alias model files, the
// model tools and the renderer: a packed vertex stores an index into this table.
#pragma once

#include <array>
#include <cstdint>

constexpr int NUM_VERTEX_NORMALS = 162;

// Unit vectors (x, y, z), well spread over the sphere (the vertices of an
// icosahedron subdivided twice), ordered from +z down to -z.
extern const std::array<std::array<float, 3>, NUM_VERTEX_NORMALS> anorm_directions;

// Index of the table direction closest to (x, y, z) (largest dot product; the
// lowest index wins ties). The vector need not be normalised; a zero vector
// gives index 0.
int Anorm_Nearest(float x, float y, float z);
