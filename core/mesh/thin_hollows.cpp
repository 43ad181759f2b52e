#include "mesh/thin_hollows.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include <glm/common.hpp>
#include <glm/vec3.hpp>

#include "mesh/open_edges.h"
#include "mesh/parallel.h"
#include "mesh/vertex_sets.h"
#include "mesh/weld.h"

namespace kvx {

FilledHollows fill_thin_hollows(Mesh& mesh, float voxel) {
  FilledHollows out;
  const size_t n = mesh.positions.size(), tris = mesh.indices.size() / 3;
  if (tris == 0) return out;

  // Pieces: vertices joined through their triangles.
  VertexSets sets(n);
  for (size_t t = 0; t < tris; ++t) {
    const uint32_t* v = &mesh.indices[3 * t];
    sets.unite(v[0], v[1]);
    sets.unite(v[0], v[2]);
  }

  // Every vertex's piece, numbered by its least vertex; a root is the least
  // vertex of its piece, so it is numbered before the rest.
  std::vector<uint32_t> label(n);
  std::vector<glm::vec3> origin;
  for (size_t v = 0; v < n; ++v) {
    const uint32_t r = sets.find(static_cast<uint32_t>(v));
    if (r == v) {
      label[v] = static_cast<uint32_t>(origin.size());
      origin.push_back(mesh.positions[v]);
    } else {
      label[v] = label[r];
    }
  }
  std::vector<uint32_t>().swap(sets.parent);
  if (origin.size() < 2) return out;

  // Each piece's box and signed volume, summed about its least vertex so
  // that the rounding stays that of the piece's own size. With few pieces the
  // triangles are summed in a fixed number of runs side by side, added up in
  // their order: the same bits on any number of threads.
  const size_t count = origin.size();
  auto add = [&](std::vector<MeshPiece>& pieces, size_t first, size_t last) {
    for (size_t t = first; t < last; ++t) {
      const uint32_t* v = &mesh.indices[3 * t];
      const uint32_t k = label[v[0]];
      MeshPiece& piece = pieces[k];
      ++piece.triangles;
      const glm::vec3 &p0 = mesh.positions[v[0]], &p1 = mesh.positions[v[1]], &p2 = mesh.positions[v[2]];
      piece.lo = glm::min(piece.lo, glm::min(p0, glm::min(p1, p2)));
      piece.hi = glm::max(piece.hi, glm::max(p0, glm::max(p1, p2)));
      const glm::dvec3 o = origin[k];
      piece.volume += tetra_volume(glm::dvec3(p0) - o, glm::dvec3(p1) - o, glm::dvec3(p2) - o);
    }
  };
  std::vector<MeshPiece> pieces(count);
  constexpr size_t RUNS = 64, MAX_PIECES_IN_RUNS = 256;
  if (count <= MAX_PIECES_IN_RUNS && tris >= RUNS * 1024) {
    std::vector<std::vector<MeshPiece>> partial(RUNS);
    parallel_for_index(RUNS, 1, [&](size_t r) {
      partial[r].resize(count);
      add(partial[r], tris * r / RUNS, tris * (r + 1) / RUNS);
    });
    for (const auto& run : partial)
      for (size_t k = 0; k < count; ++k) {
        pieces[k].triangles += run[k].triangles;
        pieces[k].lo = glm::min(pieces[k].lo, run[k].lo);
        pieces[k].hi = glm::max(pieces[k].hi, run[k].hi);
        pieces[k].volume += run[k].volume;
      }
  } else {
    add(pieces, 0, tris);
  }

  // A thin hollow with no solid inside its box goes.
  const double thin = THIN_HOLLOW_VOXELS * voxel;
  std::vector<uint8_t> drop(pieces.size(), 0);
  for (size_t h = 0; h < pieces.size(); ++h) {
    const MeshPiece& hollow = pieces[h];
    if (!(hollow.volume < 0.0) || !(piece_thickness(hollow) < thin)) continue;
    const bool holds_solid = std::any_of(pieces.begin(), pieces.end(), [&](const MeshPiece& p) {
      return p.volume > 0.0 && glm::all(glm::greaterThanEqual(p.lo, hollow.lo)) &&
             glm::all(glm::lessThanEqual(p.hi, hollow.hi));
    });
    if (holds_solid) continue;
    drop[h] = 1;
    ++out.hollows;
    out.volume -= hollow.volume;
  }
  if (out.hollows == 0) return out;

  // The kept triangles in their order, and the vertices they use.
  std::vector<uint32_t> target(n, UINT32_MAX);
  size_t kept_indices = 0;
  for (size_t t = 0; t < tris; ++t) {
    if (drop[label[mesh.indices[3 * t]]]) continue;
    for (int k = 0; k < 3; ++k) {
      const uint32_t v = mesh.indices[3 * t + k];
      target[v] = 0;
      mesh.indices[kept_indices++] = v;
    }
  }
  mesh.indices.resize(kept_indices);
  uint32_t kept = 0;
  for (size_t i = 0; i < n; ++i)
    if (target[i] != UINT32_MAX) target[i] = kept++;
  for (uint32_t& v : mesh.indices) v = target[v];
  compact_vertices(mesh, target, kept);
  return out;
}

}  // namespace kvx
