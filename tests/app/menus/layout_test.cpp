// The status bar with a long message, the side panels at their limits in the
// smallest window, and the rows the windows show.
#include <gtest/gtest.h>

#include <imgui_internal.h>

#include "app/menus/menu_fixture.h"
#include "scene/equality.h"

namespace kvx {
namespace {

class LayoutTest : public test::MenusTest {
 protected:
  void smallest_window() { gui.io().DisplaySize = ImVec2(960, 600); }

  // Drags the inner edge of a side panel by dx points.
  void drag_edge(const char* panel, bool left, float dx) {
    frame();
    const ImRect r = active_window(panel)->Rect();
    const ImVec2 grip(left ? r.Max.x - ui::SPLITTER_WIDTH * 0.5f : r.Min.x + ui::SPLITTER_WIDTH * 0.5f,
                      (r.Min.y + r.Max.y) * 0.5f);
    gui.pointer(grip, false);
    frame();
    gui.pointer(grip, true);
    frame();
    for (int i = 1; i <= 4; ++i) {  // in steps, as a hand would
      gui.pointer(ImVec2(grip.x + dx * i / 4, grip.y), true);
      frame();
    }
    gui.pointer(ImVec2(grip.x + dx, grip.y), false);
    frame();
    frame();
  }

  void expect_panels_fit() {
    const ImRect left = active_window("left_panel")->Rect(), right = active_window("right_panel")->Rect();
    const ImRect centre = active_window("central_panel")->Rect();
    EXPECT_GE(left.GetWidth(), LEFT_PANEL.min_width);
    EXPECT_GE(right.GetWidth(), RIGHT_PANEL.min_width);
    EXPECT_LE(left.Max.x, centre.Min.x);
    EXPECT_LE(centre.Max.x, right.Min.x);
    EXPECT_GE(centre.GetWidth(), CENTRAL_MIN_WIDTH);
    EXPECT_EQ(right.Max.x, gui.io().DisplaySize.x);
  }

  // Rows drawn last by the two-column grid `id` of a window.
  static int table_rows(const char* window, const char* id) {
    ImGuiWindow* w = active_window(window);
    if (!w) return -1;
    ImGuiTable* t = ImGui::TableFindByID(w->GetIDNoKeepAlive(id));
    return t ? t->CurrentRow + 1 : -1;
  }
};

TEST_F(LayoutTest, LeftPanelDraggedToItsLimitLeavesRoomForTheOthers) {
  smallest_window();
  drag_edge("left_panel", true, 900);
  expect_panels_fit();
  EXPECT_EQ(active_window("left_panel")->Rect().GetWidth(), 960 - RIGHT_PANEL.min_width - CENTRAL_MIN_WIDTH);
  drag_edge("right_panel", false, -900);
  expect_panels_fit();
  EXPECT_EQ(active_window("central_panel")->Rect().GetWidth(), CENTRAL_MIN_WIDTH);
}

TEST_F(LayoutTest, RestoredWidthsTooWideForTheWindowAreLimited) {
  smallest_window();
  gui.panels.sizes["left_panel"] = 5000;
  gui.panels.sizes["right_panel"] = 5000;
  frame();
  frame();
  expect_panels_fit();
  // The remembered widths stay, so a wider window gives them back.
  gui.io().DisplaySize = ImVec2(12000, 960);
  frame();
  frame();
  EXPECT_EQ(active_window("left_panel")->Rect().GetWidth(), 5000.0f);
}

TEST_F(LayoutTest, LongStatusMessageIsCutBeforeTheCountsAndRenderer) {
  smallest_window();
  app->renderer_text = "llvmpipe %s%n%d ##gpu (OpenGL 4.5)";  // outside text: never a format or an id
  app->set_error_status("Could not open " + std::string(300, 'x') + ": No such file or directory (os error 2)");
  frame();
  frame();
  ImGuiWindow* bar = active_window("status_panel");
  ASSERT_NE(bar, nullptr);
  const ImU32 red = IM_COL32(255, 110, 90, 255), plain = ImGui::GetColorU32(ImGuiCol_Text);
  float red_max = -1, plain_min = 1e9f, plain_max = -1;
  for (const ImDrawVert& v : bar->DrawList->VtxBuffer) {
    if (v.col == red) red_max = std::max(red_max, v.pos.x);
    if (v.col == plain) {
      plain_min = std::min(plain_min, v.pos.x);
      plain_max = std::max(plain_max, v.pos.x);
    }
  }
  ASSERT_GT(red_max, 0.0f) << "the message is drawn";
  ASSERT_LT(plain_max, 961.0f);
  EXPECT_LE(plain_max, bar->Pos.x + bar->Size.x);        // the renderer name ends inside the bar
  EXPECT_LT(red_max, plain_min);                          // the message stops before the counts
  EXPECT_GT(red_max, plain_min - 3 * ImGui::GetFontSize());  // and uses the room it has
}

TEST_F(LayoutTest, EnvironmentRowsFollowFogAndTheFollowCameraSwitch) {
  app->show_environment = true;
  frame();
  EXPECT_EQ(table_rows("Environment & Fog", "##environment_grid"), 7);
  app->document.environment.fog = true;
  frame();
  EXPECT_EQ(table_rows("Environment & Fog", "##environment_grid"), 10);
  app->document.environment.fog = false;
  app->document.environment.light_follows_camera = false;
  frame();
  EXPECT_EQ(table_rows("Environment & Fog", "##environment_grid"), 8);

  // "Night Neon" switches fog on and the follow switch off at once.
  app->document.environment = Environment{};
  frame();
  ASSERT_TRUE(click_in_area("Environment & Fog", "Night Neon"));
  EXPECT_TRUE(environment_eq(app->document.environment, ENVIRONMENT_PRESETS[3].environment));
  EXPECT_EQ(table_rows("Environment & Fog", "##environment_grid"), 11);
  ASSERT_TRUE(click_in_area("Environment & Fog", "Studio Dark"));
  EXPECT_TRUE(environment_eq(app->document.environment, Environment{}));
}

TEST_F(LayoutTest, TypedElevationIsHeldToItsRange) {
  app->show_environment = true;
  app->document.environment.light_follows_camera = false;
  frame();
  frame();
  ImGuiWindow* w = active_window("Environment & Fog");
  ASSERT_NE(w, nullptr);
  // Ctrl+click turns the drag value into a text field with its text selected.
  // Widgets in the grid's cells are named under the grid's id.
  const ImGuiID id = ImHashStr("##v", 0, ImHashStr("elevation", 0, w->GetIDNoKeepAlive("##environment_grid")));
  bool typed = false;
  for (float y = w->Pos.y + 2; y < w->Pos.y + w->Size.y && !typed; y += 4)
    for (float x = w->Pos.x + 8; x < w->Pos.x + w->Size.x && !typed; x += 24) {
      gui.pointer(ImVec2(x, y), false);
      frame();
      if (GImGui->HoveredId != id) continue;
      gui.io().KeyCtrl = true;
      auto ctrl = [](ui::Frame& f) { f.input.mods.ctrl = true; };
      gui.pointer(ImVec2(x, y), true);
      frame(ctrl);
      gui.pointer(ImVec2(x, y), false);
      frame(ctrl);
      typed = true;
    }
  ASSERT_TRUE(typed);
  ASSERT_TRUE(ui::Frame::text_input_focused());
  frame([](ui::Frame& f) {
    f.input.push_char('9');
    f.input.push_char('5');
  });
  frame([](ui::Frame& f) { f.input.push_key(static_cast<int>(ui::Key::Enter), true, false, {}); });
  frame([](ui::Frame& f) { f.input.push_key(static_cast<int>(ui::Key::Enter), false, false, {}); });
  frame();
  EXPECT_EQ(app->document.environment.light_elevation, 89.0f);
}

TEST_F(LayoutTest, ControlsWindowShowsFifteenRows) {
  app->show_controls = true;
  frame();
  frame();
  EXPECT_EQ(table_rows("Controls", "##controls"), 15);
}

}  // namespace
}  // namespace kvx
