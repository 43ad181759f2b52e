#include "demo/corpus.h"

#include <cmath>
#include <string>

#include "demo/random_scene.h"
#include "demo/scenes.h"
#include "eval/eval.h"
#include "parts/parts.h"
#include "scene/factories.h"

namespace kvx {

namespace {

// A remote control's shell as a user models it: a rounded box with a
// battery door's recess in its bottom, a shallow recess in its top and a
// slot in an end face, each cutter reaching past its face. In millimetres,
// so each preset's grid falls on it in its own way.
Document remote_shell() {
  Document doc;
  const auto add = [&](Shape shape, const glm::vec3& at, CsgOp op) {
    Node n = new_primitive_node(doc, std::move(shape));
    n.transform.translation = at;
    n.op = op;
    doc.nodes.push_back(std::move(n));
  };
  add(Shape{Shape::RoundBox{{60.0f, 24.0f, 12.0f}, 3.0f}}, {0.0f, 0.0f, 6.0f}, CsgOp::Union);
  add(Shape{Shape::Box{{26.0f, 16.0f, 2.0f}}}, {-13.0f, 0.0f, 0.0f}, CsgOp::Subtract);
  add(Shape{Shape::Box{{20.0f, 12.0f, 1.0f}}}, {12.0f, 1.5f, 12.0f}, CsgOp::Subtract);
  add(Shape{Shape::Box{{4.0f, 10.0f, 4.0f}}}, {30.0f, 0.0f, 6.0f}, CsgOp::Subtract);
  return doc;
}

}  // namespace

std::vector<CorpusScene> mesh_corpus(float voxel, uint32_t random_count) {
  std::vector<CorpusScene> out;
  for (const Part& part : PARTS) out.push_back({"part " + std::string(part.id), part_plate_scene(part.id).doc});
  out.push_back({"texture", texture_scene()});
  out.push_back({"grid", grid_scene()});
  out.push_back({"curved", curved_scene()});
  out.push_back({"media", media_scene()});
  out.push_back({"insets", inset_scene()});
  out.push_back({"showcase", showcase_scene()});
  out.push_back({"stress 64", stress_scene(64)});
  out.push_back({"remote shell", remote_shell(), true});
  for (uint32_t seed = 1; seed <= random_count; ++seed)
    out.push_back({"random " + std::to_string(seed), random_scene(seed, voxel)});
  for (uint32_t seed = 1; seed <= random_count; ++seed)
    out.push_back({"recess " + std::to_string(seed), recess_scene(seed, voxel), true});
  return out;
}

VertexStand vertex_stand(const Mesh& mesh, const Program& program, float voxel, const VoxelGrid* grid) {
  VertexStand out;
  // Whether p lies on a plane of the grid, at a corner's coordinate to the bit.
  const auto on_plane = [&](const glm::vec3& p) {
    for (int a = 0; a < 3; ++a) {
      const float k = std::round((p[a] - grid->origin[a]) / grid->voxel);
      if (p[a] == k * grid->voxel + grid->origin[a]) return true;
    }
    return false;
  };
  const std::optional<Aabb> box = scene_bounds(program);
  for (const glm::vec3& p : mesh.positions) {
    if (box) {
      float past = 0.0f;
      for (int a = 0; a < 3; ++a) past = std::fmax(past, std::fmax(box->min[a] - p[a], p[a] - box->max[a]));
      if (past > out.past_box) {
        out.past_box = past;
        out.past_at = p;
      }
    }
    // Culling nothing: beyond a cut's box the interpreter stands in the box's
    // distance for the cut, which overstates the distance inside the body
    // beside a pocket.
    const float off = std::fabs(eval_distance(program, p, BIG)) / voxel;
    if (off > out.off_surface) {
      out.off_surface = off;
      out.off_at = p;
    }
    if (grid && off > out.cell_off && !on_plane(p)) {
      out.cell_off = off;
      out.cell_at = p;
    }
  }
  return out;
}

}  // namespace kvx
