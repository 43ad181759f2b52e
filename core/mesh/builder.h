#pragma once
// The whole meshing run over a grid: all bricks in parallel, re-runs of skipped
// bricks next to the surface, quads across brick borders, then per-vertex
// normal, colour and material. Every pass writes per-index slots and gathers
// them in index order, so the mesh is bit-identical for any thread count.
#include <algorithm>
#include <atomic>
#include <concepts>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "base/result.h"
#include "mesh/brick.h"
#include "mesh/grid.h"
#include "mesh/parallel.h"
#include "mesh/records.h"

namespace kvx {

struct VertexAttributes {
  glm::vec3 normal{0.0f, 0.0f, 1.0f};
  glm::vec3 color{0.0f};
  glm::vec4 material{0.0f};  // metallic, roughness, transmission, emission
};

// A field the builder can mesh: distances plus the attributes at a vertex
// (normal by the tetrahedral gradient with the given offset).
template <class F>
concept MeshField = DistanceField<F> && requires(const F& f, const glm::vec3& p, float e) {
  { f.attributes(p, e) } -> std::convertible_to<VertexAttributes>;
};

// Distance evaluations one attributes() call makes: the full evaluation plus
// four gradient samples.
constexpr uint64_t ATTRIBUTE_EVALUATIONS = 5;

// Brick offsets across the six faces, in the order the re-run list uses.
inline constexpr int FACE_NEIGHBOURS[6][3] = {{-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}};

namespace detail {

using BrickSlot = std::unique_ptr<BrickResult>;

// Which of the six faces (FACE_NEIGHBOURS order) some vertex cell touches.
inline unsigned reached_faces(const BrickResult& r) {
  unsigned faces = 0;
  const uint32_t cx = r.size[0], cy = r.size[1], cz = r.size[2];
  size_t k = 0;
  for (uint32_t z = 0; z < cz; ++z)
    for (uint32_t y = 0; y < cy; ++y)
      for (uint32_t x = 0; x < cx; ++x, ++k) {
        if (r.cells[k] < 0) continue;
        if (x == 0) faces |= 1u;
        if (x == cx - 1) faces |= 2u;
        if (y == 0) faces |= 4u;
        if (y == cy - 1) faces |= 8u;
        if (z == 0) faces |= 16u;
        if (z == cz - 1) faces |= 32u;
      }
  return faces;
}

inline float dist2(const glm::vec3& a, const glm::vec3& b) {
  const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return dx * dx + dy * dy + dz * dz;
}

// Triangles of the quads whose generating edge starts in a cell of brick c.
inline void brick_faces(const BrickGrid& bg, const std::vector<BrickSlot>& results,
                        const std::vector<uint32_t>& vertex_base, uint64_t c, std::vector<uint32_t>& out) {
  const BrickResult& br = *results[c];
  const uint32_t cx = br.size[0], cy = br.size[1], cz = br.size[2];
  const uint64_t nb = bg.count();

  struct Found {
    uint32_t index;
    glm::vec3 pos;
  };
  auto lookup = [&](uint32_t gx, uint32_t gy, uint32_t gz, Found& f) -> bool {
    const uint64_t bi = (gx / BRICK_CELLS) + uint64_t{bg.i} * ((gy / BRICK_CELLS) + uint64_t{bg.j} * (gz / BRICK_CELLS));
    if (bi >= nb || !results[bi]) return false;
    const BrickResult& r = *results[bi];
    const uint32_t lx = gx - r.first_cell[0], ly = gy - r.first_cell[1], lz = gz - r.first_cell[2];
    if (lx >= r.size[0] || ly >= r.size[1] || lz >= r.size[2]) return false;
    const int32_t local = r.cells[r.cell_index(lx, ly, lz)];
    if (local < 0) return false;
    f.index = vertex_base[bi] + static_cast<uint32_t>(local);
    f.pos = r.vertices[static_cast<size_t>(local)];
    return true;
  };

  const size_t step[3] = {1, static_cast<size_t>(cx) + 1, (static_cast<size_t>(cx) + 1) * (cy + 1)};
  for (uint32_t z = 0; z < cz; ++z) {
    for (uint32_t y = 0; y < cy; ++y) {
      for (uint32_t x = 0; x < cx; ++x) {
        const uint32_t gx = br.first_cell[0] + x, gy = br.first_cell[1] + y, gz = br.first_cell[2] + z;
        const size_t ci = br.corner_index(x, y, z);
        const float s0 = br.samples[ci];
        const bool in0 = s0 < 0.0f;
        for (int axis = 0; axis < 3; ++axis) {
          const float s1 = br.samples[ci + step[axis]];
          if (in0 == (s1 < 0.0f)) continue;
          uint32_t q[4][3];
          if (axis == 0) {
            if (gy < 1 || gz < 1) continue;
            const uint32_t cells[4][3] = {{gx, gy - 1, gz - 1}, {gx, gy, gz - 1}, {gx, gy, gz}, {gx, gy - 1, gz}};
            std::copy(&cells[0][0], &cells[0][0] + 12, &q[0][0]);
          } else if (axis == 1) {
            if (gx < 1 || gz < 1) continue;
            const uint32_t cells[4][3] = {{gx - 1, gy, gz - 1}, {gx - 1, gy, gz}, {gx, gy, gz}, {gx, gy, gz - 1}};
            std::copy(&cells[0][0], &cells[0][0] + 12, &q[0][0]);
          } else {
            if (gx < 1 || gy < 1) continue;
            const uint32_t cells[4][3] = {{gx - 1, gy - 1, gz}, {gx, gy - 1, gz}, {gx, gy, gz}, {gx - 1, gy, gz}};
            std::copy(&cells[0][0], &cells[0][0] + 12, &q[0][0]);
          }
          Found f[4];
          bool all = true;
          for (int i = 0; i < 4 && all; ++i) all = lookup(q[i][0], q[i][1], q[i][2], f[i]);
          if (!all) continue;
          const uint32_t a = f[0].index, b = f[1].index, cc = f[2].index, d = f[3].index;
          // The outside is towards the end of the edge whose sample is not negative.
          const uint32_t P = in0 ? b : d, Q = in0 ? d : b;
          if (dist2(f[1].pos, f[3].pos) < dist2(f[0].pos, f[2].pos)) {
            out.insert(out.end(), {a, P, Q, P, cc, Q});
          } else {
            out.insert(out.end(), {a, P, cc, a, cc, Q});
          }
        }
      }
    }
  }
}

}  // namespace detail

// Meshes `field` over `grid`. Progress: total = 2·B + 1 steps (one per brick in
// the first pass and in the face pass, one for the attribute pass). Fails with
// Cancelled when cancel is seen, with NoSurface when no triangle results.
template <MeshField F>
Result<Mesh, MeshError> build_mesh_on_grid(const F& field, const VoxelGrid& grid, const MeshFlags& flags,
                                           MeshProgress& progress, MeshStats* stats = nullptr) {
  const BrickGrid bg = brick_grid(grid);
  const uint64_t nb = bg.count();
  progress.done.store(0);
  progress.total.store(2 * nb + 1);

  std::vector<detail::BrickSlot> results(nb);
  std::atomic<uint64_t> evaluations{0}, skipped{0};

  // First pass, with the skip test.
  parallel_for_index(nb, 1, [&](size_t c) {
    if (!progress.cancel.load(std::memory_order_relaxed)) {
      BrickCounters k;
      auto r = mesh_brick(field, grid, bg, c, flags, false, &k);
      if (r) results[c] = std::make_unique<BrickResult>(std::move(*r));
      evaluations.fetch_add(k.evaluations, std::memory_order_relaxed);
      if (k.skipped) skipped.fetch_add(1, std::memory_order_relaxed);
    }
    progress.done.fetch_add(1, std::memory_order_relaxed);
  });
  if (progress.cancel.load()) return err(MeshError::cancelled());

  // Re-runs: a brick whose vertices touch a face must have its neighbour across
  // that face meshed too, since the skip test may have been too eager there.
  std::vector<uint8_t> meshed(nb, 0);
  std::vector<uint64_t> fresh;  // bricks that got a result in the last round, ascending
  for (uint64_t c = 0; c < nb; ++c) {
    if (results[c]) {
      meshed[c] = 1;
      fresh.push_back(c);
    }
  }
  uint64_t rerun = 0, rounds = 0;
  for (;;) {
    // Bricks meshed in earlier rounds have queued all their neighbours already,
    // so scanning the fresh ones in index order gives the full scan's list.
    std::vector<uint64_t> queue;
    for (uint64_t c : fresh) {
      const unsigned faces = detail::reached_faces(*results[c]);
      const int64_t b[3] = {static_cast<int64_t>(c % bg.i), static_cast<int64_t>((c / bg.i) % bg.j),
                            static_cast<int64_t>(c / (uint64_t{bg.i} * bg.j))};
      for (int f = 0; f < 6; ++f) {
        if (!(faces & (1u << f))) continue;
        const int64_t nx = b[0] + FACE_NEIGHBOURS[f][0], ny = b[1] + FACE_NEIGHBOURS[f][1],
                      nz = b[2] + FACE_NEIGHBOURS[f][2];
        if (nx < 0 || ny < 0 || nz < 0 || nx >= bg.i || ny >= bg.j || nz >= bg.k) continue;
        const uint64_t n = static_cast<uint64_t>(nx) + uint64_t{bg.i} * (static_cast<uint64_t>(ny) +
                                                                         uint64_t{bg.j} * static_cast<uint64_t>(nz));
        if (meshed[n]) continue;
        meshed[n] = 1;
        queue.push_back(n);
      }
    }
    if (queue.empty()) break;
    ++rounds;
    rerun += queue.size();
    parallel_for_index(queue.size(), 1, [&](size_t i) {
      BrickCounters k;
      auto r = mesh_brick(field, grid, bg, queue[i], flags, true, &k);
      if (r) results[queue[i]] = std::make_unique<BrickResult>(std::move(*r));
      evaluations.fetch_add(k.evaluations, std::memory_order_relaxed);
    });
    if (progress.cancel.load()) return err(MeshError::cancelled());
    std::sort(queue.begin(), queue.end());
    fresh.clear();
    for (uint64_t c : queue)
      if (results[c]) fresh.push_back(c);
  }

  // Vertices, grouped by brick in index order.
  Mesh mesh;
  std::vector<uint32_t> vertex_base(nb, 0);
  std::vector<uint64_t> live;  // bricks with a result, ascending
  uint64_t nverts = 0;
  for (uint64_t c = 0; c < nb; ++c) {
    vertex_base[c] = static_cast<uint32_t>(nverts);
    if (!results[c]) continue;
    live.push_back(c);
    nverts += results[c]->vertices.size();
    // Indices are 32-bit: a mesh this dense needs a coarser voxel.
    if (nverts > std::numeric_limits<uint32_t>::max()) return err(MeshError::too_large(grid.nx, grid.ny, grid.nz));
  }
  mesh.positions.reserve(nverts);
  for (uint64_t c : live) {
    const auto& v = results[c]->vertices;
    mesh.positions.insert(mesh.positions.end(), v.begin(), v.end());
  }

  // Face pass. Bricks without a result produce nothing: count them at once.
  progress.done.fetch_add(nb - live.size(), std::memory_order_relaxed);
  std::vector<std::vector<uint32_t>> tris(live.size());
  parallel_for_index(live.size(), 1, [&](size_t i) {
    if (!progress.cancel.load(std::memory_order_relaxed))
      detail::brick_faces(bg, results, vertex_base, live[i], tris[i]);
    progress.done.fetch_add(1, std::memory_order_relaxed);
  });
  if (progress.cancel.load()) return err(MeshError::cancelled());
  size_t nidx = 0;
  for (const auto& t : tris) nidx += t.size();
  if (nidx == 0) return err(MeshError::no_surface());
  mesh.indices.reserve(nidx);
  for (auto& t : tris) {
    mesh.indices.insert(mesh.indices.end(), t.begin(), t.end());
    std::vector<uint32_t>().swap(t);
  }
  std::vector<std::vector<uint32_t>>().swap(tris);
  std::vector<detail::BrickSlot>().swap(results);

  // Attributes at every vertex, in vertex order.
  const size_t n = mesh.positions.size();
  mesh.normals.resize(n);
  mesh.colors.resize(n);
  mesh.materials.resize(n);
  const float normal_eps = ATTRIBUTE_NORMAL_EPS * grid.voxel;
  parallel_for_index(n, 256, [&](size_t i) {
    const VertexAttributes a = field.attributes(mesh.positions[i], normal_eps);
    mesh.normals[i] = a.normal;
    mesh.colors[i] = a.color;
    mesh.materials[i] = a.material;
  });
  progress.done.fetch_add(1, std::memory_order_relaxed);

  if (stats) {
    stats->bricks = nb;
    stats->bricks_skipped = skipped.load();
    stats->bricks_sampled = nb - stats->bricks_skipped;
    stats->bricks_rerun = rerun;
    stats->rerun_rounds = rounds;
    stats->evaluations = evaluations.load() + ATTRIBUTE_EVALUATIONS * n;
  }
  return mesh;
}

}  // namespace kvx
