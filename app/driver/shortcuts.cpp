// Step 3 of the frame: the keyboard shortcuts. They run before any panel is
// laid out and take their key presses out of the frame's input, so no menu or
// widget of the same frame sees them. The forms with Shift come before the
// same key without it, so Ctrl+Shift+S is never also Ctrl+S.
#include "driver/driver.h"

#include "base/numeric.h"

namespace kvx {

namespace {

using ui::Key;
constexpr ui::Modifiers PLAIN{};
constexpr ui::Modifiers CTRL{true, false, false, false};
constexpr ui::Modifiers CTRL_SHIFT{true, true, false, false};

constexpr float STEP = 0.2617994f;  // 15°
constexpr float STEP_PITCH_LIMIT = 1.56f;

// Escape ends the eyedropper, else placing, else the selection.
void escape(App& app) {
  if (app.eyedropper) {
    app.eyedropper = false;
    app.eyedropper_apply = false;
  } else if (app.placing) {
    app.placing.reset();
  } else {
    app.selection.reset();
  }
}

void step_pitch(Camera& c, float by) { c.pitch = clampf(c.pitch + by, -STEP_PITCH_LIMIT, STEP_PITCH_LIMIT); }

}  // namespace

void handle_shortcuts(App& app, ui::Frame& f) {
  // The keys were typed against the focus the last frame left; a command below
  // that ends a field's edit does not turn the rest into single-key shortcuts.
  const bool typing = ui::Frame::text_input_focused();
  // `a || b` tests b only when a did not match, and leaves b's presses in the input.
  auto key = [&f](ui::Modifiers m, Key k) { return f.consume_key(m, k); };
  // A command that changes the selection or the document: the edit in
  // progress ends first, on its own node and as its own undo step.
  auto command = [&](ui::Modifiers m, Key k) {
    if (!f.consume_key(m, k)) return false;
    end_edit(app);
    return true;
  };

  // File, edit and export commands, at all times.
  if (command(CTRL_SHIFT, Key::S)) app.save_document_as();
  if (command(CTRL, Key::S)) app.save_document();
  if (command(CTRL, Key::N)) request_file_action(app, FileAction{FileAction::New{}});
  if (command(CTRL, Key::O)) request_file_action(app, FileAction{FileAction::Open{}});
  if (command(CTRL, Key::E)) app.show_export = true;
  // Undo and redo end the edit themselves: redo drops it.
  if (key(CTRL_SHIFT, Key::Z) || key(CTRL, Key::Y)) redo(app);
  if (key(CTRL, Key::Z)) undo(app);

  // An open popup or menu holds the keyboard as a field being typed into
  // does, and its own entries say which node they act on: the commands on the
  // selection and the single keys wait until it has closed, and Escape closes
  // it.
  const bool popup = ui::Frame::popup_open();
  if (!popup) {
    if (command(CTRL_SHIFT, Key::G)) queue_for_selection<Action::Ungroup>(app);
    if (command(CTRL, Key::G)) queue_for_selection<Action::Group>(app);
    if (command(CTRL, Key::D)) queue_for_selection<Action::Duplicate>(app);
  }

  // Single keys only while no widget holds the keyboard: typing never
  // triggers them, not even a repeated key whose press reaches the input
  // after the Enter that ended the field's edit.
  if (typing) {
    f.input.mark_typed();
    return;
  }
  if (popup) {
    if (key(PLAIN, Key::Escape)) ui::Frame::close_popup();
    f.input.mark_typed();
    return;
  }
  if (command(PLAIN, Key::Escape)) escape(app);
  if (key(PLAIN, Key::I)) toggle_eyedropper(app);
  if (command(PLAIN, Key::Delete) || command(PLAIN, Key::X)) queue_for_selection<Action::Delete>(app);
  if (key(PLAIN, Key::W) || key(PLAIN, Key::G)) app.settings.gizmo_mode = GizmoMode::Translate;
  if (key(PLAIN, Key::E) || key(PLAIN, Key::R)) app.settings.gizmo_mode = GizmoMode::Rotate;
  if (key(PLAIN, Key::S)) app.settings.gizmo_mode = GizmoMode::Scale;
  if (key(PLAIN, Key::F)) app.actions.push_back(Action{Action::Frame{app.selection}});
  if (key(PLAIN, Key::Home) || key(PLAIN, Key::A)) app.actions.push_back(Action{Action::Frame{}});
  if (command(PLAIN, Key::H)) queue_for_selection<Action::ToggleVisible>(app);

  // Camera views on the digit keys (the keypad's digits count as digits).
  Camera& c = app.settings.camera;
  if (key(CTRL, Key::Num1)) set_camera_view(c, CameraView::Back);
  if (key(PLAIN, Key::Num1)) set_camera_view(c, CameraView::Front);
  if (key(CTRL, Key::Num3)) set_camera_view(c, CameraView::Left);
  if (key(PLAIN, Key::Num3)) set_camera_view(c, CameraView::Right);
  if (key(CTRL, Key::Num7)) set_camera_view(c, CameraView::Bottom);
  if (key(PLAIN, Key::Num7)) set_camera_view(c, CameraView::Top);
  if (key(PLAIN, Key::Num5)) c.ortho = !c.ortho;
  if (key(PLAIN, Key::Num0)) set_camera_view(c, CameraView::Isometric);
  if (key(PLAIN, Key::Num4)) c.yaw -= STEP;
  if (key(PLAIN, Key::Num6)) c.yaw += STEP;
  if (key(PLAIN, Key::Num8)) step_pitch(c, STEP);
  if (key(PLAIN, Key::Num2)) step_pitch(c, -STEP);
  if (key(PLAIN, Key::Num9)) flip_camera(c);
}

}  // namespace kvx
