#pragma once
// Welding of vertices that sit at exactly one position. Dual contouring puts
// two cells' vertices at one place where the surface runs through a sample
// corner (all crossings of both cells land on it) or where both are clamped
// onto the same point of their shared border; the quads between them then
// collapse to zero area. A slicer welds such vertices anyway: welding them
// here and dropping the collapsed triangles gives it the mesh it would build.
#include <cstdint>
#include <vector>

#include <glm/vec3.hpp>

#include "mesh/records.h"

namespace kvx {

// For every vertex the first vertex at exactly its position (−0 and +0 are
// one place), itself when it is the first; empty when all positions differ.
std::vector<uint32_t> first_at_position(const std::vector<glm::vec3>& positions);

// Every vertex at the position of an earlier vertex becomes that vertex;
// triangles with two corners on one vertex are dropped (their two remaining
// edge uses cancel, so every other edge keeps its count). Kept vertices and
// triangles keep their order; the lanes of the mesh that hold one entry per
// vertex are compacted with the positions. A mesh without coincident
// vertices is left untouched. Returns the number of vertices removed.
size_t weld_coincident_vertices(Mesh& mesh);

// Moves vertex i of every lane that holds one entry per vertex to target[i],
// or drops it where that is UINT32_MAX; `kept` vertices remain. The indices
// are the caller's to renumber.
void compact_vertices(Mesh& mesh, const std::vector<uint32_t>& target, size_t kept);

}  // namespace kvx
