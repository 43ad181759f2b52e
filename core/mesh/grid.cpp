#include "mesh/grid.h"

#include <algorithm>
#include <cmath>

#include "base/numeric.h"

namespace kvx {

std::optional<SceneBox> mesh_scene_box(const Program& program) {
  switch (program.bounds.kind) {
    case BoundsKind::Empty:
      return std::nullopt;
    case BoundsKind::Finite:
      return SceneBox{program.bounds.min, program.bounds.max};
    default:
      break;
  }
  std::optional<SceneBox> box;
  for (const auto& [id, b] : program.node_bounds) {
    if (b.kind != BoundsKind::Finite) continue;
    if (!box) {
      box = SceneBox{b.min, b.max};
      continue;
    }
    for (int a = 0; a < 3; ++a) {
      box->min[a] = std::fmin(box->min[a], b.min[a]);
      box->max[a] = std::fmax(box->max[a], b.max[a]);
    }
  }
  return box;
}

Result<VoxelGrid, MeshError> grid_for_box(const SceneBox& box, float voxel_size) {
  VoxelGrid g;
  g.voxel = std::fmax(voxel_size, MIN_VOXEL_SIZE);  // NaN gives the minimum too
  const float margin = GRID_MARGIN_VOXELS * g.voxel;
  uint32_t n[3];
  for (int a = 0; a < 3; ++a) {
    g.origin[a] = box.min[a] - margin;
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
  std::optional<SceneBox> box = mesh_scene_box(program);
  if (!box) return err(MeshError::empty());
  return grid_for_box(*box, voxel_size);
}

}  // namespace kvx
