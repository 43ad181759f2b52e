#include "mesh/program_field.h"

#include "mesh/grid.h"

namespace kvx {

Result<Mesh, MeshError> build_mesh(const Program& program, const ExportSettings& settings, MeshProgress& progress,
                                   MeshStats* stats) {
  auto grid = grid_dims(program, settings.voxel_size);
  if (!grid.ok()) return err(grid.error());
  const ProgramField field{&program, ATTRIBUTE_FLOOR_VOXELS * grid->voxel};
  return build_mesh_on_grid(field, *grid, MeshFlags{settings.dual_contouring, settings.project},
                            progress, stats);
}

}  // namespace kvx
