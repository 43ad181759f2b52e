#pragma once
// Meshing of one brick (at most 16³ cells): corner sampling, cell
// classification and one vertex per surface cell. Triangles are the builder's
// job; it reads the corner samples kept here.
//
// The field is any type with `float distance(const glm::vec3&) const`; the
// mesher calls it directly (a template, no virtual call in the hot loop).
#include <algorithm>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <optional>
#include <vector>

#include <glm/vec3.hpp>

#include "mesh/dual_contour.h"
#include "mesh/grid.h"
#include "mesh/records.h"

namespace kvx {

template <class F>
concept DistanceField = requires(const F& f, const glm::vec3& p) {
  { f.distance(p) } -> std::convertible_to<float>;
};

struct BrickResult {
  std::vector<float> samples;  // (cx+1)(cy+1)(cz+1) corners, x fastest
  std::vector<int32_t> cells;  // cx·cy·cz vertex indices or −1, x fastest
  std::vector<glm::vec3> vertices;
  uint32_t first_cell[3] = {0, 0, 0};
  uint32_t size[3] = {0, 0, 0};

  size_t corner_index(uint32_t x, uint32_t y, uint32_t z) const {
    return (static_cast<size_t>(z) * (size[1] + 1) + y) * (size[0] + 1) + x;
  }
  size_t cell_index(uint32_t x, uint32_t y, uint32_t z) const {
    return x + static_cast<size_t>(size[0]) * (y + static_cast<size_t>(size[1]) * z);
  }
};

struct MeshFlags {
  bool dual_contouring = true;
  bool project = true;  // averaged vertices only
};

// Placement of brick c in a grid of I × J × K bricks.
struct BrickPlace {
  uint32_t first[3];  // grid coordinates of the first cell
  uint32_t size[3];   // cells per axis, 1..16
};

inline BrickPlace brick_place(const VoxelGrid& g, const BrickGrid& bg, uint64_t c) {
  const uint32_t bx = static_cast<uint32_t>(c % bg.i);
  const uint32_t by = static_cast<uint32_t>((c / bg.i) % bg.j);
  const uint32_t bz = static_cast<uint32_t>(c / (uint64_t{bg.i} * bg.j));
  BrickPlace p;
  p.first[0] = bx * BRICK_CELLS;
  p.first[1] = by * BRICK_CELLS;
  p.first[2] = bz * BRICK_CELLS;
  const uint32_t n[3] = {g.nx, g.ny, g.nz};
  for (int a = 0; a < 3; ++a) p.size[a] = p.first[a] < n[a] ? std::min(n[a] - p.first[a], BRICK_CELLS) : 0;
  return p;
}

// What one brick run cost; filled when the caller asks.
struct BrickCounters {
  bool skipped = false;
  uint64_t evaluations = 0;
};

namespace detail {

inline float raise_then_lower(float x, float lo, float hi) { return std::fmin(std::fmax(x, lo), hi); }

inline glm::vec3 lerp3(const glm::vec3& a, const glm::vec3& b, float t) {
  const float u = 1.0f - t;
  return {u * a.x + t * b.x, u * a.y + t * b.y, u * a.z + t * b.z};
}

inline float clamp_nan_kept(float x, float lo, float hi) { return x < lo ? lo : (x > hi ? hi : x); }

}  // namespace detail

// Meshes brick c. Nothing when the skip test discards the brick (force off) or
// when no cell of it gets a vertex.
template <DistanceField F>
std::optional<BrickResult> mesh_brick(const F& field, const VoxelGrid& grid, const BrickGrid& bricks, uint64_t c,
                                      const MeshFlags& flags, bool force, BrickCounters* counters = nullptr) {
  uint64_t evals = 0;
  auto dist = [&](const glm::vec3& p) -> float {
    ++evals;
    return static_cast<float>(field.distance(p));
  };
  struct Flush {
    BrickCounters* out;
    uint64_t& evals;
    ~Flush() {
      if (out) out->evaluations += evals;
    }
  } flush{counters, evals};

  const BrickPlace place = brick_place(grid, bricks, c);
  const uint32_t x0 = place.first[0], y0 = place.first[1], z0 = place.first[2];
  const uint32_t cx = place.size[0], cy = place.size[1], cz = place.size[2];
  if (cx == 0 || cy == 0 || cz == 0) return std::nullopt;
  const float v = grid.voxel;

  if (!force) {
    const glm::vec3 lo = corner_position(grid, x0, y0, z0);
    const glm::vec3 hi = corner_position(grid, x0 + cx, y0 + cy, z0 + cz);
    const glm::vec3 centre{(lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f, (lo.z + hi.z) * 0.5f};
    const float ex = hi.x - lo.x, ey = hi.y - lo.y, ez = hi.z - lo.z;
    const float r = 0.5f * std::sqrt(ex * ex + ey * ey + ez * ez);
    const float d = dist(centre);
    if (std::fabs(d) > r + SKIP_MARGIN_VOXELS * v) {
      if (counters) counters->skipped = true;
      return std::nullopt;
    }
  }

  // Samples and cell table live on the stack until the brick proves to hold a
  // vertex: most sampled bricks do not, and then nothing is allocated.
  constexpr size_t MAX_CORNERS = (BRICK_CELLS + 1) * (BRICK_CELLS + 1) * (BRICK_CELLS + 1);
  constexpr size_t MAX_CELLS = BRICK_CELLS * BRICK_CELLS * BRICK_CELLS;
  float samples[MAX_CORNERS];
  int32_t cells[MAX_CELLS];
  const size_t ncorners = static_cast<size_t>(cx + 1) * (cy + 1) * (cz + 1);
  const size_t ncells = static_cast<size_t>(cx) * cy * cz;
  size_t inside_corners = 0;
  {
    size_t k = 0;
    for (uint32_t z = 0; z <= cz; ++z)
      for (uint32_t y = 0; y <= cy; ++y)
        for (uint32_t x = 0; x <= cx; ++x) {
          const float d = dist(corner_position(grid, x0 + x, y0 + y, z0 + z));
          samples[k++] = d;
          inside_corners += d < 0.0f ? 1 : 0;
        }
  }
  if (inside_corners == 0 || inside_corners == ncorners) return std::nullopt;
  std::fill(cells, cells + ncells, -1);
  std::vector<glm::vec3> vertices;
  const auto corner_index = [&](uint32_t x, uint32_t y, uint32_t z) {
    return (static_cast<size_t>(z) * (cy + 1) + y) * (cx + 1) + x;
  };

  // Corner i of the cell at local (x, y, z) in the samples array.
  const size_t sx = 1, sy = cx + 1, sz = static_cast<size_t>(cx + 1) * (cy + 1);
  const size_t corner_step[8] = {0, sx, sy, sx + sy, sz, sz + sx, sz + sy, sz + sx + sy};
  const float tol = CROSSING_TOLERANCE * v;
  const float normal_eps = CROSSING_NORMAL_EPS * v;
  const float project_eps = PROJECT_NORMAL_EPS * v;

  for (uint32_t z = 0; z < cz; ++z) {
    for (uint32_t y = 0; y < cy; ++y) {
      for (uint32_t x = 0; x < cx; ++x) {
        const size_t base = corner_index(x, y, z);
        float d[8];
        int inside = 0;
        for (int i = 0; i < 8; ++i) {
          d[i] = samples[base + corner_step[i]];
          inside += d[i] < 0.0f ? 1 : 0;
        }
        if (inside == 0 || inside == 8) continue;
        const glm::vec3 lo = corner_position(grid, x0 + x, y0 + y, z0 + z);
        const glm::vec3 hi{lo.x + v, lo.y + v, lo.z + v};
        glm::vec3 vert;

        if (flags.dual_contouring) {
          glm::vec3 points[12], normals[12];
          int n = 0;
          for (const CellEdge& e : CELL_EDGES) {
            const float da = d[e.a], db = d[e.b];
            if ((da < 0.0f) == (db < 0.0f)) continue;
            const glm::vec3 oa = corner_offset(e.a), ob = corner_offset(e.b);
            const glm::vec3 pa{lo.x + oa.x * v, lo.y + oa.y * v, lo.z + oa.z * v};
            const glm::vec3 pb{lo.x + ob.x * v, lo.y + ob.y * v, lo.z + ob.z * v};
            float t = detail::clamp_nan_kept(da / (da - db), 0.0f, 1.0f);
            float t_lo = 0.0f, d_lo = da, t_hi = 1.0f, d_hi = db;
            glm::vec3 p;
            bool found = false;
            for (int it = 0; it < CROSSING_EVALUATIONS; ++it) {
              p = detail::lerp3(pa, pb, t);
              const float dp = dist(p);
              if (std::fabs(dp) < tol) {
                found = true;
                break;
              }
              if ((dp < 0.0f) == (d_lo < 0.0f)) {
                t_lo = t;
                d_lo = dp;
              } else {
                t_hi = t;
                d_hi = dp;
              }
              const float s =
                  detail::clamp_nan_kept(d_lo / (d_lo - d_hi), CROSSING_FRACTION_MIN, CROSSING_FRACTION_MAX);
              t = t_lo + (t_hi - t_lo) * s;
            }
            if (!found) p = detail::lerp3(pa, pb, t);
            points[n] = p;
            normals[n] = tetra_normal(dist, p, normal_eps);
            ++n;
          }
          vert = qef_vertex(points, normals, n);
        } else {
          glm::vec3 sum{0.0f};
          int n = 0;
          for (const CellEdge& e : CELL_EDGES) {
            const float da = d[e.a], db = d[e.b];
            if ((da < 0.0f) == (db < 0.0f)) continue;
            const float t = detail::clamp_nan_kept(da / (da - db), 0.0f, 1.0f);
            const glm::vec3 local = detail::lerp3(corner_offset(e.a), corner_offset(e.b), t);
            sum.x += local.x;
            sum.y += local.y;
            sum.z += local.z;
            ++n;
          }
          const float fn = static_cast<float>(n);
          vert = {lo.x + v * (sum.x / fn), lo.y + v * (sum.y / fn), lo.z + v * (sum.z / fn)};
          if (flags.project) {
            for (int step = 0; step < PROJECT_STEPS; ++step) {
              const float dp = dist(vert);
              const glm::vec3 nrm = tetra_normal(dist, vert, project_eps);
              vert = {vert.x - dp * nrm.x, vert.y - dp * nrm.y, vert.z - dp * nrm.z};
              vert = {detail::raise_then_lower(vert.x, lo.x, hi.x), detail::raise_then_lower(vert.y, lo.y, hi.y),
                      detail::raise_then_lower(vert.z, lo.z, hi.z)};
            }
          }
        }
        if (flags.dual_contouring) {
          vert = {detail::raise_then_lower(vert.x, lo.x, hi.x), detail::raise_then_lower(vert.y, lo.y, hi.y),
                  detail::raise_then_lower(vert.z, lo.z, hi.z)};
        }
        cells[x + static_cast<size_t>(cx) * (y + static_cast<size_t>(cy) * z)] =
            static_cast<int32_t>(vertices.size());
        vertices.push_back(vert);
      }
    }
  }
  if (vertices.empty()) return std::nullopt;
  BrickResult res;
  res.first_cell[0] = x0;
  res.first_cell[1] = y0;
  res.first_cell[2] = z0;
  res.size[0] = cx;
  res.size[1] = cy;
  res.size[2] = cz;
  res.samples.assign(samples, samples + ncorners);
  res.cells.assign(cells, cells + ncells);
  res.vertices = std::move(vertices);
  return res;
}

}  // namespace kvx
