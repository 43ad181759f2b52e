#pragma once
// The Properties panel laid out alone in a headless GUI context, with an App
// that has no window, scripted dialogs, and pointer and keyboard input aimed at
// widgets by their id path.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <initializer_list>
#include <string>
#include <string_view>

#include "app/shell/shell_fixture.h"
#include "app/ui/headless_gui.h"
#include "driver/driver.h"
#include "panels/panels.h"
#include "panels/properties.h"
#include "scene/factories.h"
#include "scene/tree.h"
#include "ui/style.h"

namespace kvx::test {

// One piece of a widget's id path: a name or a number pushed with PushID(int).
struct IdPart {
  IdPart(const char* s) : text(s) {}
  IdPart(int n) : number(n), is_number(true) {}
  const char* text = nullptr;
  int number = 0;
  bool is_number = false;
};

class PanelTest : public ::testing::Test {
 protected:
  // Tall enough that every section of a node fits without scrolling.
  HeadlessGui gui{ImVec2(1600, 4000)};
  std::shared_ptr<FakeDialogs> dialogs = std::make_shared<FakeDialogs>();
  App app;

  void SetUp() override {
    ui::apply_theme(kestrova_theme(), 13.0f);
    app.dialogs = dialogs;
    app.document = Document{};
  }

  // Adds a top-level node and selects it; answers its id.
  NodeId add(Node n) {
    const NodeId id = n.id;
    app.document.nodes.push_back(std::move(n));
    app.selection = id;
    return id;
  }
  NodeId add_shape(Shape s) { return add(new_primitive_node(app.document, std::move(s))); }
  Node& node(NodeId id) {
    Node* n = find_mut(app.document, id);
    EXPECT_NE(n, nullptr);
    return *n;
  }
  Node& selected() { return node(*app.selection); }

  // From here on every frame is the whole program's frame (App::update, with
  // the undo step at its end), on an App started as the program starts it.
  void run_whole_app(FakeClock& clock) {
    AppStart start;
    start.dialogs = dialogs;
    start.clock = clock.fn();
    app = App::create(std::move(start));
    app.show_news = false;
    whole_app_ = true;
  }

  // One frame of the panel; `fill` sets the frame's keyboard input.
  void frame(const std::function<void(ui::Frame&)>& fill = {}) {
    if (whole_app_) {
      gui.frame([this](ui::Frame& f) { app.update(f); }, fill);
      return;
    }
    gui.frame(
        [this](ui::Frame& f) {
          f.begin_gui();
          ui::right_panel(f, RIGHT_PANEL, [this] {
            // Logging ends with the panel's window, so it is read inside it.
            if (log_text_) ImGui::LogToBuffer(0);
            right_panel_ui(app, &gui.panels);
            if (log_text_) {
              text_ = GImGui->LogBuffer.c_str();
              ImGui::LogFinish();
            }
          });
        },
        fill);
  }
  void frames(int n) {
    for (int i = 0; i < n; ++i) frame();
  }

  // The text the panel drew in one frame (labels, captions and widget texts).
  std::string shown_text() {
    log_text_ = true;
    frame();
    log_text_ = false;
    return text_;
  }
  bool shows(std::string_view s) { return shown_text().find(s) != std::string::npos; }

  // ---- Finding widgets ----

  static ImGuiWindow* window_named(std::string_view part) {
    for (ImGuiWindow* w : GImGui->Windows)
      if (std::string_view(w->Name).find(part) != std::string_view::npos && w->Active) return w;
    return nullptr;
  }
  // A window shown for the first time fits its size, and with it its place,
  // over a few frames: runs frames until it stays put (at most `limit`).
  ImGuiWindow* settled_window(std::string_view part, int limit) {
    ImRect was;
    for (int i = 0; i < limit; ++i) {
      frame();
      ImGuiWindow* w = window_named(part);
      if (w && w->Rect().Min.x == was.Min.x && w->Rect().Max.y == was.Max.y) break;
      if (w) was = w->Rect();
    }
    return window_named(part);
  }
  static ImGuiWindow* scroll_window() { return window_named("##props_scroll"); }
  static ImGuiWindow* combo_window() { return window_named("##Combo_00"); }

  static ImGuiID id_in(ImGuiID seed, std::initializer_list<IdPart> path) {
    for (const IdPart& p : path)
      seed = p.is_number ? ImHashData(&p.number, sizeof(int), seed) : ImHashStr(p.text, 0, seed);
    return seed;
  }
  // The id of a widget in the panel's scroll area: the selected node's widgets
  // are keyed by its id.
  ImGuiID id_of(std::initializer_list<IdPart> path) const {
    ImGuiWindow* w = scroll_window();
    if (!w) return 0;
    ImGuiID seed = w->ID;
    if (app.selection) {
      const void* key = node_id_key(*app.selection);
      seed = ImHashData(&key, sizeof key, seed);
    }
    return id_in(seed, path);
  }

  // The widget's rectangle on screen, found through keyboard navigation: the
  // toolkit records where the item it has focused was laid out, from where
  // the window's content starts (below a title bar, inside the padding).
  std::optional<ImRect> rect_of(ImGuiWindow* w, ImGuiID id) {
    if (!w || !id) return std::nullopt;
    ImGui::SetFocusID(id, w);
    w->NavRectRel[0] = ImRect();
    frame();
    w = window_named(w->Name);
    if (!w || GImGui->NavId != id || !GImGui->NavIdIsAlive) return std::nullopt;
    ImRect r = w->NavRectRel[0];
    r.Translate(w->DC.CursorStartPos);
    return r;
  }
  bool exists(std::initializer_list<IdPart> path) { return rect_of(scroll_window(), id_of(path)).has_value(); }

  // A key with its modifier keys around it, all within one frame.
  void press(ui::Key k, ui::Modifiers m = {}) {
    frame([&](ui::Frame& f) {
      if (m.ctrl) f.input.push_key(static_cast<int>(ui::Key::LeftControl), true, false, {});
      f.input.push_key(static_cast<int>(k), true, false, m);
      f.input.push_key(static_cast<int>(k), false, false, m);
      if (m.ctrl) f.input.push_key(static_cast<int>(ui::Key::LeftControl), false, false, m);
    });
  }
  void type(const char* text) {
    frame([&](ui::Frame& f) {
      for (const char* c = text; *c; ++c) f.input.push_char(static_cast<unsigned char>(*c));
    });
  }

  void click_at(ImVec2 p, int clicks = 1) {
    gui.pointer(p, false);
    // Long enough after any earlier click that the first one is not taken as
    // the second of a double-click.
    frames(20);
    for (int i = 0; i < clicks; ++i) {
      gui.pointer(p, true);
      frame();
      gui.pointer(p, false);
      frame();
    }
  }
  // Clicks the widget; false when it is not shown.
  bool click_in(ImGuiWindow* w, ImGuiID id, int clicks = 1) {
    auto r = rect_of(w, id);
    if (!r) return false;
    click_at(r->GetCenter(), clicks);
    gui.pointer(ImVec2(-100, -100), false);
    return true;
  }
  bool click(std::initializer_list<IdPart> path) { return click_in(scroll_window(), id_of(path)); }

  // Opens the combo and clicks the entry with that caption.
  bool choose(std::initializer_list<IdPart> combo, const char* entry) {
    if (!click(combo)) return false;
    frames(2);  // the list settles its own keyboard focus first
    ImGuiWindow* popup = combo_window();
    if (!popup) return false;
    return click_in(popup, ImHashStr(entry, 0, popup->ID));
  }

  // Types into a number field (a double-click opens it for typing) and
  // confirms with Enter.
  bool type_into(std::initializer_list<IdPart> path, std::string_view text) {
    if (!click_in(scroll_window(), id_of(path), 2)) return false;
    // Ctrl+A selects the whole text, so typing replaces it.
    frame([&](ui::Frame& f) {
      f.input.push_key(static_cast<int>(ui::Key::A), true, false, {.ctrl = true});
      f.input.mods.ctrl = true;
    });
    frame([&](ui::Frame& f) {
      f.input.push_key(static_cast<int>(ui::Key::A), false, false, {});
      for (char c : text) f.input.push_char(static_cast<unsigned char>(c));
    });
    frame([](ui::Frame& f) { f.input.push_key(static_cast<int>(ui::Key::Enter), true, false, {}); });
    frame([](ui::Frame& f) { f.input.push_key(static_cast<int>(ui::Key::Enter), false, false, {}); });
    frame();
    return true;
  }

  // Drags the widget by `dx` points right and `dy` down over a few frames.
  bool drag(std::initializer_list<IdPart> path, float dx, float dy = 0) {
    auto r = rect_of(scroll_window(), id_of(path));
    if (!r) return false;
    drag_from(r->GetCenter(), dx, dy);
    return true;
  }
  void drag_from(ImVec2 p, float dx, float dy = 0) {
    gui.pointer(p, false);
    frames(20);  // not the second click of a double-click
    gui.pointer(p, true);
    frame();
    for (int i = 1; i <= 4; ++i) {
      gui.pointer(ImVec2(p.x + dx * i / 4, p.y + dy * i / 4), true);
      frame();
    }
    gui.pointer(ImVec2(p.x + dx, p.y + dy), false);
    frame();
    gui.pointer(ImVec2(-100, -100), false);
  }

 private:
  bool whole_app_ = false;
  bool log_text_ = false;
  std::string text_;
};

}  // namespace kvx::test
