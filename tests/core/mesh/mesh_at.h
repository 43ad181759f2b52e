#pragma once
// The mesh an export makes of a compiled scene at one voxel size.
#include "mesh/mesh.h"
#include "mesh/program_field.h"

namespace kvx::test {

inline auto mesh_at(const Program& program, float voxel) {
  ExportSettings settings;
  settings.voxel_size = voxel;
  MeshProgress progress;
  return build_mesh(program, settings, progress);
}

}  // namespace kvx::test
