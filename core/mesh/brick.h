#pragma once
// Meshing of one brick (at most 16³ cells): corner sampling, cell
// classification and one vertex per surface cell. Triangles are the builder's
// job; it reads the corner samples kept here.
//
// The field is any type with `float distance(const glm::vec3&) const`; the
// mesher calls it directly (a template, no virtual call in the hot loop).
#include <algorithm>
#include <bit>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include <glm/vec3.hpp>

#include "eval/region.h"
#include "mesh/dual_contour.h"
#include "mesh/grid.h"
#include "mesh/records.h"

namespace kvx {

template <class F>
concept DistanceField = requires(const F& f, const glm::vec3& p) {
  { f.distance(p) } -> std::convertible_to<float>;
};

// A field that can be cut down to a box of space (region.h): cut_to(box, out)
// makes `out` give the same distance bits inside the box, usually from a
// shorter program, and range() bounds the distance there.
template <class F>
concept CuttableField = DistanceField<F> && std::default_initializable<F> &&
                        requires(const F& f, const Aabb& box, F& out) {
                          { f.range() } -> std::convertible_to<DistanceRange>;
                          f.cut_to(box, out);
                        };

// The sample at a grid corner: on the grid's outer faces a corner counts as
// outside whatever the field says, so solid that reaches past the scene box
// (a box that fell short) is closed by a cap on the grid's face instead of
// left open.
inline float grid_border(const VoxelGrid& g, uint32_t x, uint32_t y, uint32_t z, float d) {
  const bool border = x == 0 || y == 0 || z == 0 || x == g.nx || y == g.ny || z == g.nz;
  return border && d < 0.0f ? 0.0f : d;
}

// Whether the block of corners from `lo` to `hi` has corners on the grid's
// outer faces: it holds that cap wherever the solid reaches it.
inline bool touches_grid_border(const VoxelGrid& g, const uint32_t lo[3], const uint32_t hi[3]) {
  return lo[0] == 0 || lo[1] == 0 || lo[2] == 0 || hi[0] >= g.nx || hi[1] >= g.ny || hi[2] >= g.nz;
}

// The space that the cells from grid corner `lo` to corner `hi` evaluate in:
// their corners, and an eighth of a voxel around for the normal samples at
// crossings (a hundredth of a voxel away) and at projected vertices (a tenth).
inline Aabb cells_box(const VoxelGrid& g, const uint32_t lo[3], const uint32_t hi[3]) {
  static_assert(PROJECT_NORMAL_EPS < 0.125f && CROSSING_NORMAL_EPS < 0.125f);
  const glm::vec3 margin(0.125f * g.voxel);
  return {corner_position(g, lo[0], lo[1], lo[2]) - margin, corner_position(g, hi[0], hi[1], hi[2]) + margin};
}

// A field cut down to a box of space (its distance holds only there) that
// can also give the distance anywhere, through the whole field: the corner
// classes read a few corners beyond the brick's box.
template <class F>
concept WholeField = requires(const F& f, const glm::vec3& p) {
  { f.whole_distance(p) } -> std::convertible_to<float>;
};

// A field that can give the distance exact within a floor (the whole
// program's, its culling held off that near the surface), where its own
// distance is exact only on the surface and in its sign.
template <class F>
concept ExactField = requires(const F& f, const glm::vec3& p, float floor) {
  { f.distance_within(p, floor) } -> std::convertible_to<float>;
};
// The floor of such distances (times the voxel): a point of a cell that
// holds surface lies within the cell's diagonal of it.
constexpr float EXACT_FLOOR_VOXELS = 2.0f;

// One cell that holds surface, as the face pass reads it.
struct SurfaceCell {
  uint16_t cell;    // local cell index x + cx·(y + cy·z)
  uint16_t vertex;  // local index of the cell's first vertex
  uint8_t corners;  // bit i: corner i is inside
  uint8_t joins;    // joined_faces bits; SEVERAL_PIECES when the cell has more than one vertex
};
static_assert(sizeof(SurfaceCell) == 6);
constexpr uint8_t SEVERAL_PIECES = 0x80;

// The vertex of cell `sc` that serves the surface crossing the cell's edge e
// (CELL_EDGES numbering; e must cross).
inline uint32_t piece_vertex(const SurfaceCell& sc, int e) {
  if (!(sc.joins & SEVERAL_PIECES)) return sc.vertex;
  int8_t comp[12];
  cell_components(sc.corners, sc.joins & 0x3f, comp);
  return sc.vertex + static_cast<uint32_t>(comp[e] < 0 ? 0 : comp[e]);
}

// A meshed brick: its corner samples, and per cell the index of its first
// vertex (or −1). A cell holds one vertex per piece of surface inside it.
struct BrickResult {
  std::vector<float> samples;  // (cx+1)(cy+1)(cz+1) corners, x fastest
  std::vector<int32_t> cells;  // cx·cy·cz vertex indices or −1, x fastest
  std::vector<glm::vec3> vertices;
  std::vector<SurfaceCell> surface;  // the cells with vertices, ascending
  uint32_t first_cell[3] = {0, 0, 0};
  uint32_t size[3] = {0, 0, 0};

  size_t corner_index(uint32_t x, uint32_t y, uint32_t z) const {
    return (static_cast<size_t>(z) * (size[1] + 1) + y) * (size[0] + 1) + x;
  }
  size_t cell_index(uint32_t x, uint32_t y, uint32_t z) const {
    return x + static_cast<size_t>(size[0]) * (y + static_cast<size_t>(size[1]) * z);
  }
};

// What the mesh builder keeps of a meshed brick until its face pass: the
// surface cells and (until they are gathered into the mesh) the vertices.
// The corner samples are gone: a cell's corner signs are all the faces need.
struct BrickSurface {
  std::vector<SurfaceCell> cells;  // ascending cell index
  std::vector<glm::vec3> crossings;  // per surface cell, as BrickScratch::crossings
  std::vector<glm::vec3> vertices;
  uint32_t first_cell[3] = {0, 0, 0};
  uint32_t size[3] = {0, 0, 0};
  uint8_t faces = 0;  // bit f: a vertex cell touches face f (FACE_NEIGHBOURS order)
  // Per surface cell and axis, how the face pass builds the surface around
  // the cell's edge along that axis (brick_faces), decided while counting.
  std::vector<uint8_t> builds;

  // The surface cell at local (x, y, z), or nullptr.
  const SurfaceCell* find(uint32_t x, uint32_t y, uint32_t z) const {
    const uint16_t key = static_cast<uint16_t>(x + size[0] * (y + size[1] * z));
    auto it = std::lower_bound(cells.begin(), cells.end(), key,
                               [](const SurfaceCell& c, uint16_t k) { return c.cell < k; });
    return it != cells.end() && it->cell == key ? &*it : nullptr;
  }
};

struct MeshFlags {
  bool dual_contouring = true;
  bool project = true;  // averaged vertices only
  // Corners on the grid's outer faces count as outside (grid_border); the
  // mesh builder always sets it.
  bool close_at_grid_border = false;
  // Off, every hollow and crumb the grid shows stays (thin_hollows.h): what
  // the fill is measured against.
  bool fill_thin_hollows = true;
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

// The next point of an edge crossing's search on a flat stretch, from the
// bracket [t_lo, t_hi] of an edge `v` long and the distances at its ends: the
// middle, or further from an end by that end's distance (a distance bound
// cannot pass the surface in that step) where that lies inside the bracket.
inline float flat_step(float t_lo, float d_lo, float t_hi, float d_hi, float v) {
  float t = 0.5f * (t_lo + t_hi);
  const float from_lo = t_lo + std::fabs(d_lo) / v, from_hi = t_hi - std::fabs(d_hi) / v;
  if (from_lo > t && from_lo < t_hi) t = from_lo;
  if (from_hi < t && from_hi > t_lo) t = from_hi;
  return t;
}

}  // namespace detail

// Working memory of one brick run: on the caller's stack, apart from the
// vertex list, which is kept per thread and reused.
struct BrickScratch {
  static constexpr size_t MAX_CORNERS = (BRICK_CELLS + 1) * (BRICK_CELLS + 1) * (BRICK_CELLS + 1);
  static constexpr size_t MAX_CELLS = BRICK_CELLS * BRICK_CELLS * BRICK_CELLS;
  BrickPlace place;
  float samples[MAX_CORNERS];
  SurfaceCell cells[MAX_CELLS];
  // Per surface cell, where the surface crosses the three edges from its
  // lowest corner (along x, y and z): the coordinate along that edge, for
  // the edges that cross. The face pass puts a vertex there where a quad is
  // built as a fan.
  glm::vec3 crossings[MAX_CELLS];
  bool sampled[MAX_CORNERS];  // with a cuttable field: which corners hold a sample
  uint16_t settled[MAX_CORNERS];  // corners that may touch, then lone corners, whose class turns
  // Per row of corners along x (y + (cy + 1)·z): bit x set when the corner
  // is sampled and inside, or sampled and outside.
  uint32_t row_inside[(BRICK_CELLS + 1) * (BRICK_CELLS + 1)];
  uint32_t row_outside[(BRICK_CELLS + 1) * (BRICK_CELLS + 1)];
  size_t ncells = 0;
  std::vector<glm::vec3>* vertices = nullptr;
};

namespace detail {

inline void copy_place(const BrickPlace& p, uint32_t first[3], uint32_t size[3]) {
  for (int a = 0; a < 3; ++a) {
    first[a] = p.first[a];
    size[a] = p.size[a];
  }
}

inline std::vector<glm::vec3>& thread_vertices() {
  thread_local std::vector<glm::vec3> list;
  return list;
}

// One solved edge crossing: the edge's ends as the solving cell placed them,
// the crossing and its normal.
struct EdgeCrossing {
  glm::vec3 pa, pb, p, n;
  // Where the edge ran along a face to the crossing and n is that face's
  // normal: the normal of the face it leaves through.
  glm::vec3 leaving{0.0f};
  bool left = false;
  // n was sampled at p and its samples straddle an edge of the solid.
  bool creased = false;
};

// The crossings solved so far in the current brick, by edge: the edge's axis
// and its lower corner. Entries of earlier bricks are stale by generation,
// so nothing is cleared between bricks.
struct CrossingMemo {
  static constexpr size_t EDGES = 3 * BrickScratch::MAX_CORNERS;
  std::vector<uint32_t> generation = std::vector<uint32_t>(EDGES, 0);
  std::vector<uint32_t> slot = std::vector<uint32_t>(EDGES, 0);
  std::vector<EdgeCrossing> items;
  uint32_t current = 0;

  void next_brick() {
    items.clear();
    if (++current == 0) {  // wrapped: forget everything once
      std::fill(generation.begin(), generation.end(), 0u);
      current = 1;
    }
  }
  const EdgeCrossing* find(size_t key) const { return generation[key] == current ? &items[slot[key]] : nullptr; }
  void add(size_t key, const EdgeCrossing& c) {
    generation[key] = current;
    slot[key] = static_cast<uint32_t>(items.size());
    items.push_back(c);
  }
};

inline CrossingMemo& thread_crossings() {
  thread_local CrossingMemo memo;
  return memo;
}

// A brick cut into leaves of 4³ cells (fewer at its far borders), through
// octants of 8³, and each leaf into parts of 2³: a part whose distance bounds
// keep it on one side of the surface has no surface cell and none of its
// corners is sampled; the others sample and solve through the field cut down
// to their leaf.
constexpr uint32_t LEAF_CELLS = 4;
constexpr uint32_t PART_CELLS = 2;

template <class F>
struct BrickLeaves {
  static constexpr uint32_t PER_AXIS = BRICK_CELLS / LEAF_CELLS, PARTS_PER_AXIS = BRICK_CELLS / PART_CELLS;
  F field[PER_AXIS * PER_AXIS * PER_AXIS];
  bool open[PARTS_PER_AXIS * PARTS_PER_AXIS * PARTS_PER_AXIS];  // by part: it may hold surface
  F probe;  // scratch for the parts' bounds
  uint32_t n[3] = {0, 0, 0};  // leaves per axis
  uint32_t np[3] = {0, 0, 0};  // parts per axis

  const F& leaf(uint32_t x, uint32_t y, uint32_t z) const {
    return field[x / LEAF_CELLS + n[0] * (y / LEAF_CELLS + n[1] * (z / LEAF_CELLS))];
  }
  size_t part(uint32_t x, uint32_t y, uint32_t z) const {
    return x / PART_CELLS + np[0] * (y / PART_CELLS + np[1] * (z / PART_CELLS));
  }
};

template <class F>
BrickLeaves<F>& thread_leaves() {
  thread_local auto leaves = std::make_unique<BrickLeaves<F>>();
  return *leaves;
}

namespace leaves_detail {

// Calls fn(lo, hi) for the blocks of `step` cells from `from` to before `to`
// (local cells per axis, clipped to the brick at `place`), lo and hi in grid
// corners.
template <class Fn>
void each_block(const BrickPlace& place, const uint32_t from[3], const uint32_t to[3], uint32_t step, Fn&& fn) {
  for (uint32_t z = from[2]; z < to[2]; z += step)
    for (uint32_t y = from[1]; y < to[1]; y += step)
      for (uint32_t x = from[0]; x < to[0]; x += step) {
        const uint32_t l[3] = {x, y, z};
        uint32_t lo[3], hi[3];
        for (int a = 0; a < 3; ++a) {
          lo[a] = place.first[a] + l[a];
          hi[a] = place.first[a] + std::min(l[a] + step, to[a]);
        }
        fn(l, lo, hi);
      }
}

}  // namespace leaves_detail

// Sorts the parts of the brick at `place` into open and closed and cuts the
// field down to every leaf with an open part; false when no part is open.
template <CuttableField F>
bool plan_leaves(const F& field, const VoxelGrid& grid, const BrickPlace& place, bool border, BrickLeaves<F>& leaves) {
  for (int a = 0; a < 3; ++a) {
    leaves.n[a] = (place.size[a] + LEAF_CELLS - 1) / LEAF_CELLS;
    leaves.np[a] = (place.size[a] + PART_CELLS - 1) / PART_CELLS;
  }
  std::fill(std::begin(leaves.open), std::end(leaves.open), false);
  // Solid that reaches the grid's outer faces is closed there (grid_border).
  auto holds_surface = [&](const F& f, const uint32_t* lo, const uint32_t* hi) {
    return !f.range().all_outside() && (!f.range().all_inside() || (border && touches_grid_border(grid, lo, hi)));
  };
  bool any = false;
  F octant;
  const uint32_t zero[3] = {0, 0, 0};
  leaves_detail::each_block(place, zero, place.size, 2 * LEAF_CELLS, [&](const uint32_t* o, const uint32_t* lo,
                                                                         const uint32_t* hi) {
    field.cut_to(cells_box(grid, lo, hi), octant);
    if (!holds_surface(octant, lo, hi)) return;
    const uint32_t oto[3] = {std::min(o[0] + 2 * LEAF_CELLS, place.size[0]),
                             std::min(o[1] + 2 * LEAF_CELLS, place.size[1]),
                             std::min(o[2] + 2 * LEAF_CELLS, place.size[2])};
    leaves_detail::each_block(place, o, oto, LEAF_CELLS, [&](const uint32_t* l, const uint32_t* llo,
                                                             const uint32_t* lhi) {
      F& leaf = const_cast<F&>(leaves.leaf(l[0], l[1], l[2]));
      octant.cut_to(cells_box(grid, llo, lhi), leaf);
      if (!holds_surface(leaf, llo, lhi)) return;
      const uint32_t lto[3] = {std::min(l[0] + LEAF_CELLS, place.size[0]), std::min(l[1] + LEAF_CELLS, place.size[1]),
                               std::min(l[2] + LEAF_CELLS, place.size[2])};
      leaves_detail::each_block(place, l, lto, PART_CELLS, [&](const uint32_t* pt, const uint32_t* plo,
                                                               const uint32_t* phi) {
        leaf.cut_to(cells_box(grid, plo, phi), leaves.probe);
        const bool open = holds_surface(leaves.probe, plo, phi);
        leaves.open[leaves.part(pt[0], pt[1], pt[2])] = open;
        any = any || open;
      });
    });
  });
  return any;
}

// The eight cells around a grid corner, bit i for the cell towards octant i
// (bit a of i set: towards +a). side[a][0] and side[a][1]: the cells towards
// −a and +a; joined[m]: the cells of m hang together across shared faces.
struct OctantTable {
  uint8_t side[3][2] = {};
  bool joined[256] = {};
};
constexpr OctantTable make_octant_table() {
  OctantTable t;
  for (int a = 0; a < 3; ++a)
    for (int i = 0; i < 8; ++i) t.side[a][(i >> a) & 1] = static_cast<uint8_t>(t.side[a][(i >> a) & 1] | (1u << i));
  for (int m = 1; m < 256; ++m) {
    int first = 0;
    while (!((m >> first) & 1)) ++first;
    int reached = 1 << first;
    for (bool grew = true; grew;) {
      grew = false;
      for (int i = 0; i < 8; ++i)
        for (int a = 0; a < 3; ++a) {
          const int j = i ^ (1 << a);
          if (((reached >> i) & 1) && ((m >> j) & 1) && !((reached >> j) & 1)) {
            reached |= 1 << j;
            grew = true;
          }
        }
    }
    t.joined[m] = reached == m;
  }
  return t;
}
inline constexpr OctantTable OCTANTS = make_octant_table();

// Samples brick c and places the vertices of its surface cells into `s`.
// False when the skip test discards the brick or no cell holds surface.
template <DistanceField F>
bool mesh_brick_cells(const F& field, const VoxelGrid& grid, const BrickGrid& bricks, uint64_t c,
                      const MeshFlags& flags, bool force, BrickCounters* counters, BrickScratch& s) {
  uint64_t evals = 0;
  // The field of the cell at hand: the brick's, or its leaf's.
  const F* cf = &field;
  auto dist = [&](const glm::vec3& p) -> float {
    ++evals;
    return static_cast<float>(cf->distance(p));
  };
  struct Flush {
    BrickCounters* out;
    uint64_t& evals;
    ~Flush() {
      if (out) out->evaluations += evals;
    }
  } flush{counters, evals};

  s.place = brick_place(grid, bricks, c);
  s.ncells = 0;
  const uint32_t x0 = s.place.first[0], y0 = s.place.first[1], z0 = s.place.first[2];
  const uint32_t cx = s.place.size[0], cy = s.place.size[1], cz = s.place.size[2];
  if (cx == 0 || cy == 0 || cz == 0) return false;
  const float v = grid.voxel;

  if (!force) {
    const glm::vec3 lo = corner_position(grid, x0, y0, z0);
    const glm::vec3 hi = corner_position(grid, x0 + cx, y0 + cy, z0 + cz);
    const glm::vec3 centre{(lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f, (lo.z + hi.z) * 0.5f};
    const float ex = hi.x - lo.x, ey = hi.y - lo.y, ez = hi.z - lo.z;
    const float r = 0.5f * std::sqrt(ex * ex + ey * ey + ez * ez);
    const float d = dist(centre);
    const uint32_t blo[3] = {x0, y0, z0}, bhi[3] = {x0 + cx, y0 + cy, z0 + cz};
    if (d > r + SKIP_MARGIN_VOXELS * v || (d < -(r + SKIP_MARGIN_VOXELS * v) &&
                                             !(flags.close_at_grid_border && touches_grid_border(grid, blo, bhi)))) {
      if (counters) counters->skipped = true;
      return false;
    }
  }

  float* const samples = s.samples;
  const size_t ncorners = static_cast<size_t>(cx + 1) * (cy + 1) * (cz + 1);
  // Corners whose distance is 0 to within the crossing tolerance, listed in
  // `settled` while sampling: their class is settled below.
  const float touch_tolerance = CROSSING_TOLERANCE * v;
  const auto on_surface = [&](float d) { return d > -touch_tolerance && d < touch_tolerance; };
  size_t zeros = 0;
  BrickLeaves<F>* leaves = nullptr;
  if constexpr (CuttableField<F>) {
    // Only the corners of open parts, each through its leaf's field.
    leaves = &thread_leaves<F>();
    if (!plan_leaves(field, grid, s.place, flags.close_at_grid_border, *leaves)) return false;
    std::fill(s.sampled, s.sampled + ncorners, false);
    std::fill(s.row_inside, s.row_inside + (cy + 1) * (cz + 1), 0u);
    std::fill(s.row_outside, s.row_outside + (cy + 1) * (cz + 1), 0u);
    for (uint32_t pz = 0; pz < cz; pz += PART_CELLS)
      for (uint32_t py = 0; py < cy; py += PART_CELLS)
        for (uint32_t px = 0; px < cx; px += PART_CELLS) {
          if (!leaves->open[leaves->part(px, py, pz)]) continue;
          cf = &leaves->leaf(px, py, pz);
          for (uint32_t z = pz; z <= std::min(pz + PART_CELLS, cz); ++z)
            for (uint32_t y = py; y <= std::min(py + PART_CELLS, cy); ++y)
              for (uint32_t x = px; x <= std::min(px + PART_CELLS, cx); ++x) {
                const size_t k = (static_cast<size_t>(z) * (cy + 1) + y) * (cx + 1) + x;
                if (s.sampled[k]) continue;
                s.sampled[k] = true;
                samples[k] = dist(corner_position(grid, x0 + x, y0 + y, z0 + z));
                if (flags.close_at_grid_border) samples[k] = grid_border(grid, x0 + x, y0 + y, z0 + z, samples[k]);
                (samples[k] < 0.0f ? s.row_inside : s.row_outside)[z * (cy + 1) + y] |= 1u << x;
                if (on_surface(samples[k])) s.settled[zeros++] = static_cast<uint16_t>(k);
              }
        }
  } else {
    size_t inside_corners = 0;
    size_t k = 0;
    for (uint32_t z = 0, r = 0; z <= cz; ++z)
      for (uint32_t y = 0; y <= cy; ++y, ++r) {
        uint32_t in = 0;
        for (uint32_t x = 0; x <= cx; ++x) {
          float d = dist(corner_position(grid, x0 + x, y0 + y, z0 + z));
          if (flags.close_at_grid_border) d = grid_border(grid, x0 + x, y0 + y, z0 + z, d);
          if (on_surface(d)) s.settled[zeros++] = static_cast<uint16_t>(k);
          samples[k++] = d;
          inside_corners += d < 0.0f ? 1 : 0;
          in |= (d < 0.0f ? 1u : 0u) << x;
        }
        s.row_inside[r] = in;
        s.row_outside[r] = ((2u << cx) - 1u) & ~in;
      }
    if (zeros == 0 && (inside_corners == 0 || inside_corners == ncorners)) return false;
  }
  const auto corner_index = [&](uint32_t x, uint32_t y, uint32_t z) {
    return (static_cast<size_t>(z) * (cy + 1) + y) * (cx + 1) + x;
  };

  const int ncx = static_cast<int>(cx), ncy = static_cast<int>(cy), ncz = static_cast<int>(cz);
  const auto held = [&](int x, int y, int z) { return x >= 0 && y >= 0 && z >= 0 && x <= ncx && y <= ncy && z <= ncz; };
  // The distance at p near a corner of the brick (its box holds p) or near
  // one beyond it, through the whole field then (WholeField).
  const auto distance_near = [&](const glm::vec3& p, bool in_brick) -> float {
    ++evals;
    if constexpr (WholeField<F>) {
      return in_brick ? static_cast<float>(field.distance(p)) : static_cast<float>(field.whole_distance(p));
    } else {
      return static_cast<float>(field.distance(p));
    }
  };
  // The distance at p through the whole program, exact within a cell's reach
  // of the surface (ExactField); a field without culling gives it anyway.
  const auto exact = [&](const glm::vec3& p) -> float {
    ++evals;
    if constexpr (ExactField<F>) {
      return static_cast<float>(field.distance_within(p, EXACT_FLOOR_VOXELS * v));
    } else {
      return static_cast<float>(field.distance(p));
    }
  };
  // The distance at local corner (x, y, z), in the brick or beyond it: the
  // brick's sample where it has one, else taken now and not kept; beyond the
  // grid, outside.
  const auto sample_at = [&](int x, int y, int z) -> float {
    const int64_t gx = int64_t{x0} + x, gy = int64_t{y0} + y, gz = int64_t{z0} + z;
    if (gx < 0 || gy < 0 || gz < 0 || gx > grid.nx || gy > grid.ny || gz > grid.nz)
      return std::numeric_limits<float>::max();
    const bool in_brick = held(x, y, z);
    if (in_brick && (!leaves || s.sampled[corner_index(x, y, z)])) return samples[corner_index(x, y, z)];
    const uint32_t ux = static_cast<uint32_t>(gx), uy = static_cast<uint32_t>(gy), uz = static_cast<uint32_t>(gz);
    const float d = distance_near(corner_position(grid, ux, uy, uz), in_brick);
    return flags.close_at_grid_border ? grid_border(grid, ux, uy, uz, d) : d;
  };
  // Steps along the axes; step 2a is towards −a, 2a + 1 towards +a.
  static constexpr int STEPS[6][3] = {{-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}};

  // Corners on the surface. A corner of distance 0 (to within the crossing
  // tolerance either way) lies on a face, and which side it counts on
  // decides what the cells around it show: counted outside, a solid one
  // voxel thick whose faces lie on grid planes has no inside corner and
  // vanishes, solids touching on a grid plane become two shells a hair
  // apart, and a box on a plate leaves slits under its base corners. The
  // field is probed a small step from the corner into each of the eight
  // cells around it. The corner counts as inside when the solid fills some
  // of those cells and they hang together across faces (solids that touch
  // only along an edge or at a point through the corner stay apart), unless
  // all the cells of one side are outside and the neighbour corner along the
  // axis on that side has distance 0 too: a gap of one voxel between two
  // faces on grid planes stays open. (A gap thinner than a voxel, with an
  // inside corner beyond, closes, as it does wherever the grid falls.) The
  // class follows from the field around the corner alone, so every brick
  // settles it alike. Inside, its distance
  // becomes the smallest negative float; outside, 0 when it was below:
  // crossings on its edges fall on the corner. Corners on the grid's outer
  // faces keep their sample.
  const auto surface_class = [&](int x, int y, int z, float d) -> float {
    if (!on_surface(d)) return d;
    const int64_t gx = int64_t{x0} + x, gy = int64_t{y0} + y, gz = int64_t{z0} + z;
    if (gx <= 0 || gy <= 0 || gz <= 0 || gx >= grid.nx || gy >= grid.ny || gz >= grid.nz) return d;
    const float outside = d < 0.0f ? 0.0f : d;
    const bool in_brick = held(x, y, z);
    const glm::vec3 c = corner_position(grid, static_cast<uint32_t>(gx), static_cast<uint32_t>(gy),
                                        static_cast<uint32_t>(gz));
    const float e = TOUCH_PROBE * v;
    uint32_t in = 0, out = 0, probed = 0;  // bit i: the cell towards octant i (bit a of i set: towards +a)
    const auto probe = [&](uint32_t cells) {
      for (uint32_t todo = cells & ~probed; todo; todo &= todo - 1) {
        const uint32_t i = static_cast<uint32_t>(std::countr_zero(todo));
        const float p = distance_near(
            {c.x + ((i & 1) ? e : -e), c.y + ((i & 2) ? e : -e), c.z + ((i & 4) ? e : -e)}, in_brick);
        in |= (p < 0.0f ? 1u : 0u) << i;
        out |= (p >= touch_tolerance ? 1u : 0u) << i;
      }
      probed |= cells;
    };
    const float inside = -std::numeric_limits<float>::min();
    // Where the four cells of one side are inside, the inside cells hang
    // together whatever the others hold, and only the opposite side can be
    // all outside: on a face of a solid thicker than a voxel (its neighbour
    // inside beyond the tolerance) four probes settle the corner as the
    // eight would.
    for (int i = 0; i < 6; ++i) {
      const int* o = STEPS[i];
      if (!held(x + o[0], y + o[1], z + o[2])) continue;
      const size_t k = corner_index(static_cast<uint32_t>(x + o[0]), static_cast<uint32_t>(y + o[1]),
                                    static_cast<uint32_t>(z + o[2]));
      if ((leaves && !s.sampled[k]) || !(samples[k] <= -touch_tolerance)) continue;
      const uint32_t cells = OCTANTS.side[i / 2][i % 2], across = OCTANTS.side[i / 2][1 - i % 2];
      probe(cells);
      if ((in & cells) != cells) break;
      const int* q = STEPS[i ^ 1];
      if (!on_surface(sample_at(x + q[0], y + q[1], z + q[2]))) return inside;
      probe(across);
      return (out & across) == across ? outside : inside;
    }
    probe(0xff);
    if (in == 0 || !OCTANTS.joined[in]) return outside;
    for (int a = 0; a < 3; ++a)
      for (int side = 0; side < 2; ++side) {
        const uint32_t cells = OCTANTS.side[a][side];
        const int* o = STEPS[2 * a + side];
        if ((out & cells) == cells && on_surface(sample_at(x + o[0], y + o[1], z + o[2]))) return outside;
      }
    return inside;
  };
  for (size_t i = 0; i < zeros; ++i) {
    // The order does not matter: a corner's class reads only whether its
    // neighbours are outside beyond the tolerance, which no corner of
    // distance 0 is before or after.
    const size_t k = s.settled[i];
    const uint32_t x = static_cast<uint32_t>(k % (cx + 1)), r = static_cast<uint32_t>(k / (cx + 1));
    const uint32_t y = r % (cy + 1), z = r / (cy + 1);
    const float d = surface_class(static_cast<int>(x), static_cast<int>(y), static_cast<int>(z), samples[k]);
    if ((d < 0.0f) == (samples[k] < 0.0f)) continue;
    samples[k] = d;
    if (d < 0.0f) {
      s.row_inside[r] |= 1u << x;
      s.row_outside[r] &= ~(1u << x);
    } else {
      s.row_outside[r] |= 1u << x;
      s.row_inside[r] &= ~(1u << x);
    }
  }
  // The class of local corner (x, y, z): its sample with the touching
  // corners inside, kept when the brick holds the corner.
  const auto value_at = [&](int x, int y, int z) -> float {
    const bool in_brick = held(x, y, z);
    if (in_brick && (!leaves || s.sampled[corner_index(x, y, z)])) return samples[corner_index(x, y, z)];
    const float d = surface_class(x, y, z, sample_at(x, y, z));
    if (in_brick) {
      s.sampled[corner_index(x, y, z)] = true;
      samples[corner_index(x, y, z)] = d;
    }
    return d;
  };

  // Corners the grid cannot show. A corner whose six neighbours along the
  // axes all lie on the other side, and whose surface the faces around it
  // keep apart from every diagonal corner of its own side, is wrapped in a
  // closed shell of its own: a hollow or a speck smaller than a cell. Such
  // a lone corner whose feature is less than a voxel across (nearer the
  // surface than half a voxel, and its chord through the corner along the
  // gradient shorter than a voxel) takes its neighbours' class, which
  // removes that shell and leaves every other piece of surface as it was: a
  // lone outside corner becomes inside, a lone inside corner outside unless
  // one of its neighbours is a lone outside corner (that one fills, and the
  // two stay solid together). A feature a voxel across or more keeps its
  // shell, wherever the grid falls on it. Whether a corner is lone follows
  // from the samples two corners around it, so every brick that shares the
  // corner settles it alike; corners beyond the brick are sampled through
  // the whole field (WholeField), corners beyond the grid count as outside.
  // A settled corner has no crossing edge and no face whose corners
  // alternate, so only its sign matters to the cells.
  {
    // The size of the feature around a corner: its chord through the corner
    // along the gradient there, found by stepping by the distance from each
    // side (a step never passes the surface), at most a voxel and a bit.
    // Points near the brick are taken through its field, others through the
    // whole field: both give the same bits, so every brick measures alike.
    const glm::vec3 near_lo = corner_position(grid, x0, y0, z0) - glm::vec3(0.125f * v);
    const glm::vec3 near_hi = corner_position(grid, x0 + cx, y0 + cy, z0 + cz) + glm::vec3(0.125f * v);
    const auto distance_at = [&](const glm::vec3& p) {
      const bool near = p.x >= near_lo.x && p.y >= near_lo.y && p.z >= near_lo.z && p.x <= near_hi.x &&
                        p.y <= near_hi.y && p.z <= near_hi.z;
      return distance_near(p, near);
    };
    const auto feature_size = [&](int x, int y, int z, bool inside) {
      const glm::vec3 c = corner_position(grid, static_cast<uint32_t>(int64_t{x0} + x),
                                          static_cast<uint32_t>(int64_t{y0} + y), static_cast<uint32_t>(int64_t{z0} + z));
      const glm::vec3 n = tetra_normal(distance_at, c, CROSSING_NORMAL_EPS * v);
      float size = 0.0f;
      for (const float way : {1.0f, -1.0f}) {
        float t = 0.0f;
        for (int step = 0; step < LONE_SIZE_STEPS && t <= v; ++step) {
          const float dp = distance_at({c.x + way * t * n.x, c.y + way * t * n.y, c.z + way * t * n.z});
          if ((dp < 0.0f) != inside || !(std::fabs(dp) >= touch_tolerance)) break;
          t += std::fabs(dp);
        }
        size += t;
      }
      return size;
    };
    const auto lone = [&](int x, int y, int z) {
      const float d = value_at(x, y, z);
      if (!(std::fabs(d) < LONE_FEATURE * v)) return false;
      const bool inside = d < 0.0f;
      // Neighbours the brick holds samples of first: most corners end here.
      for (const auto& o : STEPS) {
        const int nx = x + o[0], ny = y + o[1], nz = z + o[2];
        if (nx < 0 || ny < 0 || nz < 0 || nx > ncx || ny > ncy || nz > ncz) continue;
        const size_t k = corner_index(static_cast<uint32_t>(nx), static_cast<uint32_t>(ny), static_cast<uint32_t>(nz));
        if ((!leaves || s.sampled[k]) && (samples[k] < 0.0f) == inside) return false;
      }
      float axis[6];
      for (int i = 0; i < 6; ++i) {
        axis[i] = value_at(x + STEPS[i][0], y + STEPS[i][1], z + STEPS[i][2]);
        if ((axis[i] < 0.0f) == inside) return false;
      }
      // A diagonal corner of the same side, on a face whose corners
      // alternate: joined_faces must part it from this corner.
      for (int a = 0; a < 3; ++a)
        for (int b = a + 1; b < 3; ++b)
          for (int i = 2 * a; i < 2 * a + 2; ++i)
            for (int j = 2 * b; j < 2 * b + 2; ++j) {
              const float w = value_at(x + STEPS[i][0] + STEPS[j][0], y + STEPS[i][1] + STEPS[j][1],
                                       z + STEPS[i][2] + STEPS[j][2]);
              if ((w < 0.0f) != inside) continue;
              const float own = face_weight(d, touch_tolerance) * face_weight(w, touch_tolerance);
              const float other = face_weight(axis[i], touch_tolerance) * face_weight(axis[j], touch_tolerance);
              if (inside ? own > other : !(other > own)) return false;
            }
      return feature_size(x, y, z, inside) < v;
    };
    // The rows of corner bits (BrickScratch) sort out at once the corners
    // with a sampled neighbour of their own side in the brick, which are not
    // lone: few corners are left to look at closely.
    size_t nsettled = 0;
    for (uint32_t z = 0, r = 0; z <= cz; ++z)
      for (uint32_t y = 0; y <= cy; ++y, ++r) {
        const auto same = [&](const uint32_t* side) {
          const uint32_t b = side[r];
          return (b << 1) | (b >> 1) | (y > 0 ? side[r - 1] : 0u) | (y < cy ? side[r + 1] : 0u) |
                 (z > 0 ? side[r - (cy + 1)] : 0u) | (z < cz ? side[r + (cy + 1)] : 0u);
        };
        if (!(s.row_inside[r] | s.row_outside[r])) continue;
        uint32_t candidates = (s.row_inside[r] & ~same(s.row_inside)) | (s.row_outside[r] & ~same(s.row_outside));
        for (; candidates; candidates &= candidates - 1) {
          const uint32_t x = static_cast<uint32_t>(std::countr_zero(candidates));
          const int ix = static_cast<int>(x), iy = static_cast<int>(y), iz = static_cast<int>(z);
          if (!lone(ix, iy, iz)) continue;
          const size_t k = corner_index(x, y, z);
          bool keep = false;
          if (samples[k] < 0.0f)
            for (const auto& o : STEPS) keep = keep || lone(ix + o[0], iy + o[1], iz + o[2]);
          if (!keep) s.settled[nsettled++] = static_cast<uint16_t>(k);
        }
      }
    for (size_t i = 0; i < nsettled; ++i) {
      float& d = samples[s.settled[i]];
      d = d < 0.0f ? 0.0f : -std::numeric_limits<float>::min();
    }
  }

  std::vector<glm::vec3>& vertices = thread_vertices();
  vertices.clear();
  s.vertices = &vertices;
  CrossingMemo& memo = thread_crossings();
  memo.next_brick();

  // Corner i of the cell at local (x, y, z) in the samples array.
  const size_t sx = 1, sy = cx + 1, sz = static_cast<size_t>(cx + 1) * (cy + 1);
  const size_t corner_step[8] = {0, sx, sy, sx + sy, sz, sz + sx, sz + sy, sz + sx + sy};
  const float tol = CROSSING_TOLERANCE * v;
  const float normal_eps = CROSSING_NORMAL_EPS * v;
  const float project_eps = PROJECT_NORMAL_EPS * v;
  const float inset = VERTEX_INSET * v;

  for (uint32_t z = 0; z < cz; ++z) {
    for (uint32_t y = 0; y < cy; ++y) {
      for (uint32_t x = 0; x < cx; ++x) {
        if (leaves) {
          // A closed part's cells are all on one side of the surface.
          if (!leaves->open[leaves->part(x, y, z)]) continue;
          cf = &leaves->leaf(x, y, z);
        }
        const size_t base = corner_index(x, y, z);
        float d[8];
        for (int i = 0; i < 8; ++i) d[i] = samples[base + corner_step[i]];
        const uint8_t mask = corner_mask(d);
        if (mask == 0 || mask == 0xff) continue;
        const glm::vec3 lo = corner_position(grid, x0 + x, y0 + y, z0 + z);
        const glm::vec3 hi{lo.x + v, lo.y + v, lo.z + v};
        // Vertices stay strictly inside their cell: two cells (or two pieces
        // of one) never put a vertex at the same place, where welding by
        // position would join sheets that only touch on a grid plane.
        const glm::vec3 vlo{lo.x + inset, lo.y + inset, lo.z + inset};
        const glm::vec3 vhi{hi.x - inset, hi.y - inset, hi.z - inset};
        // Corner i of the cell.
        const auto corner_point = [&](int i) {
          const glm::vec3 o = corner_offset(i);
          return glm::vec3{lo.x + o.x * v, lo.y + o.y * v, lo.z + o.z * v};
        };
        // From a point off the surface, steps along `dir` by the distance
        // (a step never passes the surface), kept in the cell: where they
        // meet the surface. A start on the surface (a face or edge of the
        // solid through the cell's corners) walks from a small step along
        // `dir` when that lands on side `nudge` (1 inside, 0 outside; -1 takes
        // no step); nothing when it does not. Nothing either where the steps
        // end off the surface: the solid or air the start lies in does not go
        // on into the cell but beyond its face (a recess cut into a face on a
        // grid plane, whose air lies over the cell below that face), and the
        // walk went through the cell to its far side, a spike a voxel long.
        const auto walk_to_surface = [&](glm::vec3 q, const glm::vec3& dir, int nudge) -> std::optional<glm::vec3> {
          float dq = dist(q);
          if (!(std::fabs(dq) >= tol)) {
            if (nudge < 0) return std::nullopt;
            const float e = TOUCH_PROBE * v;
            q = {raise_then_lower(q.x + e * dir.x, vlo.x, vhi.x), raise_then_lower(q.y + e * dir.y, vlo.y, vhi.y),
                 raise_then_lower(q.z + e * dir.z, vlo.z, vhi.z)};
            dq = dist(q);
            if (!(std::fabs(dq) >= tol) || (dq < 0.0f) != (nudge == 1)) return std::nullopt;
          }
          const bool solid = dq < 0.0f;
          for (int step = 0; step < SURFACE_WALK_STEPS && (dq < 0.0f) == solid && std::fabs(dq) >= tol; ++step) {
            const float go = std::fabs(dq);
            q = {raise_then_lower(q.x + go * dir.x, vlo.x, vhi.x), raise_then_lower(q.y + go * dir.y, vlo.y, vhi.y),
                 raise_then_lower(q.z + go * dir.z, vlo.z, vhi.z)};
            dq = dist(q);
          }
          if (!(std::fabs(dq) < QEF_OFF_SURFACE * v)) return std::nullopt;
          return q;
        };

        // The surface crossings of the cell's edges, in edge order.
        glm::vec3 points[12], normals[12], leaving[12];
        bool left[12], creased[12];
        int edge_of[12];
        int n = 0;
        glm::vec3& own_crossings = s.crossings[s.ncells];
        own_crossings = glm::vec3(0.0f);
        for (int ei = 0; ei < 12; ++ei) {
          const CellEdge& e = CELL_EDGES[ei];
          const float da = d[e.a], db = d[e.b];
          if ((da < 0.0f) == (db < 0.0f)) continue;
          edge_of[n] = ei;
          if (flags.dual_contouring) {
            const glm::vec3 pa = corner_point(e.a), pb = corner_point(e.b);
            // Up to four cells share the edge; one solve serves those that
            // place its ends at the same bits (lo + v can differ from the
            // next corner's own position by rounding, and then the cell
            // solves its own copy, as it always did).
            const size_t key = static_cast<size_t>(ei / 4) * BrickScratch::MAX_CORNERS + base + corner_step[e.a];
            const EdgeCrossing* known = memo.find(key);
            if (known && known->pa == pa && known->pb == pb) {
              points[n] = known->p;
              normals[n] = known->n;
              leaving[n] = known->leaving;
              left[n] = known->left;
              creased[n] = known->creased;
            } else {
              float t = clamp_nan_kept(da / (da - db), 0.0f, 1.0f);
              float t_lo = 0.0f, d_lo = da, t_hi = 1.0f, d_hi = db;
              // A corner of distance 0 counted inside (surface_class) lies
              // on a face, and the solid may go on along the edge: a plate
              // thinner than a voxel on a grid plane. The crossing is then
              // its far face, not the corner, or the plate became a sheet a
              // hair thick.
              const bool a_on = da < 0.0f && da > -tol, b_on = db < 0.0f && db > -tol;
              // Or the edge runs along the surface from the corner (along a
              // pocket's wall or floor on a grid plane) and leaves it where
              // the face ends: the crossing is there, the last point found on
              // the face while the bracket from the probe to the outside end
              // is halved on whether the field is outside beyond the
              // tolerance. Taken at the corner,
              // the pocket's wall stood where its plane meets the cell, and a
              // pocket in a face off the grid planes put vertices up to
              // three quarters of a voxel past that face.
              bool beyond = false, leaves = false;
              // The distance changes by at most the step along the edge: where
              // the other end lies nearly a voxel out, the probe can be neither
              // inside nor on the surface.
              const float far_end = a_on ? db : da;
              if ((a_on || b_on) && far_end - (1.0f - TOUCH_PROBE) * v < tol) {
                const float probe_t = a_on ? TOUCH_PROBE : 1.0f - TOUCH_PROBE;
                const float dp = dist(lerp3(pa, pb, probe_t));
                beyond = dp <= -tol;
                if (beyond) {
                  (a_on ? t_lo : t_hi) = probe_t;
                  (a_on ? d_lo : d_hi) = dp;
                  t = t_lo + (t_hi - t_lo) * clamp_nan_kept(d_lo / (d_lo - d_hi), CROSSING_FRACTION_MIN,
                                                            CROSSING_FRACTION_MAX);
                } else if (std::fabs(dp) < tol && far_end >= tol) {
                  leaves = true;
                  float t_on = probe_t, t_out = a_on ? 1.0f : 0.0f, d_out = far_end;
                  for (int it = 0; it < CROSSING_FLAT_EVALUATIONS; ++it) {
                    const float tm =
                        a_on ? flat_step(t_on, 0.0f, t_out, d_out, v) : flat_step(t_out, d_out, t_on, 0.0f, v);
                    const float dm = dist(lerp3(pa, pb, tm));
                    if (dm >= tol) {
                      t_out = tm;
                      d_out = dm;
                    } else {
                      t_on = tm;
                    }
                  }
                  t = t_on;
                }
              }
              // A corner of distance 0 counted outside (surface_class: air on
              // one side of it, as in a hollow one voxel across between faces
              // on grid planes) may start an edge that runs along the face: the
              // field is 0 along it as far as the face goes, and the crossing
              // is where the face ends, not the corner, or the hollow became a
              // sheet a hair thick. The bracket from the probe to the inside
              // end is halved there, on whether the field is inside beyond the
              // tolerance.
              bool along = false;
              const bool a_off = da >= 0.0f && da < tol, b_off = db >= 0.0f && db < tol;
              if (!beyond && (a_off || b_off) && (a_off ? db : da) <= -tol) {
                const float probe_t = a_off ? TOUCH_PROBE : 1.0f - TOUCH_PROBE;
                along = std::fabs(dist(lerp3(pa, pb, probe_t))) < tol;
                if (along) {
                  float t_out = probe_t, t_in = a_off ? 1.0f : 0.0f, d_in = a_off ? db : da;
                  for (int it = 0; it < CROSSING_FLAT_EVALUATIONS; ++it) {
                    const float tm = a_off ? flat_step(t_out, 0.0f, t_in, d_in, v) : flat_step(t_in, d_in, t_out, 0.0f, v);
                    const float dm = dist(lerp3(pa, pb, tm));
                    if (dm <= -tol) {
                      t_in = tm;
                      d_in = dm;
                    } else {
                      t_out = tm;
                    }
                  }
                  t = 0.5f * (t_out + t_in);
                }
              }
              glm::vec3 p;
              bool found = along || leaves;
              // A step that leaves more than half the distance at the end it
              // came from finds a flat stretch: the edge runs along a face, or
              // the far end's distance is overstated (a cut's field beyond its
              // box), and the line through the ends' distances says nothing of
              // where the surface is; it crept a tenth of a voxel from a
              // hollow's corner, by a twentieth of the edge a step where the
              // distance shrank a little each time. There the bracket is
              // halved instead, or stepped by an end's distance where that
              // goes further, with a few more evaluations.
              bool flat = false;
              int evaluations = found ? 0 : CROSSING_EVALUATIONS;
              for (int it = 0; it < evaluations; ++it) {
                p = lerp3(pa, pb, t);
                const float dp = dist(p);
                if (std::fabs(dp) < tol) {
                  found = true;
                  break;
                }
                const bool lo_side = (dp < 0.0f) == (d_lo < 0.0f);
                const float before = std::fabs(lo_side ? d_lo : d_hi);
                if (!flat && before >= tol && std::fabs(dp) >= CROSSING_FLAT_SHRINK * before) {
                  flat = true;
                  evaluations += CROSSING_FLAT_EVALUATIONS;
                }
                if (lo_side) {
                  t_lo = t;
                  d_lo = dp;
                } else {
                  t_hi = t;
                  d_hi = dp;
                }
                const float sfrac =
                    clamp_nan_kept(d_lo / (d_lo - d_hi), CROSSING_FRACTION_MIN, CROSSING_FRACTION_MAX);
                t = t_lo + (t_hi - t_lo) * sfrac;
                if (flat && it + 1 < evaluations) t = flat_step(t_lo, d_lo, t_hi, d_hi, v);
              }
              if (!found || along || leaves) p = lerp3(pa, pb, t);
              points[n] = p;
              // A corner of distance 0 counted inside (surface_class; its
              // sample may also hold a hair below 0 of its own) may sit on an
              // edge of the solid, where the gradient is that of neither
              // face: the normal of the face this edge leaves through is
              // taken a little way along it, outside.
              left[n] = false;
              creased[n] = false;
              if (!leaves) {
                const glm::vec3 at = beyond ? p
                                     : a_on ? lerp3(pa, pb, SETTLED_NORMAL_STEP)
                                     : b_on ? lerp3(pb, pa, SETTLED_NORMAL_STEP)
                                            : p;
                bool one_face = true;
                normals[n] = tetra_normal(dist, at, normal_eps, one_face);
                creased[n] = !one_face && at == p;
                leaving[n] = normals[n];
              } else {
                // Where the edge ran along a face first, that face's normal is
                // taken a little way from the corner, as above: it keeps
                // sharp the corner of a box whose faces lie on grid planes.
                // The normal of the face the edge leaves through is taken a
                // little way past the crossing, outside, and stands in for it
                // where it is not square to the edge: then it is no face's
                // that holds the edge (on a cut's face inside the body the cut
                // counts only within its box, and the samples on either side
                // read different solids). It stands in too where another
                // crossing's plane parallels it (below).
                normals[n] = tetra_normal(dist, a_on ? lerp3(pa, pb, SETTLED_NORMAL_STEP)
                                                     : lerp3(pb, pa, SETTLED_NORMAL_STEP), normal_eps);
                // Off the face's plane, on its solid's side, by twice the
                // samples' offset: on the plane the samples behind it read
                // another solid, or none (beyond a cylinder's rim, below its
                // base, the culling box's distance), and the normal pointed
                // into the side.
                const glm::vec3 past = lerp3(pa, pb, a_on ? std::fmin(t + SETTLED_NORMAL_STEP, 1.0f)
                                                          : std::fmax(t - SETTLED_NORMAL_STEP, 0.0f));
                const float off = 2.0f * normal_eps;
                leaving[n] = tetra_normal(dist, {past.x - off * normals[n].x, past.y - off * normals[n].y,
                                                 past.z - off * normals[n].z}, normal_eps);
                const glm::vec3 e = pb - pa;
                const float along = normals[n].x * e.x + normals[n].y * e.y + normals[n].z * e.z;
                left[n] = std::fabs(along) < SQUARE_NORMAL * v;
                if (!left[n]) normals[n] = leaving[n];
              }
              if (!known) memo.add(key, {pa, pb, p, normals[n], leaving[n], left[n], creased[n]});
            }
          } else {
            // Cell-local crossing for the averaged vertex.
            const float t = clamp_nan_kept(da / (da - db), 0.0f, 1.0f);
            points[n] = lerp3(corner_offset(e.a), corner_offset(e.b), t);
            left[n] = false;
            creased[n] = false;
          }
          // Edges 0, 4 and 8 start at the cell's lowest corner.
          if (ei % 4 == 0) {
            const int axis = ei / 4;
            own_crossings[axis] = flags.dual_contouring ? points[n][axis] : lo[axis] + v * points[n][axis];
          }
          ++n;
        }

        // One vertex per piece of surface; a cell with one piece uses all its
        // crossings, in edge order, as it always did.
        const uint8_t joins = joined_faces(mask, d, tol);
        int8_t comp[12];
        const int pieces = cell_components(mask, joins, comp);
        SurfaceCell& sc = s.cells[s.ncells++];
        sc.cell = static_cast<uint16_t>(x + cx * (y + cy * z));
        sc.vertex = static_cast<uint16_t>(vertices.size());
        sc.corners = mask;
        sc.joins = static_cast<uint8_t>(joins | (pieces > 1 ? SEVERAL_PIECES : 0));
        PieceRegions regions;
        if (pieces > 1) piece_regions(mask, joins, regions);
        for (int piece = 0; piece < pieces; ++piece) {
          glm::vec3 pp[12], pn[12], pleaving[12];
          int pe[12];
          int m = 0;
          bool pleft[12], pcreased[12];
          for (int k = 0; k < n; ++k) {
            if (pieces > 1 && comp[edge_of[k]] != piece) continue;
            pp[m] = points[k];
            pn[m] = normals[k];
            pe[m] = edge_of[k];
            pleaving[m] = leaving[k];
            pleft[m] = left[k];
            pcreased[m] = creased[k];
            ++m;
          }
          // A crossing where an edge left a face it ran along holds that
          // face's plane. Where another crossing's plane is parallel to it,
          // the two only pull the vertex between them (the face a pocket one
          // voxel deep is cut into, and the pocket's floor, at the pocket's
          // mouth): the plane of the face the edge leaves through stands for
          // it.
          for (int k = 0; k < m; ++k) {
            if (!pleft[k]) continue;
            for (int i = 0; i < m; ++i)
              if (!pleft[i] &&
                  std::fabs(pn[i].x * pn[k].x + pn[i].y * pn[k].y + pn[i].z * pn[k].z) > PARALLEL_NORMALS) {
                pn[k] = pleaving[k];
                break;
              }
          }
          glm::vec3 vert;
          if (flags.dual_contouring) {
            // The vertex from the crossings' planes (normals `pn`), and the
            // rules below; `rank` the directions the planes fix, `planes`
            // whether the vertex is still where they meet, in the cell or
            // beyond it.
            const auto place = [&](const glm::vec3* pn, int& rank, bool& planes) {
              glm::vec3 vert = qef_vertex(pp, pn, m, &rank);
              planes = rank >= 2;
              for (int k = 0; k < m && planes; ++k)
                planes = std::fabs(pn[k].x * (vert.x - pp[k].x) + pn[k].y * (vert.y - pp[k].y) +
                                   pn[k].z * (vert.z - pp[k].z)) <= PLANES_OFF_SURFACE * v;
              // Around a single corner (three crossings), planes meeting far
              // outside the cell tell of a surface that bends round the corner
              // (a hollow or ball about a voxel across), not of a sharp corner:
              // clamped there, the vertex sat in the cell's corner and the
              // hollow became a speck. The crossings' mass point stands for it.
              const float far = QEF_FAR_OUTSIDE * v;
              const bool far_out = vert.x < lo.x - far || vert.y < lo.y - far || vert.z < lo.z - far ||
                                   vert.x > hi.x + far || vert.y > hi.y + far || vert.z > hi.z + far;
              int c = -1;
              if (m == 3) {
                const CellEdge& e0 = CELL_EDGES[pe[0]];
                const auto on = [&](int corner, int k) {
                  return CELL_EDGES[pe[k]].a == corner || CELL_EDGES[pe[k]].b == corner;
                };
                c = on(e0.a, 1) && on(e0.a, 2) ? e0.a : on(e0.b, 1) && on(e0.b, 2) ? e0.b : -1;
              }
              // The diagonal's far end lies on the other side, as every corner
              // of the cell but this one does: the search keeps a bracket,
              // where steps by the distance crept from a corner near a face.
              const auto on_diagonal = [&](int corner) {
                const glm::vec3 pa = corner_point(corner), pb = corner_point(7 - corner);
                float t_lo = 0.0f, d_lo = d[corner], t_hi = 1.0f, d_hi = d[7 - corner];
                for (int it = 0; it < SURFACE_WALK_STEPS; ++it) {
                  // A NaN end (a field that gave none) halves nothing away: the
                  // step keeps to the near end's side of the bracket.
                  const float r = d_lo / (d_lo - d_hi);
                  const float f = r >= DIAGONAL_FRACTION_MIN ? std::fmin(r, 1.0f - DIAGONAL_FRACTION_MIN)
                                                             : DIAGONAL_FRACTION_MIN;
                  const float t = t_lo + (t_hi - t_lo) * f;
                  const float dt = dist(lerp3(pa, pb, t));
                  if ((dt < 0.0f) == (d_lo < 0.0f)) {
                    t_lo = t;
                    d_lo = dt;
                  } else {
                    t_hi = t;
                    d_hi = dt;
                  }
                }
                return lerp3(pa, pb, 0.5f * (t_lo + t_hi));
              };
              if (m == 3 && far_out) {
                vert = mass_point(pp, m);
                planes = false;
                rank = 0;
              } else if (c >= 0) {
                // A lone corner (its six neighbours along the axes on the other
                // side) that the lone-corner rule kept holds a feature a voxel across
                // or more, a ball more than not; planes through three crossings
                // near the corner can meet near it too, off the surface, and the
                // ball became a needle round the corner. The diagonal's point
                // stands for such a vertex where it lies farther from the
                // corner (a box's corner near the grid's stays where the planes
                // put it).
                const int lx = static_cast<int>(x) + (c & 1), ly = static_cast<int>(y) + ((c >> 1) & 1),
                          lz = static_cast<int>(z) + ((c >> 2) & 1);
                const bool side = d[c] < 0.0f;
                const int sx = (c & 1) ? 1 : -1, sy = ((c >> 1) & 1) ? 1 : -1, sz = ((c >> 2) & 1) ? 1 : -1;
                if ((value_at(lx + sx, ly, lz) < 0.0f) != side && (value_at(lx, ly + sy, lz) < 0.0f) != side &&
                    (value_at(lx, ly, lz + sz) < 0.0f) != side) {
                  const glm::vec3 kept{raise_then_lower(vert.x, vlo.x, vhi.x), raise_then_lower(vert.y, vlo.y, vhi.y),
                                       raise_then_lower(vert.z, vlo.z, vhi.z)};
                  if (std::fabs(dist(kept)) >= QEF_OFF_SURFACE * v) {
                    const glm::vec3 pc = corner_point(c);
                    const glm::vec3 q = on_diagonal(c);
                    const auto far2 = [&](const glm::vec3& p) {
                      return (p.x - pc.x) * (p.x - pc.x) + (p.y - pc.y) * (p.y - pc.y) + (p.z - pc.z) * (p.z - pc.z);
                    };
                    if (far2(q) > far2(kept)) {
                      vert = q;
                      planes = false;
                      rank = 0;
                    }
                  }
                }
              }
              // Crossings that all lie on one or two of the cell's faces fall on
              // corners of distance 0: the grid meets the solid only where it
              // touches those faces (a ball resting on a plate through two
              // corners), and nothing holds the vertex off them, so the solid
              // became a fin a hair thick, and a hollow a sheet. Where the
              // crossings' mass point lies off the surface, the solid or the air
              // goes on into the cell: the vertex is where a walk from there
              // into the cell meets the surface.
              glm::vec3 into{0.0f};
              for (int a = 0; a < 3; ++a) {
                bool at_lo = true, at_hi = true;
                for (int k = 0; k < m; ++k) {
                  at_lo = at_lo && std::fabs(pp[k][a] - lo[a]) < tol;
                  at_hi = at_hi && std::fabs(pp[k][a] - hi[a]) < tol;
                }
                into[a] = at_lo ? 1.0f : at_hi ? -1.0f : 0.0f;
              }
              if (into != glm::vec3(0.0f)) {
                // Crossings that all fall on corners of one side (two corners on
                // an edge of a box between grid planes, whose mass point lies on
                // that edge) walk through that side only, from a step off it.
                int side = -2;
                for (int k = 0; k < m && side != -1; ++k) {
                  const CellEdge& e = CELL_EDGES[pe[k]];
                  int at = -1;
                  for (const int corner : {e.a, e.b}) {
                    const glm::vec3 q = corner_point(corner);
                    if (std::fabs(pp[k].x - q.x) < tol && std::fabs(pp[k].y - q.y) < tol &&
                        std::fabs(pp[k].z - q.z) < tol)
                      at = d[corner] < 0.0f ? 1 : 0;
                  }
                  side = at < 0 || (side >= 0 && side != at) ? -1 : at;
                }
                const float len = std::sqrt(into.x * into.x + into.y * into.y + into.z * into.z);
                if (const auto q = walk_to_surface(mass_point(pp, m), {into.x / len, into.y / len, into.z / len},
                                                   side < 0 ? -1 : side)) {
                  vert = *q;
                  planes = false;
                  rank = 0;
                }
              }
              vert = {raise_then_lower(vert.x, vlo.x, vhi.x), raise_then_lower(vert.y, vlo.y, vhi.y),
                      raise_then_lower(vert.z, vlo.z, vhi.z)};
              return vert;
            };
            int rank = 0;
            bool planes = false;
            vert = place(pn, rank, planes);
            // Where two or more planes fix the vertex, the field checks it.
            // Off the surface, the planes of crossings whose normals
            // straddle an edge of the solid are sampled beside it and the
            // vertex placed again, the nearer the surface kept; planes that
            // meet far from the surface put the vertex onto it, by the steps
            // of the averaged vertex's projection, kept in the cell. The
            // field of the cell is exact only in its sign away from the
            // surface (beside a cut, beyond the cut's box, it reads the
            // body's own depth): what it reads there off the surface is read
            // again through the whole program, exact within a cell's reach.
            if (rank >= 2 && !(std::fabs(dist(vert)) <= PLANES_OFF_SURFACE * v)) {
              const float off = PLANES_OFF_SURFACE * v;
              float dv = exact(vert);
              if (!(std::fabs(dv) <= off)) {
                glm::vec3 beside[12];
                bool any = false;
                for (int k = 0; k < m; ++k) {
                  beside[k] = pn[k];
                  if (!pcreased[k]) continue;
                  beside[k] = normal_beside_crease(dist, pp[k], pe[k] / 4, normal_eps);
                  any = true;
                }
                if (any) {
                  int rank2 = 0;
                  bool planes2 = false;
                  const glm::vec3 again = place(beside, rank2, planes2);
                  const float d2 = exact(again);
                  if (std::fabs(d2) < std::fabs(dv)) {
                    vert = again;
                    planes = planes2;
                    dv = d2;
                  }
                }
                // Where the piece holds both sides of a solid or slit
                // thinner than a voxel (crossing edges along one axis leave
                // it both ways), its vertex stands between them, off both,
                // unless its planes meet there.
                bool both_sides = false;
                for (int k = 0; k < m && !both_sides; ++k)
                  for (int l = k + 1; l < m && !both_sides; ++l)
                    both_sides = pe[k] / 4 == pe[l] / 4 &&
                                 (d[CELL_EDGES[pe[k]].a] < 0.0f) != (d[CELL_EDGES[pe[l]].a] < 0.0f);
                if ((planes || !both_sides) && !(std::fabs(dv) <= PLANES_FAR_OFF * v)) {
                  for (int step = 0; step < PROJECT_STEPS; ++step) {
                    const float dp = step == 0 ? dv : exact(vert);
                    const glm::vec3 nrm = tetra_normal(exact, vert, project_eps);
                    vert = {raise_then_lower(vert.x - dp * nrm.x, vlo.x, vhi.x),
                            raise_then_lower(vert.y - dp * nrm.y, vlo.y, vhi.y),
                            raise_then_lower(vert.z - dp * nrm.z, vlo.z, vhi.z)};
                  }
                }
              }
            }
          } else {
            glm::vec3 sum{0.0f};
            for (int k = 0; k < m; ++k) {
              sum.x += pp[k].x;
              sum.y += pp[k].y;
              sum.z += pp[k].z;
            }
            const float fm = static_cast<float>(m);
            vert = {lo.x + v * (sum.x / fm), lo.y + v * (sum.y / fm), lo.z + v * (sum.z / fm)};
            if (flags.project) {
              for (int step = 0; step < PROJECT_STEPS; ++step) {
                const float dp = dist(vert);
                const glm::vec3 nrm = tetra_normal(dist, vert, project_eps);
                vert = {vert.x - dp * nrm.x, vert.y - dp * nrm.y, vert.z - dp * nrm.z};
                vert = {raise_then_lower(vert.x, vlo.x, vhi.x), raise_then_lower(vert.y, vlo.y, vhi.y),
                        raise_then_lower(vert.z, vlo.z, vhi.z)};
              }
            }
          }
          vert = {raise_then_lower(vert.x, vlo.x, vhi.x), raise_then_lower(vert.y, vlo.y, vhi.y),
                  raise_then_lower(vert.z, vlo.z, vhi.z)};
          if (pieces > 1) {
            // Each piece's vertex keeps to its region, so the pieces' fans
            // (the face pass builds every quad of such a cell as one) can
            // never meet.
            const glm::vec3 local{(vert.x - lo.x) / v, (vert.y - lo.y) / v, (vert.z - lo.z) / v};
            const glm::vec3 kept =
                pull_inside(local, regions.centre[piece], regions.plane[piece], regions.planes[piece], VERTEX_INSET);
            if (kept != local) {
              vert = {lo.x + v * kept.x, lo.y + v * kept.y, lo.z + v * kept.z};
              vert = {raise_then_lower(vert.x, vlo.x, vhi.x), raise_then_lower(vert.y, vlo.y, vhi.y),
                      raise_then_lower(vert.z, vlo.z, vhi.z)};
            }
          }
          vertices.push_back(vert);
        }
      }
    }
  }
  return s.ncells > 0;
}

}  // namespace detail

// Meshes brick c. Nothing when the skip test discards the brick (force off) or
// when no cell of it gets a vertex.
template <DistanceField F>
std::optional<BrickResult> mesh_brick(const F& field, const VoxelGrid& grid, const BrickGrid& bricks, uint64_t c,
                                      const MeshFlags& flags, bool force, BrickCounters* counters = nullptr) {
  BrickScratch s;
  if (!detail::mesh_brick_cells(field, grid, bricks, c, flags, force, counters, s)) return std::nullopt;
  const uint32_t cx = s.place.size[0], cy = s.place.size[1], cz = s.place.size[2];
  BrickResult res;
  detail::copy_place(s.place, res.first_cell, res.size);
  res.samples.assign(s.samples, s.samples + static_cast<size_t>(cx + 1) * (cy + 1) * (cz + 1));
  res.cells.assign(static_cast<size_t>(cx) * cy * cz, -1);
  for (size_t i = 0; i < s.ncells; ++i) res.cells[s.cells[i].cell] = s.cells[i].vertex;
  res.surface.assign(s.cells, s.cells + s.ncells);
  res.vertices = *s.vertices;
  return res;
}

// Meshes brick c for the mesh builder: only what its face pass needs.
template <DistanceField F>
std::optional<BrickSurface> mesh_brick_surface(const F& field, const VoxelGrid& grid, const BrickGrid& bricks,
                                               uint64_t c, const MeshFlags& flags, bool force,
                                               BrickCounters* counters = nullptr) {
  BrickScratch s;
  if (!detail::mesh_brick_cells(field, grid, bricks, c, flags, force, counters, s)) return std::nullopt;
  const uint32_t cx = s.place.size[0], cy = s.place.size[1], cz = s.place.size[2];
  BrickSurface res;
  detail::copy_place(s.place, res.first_cell, res.size);
  res.cells.assign(s.cells, s.cells + s.ncells);
  res.crossings.assign(s.crossings, s.crossings + s.ncells);
  res.vertices.assign(s.vertices->begin(), s.vertices->end());
  for (size_t i = 0; i < s.ncells; ++i) {
    const uint32_t k = s.cells[i].cell;
    const uint32_t x = k % cx, y = (k / cx) % cy, z = k / (cx * cy);
    res.faces |= static_cast<uint8_t>((x == 0 ? 1u : 0u) | (x == cx - 1 ? 2u : 0u) | (y == 0 ? 4u : 0u) |
                                      (y == cy - 1 ? 8u : 0u) | (z == 0 ? 16u : 0u) | (z == cz - 1 ? 32u : 0u));
  }
  return res;
}

}  // namespace kvx
