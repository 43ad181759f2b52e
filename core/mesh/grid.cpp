/*
 * Sizes the voxel grid over a box, or over the scene's bounds. The voxel is raised to a minimum
 * size and the box is padded by a margin of voxels on every side. The call fails when the scene is
 * empty or any axis is too long.
 */
#include "mesh/grid.h"

#include <algorithm>
#include <cmath>

#include "base/numeric.h"

namespace kvx {

Result<VoxelGrid, MeshError> grid_for_box(const Aabb& box, float voxel_size) {
  VoxelGrid g;
  g.voxel = std::fmax(voxel_size, MIN_VOXEL_SIZE);  // NaN gives the minimum too
  const float margin = GRID_MARGIN_VOXELS * g.voxel;
  uint32_t n[3];
  for (int a = 0; a < 3; ++a) {
    g.origin[a] = box.min[a] - margin;
    // Cells span the padded extent, rounded up: a 10.5-wide extent with voxel 1 gets 11 cells. A
    // flat axis still gets one cell.
    float cells = std::ceil(((box.max[a] + margin) - (box.min[a] - margin)) / g.voxel);
    n[a] = std::max<uint32_t>(sat_u32(cells), 1);
  }
  if (std::max({n[0], n[1], n[2]}) > MAX_VOXELS_PER_AXIS) return err(MeshError::too_large(n[0], n[1], n[2]));
  g.nx = n[0];
  g.ny = n[1];
  g.nz = n[2];
  return g;
}

Result<VoxelGrid, MeshError> grid_dims(const Program& program, float voxel_size) {
  std::optional<Aabb> box = scene_bounds(program);
  if (!box) return err(MeshError::empty());
  return grid_for_box(*box, voxel_size);
}

}  // namespace kvx
