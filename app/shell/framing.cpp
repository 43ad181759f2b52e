#include "shell/framing.h"

#include <cmath>

#include "eval/eval.h"
#include "scene/transform.h"
#include "scene/tree.h"

namespace kvx {

void frame_camera_on_box(Camera& camera, const FrameBox& box) {
  glm::vec3 d = box.max - box.min;
  camera.target = (box.min + box.max) * 0.5f;
  float r = std::fmax(0.5f * std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z), 1.0f);
  camera.distance = r / std::sin(camera.fov_y * 0.5f) * 1.1f;
}

void frame_scene(App& app) {
  std::optional<Aabb> box = app.program ? scene_bounds(*app.program) : std::nullopt;
  if (box) frame_camera_on_box(app.settings.camera, {box->min, box->max});
  else app.settings.camera.target = glm::vec3(0.0f);
}

void frame_node(App& app, NodeId id) {
  if (app.program) {
    auto it = app.program->node_bounds.find(id);
    if (it != app.program->node_bounds.end() && it->second.kind == BoundsKind::Finite) {
      frame_camera_on_box(app.settings.camera, {it->second.min, it->second.max});
      return;
    }
  }
  app.settings.camera.target = world_matrix(app.document, id).t;
}

}  // namespace kvx
