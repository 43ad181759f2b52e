#pragma once
// Whether a mesh's triangles cross each other, decided exactly: two
// triangles that share no vertex (by position) must not have a point in
// common. The winding check sees a fold only where a line runs through it;
// this sees every one, however thin.
#include <cstdint>

#include "mesh/records.h"

namespace kvx {

struct CrossingCheck {
  uint64_t pairs_tested = 0;  // pairs of triangles whose boxes overlap and that share no vertex
  uint64_t crossing_pairs = 0;
  // The first crossing pair found (triangle indices) and a point of the
  // first triangle, for the message.
  uint64_t first[2] = {0, 0};
  glm::vec3 at{0.0f};
};

// Every pair of triangles that share no vertex position and whose closed
// triangles meet, found through a grid of cells `cell` millimetres across
// (about the voxel the mesh was built at). Signs of determinants are exact
// (filtered in double, exact in integers where the filter cannot tell).
CrossingCheck check_crossings(const Mesh& mesh, float cell);

}  // namespace kvx
