// The panel layout: each panel takes its strip of the free space in order.
#include <gtest/gtest.h>

#include "app/ui/headless_gui.h"
#include "ui/panels.h"

namespace kvx::ui {
namespace {

// Compares both components exactly, inside do/while so that the macro acts as one statement after
// an if.
#define EXPECT_VEC(a, bx, by)   \
  do {                          \
    EXPECT_EQ((a).x, (bx));     \
    EXPECT_EQ((a).y, (by));     \
  } while (0)

// Name, starting width and minimum width: the tests below expect 260 and 190 for the left panel,
// and 310 and 250 for the right.
const SidePanel LEFT{"left", 260, 190};
const SidePanel RIGHT{"right", 310, 250};

// Panels claim space in call order. The top strips stack down from the top, the status strip sits
// at the bottom, the side panels fill the height between, and the centre takes what remains.
void layout(Frame& f) {
  f.begin_gui();
  top_panel(f, "menu", [] {
    if (ImGui::BeginMenuBar()) {
      ImGui::MenuItem("File");
      ImGui::EndMenuBar();
    }
  }, true);
  top_panel(f, "tools", [] { ImGui::SmallButton("Tool"); });
  bottom_panel(f, "status", [] { ImGui::TextUnformatted("Ready"); });
  left_panel(f, LEFT, [] { ImGui::TextUnformatted("Left"); });
  right_panel(f, RIGHT, [] { ImGui::TextUnformatted("Right"); });
  central_panel(f, "centre", [] {});
}

class PanelsTest : public ::testing::Test {
 protected:
  test::HeadlessGui gui;
  void frames(int n) {
    for (int i = 0; i < n; ++i) gui.frame(layout);
  }
};

TEST_F(PanelsTest, PanelsTileTheScreenInOrder) {
  frames(3);  // strips learn their content height in the first frame
  const ImRect menu = gui.rect_of("menu"), tools = gui.rect_of("tools"), status = gui.rect_of("status");
  const ImRect left = gui.rect_of("left"), right = gui.rect_of("right"), centre = gui.rect_of("centre");
  EXPECT_EQ(menu.Min.y, 0.0f);
  EXPECT_FLOAT_EQ(menu.GetHeight(), std::max(ImGui::GetFrameHeight(), PANEL_MIN_HEIGHT));
  EXPECT_EQ(tools.Min.y, menu.Max.y);
  EXPECT_GE(tools.GetHeight(), PANEL_MIN_HEIGHT);
  EXPECT_EQ(status.Max.y, 960.0f);
  EXPECT_GE(status.GetHeight(), PANEL_MIN_HEIGHT);
  // The side panels start under the tools strip and end on top of the status strip.
  EXPECT_VEC(left.Min, 0.0f, tools.Max.y);
  EXPECT_EQ(left.GetWidth(), 260.0f);
  EXPECT_EQ(left.Max.y, status.Min.y);
  EXPECT_EQ(right.Max.x, 1600.0f);
  EXPECT_EQ(right.GetWidth(), 310.0f);
  EXPECT_VEC(centre.Min, left.Max.x, tools.Max.y);
  EXPECT_VEC(centre.Max, right.Min.x, status.Min.y);
  // A strip fits its content: one small button and the padding, not the menu bar's height.
  EXPECT_LT(tools.GetHeight(), 40.0f);
}

TEST_F(PanelsTest, DraggingTheInnerEdgeResizesASidePanelWithinItsMinimum) {
  frames(2);
  const ImRect left = gui.rect_of("left");
  // The grip is half a splitter width inside the left panel's right edge, at mid-height.
  const ImVec2 grip(left.Max.x - SPLITTER_WIDTH * 0.5f, (left.Min.y + left.Max.y) * 0.5f);
  // Hover, press, move 40 px while held, then release, each in its own frame; the expected width
  // is 260 + 40 = 300.
  gui.pointer(grip, false);
  frames(1);
  gui.pointer(grip, true);
  frames(1);
  gui.pointer(ImVec2(grip.x + 40, grip.y), true);
  frames(1);
  gui.pointer(ImVec2(grip.x + 40, grip.y), false);
  frames(2);
  EXPECT_EQ(gui.rect_of("left").GetWidth(), 300.0f);

  // Dragging far to the left stops at the minimum width.
  const ImVec2 grip2(299.0f - SPLITTER_WIDTH * 0.5f + 1.0f, grip.y);
  gui.pointer(grip2, false);
  frames(1);
  gui.pointer(grip2, true);
  frames(1);
  // Dragging to x = 5 would leave the panel far narrower than 190, so the width stops at the
  // minimum.
  gui.pointer(ImVec2(5, grip.y), true);
  frames(1);
  gui.pointer(ImVec2(5, grip.y), false);
  frames(2);
  EXPECT_EQ(gui.rect_of("left").GetWidth(), 190.0f);
}

TEST_F(PanelsTest, RememberedWidthsAreUsedButNeverBelowTheMinimum) {
  // Remembered widths are read by panel name: 320 is kept, while 100 is raised to the right
  // panel's minimum of 250.
  gui.panels.sizes["left"] = 320.0f;
  gui.panels.sizes["right"] = 100.0f;  // e.g. from an old store
  frames(2);
  EXPECT_EQ(gui.rect_of("left").GetWidth(), 320.0f);
  EXPECT_EQ(gui.rect_of("right").GetWidth(), 250.0f);
}

TEST(PanelMemoryText, SizesAndOpenSectionsSurviveTheStore) {
  PanelMemory m;
  m.sizes["left_panel"] = 300;
  m.open["Modifiers"] = true;
  m.open["Array / Repeat"] = false;
  PanelMemory back;
  read_panel_memory_text(panel_memory_text(m), back);
  EXPECT_EQ(back.sizes, m.sizes);
  EXPECT_EQ(back.open, m.open);

  PanelMemory bad;
  // Lines that are rejected: an empty section name, a value other than 0 or 1, a negative or NaN
  // size, and a line without '='. Only Material=0 survives.
  read_panel_memory_text("open:=1\nopen:Shape=yes\nx=-5\nright=nan\nopen:Material=0\nnoequals\n", bad);
  EXPECT_TRUE(bad.sizes.empty());
  EXPECT_EQ(bad.open, (std::map<std::string, bool, std::less<>>{{"Material", false}}));
}

TEST(CollapsingSection, TheMemoryKeepsTheStateByTitle) {
  test::HeadlessGui gui;
  bool open = false;
  auto layout = [&](Frame& f) {
    f.begin_gui();
    ImGui::Begin("w");
    open = collapsing_section(&gui.panels, "Modifiers", false);
    ImGui::End();
  };
  gui.frame(layout);
  EXPECT_FALSE(open);
  // The section's first showing writes its default into the memory, so a later store holds it.
  EXPECT_EQ(gui.panels.open.at("Modifiers"), false);  // remembered from its first showing
  gui.panels.open["Modifiers"] = true;  // as read back from the store after a restart
  gui.frame(layout);
  EXPECT_TRUE(open);
}

}  // namespace
}  // namespace kvx::ui
