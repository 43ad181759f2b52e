#pragma once
// The whole program's frame without a window, with the program's own fonts,
// at a chosen window size and side-panel width; the item rectangles of the
// last frame recorded, and the glyphs it drew readable.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "app/layout/item_record.h"
#include "app/menus/menu_fixture.h"
#include "ui/gpu.h"

namespace kvx::test {

struct Screen {
  ImVec2 size;
  const char* widths;  // "min", "default" or "max" side panels
};

class LayoutTest : public MenusTest {
 protected:
  std::unique_ptr<GlyphIndex> glyphs;
  ui::CallbackResources* resources = nullptr;  // the renderer's, when a test sets one

  void SetUp() override {
    MenusTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(use_program_fonts());
    glyphs = std::make_unique<GlyphIndex>(*gui.io().Fonts);
  }

  void use_screen(const Screen& s) {
    gui.io().DisplaySize = s.size;
    const float pick = std::string_view(s.widths) == "min" ? 0.0f : std::string_view(s.widths) == "max" ? 1e5f : -1;
    for (const ui::SidePanel& p : {LEFT_PANEL, RIGHT_PANEL}) {
      if (pick < 0)
        gui.panels.sizes.erase(p.id);
      else
        gui.panels.sizes[p.id] = pick == 0 ? p.min_width : pick;
    }
  }

  // Lays out frames as the program does after the input that made the change:
  // three, and more while a frame asks for the next one at once (a window or
  // grid still fitting its content). The last one is what the user looks at;
  // it is the one recorded.
  void recorded_frame() {
    set_recording(true);
    for (int i = 0; i < 12; ++i) {
      recorded_items().clear();
      if (!frame([this](ui::Frame& f) { f.resources = resources; }).requests.repaint && i >= 2) break;
    }
    set_recording(false);
  }

  static std::string where(const Screen& s) {
    return fmt::format("{}x{} {} panels", s.size.x, s.size.y, s.widths);
  }
};

}  // namespace kvx::test
