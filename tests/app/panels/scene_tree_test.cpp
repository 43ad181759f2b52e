// The scene tree in a headless GUI: what each click, double click and right
// click on its rows asks for, how folding changes the rows, the row labels and
// the component list's counts.
#include <gtest/gtest.h>

#include "app/panels/tree_fixture.h"

namespace kvx {
namespace {

using test::group_of;
using test::prim;
using test::Seq;
using test::TreeTest;

// ---- Clicks on node rows --------------------------------------------------------------

TEST_F(TreeTest, AClickActsOnTheBoxUnderThePointer) {
  // Rows are G (0), its child a (1) at depth 1, and b (2).
  Node g = group_of(doc, "G", {prim(doc, "a")});
  Node b = prim(doc, "b");
  const NodeId G = g.id, a = g.children()->front().id, B = b.id;
  doc.nodes = {std::move(g), std::move(b)};
  frame();
  // take() empties the actions queued by the first frame, so each case sees only what its own
  // click asked for.
  take();
  // dx is negative for boxes at the right end of a row, such as the eye and the lock.
  // in_row(depth, x) gives a place counted from the row's indented start.
  struct Case {
    size_t row;
    float dx;
    std::string expected;
  };
  // Edges are pinned: -24 still hits the eye box and -25 falls in the gap before the lock at -36.
  // Row a's op box sits one indent step further right than G's. A primitive has no fold arrow, so
  // x 7 selects b and x 31 still cycles its op.
  const Case cases[] = {
      {0, -14, fmt::format("ToggleVisible {}", G)},   // eye
      {0, -24, fmt::format("ToggleVisible {}", G)},   // eye box, left edge inclusive
      {0, -25, fmt::format("Select {}", G)},          // between the lock and eye boxes
      {0, -36, fmt::format("ToggleLocked {}", G)},    // lock box of an unlocked row (no glyph until hovered)
      {0, in_row(0, 7), fmt::format("ToggleExpanded {}", G)},  // fold arrow
      {0, in_row(0, 23), fmt::format("CycleOp {}", G)},        // op symbol
      {0, in_row(0, 40), fmt::format("Select {}", G)},         // kind marker
      {0, in_row(0, 60), fmt::format("Select {}", G)},         // label
      {1, in_row(1, 23), fmt::format("CycleOp {}", a)},        // one step further in
      {1, in_row(0, 23), fmt::format("Select {}", a)},         // the parent's op column is nothing here
      {2, in_row(0, 7), fmt::format("Select {}", B)},          // no arrow box on a primitive
      {2, in_row(0, 31), fmt::format("CycleOp {}", B)},        // op box, right edge inclusive
  };
  for (const Case& c : cases) {
    // The pause keeps clicks at the same spot from being read as a double click.
    pointer.pause();
    pointer.click(at(c.row, c.dx));
    EXPECT_EQ(take(), Seq{c.expected}) << "row " << c.row << " dx " << c.dx;
  }
}

// A double click on a group reports its two single clicks and then ToggleExpanded, wherever on the
// row it lands. On the label that is Select, Select, fold; on the arrow, three folds; on the eye,
// two visibility toggles and a fold. A primitive gets only two selects.
TEST_F(TreeTest, ADoubleClickIsTwoClicksAndFoldsAGroup) {
  Node g = group_of(doc, "G", {prim(doc, "a")});
  Node b = prim(doc, "b");
  const NodeId G = g.id, B = b.id;
  doc.nodes = {std::move(g), std::move(b)};
  frame();
  take();
  const std::string sel = fmt::format("Select {}", G), fold = fmt::format("ToggleExpanded {}", G),
                    eye = fmt::format("ToggleVisible {}", G);
  pointer.double_click(at(0, in_row(0, 60)));
  EXPECT_EQ(take(), (Seq{sel, sel, fold}));
  pointer.pause();
  pointer.double_click(at(0, in_row(0, 7)));
  EXPECT_EQ(take(), (Seq{fold, fold, fold}));
  pointer.pause();
  pointer.double_click(at(0, -14));
  EXPECT_EQ(take(), (Seq{eye, eye, fold}));
  pointer.pause();
  pointer.double_click(at(2, in_row(0, 60)));  // not a group: two selects only
  EXPECT_EQ(take(), (Seq{fmt::format("Select {}", B), fmt::format("Select {}", B)}));
}

// With no nodes, row slot 0 and 0.6 of the way into slot 1 are both inside the strip. With one
// node, slot 1 is the strip.
TEST_F(TreeTest, TheStripBelowTheRowsClearsTheSelection) {
  frame();  // an empty document: the strip is all there is
  pointer.click(at(0, 40));
  EXPECT_EQ(take(), Seq{"Select none"});
  pointer.click(at(1, 40, 0.6f));  // 36 high: still the strip
  EXPECT_EQ(take(), Seq{"Select none"});

  doc.nodes = {prim(doc, "a")};
  frame();
  pointer.click(at(1, 40));
  EXPECT_EQ(take(), Seq{"Select none"});
}

// Expanded, deep is row 3 at depth 2, so its op box is at in_row(2, 23). Folding G removes its
// three descendant rows: c moves up to row 1 and row 2 becomes the strip.
TEST_F(TreeTest, AFoldedGroupHidesItsSubtree) {
  Node inner = group_of(doc, "inner", {prim(doc, "deep")});
  Node g = group_of(doc, "G", {prim(doc, "a"), std::move(inner)});
  Node c = prim(doc, "c");
  const NodeId G = g.id, C = c.id;
  const NodeId deep = g.children()->back().children()->front().id;
  doc.nodes = {std::move(g), std::move(c)};
  frame();
  // Rows: G, a, inner, deep (depth 2), c.
  pointer.click(at(3, in_row(2, 23)));
  EXPECT_EQ(take(), Seq{fmt::format("CycleOp {}", deep)});
  pointer.click(at(4, 60));
  EXPECT_EQ(take(), Seq{fmt::format("Select {}", C)});

  // The fold flag is written directly, and the next frame rebuilds the rows from it.
  find_mut(doc, G)->expanded = false;
  frame();
  pointer.click(at(1, 60));
  EXPECT_EQ(take(), Seq{fmt::format("Select {}", C)});
  pointer.click(at(2, 60));
  EXPECT_EQ(take(), Seq{"Select none"});
}

// The op tooltip shows over the label, the eye box and the lock box alike. Its content width is
// compared with the width of OP_TOOLTIPS[1], the text used for Subtract.
TEST_F(TreeTest, TheHoverTextNamesTheOperationAnywhereOnTheRow) {
  Node a = prim(doc, "a");
  a.op = CsgOp::Subtract;
  doc.nodes = {std::move(a)};
  float expected = 0;
  // The width is measured inside a panel frame so that CalcTextSize uses the same font as the
  // tooltip.
  panel.frame([&] { expected = ImGui::CalcTextSize(OP_TOOLTIPS[1]).x; });
  // Returns -1 when ImGui's first tooltip window is missing or inactive, so a hover over empty
  // space reads as no tooltip.
  auto tooltip_width = [] {
    ImGuiWindow* tip = ImGui::FindWindowByName("##Tooltip_00");
    return tip && tip->Active ? tip->ContentSize.x : -1.0f;
  };
  for (float dx : {60.0f, -14.0f, -36.0f}) {
    pointer.move(at(0, dx));
    frame();
    EXPECT_EQ(tooltip_width(), expected) << dx;
  }
  // Slot 3 lies past the only row, so no tooltip is shown.
  pointer.move(at(3, 60));
  EXPECT_EQ(tooltip_width(), -1.0f);
}

// ---- Context menus -----------------------------------------------------------------------

const std::string SEPARATOR = "--------------------------------";

// Groups add Ungroup. Instances have Make Unique in place of Make Component. Text, relief and
// decal nodes get the same list as a primitive. Drawing the menu with no click must queue nothing.
TEST_F(TreeTest, TheNodeMenuOffersWhatTheKindAllows) {
  Node g = group_of(doc, "G", {});
  Node inst = new_instance_node(doc, 99);
  Node p = prim(doc, "p");
  Node text = prim(doc, "t");
  text.kind.v = NodeKind::Text{"KESTROVA", "Segoe UI Bold", 16, 4, 0.4f};
  Node relief = prim(doc, "r");
  relief.kind.v = NodeKind::Relief{};
  Node decal = prim(doc, "d");
  decal.kind.v = NodeKind::Decal{};
  const std::string orient = "Set Orientation as Standard (0\u00B0)";
  const Seq group{"Duplicate", "Group", "Ungroup", orient, "Make Component", "Frame", SEPARATOR, "Delete"};
  const Seq instance{"Duplicate", "Group", orient, "Make Unique", "Frame", SEPARATOR, "Delete"};
  const Seq other{"Duplicate", "Group", orient, "Make Component", "Frame", SEPARATOR, "Delete"};
  const std::pair<const Node*, Seq> cases[] = {{&g, group},     {&inst, instance}, {&p, other},
                                               {&text, other}, {&relief, other},  {&decal, other}};
  for (const auto& [node, expected] : cases) {
    std::vector<Action> queued;
    panel.frame([&] { node_context_menu(queued, *node); });
    EXPECT_EQ(test::log_lines(panel.log), expected) << node->name;
    EXPECT_TRUE(queued.empty());
  }
}

// Delete Unused Component appears only when the count is 0; a count of 1 or 5 leaves just Place on
// Surface.
TEST_F(TreeTest, TheComponentMenuOffersDeleteOnlyWithoutSceneInstances) {
  Node root = group_of(doc, "K", {});
  for (size_t count : {size_t{0}, size_t{1}, size_t{5}}) {
    std::vector<Action> queued;
    panel.frame([&] { component_context_menu(queued, root, count); });
    const Seq expected =
        count == 0 ? Seq{"Place on Surface", "Delete Unused Component"} : Seq{"Place on Surface"};
    EXPECT_EQ(test::log_lines(panel.log), expected);
  }
}

// A right click (button 1) on each row opens that row's menu. menu_entries reports which of the
// given labels are shown, so the separator is not part of the expected lists. A click far down the
// right edge closes the menu and leaves the popup stack empty.
TEST_F(TreeTest, ARightClickOpensTheMenuOfThatRow) {
  Node comp = group_of(doc, "Knob", {});
  const NodeId K = comp.id;
  doc.components = {std::move(comp)};
  doc.nodes = {group_of(doc, "G", {}), new_instance_node(doc, K), prim(doc, "p")};
  frame();
  const std::string orient = "Set Orientation as Standard (0\u00B0)";
  const Seq labels{"Duplicate", "Group", "Ungroup", orient, "Make Component", "Make Unique",
                   "Frame", "Delete", "Place on Surface", "Delete Unused Component"};
  const Seq expected[] = {
      {"Duplicate", "Group", "Ungroup", orient, "Make Component", "Frame", "Delete"},
      {"Duplicate", "Group", orient, "Make Unique", "Frame", "Delete"},
      {"Duplicate", "Group", orient, "Make Component", "Frame", "Delete"},
  };
  for (size_t row = 0; row < 3; ++row) {
    pointer.click(at(row, 60), 1);
    EXPECT_EQ(menu_entries(labels), expected[row]) << "row " << row;
    pointer.click(ImVec2(right() - 5, panel.origin.y + 800));  // elsewhere: the menu closes
    EXPECT_EQ(GImGui->OpenPopupStack.Size, 0);
  }
  // The component row (below the strip and the heading); it has an instance.
  const float component_row = panel.origin.y + 3 * TREE_ROW_HEIGHT + TREE_STRIP_HEIGHT + 6 + 1 + 4 +
                              ImGui::GetTextLineHeight() + 4 + TREE_ROW_HEIGHT * 0.5f;
  // The y of the first component row adds up three node rows, the strip, a 6 pixel gap, a 1 pixel
  // separator, a 4 pixel gap, the heading line and another 4 pixel gap, then half a row to reach
  // its center.
  pointer.click(ImVec2(left() + 60, component_row), 1);
  EXPECT_EQ(menu_entries(labels), Seq{"Place on Surface"});
  // Opening a menu queues no action.
  EXPECT_TRUE(take().empty());
}

// The position of the menu item is not known in advance. So the pointer sweeps down the menu in 3
// pixel steps until ImGui hovers the Make Component item, then presses and releases there. That
// queues MakeComponent for b and closes the popup.
TEST_F(TreeTest, AMenuEntryQueuesItsActionAndClosesTheMenu) {
  doc.nodes = {prim(doc, "a"), prim(doc, "b")};
  const NodeId B = doc.nodes[1].id;
  pointer.click(at(1, 60), 1);
  ASSERT_EQ(GImGui->OpenPopupStack.Size, 1);
  ImGuiWindow* menu = GImGui->OpenPopupStack[0].Window;
  ASSERT_NE(menu, nullptr);
  // The item's ID is hashed from its label within the menu window's ID stack, without marking the
  // ID as alive.
  const ImGuiID make_component = menu->GetIDNoKeepAlive("Make Component");
  const float x = menu->Pos.x + 20;
  for (float y = menu->Pos.y + 2; y < menu->Pos.y + menu->Size.y; y += 3) {
    pointer.move(ImVec2(x, y));
    if (GImGui->HoveredId != make_component) continue;
    pointer.button(0, true);
    pointer.button(0, false);
    break;
  }
  EXPECT_EQ(take(), Seq{fmt::format("MakeComponent {}", B)});
  EXPECT_EQ(GImGui->OpenPopupStack.Size, 0);
}

// ---- Component rows ------------------------------------------------------------------------

TEST_F(TreeTest, ComponentRowsPlaceFoldSelectAndShowTheirContents) {
  Node used = group_of(doc, "Used", {prim(doc, "u1")});
  Node unused = group_of(doc, "Unused", {prim(doc, "v1")});
  const NodeId U = used.id, u1 = used.children()->front().id, V = unused.id, v1 = unused.children()->front().id;
  // Unused starts folded, so the component list reads Used, u1, Unused.
  unused.expanded = false;
  doc.components = {std::move(used), std::move(unused)};
  doc.nodes = {new_instance_node(doc, U)};
  frame();
  // Rows: the instance, the strip (36), gap 6, separator, gap 4, heading, gap 4,
  // then "Used", its child u1, "Unused".
  const float list_top = panel.origin.y + TREE_ROW_HEIGHT + TREE_STRIP_HEIGHT + 6 + 1 + 4 +
                         ImGui::GetTextLineHeight() + 4;
  // Non-negative dx counts from the left edge and negative dx from the right. t chooses the height
  // within the row, 0.5 being its middle.
  auto row = [&](size_t i, float dx, float t = 0.5f) {
    return ImVec2(dx >= 0 ? left() + dx : right() + dx, list_top + TREE_ROW_HEIGHT * (i + t));
  };
  // On a component row, -14 from the right starts placing an instance, x 11 folds it and the label
  // selects its definition.
  pointer.click(row(0, -14));
  EXPECT_EQ(take(), Seq{fmt::format("StartPlacing component {}", U)});
  pointer.click(row(0, 11));
  EXPECT_EQ(take(), Seq{fmt::format("ToggleExpanded {}", U)});
  pointer.click(row(0, 60));
  EXPECT_EQ(take(), Seq{fmt::format("Select {}", U)});
  pointer.click(row(1, in_row(1, 23)));  // the definition's child, one step in
  EXPECT_EQ(take(), Seq{fmt::format("CycleOp {}", u1)});
  pointer.pause();
  pointer.double_click(row(2, 60));
  EXPECT_EQ(take(), (Seq{fmt::format("Select {}", V), fmt::format("Select {}", V), fmt::format("ToggleExpanded {}", V)}));

  take();

  // The panel only queues ToggleExpanded, so the flag is set by hand before the rows are drawn
  // again.
  find_mut(doc, V)->expanded = true;
  frame();
  pointer.click(row(4, 60));  // rows now: Used, u1, Unused, v1... the menu closes on this click
  pointer.click(row(3, 60));
  EXPECT_EQ(take(), Seq{fmt::format("Select {}", v1)});
}

// Only instances under doc.nodes count, nested ones included. B has two inside g/h and one at the
// top, giving 3. The instance of A inside B's definition is not counted, so A gets 0 and C gets 1.
// Counts follow the order of doc.components.
TEST(ComponentCounts, CountScenesInstancesOnly) {
  Document doc;
  Node a = group_of(doc, "A", {prim(doc, "a1")});
  const NodeId A = a.id;
  Node b = group_of(doc, "B", {});
  const NodeId B = b.id;
  b.children()->push_back(new_instance_node(doc, A));  // A used inside B's definition only
  Node c = group_of(doc, "C", {prim(doc, "c1")});
  const NodeId C = c.id;
  doc.components = {std::move(a), std::move(b), std::move(c)};
  Node deep = group_of(doc, "g", {group_of(doc, "h", {new_instance_node(doc, B), new_instance_node(doc, B)})});
  doc.nodes = {std::move(deep), new_instance_node(doc, B), new_instance_node(doc, C)};
  EXPECT_EQ(component_instance_counts(doc), (std::vector<size_t>{0, 3, 1}));
}

// ---- Labels and colours ------------------------------------------------------------------------

TEST(RowLabel, NameThenBlendThenRepeatCount) {
  struct Case {
    std::string name;
    float blend;
    ArrayMode array;
    std::string expected;
  };
  // " ~" is appended when blend is above zero (0.01 counts, 0 and -1 do not), then " ×N" for the
  // repeat total. A grid count of 0 counts as 1, so 0 by 3 gives 3. A radial count of 1000 shows
  // as 512. Linear 0 shows as 1. With no array there is no count, and an empty name still keeps
  // the leading space.
  const Case cases[] = {
      {"Body", 2, {ArrayMode::Linear{6, {}}}, "Body ~ \u00D76"},
      {"Body", 0, {ArrayMode::Grid{0, 3, 1, 1}}, "Body \u00D73"},
      {"Body", -1, {ArrayMode::Radial{1000, 5, 360, false}}, "Body \u00D7512"},
      {"Body", 0, {ArrayMode::Linear{0, {}}}, "Body \u00D71"},
      {"Body", 0.01f, {}, "Body ~"},
      {"", 3, {ArrayMode::Grid{2, 3, 1, 1}}, " ~ \u00D76"},
  };
  for (const Case& c : cases) {
    Node n;
    n.name = c.name;
    n.blend = c.blend;
    n.array = c.array;
    EXPECT_EQ(row_label(n), c.expected);
  }
}

TEST(RowColours, HiddenRowsFadeToTwoFifths) {
  // Only alpha is scaled, by the factor, and the RGB channels stay the same: 255 × 0.4 gives 102
  // and 200 × 0.6 gives 120.
  EXPECT_EQ(dimmed(IM_COL32(235, 100, 90, 255), 0.4f), IM_COL32(235, 100, 90, 102));
  EXPECT_EQ(dimmed(IM_COL32(10, 20, 30, 71), 1.0f), IM_COL32(10, 20, 30, 71));
  EXPECT_EQ(dimmed(IM_COL32(10, 20, 30, 200), 0.6f), IM_COL32(10, 20, 30, 120));
}

}  // namespace
}  // namespace kvx
