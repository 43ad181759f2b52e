#pragma once
// The compiled scene as a field the mesher can sample: distances through the
// interpreter's distance-only path (the same bits as a full evaluation), full
// evaluations only for the per-vertex attributes.
//
// Distances use floor 0. Colour and material use a floor of two voxels: at
// floor 0 a vertex lying a hair outside its shape's culling box (dual
// contouring puts vertices up to a fraction of a voxel off the surface) reads
// the culled block's empty entry, black with default material. Every block
// whose surface passes through the vertex's cell is within a cell diagonal
// (√3 voxels) of the vertex, so with this floor it always runs.
#include <cmath>

#include <glm/vec3.hpp>

#include "eval/eval.h"
#include "eval/region.h"
#include "ir/program.h"
#include "mesh/builder.h"

namespace kvx {

constexpr float ATTRIBUTE_FLOOR_VOXELS = 2.0f;

// The attributes of a vertex from the evaluation there and the normal.
inline VertexAttributes attributes_from(const Hit& h, const glm::vec3& normal) {
  VertexAttributes a;
  a.normal = normal;
  a.color = h.col;
  // Translucency and transparency travel as one transmission lane; a NaN in
  // one of them yields the other.
  a.material = {h.mat.x, h.mat.y, std::fmax(h.mat.z, h.coat.x), h.mat.w};
  return a;
}

// The compiled scene cut down to a box for distances exact where they lie
// within `floor` (its culling held off that near the surface): the same bits
// there as the whole program evaluated with that floor.
struct ProgramFloorRegion {
  const Program* program = nullptr;
  float floor = 0.0f;
  RegionProgram cut;

  float distance(const glm::vec3& p) const { return eval_distance(*program, cut.code, p, floor); }
};

// The compiled scene cut down to a box: the same distance bits there from a
// shorter program (region.h), and bounds of the distance.
struct ProgramRegion {
  const Program* program = nullptr;
  RegionProgram cut;

  float distance(const glm::vec3& p) const { return eval_distance(*program, cut.code, p, 0.0f); }
  // The whole program's distance, true anywhere: `distance` holds only in
  // the box the program was cut to.
  float whole_distance(const glm::vec3& p) const { return eval_distance(*program, p, 0.0f); }
  // The whole program's distance, exact where it lies within `floor`.
  float distance_within(const glm::vec3& p, float floor) const { return eval_distance(*program, p, floor); }
  DistanceRange range() const { return cut.range; }
  ProgramRegion region(const Aabb& box) const {
    ProgramRegion r{program, {}};
    cut_to(box, r);
    return r;
  }
  // The same into `out`, whose code keeps its room.
  void cut_to(const Aabb& box, ProgramRegion& out) const {
    out.program = program;
    specialise_for_box(*program, cut.code, box, 0.0f, out.cut);
  }
};

// Vertex attributes from the compiled scene cut down to a box that holds the
// vertices and their normal samples.
struct ProgramAttributeRegion {
  const Program* program = nullptr;
  float attribute_floor = 0.0f;
  RegionProgram hits;       // for colour and material, at the attribute floor
  RegionProgram distances;  // for the normal, at floor 0

  VertexAttributes attributes(const glm::vec3& p, float normal_offset) const {
    return attributes_from(eval_floor(*program, hits.code, p, attribute_floor),
                           calc_normal(*program, distances.code, p, normal_offset));
  }
};

struct ProgramField {
  const Program* program;
  float attribute_floor = 0.0f;  // mm
  // Sample through programs cut down to each block of bricks; off, every
  // evaluation runs the whole program (the reference the cut programs must
  // equal bit for bit).
  bool cut_programs = true;

  float distance(const glm::vec3& p) const { return eval_distance(*program, p, 0.0f); }
  float distance_within(const glm::vec3& p, float floor) const { return eval_distance(*program, p, floor); }

  bool regions() const { return cut_programs; }
  ProgramRegion region(const Aabb& box) const {
    ProgramRegion r{program, {}};
    specialise_for_box(*program, program->code, box, 0.0f, r.cut);
    return r;
  }

  VertexAttributes attributes(const glm::vec3& p, float normal_offset) const {
    return attributes_from(eval_floor(*program, p, attribute_floor), calc_normal(*program, p, normal_offset));
  }

  // Cut down to a box for distances exact within `floor`.
  ProgramFloorRegion region_within(const Aabb& box, float floor) const {
    ProgramFloorRegion r{program, floor, {}};
    specialise_for_box(*program, program->code, box, floor, r.cut);
    return r;
  }

  ProgramAttributeRegion attribute_region(const Aabb& box) const {
    ProgramAttributeRegion r{program, attribute_floor, {}, {}};
    specialise_for_box(*program, program->code, box, attribute_floor, r.hits, RegionUse::Hits);
    specialise_for_box(*program, program->code, box, 0.0f, r.distances);
    return r;
  }
};

// Meshes the compiled scene: grid_dims, then every pass of the builder.
// Empty and TooLarge come before any work and leave progress untouched.
Result<Mesh, MeshError> build_mesh(const Program& program, const ExportSettings& settings, MeshProgress& progress,
                                   MeshStats* stats = nullptr);

// The same with every evaluation running the whole program and each brick
// kept or skipped on its centre alone: the reference for the fast path.
Result<Mesh, MeshError> build_mesh_reference(const Program& program, const ExportSettings& settings,
                                             MeshProgress& progress, MeshStats* stats = nullptr);

}  // namespace kvx
