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
constexpr float CROSSING_FRACTION_MIN = 0.05f;
constexpr float CROSSING_FRACTION_MAX = 0.95f;
constexpr float CROSSING_NORMAL_EPS = 0.01f;  // times the voxel
constexpr int QEF_SWEEPS = 8;
constexpr double QEF_OFF_DIAGONAL_MIN = 1e-12;
constexpr double QEF_EIGEN_MIN = 1e-8;
constexpr double QEF_EIGEN_KEEP = 0.02;
constexpr int PROJECT_STEPS = 2;
constexpr float PROJECT_NORMAL_EPS = 0.1f;  // times the voxel
constexpr float ATTRIBUTE_NORMAL_EPS = 0.25f;  // times the voxel

// Unit vector from the four tetrahedral samples; exactly (0, 0, 1) when the
// gradient cannot be normalised (zero, infinite or NaN length).
inline glm::vec3 tetra_normal_from(float da, float db, float dc, float dd) {
  glm::vec3 n{da - db - dc + dd, -da - db + dc + dd, -da + db - dc + dd};
  float inv = 1.0f / std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
  if (!(inv > 0.0f) || !std::isfinite(inv)) return {0.0f, 0.0f, 1.0f};
  return {n.x * inv, n.y * inv, n.z * inv};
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

// The dual-contouring vertex of up to twelve crossings (points and unit
// normals): the mass point plus the least-squares offset of the normal
// equations, solved by Jacobi rotations and a truncated pseudo-inverse. Not
// yet clamped to the cell.
glm::vec3 qef_vertex(const glm::vec3* points, const glm::vec3* normals, int count);

}  // namespace kvx
