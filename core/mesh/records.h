#pragma once
// The records shared by the mesher, the export job, the writers and the export
// window: the triangle mesh, the voxel grid, the mesh errors, the progress
// counters and the writers' unit/axis options.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "mesh/export_settings.h"

namespace kvx {

constexpr uint32_t BRICK_CELLS = 16;
constexpr uint32_t MAX_VOXELS_PER_AXIS = 4096;
constexpr float MIN_VOXEL_SIZE = 0.001f;
constexpr float GRID_MARGIN_VOXELS = 2.0f;

// Cell (i, j, k) is the cube whose lowest corner is corner (i, j, k); corner
// (i, j, k) lies at float(i) * voxel + origin per axis.
struct VoxelGrid {
  glm::vec3 origin{0.0f};
  float voxel = 1.0f;
  uint32_t nx = 1, ny = 1, nz = 1;
};

// Triangle mesh in millimetres, Z up, wound counter-clockwise seen from
// outside. The mesher stores the surface around each grid edge together: two
// triangles of a quad, or the triangles of a fan around a vertex on the edge
// (faces.h), whose added vertices follow the cells' vertices of their brick.
struct Mesh {
  std::vector<glm::vec3> positions;
  std::vector<glm::vec3> normals;
  std::vector<glm::vec3> colors;     // linear RGB, not clamped
  std::vector<glm::vec4> materials;  // metallic, roughness, transmission, emission
  std::vector<uint32_t> indices;

  size_t vertex_count() const { return positions.size(); }
  size_t triangle_count() const { return indices.size() / 3; }
};

struct MeshError {
  enum class Kind {
    Empty,
    TooLarge,
    Cancelled,
    // The grid was sampled but no surface crossed it: nothing to write.
    NoSurface,
    // An allocation failed while meshing: the voxel is too fine for this
    // machine's memory.
    OutOfMemory,
  };
  Kind kind = Kind::Empty;
  uint32_t nx = 0, ny = 0, nz = 0;  // TooLarge only

  static MeshError empty() { return {Kind::Empty}; }
  static MeshError too_large(uint32_t x, uint32_t y, uint32_t z) { return {Kind::TooLarge, x, y, z}; }
  static MeshError cancelled() { return {Kind::Cancelled}; }
  static MeshError no_surface() { return {Kind::NoSurface}; }
  static MeshError out_of_memory() { return {Kind::OutOfMemory}; }

  // Lower-case fragments: callers embed them in longer messages.
  std::string message() const;
  bool operator==(const MeshError&) const = default;
};

// Shared between the UI thread, the export job and its workers. total is
// stored once before the first pass; done grows by one per step.
struct MeshProgress {
  std::atomic<uint64_t> done{0};
  std::atomic<uint64_t> total{0};
  std::atomic<bool> cancel{false};
};

// What a writer needs besides the mesh: the unit factor and the axis swap.
struct WriteOptions {
  float scale = 1.0f;
  MeshFormat format = MeshFormat::Stl;
  bool y_up = false;
};

// Counters of one meshing run, for benchmarks and tests.
struct MeshStats {
  uint64_t bricks = 0;
  uint64_t bricks_sampled = 0;   // first pass: passed the skip test
  uint64_t bricks_skipped = 0;   // first pass: discarded by the skip test
  uint64_t bricks_rerun = 0;     // meshed again without the skip test
  uint64_t rerun_rounds = 0;
  uint64_t evaluations = 0;      // distance and attribute evaluations
  uint64_t hollows_filled = 0;   // sealed hollows thinner than the grid shows (thin_hollows.h)
  double hollow_volume_filled = 0;  // mm³ of air they held
  uint64_t crumbs_dropped = 0;   // loose crumbs of sheets of solid thinner than the grid shows
  double crumb_volume_dropped = 0;  // mm³ of solid they held
  // Wall-clock seconds of each pass: where the time goes.
  double seconds_sampling = 0;    // first pass and re-runs: samples, crossings, vertices
  double seconds_faces = 0;       // gathering the vertices, quads and fans
  double seconds_weld = 0;        // coincident vertices welded
  double seconds_attributes = 0;  // normal, colour and material per vertex
};

}  // namespace kvx
