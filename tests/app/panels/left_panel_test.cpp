// The left panel in a headless GUI: the tabs, the icon buttons beside them, the
// pack buttons and the placing frame of the Parts Library tab.
#include <gtest/gtest.h>

#include "app/panels/describe_action.h"
#include "app/panels/tree_gui.h"
#include "app/shell/shell_fixture.h"
#include "panels/left_panel.h"
#include "panels/panels.h"

namespace kvx {
namespace {

using test::describe;
using test::group_of;
using test::prim;
using Seq = std::vector<std::string>;

// Fixture that draws only the left panel in the headless GUI, against a document with one
// top-level node "Body" and one definition "Knob" holding "Cap", and reads back the actions the
// panel queues.
class LeftPanelTest : public ::testing::Test {
 protected:
  test::PanelGui panel;
  // The pointer is given frame() as its callback, so its moves and clicks run the left panel's UI
  // rather than an empty frame.
  test::Pointer pointer{panel.gui, [this] { frame(); }};
  App app;
  // Zero until SetUp reads the ids from the document it builds.
  NodeId body = 0, knob = 0, knob_child = 0;

  void SetUp() override {
    panel.padding = ImVec2(8, 8);
    Document& d = app.document;
    d.nodes = {prim(d, "Body")};
    body = d.nodes[0].id;
    // Knob is a definition root and Cap sits inside it; the icon-button test relies on the two
    // being treated differently.
    d.components = {group_of(d, "Knob", {prim(d, "Cap")})};
    knob = d.components[0].id;
    knob_child = d.components[0].children()->front().id;
    // Two frames run before any test so that the "panel" window that find() looks up already
    // exists.
    frame();
    frame();
  }
  void frame() { panel.frame([&] { left_panel_ui(app); }); }
  // Returns the actions queued since the last call and clears them, so each expectation sees only
  // the clicks made since.
  Seq take() {
    Seq s = describe(app.actions);
    app.actions.clear();
    return s;
  }

  // Moves the pointer from `start` in steps until the item `label` is hovered;
  // where it was found.
  std::optional<ImVec2> find(const char* label, ImVec2 start, ImVec2 step, int steps = 120) {
    // The id is hashed in the panel window's own id stack, so `label` must be the item's id as
    // pushed directly in that window.
    ImGuiWindow* w = test::HeadlessGui::window("panel");
    const ImGuiID id = w->GetIDNoKeepAlive(label);
    // Walks a straight line and stops at the first hovered point; e.g. a step of (4, 0) over the
    // default 120 steps covers 480 px to the right of `start`.
    for (int i = 0; i < steps; ++i) {
      const ImVec2 p(start.x + step.x * i, start.y + step.y * i);
      pointer.move(p);
      if (GImGui->HoveredId == id) return p;
    }
    return std::nullopt;
  }
  // The vertical middle of the tab row: e.g. with a 13 px text line, origin.y + 8 + 4 + 6.5 =
  // origin.y + 18.5.
  float tab_row_y() const { return panel.origin.y + panel.padding.y + 4 + ImGui::GetTextLineHeight() * 0.5f; }
  float right() const { return panel.origin.x + panel.size.x - panel.padding.x; }
};

TEST_F(LeftPanelTest, TheTabsSwitchWithinTheClickedFrame) {
  EXPECT_EQ(app.left_tab, LeftTab::Scene);
  // The pack buttons are drawn only on the Parts Library tab.
  EXPECT_FALSE(panel.logged("Import Pack"));
  auto parts = find("Parts Library", ImVec2(panel.origin.x + 10, tab_row_y()), ImVec2(4, 0));
  ASSERT_TRUE(parts);
  pointer.click(*parts);
  EXPECT_EQ(app.left_tab, LeftTab::PartsLibrary);
  EXPECT_TRUE(panel.logged("Import Pack\u2026"));
  EXPECT_TRUE(panel.logged("Click a part (or drag it into the viewport)"));
  // Clicking the tab already shown must not switch away from it.
  pointer.click(*parts);  // the current tab: nothing changes
  EXPECT_EQ(app.left_tab, LeftTab::PartsLibrary);
  auto scene = find("Scene", ImVec2(panel.origin.x + 2, tab_row_y()), ImVec2(4, 0));
  ASSERT_TRUE(scene);
  pointer.click(*scene);
  EXPECT_EQ(app.left_tab, LeftTab::Scene);
  EXPECT_FALSE(panel.logged("Import Pack"));
  // Switching tabs queues no action.
  EXPECT_TRUE(take().empty());
}

TEST_F(LeftPanelTest, IconButtonsActOnTheSelectionUnlessItIsADefinitionRoot) {
  app.selection = body;
  // The icon buttons sit at the right end of the tab row, so the search runs leftward from 2 px
  // inside the edge.
  const ImVec2 from(right() - 2, tab_row_y()), step(-3, 0);
  auto del = find("##delete", from, step), dup = find("##duplicate", from, step), grp = find("##group", from, step);
  ASSERT_TRUE(del && dup && grp);
  EXPECT_GT(del->x, dup->x);  // on screen: group, duplicate, delete at the edge
  EXPECT_GT(dup->x, grp->x);
  pointer.click(*del);
  pointer.click(*dup);
  pointer.click(*grp);
  EXPECT_EQ(take(), (Seq{fmt::format("Delete {}", body), fmt::format("Duplicate {}", body),
                         fmt::format("Group {}", body)}));

  // A node inside a definition may be deleted like any other node.
  app.selection = knob_child;  // inside a definition: allowed
  pointer.click(*del);
  EXPECT_EQ(take(), Seq{fmt::format("Delete {}", knob_child)});

  // With the definition root selected, or nothing selected, none of the three buttons queues
  // anything.
  for (std::optional<NodeId> sel : {std::optional<NodeId>(knob), std::optional<NodeId>()}) {
    app.selection = sel;
    for (ImVec2 p : {*del, *dup, *grp}) pointer.click(p);
    EXPECT_TRUE(take().empty());
  }

  // Absent on the Parts Library tab.
  app.selection = body;
  // The points found on the Scene tab are reused; on this tab they hit no icon button.
  app.left_tab = LeftTab::PartsLibrary;
  for (ImVec2 p : {*del, *dup, *grp}) pointer.click(p);
  EXPECT_TRUE(take().empty());
}

TEST_F(LeftPanelTest, PackButtonsQueueTheirRequestsSaveOnlyWithASelection) {
  app.left_tab = LeftTab::PartsLibrary;
  app.selection = body;
  frame();
  auto import = find("Import Pack\u2026", ImVec2(panel.origin.x + 12, tab_row_y()), ImVec2(0, 2));
  ASSERT_TRUE(import);
  // Save is searched rightward from Import, in the same row.
  auto save = find("Save Sel as Pack\u2026", *import, ImVec2(4, 0));
  ASSERT_TRUE(save);
  pointer.click(*import);
  pointer.click(*save);
  EXPECT_EQ(take(), (Seq{"ImportPack", "SaveSelectionAsPack"}));
  app.selection.reset();
  pointer.click(*save);
  EXPECT_TRUE(take().empty());
  pointer.click(*import);
  EXPECT_EQ(take(), Seq{"ImportPack"});
}

TEST_F(LeftPanelTest, PlacingShowsTheFrameWithTheTargetsNameAndStopEndsIt) {
  app.left_tab = LeftTab::PartsLibrary;
  struct Case {
    PlaceTarget target;
    std::string shown;
  };
  // A known component or part shows its name, an unknown component id shows "Component", and an
  // unknown part id shows the id as given.
  const Case cases[] = {
      {{PlaceTarget::Component{knob}}, "Placing: Knob"},
      {{PlaceTarget::Component{999}}, "Placing: Component"},
      {{PlaceTarget::Part{"dsub_connector"}}, "Placing: D-Sub / VGA Port"},
      {{PlaceTarget::Part{"not_a_part"}}, "Placing: not_a_part"},
  };
  for (const Case& c : cases) {
    app.placing = c.target;
    frame();
    EXPECT_TRUE(panel.logged(c.shown)) << c.shown;
    EXPECT_TRUE(panel.logged("Click any surface in the viewport to drop aligned to the surface normal."));
    // While placing, the usual hint is replaced by the drop instructions.
    EXPECT_FALSE(panel.logged("Click a part (or drag it"));
  }
  auto stop = find("Stop", ImVec2(right() - 12, tab_row_y()), ImVec2(0, 2));
  ASSERT_TRUE(stop);
  pointer.click(*stop);
  // Stop ends placing within the clicked frame and queues no action.
  EXPECT_FALSE(app.placing);
  frame();
  EXPECT_FALSE(panel.logged("Placing:"));
  EXPECT_TRUE(panel.logged("Click a part (or drag it"));
  EXPECT_TRUE(take().empty());
}

}  // namespace
}  // namespace kvx
