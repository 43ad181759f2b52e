// Grid kinds, the icosahedron tables and the clamped grid counts shared by the
// snap and the GPU record.
#include <algorithm>

#include "grid/grid.h"

namespace kvx {

namespace {
// The twelve vertices below are the placements of (±kIcoA, ±kIcoB, 0) cycled over the three axes.
constexpr float kIcoA = 0.52573111f;
constexpr float kIcoB = 0.85065081f;

uint32_t clamp_u32(uint32_t v, uint32_t lo, uint32_t hi) { return std::clamp(v, lo, hi); }
}  // namespace

const std::array<glm::vec3, 12> ICO_VERTICES = {{
    {-kIcoA, kIcoB, 0}, {kIcoA, kIcoB, 0}, {-kIcoA, -kIcoB, 0}, {kIcoA, -kIcoB, 0},
    {0, -kIcoA, kIcoB}, {0, kIcoA, kIcoB}, {0, -kIcoA, -kIcoB}, {0, kIcoA, -kIcoB},
    {kIcoB, 0, -kIcoA}, {kIcoB, 0, kIcoA}, {-kIcoB, 0, -kIcoA}, {-kIcoB, 0, kIcoA},
}};

// Twenty faces, each three indices into ICO_VERTICES in the range 0…11.
const std::array<std::array<uint32_t, 3>, 20> ICO_FACES = {{
    {0, 11, 5}, {0, 5, 1},  {0, 1, 7},  {0, 7, 10}, {0, 10, 11}, {1, 5, 9},  {5, 11, 4},
    {11, 10, 2}, {10, 7, 6}, {7, 1, 8},  {3, 9, 4},  {3, 4, 2},   {3, 2, 6},  {3, 6, 8},
    {3, 8, 9},  {4, 9, 5},  {2, 4, 11}, {6, 2, 10}, {8, 6, 7},   {9, 8, 1},
}};

// Boxes and rounded boxes share one grid, spheres and ellipsoids follow sphere_mode, and any other
// shape kind has no grid kind.
std::optional<GridKind> grid_kind(const Shape& shape, SphereMode sphere_mode) {
  switch (shape.kind()) {
    case Shape::kBox:
    case Shape::kRoundBox:
      return GridKind::Box;
    case Shape::kSphere:
    case Shape::kEllipsoid:
      return sphere_mode == SphereMode::Icosphere ? GridKind::Icosphere : GridKind::UvSphere;
    case Shape::kCylinder:
    case Shape::kCapsule:
    case Shape::kCone:
      return GridKind::Cylinder;
    case Shape::kTorus:
      return GridKind::Torus;
    default:
      return std::nullopt;
  }
}

// Out-of-range counts are clamped, not refused: 0 segments become 4 and 100 become 64.
uint32_t uv_sphere_segments(const SurfaceGrid& g) { return clamp_u32(g.segments, 4, 64); }
uint32_t uv_sphere_rings(const SurfaceGrid& g) { return clamp_u32(g.rings, 2, 32); }
// ico_subdiv is clamped to 1…5 and becomes a power of two: 1 → 1, 3 → 4, 5 → 16, and 0 also gives
// 1.
uint32_t icosphere_frequency(const SurfaceGrid& g) { return 1u << (clamp_u32(g.ico_subdiv, 1, 5) - 1); }
uint32_t cylinder_segments(const SurfaceGrid& g) { return clamp_u32(g.segments, 3, 64); }
uint32_t cylinder_rings(const SurfaceGrid& g) { return clamp_u32(g.rings, 1, 32); }
uint32_t torus_segments(const SurfaceGrid& g) { return clamp_u32(g.segments, 4, 64); }
uint32_t torus_rings(const SurfaceGrid& g) { return clamp_u32(g.rings, 3, 32); }
// Each axis is clamped to 1…64 independently, so (0, 10, 200) becomes (1, 10, 64).
glm::uvec3 box_grid_cuts(const SurfaceGrid& g) {
  return {clamp_u32(g.box_cuts.x, 1, 64), clamp_u32(g.box_cuts.y, 1, 64), clamp_u32(g.box_cuts.z, 1, 64)};
}

}  // namespace kvx
