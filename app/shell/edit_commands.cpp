// Commands that a menu or toolbar item and a keyboard shortcut both run.
#include "shell/app.h"
#include "ui/frame.h"

namespace kvx {

namespace {

constexpr float HALF_PI = 1.5707964f;
constexpr float PI = 3.1415927f;
constexpr float NEAR_POLE = 1.5706217f;  // 89.99°: straight up or down would lose the yaw

// The widget being edited and a gizmo drag let go; what they changed stays in
// the document.
void let_go(App& app) {
  ui::Frame::end_active_widget();
  app.gizmo_drag.reset();
}

}  // namespace

void end_edit(App& app) {
  let_go(app);
  commit_edit(app);
}

void commit_edit(App& app) { commit_undo_step(app, /*input_quiet=*/true); }

void undo(App& app) {
  end_edit(app);
  app.history.undo_step(app.document);
}

void redo(App& app) {
  let_go(app);
  // Redo discards an edit not yet committed; with nothing to redo the edit
  // stays, as a step of its own.
  if (app.history.redo.empty()) commit_edit(app);
  else app.history.redo_step(app.document);
}

void toggle_eyedropper(App& app) {
  app.eyedropper = !app.eyedropper;
  app.eyedropper_apply = false;
  if (app.eyedropper) app.placing.reset();
}

void set_camera_view(Camera& c, CameraView v) {
  struct Angles {
    float yaw, pitch;
  };
  static constexpr Angles views[] = {
      {-HALF_PI, 0.0f},          // Front
      {HALF_PI, 0.0f},           // Back
      {0.0f, 0.0f},              // Right
      {PI, 0.0f},                // Left
      {-HALF_PI, NEAR_POLE},     // Top
      {-HALF_PI, -NEAR_POLE},    // Bottom
      {-0.9599311f, 0.4886922f}, // Isometric: -55°, 28°
  };
  const Angles& a = views[static_cast<size_t>(v)];
  c.yaw = a.yaw;
  c.pitch = a.pitch;
}

void flip_camera(Camera& c) { c.yaw += PI; }

}  // namespace kvx
