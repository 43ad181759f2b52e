#pragma once
// The face pass of the mesh builder: one quad for every grid edge the surface
// crosses, joining the vertices of the four cells around it, also across
// brick borders.
//
// Where two cells share a face whose corners alternate inside and outside,
// and each of them has one piece of surface passing that face twice (a ridge
// or a groove thinner than a cell, running across the face), the four quads
// of the face's crossing edges all join the same two vertices: an edge of
// four triangles. The face pass reports such sides, and split_double_edges
// gives each of the two sheets its own vertex between them.
#include <cstdint>
#include <memory>
#include <vector>

#include <glm/vec3.hpp>

#include "mesh/brick.h"
#include "mesh/grid.h"
#include "mesh/records.h"

namespace kvx {

// One triangle side that lies across a face crossed twice by one piece in
// both cells: the two vertices (lower cell first), the triangle, and which of
// the face's two sheets it belongs to (the face corner that sheet cuts off).
struct DoubleSide {
  uint32_t lower = 0, upper = 0;
  uint64_t triangle = 0;
  uint32_t sheet = 0;
};

// Replaces every edge that four triangles share across such a face by two
// edges, one per sheet, through a new vertex at the mean of the sheet's two
// triangles. A triangle with such sides is rebuilt once, as a fan from its
// first new vertex (one triangle may hold sides of two such edges). New
// vertices come in the order of the sorted sides, new triangles in triangle
// order, so the result does not depend on thread count.
void split_double_edges(Mesh& mesh, std::vector<DoubleSide>& sides);

namespace detail {

using BrickSlot = std::unique_ptr<BrickSurface>;

inline float dist2(const glm::vec3& a, const glm::vec3& b) {
  const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return dx * dx + dy * dy + dz * dz;
}

// A quad side across a face crossed twice by one piece in both cells.
struct QuadDouble {
  uint32_t lower, upper, sheet;
};

// Whether the four crossing edges of face f of cell sc all serve one vertex.
inline bool one_piece_on_face(const SurfaceCell& sc, int f) {
  if (!(sc.joins & SEVERAL_PIECES)) return true;
  int8_t comp[12];
  cell_components(sc.corners, sc.joins & 0x3f, comp);
  const uint8_t* e = CELL_FACES[f].edge;
  return comp[e[0]] == comp[e[1]] && comp[e[1]] == comp[e[2]] && comp[e[2]] == comp[e[3]];
}

inline bool alternating_face(uint8_t corners, int f) {
  const uint8_t* c = CELL_FACES[f].corner;
  const bool i0 = (corners >> c[0]) & 1, i1 = (corners >> c[1]) & 1, i2 = (corners >> c[2]) & 1,
             i3 = (corners >> c[3]) & 1;
  return i0 == i2 && i1 == i3 && i0 != i1;
}

// The quads whose generating edge starts in a surface cell of brick c, in
// cell order, each as its six indices: emit(idx, doubles, count) with idx
// (a, P, Q, P, c, Q) or the other split, and the quad's sides across doubly
// crossed faces. Positions are the gathered mesh positions.
template <class Emit>
void brick_faces(const BrickGrid& bg, const std::vector<BrickSlot>& results, const std::vector<uint32_t>& vertex_base,
                 const std::vector<glm::vec3>& positions, uint64_t c, Emit&& emit) {
  const BrickSurface& br = *results[c];
  const uint32_t cx = br.size[0], cy = br.size[1];
  const uint64_t nb = bg.count();

  // Most quads join cells of this brick: a table by cell index finds them
  // (the slot of the surface cell plus one, 0 for none); cells of the
  // neighbours are searched for.
  struct OwnCells {
    uint16_t slot[BRICK_CELLS * BRICK_CELLS * BRICK_CELLS] = {};
  };
  thread_local OwnCells own;
  struct Clear {
    const BrickSurface& br;
    ~Clear() {
      for (const SurfaceCell& s : br.cells) own.slot[s.cell] = 0;
    }
  } clear{br};
  for (size_t i = 0; i < br.cells.size(); ++i) own.slot[br.cells[i].cell] = static_cast<uint16_t>(i + 1);

  // The surface cell at grid cell (gx, gy, gz) and its brick's vertex base.
  auto lookup = [&](uint32_t gx, uint32_t gy, uint32_t gz, const SurfaceCell*& out, uint32_t& base) -> bool {
    const uint64_t bi = (gx / BRICK_CELLS) + uint64_t{bg.i} * ((gy / BRICK_CELLS) + uint64_t{bg.j} * (gz / BRICK_CELLS));
    if (bi == c) {
      const uint16_t k = own.slot[(gx - br.first_cell[0]) + cx * ((gy - br.first_cell[1]) + cy * (gz - br.first_cell[2]))];
      out = k ? &br.cells[k - 1] : nullptr;
      base = vertex_base[c];
      return out != nullptr;
    }
    if (bi >= nb || !results[bi]) return false;
    const BrickSurface& r = *results[bi];
    const uint32_t lx = gx - r.first_cell[0], ly = gy - r.first_cell[1], lz = gz - r.first_cell[2];
    if (lx >= r.size[0] || ly >= r.size[1] || lz >= r.size[2]) return false;
    out = r.find(lx, ly, lz);
    base = vertex_base[bi];
    return out != nullptr;
  };

  // Per axis: the four cells around the edge (offsets from the cell), the
  // edge's number in each of them, and per side (cells i, i + 1) the lower
  // cell of the two and its face towards the other.
  struct Around {
    int off[4][3];
    int edge[4];
    int side_lower[4];  // 0: cell i is the lower one, 1: cell i + 1
    int side_face[4];   // the lower cell's + face (1, 3 or 5)
  };
  static constexpr Around AROUND[3] = {
      {{{0, -1, -1}, {0, 0, -1}, {0, 0, 0}, {0, -1, 0}}, {3, 2, 0, 1}, {0, 0, 1, 1}, {3, 5, 3, 5}},
      {{{-1, 0, -1}, {-1, 0, 0}, {0, 0, 0}, {0, 0, -1}}, {7, 5, 4, 6}, {0, 0, 1, 1}, {5, 1, 5, 1}},
      {{{-1, -1, 0}, {0, -1, 0}, {0, 0, 0}, {-1, 0, 0}}, {11, 10, 8, 9}, {0, 0, 1, 1}, {1, 3, 1, 3}},
  };
  static constexpr int OTHER_END[3] = {1, 2, 4};  // corner at the far end of the x, y, z edge

  for (const SurfaceCell& sc : br.cells) {
    const uint32_t x = sc.cell % cx, y = (sc.cell / cx) % cy, z = sc.cell / (cx * cy);
    const uint32_t g[3] = {br.first_cell[0] + x, br.first_cell[1] + y, br.first_cell[2] + z};
    const bool in0 = sc.corners & 1u;
    for (int axis = 0; axis < 3; ++axis) {
      if (in0 == static_cast<bool>((sc.corners >> OTHER_END[axis]) & 1u)) continue;
      // An edge on the grid's lower border has no cells on its lower side.
      if ((axis != 0 && g[0] < 1) || (axis != 1 && g[1] < 1) || (axis != 2 && g[2] < 1)) continue;
      const Around& ar = AROUND[axis];
      const SurfaceCell* cell[4];
      uint32_t q[4];
      bool all = true;
      for (int i = 0; i < 4 && all; ++i) {
        uint32_t base = 0;
        all = lookup(g[0] + static_cast<uint32_t>(ar.off[i][0]), g[1] + static_cast<uint32_t>(ar.off[i][1]),
                     g[2] + static_cast<uint32_t>(ar.off[i][2]), cell[i], base);
        if (all) q[i] = base + piece_vertex(*cell[i], ar.edge[i]);
      }
      if (!all) continue;
      const uint32_t a = q[0], b = q[1], cc = q[2], d = q[3];
      // The outside is towards the end of the edge whose sample is not negative.
      const uint32_t P = in0 ? b : d, Q = in0 ? d : b;
      uint32_t idx[6];
      if (dist2(positions[b], positions[d]) < dist2(positions[a], positions[cc])) {
        idx[0] = a, idx[1] = P, idx[2] = Q, idx[3] = P, idx[4] = cc, idx[5] = Q;
      } else {
        idx[0] = a, idx[1] = P, idx[2] = cc, idx[3] = a, idx[4] = cc, idx[5] = Q;
      }
      QuadDouble doubles[4];
      int nd = 0;
      for (int s = 0; s < 4; ++s) {
        const int lo = ar.side_lower[s] == 0 ? s : (s + 1) % 4, hi = ar.side_lower[s] == 0 ? (s + 1) % 4 : s;
        const int f = ar.side_face[s];
        const SurfaceCell& L = *cell[lo];
        if (!alternating_face(L.corners, f) || !one_piece_on_face(L, f) || !one_piece_on_face(*cell[hi], f - 1))
          continue;
        // The sheet of this edge: the face corner its segment cuts off. The
        // edge runs from face corner k to k + 1; the segment cuts off the
        // outside one of the two when the inside corners join, else the
        // inside one.
        const CellFace& face = CELL_FACES[f];
        int k = 0;
        while (k < 3 && face.edge[k] != ar.edge[lo]) ++k;
        const bool inside_k = (L.corners >> face.corner[k]) & 1u;
        const bool join = (L.joins >> f) & 1u;
        const uint32_t sheet = static_cast<uint32_t>(inside_k != join ? k : (k + 1) % 4);
        doubles[nd++] = {q[lo], q[hi], sheet};
      }
      emit(idx, doubles, nd);
    }
  }
}

}  // namespace detail
}  // namespace kvx
