#pragma once
// The whole meshing run over a grid: all bricks in parallel, re-runs of skipped
// bricks next to the surface, quads across brick borders, then per-vertex
// normal, colour and material. Every pass writes per-index slots and gathers
// them in index order, so the mesh is bit-identical for any thread count.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <vector>

#include <glm/vec3.hpp>
#include <glm/common.hpp>
#include <glm/vec4.hpp>

#include "base/result.h"
#include "eval/region.h"
#include "mesh/brick.h"
#include "mesh/grid.h"
#include "mesh/large_pages.h"
#include "mesh/parallel.h"
#include "mesh/faces.h"
#include "mesh/records.h"
#include "mesh/thin_hollows.h"
#include "mesh/weld.h"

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

// A field that can be cut down to a box of space: region(box) gives a field
// with the same distance bits inside the box, which can be cut down further,
// and bounds of its distance there. regions() says whether to use them.
template <class F>
concept RegionField = MeshField<F> && requires(const F& f, const Aabb& box, const glm::vec3& p, float e) {
  { f.regions() } -> std::convertible_to<bool>;
  { f.region(box).region(box).range() } -> std::convertible_to<DistanceRange>;
  { f.region(box).distance(p) } -> std::convertible_to<float>;
  { f.attribute_region(box).attributes(p, e) } -> std::convertible_to<VertexAttributes>;
};

// Brick offsets across the six faces, in the order the re-run list uses.
inline constexpr int FACE_NEIGHBOURS[6][3] = {{-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}};

namespace detail {

// What the first pass shares between its bricks.
struct FirstPass {
  const VoxelGrid& grid;
  BrickGrid bg;
  MeshFlags flags;
  MeshProgress& progress;
  std::vector<BrickSlot>& results;
  std::atomic<uint64_t> evaluations{0}, skipped{0};

  // Meshes brick c on `field`: with the skip test unless `sample` says the
  // brick is worth sampling.
  template <DistanceField F>
  void brick(const F& field, uint64_t c, bool sample) {
    if (!progress.cancel.load(std::memory_order_relaxed)) {
      BrickCounters k;
      auto r = mesh_brick_surface(field, grid, bg, c, flags, sample, &k);
      if (r) results[c] = std::make_unique<BrickSurface>(std::move(*r));
      evaluations.fetch_add(k.evaluations, std::memory_order_relaxed);
      if (k.skipped) skipped.fetch_add(1, std::memory_order_relaxed);
    }
    progress.done.fetch_add(1, std::memory_order_relaxed);
  }
};

// Every brick with the one-point skip test at its centre.
template <DistanceField F>
void first_pass_flat(FirstPass& pass, const F& field) {
  parallel_for_index(pass.bg.count(), 1, [&](size_t c) { pass.brick(field, c, false); });
}

// A block of bricks, from `lo` to before `hi` in brick coordinates.
struct BrickBlock {
  uint32_t lo[3], hi[3];
  uint64_t count() const { return uint64_t{hi[0] - lo[0]} * (hi[1] - lo[1]) * (hi[2] - lo[2]); }
};

// The cells a block's bricks cover, cut at the grid's far faces.
struct BlockCells {
  uint32_t lo[3], hi[3];
};
inline BlockCells block_cells(const VoxelGrid& g, const BrickBlock& b) {
  const uint32_t n[3] = {g.nx, g.ny, g.nz};
  BlockCells c;
  for (int a = 0; a < 3; ++a) {
    c.lo[a] = b.lo[a] * BRICK_CELLS;
    c.hi[a] = std::min(b.hi[a] * BRICK_CELLS, n[a]);
  }
  return c;
}

// The space a block's bricks evaluate in (cells_box).
inline Aabb region_box(const VoxelGrid& g, const BrickBlock& b) {
  const BlockCells c = block_cells(g, b);
  return cells_box(g, c.lo, c.hi);
}

// Whether the block's cells reach the grid's outer faces (touches_grid_border).
inline bool touches_border(const VoxelGrid& g, const BrickBlock& b) {
  const BlockCells c = block_cells(g, b);
  return touches_grid_border(g, c.lo, c.hi);
}

// The first pass over a block of bricks with the field cut down to it: a
// block whose distance is surely positive (or negative) throughout holds no
// surface and none of its bricks is sampled; otherwise it is halved along
// its longest side until single bricks remain, each cut down to its own box.
// A brick whose distance has known bounds that allow surface is sampled
// without the one-point test; one without bounds keeps that test.
template <class Region>
void first_pass_regions(FirstPass& pass, const Region& region, const BrickBlock& block) {
  const uint64_t n = block.count();
  if (n == 0) return;
  const DistanceRange range = region.range();
  if (pass.progress.cancel.load(std::memory_order_relaxed) || range.all_outside() ||
      (range.all_inside() && !touches_border(pass.grid, block))) {
    pass.skipped.fetch_add(n, std::memory_order_relaxed);
    pass.progress.done.fetch_add(n, std::memory_order_relaxed);
    return;
  }
  if (n == 1) {
    const uint64_t c = block.lo[0] + uint64_t{pass.bg.i} * (block.lo[1] + uint64_t{pass.bg.j} * block.lo[2]);
    pass.brick(region, c, std::isfinite(range.lo) && std::isfinite(range.hi));
    return;
  }
  int axis = 0;
  for (int a = 1; a < 3; ++a)
    if (block.hi[a] - block.lo[a] > block.hi[axis] - block.lo[axis]) axis = a;
  BrickBlock halves[2] = {block, block};
  halves[0].hi[axis] = halves[1].lo[axis] = block.lo[axis] + (block.hi[axis] - block.lo[axis]) / 2;
  parallel_for_index(2, 1, [&](size_t h) {
    first_pass_regions(pass, region.region(region_box(pass.grid, halves[h])), halves[h]);
  });
}

template <MeshField F>
Result<Mesh, MeshError> build_mesh_passes(const F& field, const VoxelGrid& grid, const MeshFlags& given,
                                          MeshProgress& progress, MeshStats* stats) {
  // Solid cut by the grid is closed on the grid's faces: the mesh is always closed.
  MeshFlags flags = given;
  flags.close_at_grid_border = true;
  const BrickGrid bg = brick_grid(grid);
  const uint64_t nb = bg.count();
  progress.done.store(0);
  progress.total.store(2 * nb + 1);

  std::vector<BrickSlot> results(nb);
  std::atomic<uint64_t> evaluations{0}, skipped{0};
  using Clock = std::chrono::steady_clock;
  auto since = [](Clock::time_point& t) {
    const Clock::time_point now = Clock::now();
    const double s = std::chrono::duration<double>(now - t).count();
    t = now;
    return s;
  };
  Clock::time_point mark = Clock::now();
  double seconds[4] = {0, 0, 0, 0};

  // First pass: every brick, skipped or sampled.
  FirstPass pass{grid, bg, flags, progress, results};
  if constexpr (RegionField<F>) {
    if (field.regions()) {
      first_pass_regions(pass, field.region(region_box(grid, {{0, 0, 0}, {bg.i, bg.j, bg.k}})),
                         BrickBlock{{0, 0, 0}, {bg.i, bg.j, bg.k}});
    } else {
      first_pass_flat(pass, field);
    }
  } else {
    first_pass_flat(pass, field);
  }
  if (progress.cancel.load()) return err(MeshError::cancelled());
  evaluations.fetch_add(pass.evaluations.load());
  skipped.fetch_add(pass.skipped.load());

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
      const unsigned faces = results[c]->faces;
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
      const uint64_t c = queue[i];
      BrickCounters k;
      std::optional<BrickSurface> r;
      if constexpr (RegionField<F>) {
        if (field.regions()) {
          const uint32_t b[3] = {static_cast<uint32_t>(c % bg.i), static_cast<uint32_t>((c / bg.i) % bg.j),
                                 static_cast<uint32_t>(c / (uint64_t{bg.i} * bg.j))};
          const auto region = field.region(region_box(grid, BrickBlock{{b[0], b[1], b[2]}, {b[0] + 1, b[1] + 1, b[2] + 1}}));
          const DistanceRange range = region.range();
          if (!range.all_outside() && (!range.all_inside() || touches_border(grid, {{b[0], b[1], b[2]}, {b[0] + 1, b[1] + 1, b[2] + 1}})))
            r = mesh_brick_surface(region, grid, bg, c, flags, true, &k);
        } else {
          r = mesh_brick_surface(field, grid, bg, c, flags, true, &k);
        }
      } else {
        r = mesh_brick_surface(field, grid, bg, c, flags, true, &k);
      }
      if (r) results[c] = std::make_unique<BrickSurface>(std::move(*r));
      evaluations.fetch_add(k.evaluations, std::memory_order_relaxed);
    });
    if (progress.cancel.load()) return err(MeshError::cancelled());
    std::sort(queue.begin(), queue.end());
    fresh.clear();
    for (uint64_t c : queue)
      if (results[c]) fresh.push_back(c);
  }
  std::vector<uint8_t>().swap(meshed);
  std::vector<uint64_t>().swap(fresh);
  seconds[0] = since(mark);

  // Vertices, grouped by brick in index order. Each brick's list moves into
  // the mesh and is released at once.
  Mesh mesh;
  std::vector<uint32_t> vertex_base(nb, 0);
  std::vector<uint64_t> live;  // bricks with a result, ascending
  uint64_t nverts = 0;
  for (uint64_t c = 0; c < nb; ++c) {
    vertex_base[c] = static_cast<uint32_t>(nverts);
    if (!results[c]) continue;
    live.push_back(c);
    nverts += results[c]->vertices.size();
    // Indices are 32-bit, and those from NEW_VERTEX up mark the vertices a
    // fan adds: a mesh this dense needs a coarser voxel.
    if (nverts >= NEW_VERTEX) return err(MeshError::too_large(grid.nx, grid.ny, grid.nz));
  }
  reserve_in_large_pages(mesh.positions, nverts);
  for (uint64_t c : live) {
    auto& v = results[c]->vertices;
    mesh.positions.insert(mesh.positions.end(), v.begin(), v.end());
    std::vector<glm::vec3>().swap(v);
  }

  // Face pass, twice: count each brick's indices and added vertices, then
  // write them straight into place, so no second copy of the triangle list
  // is ever held. Bricks without a result produce nothing: count them at once.
  progress.done.fetch_add(nb - live.size(), std::memory_order_relaxed);
  std::vector<uint64_t> first_index(live.size() + 1, 0), first_added(live.size() + 1, 0);
  parallel_for_index(live.size(), 1, [&](size_t i) {
    uint64_t count = 0, added = 0;
    if (!progress.cancel.load(std::memory_order_relaxed)) {
      brick_faces(grid, bg, results, vertex_base, mesh.positions, live[i], true,
                  [&](const uint32_t*, int n, const glm::vec3*, int nadded) {
                    count += static_cast<uint64_t>(n);
                    added += static_cast<uint64_t>(nadded);
                  });
    }
    first_index[i + 1] = count;
    first_added[i + 1] = added;
    progress.done.fetch_add(1, std::memory_order_relaxed);
  });
  if (progress.cancel.load()) return err(MeshError::cancelled());
  for (size_t i = 0; i < live.size(); ++i) {
    first_index[i + 1] += first_index[i];
    first_added[i + 1] += first_added[i];
  }
  const uint64_t nidx = first_index[live.size()];
  if (nidx == 0) return err(MeshError::no_surface());
  // The vertices a brick's fans add follow its cells' vertices, so the
  // attribute pass meets them among their neighbours: each brick's block
  // moves up by the vertices the bricks before it add, the last first (a
  // block never moves over one not yet moved).
  if (nverts + first_added[live.size()] >= NEW_VERTEX)
    return err(MeshError::too_large(grid.nx, grid.ny, grid.nz));
  std::vector<uint32_t> cell_count(live.size());
  for (size_t i = 0; i < live.size(); ++i)
    cell_count[i] = static_cast<uint32_t>((i + 1 < live.size() ? vertex_base[live[i + 1]] : nverts) - vertex_base[live[i]]);
  if (first_added[live.size()] > 0) {
    mesh.positions.resize(nverts + first_added[live.size()]);
    for (size_t i = live.size(); i-- > 0;) {
      const uint32_t from = vertex_base[live[i]], to = static_cast<uint32_t>(from + first_added[i]);
      std::copy_backward(mesh.positions.begin() + from, mesh.positions.begin() + from + cell_count[i],
                         mesh.positions.begin() + to + cell_count[i]);
      vertex_base[live[i]] = to;
    }
  }
  reserve_in_large_pages(mesh.indices, nidx);
  mesh.indices.resize(nidx);
  parallel_for_index(live.size(), 1, [&](size_t i) {
    uint32_t* out = mesh.indices.data() + first_index[i];
    uint64_t next = uint64_t{vertex_base[live[i]]} + cell_count[i];
    brick_faces(grid, bg, results, vertex_base, mesh.positions, live[i], false,
                [&](const uint32_t* idx, int n, const glm::vec3* added, int nadded) {
                  for (int k = 0; k < n; ++k)
                    out[k] = idx[k] >= NEW_VERTEX ? static_cast<uint32_t>(next + (idx[k] - NEW_VERTEX)) : idx[k];
                  for (int k = 0; k < nadded; ++k) mesh.positions[next + k] = added[k];
                  next += static_cast<uint64_t>(nadded);
                  out += n;
                });
  });
  std::vector<BrickSlot>().swap(results);
  std::vector<uint64_t>().swap(first_index);
  std::vector<uint64_t>().swap(first_added);
  std::vector<uint32_t>().swap(cell_count);
  std::vector<uint64_t>().swap(live);
  std::vector<uint32_t>().swap(vertex_base);

  seconds[1] = since(mark);

  // Vertices at one position become one, and the triangles this collapses go.
  weld_coincident_vertices(mesh);
  // Sheets of air thinner than the grid shows, sealed by it, are filled,
  // and the loose crumbs it shows of thin sheets of solid go: the field
  // inside each hollow or crumb says how deep it is, read exact up to the
  // depth that keeps one.
  const float depth_floor = static_cast<float>(HOLLOW_DEPTH_VOXELS * grid.voxel);
  const FieldNear near = [&field, depth_floor](const Aabb& box) -> DistanceAt {
    if constexpr (RegionField<F> && requires { field.region_within(box, depth_floor); }) {
      if (field.regions())
        return [region = field.region_within(box, depth_floor)](const glm::vec3& p) {
          return static_cast<float>(region.distance(p));
        };
    }
    (void)box;
    if constexpr (ExactField<F>) {
      return [&field, depth_floor](const glm::vec3& p) {
        return static_cast<float>(field.distance_within(p, depth_floor));
      };
    } else {
      return [&field](const glm::vec3& p) { return static_cast<float>(field.distance(p)); };
    }
  };
  const FilledHollows filled = flags.fill_thin_hollows ? fill_thin_hollows(mesh, grid, near) : FilledHollows{};
  evaluations.fetch_add(filled.evaluations);
  if (mesh.indices.empty()) return err(MeshError::no_surface());
  seconds[2] = since(mark);

  // Attributes at every vertex, in vertex order.
  const size_t n = mesh.positions.size();
  // Three lanes cleared side by side, in large pages: the first touch of
  // fresh memory is slow.
  parallel_for_index(3, 1, [&](size_t lane) {
    if (lane == 0) reserve_in_large_pages(mesh.normals, n);
    if (lane == 1) reserve_in_large_pages(mesh.colors, n);
    if (lane == 2) reserve_in_large_pages(mesh.materials, n);
    if (lane == 0) mesh.normals.resize(n);
    if (lane == 1) mesh.colors.resize(n);
    if (lane == 2) mesh.materials.resize(n);
  });
  const float normal_eps = ATTRIBUTE_NORMAL_EPS * grid.voxel;
  auto set = [&](size_t i, const VertexAttributes& a) {
    mesh.normals[i] = a.normal;
    mesh.colors[i] = a.color;
    mesh.materials[i] = a.material;
  };
  bool by_region = false;
  if constexpr (RegionField<F>) by_region = field.regions();
  if (by_region) {
    if constexpr (RegionField<F>) {
      // Runs of neighbouring vertices (they come brick by brick) share a
      // field cut down to the box around them and their normal samples.
      constexpr size_t RUN = 128;
      parallel_for_index((n + RUN - 1) / RUN, 1, [&](size_t r) {
        const size_t first = r * RUN, last = std::min(n, first + RUN);
        glm::vec3 lo = mesh.positions[first], hi = lo;
        for (size_t i = first + 1; i < last; ++i) {
          lo = glm::min(lo, mesh.positions[i]);
          hi = glm::max(hi, mesh.positions[i]);
        }
        const glm::vec3 reach(2.0f * normal_eps);
        const auto region = field.attribute_region(Aabb{lo - reach, hi + reach});
        for (size_t i = first; i < last; ++i) set(i, region.attributes(mesh.positions[i], normal_eps));
      });
    }
  } else {
    parallel_for_index(n, 256, [&](size_t i) { set(i, field.attributes(mesh.positions[i], normal_eps)); });
  }
  progress.done.fetch_add(1, std::memory_order_relaxed);
  seconds[3] = since(mark);

  if (stats) {
    stats->seconds_sampling = seconds[0];
    stats->seconds_faces = seconds[1];
    stats->seconds_weld = seconds[2];
    stats->seconds_attributes = seconds[3];
    stats->bricks = nb;
    stats->bricks_skipped = skipped.load();
    stats->bricks_sampled = nb - stats->bricks_skipped;
    stats->bricks_rerun = rerun;
    stats->rerun_rounds = rounds;
    stats->hollows_filled = filled.hollows;
    stats->hollow_volume_filled = filled.volume;
    stats->crumbs_dropped = filled.crumbs;
    stats->crumb_volume_dropped = filled.crumb_volume;
    stats->evaluations = evaluations.load() + ATTRIBUTE_EVALUATIONS * n;
  }
  return mesh;
}

}  // namespace detail

// Meshes `field` over `grid`. Progress: total = 2·B + 1 steps (one per brick in
// the first pass and in the face pass, one for the attribute pass). Fails with
// Cancelled when cancel is seen, with NoSurface when no triangle results, and
// with OutOfMemory when an allocation fails anywhere on the way.
template <MeshField F>
Result<Mesh, MeshError> build_mesh_on_grid(const F& field, const VoxelGrid& grid, const MeshFlags& flags,
                                           MeshProgress& progress, MeshStats* stats = nullptr) {
  try {
    return detail::build_mesh_passes(field, grid, flags, progress, stats);
  } catch (const std::bad_alloc&) {
    return err(MeshError::out_of_memory());
  } catch (const std::length_error&) {
    return err(MeshError::out_of_memory());
  }
}

}  // namespace kvx
