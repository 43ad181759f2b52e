#pragma once
// The watertightness test of a finished mesh.
#include <cstdint>

#include "mesh/records.h"

namespace kvx {

// Number of distinct edges (by vertex index pair) not used by exactly two
// triangles; 0 means watertight. A trailing incomplete triangle is ignored.
uint64_t count_open_edges(const Mesh& mesh);

}  // namespace kvx
