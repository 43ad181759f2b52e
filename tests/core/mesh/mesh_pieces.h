/*
 * Splits a mesh into connected pieces, joining triangles that share a vertex index or a welded
 * position, and gives each piece its box and signed volume. Position welding comes from
 * first_at_position, union-find groups the vertices of each triangle, and every referenced vertex
 * and triangle is then folded into the record of its root.
 */
#pragma once
// The pieces of a mesh as a slicer sees them: triangles joined through
// vertices at one position, each with its box and signed volume (an outer
// shell's is positive, a hollow's negative).
#include <algorithm>
#include <cstdint>
#include <limits>
#include <numeric>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/vec3.hpp>

#include "mesh/mesh.h"
#include "mesh/weld.h"

namespace kvx::test {

// Signed volume of the tetrahedron spanned by the origin and the triangle. Summed over a closed
// shell it gives the enclosed volume, with its sign set by the winding.
inline double triangle_volume(const Mesh& m, size_t t) {
  const glm::dvec3 a = m.positions[m.indices[t]], b = m.positions[m.indices[t + 1]], c = m.positions[m.indices[t + 2]];
  return glm::dot(a, glm::cross(b, c)) / 6.0;
}

inline double signed_volume(const Mesh& m) {
  double v = 0;
  // A trailing index count that is not a multiple of three is ignored.
  for (size_t t = 0; t + 2 < m.indices.size(); t += 3) v += triangle_volume(m, t);
  return v;
}

struct Piece {
  glm::vec3 lo{std::numeric_limits<float>::max()}, hi{-std::numeric_limits<float>::max()};
  double volume = 0;
};

inline std::vector<Piece> mesh_pieces(const Mesh& m) {
  std::vector<uint32_t> weld = first_at_position(m.positions);
  // With no weld table, each vertex stands only for itself.
  if (weld.empty()) {
    weld.resize(m.positions.size());
    std::iota(weld.begin(), weld.end(), 0u);
  }
  std::vector<uint32_t> parent(m.positions.size());
  std::iota(parent.begin(), parent.end(), 0u);
  auto find = [&](uint32_t v) {
    while (parent[v] != v) v = parent[v] = parent[parent[v]];
    return v;
  };
  for (size_t t = 0; t + 2 < m.indices.size(); t += 3)
    for (int k = 1; k < 3; ++k) {
      const uint32_t a = find(weld[m.indices[t]]), b = find(weld[m.indices[t + k]]);
      // Linking the larger root under the smaller keeps each root the lowest index in its set.
      parent[std::max(a, b)] = std::min(a, b);
    }
  std::vector<Piece> out;
  // Maps a root to its piece, so pieces come out in the order their first index appears.
  // Unreferenced vertices never get a piece.
  std::vector<int64_t> slot(m.positions.size(), -1);
  auto piece_of = [&](uint32_t i) -> Piece& {
    const uint32_t r = find(weld[i]);
    if (slot[r] < 0) {
      slot[r] = static_cast<int64_t>(out.size());
      out.emplace_back();
    }
    return out[static_cast<size_t>(slot[r])];
  };
  for (uint32_t i : m.indices) {
    Piece& p = piece_of(i);
    p.lo = glm::min(p.lo, m.positions[i]);
    p.hi = glm::max(p.hi, m.positions[i]);
  }
  // Each triangle's volume goes to the piece of its first vertex; all three vertices share that
  // piece after the union.
  for (size_t t = 0; t + 2 < m.indices.size(); t += 3) piece_of(m.indices[t]).volume += triangle_volume(m, t);
  return out;
}

}  // namespace kvx::test
