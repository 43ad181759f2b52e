/*
 * Meshes a program at the export settings' voxel size: both public entry points share one path
 * that sizes the grid, wraps the program as a field and hands it to the grid builder, differing
 * only in the cut_programs flag.
 */
#include "mesh/program_field.h"

#include "mesh/grid.h"

namespace kvx {

namespace {

Result<Mesh, MeshError> mesh_program(const Program& program, const ExportSettings& settings, MeshProgress& progress,
                                     MeshStats* stats, bool cut_programs) {
  auto grid = grid_dims(program, settings.voxel_size);
  // A grid sizing failure is returned as the mesh error before any field is built.
  if (!grid.ok()) return err(grid.error());
  // The floor is given in voxels and scaled by the grid's voxel, so it follows the chosen voxel
  // size.
  const ProgramField field{&program, ATTRIBUTE_FLOOR_VOXELS * grid->voxel, cut_programs};
  return build_mesh_on_grid(field, *grid, MeshFlags{settings.dual_contouring, settings.project}, progress, stats);
}

}  // namespace

Result<Mesh, MeshError> build_mesh(const Program& program, const ExportSettings& settings, MeshProgress& progress,
                                   MeshStats* stats) {
  // Passes true for cut_programs, the only difference from build_mesh_reference.
  return mesh_program(program, settings, progress, stats, true);
}

Result<Mesh, MeshError> build_mesh_reference(const Program& program, const ExportSettings& settings,
                                             MeshProgress& progress, MeshStats* stats) {
  return mesh_program(program, settings, progress, stats, false);
}

}  // namespace kvx
