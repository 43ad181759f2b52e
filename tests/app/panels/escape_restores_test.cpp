// Escape in a number field of any window, after typing into it: the stored
// value comes back bit for bit (not as the text the field showed), with no
// undo step and no unsaved mark. Over the whole program's frames, with the
// keys and the pointer driven as a user drives them.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app/panels/panel_fixture.h"
#include "scene/equality.h"
#include "settings/settings.h"
#include "support/key_modifiers.h"

namespace kvx {
namespace {

using ui::Key;

class EscapeRestoresTest : public test::PanelTest {
 protected:
  test::FakeClock clock;

  void SetUp() override {
    PanelTest::SetUp();
    run_whole_app(clock);
    gui.forget_input();
  }

  // A click with Ctrl held: number fields and sliders open for typing with
  // their whole text selected.
  void ctrl_click(ImVec2 p) {
    gui.pointer(p, false);
    frames(20);  // not the second click of a double-click
    auto ctrl = [](ui::Frame& f) { f.input.mods.ctrl = true; };
    gui.io().KeyCtrl = true;
    gui.pointer(p, true);
    frame(ctrl);
    gui.pointer(p, false);
    frame(ctrl);
    gui.io().KeyCtrl = false;
    frame();
  }

  // The document as saved, with nothing to undo: the title is clean.
  std::string settle_clean() {
    app.saved_document = clone_document(app.document);
    app.history.clear(app.document);
    frames(3);
    EXPECT_EQ(app.window_title.find("\u2022"), std::string::npos) << app.window_title;
    return app.window_title;
  }
  void expect_clean(const std::string& title) {
    EXPECT_FALSE(ui::Frame::text_input_focused());
    EXPECT_TRUE(document_eq(app.document, app.saved_document)) << "the document is as saved";
    EXPECT_TRUE(app.history.undo.empty()) << "no undo step";
    EXPECT_EQ(app.window_title, title) << "no unsaved mark";
  }

  // The Environment & Fog window, open with every row shown, settled.
  ImGuiWindow* environment_window() {
    app.show_environment = true;
    app.document.environment.fog = true;
    app.document.environment.light_follows_camera = false;
    return settled_window("Environment & Fog", 12);
  }
};

uint32_t bits(float v) { return std::bit_cast<uint32_t>(v); }

// Every number field of the Environment & Fog window: four drag values shown
// in whole units and three sliders shown with two decimals, each holding a
// value with more decimals than it shows.
TEST_F(EscapeRestoresTest, EveryNumberFieldOfTheEnvironmentWindow) {
  struct Case {
    const char* id;
    float Environment::*field;
    float stored;
  };
  const Case cases[] = {
      {"fog_distance", &Environment::fog_distance, 612.345f},
      {"fog_falloff", &Environment::fog_height_falloff, 37.25f},
      {"azimuth", &Environment::light_azimuth, 12.5f},
      {"elevation", &Environment::light_elevation, 33.333f},
      {"light_intensity", &Environment::light_intensity, 1.2345f},
      {"ambient", &Environment::ambient, 0.98765f},
      {"exposure", &Environment::exposure, 1.11111f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    app.document.environment = Environment{};
    app.document.environment.*c.field = c.stored;
    ImGuiWindow* w = environment_window();
    ASSERT_NE(w, nullptr);
    const std::string title = settle_clean();
    EXPECT_EQ(bits(app.document.environment.*c.field), bits(c.stored)) << "showing it changes nothing";

    const auto field = rect_of(w, id_in(w->ID, {"##environment_grid", c.id, "##v"}));
    ASSERT_TRUE(field);
    ctrl_click(field->GetCenter());
    ASSERT_TRUE(ui::Frame::text_input_focused());
    type("2");
    frames(2);
    EXPECT_NE(bits(app.document.environment.*c.field), bits(c.stored)) << "the typing is live";
    press(Key::Escape);
    frames(3);

    EXPECT_EQ(bits(app.document.environment.*c.field), bits(c.stored))
        << app.document.environment.*c.field << " for " << c.stored;
    expect_clean(title);
  }
}

// The fields of a colour picker (the components in RGB and HSV, and the hex
// code) over the start-up scene's own colours: the sky and fog of the
// Environment window and the selected node's material colour.
TEST_F(EscapeRestoresTest, EveryFieldOfAColourPicker) {
  const NodeId body = (*app.document.nodes.front().children())[0].id;
  struct Colour {
    const char* what;
    std::function<glm::vec3&()> value;
    std::function<std::optional<ImVec2>()> swatch;  // shown, then found
  };
  auto environment_swatch = [this](const char* id) {
    return [this, id]() -> std::optional<ImVec2> {
      ImGuiWindow* w = environment_window();
      if (!w) return std::nullopt;
      const auto r = rect_of(w, id_in(w->ID, {"##environment_grid", id, "##ColorButton"}));
      return r ? std::optional<ImVec2>(r->GetCenter()) : std::nullopt;
    };
  };
  const Colour colours[] = {
      {"sky top", [this]() -> glm::vec3& { return app.document.environment.sky_top; },
       environment_swatch("##sky_top")},
      {"fog colour", [this]() -> glm::vec3& { return app.document.environment.fog_color; },
       environment_swatch("##fog_color")},
      {"material colour", [this, body]() -> glm::vec3& { return find_mut(app.document, body)->color; },
       [this, body]() -> std::optional<ImVec2> {
         app.selection = body;
         frames(3);
         const auto r = rect_of(scroll_window(), id_of({"Material", "material_grid", "##color", "##ColorButton"}));
         return r ? std::optional<ImVec2>(r->GetCenter()) : std::nullopt;
       }},
  };
  struct Field {
    const char* what;
    const char* row;   // the picker's row
    const char* item;  // the field in it
    bool selects_all;  // opened by Ctrl+click with its text selected
    const char* typed;
  };
  const Field fields[] = {
      {"R", "##rgb", "##X", true, "7"},   {"G", "##rgb", "##Y", true, "250"}, {"B", "##rgb", "##Z", true, "3"},
      {"H", "##hsv", "##X", true, "99"},  {"hex", "##hex", "##Text", false, "12AB34"},
  };
  for (const Colour& colour : colours)
    for (const Field& f : fields) {
      SCOPED_TRACE(std::string(colour.what) + ", " + f.what);
      const std::optional<ImVec2> swatch = colour.swatch();
      ASSERT_TRUE(swatch);
      const glm::vec3 stored = colour.value();
      const std::string title = settle_clean();

      click_at(*swatch);
      gui.pointer(ImVec2(-100, -100), false);
      frames(2);
      ImGuiWindow* picker = window_named("##Popup_");
      ASSERT_NE(picker, nullptr) << "the picker is open";
      const auto field = rect_of(picker, id_in(picker->ID, {"##picker", f.row, f.item}));
      ASSERT_TRUE(field);
      if (f.selects_all) {
        ctrl_click(field->GetCenter());
      } else {
        click_at(field->GetCenter());
        press(Key::A, CTRL);
      }
      ASSERT_TRUE(ui::Frame::text_input_focused());
      type(f.typed);
      frames(2);
      EXPECT_NE(std::memcmp(&colour.value(), &stored, sizeof stored), 0) << "the typing is live";
      press(Key::Escape);
      frames(3);

      const glm::vec3 now = colour.value();
      EXPECT_EQ(std::memcmp(&now, &stored, sizeof stored), 0)
          << "[" << now.x << ", " << now.y << ", " << now.z << "] for [" << stored.x << ", " << stored.y << ", "
          << stored.z << "]";
      expect_clean(title);
      press(Key::Escape);  // closes the picker
      frame();
      ASSERT_EQ(window_named("##Popup_"), nullptr);
    }
}

// The grid popup's spacing and the Export window's voxel size, each holding
// a value with more decimals than the field shows: after typing and Escape
// the settings store holds the same text as before.
TEST_F(EscapeRestoresTest, TheGridSizeAndTheVoxelSizeAgainstTheStore) {
  struct Case {
    const char* what;
    float Settings::*field;
    float ExportSettings::*export_field;
    float stored;
    std::function<std::optional<ImVec2>()> shown;  // shown, then found
  };
  auto grid_field = [this]() -> std::optional<ImVec2> {
    frames(2);
    ImGuiWindow* bar = window_named("toolbar_panel");
    if (!bar || !click_in(bar, bar->GetIDNoKeepAlive("##grid_spacing"))) return std::nullopt;
    frames(2);
    ImGuiWindow* popup = window_named("##Popup_");
    const auto r = popup ? rect_of(popup, id_in(popup->ID, {"grid_size", "##v"})) : std::nullopt;
    return r ? std::optional<ImVec2>(r->GetCenter()) : std::nullopt;
  };
  auto voxel_field = [this]() -> std::optional<ImVec2> {
    app.show_export = true;
    ImGuiWindow* w = settled_window("Export Mesh", 12);
    const auto r = w ? rect_of(w, id_in(w->ID, {"export_grid", "voxel_size", "##v"})) : std::nullopt;
    return r ? std::optional<ImVec2>(r->GetCenter()) : std::nullopt;
  };
  const Case cases[] = {
      {"grid size", &Settings::grid_size, nullptr, 1.234f, grid_field},
      {"voxel size", nullptr, &ExportSettings::voxel_size, 0.12345f, voxel_field},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    float& value = c.field ? app.settings.*c.field : app.settings.export_.*c.export_field;
    value = c.stored;
    KeyValueStore store;
    save_settings(store, app.settings);
    const std::optional<std::string> stored = store.get("app");
    ASSERT_TRUE(stored);

    const std::optional<ImVec2> field = c.shown();
    ASSERT_TRUE(field);
    EXPECT_EQ(bits(value), bits(c.stored)) << "showing it changes nothing";
    ctrl_click(*field);
    ASSERT_TRUE(ui::Frame::text_input_focused());
    type("2");
    frames(2);
    EXPECT_NE(bits(value), bits(c.stored)) << "the typing is live";
    press(Key::Escape);
    frames(3);

    EXPECT_FALSE(ui::Frame::text_input_focused());
    EXPECT_EQ(bits(value), bits(c.stored)) << value << " for " << c.stored;
    save_settings(store, app.settings);
    EXPECT_EQ(store.get("app"), stored);
    press(Key::Escape);  // closes the popup
    app.show_export = false;
    frames(2);
  }
}

}  // namespace
}  // namespace kvx
