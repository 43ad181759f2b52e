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
// Whether a hollow is thin is read from the field, not from the mesh's
// shape: the field's distance at a point of air is how far the solid is
// (read with the program's culling held off below the limit, so that up to
// it the reading is exact), and changes by no more than the step between
// two points. The inside of each hollow is read on a lattice a quarter voxel
// apart (every point lies within 0.22 voxel of one of its points). A hollow
// goes only where every lattice point inside it reads less than half a
// voxel: no ball of air a voxel across is centred on any of them, and no
// point of the hollow lies farther than 0.72 voxel from the solid. Such a
// hollow is thinner than the grid's step everywhere: a sheet of air that
// thin slips between two grid planes or not depending on where they fall,
// and is shown, if at all, as rings of it. Every hollow with a point 0.72
// voxel or more from the solid (a ball of air 1.44 voxels across) stays,
// whatever its shape, its turn or where the grid falls. A hollow that shares
// a vertex with another piece, or has a piece of solid within its box,
// stays too.
#include <cstdint>
#include <functional>

#include <glm/vec3.hpp>

#include "eval/eval.h"
#include "mesh/records.h"

namespace kvx {

// A hollow whose every lattice point inside reads a distance below this many
// voxels is filled. A sheet of air under a part, a fraction of a voxel
// thick, reads at most half its thickness.
constexpr double HOLLOW_DEPTH_VOXELS = 0.5;
// The lattice the inside of a hollow is read on (times the voxel).
constexpr double HOLLOW_LATTICE_VOXELS = 0.25;

struct FilledHollows {
  uint64_t hollows = 0;  // shells dropped
  double volume = 0.0;   // mm³ of air they enclosed
  uint64_t evaluations = 0;  // distances read
};

// The field as the fill reads it: `near(box)` gives the distance at points
// of that box (the field may be cut down to it), exact where it lies below
// HOLLOW_DEPTH_VOXELS.
using DistanceAt = std::function<float(const glm::vec3&)>;
using FieldNear = std::function<DistanceAt(const Aabb&)>;

// Drops the shells of the thin hollows of a welded mesh (vertices shared by
// index) meshed at `voxel` mm, and the vertices only they used; the rest
// keeps its order.
FilledHollows fill_thin_hollows(Mesh& mesh, float voxel, const FieldNear& field);

// The deepest a hollow reads: the largest distance the field gives at the
// lattice points inside the closed piece of triangles `tris` (indices into
// mesh.indices / 3), in mm. It stops as soon as a point reads `enough` or
// more. Lattice points are those of HOLLOW_LATTICE_VOXELS · voxel, lines
// through the piece's middle first.
struct HollowDepth {
  float depth = -1.0f;  // below 0: no lattice point inside
  uint64_t evaluations = 0;
};
HollowDepth hollow_depth(const Mesh& mesh, const uint32_t* tris, size_t count, float voxel, const DistanceAt& distance,
                         float enough);

}  // namespace kvx
