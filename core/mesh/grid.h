#pragma once
// The voxel grid over the scene box and its cut into bricks of 16³ cells.
#include <cmath>
#include <cstdint>
#include <optional>

#include <glm/vec3.hpp>

#include "base/result.h"
#include "eval/eval.h"
#include "ir/program.h"
#include "mesh/records.h"

namespace kvx {

// The grid over a box: a voxel of at least MIN_VOXEL_SIZE, two voxels of margin
// on every side, at most MAX_VOXELS_PER_AXIS cells per axis.
Result<VoxelGrid, MeshError> grid_for_box(const Aabb& box, float voxel_size);
// The grid over the scene box (scene_bounds); Empty when there is none.
Result<VoxelGrid, MeshError> grid_dims(const Program& program, float voxel_size);

// Brick (bx, by, bz) has the index bx + I·(by + J·bz).
struct BrickGrid {
  uint32_t i = 1, j = 1, k = 1;  // bricks along x, y, z
  uint64_t count() const { return uint64_t{i} * j * k; }
};

inline BrickGrid brick_grid(const VoxelGrid& g) {
  return {(g.nx + BRICK_CELLS - 1) / BRICK_CELLS, (g.ny + BRICK_CELLS - 1) / BRICK_CELLS,
          (g.nz + BRICK_CELLS - 1) / BRICK_CELLS};
}

// The grid moved down by `shift` voxels per axis (each at least 0) and
// grown to cover all it covered: the same scene at another grid position.
inline VoxelGrid shifted_grid(const VoxelGrid& g, const glm::vec3& shift) {
  VoxelGrid out = g;
  out.origin = g.origin - shift * g.voxel;
  out.nx += static_cast<uint32_t>(std::ceil(shift.x));
  out.ny += static_cast<uint32_t>(std::ceil(shift.y));
  out.nz += static_cast<uint32_t>(std::ceil(shift.z));
  return out;
}

// Position of grid corner (i, j, k): the index as f32, times the voxel, plus
// the origin — the one formula every brick uses, so shared faces agree.
inline glm::vec3 corner_position(const VoxelGrid& g, uint32_t i, uint32_t j, uint32_t k) {
  return {static_cast<float>(i) * g.voxel + g.origin.x, static_cast<float>(j) * g.voxel + g.origin.y,
          static_cast<float>(k) * g.voxel + g.origin.z};
}

}  // namespace kvx
