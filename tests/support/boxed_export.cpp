/*
 * Meshes a program cut to the box `keep` over the given grid, with a default ExportSettings'
 * dual-contouring and projection flags.
 */
#include "support/boxed_export.h"

namespace kvx::test {

Result<Mesh, MeshError> mesh_in_box(const Program& program, const VoxelGrid& grid, const Box& keep) {
  const BoxedProgramField field{ProgramField{&program, ATTRIBUTE_FLOOR_VOXELS * grid.voxel}, keep};
  MeshProgress progress;
  return build_mesh_on_grid(field, grid, MeshFlags{ExportSettings{}.dual_contouring, ExportSettings{}.project},
                            progress);
}

}  // namespace kvx::test
