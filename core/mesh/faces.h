#pragma once
// The face pass of the mesh builder: the surface around every grid edge the
// surface crosses, joining the vertices of the four cells around the edge,
// also across brick borders.
//
// Most edges get a quad: two triangles between the four vertices. Where a
// cell holds several pieces of surface, or two cells share a face whose
// corners alternate inside and outside (two sheets cross it), the edge gets a
// fan instead, around a vertex on the edge at its crossing: between the
// vertices of two neighbouring cells the fan passes through a vertex on their
// shared face, kept in the part of the face its sheet cuts off and in the
// regions of the cells' pieces (piece_regions). Inside every cell the surface
// of such edges is then a fan from the piece's vertex to points on the
// cell's border that no other piece reaches, so the pieces of one cell, and
// the sheets across one face, can never meet or cross; and every quad lies
// in the four cells around its edge, whose only piece is its own: pieces of
// surface that are not joined (different shells among them) never cross.
// Both edges of a face's sheet compute its face vertex from the same two
// vertices and get the same bits, and welding makes them one.
//
// A quad takes the split whose triangles neither fold over each other seen
// along the edge nor are slivers nor bend sharply (sound_split); where
// neither split is sound, it is a fan around the edge's crossing too (with no
// face vertices). Within one sheet that keeps quads from folding over their
// neighbours where the surface turns sharply, though it does not rule it out.
// The shorter diagonal goes first, unless it leaves a cap (a vertex almost
// on the diagonal, as along a sharp edge whose cells' vertices lie nearly on
// one line): a cap's side faces whichever way rounding puts it, and the
// surface on the edge's other side can reach through it. A split is not
// sound either where its diagonal carries the surface across a face into
// the part of it that belongs to the face's other crossing edge
// (split_strays): where a solid meets a face on or near a grid plane, the
// surfaces of two edges from one corner pass within a hair of each other.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/vec3.hpp>

#include "mesh/brick.h"
#include "mesh/grid.h"
#include "mesh/records.h"

namespace kvx {

// Triangles lower than this (times the voxel) are not built where another
// way of building the quad avoids them.
constexpr float THIN_TRIANGLE_VOXELS = 1e-3f;
// A quad whose shorter diagonal leaves a triangle lower than this (times the
// voxel) takes the other diagonal when that one's split is sound and has no
// such triangle.
constexpr float CAP_TRIANGLE_VOXELS = 1.0f / 64.0f;
// The least cosine of the angle between the normals of a quad's two
// triangles (about 37°); a sharper bend makes the quad a fan.
constexpr float BEND_COS_MIN = 0.8f;

namespace detail {

using BrickSlot = std::unique_ptr<BrickSurface>;

inline float dist2(const glm::vec3& a, const glm::vec3& b) {
  const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return dx * dx + dy * dy + dz * dz;
}

// Per corner mask, bit f set: face f's corners alternate inside and outside.
struct AlternatingFaces {
  uint8_t of[256] = {};
};
constexpr AlternatingFaces make_alternating_faces() {
  AlternatingFaces t;
  for (int m = 0; m < 256; ++m)
    for (int f = 0; f < 6; ++f) {
      const uint8_t* c = CELL_FACES[f].corner;
      const bool i0 = (m >> c[0]) & 1, i1 = (m >> c[1]) & 1, i2 = (m >> c[2]) & 1, i3 = (m >> c[3]) & 1;
      if (i0 == i2 && i1 == i3 && i0 != i1) t.of[m] = static_cast<uint8_t>(t.of[m] | (1u << f));
    }
  return t;
}
inline constexpr AlternatingFaces ALTERNATING_FACES = make_alternating_faces();

inline glm::vec3 cross3(const glm::vec3& a, const glm::vec3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Whether a quad split along p0–p2 into (p0, p1, p2) and (p0, p2, p3) is
// sound: both triangles, seen along the grid edge's axis, turn the way `way`
// does (the quad winds once around the edge seen so; otherwise the two fold
// over each other), neither is lower than about `thin` (twice its area below
// that times its longest side), and the normals of the two meet at no more than
// the angle BEND_COS_MIN allows (at a sharper bend the two triangles stand far
// from the fan through the edge's crossing and can fold over the quads
// around them).
inline bool sound_split(const glm::vec3& p0, const glm::vec3& p1, const glm::vec3& p2, const glm::vec3& p3, int axis,
                        float way, float thin) {
  const glm::vec3 e1 = p1 - p0, e2 = p2 - p0, e3 = p3 - p0;
  const glm::vec3 n1 = cross3(e1, e2), n2 = cross3(e2, e3);
  if (!(n1[axis] * way > 0.0f && n2[axis] * way > 0.0f)) return false;
  const float nn1 = glm::dot(n1, n1), nn2 = glm::dot(n2, n2), n12 = glm::dot(n1, n2);
  if (!(n12 > 0.0f && n12 * n12 >= BEND_COS_MIN * BEND_COS_MIN * nn1 * nn2)) return false;
  // The sum of the squared sides stands in for the longest one squared (it
  // is at most three times that).
  const glm::vec3 e12 = p2 - p1, e23 = p3 - p2;
  const float l2 = glm::dot(e2, e2), thin2 = thin * thin;
  return nn1 >= thin2 * (glm::dot(e1, e1) + l2 + glm::dot(e12, e12)) &&
         nn2 >= thin2 * (glm::dot(e3, e3) + l2 + glm::dot(e23, e23));
}

// The regions of the piece of cell sc that serves its edge e, as planes of
// a local space where the cell's own local coordinates are x + shift (the
// space of the cell one step lower: shift −1 along that axis); none when the
// cell has one piece.
inline int region_planes(const SurfaceCell& sc, int e, const glm::vec3& shift, CellPlane* out) {
  if (!(sc.joins & SEVERAL_PIECES)) return 0;
  PieceRegions r;
  piece_regions(sc.corners, sc.joins & 0x3f, r);
  int8_t comp[12];
  cell_components(sc.corners, sc.joins & 0x3f, comp);
  const int p = comp[e] < 0 ? 0 : comp[e];
  for (int k = 0; k < r.planes[p]; ++k) out[k] = CellPlane{r.plane[p][k].a, r.plane[p][k].b - glm::dot(r.plane[p][k].a, shift)};
  return r.planes[p];
}

// The vertex where a fan passes from the lower cell L (vertex vl, lowest
// corner at lmin) to the next cell U along axis b (vertex vu) through their
// shared face, for the sheet that crosses L's edge el and U's edge eu: where
// the segment between the vertices meets the face, kept off the face's
// border, in the corner of the face the sheet cuts off (when it cuts one
// off), and in the regions of both cells' pieces. `plane` is the face's
// coordinate along b.
inline glm::vec3 face_vertex(const glm::vec3& vl, const glm::vec3& vu, const glm::vec3& lmin, float voxel, int b,
                             float plane, const SurfaceCell& L, int el, const SurfaceCell& U, int eu) {
  const int f = 2 * b + 1;  // L's face towards U
  const CellFace& face = CELL_FACES[f];
  int k0 = 0;
  while (k0 < 3 && face.edge[k0] != el) ++k0;
  bool inside[4];
  int crossing[4], n = 0;
  for (int k = 0; k < 4; ++k) inside[k] = (L.corners >> face.corner[k]) & 1;
  for (int k = 0; k < 4; ++k)
    if (inside[k] != inside[(k + 1) % 4]) crossing[n++] = k;
  // The face corner the sheet cuts off, or −1 when it runs across the face.
  int cut = -1;
  if (n == 4) {
    const bool join = (L.joins >> f) & 1;
    cut = inside[k0] != join ? k0 : (k0 + 1) % 4;
  } else {
    const int k1 = crossing[0] == k0 ? crossing[1] : crossing[0];
    if (k1 == (k0 + 1) % 4) cut = k1;
    if (k1 == (k0 + 3) % 4) cut = k0;
  }

  CellPlane planes[12];
  int np = 0;
  glm::vec3 target{0.5f, 0.5f, 0.5f};
  target[b] = 1.0f;
  for (int a = 0; a < 3; ++a) {
    if (a == b) continue;
    glm::vec3 axis(0.0f);
    axis[a] = 1.0f;
    planes[np++] = {-axis, 0.0f};
    planes[np++] = {axis, 1.0f};
  }
  if (cut >= 0) {
    // Within L1 distance 1 of the cut corner, on the face.
    const glm::vec3 s = corner_offset(face.corner[cut]);
    CellPlane t{glm::vec3(0.0f), 1.0f};
    for (int a = 0; a < 3; ++a) {
      if (a == b) continue;
      t.a[a] = s[a] == 0.0f ? 1.0f : -1.0f;
      t.b -= s[a];
    }
    planes[np++] = t;
    target = (s + corner_offset(face.corner[(cut + 1) % 4]) + corner_offset(face.corner[(cut + 3) % 4])) / 3.0f;
  }
  glm::vec3 down(0.0f);
  down[b] = -1.0f;
  np += region_planes(L, el, glm::vec3(0.0f), planes + np);
  np += region_planes(U, eu, down, planes + np);

  const float t = (plane - vl[b]) / (vu[b] - vl[b]);
  glm::vec3 p = vl + t * (vu - vl);
  p[b] = plane;
  const glm::vec3 local = (p - lmin) / voxel;
  glm::vec3 at = local;
  at[b] = 1.0f;
  const glm::vec3 kept = pull_inside(at, target, planes, np, VERTEX_INSET);
  if (kept == at) return p;
  glm::vec3 out = lmin + voxel * kept;
  out[b] = plane;
  return out;
}

// Per axis b, the corners of a cell (its corner bits) and the slot k of a
// crossing edge in the edge list of the cell's upper face along b: the face
// corner (in CELL_FACES order) the sheet through that edge cuts off, -1 when
// it runs across the face or the face's corners alternate; slot[b][e]: the
// slot of cell edge e on that face.
struct FaceCuts {
  int8_t cut[3][256][4] = {};
  int8_t slot[3][12] = {};
};
constexpr FaceCuts make_face_cuts() {
  FaceCuts t;
  for (int b = 0; b < 3; ++b) {
    const CellFace& face = CELL_FACES[2 * b + 1];
    for (int k = 0; k < 4; ++k) t.slot[b][face.edge[k]] = static_cast<int8_t>(k);
    for (int corners = 0; corners < 256; ++corners)
      for (int k0 = 0; k0 < 4; ++k0) {
        int crossing[4] = {}, n = 0;
        for (int k = 0; k < 4; ++k)
          if (((corners >> face.corner[k]) & 1) != ((corners >> face.corner[(k + 1) % 4]) & 1)) crossing[n++] = k;
        int cut = -1;
        if (n == 2 && (crossing[0] == k0 || crossing[1] == k0)) {
          const int k1 = crossing[0] == k0 ? crossing[1] : crossing[0];
          cut = k1 == (k0 + 1) % 4 ? k1 : (k1 == (k0 + 3) % 4 ? k0 : -1);
        }
        t.cut[b][corners][k0] = static_cast<int8_t>(cut);
      }
  }
  return t;
}
inline constexpr FaceCuts FACE_CUTS = make_face_cuts();

// The corner of cell L's upper face along axis b that the sheet crossing L's
// edge el cuts off (index into CELL_FACES corner order), -1 when the sheet
// runs across the face.
inline int face_cut_corner(const SurfaceCell& L, int b, int el) {
  return FACE_CUTS.cut[b][L.corners][FACE_CUTS.slot[b][el]];
}

// Whether the segment from vertex vl of the lower cell L (lowest corner lmin)
// to vertex vu of the next cell along axis b meets their shared face (at
// coordinate `plane`) within it but far from the corner `cut` the sheet cuts
// off: past the line through the midpoints of the face's two uncrossed edges.
// The quads around the face's two crossing edges both hold that segment, and
// there they fold over each other. Nearer the cut corner they do not; a
// segment that misses the face is the neighbouring face's question. The
// distance from the cut corner along the face is linear along the segment, so
// where neither vertex is that far the segment is not either.
inline bool segment_strays(const glm::vec3& vl, const glm::vec3& vu, const glm::vec3& lmin, float voxel, int b,
                           float plane, int cut) {
  const float *l = &vl.x, *h = &vu.x, *m = &lmin.x;
  const int u = b == 2 ? 0 : b + 1, w = b == 0 ? 2 : b - 1;
  const uint8_t c = CELL_FACES[2 * b + 1].corner[cut];
  const bool su = (c >> u) & 1, sw = (c >> w) & 1;
  const float far = (1.5f - VERTEX_INSET) * voxel;
  const auto reach = [&](const float* v) {
    return (su ? m[u] + voxel - v[u] : v[u] - m[u]) + (sw ? m[w] + voxel - v[w] : v[w] - m[w]);
  };
  if (!(reach(l) > far) && !(reach(h) > far)) return false;
  const float t = (plane - l[b]) / (h[b] - l[b]);
  const float lu = (l[u] + t * (h[u] - l[u]) - m[u]) / voxel;
  const float lw = (l[w] + t * (h[w] - l[w]) - m[w]) / voxel;
  const float lo = VERTEX_INSET, hi = 1.0f - VERTEX_INSET;
  if (!(lu >= lo && lu <= hi && lw >= lo && lw <= hi)) return false;
  const float du = su ? 1.0f - lu : lu, dw = sw ? 1.0f - lw : lw;
  return du + dw > 1.5f - VERTEX_INSET;
}

// New vertices of a fan in the indices brick_faces emits: NEW_VERTEX + k is
// the k-th of the positions it passes along.
constexpr uint32_t NEW_VERTEX = 0xFFFFFFF0u;

// How the surface around one edge is built, in a byte: bits 0–3 the sides
// that pass through a face vertex, bits 4–5 the quad's split (0: a fan).
constexpr uint8_t SPLIT_BD = 1u << 4, SPLIT_AC = 2u << 4;

// Per axis: the four cells around the edge (offsets from the cell), the
// edge's number in each of them, and per side (cells i, i + 1) the lower
// cell of the two and its face towards the other.
struct Around {
  int off[4][3];
  int edge[4];
  int side_lower[4];  // 0: cell i is the lower one, 1: cell i + 1
  int side_face[4];   // the lower cell's + face (1, 3 or 5)
};
inline constexpr Around AROUND[3] = {
    {{{0, -1, -1}, {0, 0, -1}, {0, 0, 0}, {0, -1, 0}}, {3, 2, 0, 1}, {0, 0, 1, 1}, {3, 5, 3, 5}},
    {{{-1, 0, -1}, {-1, 0, 0}, {0, 0, 0}, {0, 0, -1}}, {7, 5, 4, 6}, {0, 0, 1, 1}, {5, 1, 5, 1}},
    {{{-1, -1, 0}, {0, -1, 0}, {0, 0, 0}, {-1, 0, 0}}, {11, 10, 8, 9}, {0, 0, 1, 1}, {1, 3, 1, 3}},
};
inline constexpr int OTHER_END[3] = {1, 2, 4};  // corner at the far end of the x, y, z edge

// Whether the quad around the edge at grid corner g (position E) along
// `axis`, split along the diagonal from cell i to cell i + 2 (vertices at[],
// cells in AROUND order), reaches across a face into the part of it that
// belongs to the face's other crossing edge. Seen on a face that holds the
// edge, the surface around each crossing edge of the face meets it from the
// point S where the segment between the two cells' vertices crosses it, and
// a fan keeps within the triangle of S and its edge's ends; two edges' parts
// of the face meet only at S, so their surfaces never cross there. A quad's
// diagonal passes through the quarter of one of the other two cells, and on
// that cell's two faces by the edge the split's far triangle runs from the
// edge to where the diagonal meets the face: there the surface may stray
// out of its edge's part, over the other edge's, where the two fold over
// each other.
inline bool split_strays(float voxel, const glm::vec3* const at[4], const glm::vec3& E, int axis, int i) {
  const Around& ar = AROUND[axis];
  const int u = (axis + 1) % 3, w = (axis + 2) % 3;
  const glm::vec3 &p0 = *at[i], &p2 = *at[i + 2];
  for (const int bax : {u, w}) {
    const int o = bax == u ? w : u;
    // Where the diagonal meets the plane of the faces along bax through the edge.
    const float den = p2[bax] - p0[bax];
    if (!(den != 0.0f)) continue;
    const float s = (E[bax] - p0[bax]) / den;
    if (!(s > 0.0f && s < 1.0f)) continue;
    const glm::vec3 D = p0 + s * (p2 - p0);
    // The cell whose quarter the diagonal passes through there, and the one
    // across that face from it.
    int k = -1, n = -1;
    for (const int j : {(i + 1) % 4, (i + 3) % 4})
      if ((ar.off[j][o] == 0) == (D[o] > E[o])) k = j;
    if (k < 0) continue;
    for (const int j : {(k + 1) % 4, (k + 3) % 4})
      if (ar.off[j][o] == ar.off[k][o]) n = j;
    const glm::vec3 &vk = *at[k], &vn = *at[n];
    const float dd = vn[bax] - vk[bax];
    if (!(dd != 0.0f)) continue;
    const glm::vec3 S = vk + ((E[bax] - vk[bax]) / dd) * (vn - vk);
    // D within the triangle of S and the edge's ends, on the face.
    const float ex0 = E[axis], ex1 = E[axis] + voxel, ey = E[o];
    const auto turn = [&](float px, float py, float qx, float qy) {
      return (qx - px) * (D[o] - py) - (qy - py) * (D[axis] - px);
    };
    const float t0 = turn(ex0, ey, ex1, ey), t1 = turn(ex1, ey, S[axis], S[o]), t2 = turn(S[axis], S[o], ex0, ey);
    const bool inside = (t0 >= 0.0f && t1 >= 0.0f && t2 >= 0.0f) || (t0 <= 0.0f && t1 <= 0.0f && t2 <= 0.0f);
    if (!inside) return true;
  }
  return false;
}

// How the surface around the crossing edge at grid corner g (position E)
// along `axis` is built (the byte brick_faces keeps): cell[i] and q[i] are
// the four cells around it and their vertices, in AROUND order.
inline uint8_t decide_build(const VoxelGrid& grid, const std::vector<glm::vec3>& positions, const glm::vec3& E,
                            const uint32_t g[3], int axis, const SurfaceCell* const cell[4], const uint32_t q[4]) {
  const Around& ar = AROUND[axis];
  // Sides (cells s, s + 1) that pass through a face vertex: a cell of
  // several pieces, or a face crossed by two sheets. Also a side whose two
  // vertices' segment meets their face far from the corner its sheet cuts
  // off (segment_strays): both crossing edges of that face ask the same
  // question of the same vertices.
  uint8_t through = 0;
  for (int s = 0; s < 4; ++s) {
    const int lo = ar.side_lower[s] == 0 ? s : (s + 1) % 4, hi = ar.side_lower[s] == 0 ? (s + 1) % 4 : s;
    const SurfaceCell& L = *cell[lo];
    const SurfaceCell& U = *cell[hi];
    bool side = ((L.joins | U.joins) & SEVERAL_PIECES) || ((ALTERNATING_FACES.of[L.corners] >> ar.side_face[s]) & 1);
    const int bax = ar.side_face[s] / 2;
    const int cut = side ? -1 : face_cut_corner(L, bax, ar.edge[lo]);
    if (cut >= 0) {
      const glm::vec3 lmin = corner_position(grid, g[0] + static_cast<uint32_t>(ar.off[lo][0]),
                                             g[1] + static_cast<uint32_t>(ar.off[lo][1]),
                                             g[2] + static_cast<uint32_t>(ar.off[lo][2]));
      side = segment_strays(positions[q[lo]], positions[q[hi]], lmin, grid.voxel, bax, E[bax], cut);
    }
    through = static_cast<uint8_t>(through | (side ? 1u << s : 0u));
  }
  if (through != 0) return through;
  // The shorter diagonal (a–c on a tie) when its split is sound
  // (sound_split), else the other one's, else a fan; first without cap
  // triangles (CAP_TRIANGLE_VOXELS), then without thin ones.
  const bool in0 = cell[2]->corners & 1u;
  const uint32_t a = q[0], b = q[1], cc = q[2], d = q[3];
  const uint32_t P = in0 ? b : d, Q = in0 ? d : b;
  const float thin = THIN_TRIANGLE_VOXELS * grid.voxel, cap = CAP_TRIANGLE_VOXELS * grid.voxel;
  const glm::vec3 &pa = positions[a], &pP = positions[P], &pc = positions[cc], &pQ = positions[Q];
  const int u = (axis + 1) % 3, w = (axis + 2) % 3;
  // The way the quad turns around the edge, seen along it.
  const float way = (pP[u] - pa[u]) * (E[w] - pa[w]) - (pP[w] - pa[w]) * (E[u] - pa[u]);
  const bool bd = dist2(positions[b], positions[d]) < dist2(positions[a], positions[cc]);
  const glm::vec3* const at[4] = {&positions[a], &positions[b], &positions[cc], &positions[d]};
  // Whether each diagonal strays (split_strays), asked once: 0 not yet, 1 no, 2 yes.
  uint8_t strays[2] = {0, 0};
  const auto keeps = [&](int i) {
    if (strays[i] == 0) strays[i] = split_strays(grid.voxel, at, E, axis, i) ? 2 : 1;
    return strays[i] == 1;
  };
  const auto sound_bd = [&](float low) { return sound_split(pP, pc, pQ, pa, axis, way, low) && keeps(1); };
  const auto sound_ac = [&](float low) { return sound_split(pa, pP, pc, pQ, axis, way, low) && keeps(0); };
  const uint8_t shorter = bd ? SPLIT_BD : SPLIT_AC, longer = bd ? SPLIT_AC : SPLIT_BD;
  if (bd ? sound_bd(cap) : sound_ac(cap)) return shorter;
  if (bd ? sound_ac(cap) : sound_bd(cap)) return longer;
  if (bd ? sound_bd(thin) : sound_ac(thin)) return shorter;
  if (bd ? sound_ac(thin) : sound_bd(thin)) return longer;
  return 0;
}

// The surface around every edge whose lower end is the lowest corner of a
// surface cell of brick c, in cell order and x, y, z order per cell:
// emit(idx, count, added, nadded) with `count` indices of triangles wound
// counter-clockwise seen from outside, six for a quad (a, P, Q, P, c, Q) or
// (a, P, c, a, c, Q), and the positions of the vertices a fan adds.
// Positions are the gathered mesh positions.
//
// Counting (`count_only`), each edge's build is decided and kept in the
// brick's `builds`, and emit gets only the counts (no indices, no added
// positions); the run that writes then reads the decisions back: they
// depend on nothing but the positions and cells both runs see.
template <class Emit>
void brick_faces(const VoxelGrid& grid, const BrickGrid& bg, const std::vector<BrickSlot>& results,
                 const std::vector<uint32_t>& vertex_base, const std::vector<glm::vec3>& positions, uint64_t c,
                 bool count_only, Emit&& emit) {
  BrickSurface& br = *results[c];
  if (count_only) br.builds.assign(3 * br.cells.size(), 0);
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
      const glm::vec3 E = corner_position(grid, g[0], g[1], g[2]);
      uint8_t& build = br.builds[3 * static_cast<size_t>(&sc - br.cells.data()) + static_cast<size_t>(axis)];
      if (count_only) build = decide_build(grid, positions, E, g, axis, cell, q);
      const int split = build >> 4;
      if (split != 0) {
        uint32_t idx[6];
        if (split == 1) {
          idx[0] = a, idx[1] = P, idx[2] = Q, idx[3] = P, idx[4] = cc, idx[5] = Q;
        } else {
          idx[0] = a, idx[1] = P, idx[2] = cc, idx[3] = a, idx[4] = cc, idx[5] = Q;
        }
        emit(idx, 6, nullptr, 0);
        continue;
      }
      const int through = build & 0xf;
      if (count_only) {
        const int sides = 4 + std::popcount(static_cast<unsigned>(through));
        emit(nullptr, 3 * sides, nullptr, sides - 3);
        continue;
      }
      // A fan around the edge's crossing, kept off the edge's ends and in
      // the regions of the pieces around it.
      uint32_t idx[24];
      glm::vec3 added[5];
      int nadded = 0;
      {
        const float inset = VERTEX_INSET;
        float tlo = inset, thi = 1.0f - inset;
        float t = (br.crossings[static_cast<size_t>(&sc - br.cells.data())][axis] - E[axis]) / grid.voxel;
        for (int i = 0; i < 4; ++i) {
          CellPlane planes[3];
          const int np = region_planes(*cell[i], ar.edge[i], glm::vec3(0.0f), planes);
          const glm::vec3 from = corner_offset(CELL_EDGES[ar.edge[i]].a);
          for (int k = 0; k < np; ++k) {
            // a·(from + t·axis) ≤ b − inset along the edge
            const float slope = planes[k].a[axis], at0 = planes[k].at(from) + inset;
            if (slope > 0.0f) thi = std::fmin(thi, -at0 / slope);
            if (slope < 0.0f) tlo = std::fmax(tlo, -at0 / slope);
          }
        }
        if (!(tlo <= thi)) {
          tlo = inset;
          thi = 1.0f - inset;
        }
        t = t < tlo ? tlo : (t > thi ? thi : t);  // NaN stays: the midpoint below
        if (!(t == t)) t = 0.5f;
        glm::vec3 x = E;
        x[axis] = E[axis] + t * grid.voxel;
        added[nadded++] = x;
      }
      uint32_t ring[8];
      int nring = 0;
      for (int s = 0; s < 4; ++s) {
        ring[nring++] = q[s];
        if (!((through >> s) & 1)) continue;
        const int lo = ar.side_lower[s] == 0 ? s : (s + 1) % 4, hi = ar.side_lower[s] == 0 ? (s + 1) % 4 : s;
        const int f = ar.side_face[s], bax = f / 2;
        uint32_t lcell[3] = {g[0] + static_cast<uint32_t>(ar.off[lo][0]), g[1] + static_cast<uint32_t>(ar.off[lo][1]),
                             g[2] + static_cast<uint32_t>(ar.off[lo][2])};
        added[nadded] = face_vertex(positions[q[lo]], positions[q[hi]], corner_position(grid, lcell[0], lcell[1], lcell[2]),
                                    grid.voxel, bax, E[bax], *cell[lo], ar.edge[lo], *cell[hi], ar.edge[hi]);
        ring[nring++] = NEW_VERTEX + static_cast<uint32_t>(nadded++);
      }
      if (!in0) std::reverse(ring + 1, ring + nring);
      for (int k = 0; k < nring; ++k) {
        idx[3 * k] = ring[k];
        idx[3 * k + 1] = ring[(k + 1) % nring];
        idx[3 * k + 2] = NEW_VERTEX;
      }
      emit(idx, 3 * nring, added, nadded);
    }
  }
}

}  // namespace detail
}  // namespace kvx
