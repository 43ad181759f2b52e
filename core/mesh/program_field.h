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
#include "ir/program.h"
#include "mesh/builder.h"

namespace kvx {

constexpr float ATTRIBUTE_FLOOR_VOXELS = 2.0f;

struct ProgramField {
  const Program* program;
  float attribute_floor = 0.0f;  // mm

  float distance(const glm::vec3& p) const { return eval_distance(*program, p, 0.0f); }

  VertexAttributes attributes(const glm::vec3& p, float normal_offset) const {
    const Hit h = eval_floor(*program, p, attribute_floor);
    VertexAttributes a;
    a.normal = calc_normal(*program, p, normal_offset);
    a.color = h.col;
    // Translucency and transparency travel as one transmission lane; a NaN in
    // one of them yields the other.
    a.material = {h.mat.x, h.mat.y, std::fmax(h.mat.z, h.coat.x), h.mat.w};
    return a;
  }
};

// Meshes the compiled scene: grid_dims, then every pass of the builder.
// Empty and TooLarge come before any work and leave progress untouched.
Result<Mesh, MeshError> build_mesh(const Program& program, const ExportSettings& settings, MeshProgress& progress,
                                   MeshStats* stats = nullptr);

}  // namespace kvx
