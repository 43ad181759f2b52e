// An edit still open in a field of the Properties panel when a command comes
// or another widget is worked: the whole program's frames, with the keys and
// the pointer driven as a user drives them. Whatever comes, the edit lands on
// the node it was made on, as an undo step of its own, and nothing is written
// into any other node; Escape cancels it exactly; a close or a drop that
// arrives with the typing acts after it.
#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "app/panels/panel_fixture.h"
#include "io/project.h"
#include "scene/equality.h"
#include "support/temp_dir.h"
#include "viewport/camera.h"
#include "support/key_modifiers.h"

namespace kvx {
namespace {

using ui::Key;

struct Field {
  const char* what;
  std::vector<test::IdPart> path;  // in the Properties panel, under the node
  bool opens_on_click;             // the name field; number fields open on a double-click
  const char* typed;
  std::function<void(Node&)> edit;  // what the typing does to the node
};

const Field FIELDS[] = {
    {"name", {"##node_name"}, true, "X", [](Node& n) { n.name = "BodyX"; }},
    {"number", {"Shape", "shape_grid", "corner_radius", "##v"}, false, "3",
     [](Node& n) { std::get<Shape::RoundBox>(std::get<NodeKind::Primitive>(n.kind.v).shape.v).radius = 3; }},
    {"vec3 cell", {"Transform", "transform_grid", "Position", "x", "##v"}, false, "30",
     [](Node& n) { n.transform.translation.x = 30; }},
    {"slider", {"Material", "material_grid", "metallic", "##field"}, false, "0.75",
     [](Node& n) { n.material.metallic = 0.75f; }},
};

enum class Command {
  CtrlG, CtrlD, CtrlZ, CtrlY, CtrlYToRedo, DeleteButton, TreeClick, ViewportPick, Escape,
  Fog, VisibleCheckBox, Tab, ClickOtherField, DragOtherField, EnvironmentEdit
};
const Command COMMANDS[] = {Command::CtrlG, Command::CtrlD, Command::CtrlZ, Command::CtrlY, Command::CtrlYToRedo,
                            Command::DeleteButton, Command::TreeClick, Command::ViewportPick, Command::Escape,
                            Command::Fog, Command::VisibleCheckBox, Command::Tab, Command::ClickOtherField,
                            Command::DragOtherField, Command::EnvironmentEdit};
const char* command_name(Command c) {
  switch (c) {
    case Command::CtrlG: return "Ctrl+G";
    case Command::CtrlD: return "Ctrl+D";
    case Command::CtrlZ: return "Ctrl+Z";
    case Command::CtrlY: return "Ctrl+Y with nothing to redo";
    case Command::CtrlYToRedo: return "Ctrl+Y with a step to redo";
    case Command::DeleteButton: return "Delete button";
    case Command::TreeClick: return "tree click on Dome";
    case Command::ViewportPick: return "viewport pick of Dome";
    case Command::Escape: return "Escape";
    case Command::Fog: return "toolbar Fog switch";
    case Command::VisibleCheckBox: return "Visible check box";
    case Command::Tab: return "Tab to the next field and typing there";
    case Command::ClickOtherField: return "click into Position Y and typing there";
    case Command::DragOtherField: return "drag of Position Y";
    case Command::EnvironmentEdit: return "click on the Environment window's Ambient slider";
  }
  return "";
}

// Position Y of the node, the other field the commands above click or drag.
const std::vector<test::IdPart> POSITION_Y = {"Transform", "transform_grid", "Position", "y", "##v"};

class EditCommitTest : public test::PanelTest {
 protected:
  test::FakeClock clock;
  NodeId body = 0, dome = 0;

  void start() {
    run_whole_app(clock);
    gui.forget_input();
    const auto& kids = *app.document.nodes.front().children();
    body = kids[0].id;
    dome = kids[1].id;
    app.selection = body;
    frames(3);
  }

  ImGuiID panel_id(const std::vector<test::IdPart>& path) {
    ImGuiID id = id_of({});
    for (const test::IdPart& p : path)
      id = p.is_number ? ImHashData(&p.number, sizeof(int), id) : ImHashStr(p.text, 0, id);
    return id;
  }
  std::optional<ImRect> tree_row(NodeId id) {
    ImGuiWindow* w = window_named("##scene_scroll");
    if (!w) return std::nullopt;
    const void* key = node_id_key(id);
    return rect_of(w, ImHashStr("##row", 0, ImHashData(&key, sizeof key, w->ID)));
  }
  ImVec2 on_screen(const glm::vec3& p) {
    const ImRect r = test::HeadlessGui::rect_of("central_panel");
    const auto s = project_to_screen(app.settings.camera, {{r.Min.x, r.Min.y}, {r.GetWidth(), r.GetHeight()}}, p);
    EXPECT_TRUE(s);
    return s ? ImVec2(s->x, s->y) : ImVec2(-100, -100);
  }

  void click_point(ImVec2 p) {
    click_at(p);
    gui.pointer(ImVec2(-100, -100), false);
  }

  // Opens the field and types into it without confirming; the edit is live.
  bool open_and_type(const Field& field) {
    if (!click_in(scroll_window(), panel_id(field.path), field.opens_on_click ? 1 : 2)) return false;
    if (!field.opens_on_click) press(Key::A, CTRL);  // select the shown value, so typing replaces it
    type(field.typed);
    frames(2);
    return ui::Frame::text_input_focused();
  }
  // A point near the left end of a widget, found by moving the pointer until
  // it is over the widget: first down through the place the toolkit last
  // recorded for it (a window shown for the first time still settles its
  // rows), then along that row from the left.
  std::optional<ImVec2> left_end(ImGuiWindow* w, ImGuiID id) {
    const std::optional<ImRect> r = rect_of(w, id);
    if (!r) return std::nullopt;
    auto over = [&](ImVec2 p) {
      gui.pointer(p, false);
      frame();
      return GImGui->HoveredId == id;
    };
    for (float y = r->Min.y - 40; y < r->Max.y + 40; y += 4)
      if (over(ImVec2(r->GetCenter().x, y)))
        for (float x = r->Min.x - 20; x < r->Max.x; x += 2)
          if (over(ImVec2(x, y))) return ImVec2(x + 4, y);
    return std::nullopt;
  }
  // Ctrl+A pressed and released, then a capital letter typed: the whole text
  // of the field is selected and replaced.
  static void replace_text(ui::InputQueue& q, Key letter) {
    q.push_key(static_cast<int>(Key::LeftControl), true, false, {});
    q.push_key(static_cast<int>(Key::A), true, false, CTRL);
    q.push_key(static_cast<int>(Key::A), false, false, CTRL);
    q.push_key(static_cast<int>(Key::LeftControl), false, false, CTRL);
    q.push_key(static_cast<int>(letter), true, false, {});
    q.push_char(static_cast<uint32_t>(letter));
    q.push_key(static_cast<int>(letter), false, false, {});
  }
  // Types a number over the whole text of the field being typed into, and confirms it.
  void type_and_confirm(const char* text) {
    press(Key::A, CTRL);
    type(text);
    press(Key::Enter);
  }
};

TEST_F(EditCommitTest, AnOpenEditLandsOnItsOwnNodeWhateverTheCommand) {
  for (const Field& field : FIELDS)
    for (Command command : COMMANDS) {
      SCOPED_TRACE(std::string(field.what) + " field, then " + command_name(command));
      start();
      // Ctrl+Y then has a step to redo: a rename of Dome, undone.
      std::optional<Document> redone;
      if (command == Command::CtrlYToRedo) {
        find_mut(app.document, dome)->name += " renamed";
        frame();
        redone = clone_document(app.document);
        press(Key::Z, CTRL);
      }
      frames(2);
      if (command == Command::EnvironmentEdit) {
        app.show_environment = true;
        settled_window("Environment & Fog", 10);
      }
      // Where the pointer commands aim, found before the edit opens.
      const auto delete_button = rect_of(scroll_window(), panel_id({"Delete"}));
      const auto dome_row = tree_row(dome);
      const ImVec2 dome_top = on_screen(glm::vec3(0, 0, 38));
      const auto visible_box = rect_of(scroll_window(), panel_id({"Visible"}));
      const auto position_y = rect_of(scroll_window(), panel_id(POSITION_Y));
      ImGuiWindow* toolbar = window_named("toolbar_panel");
      const auto fog_switch = rect_of(toolbar, toolbar ? ImHashStr("##fog", 0, toolbar->ID) : 0);
      ImGuiWindow* env = window_named("Environment & Fog");
      const auto ambient_left = env ? left_end(env, id_in(env->ID, {"##environment_grid", "ambient", "##v"})) : std::nullopt;
      ASSERT_TRUE(delete_button && dome_row && visible_box && position_y && fog_switch);
      ASSERT_EQ(ambient_left.has_value(), command == Command::EnvironmentEdit);

      const Document before = clone_document(app.document);
      const size_t steps = app.history.undo.size();
      Document edited = clone_document(before);
      field.edit(*find_mut(edited, body));

      ASSERT_TRUE(open_and_type(field));
      ASSERT_TRUE(document_eq(app.document, edited)) << "the typing is live in the node";
      ASSERT_EQ(app.history.undo.size(), steps) << "nothing is committed while the field is open";

      switch (command) {
        case Command::CtrlG: press(Key::G, CTRL); break;
        case Command::CtrlD: press(Key::D, CTRL); break;
        case Command::CtrlZ: press(Key::Z, CTRL); break;
        case Command::CtrlY:
        case Command::CtrlYToRedo: press(Key::Y, CTRL); break;
        case Command::DeleteButton: click_point(delete_button->GetCenter()); break;
        case Command::TreeClick: click_point(dome_row->GetCenter()); break;
        case Command::ViewportPick: click_point(dome_top); break;
        case Command::Escape: press(Key::Escape); break;
        case Command::Fog: click_point(fog_switch->GetCenter()); break;
        case Command::VisibleCheckBox: click_point(visible_box->GetCenter()); break;
        case Command::Tab:
          press(Key::Tab);
          ASSERT_TRUE(ui::Frame::text_input_focused()) << "the next field takes the typing";
          type_and_confirm("7");
          break;
        case Command::ClickOtherField:
          click_point(position_y->GetCenter());
          ASSERT_TRUE(ui::Frame::text_input_focused()) << "a click without moving types";
          type_and_confirm("7");
          break;
        case Command::DragOtherField: drag_from(position_y->GetCenter(), 40); break;
        // Pressed near its left end, the slider jumps there at once.
        case Command::EnvironmentEdit: click_point(*ambient_left); break;
      }
      frames(3);
      EXPECT_FALSE(ui::Frame::text_input_focused()) << "the edit has ended";

      const Document& doc = app.document;
      const History& h = app.history;
      const Node& body_edited = *find(edited, body);
      // The edit as one step of its own, then the command's step.
      auto edit_then_command_steps = [&] {
        ASSERT_EQ(h.undo.size(), steps + 2);
        EXPECT_TRUE(document_eq(h.undo[steps], before));
        EXPECT_TRUE(document_eq(h.undo[steps + 1], edited));
      };
      switch (command) {
        case Command::CtrlG: {
          edit_then_command_steps();
          ASSERT_TRUE(app.selection && *app.selection != body);
          const Node* group = find(doc, *app.selection);
          ASSERT_TRUE(group && group->is_group());
          EXPECT_EQ(group->name, "Group " + std::to_string(group->id));
          EXPECT_TRUE(transform_eq(group->transform, Transform{}));
          EXPECT_EQ(group->material.metallic, Node{}.material.metallic);
          ASSERT_EQ(group->children()->size(), 1u);
          EXPECT_TRUE(node_eq(group->children()->front(), body_edited));
          break;
        }
        case Command::CtrlD: {
          edit_then_command_steps();
          ASSERT_TRUE(app.selection && *app.selection != body);
          const Node* copy = find(doc, *app.selection);
          ASSERT_TRUE(copy);
          EXPECT_EQ(copy->name, body_edited.name + " copy");
          Node same = clone_node(*copy);
          same.id = body;
          same.name = body_edited.name;
          EXPECT_TRUE(node_eq(same, body_edited)) << "the copy is of the edited node";
          EXPECT_TRUE(node_eq(*find(doc, body), body_edited));
          break;
        }
        case Command::DeleteButton:
          edit_then_command_steps();
          EXPECT_EQ(find(doc, body), nullptr);
          break;
        case Command::CtrlZ:
          EXPECT_TRUE(document_eq(doc, before)) << "the typing is undone";
          EXPECT_EQ(h.undo.size(), steps);
          ASSERT_EQ(h.redo.size(), 1u);
          EXPECT_TRUE(document_eq(h.redo.back(), edited)) << "and can be redone as it was";
          break;
        case Command::CtrlY:
          EXPECT_TRUE(document_eq(doc, edited)) << "the typing stays";
          ASSERT_EQ(h.undo.size(), steps + 1);
          EXPECT_TRUE(document_eq(h.undo[steps], before));
          EXPECT_TRUE(h.redo.empty());
          break;
        case Command::CtrlYToRedo:
          EXPECT_TRUE(document_eq(doc, *redone)) << "the typing is dropped, the rename redone";
          ASSERT_EQ(h.undo.size(), steps + 1);
          EXPECT_TRUE(document_eq(h.undo[steps], before));
          EXPECT_TRUE(h.redo.empty());
          break;
        case Command::TreeClick:
        case Command::ViewportPick:
          EXPECT_EQ(app.selection, std::optional<NodeId>(dome));
          EXPECT_TRUE(document_eq(doc, edited)) << "Dome is untouched";
          ASSERT_EQ(h.undo.size(), steps + 1);
          EXPECT_TRUE(document_eq(h.undo[steps], before));
          break;
        case Command::Escape:
          EXPECT_TRUE(document_eq(doc, before)) << "the typing is cancelled";
          EXPECT_EQ(h.undo.size(), steps);
          EXPECT_EQ(app.selection, std::optional<NodeId>(body)) << "the field took the Escape";
          break;
        case Command::Fog:
        case Command::VisibleCheckBox:
        case Command::Tab:
        case Command::ClickOtherField:
        case Command::DragOtherField:
        case Command::EnvironmentEdit: {
          edit_then_command_steps();
          EXPECT_TRUE(document_eq(h.current, doc));
          // The typing stays as it was, beside the command's change.
          Document typed_again = clone_document(doc);
          field.edit(*find_mut(typed_again, body));
          EXPECT_TRUE(document_eq(typed_again, doc));
          const Node& b = *find(doc, body);
          switch (command) {
            case Command::Fog: EXPECT_NE(doc.environment.fog, edited.environment.fog); break;
            case Command::VisibleCheckBox: EXPECT_NE(b.visible, body_edited.visible); break;
            case Command::DragOtherField:
              EXPECT_NE(b.transform.translation.y, body_edited.transform.translation.y);
              break;
            case Command::EnvironmentEdit: EXPECT_NE(doc.environment.ambient, edited.environment.ambient); break;
            default: EXPECT_FALSE(document_eq(doc, edited)) << "the second field took the 7"; break;
          }
          break;
        }
      }
      // The field shows the document from now on: nothing more is written.
      const Document settled = clone_document(doc);
      const size_t settled_steps = h.undo.size();
      frames(3);
      EXPECT_TRUE(document_eq(app.document, settled));
      EXPECT_EQ(app.history.undo.size(), settled_steps);

      // Undone one step at a time, each brings back the state before it.
      std::vector<const Document*> back;
      switch (command) {
        case Command::CtrlZ:
        case Command::Escape: break;
        case Command::CtrlY:
        case Command::CtrlYToRedo:
        case Command::TreeClick:
        case Command::ViewportPick: back = {&before}; break;
        default: back = {&edited, &before}; break;
      }
      for (size_t i = 0; i < back.size(); ++i) {
        press(Key::Z, CTRL);
        frames(2);
        EXPECT_TRUE(document_eq(app.document, *back[i])) << "after undo " << i + 1;
      }
      EXPECT_EQ(app.history.undo.size(), steps);
      if (HasFatalFailure()) return;
    }
}

// Frames of 1.5 s, as software rendering on a loaded machine draws them, with
// everything a quick user does arriving within one frame.
TEST_F(EditCommitTest, NothingTypedOrClickedWithinASlowFrameIsLost) {
  start();
  const auto field = rect_of(scroll_window(), panel_id({"##node_name"}));
  const auto part_row = tree_row(app.document.nodes.front().id);
  ASSERT_TRUE(field && part_row);
  gui.io().DeltaTime = 1.5f;
  auto burst = [&](const std::function<void(ui::InputQueue&)>& events) {
    frame([&](ui::Frame& f) { events(f.input); });
    for (int i = 0; i < 32 && gui.input_pending(); ++i) frame();
    ASSERT_FALSE(gui.input_pending());
    frames(2);
  };
  using Clock = std::chrono::steady_clock;
  const Clock::time_point t0 = Clock::now();
  const auto ms = [](int n) { return std::chrono::milliseconds(n); };

  // A click: pressed and released within the frame.
  const ImVec2 at = field->GetCenter();
  burst([&](ui::InputQueue& q) {
    q.push_pointer_move(at.x, at.y);
    q.push_pointer_button(0, true, at.x, at.y, {}, t0);
    q.push_pointer_button(0, false, at.x, at.y, {}, t0 + ms(60));
    q.push_pointer_move(-100, -100);
  });
  ASSERT_TRUE(ui::Frame::text_input_focused()) << "the click opened the name field";

  // Ctrl+A pressed and released, then a letter typed, all within the frame:
  // the whole name is selected and replaced.
  burst([&](ui::InputQueue& q) { replace_text(q, Key::Q); });
  EXPECT_EQ(find(app.document, body)->name, "Q");

  // A double-click on the group's row: selects it and folds it.
  const ImVec2 row = part_row->GetCenter();
  const NodeId part = app.document.nodes.front().id;
  ASSERT_TRUE(app.document.nodes.front().expanded);
  burst([&](ui::InputQueue& q) {
    q.push_pointer_move(row.x, row.y);
    q.push_pointer_button(0, true, row.x, row.y, {}, t0 + ms(3000));
    q.push_pointer_button(0, false, row.x, row.y, {}, t0 + ms(3060));
    q.push_pointer_button(0, true, row.x, row.y, {}, t0 + ms(3150));
    q.push_pointer_button(0, false, row.x, row.y, {}, t0 + ms(3210));
    q.push_pointer_move(-100, -100);
  });
  EXPECT_EQ(app.selection, std::optional<NodeId>(part));
  EXPECT_FALSE(app.document.nodes.front().expanded) << "the double-click acted";
  EXPECT_EQ(find(app.document, body)->name, "Q") << "the rename stays on Body";
  // The rename, then the fold: a step each.
  ASSERT_EQ(app.history.undo.size(), 2u);
  EXPECT_EQ(find(app.history.undo[0], body)->name, "Body");
  EXPECT_EQ(find(app.history.undo[1], body)->name, "Q");
  EXPECT_TRUE(app.history.undo[1].nodes.front().expanded);
}

// The window's close, or a project file dropped onto it, sent right after
// typing into the name field and arriving within the same frame: it acts only
// after the typing, so the unsaved-changes prompt comes and Save writes what
// was typed.
TEST_F(EditCommitTest, ACloseOrDropInTheFrameOfTheTypingActsAfterIt) {
  for (const bool drop : {false, true}) {
    SCOPED_TRACE(drop ? "a dropped project file" : "the close request");
    start();
    test::TempDir dir;
    const std::filesystem::path written = dir / "typed.kvx", dropped = dir / "dropped.kvx";
    Document other;
    other.nodes.push_back(new_primitive_node(other, Shape{}));
    ASSERT_TRUE(save_project(dropped, other).ok());
    dialogs->answers.push_back(written);
    ASSERT_TRUE(click_in(scroll_window(), panel_id({"##node_name"})));
    ASSERT_TRUE(ui::Frame::text_input_focused());

    frame([&](ui::Frame& f) {
      replace_text(f.input, Key::X);
      if (drop) f.input.push_dropped_files({dropped});
      else f.input.push_close_request();
    });
    bool closed = gui.last().close_requested && !gui.last().requests.cancel_close;
    for (int i = 0; i < 16 && gui.input_pending(); ++i) {
      frame();
      closed = closed || (gui.last().close_requested && !gui.last().requests.cancel_close);
    }
    frames(2);
    EXPECT_FALSE(closed) << "the window stays for the prompt";
    EXPECT_EQ(find(app.document, body)->name, "X") << "the typing landed before the window event";
    ASSERT_TRUE(app.pending_file_action);
    EXPECT_EQ(std::holds_alternative<FileAction::Open>(app.pending_file_action->v), drop);
    ImGuiWindow* prompt = window_named("###save_prompt");
    ASSERT_NE(prompt, nullptr) << "the unsaved-changes prompt is shown";

    ASSERT_TRUE(click_in(prompt, ImHashStr("Save", 0, prompt->ID)));
    frames(2);
    auto saved = load_project(written);
    ASSERT_TRUE(saved.ok()) << "Save wrote the project";
    ASSERT_NE(find(*saved, body), nullptr);
    EXPECT_EQ(find(*saved, body)->name, "X");
    if (drop) {
      EXPECT_EQ(app.project_path, std::optional<std::filesystem::path>(dropped)) << "then the dropped file opened";
      EXPECT_TRUE(document_eq(app.document, other));
    } else {
      EXPECT_TRUE(app.close_now) << "then the program quits";
    }
    if (HasFatalFailure()) return;
  }
}

// Escape in a number field whose value holds more decimals than the field
// shows: the value comes back bit for bit, not as the text the field showed,
// and nothing is left to undo or save.
TEST_F(EditCommitTest, EscapeRestoresAValueWithMoreDecimalsThanShownExactly) {
  struct Case {
    const char* what;
    std::vector<test::IdPart> path;
    std::function<float&(Node&)> value;
    float stored;
  };
  const Case cases[] = {
      {"Position X", {"Transform", "transform_grid", "Position", "x", "##v"},
       [](Node& n) -> float& { return n.transform.translation.x; }, 7.9602013f},
      {"Corner radius", {"Shape", "shape_grid", "corner_radius", "##v"},
       [](Node& n) -> float& {
         return std::get<Shape::RoundBox>(std::get<NodeKind::Primitive>(n.kind.v).shape.v).radius;
       },
       2.4567891f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    start();
    c.value(*find_mut(app.document, body)) = c.stored;
    app.saved_document = clone_document(app.document);
    app.history.clear(app.document);
    frames(2);
    const std::string clean_title = app.window_title;
    ASSERT_EQ(clean_title.find("\u2022"), std::string::npos);

    ASSERT_TRUE(click_in(scroll_window(), panel_id(c.path), 2));
    press(Key::A, CTRL);
    type("5");
    frames(2);
    ASSERT_EQ(c.value(*find_mut(app.document, body)), 5.0f) << "the typing is live";
    press(Key::Escape);
    frames(3);

    EXPECT_FALSE(ui::Frame::text_input_focused());
    const float now = c.value(*find_mut(app.document, body));
    EXPECT_EQ(std::bit_cast<uint32_t>(now), std::bit_cast<uint32_t>(c.stored)) << now << " for " << c.stored;
    EXPECT_TRUE(document_eq(app.document, app.saved_document));
    EXPECT_TRUE(app.history.undo.empty());
    EXPECT_EQ(app.window_title, clean_title);
  }
}

}  // namespace
}  // namespace kvx
