#pragma once
// The per-cell geometry of the mesher: corner and edge tables, the tetrahedral
// gradient, and the quadratic-error vertex of dual contouring. Summation orders
// are fixed here so the mesh comes out bit-identical on every run.
#include <cmath>
#include <cstdint>

#include <glm/vec3.hpp>

namespace kvx {

// Corner i of a cell sits at offset (i & 1, (i >> 1) & 1, (i >> 2) & 1).
inline glm::vec3 corner_offset(int i) {
  return {static_cast<float>(i & 1), static_cast<float>((i >> 1) & 1), static_cast<float>((i >> 2) & 1)};
}

struct CellEdge {
  uint8_t a, b;
};
// Four edges along x, four along y, four along z. The order fixes the order of
// the floating-point sums over crossings.
inline constexpr CellEdge CELL_EDGES[12] = {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {0, 2}, {1, 3},
                                            {4, 6}, {5, 7}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};

constexpr float SKIP_MARGIN_VOXELS = 1.0f;
constexpr float CROSSING_TOLERANCE = 1e-5f;  // times the voxel
constexpr int CROSSING_EVALUATIONS = 3;
// More evaluations for a crossing on a flat stretch of the field: the halved
// bracket is then a 256th of the voxel. A stretch is flat where a step leaves
// more than this part of the distance at the end it came from.
constexpr int CROSSING_FLAT_EVALUATIONS = 8;
constexpr float CROSSING_FLAT_SHRINK = 0.5f;
constexpr float CROSSING_FRACTION_MIN = 0.05f;
constexpr float CROSSING_FRACTION_MAX = 0.95f;
constexpr float CROSSING_NORMAL_EPS = 0.01f;  // times the voxel
// Where the distance at a corner is 0, the field is probed this far from it
// towards its neighbours (times the voxel) to tell on which sides of the
// corner the solid lies.
constexpr float TOUCH_PROBE = 1.0f / 64.0f;
// Where a crossing falls on a corner of distance 0 counted inside, its normal
// is taken this far along the edge (times the voxel), outside.
constexpr float SETTLED_NORMAL_STEP = 0.1f;
// A unit normal whose part along an edge is less than this is square to the
// edge: the normal of a face that holds it.
constexpr float SQUARE_NORMAL = 0.01f;
// Unit normals whose dot product exceeds this in size are parallel.
constexpr float PARALLEL_NORMALS = 0.99f;
// A vertex that two or more crossings' planes fix and that lies farther
// than this off the surface (times the voxel) is checked: where a crossing's
// normal was sampled across an edge of the solid a hair from it (a box whose
// face lies a hair past a grid plane), that normal is sampled beside the
// edge and the vertex placed again.
constexpr float PLANES_OFF_SURFACE = 1.0f / 16.0f;
// A vertex still farther off than this (times the voxel) goes onto the
// surface: its planes meet far from any surface the cell holds, past an
// edge or corner the field rounds (a letter's bevelled corner between two
// of its strokes). Nearer, they stand for a rounding a voxel or so across
// as the grid can show it: a ball of air 1.25 voxels across keeps half its
// volume where its vertices stand where the planes meet, a third where
// they stand on its surface.
constexpr float PLANES_FAR_OFF = 0.5f;
// A lone corner nearer the surface than this (times the voxel) may belong to
// a feature less than a voxel across; its size is then measured in at most
// this many steps each way.
constexpr float LONE_FEATURE = 0.5f;
constexpr int LONE_SIZE_STEPS = 16;
// The QEF vertex of a piece around one corner of its cell that lies farther
// outside the cell than this (times the voxel) gives way to the mass point of
// the crossings.
constexpr float QEF_FAR_OUTSIDE = 0.5f;
// The QEF vertex of a piece around a lone corner that lies farther off the
// surface than this (times the voxel) may give way to a point on it; a walk
// to the surface that ends farther off has not met it.
constexpr float QEF_OFF_SURFACE = 1.0f / 16.0f;
// The search along a cell's diagonal keeps each step this part of its
// bracket from either end.
constexpr float DIAGONAL_FRACTION_MIN = 0.1f;
// Where the crossings leave a vertex unplaced (all on the cell's faces, or a
// lone corner's planes meeting off the surface), it is found on the surface
// in at most this many more evaluations.
constexpr int SURFACE_WALK_STEPS = 8;
constexpr int QEF_SWEEPS = 8;
constexpr double QEF_OFF_DIAGONAL_MIN = 1e-12;
constexpr double QEF_EIGEN_MIN = 1e-8;
constexpr double QEF_EIGEN_KEEP = 0.02;
constexpr int PROJECT_STEPS = 2;
constexpr float PROJECT_NORMAL_EPS = 0.1f;  // times the voxel
constexpr float ATTRIBUTE_NORMAL_EPS = 0.25f;  // times the voxel
// How far inside its cell's faces a vertex stays (times the voxel): far more
// than the rounding of a coordinate, far less than anything a print shows.
constexpr float VERTEX_INSET = 1.0f / 256.0f;

// n over its length, whose square is nn; (0, 0, 1) where that fails.
inline glm::vec3 unit_or_up(const glm::vec3& n, float nn) {
  float inv = 1.0f / std::sqrt(nn);
  if (!(inv > 0.0f) || !std::isfinite(inv)) return {0.0f, 0.0f, 1.0f};
  return {n.x * inv, n.y * inv, n.z * inv};
}
// Unit vector from the four tetrahedral samples; exactly (0, 0, 1) when the
// gradient cannot be normalised (zero, infinite or NaN length).
inline glm::vec3 tetra_normal_from(float da, float db, float dc, float dd) {
  glm::vec3 n{da - db - dc + dd, -da - db + dc + dd, -da + db - dc + dd};
  return unit_or_up(n, n.x * n.x + n.y * n.y + n.z * n.z);
}

// Samples d at p + e·(1,−1,−1), p + e·(−1,−1,1), p + e·(−1,1,−1), p + e·(1,1,1)
// in that order.
template <class Dist>
glm::vec3 tetra_normal(Dist&& d, const glm::vec3& p, float e) {
  float da = d(glm::vec3{p.x + e, p.y - e, p.z - e});
  float db = d(glm::vec3{p.x - e, p.y - e, p.z + e});
  float dc = d(glm::vec3{p.x - e, p.y + e, p.z - e});
  float dd = d(glm::vec3{p.x + e, p.y + e, p.z + e});
  return tetra_normal_from(da, db, dc, dd);
}

// The same, and whether the four samples read one face: the gradient they
// give is a distance's, as long as a unit (to within CREASE_RATE). Where
// they straddle an edge of the solid a hair from p, or a face beyond which
// the field is another's (a culling box's), it is shorter or longer.
constexpr float CREASE_RATE = 0.02f;
template <class Dist>
inline glm::vec3 tetra_normal(Dist&& d, const glm::vec3& p, float e, bool& one_face) {
  float da = d(glm::vec3{p.x + e, p.y - e, p.z - e});
  float db = d(glm::vec3{p.x - e, p.y - e, p.z + e});
  float dc = d(glm::vec3{p.x - e, p.y + e, p.z - e});
  float dd = d(glm::vec3{p.x + e, p.y + e, p.z + e});
  const glm::vec3 n{da - db - dc + dd, -da - db + dc + dd, -da + db - dc + dd};
  const float nn = n.x * n.x + n.y * n.y + n.z * n.z, unit = 16.0f * e * e;
  one_face = nn >= (1.0f - CREASE_RATE) * (1.0f - CREASE_RATE) * unit &&
             nn <= (1.0f + CREASE_RATE) * (1.0f + CREASE_RATE) * unit;
  return unit_or_up(n, nn);
}

// The normal at a crossing p on a cell's edge along `axis` whose samples
// straddle an edge of the solid (tetra_normal's one_face false), the other
// face lying a hair from one of the two grid planes through the edge (a
// box whose face lies a hair past a grid plane): the samples are taken
// twice their offset off that plane, on the side where the field goes on as
// at p. The plane is the one across which the field a step either way
// differs the most, and the side the one whose step reads nearer the
// surface.
template <class Dist>
glm::vec3 normal_beside_crease(Dist&& d, const glm::vec3& p, int axis, float e) {
  int best = -1;
  float gap = 0.0f, side = 0.0f;
  for (int b = 0; b < 3; ++b) {
    if (b == axis) continue;
    glm::vec3 up = p, down = p;
    up[b] += 2.0f * e;
    down[b] -= 2.0f * e;
    const float du = std::fabs(d(up)), dd = std::fabs(d(down));
    const float g = std::fabs(du - dd);
    if (g > gap) {
      gap = g;
      best = b;
      side = du < dd ? 1.0f : -1.0f;
    }
  }
  glm::vec3 q = p;
  if (best >= 0) q[best] += side * 2.0f * e;
  return tetra_normal(d, q, e);
}

// The six faces of a cell in FACE_NEIGHBOURS order (−x, +x, −y, +y, −z, +z),
// each with its corners in cyclic order and the edges between them: edge k
// joins corner k and corner k + 1 (mod 4). A face shared by two cells lists
// the same grid corners in the same order from both sides.
struct CellFace {
  uint8_t corner[4];
  uint8_t edge[4];
};
inline constexpr CellFace CELL_FACES[6] = {
    {{0, 2, 6, 4}, {4, 10, 6, 8}},  {{1, 3, 7, 5}, {5, 11, 7, 9}}, {{0, 1, 5, 4}, {0, 9, 2, 8}},
    {{2, 3, 7, 6}, {1, 11, 3, 10}}, {{0, 1, 3, 2}, {0, 5, 1, 4}},  {{4, 5, 7, 6}, {2, 7, 3, 6}},
};

// Bit i set: corner i is inside (distance < 0; NaN is outside).
inline uint8_t corner_mask(const float d[8]) {
  uint8_t m = 0;
  for (int i = 0; i < 8; ++i) m |= static_cast<uint8_t>((d[i] < 0.0f ? 1u : 0u) << i);
  return m;
}

// A corner's weight in the decision below: its distance's size, and no less
// than `floor`, the tolerance within which a corner lies on the surface. A
// corner on a face counted inside holds a hair below 0 and one counted
// outside holds 0, so without the floor two such corners on one diagonal
// weighed less than any pair with a corner off the surface: the inside
// corners connected wherever they stood, and the air under a capsule resting
// on a plate was sealed into a slit. With it, corners on the surface weigh
// alike, whatever hair of rounding their samples hold. NaN stays NaN (it
// never connects).
inline float face_weight(float d, float floor) {
  const float a = std::fabs(d);
  return a < floor ? floor : a;
}

// Faces whose four corners alternate inside and outside hold two pieces of
// the surface, and the samples alone do not say how they pair up. The face's
// bilinear interpolant decides: its inside corners connect across the face
// when the saddle between them is inside, that is when the product of the two
// inside distances exceeds that of the two outside ones (face_weight, with the
// surface tolerance `floor`). Both cells sharing the face multiply the same
// samples, so they agree. Bit f set: face f is such a face and its inside
// corners connect.
inline uint8_t joined_faces(uint8_t mask, const float d[8], float floor) {
  uint8_t joins = 0;
  for (int f = 0; f < 6; ++f) {
    const uint8_t* c = CELL_FACES[f].corner;
    const bool i0 = (mask >> c[0]) & 1, i1 = (mask >> c[1]) & 1, i2 = (mask >> c[2]) & 1, i3 = (mask >> c[3]) & 1;
    if (i0 != i2 || i1 != i3 || i0 == i1) continue;
    const float p02 = face_weight(d[c[0]], floor) * face_weight(d[c[2]], floor);
    const float p13 = face_weight(d[c[1]], floor) * face_weight(d[c[3]], floor);
    const bool connect = i0 ? p02 > p13 : p13 > p02;
    joins |= static_cast<uint8_t>((connect ? 1u : 0u) << f);
  }
  return joins;
}

// The pieces of surface inside a cell: its crossing edges grouped by the
// closed loops they form on the cell's faces (manifold dual contouring gives
// each loop its own vertex). comp[e] is the piece of edge e, or −1 when e does
// not cross; pieces are numbered in the order of their first edge. Returns the
// number of pieces (0 to 4).
int cell_components(uint8_t mask, uint8_t joins, int8_t comp[12]);

// Where the pieces of surface of a cell with several pieces keep to, so that
// no two of them can meet: for every pair of pieces a plane of cell-local
// space (the cell from 0 to 1 on each axis) with all corners of one piece's
// crossing edges on one side and the other's on the other, and no crossing
// edge lying in it. Each piece's vertex, the points where its surface crosses
// the cell's faces and the points on its edges then stay a margin inside the
// piece's side of every such plane. Where no plane keeps the corners apart
// (four corners of one side on a tetrahedron, with two pairs of them joined
// across opposite faces, the two pieces interlocking) the plane keeps apart
// the corners only one of the two pieces reaches, and the pieces' edge points
// keep to it too.
struct CellPlane {
  glm::vec3 a{0.0f};  // components −1, 0 or 1; the piece's side is a·x ≤ b
  float b = 0.0f;
  float at(const glm::vec3& x) const { return a.x * x.x + a.y * x.y + a.z * x.z - b; }
};
struct PieceRegions {
  int pieces = 0;
  CellPlane plane[4][3];  // per piece, one per other piece
  int planes[4] = {0, 0, 0, 0};
  glm::vec3 centre[4];  // per piece: the mean of its crossing edges' midpoints, well inside its region
};
void piece_regions(uint8_t mask, uint8_t joins, PieceRegions& out);

// p moved along the segment towards c until at(p) ≤ −margin for every plane
// (c must keep to them with room to spare).
inline glm::vec3 pull_inside(const glm::vec3& p, const glm::vec3& c, const CellPlane* planes, int n, float margin) {
  float lambda = 0.0f;
  for (int i = 0; i < n; ++i) {
    const float sp = planes[i].at(p) + margin;
    if (!(sp > 0.0f)) continue;
    const float sc = planes[i].at(c) + margin;
    lambda = std::fmax(lambda, sp / (sp - sc));
  }
  if (lambda == 0.0f) return p;
  lambda = std::fmin(lambda, 1.0f);
  return {p.x + lambda * (c.x - p.x), p.y + lambda * (c.y - p.y), p.z + lambda * (c.z - p.z)};
}

// The dual-contouring vertex of up to twelve crossings (points and unit
// normals): the mass point plus the least-squares offset of the normal
// equations, solved by Jacobi rotations and a truncated pseudo-inverse. Not
// yet clamped to the cell. `rank`, when given, is the number of directions
// the crossings' planes fix (1 on a face, 2 along an edge, 3 at a corner).
glm::vec3 qef_vertex(const glm::vec3* points, const glm::vec3* normals, int count, int* rank = nullptr);

// The mean of the crossings, summed in order as qef_vertex sums them.
glm::vec3 mass_point(const glm::vec3* points, int count);

}  // namespace kvx
