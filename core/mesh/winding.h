#pragma once
// Whether the shells of a closed mesh keep apart: the winding number along
// lines parallel to the axes. A closed, outward-wound mesh whose shells
// neither cross nor overlap has winding 1 in its solid and 0 elsewhere; two
// solid shells overlapping give 2 there, a hollow reaching out of its solid
// gives −1 (empty space a slicer would fill).
#include <cstdint>
#include <vector>

#include "mesh/records.h"

namespace kvx {

struct WindingCheck {
  uint64_t lines = 0;       // lines cast
  uint64_t bad_lines = 0;   // lines with a stretch whose winding is not 0 or 1, or that do not end at 0
  uint64_t points = 0;      // sample points on the lines
  uint64_t bad_points = 0;  // sample points whose winding is not 0 or 1
  // The line with that stretch: its axis, its two other coordinates (in axis
  // order), and the stretch.
  int axis = 0;
  double at[2] = {0, 0};
  double from = 0, to = 0;
  int winding = 0;
};

// Lines along x, y and z through a lattice of the given spacing (millimetres)
// over the mesh's box, offset from the vertices' coordinates so that no line
// meets a vertex, and sample points on them as far apart. Crossings of one
// line at the same place count together.
WindingCheck check_winding(const Mesh& mesh, float spacing);

}  // namespace kvx
