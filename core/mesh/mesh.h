#pragma once
// Mesh export, the meshing half: records, voxel grid, brick mesher, mesh
// builder and the watertightness test.
//
//   records.h          Mesh, VoxelGrid, MeshError, MeshProgress, WriteOptions, MeshStats
//   export_settings.h  ExportSettings, MeshFormat, Unit, UNIT_SCALES
//   grid.h             grid_dims, grid_for_box, bricks
//   dual_contour.h     cell tables, tetrahedral normal, QEF vertex
//   brick.h            mesh_brick over any distance field: one vertex per piece of surface in a cell
//   faces.h            the face pass: quads across brick borders, edges of four triangles split
//   builder.h          build_mesh_on_grid over any field with attributes
//   weld.h             weld_coincident_vertices
//   thin_hollows.h     fill_thin_hollows: sealed sheets of air the grid cannot show
//   vertex_sets.h      VertexSets (pieces joined through triangles), tetra_volume
//   open_edges.h       count_open_edges, check_welded (with the pieces, MeshPiece), count_thin_triangles
//   winding.h          check_winding: shells that overlap or reach out of their solid
//   program_field.h    build_mesh: the compiled scene through the whole builder
#include "mesh/brick.h"
#include "mesh/builder.h"
#include "mesh/dual_contour.h"
#include "mesh/export_settings.h"
#include "mesh/faces.h"
#include "mesh/grid.h"
#include "mesh/open_edges.h"
#include "mesh/program_field.h"
#include "mesh/records.h"
#include "mesh/thin_hollows.h"
#include "mesh/vertex_sets.h"
#include "mesh/weld.h"
#include "mesh/winding.h"
