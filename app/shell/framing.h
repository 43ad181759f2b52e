#pragma once
// Aiming the camera at a box, shared by Action::Frame and opening a project.
#include <optional>

#include "shell/app.h"

namespace kvx {

struct FrameBox {
  glm::vec3 min{0}, max{0};
};

// target = the box centre; distance = max(half diagonal, 1) / sin(fov_y / 2) × 1.1.
// False, with the camera unchanged, when the box is not finite.
bool frame_camera_on_box(Camera& camera, const FrameBox& box);

// The whole scene: the compiled program's scene bounds, or the origin (distance
// kept) when there is no box.
void frame_scene(App& app);
// One node: its finite bounds in the program, else its world origin (distance kept).
void frame_node(App& app, NodeId id);

}  // namespace kvx
