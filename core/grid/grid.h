#pragma once
// Surface guide grids: the grid laid on a primitive's surface, snapping a point
// to its nearest crossing, and the record the viewport draws the lines from.
// The grid never changes geometry; Plane and Prism have none.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include <glm/vec3.hpp>

#include "scene/transform.h"
#include "scene/types.h"

namespace kvx {

// Grid kind codes as the viewport reads them.
enum class GridKind : uint32_t { Box = 1, UvSphere = 2, Icosphere = 3, Cylinder = 4, Torus = 5 };

// Display names of the grid kinds, returned by the snap.
inline constexpr std::string_view BOX_GRID_NAME = "Box Grid";
inline constexpr std::string_view UV_SPHERE_GRID_NAME = "UV-Sphere Grid";
inline constexpr std::string_view ICOSPHERE_GRID_NAME = "Icosphere Grid";
inline constexpr std::string_view CYLINDER_GRID_NAME = "Cylinder Grid";
inline constexpr std::string_view TORUS_GRID_NAME = "Torus Grid";

// The grid kind of a shape; none for Plane and Prism.
std::optional<GridKind> grid_kind(const Shape& shape, SphereMode sphere_mode);

// The icosahedron of the icosphere grid (the viewport's program holds the same tables).
extern const std::array<glm::vec3, 12> ICO_VERTICES;
extern const std::array<std::array<uint32_t, 3>, 20> ICO_FACES;

// Grid counts, clamped from the SurfaceGrid fields.
uint32_t uv_sphere_segments(const SurfaceGrid& g);  // 4..64
uint32_t uv_sphere_rings(const SurfaceGrid& g);     // 2..32
uint32_t icosphere_frequency(const SurfaceGrid& g); // 2^(level-1), level 1..5
uint32_t cylinder_segments(const SurfaceGrid& g);   // 3..64
uint32_t cylinder_rings(const SurfaceGrid& g);      // 1..32
uint32_t torus_segments(const SurfaceGrid& g);      // 4..64
uint32_t torus_rings(const SurfaceGrid& g);         // 3..32
glm::uvec3 box_grid_cuts(const SurfaceGrid& g);     // each 1..64

struct GridSnap {
  std::string_view name;  // one of the *_GRID_NAME texts
  glm::vec3 point{0};
  glm::vec3 normal{0, 0, 1};
};

// Moves a world-space surface point on a node to the nearest grid crossing.
std::optional<GridSnap> snap_to_surface_grid(const glm::vec3& point, const glm::vec3& normal, const Affine& world,
                                             const Shape& shape, const SurfaceGrid& grid);

// Snap on a sphere or ellipsoid in local space: local point, local normal and name.
GridSnap snap_sphere_grid(const glm::vec3& local_point, const glm::vec3& radii, const SurfaceGrid& grid);

// Snaps a direction to the nearest vertex of the icosphere of frequency n.
glm::vec3 snap_icosphere_grid(const glm::vec3& dir, uint32_t n);

// One grid as the viewport's program reads it (std430, 112 bytes).
struct SurfaceGridGpu {
  float inv0[4];      // rows of the world-to-local map: inverse 3×3 row, translation term
  float inv1[4];
  float inv2[4];
  uint32_t info[4];   // prim_start, prim_end, kind, flags (1 = highlighted)
  float dims[4];      // sizes or radii by kind, each at least 0.001
  float grid_a[4];    // counts by kind
  float grid_b[4];    // box offset (boxes only), opacity in w
};
static_assert(sizeof(SurfaceGridGpu) == 112);
static_assert(offsetof(SurfaceGridGpu, inv0) == 0 && offsetof(SurfaceGridGpu, inv1) == 16 &&
              offsetof(SurfaceGridGpu, inv2) == 32 && offsetof(SurfaceGridGpu, info) == 48 &&
              offsetof(SurfaceGridGpu, dims) == 64 && offsetof(SurfaceGridGpu, grid_a) == 80 &&
              offsetof(SurfaceGridGpu, grid_b) == 96);

std::optional<SurfaceGridGpu> pack_surface_grid(const Affine& world, uint32_t prim_start, uint32_t prim_end,
                                                const Shape& shape, const SurfaceGrid& grid, bool highlight,
                                                float opacity);

}  // namespace kvx
