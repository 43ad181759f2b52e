/*
 * Runs edge-based integrity checks on a triangle mesh. Undirected edge keys are sorted so that
 * every edge not shared by exactly two triangles counts as bad. The welded check also sorts
 * directed keys to find edges that two triangles run the same way. It unites each triangle's
 * vertices into pieces, then makes a second pass that sums each piece's triangles, bounds and
 * signed volume. Separate helpers count thin triangles and estimate how thick a piece is.
 */
#include "mesh/open_edges.h"

#include <tbb/parallel_sort.h>

#include <algorithm>
#include <cstdint>
#include <cmath>
#include <numeric>
#include <vector>

#include <glm/common.hpp>
#include <glm/geometric.hpp>
#include <glm/vec3.hpp>

#include "mesh/vertex_sets.h"
#include "mesh/weld.h"

namespace kvx {

namespace {

// The smaller index goes in the high half, so both directions of an edge give one key.
uint64_t edge_key(uint32_t a, uint32_t b) { return a < b ? (uint64_t{a} << 32) | b : (uint64_t{b} << 32) | a; }

// Distinct keys whose run length is not 2; sorts `keys`.
uint64_t runs_not_two(std::vector<uint64_t>& keys) {
  tbb::parallel_sort(keys.begin(), keys.end());
  uint64_t bad = 0;
  // Sorted keys 5,5,7,9,9,9 give runs of 2, 1 and 3, so two are counted.
  for (size_t i = 0; i < keys.size();) {
    size_t j = i + 1;
    while (j < keys.size() && keys[j] == keys[i]) ++j;
    if (j - i != 2) ++bad;
    i = j;
  }
  return bad;
}

}  // namespace

uint64_t count_open_edges(const Mesh& mesh) {
  // Indices after the last whole triangle are ignored.
  const size_t tris = mesh.indices.size() / 3;
  // One 64-bit key per triangle edge; after sorting, equal keys stand together
  // and each run is one distinct edge.
  std::vector<uint64_t> keys;
  keys.reserve(tris * 3);
  for (size_t t = 0; t < tris; ++t) {
    const uint32_t i0 = mesh.indices[3 * t], i1 = mesh.indices[3 * t + 1], i2 = mesh.indices[3 * t + 2];
    keys.push_back(edge_key(i0, i1));
    keys.push_back(edge_key(i1, i2));
    keys.push_back(edge_key(i2, i0));
  }
  return runs_not_two(keys);
}

WeldedCheck check_welded(const Mesh& mesh) {
  const size_t n = mesh.positions.size();
  std::vector<uint32_t> weld = first_at_position(mesh.positions);
  // With an empty weld map, every vertex stands for itself.
  if (weld.empty()) {
    weld.resize(n);
    std::iota(weld.begin(), weld.end(), 0u);
  }

  WeldedCheck out;
  // Pieces: vertices joined through their triangles (a piece that shares a
  // vertex but no edge with another counts as one with it).
  VertexSets sets(n);
  std::vector<uint64_t> directed;
  std::vector<uint64_t> keys;
  const size_t tris = mesh.indices.size() / 3;
  keys.reserve(tris * 3);
  for (size_t t = 0; t < tris; ++t) {
    const uint32_t* v = &mesh.indices[3 * t];
    // A triangle with an out-of-range index is skipped and counted nowhere.
    if (v[0] >= n || v[1] >= n || v[2] >= n) continue;
    const uint32_t a = weld[v[0]], b = weld[v[1]], c = weld[v[2]];
    // Corners welded together count as both collapsed and zero-area, and they add no edges or
    // joins.
    if (a == b || b == c || c == a) {
      ++out.collapsed_triangles;
      ++out.zero_area_triangles;
      continue;
    }
    const glm::dvec3 pa = mesh.positions[a], pb = mesh.positions[b], pc = mesh.positions[c];
    const glm::dvec3 e1 = pb - pa, e2 = pc - pa;
    const glm::dvec3 cr{e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x};
    // The test is exact, so nearly flat triangles are not counted.
    if (cr.x == 0.0 && cr.y == 0.0 && cr.z == 0.0) ++out.zero_area_triangles;
    keys.push_back(edge_key(a, b));
    keys.push_back(edge_key(b, c));
    keys.push_back(edge_key(c, a));
    // The order a→b is kept, so a repeat of a directed key means two triangles run that edge the
    // same way.
    directed.push_back((uint64_t{a} << 32) | b);
    directed.push_back((uint64_t{b} << 32) | c);
    directed.push_back((uint64_t{c} << 32) | a);
    sets.unite(a, b);
    sets.unite(a, c);
  }
  out.bad_edges = runs_not_two(keys);
  // A closed, consistently wound surface runs every edge once each way.
  tbb::parallel_sort(directed.begin(), directed.end());
  // Each extra copy counts, so three equal keys add two.
  for (size_t i = 1; i < directed.size(); ++i)
    if (directed[i] == directed[i - 1]) ++out.misoriented_edges;
  // Frees the directed keys before the volume pass.
  std::vector<uint64_t>().swap(directed);
  // Each piece's signed volume is summed about its first vertex (a position
  // on the piece keeps the sum's rounding small).
  std::vector<uint32_t> slot(n, UINT32_MAX);
  // Repeats the first pass's skips, so pieces hold exactly the triangles that gave edges.
  for (size_t t = 0; t < tris; ++t) {
    const uint32_t* v = &mesh.indices[3 * t];
    if (v[0] >= n || v[1] >= n || v[2] >= n) continue;
    const uint32_t a = weld[v[0]], b = weld[v[1]], c = weld[v[2]];
    if (a == b || b == c || c == a) continue;
    const uint32_t r = sets.find(a);
    if (slot[r] == UINT32_MAX) {
      slot[r] = static_cast<uint32_t>(out.pieces.size());
      out.pieces.emplace_back();
    }
    MeshPiece& piece = out.pieces[slot[r]];
    ++piece.triangles;
    for (const uint32_t k : {a, b, c}) {
      piece.lo = glm::min(piece.lo, mesh.positions[k]);
      piece.hi = glm::max(piece.hi, mesh.positions[k]);
    }
    const glm::dvec3 o = mesh.positions[r];
    const glm::dvec3 pa = glm::dvec3(mesh.positions[a]) - o, pb = glm::dvec3(mesh.positions[b]) - o,
                     pc = glm::dvec3(mesh.positions[c]) - o;
    piece.volume += tetra_volume(pa, pb, pc);
  }
  for (const MeshPiece& piece : out.pieces) {
    ++out.shells;
    // Zero marks the value as unset, since every piece has at least one triangle.
    if (out.smallest_shell == 0 || piece.triangles < out.smallest_shell) out.smallest_shell = piece.triangles;
    if (piece.volume < 0.0) ++out.inward_shells;
  }
  return out;
}

uint64_t count_thin_triangles(const Mesh& mesh, double min_height) {
  const size_t n = mesh.positions.size(), tris = mesh.indices.size() / 3;
  uint64_t thin = 0;
  for (size_t t = 0; t < tris; ++t) {
    const uint32_t* v = &mesh.indices[3 * t];
    if (v[0] >= n || v[1] >= n || v[2] >= n) continue;
    const glm::dvec3 a = mesh.positions[v[0]], b = mesh.positions[v[1]], c = mesh.positions[v[2]];
    const glm::dvec3 ab = b - a, bc = c - b, ca = a - c;
    const glm::dvec3 cr{ab.y * ca.z - ab.z * ca.y, ab.z * ca.x - ab.x * ca.z, ab.x * ca.y - ab.y * ca.x};
    // area2 is twice the area, so area2 / longest is the height onto the longest edge. Legs 1 and
    // 1 give height 0.707, which is not thin at 0.5. NaN fails the test and counts as thin.
    const double area2 = std::sqrt(cr.x * cr.x + cr.y * cr.y + cr.z * cr.z);
    const double longest = std::sqrt(std::max({glm::dot(ab, ab), glm::dot(bc, bc), glm::dot(ca, ca)}));
    if (!(area2 >= min_height * longest)) ++thin;
  }
  return thin;
}

double piece_thickness(const MeshPiece& p) {
  const glm::dvec3 e = glm::dvec3(p.hi - p.lo);
  // The volume is spread over the largest face of the bounding box: a 10×10×1 slab of volume 100
  // gives 1.
  return std::fabs(p.volume) / std::fmax(std::fmax(e.x * e.y, e.y * e.z), e.z * e.x);
}

}  // namespace kvx
