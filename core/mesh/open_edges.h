#pragma once
// The watertightness tests of a finished mesh: by vertex index, as the mesh
// stores it, and by position, as a slicer reads an STL file (vertices at one
// place are one vertex there).
#include <cstdint>
#include <limits>
#include <vector>

#include <glm/vec3.hpp>

#include "mesh/records.h"

namespace kvx {

// Number of distinct edges (by vertex index pair) not used by exactly two
// triangles; 0 means watertight. A trailing incomplete triangle is ignored.
uint64_t count_open_edges(const Mesh& mesh);

// A piece of a welded mesh: triangles joined through shared vertices.
struct MeshPiece {
  uint64_t triangles = 0;
  glm::vec3 lo{std::numeric_limits<float>::max()}, hi{-std::numeric_limits<float>::max()};  // its vertices' box
  double volume = 0.0;  // signed: an outer shell's positive, a hollow's negative
};

// A piece's volume over the largest face of its box: about its thickness for
// a plate, and near zero for a sheet or needle closed on itself.
double piece_thickness(const MeshPiece& p);

struct WeldedCheck {
  uint64_t bad_edges = 0;            // edges used by other than two triangles
  uint64_t collapsed_triangles = 0;  // two or three corners at one position
  uint64_t zero_area_triangles = 0;  // collapsed, or three corners on one line
  uint64_t misoriented_edges = 0;    // used by two triangles running it the same way
  uint64_t shells = 0;               // pieces of triangles joined by shared edges
  uint64_t smallest_shell = 0;       // triangles of the smallest piece
  uint64_t inward_shells = 0;        // pieces that enclose negative volume: hollows
  std::vector<MeshPiece> pieces;     // the pieces, in the order of their first triangles
};

// The mesh with its vertices welded by position (exactly equal coordinates).
// Collapsed triangles take no part in the edge count, as a slicer drops them.
WeldedCheck check_welded(const Mesh& mesh);

// Triangles whose smallest height (twice the area over the longest side) is
// below min_height: slivers a tool that drops degenerate facets may drop.
uint64_t count_thin_triangles(const Mesh& mesh, double min_height);

}  // namespace kvx
