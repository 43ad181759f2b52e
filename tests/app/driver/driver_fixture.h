#pragma once
// The frame driver without a window: an App started as the program starts it
// (minus the renderer), a headless GUI context, scripted dialogs and a clock
// the test moves.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>

#include "driver/driver.h"
#include "app/shell/shell_fixture.h"
#include "app/ui/headless_gui.h"
#include "ui/fonts.h"
#include "ui/style.h"

namespace kvx::test {

class DriverTest : public ::testing::Test {
 protected:
  HeadlessGui gui;
  std::shared_ptr<FakeDialogs> dialogs = std::make_shared<FakeDialogs>();
  FakeClock clock;
  std::unique_ptr<App> app;

  void SetUp() override {
    ui::apply_theme(kestrova_theme(), 13.0f);
    start_app();
  }

  // The program starts (again, after the run before ended however it did).
  void start_app() {
    app.reset();
    AppStart start;
    start.dialogs = dialogs;
    start.clock = clock.fn();
    app = std::make_unique<App>(App::create(std::move(start)));
    app->show_news = false;
  }

  // The program's own faces instead of the toolkit's default font (so widths
  // and glyphs are the ones a user sees), with the symbol face where
  // fontconfig finds one, and the theme at their size.
  void use_program_fonts() {
    ui::FontDefinitions defs = ui::default_font_definitions();
    if (auto file = ui::find_font_file("Segoe UI Symbol", std::array<char32_t, 1>{0x2699}))
      if (auto f = ui::read_font("segoe-ui-symbol", *file)) defs.fallbacks.push_back(std::move(*f));
    ImFontAtlas& atlas = *gui.io().Fonts;
    ui::add_fonts(atlas, defs);
    ASSERT_TRUE(atlas.Build());
    ui::apply_theme(kestrova_theme(), defs.size);
  }

  // One frame; `fill` sets the frame's input.
  ui::Frame& frame(const std::function<void(ui::Frame&)>& fill = {}) {
    gui.frame([this](ui::Frame& f) { app->update(f); }, fill);
    return gui.last();
  }

  // An edit as a panel would make it: the first node is renamed.
  void edit(const std::string& suffix = "!") { app->document.nodes.front().name += suffix; }

  // Clicks the button `label` on the bottom row of the window `window`.
  void click_bottom_button(const char* window, const char* label) {
    click_in_row(window, label, [](ImGuiWindow* w) {
      return w->Pos.y + w->Size.y - w->WindowPadding.y - ImGui::GetFrameHeight() * 0.5f;
    });
  }

  // Clicks the close button in the title bar of the window `window`.
  void click_close_button(const char* window) {
    click_in_row(window, "#CLOSE", [](ImGuiWindow* w) { return w->Pos.y + w->TitleBarHeight() * 0.5f; });
  }

  // Moves the pointer to `at`; when the item `id` is hovered there, clicks it.
  bool click_if_hovered(ImVec2 at, ImGuiID id) {
    gui.pointer(at, false);
    frame();
    if (GImGui->HoveredId != id) return false;
    gui.pointer(at, true);
    frame();
    gui.pointer(at, false);
    frame();
    gui.pointer(ImVec2(-100, -100), false);
    return true;
  }

  // Finds the item `id_text` on the row at `row_y(window)` by moving the pointer
  // along it until the item is hovered, then clicks it.
  template <class RowY>
  void click_in_row(const char* window, const char* id_text, RowY row_y) {
    frame();  // a window fits its content in its first frames
    frame();
    ImGuiWindow* w = HeadlessGui::window(window);
    ASSERT_NE(w, nullptr) << window << " is not shown";
    const ImGuiID id = w->GetIDNoKeepAlive(id_text);
    const float y = row_y(w);
    for (float x = w->Pos.x + 2; x < w->Pos.x + w->Size.x; x += 5)
      if (click_if_hovered(ImVec2(x, y), id)) return;
    FAIL() << id_text << " not found in " << window;
  }

  static bool prompt_shown() {
    ImGuiWindow* w = HeadlessGui::window("###save_prompt");
    return w && w->Active;
  }
};

}  // namespace kvx::test
