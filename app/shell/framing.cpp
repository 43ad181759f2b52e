#include "shell/framing.h"

#include <cmath>

#include "eval/eval.h"
#include "scene/transform.h"
#include "scene/tree.h"

namespace kvx {

namespace {

bool finite(glm::vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

}  // namespace

bool frame_camera_on_box(Camera& camera, const FrameBox& box) {
  glm::vec3 d = box.max - box.min;
  glm::vec3 target = (box.min + box.max) * 0.5f;
  float r = std::fmax(0.5f * std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z), 1.0f);
  float distance = r / std::sin(camera.fov_y * 0.5f) * 1.1f;
  // A value beyond single precision in the scene makes the box endless: aiming
  // at it would leave the camera (and the stored settings) at NaN.
  if (!finite(target) || !std::isfinite(distance)) return false;
  camera.target = target;
  camera.distance = distance;
  return true;
}

void frame_scene(App& app) {
  std::optional<Aabb> box = app.program ? scene_bounds(*app.program) : std::nullopt;
  if (!box || !frame_camera_on_box(app.settings.camera, {box->min, box->max}))
    app.settings.camera.target = glm::vec3(0.0f);
}

void frame_node(App& app, NodeId id) {
  if (app.program) {
    auto it = app.program->node_bounds.find(id);
    if (it != app.program->node_bounds.end() && it->second.kind == BoundsKind::Finite) {
      if (frame_camera_on_box(app.settings.camera, {it->second.min, it->second.max})) return;
    }
  }
  const glm::vec3 origin = world_matrix(app.document, id).t;
  app.settings.camera.target = finite(origin) ? origin : glm::vec3(0.0f);
}

}  // namespace kvx
