// The keyboard shortcuts over synthetic key events, without a window: what each
// key does, which keys a focused text field keeps, and that the presses a
// shortcut takes never reach the widgets.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "app/shell/shell_fixture.h"
#include "app/ui/headless_gui.h"
#include "driver/driver.h"
#include "scene/equality.h"
#include "support/temp_dir.h"
#include "support/key_modifiers.h"

namespace kvx {
namespace {

namespace fs = std::filesystem;
using ui::Key;
using ui::Modifiers;


struct Press {
  Key key;
  Modifiers mods = NONE;
};

class ShortcutTest : public test::ShellTest {
 protected:
  test::HeadlessGui gui;
  std::string text;          // the text field's content
  bool text_field = false;   // lay out a text field after the shortcuts
  bool focus_field = false;  // and give it the keyboard in the next frame
  NodeId first_child = 0;

  void SetUp() override {
    ShellTest::SetUp();
    app.document = default_scene();
    app.saved_document = clone_document(app.document);
    app.history.clear(app.document);
    first_child = app.document.nodes[0].children()->front().id;
    app.selection = first_child;
  }

  // The presses (with their typed characters for plain keys) arrive within one
  // frame; frames run until all of them have been handed over, each running
  // the shortcut handler, then the layout of the optional text field.
  void press(std::vector<Press> presses) {
    gui.forget_input();  // each case starts with no key still on its way
    keys_left.clear();
    seen_down.assign(ui::KEY_CODE_LIMIT, false);
    auto body = [this](ui::Frame& f) {
      handle_shortcuts(app, f);
      for (const ui::KeyEvent& e : f.input.keys_this_frame()) keys_left.push_back(e);
      f.begin_gui();
      for (int k = 0; k < ui::KEY_CODE_LIMIT; ++k) seen_down[k] = seen_down[k] || ImGui::GetIO().KeysDown[k];
      if (!text_field) return;
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::Begin("field");
      if (focus_field) ImGui::SetKeyboardFocusHere();
      focus_field = false;
      char buf[64] = {};
      text.copy(buf, sizeof buf - 1);
      if (ImGui::InputText("##text", buf, sizeof buf)) text = buf;
      ImGui::End();
    };
    gui.frame(body, [&presses](ui::Frame& f) {
      for (const Press& p : presses) {
        f.input.push_key(static_cast<int>(p.key), true, false, p.mods);
        const int k = static_cast<int>(p.key);
        if (!p.mods.ctrl && k < 128) f.input.push_char(static_cast<uint32_t>(std::tolower(k)));
        f.input.push_key(static_cast<int>(p.key), false, false, p.mods);
      }
    });
    for (int i = 0; i < 64 && gui.input_pending(); ++i) gui.frame(body);
    ASSERT_FALSE(gui.input_pending());
  }
  void focus_text_field() {
    text_field = focus_field = true;
    press({});
    press({});
    ASSERT_TRUE(ui::Frame::text_input_focused());
  }

  std::vector<ui::KeyEvent> keys_left;  // what the shortcuts left for the widgets
  std::vector<bool> seen_down;          // keys the widgets saw down

  template <class A>
  std::vector<A> queued() const {
    std::vector<A> out;
    for (const Action& a : app.actions)
      if (auto* x = std::get_if<A>(&a.v)) out.push_back(*x);
    return out;
  }
  Camera& cam() { return app.settings.camera; }
};

// ---- Single keys -------------------------------------------------------------------

TEST_F(ShortcutTest, GizmoKeysAndTheirModifiers) {
  struct Case {
    const char* what;
    Press press;
    GizmoMode before, after;
  } cases[] = {
      {"W", {Key::W}, GizmoMode::Scale, GizmoMode::Translate},
      {"G", {Key::G}, GizmoMode::Scale, GizmoMode::Translate},
      {"Shift+W", {Key::W, SHIFT}, GizmoMode::Scale, GizmoMode::Translate},
      {"Alt+W", {Key::W, ALT}, GizmoMode::Scale, GizmoMode::Translate},
      {"Ctrl+W does nothing", {Key::W, CTRL}, GizmoMode::Scale, GizmoMode::Scale},
      {"E", {Key::E}, GizmoMode::Translate, GizmoMode::Rotate},
      {"R", {Key::R}, GizmoMode::Translate, GizmoMode::Rotate},
      {"S", {Key::S}, GizmoMode::Translate, GizmoMode::Scale},
      {"Ctrl+G groups, no gizmo change", {Key::G, CTRL}, GizmoMode::Scale, GizmoMode::Scale},
  };
  for (const auto& c : cases) {
    app.settings.gizmo_mode = c.before;
    press({c.press});
    EXPECT_EQ(app.settings.gizmo_mode, c.after) << c.what;
  }
}

TEST_F(ShortcutTest, NodeCommandsNeedASelection) {
  press({{Key::G, CTRL}, {Key::G, CTRL_SHIFT}, {Key::D, CTRL}, {Key::Delete}, {Key::H}, {Key::F}});
  ASSERT_EQ(queued<Action::Group>().size(), 1u);
  EXPECT_EQ(queued<Action::Group>()[0].id, first_child);
  ASSERT_EQ(queued<Action::Ungroup>().size(), 1u);  // Ctrl+Shift+G is not also Ctrl+G
  EXPECT_EQ(queued<Action::Duplicate>().size(), 1u);
  EXPECT_EQ(queued<Action::Delete>().size(), 1u);
  EXPECT_EQ(queued<Action::ToggleVisible>().size(), 1u);
  ASSERT_EQ(queued<Action::Frame>().size(), 1u);
  EXPECT_EQ(queued<Action::Frame>()[0].id, first_child);
  EXPECT_EQ(app.actions.size(), 6u);

  app.actions.clear();
  app.selection.reset();
  press({{Key::G, CTRL}, {Key::G, CTRL_SHIFT}, {Key::D, CTRL}, {Key::Delete}, {Key::X}, {Key::H}, {Key::F}});
  ASSERT_EQ(app.actions.size(), 1u);  // only F: the whole scene
  EXPECT_FALSE(queued<Action::Frame>()[0].id);
}

TEST_F(ShortcutTest, EitherKeyOfAPairActsOnceAndTheSecondStaysInTheInput) {
  press({{Key::Delete}, {Key::X}});
  EXPECT_EQ(queued<Action::Delete>().size(), 1u);
  bool x_left = false;
  for (const auto& e : keys_left) x_left |= e.pressed && e.key == Key::X;
  EXPECT_TRUE(x_left);

  app.actions.clear();
  press({{Key::X}});
  EXPECT_EQ(queued<Action::Delete>().size(), 1u);
  app.actions.clear();
  press({{Key::A}, {Key::Home}});  // the same frame takes both: A is not tested
  ASSERT_EQ(queued<Action::Frame>().size(), 1u);
  EXPECT_FALSE(queued<Action::Frame>()[0].id);
}

TEST_F(ShortcutTest, CameraViews) {
  const float pi = 3.1415927f, half = 1.5707964f;
  struct Case {
    const char* what;
    Press press;
    float yaw, pitch;
  } cases[] = {
      {"1 front", {Key::Num1}, -half, 0.0f},
      {"Ctrl+1 back", {Key::Num1, CTRL}, half, 0.0f},
      {"3 right", {Key::Num3}, 0.0f, 0.0f},
      {"Ctrl+3 left", {Key::Num3, CTRL}, pi, 0.0f},
      {"7 top", {Key::Num7}, -half, 1.5706217f},
      {"Ctrl+7 bottom", {Key::Num7, CTRL}, -half, -1.5706217f},
      {"keypad 7 top", {Key::Keypad7}, -half, 1.5706217f},
      {"0 three-quarter", {Key::Num0}, -0.9599311f, 0.4886922f},
  };
  for (const auto& c : cases) {
    cam() = Camera{};
    cam().target = {1, 2, 3};
    cam().distance = 77;
    press({c.press});
    EXPECT_EQ(cam().yaw, c.yaw) << c.what;
    EXPECT_EQ(cam().pitch, c.pitch) << c.what;
    EXPECT_EQ(cam().target, glm::vec3(1, 2, 3)) << c.what;
    EXPECT_EQ(cam().distance, 77.0f) << c.what;
    EXPECT_EQ(cam().fov_y, Camera{}.fov_y) << c.what;
    EXPECT_FALSE(cam().ortho) << c.what;
  }
}

TEST_F(ShortcutTest, CameraSteps) {
  const float step = 0.2617994f;
  cam().yaw = 0;
  cam().pitch = 0;
  // Two presses that arrive within one frame act twice: the second waits
  // for the next frame, as the widgets would see it.
  press({{Key::Num4}, {Key::Num4}});
  EXPECT_FLOAT_EQ(cam().yaw, -2 * step);
  // Auto-repeats of a key held down act once per frame.
  gui.frame([this](ui::Frame& f) { handle_shortcuts(app, f); },
            [](ui::Frame& f) {
              for (bool repeat : {false, true, true}) f.input.push_key(static_cast<int>(Key::Num6), true, repeat, NONE);
            });
  EXPECT_FLOAT_EQ(cam().yaw, -step);
  press({{Key::Num6}});
  press({{Key::Num6}});
  EXPECT_FLOAT_EQ(cam().yaw, step);
  press({{Key::Num9}});
  press({{Key::Num9}});
  EXPECT_FLOAT_EQ(cam().yaw, step + 2 * 3.1415927f);  // not wrapped
  for (int i = 0; i < 8; ++i) press({{Key::Num8}});
  EXPECT_EQ(cam().pitch, 1.56f);
  press({{Key::Num7}});
  EXPECT_EQ(cam().pitch, 1.5706217f);
  for (int i = 0; i < 14; ++i) press({{Key::Num2}});
  EXPECT_EQ(cam().pitch, -1.56f);
  press({{Key::Num5}});
  EXPECT_TRUE(cam().ortho);
  press({{Key::Num5}});
  EXPECT_FALSE(cam().ortho);
}

TEST_F(ShortcutTest, EscapeEndsTheEyedropperThenPlacingThenTheSelection) {
  app.eyedropper = app.eyedropper_apply = true;
  app.placing = PlaceTarget{PlaceTarget::Part{"knob"}};
  press({{Key::Escape}});
  EXPECT_FALSE(app.eyedropper || app.eyedropper_apply);
  EXPECT_TRUE(app.placing);
  EXPECT_TRUE(app.selection);
  press({{Key::Escape}});
  EXPECT_FALSE(app.placing);
  EXPECT_TRUE(app.selection);
  press({{Key::Escape}});
  EXPECT_FALSE(app.selection);
}

TEST_F(ShortcutTest, EyedropperKeyEndsPlacingWithoutRestoringIt) {
  app.placing = PlaceTarget{PlaceTarget::Part{"knob"}};
  app.eyedropper_apply = true;
  press({{Key::I}});
  EXPECT_TRUE(app.eyedropper);
  EXPECT_FALSE(app.eyedropper_apply);
  EXPECT_FALSE(app.placing);
  app.eyedropper_apply = true;
  press({{Key::I}});
  EXPECT_FALSE(app.eyedropper || app.eyedropper_apply);
  EXPECT_FALSE(app.placing);
}

// ---- File and history commands --------------------------------------------------------

TEST_F(ShortcutTest, SaveAsNeverAlsoSaves) {
  test::TempDir dir;
  app.project_path = dir / "model.kvx";
  press({{Key::S, CTRL_SHIFT}});  // the dialog, cancelled
  EXPECT_EQ(dialogs->saved.size(), 1u);
  EXPECT_FALSE(fs::exists(dir / "model.kvx"));
  EXPECT_EQ(app.settings.gizmo_mode, GizmoMode::Translate);  // not S either

  press({{Key::S, CTRL}});  // writes the project's file without a dialog
  EXPECT_EQ(dialogs->saved.size(), 1u);
  EXPECT_TRUE(fs::exists(dir / "model.kvx"));

  app.project_path.reset();
  press({{Key::S, CTRL}});  // untitled: Save As
  ASSERT_EQ(dialogs->saved.size(), 2u);
  EXPECT_EQ(dialogs->saved[1].file_name, "Untitled.kvx");
}

TEST_F(ShortcutTest, UndoAndBothRedoKeys) {
  const std::string original = app.document.nodes[0].name;
  app.document.nodes[0].name = "one";
  app.history.commit(app.document);
  press({{Key::Z, CTRL}});
  EXPECT_EQ(app.document.nodes[0].name, original);
  press({{Key::Z, CTRL_SHIFT}});  // redoes, and is not also Ctrl+Z
  EXPECT_EQ(app.document.nodes[0].name, "one");
  press({{Key::Z, CTRL}});
  press({{Key::Y, CTRL}});
  EXPECT_EQ(app.document.nodes[0].name, "one");
  press({{Key::Y, CTRL}});  // nothing left to redo
  EXPECT_EQ(app.document.nodes[0].name, "one");
}

TEST_F(ShortcutTest, NewAndOpenWaitBehindThePromptWithUnsavedChanges) {
  press({{Key::E, CTRL}});
  EXPECT_TRUE(app.show_export);
  EXPECT_EQ(app.settings.gizmo_mode, GizmoMode::Translate);

  press({{Key::O, CTRL}});  // no unsaved changes: the open dialog at once
  EXPECT_EQ(dialogs->opened.size(), 1u);

  app.document.nodes[0].name = "changed";
  press({{Key::N, CTRL}});
  ASSERT_TRUE(app.pending_file_action);
  EXPECT_TRUE(std::holds_alternative<FileAction::New>(app.pending_file_action->v));
  EXPECT_FALSE(app.document.nodes.empty());
  press({{Key::O, CTRL}});  // the newest request replaces the waiting one
  EXPECT_TRUE(std::holds_alternative<FileAction::Open>(app.pending_file_action->v));
  EXPECT_EQ(dialogs->opened.size(), 1u);

  app.document = clone_document(app.saved_document);
  app.pending_file_action.reset();
  press({{Key::N, CTRL}});
  EXPECT_TRUE(app.document.nodes.empty());
}

// ---- Text focus and the input the widgets see ---------------------------------------------

TEST_F(ShortcutTest, AFocusedTextFieldKeepsSingleKeysButNotCtrlShortcuts) {
  test::TempDir dir;
  app.project_path = dir / "model.kvx";
  app.document.nodes[0].name = "one";
  app.history.commit(app.document);
  app.settings.gizmo_mode = GizmoMode::Scale;
  const Camera before = cam();

  focus_text_field();
  press({{Key::W}, {Key::Num1}, {Key::Delete}});
  EXPECT_EQ(app.settings.gizmo_mode, GizmoMode::Scale);
  EXPECT_EQ(cam().yaw, before.yaw);
  EXPECT_TRUE(app.actions.empty());
  EXPECT_EQ(text, "w1");  // the typed keys reached the field

  press({{Key::Z, CTRL}, {Key::S, CTRL}});
  EXPECT_NE(app.document.nodes[0].name, "one");  // undone
  EXPECT_TRUE(fs::exists(dir / "model.kvx"));    // saved
  // A command ends the field's edit first.
  EXPECT_FALSE(ui::Frame::text_input_focused());

  focus_text_field();
  press({{Key::Escape}});  // reaches the field, which lets go of the keyboard
  EXPECT_TRUE(app.selection);
  EXPECT_FALSE(ui::Frame::text_input_focused());
  press({{Key::Escape}});
  EXPECT_FALSE(app.selection);
}

TEST_F(ShortcutTest, TakenPressesNeverReachTheWidgets) {
  press({{Key::S, CTRL_SHIFT}, {Key::W}, {Key::B}, {Key::Z, CTRL}});
  for (const auto& e : keys_left) {
    if (!e.pressed) continue;
    EXPECT_EQ(e.key, Key::B);
  }
  EXPECT_FALSE(seen_down[static_cast<int>(Key::W)]);
  EXPECT_TRUE(seen_down[static_cast<int>(Key::B)]);
}

}  // namespace
}  // namespace kvx
