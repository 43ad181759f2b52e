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
// it the reading is exact), and changes no faster than the distance between
// two points. A hollow is read at the points of a lattice a quarter voxel
// apart inside it. The lattice runs through the grid's corners: when the
// part and its grid move together, its points keep their places on the
// part, and every corner the mesher found air at, which every hollow it
// shows holds, is one of them. From the deepest point of each line's
// stretch inside the hollow the reading climbs the field to the deepest air
// near it, outside the mesh's hollow too, along lines the readings prove to
// be air throughout: it reads the hollow's own air, even where the mesher
// shows a small part of it off its middle.
//
// A hollow goes only when no reading reaches 0.38 voxel. The sheets the
// fill is for, under parts bent over balls, cylinders and tori, read at most
// 0.34 voxel in the drops the tests make; a gap 0.8 voxel thick reads 0.4 in
// its middle. Where the air is
// a slab, a channel or a ball, the field rises from anywhere in it straight
// to its middle, and the climb ends there: such a pocket 0.8 voxel across or
// more keeps every hollow the grid shows of it, wherever the grid falls and
// however it is turned. The grid shows no ball of air under a voxel across
// (the mesher closes a lone corner in one), so every ball of air it shows
// stays. A hollow that goes has no lattice point inside reading 0.38 voxel,
// so no point within reach of them (0.22 voxel) lies 0.6 voxel from the
// solid. A hollow that shares a vertex with another piece, or has a piece
// of solid within its box, stays whatever it reads.
//
// Sheets of solid thinner than the grid shows come apart the same way: the
// floor a bore leaves 0.1 mm under a part's body, a blade at a coarse grid,
// bent with a curved host, are sampled in islands of solid corners with air
// all round, and the mesher closes each island into a crumb of its own, a
// speck a slicer prints loose. Such a crumb goes when it is read as a
// hollow is, the field's depth inside the solid taken for the air's, and no
// reading reaches 0.38 voxel, and when the field is solid within a voxel
// outside its box: it is a piece of a sheet that goes on past it, which the
// grid shows only in part. A thin body the grid shows whole, with nothing
// solid beside it, stays; so does any piece CRUMB_THICKNESS_VOXELS thick or
// more over its box's largest face, which no thin sheet is.
#include <cstdint>
#include <functional>

#include <glm/vec3.hpp>

#include "eval/eval.h"
#include "mesh/records.h"

namespace kvx {

// A hollow stays when a reading in its air reaches this many voxels.
constexpr double HOLLOW_DEPTH_VOXELS = 0.38;
// The lattice a hollow is read on (times the voxel), through the grid's
// corners.
constexpr double HOLLOW_LATTICE_VOXELS = 0.25;
// Steps of a climb; the offset of the samples of its gradient (voxels),
// small enough that they straddle the middle of a slab only where they read
// past the limit; and how often a step is halved to show it runs through air.
constexpr int HOLLOW_CLIMB_STEPS = 4;
constexpr double HOLLOW_GRADIENT_VOXELS = 0.005;
constexpr int HOLLOW_CLIMB_HALVINGS = 2;
// How far past a hollow's box a climb may read (voxels).
constexpr double HOLLOW_REACH_VOXELS = 1.0;
// A solid piece whose volume over its box's largest face is this many
// voxels or more is not read as a crumb: a sheet under 0.76 voxel thick,
// curved as a cap, a trough or a fold, stays well under it.
constexpr double CRUMB_THICKNESS_VOXELS = 2.0;

struct FilledHollows {
  uint64_t hollows = 0;  // shells dropped
  double volume = 0.0;   // mm³ of air they enclosed
  uint64_t crumbs = 0;   // crumbs of thin sheets of solid dropped
  double crumb_volume = 0.0;  // mm³ of solid they held
  uint64_t evaluations = 0;  // distances read
};

// The field as the fill reads it: `near(box)` gives the distance at points
// of that box (the field may be cut down to it), exact where it lies below
// HOLLOW_DEPTH_VOXELS.
using DistanceAt = std::function<float(const glm::vec3&)>;
using FieldNear = std::function<DistanceAt(const Aabb&)>;

// Drops the shells of the thin hollows and the thin crumbs of a welded mesh
// (vertices shared by index) meshed over `grid`, and the vertices only they
// used; the rest keeps its order.
FilledHollows fill_thin_hollows(Mesh& mesh, const VoxelGrid& grid, const FieldNear& field);

// The deepest a hollow reads: the largest distance the field gives at the
// lattice points inside the closed piece of triangles `tris` (indices into
// mesh.indices / 3), whose vertices span `box`, and on the climbs from them,
// in mm. It stops as soon as a reading is `enough` or more. A crumb is read
// through the field turned inside out: its depth in the solid.
struct HollowDepth {
  float depth = -1.0f;  // below 0: no lattice point inside
  uint64_t evaluations = 0;
};
HollowDepth hollow_depth(const Mesh& mesh, const uint32_t* tris, size_t count, const Aabb& box, const VoxelGrid& grid,
                         const DistanceAt& distance, float enough);

}  // namespace kvx
