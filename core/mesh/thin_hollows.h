#pragma once
// Sealed sheets of air the grid cannot show. A gap thinner than a voxel that
// is open to the outside (the air under a part's body in its recess, a slit
// between two solids) becomes a curved sheet wherever the surfaces around it
// bend; each grid plane it crosses samples it as a ring of air corners with
// solid above and below, and the mesher closes each ring into a hollow of
// its own, a fraction of a voxel thick, that the model does not have. A
// slicer prints such a sheet as a void. These hollows are filled: their
// shells are dropped, so the solid runs through them.
//
// A closed hollow thinner than THIN_HOLLOW_VOXELS goes, whatever its shape:
// a bubble or slit that thin is a feature the grid cannot show, and the
// mesher may keep a part of it or let it vanish. A hollow that shares a
// vertex with another piece, or has a piece of solid within its box, stays.
#include <cstdint>

#include "mesh/records.h"

namespace kvx {

// Hollows thinner than this many voxels are filled. A sheet measures its
// thickness, a cube its width, a ball about half its width.
constexpr double THIN_HOLLOW_VOXELS = 0.75;

struct FilledHollows {
  uint64_t hollows = 0;  // shells dropped
  double volume = 0.0;   // mm³ of air they enclosed
};

// Drops the shells of the thin hollows of a welded mesh (vertices
// shared by index) meshed at `voxel` mm, and the vertices only they used;
// the rest keeps its order. Thickness is a piece's volume over its box's
// largest face (piece_thickness).
FilledHollows fill_thin_hollows(Mesh& mesh, float voxel);

}  // namespace kvx
