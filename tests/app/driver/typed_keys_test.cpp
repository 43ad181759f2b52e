// Keys typed into a field never act as shortcuts: every single-key shortcut,
// typed once, twice and three times, and digit strings, into every kind of
// field that takes typing, each edit ended with Enter. Frames come at a
// software renderer's pace (everything a user does in between arrives within
// one frame, so a key pressed again before its release was shown reaches the
// input after the Enter), with the pointer left on the field or moved over the
// viewport. Camera, selection, gizmo mode, eyedropper and the document stay as
// they were, apart from the field's own value.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/panels/panel_fixture.h"
#include "scene/equality.h"

namespace kvx {
namespace typed_keys {
namespace {

using ui::Key;

// One key as the keyboard sends it, with the character it types (0: none).
struct Stroke {
  int code;
  uint32_t ch;
};

Stroke stroke(Key k) {
  const int code = static_cast<int>(k);
  if (k >= Key::Num0 && k <= Key::Num9) return {code, static_cast<uint32_t>(code)};
  if (k >= Key::Keypad0 && k <= Key::Keypad9) return {code, static_cast<uint32_t>('0' + code - 320)};
  if (k >= Key::A && k <= Key::Z) return {code, static_cast<uint32_t>(code - 'A' + 'a')};
  return {code, 0};
}

constexpr int MINUS = 45;  // the key's code, as the keyboard sends it

std::vector<Stroke> digits(const char* text) {
  std::vector<Stroke> out;
  for (const char* c = text; *c; ++c)
    out.push_back(*c == '-' ? Stroke{MINUS, '-'} : Stroke{*c, static_cast<uint32_t>(*c)});
  return out;
}

// What was typed: a name for the messages and the strokes.
struct Typing {
  std::string what;
  std::vector<Stroke> strokes;
};

// Every key that acts on its own outside a field (the keypad's digits too),
// each typed once, twice and three times, then the digit strings that moved
// the camera and some that did not. Escape is left out: in a field it ends
// the edit, so a second Escape is meant for the viewport.
std::vector<Typing> typings() {
  std::vector<Key> keys = {Key::I, Key::Delete, Key::X, Key::W, Key::G, Key::E, Key::R,
                           Key::S, Key::F,      Key::Home, Key::A, Key::H};
  for (int d = 0; d <= 9; ++d) {
    keys.push_back(static_cast<Key>(static_cast<int>(Key::Num0) + d));
    keys.push_back(static_cast<Key>(static_cast<int>(Key::Keypad0) + d));
  }
  std::vector<Typing> out;
  for (Key k : keys)
    for (int n = 1; n <= 3; ++n) out.push_back({"key " + std::to_string(static_cast<int>(k)) + " x" + std::to_string(n),
                                                std::vector<Stroke>(static_cast<size_t>(n), stroke(k))});
  for (const char* s : {"11", "22", "-22", "252", "44", "88", "100", "55", "2", "7", "13", "-1", "-7"})
    out.push_back({std::string("\"") + s + "\"", digits(s)});
  return out;
}

// The state no typing may change, and the document with the field's value
// carried over from the one it is compared with.
struct Untouched {
  Camera camera;
  GizmoMode gizmo;
  std::optional<NodeId> selection;
  bool eyedropper;
  Document document;
};

// A camera in no named view, so that every view key would change it.
Camera odd_camera() {
  Camera c;
  c.target = {1, 2, 3};
  c.yaw = 0.3f;
  c.pitch = 0.2f;
  c.distance = 150;
  return c;
}

bool same_camera(const Camera& a, const Camera& b) {
  return a.target == b.target && a.yaw == b.yaw && a.pitch == b.pitch && a.distance == b.distance &&
         a.fov_y == b.fov_y && a.ortho == b.ortho;
}

// A gizmo mode that each gizmo key in the typing would change.
GizmoMode gizmo_before(const Typing& t) {
  const int code = t.strokes.front().code;
  if (code == static_cast<int>(Key::S)) return GizmoMode::Rotate;
  if (code == static_cast<int>(Key::E) || code == static_cast<int>(Key::R)) return GizmoMode::Translate;
  return GizmoMode::Scale;
}

class TypedKeysTest : public test::PanelTest {
 protected:
  test::FakeClock clock;
  NodeId body = 0, text = 0;
  // When the next click happens: far enough from the last one that no two
  // clicks make a double-click.
  std::chrono::steady_clock::time_point click_time = std::chrono::steady_clock::now();

  void SetUp() override {
    PanelTest::SetUp();
    run_whole_app(clock);
    gui.forget_input();
    body = (*app.document.nodes.front().children())[0].id;
    Node t = new_text_node(app.document);
    text = t.id;
    app.document.nodes.push_back(std::move(t));
    app.selection = body;
    frames(3);
    gui.io().DeltaTime = 1.5f;  // a frame as software rendering on a loaded machine draws it
  }

  void close_popups() {
    for (int i = 0; i < 3 && window_named("##Popup_"); ++i) press(Key::Escape);
  }
  // Clicks the item and leaves the pointer away from everything.
  bool click_item(ImGuiWindow* w, ImGuiID id) {
    const auto r = rect_of(w, id);
    if (!r) return false;
    click_at(r->GetCenter());
    gui.pointer(ImVec2(-100, -100), false);
    frames(2);
    return true;
  }

  // The user's whole edit within one frame: a click into the field, the
  // pointer moved over the viewport (or left on the field), Ctrl+A, the keys
  // (each down, its character, up) and Enter. Frames follow until all of it
  // has been handed over. True when the field held the keyboard meanwhile.
  bool type_into(ImVec2 field, const Typing& t, bool pointer_on_viewport) {
    const ImRect view = test::HeadlessGui::rect_of("central_panel");
    const ImVec2 aside(view.Min.x + 60, view.Min.y + 120);  // clear of the floating windows
    gui.frame([this](ui::Frame& f) { app.update(f); },
              [&](ui::Frame& f) {
                ui::InputQueue& q = f.input;
                click_time += std::chrono::seconds(2);
                q.push_pointer_move(field.x, field.y);
                q.push_pointer_button(0, true, field.x, field.y, {}, click_time);
                q.push_pointer_button(0, false, field.x, field.y, {}, click_time);
                if (pointer_on_viewport) q.push_pointer_move(aside.x, aside.y);
                const ui::Modifiers ctrl{.ctrl = true};
                q.push_key(static_cast<int>(Key::LeftControl), true, false, {});
                q.push_key(static_cast<int>(Key::A), true, false, ctrl);
                q.push_key(static_cast<int>(Key::A), false, false, ctrl);
                q.push_key(static_cast<int>(Key::LeftControl), false, false, ctrl);
                for (const Stroke& s : t.strokes) {
                  q.push_key(s.code, true, false, {});
                  if (s.ch) q.push_char(s.ch);
                  q.push_key(s.code, false, false, {});
                }
                q.push_key(static_cast<int>(Key::Enter), true, false, {});
                q.push_key(static_cast<int>(Key::Enter), false, false, {});
              });
    bool typing = false;
    for (int i = 0; i < 64 && gui.input_pending(); ++i) {
      typing = typing || ui::Frame::text_input_focused();
      frame();
    }
    EXPECT_FALSE(gui.input_pending());
    frames(2);
    return typing;
  }
};

using Path = std::vector<test::IdPart>;

// The id of the item at `path` below `seed`.
ImGuiID chain(ImGuiID seed, const Path& path) {
  for (const test::IdPart& p : path)
    seed = p.is_number ? ImHashData(&p.number, sizeof(int), seed) : ImHashStr(p.text, 0, seed);
  return seed;
}

// A field that takes typing: where it is (shown and settled first), and how
// its value is carried from one document to another.
struct Field {
  const char* what;
  std::function<std::optional<ImVec2>()> show;
  std::function<void(Document& to, const Document& from)> carry;
};

TEST_F(TypedKeysTest, NoKeyTypedIntoAnyFieldActsAsAShortcut) {
  auto in_props = [this](NodeId select, Path path) {
    return [this, select, path]() -> std::optional<ImVec2> {
      app.selection = select;
      frames(2);
      const auto r = rect_of(scroll_window(), chain(id_of({}), path));
      return r ? std::optional<ImVec2>(r->GetCenter()) : std::nullopt;
    };
  };
  auto in_window = [this](bool App::*shown, const char* title, Path path) {
    return [this, shown, title, path]() -> std::optional<ImVec2> {
      app.*shown = true;
      ImGuiWindow* w = settled_window(title, 12);
      const auto r = rect_of(w, w ? chain(w->ID, path) : 0);
      return r ? std::optional<ImVec2>(r->GetCenter()) : std::nullopt;
    };
  };
  // A field in a popup: the popup is opened by clicking `opener` when it is
  // not open yet.
  auto in_popup = [this](std::function<std::pair<ImGuiWindow*, ImGuiID>()> opener, Path path) {
    return [this, opener, path]() -> std::optional<ImVec2> {
      if (!window_named("##Popup_")) {
        const auto [w, id] = opener();
        if (!click_item(w, id)) return std::nullopt;
      }
      ImGuiWindow* popup = window_named("##Popup_");
      const auto r = rect_of(popup, popup ? chain(popup->ID, path) : 0);
      return r ? std::optional<ImVec2>(r->GetCenter()) : std::nullopt;
    };
  };
  auto node_field = [](NodeId id, auto member) {
    return [id, member](Document& to, const Document& from) { member(*find_mut(to, id)) = member(*find(from, id)); };
  };
  const NodeId b = body, t = text;
  const Field fields[] = {
      {"number cell (Position Y)", in_props(b, {"Transform", "transform_grid", "Position", "y", "##v"}),
       node_field(b, [](auto& n) -> auto& { return n.transform.translation.y; })},
      {"name", in_props(b, {"##node_name"}), node_field(b, [](auto& n) -> auto& { return n.name; })},
      {"3D text", in_props(t, {"3D Text", "text_grid", "##text"}),
       node_field(t, [](auto& n) -> auto& { return n.template as<NodeKind::Text>()->text; })},
      {"hex colour",
       [this, in_popup] {
         app.selection = body;
         frames(2);
         return in_popup(
             [this] {
               return std::pair{scroll_window(), id_of({"Material", "material_grid", "##color", "##ColorButton"})};
             },
             {"##picker", "##hex", "##Text"})();
       },
       node_field(b, [](auto& n) -> auto& { return n.color; })},
      {"grid size",
       in_popup(
           [] {
             ImGuiWindow* bar = window_named("toolbar_panel");
             return std::pair{bar, bar ? bar->GetIDNoKeepAlive("##grid_spacing") : 0};
           },
           {"grid_size", "##v"}),
       {}},
      {"export voxel size", in_window(&App::show_export, "Export Mesh", {"export_grid", "voxel_size", "##v"}), {}},
      {"Options update address", in_window(&App::show_options, "Options", {"##update_url"}), {}},
  };

  const std::vector<Typing> all = typings();
  for (const Field& field : fields) {
    for (bool on_viewport : {false, true}) {
      for (const Typing& typed : all) {
        SCOPED_TRACE(std::string(field.what) + ", " + typed.what +
                     (on_viewport ? ", pointer over the viewport" : ", pointer on the field"));
        const std::optional<ImVec2> at = field.show();
        ASSERT_TRUE(at) << "the field is shown";
        app.settings.camera = odd_camera();
        app.settings.gizmo_mode = gizmo_before(typed);
        app.eyedropper = false;
        const Untouched before{app.settings.camera, app.settings.gizmo_mode, app.selection, app.eyedropper,
                               clone_document(app.document)};

        EXPECT_TRUE(type_into(*at, typed, on_viewport)) << "the field took the typing";
        EXPECT_FALSE(ui::Frame::text_input_focused()) << "Enter ended the edit";

        EXPECT_TRUE(same_camera(app.settings.camera, before.camera)) << "the camera moved";
        EXPECT_EQ(app.settings.gizmo_mode, before.gizmo);
        EXPECT_EQ(app.selection, before.selection);
        EXPECT_EQ(app.eyedropper, before.eyedropper);
        Document expected = clone_document(before.document);
        if (field.carry && find(app.document, body) && find(app.document, text)) field.carry(expected, app.document);
        EXPECT_TRUE(document_eq(app.document, expected)) << "the document changed beyond the field";

        // The next case starts from the same document and selection.
        app.document = clone_document(before.document);
        app.selection = before.selection;
        app.eyedropper = false;
        frames(2);
      }
    }
    close_popups();
    app.show_export = app.show_options = false;
  }
}

}  // namespace
}  // namespace typed_keys
}  // namespace kvx

namespace kvx {
namespace tab_typing {
namespace {

using ui::Key;

// One key of a typed script: the key, the character it types (0: none),
// whether Shift is held around it (Shift+Tab), and a character whose key goes
// down before this one is let go (0: none), as in quick typing.
struct Stroke {
  int code;
  uint32_t ch;
  bool shift = false;
  char rolled = 0;
};

int key_of(char c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; }  // '-' and digits are their own codes

// "1 1 Tab 5 5 S-Tab - 2 2 Enter": keys separated by spaces; Tab, S-Tab
// (Shift+Tab) and Enter by name, any other token one key per character.
// "Tab+5": the 5 goes down before the Tab comes up.
std::vector<Stroke> script(const std::string& text) {
  constexpr int TAB = static_cast<int>(Key::Tab);
  std::vector<Stroke> out;
  size_t i = 0;
  while (i < text.size()) {
    const size_t end = std::min(text.find(' ', i), text.size());
    const std::string token = text.substr(i, end - i);
    i = end + 1;
    if (token == "Tab") out.push_back({TAB, 0});
    else if (token.starts_with("Tab+")) out.push_back({TAB, 0, false, token[4]});
    else if (token == "S-Tab") out.push_back({TAB, 0, true});
    else if (token == "Enter") out.push_back({static_cast<int>(Key::Enter), 0});
    else
      for (char c : token) out.push_back({key_of(c), static_cast<uint32_t>(c)});
  }
  return out;
}

// The user's input as it reaches the program: each event with the time, in
// ms, at which it arrives.
struct Timed {
  int at;
  std::function<void(ui::InputQueue&)> push;
};
using Timeline = std::vector<Timed>;

constexpr int KEY_GAP = 60;   // ms from one key to the next
constexpr int KEY_HELD = 30;  // ms a key is held down

// A key of the script pressed at `at`: down with its character, up KEY_HELD
// later; a rolled key goes down halfway and comes up after this one.
void add_stroke(Timeline& t, int at, const Stroke& s) {
  const ui::Modifiers m{.shift = s.shift};
  auto key = [&t, m](int when, int code, bool down) {
    t.push_back({when, [=](ui::InputQueue& q) { q.push_key(code, down, false, m); }});
  };
  auto character = [&t](int when, uint32_t c) { t.push_back({when, [=](ui::InputQueue& q) { q.push_char(c); }}); };
  constexpr int SHIFT = static_cast<int>(Key::LeftShift);
  if (s.shift) key(at, SHIFT, true);
  key(at, s.code, true);
  if (s.ch) character(at, s.ch);
  if (s.rolled) key(at + KEY_HELD / 2, key_of(s.rolled), true), character(at + KEY_HELD / 2, s.rolled);
  key(at + KEY_HELD, s.code, false);
  if (s.rolled) key(at + KEY_HELD * 3 / 2, key_of(s.rolled), false);
  if (s.shift) key(at + KEY_HELD, SHIFT, false);
}

// How slowly frames come: they take the given times in turn, the first
// starting `phase_ms` after the input begins; no times: one frame only, once
// all of the input is there.
struct Pace {
  std::vector<int> frame_ms;
  int phase_ms = 0;
  std::string name() const {
    if (frame_ms.empty()) return "all of it within one frame";
    return fmt::format("frames of {} ms, the first {} ms in", fmt::join(frame_ms, " and "), phase_ms);
  }
};

std::vector<Pace> paces() {
  std::vector<Pace> out = {{}};
  for (std::vector<int> ms : std::vector<std::vector<int>>{{100}, {250}, {500}, {1000}, {1000, 30}})
    for (int phase_ms = 0; phase_ms < KEY_GAP; phase_ms += 10) out.push_back({ms, phase_ms});
  return out;
}

// Where a value typed into a field of the Body ends up.
using Read = std::function<std::string(const Node&)>;
std::string number(float v) { return fmt::format("{}", v); }

struct Filling {
  const char* what;
  std::vector<test::IdPart> start;  // the field clicked first, below the node's id
  const char* keys;
  std::vector<std::pair<Read, std::string>> expected;
};

class TabTypingTest : public test::PanelTest {
 protected:
  test::FakeClock clock;
  NodeId body = 0;
  std::chrono::steady_clock::time_point click_time = std::chrono::steady_clock::now();

  void SetUp() override {
    PanelTest::SetUp();
    run_whole_app(clock);
    gui.forget_input();
    body = (*app.document.nodes.front().children())[0].id;
    app.selection = body;
    frames(3);
  }

  // The input arrives as the timeline says while frames come at the pace
  // given; frames follow until all of it has been handed over.
  void run(Timeline t, const Pace& pace) {
    std::stable_sort(t.begin(), t.end(), [](const Timed& a, const Timed& b) { return a.at < b.at; });
    size_t next = 0;
    int start = pace.frame_ms.empty() ? t.back().at + 1 : pace.phase_ms;
    for (size_t i = 0; next < t.size(); ++i) {
      // a frame as software rendering on a loaded machine draws it
      const int ms = pace.frame_ms.empty() ? 1500 : pace.frame_ms[i % pace.frame_ms.size()];
      gui.io().DeltaTime = static_cast<float>(ms) / 1000.0f;
      frame([&](ui::Frame& f) {
        for (; next < t.size() && t[next].at < start; ++next) t[next].push(f.input);
      });
      start += ms;
    }
    for (int i = 0; i < 64 && gui.input_pending(); ++i) frame();
    EXPECT_FALSE(gui.input_pending());
    gui.pointer(ImVec2(-100, -100), false);
    frames(2);
  }

  // A click into the field, Ctrl+A, then the keys, KEY_GAP apart, as a user
  // does them.
  void fill(ImVec2 field, const std::vector<Stroke>& keys, const Pace& pace) {
    Timeline t;
    click_time += std::chrono::seconds(2);
    const auto click = click_time;
    t.push_back({0, [=](ui::InputQueue& q) {
                   q.push_pointer_move(field.x, field.y);
                   q.push_pointer_button(0, true, field.x, field.y, {}, click);
                   q.push_pointer_button(0, false, field.x, field.y, {}, click);
                 }});
    constexpr int CTRL = static_cast<int>(Key::LeftControl), A = static_cast<int>(Key::A);
    const ui::Modifiers ctrl{.ctrl = true};
    t.push_back({KEY_GAP, [=](ui::InputQueue& q) {
                   q.push_key(CTRL, true, false, {});
                   q.push_key(A, true, false, ctrl);
                 }});
    t.push_back({KEY_GAP + KEY_HELD, [=](ui::InputQueue& q) {
                   q.push_key(A, false, false, ctrl);
                   q.push_key(CTRL, false, false, ctrl);
                 }});
    for (size_t i = 0; i < keys.size(); ++i) add_stroke(t, (2 + static_cast<int>(i)) * KEY_GAP, keys[i]);
    run(std::move(t), pace);
  }

  // The id of a field of the selected node.
  ImGuiID field_id(const std::vector<test::IdPart>& path) const {
    ImGuiID id = id_of({});
    for (const test::IdPart& p : path)
      id = p.is_number ? ImHashData(&p.number, sizeof(int), id) : ImHashStr(p.text, 0, id);
    return id;
  }
};

TEST_F(TabTypingTest, EveryValueTypedAfterTabOrShiftTabLandsAndEnterClosesTheField) {
  const std::vector<test::IdPart> x = {"Transform", "transform_grid", "Position", "x", "##v"};
  const std::vector<test::IdPart> z = {"Transform", "transform_grid", "Position", "z", "##v"};
  const std::vector<test::IdPart> blend = {"Combine", "combine_grid", "blend", "##v"};
  const Read px = [](const Node& n) { return number(n.transform.translation.x); };
  const Read py = [](const Node& n) { return number(n.transform.translation.y); };
  const Read pz = [](const Node& n) { return number(n.transform.translation.z); };
  const Read name = [](const Node& n) { return n.name; };
  const Read blend_of = [](const Node& n) { return number(n.blend); };
  const Filling fillings[] = {
      {"X, Y and Z through Tab", x, "1 1 Tab 5 5 Tab - 2 2 Enter", {{px, "11"}, {py, "55"}, {pz, "-22"}}},
      {"Z, Y and X through Shift+Tab", z, "7 S-Tab 8 S-Tab 9 Enter", {{px, "9"}, {py, "8"}, {pz, "7"}}},
      {"the blend, then the name through Shift+Tab", blend, "2 S-Tab lid Enter", {{blend_of, "2"}, {name, "lid"}}},
      {"Enter at once after Tab", x, "3 Tab Enter", {{px, "3"}, {py, "0"}}},
      {"a key pressed before the Tab is let go", x, "4 Tab+6 Enter", {{px, "4"}, {py, "6"}, {pz, "12"}}},
  };
  for (const Filling& f : fillings)
    for (const Pace& pace : paces()) {
      SCOPED_TRACE(std::string(f.what) + ", " + pace.name());
      const Document before = clone_document(app.document);
      const Camera camera = app.settings.camera;
      const std::optional<ImRect> r = rect_of(scroll_window(), field_id(f.start));
      ASSERT_TRUE(r) << "the field is shown";

      fill(r->GetCenter(), script(f.keys), pace);

      EXPECT_FALSE(ui::Frame::text_input_focused()) << "Enter ended the edit";
      const Node* n = find(app.document, body);
      ASSERT_NE(n, nullptr);
      for (const auto& [read, value] : f.expected) EXPECT_EQ(read(*n), value);
      EXPECT_EQ(app.selection, std::optional<NodeId>(body));
      EXPECT_EQ(app.settings.camera.yaw, camera.yaw) << "no typed key acted as a shortcut";
      EXPECT_EQ(app.settings.camera.ortho, camera.ortho);

      app.document = clone_document(before);
      frames(2);
    }
}

// Every field of the panel that Tab or Shift+Tab reaches, in turn from the
// name field round to it again, opens with what was typed after the key: each
// time the key and a 1 arrive within one slow frame.
TEST_F(TabTypingTest, EveryFieldTabReachesTakesWhatIsTypedAfterIt) {
  for (bool backwards : {false, true}) {
    SCOPED_TRACE(backwards ? "Shift+Tab" : "Tab");
    const Document before = clone_document(app.document);
    const ImGuiID name = field_id({"##node_name"});
    const std::optional<ImRect> r = rect_of(scroll_window(), name);
    ASSERT_TRUE(r) << "the name field is shown";
    fill(r->GetCenter(), {}, {});
    ASSERT_EQ(GImGui->ActiveId, name);
    std::vector<ImGuiID> reached;
    for (int step = 0; step < 100; ++step) {
      Timeline t;
      add_stroke(t, 0, {static_cast<int>(Key::Tab), 0, backwards});
      add_stroke(t, KEY_GAP, {key_of('1'), '1'});
      run(std::move(t), {});
      ASSERT_TRUE(ui::Frame::text_input_focused()) << "after " << reached.size() << " fields";
      EXPECT_STREQ(GImGui->InputTextState.TextA.Data, "1") << "field " << reached.size() + 1 << " took the 1";
      const ImGuiID id = GImGui->ActiveId;
      if (id == name) break;
      ASSERT_EQ(std::count(reached.begin(), reached.end(), id), 0) << "a field reached twice on the way round";
      reached.push_back(id);
    }
    EXPECT_EQ(GImGui->ActiveId, name) << "back at the name field";
    // The shape's dimensions, the transform's seven and the material's values
    // at least.
    EXPECT_GE(reached.size(), 15u);
    press(Key::Escape);
    EXPECT_FALSE(ui::Frame::text_input_focused());
    app.document = clone_document(before);
    frames(2);
  }
}

}  // namespace
}  // namespace tab_typing
}  // namespace kvx
