#pragma once
// Vertices joined into pieces through the triangles that share them, and
// the signed volume a triangle adds to its piece.
#include <cstdint>
#include <numeric>
#include <vector>

#include <glm/vec3.hpp>

namespace kvx {

// Disjoint sets of vertex indices. A set's root is its least vertex: a
// join keeps the smaller root.
struct VertexSets {
  std::vector<uint32_t> parent;

  explicit VertexSets(size_t n) : parent(n) { std::iota(parent.begin(), parent.end(), 0u); }
  uint32_t find(uint32_t v) {
    while (parent[v] != v) v = parent[v] = parent[parent[v]];
    return v;
  }
  void unite(uint32_t a, uint32_t b) {
    a = find(a);
    b = find(b);
    if (a != b) parent[a > b ? a : b] = a < b ? a : b;
  }
};

// The signed volume of the tetrahedron from the origin to the triangle
// (a, b, c): positive when the triangle winds counter-clockwise seen from
// outside, away from the origin. Summed over a closed piece, its volume.
inline double tetra_volume(const glm::dvec3& a, const glm::dvec3& b, const glm::dvec3& c) {
  return (a.x * (b.y * c.z - b.z * c.y) + a.y * (b.z * c.x - b.x * c.z) + a.z * (b.x * c.y - b.y * c.x)) / 6.0;
}

}  // namespace kvx
