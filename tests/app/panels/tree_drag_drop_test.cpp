// Moving nodes by dragging tree rows: the drop zones of a row and the move each
// asks for, real drags in a headless GUI, and the moves the document refuses.
#include <gtest/gtest.h>

#include "app/panels/tree_fixture.h"
#include "scene/equality.h"

namespace kvx {
namespace {

using test::group_of;
using test::ids;
using test::prim;
using test::Seq;
using test::TreeTest;

TEST(DropZones, TheFractionOfTheRowChoosesTheTarget) {
  const RowPlace leaf{NodeId{7}, 3, 20, false, false, 0};
  const RowPlace open_group{std::nullopt, 2, 9, true, true, 4};
  const RowPlace folded_group{std::nullopt, 2, 9, true, false, 4};
  const RowPlace empty_group{std::nullopt, 2, 9, true, true, 0};
  struct Case {
    const char* what;
    RowPlace row;
    float t;
    std::optional<NodeId> parent;
    size_t index;
  };
  const Case cases[] = {
      {"leaf, top edge", leaf, 0.0f, 7, 3},
      {"leaf, upper half", leaf, 0.49f, 7, 3},
      {"leaf, exactly half way counts as the lower half", leaf, 0.5f, 7, 4},
      {"leaf, bottom edge", leaf, 1.0f, 7, 4},
      {"group, upper quarter", open_group, 0.2f, std::nullopt, 2},
      {"group, 0.25 is the middle", open_group, 0.25f, 9, 4},
      {"group, middle: appended", open_group, 0.5f, 9, 4},
      {"group, 0.75 is the middle", open_group, 0.75f, 9, 4},
      {"expanded group with children, lower quarter: first child", open_group, 0.76f, 9, 0},
      {"folded group, lower quarter: after the group", folded_group, 0.9f, std::nullopt, 3},
      {"folded group, middle: still appended", folded_group, 0.5f, 9, 4},
      {"empty group, lower quarter: after the group", empty_group, 0.9f, std::nullopt, 3},
      {"empty group, middle", empty_group, 0.5f, 9, 0},
  };
  for (const Case& c : cases) {
    const Action::MoveNode m = drop_move(c.row, 42, c.t);
    EXPECT_EQ(m.node, 42u) << c.what;
    EXPECT_EQ(m.parent, c.parent) << c.what;
    EXPECT_EQ(m.index, c.index) << c.what;
  }
  EXPECT_EQ(drop_mark(false, 0.49f), DropMark::Above);
  EXPECT_EQ(drop_mark(false, 0.5f), DropMark::Below);
  EXPECT_EQ(drop_mark(true, 0.2499f), DropMark::Above);
  EXPECT_EQ(drop_mark(true, 0.25f), DropMark::Into);
  EXPECT_EQ(drop_mark(true, 0.7501f), DropMark::Below);
}

// Real drags over a tree of rows; the moves are then applied to an App.
class TreeDragTest : public TreeTest {
 protected:
  App app;
  std::vector<Action> dropped;  // what the last drag asked for

  Seq drag(ImVec2 from, ImVec2 to) {
    actions.clear();
    pointer.drag(from, to);
    pointer.move(ImVec2(-100, -100));
    dropped = actions;
    return take();
  }
  // Applies the last drag's requests to a copy of the tree's document.
  void apply_drop() {
    app.document = clone_document(doc);
    app.status.reset();
    app.actions = dropped;
    apply_actions(app);
  }
  std::string status() const { return app.status ? app.status->text : "<none>"; }
};

TEST_F(TreeDragTest, DropsBeforeAfterAndAtTheEndOfTheTopLevel) {
  doc.nodes = {prim(doc, "A"), prim(doc, "B"), prim(doc, "C")};
  const NodeId A = doc.nodes[0].id, B = doc.nodes[1].id, C = doc.nodes[2].id;
  frame();
  const auto move = [](NodeId n, size_t i) { return Seq{fmt::format("MoveNode {} -> none@{}", n, i)}; };
  struct Case {
    size_t from, onto;
    float t;
    Seq expected;
    std::vector<NodeId> order;
  };
  const Case cases[] = {
      {0, 1, 0.75f, move(A, 2), {B, A, C}},  // lower half of B: between B and C
      {2, 0, 0.25f, move(C, 0), {C, A, B}},  // upper half of A: first
      {0, 1, 0.25f, move(A, 1), {A, B, C}},  // upper half of B: where A already is
      {0, 3, 0.5f, move(A, 3), {B, C, A}},   // the empty strip: last
      {2, 3, 0.9f, move(C, 3), {A, B, C}},   // the strip, already last
  };
  for (const Case& c : cases) {
    EXPECT_EQ(drag(at(c.from, 80), at(c.onto, 80, c.t)), c.expected) << c.from << " onto " << c.onto;
    apply_drop();
    EXPECT_EQ(ids(app.document.nodes), c.order) << c.from << " onto " << c.onto;
    EXPECT_FALSE(app.status) << status();
  }
}

// The vertical extent of what the tree painted in the accent orange this frame.
std::optional<std::pair<float, float>> orange_extent() {
  ImGuiWindow* w = test::HeadlessGui::window("panel");
  std::optional<std::pair<float, float>> out;
  for (const ImDrawVert& v : w->DrawList->VtxBuffer) {
    if (v.col != ACCENT_ORANGE) continue;
    if (!out) out = {v.pos.y, v.pos.y};
    out->first = std::min(out->first, v.pos.y);
    out->second = std::max(out->second, v.pos.y);
  }
  return out;
}

TEST_F(TreeDragTest, FeedbackShowsWhereTheDropWouldGo) {
  doc.nodes = {prim(doc, "A"), group_of(doc, "G", {prim(doc, "g1")}), prim(doc, "C")};
  frame();
  // Rows: A, G, g1, C; then the strip.
  pointer.move(at(0, 80));
  pointer.button(0, true);
  pointer.move(at(0, 92));
  auto top = [&](size_t row) { return panel.origin.y + TREE_ROW_HEIGHT * row; };
  // A line is painted half a point below and right of the corners given (the
  // painter's pixel centres), so its middle lies at y + 0.5.
  struct Line {
    const char* what;
    ImVec2 at;
    float y;
  };
  const Line lines[] = {
      {"lower half of C: its bottom edge", at(3, 80, 0.7f), top(4)},
      {"upper quarter of G: its top edge", at(1, 80, 0.1f), top(1)},
      {"the strip: a line along its top", at(4, 80, 0.5f), top(4) + 1},
  };
  for (const Line& l : lines) {
    pointer.move(l.at);
    auto e = orange_extent();
    ASSERT_TRUE(e) << l.what;
    EXPECT_NEAR((e->first + e->second) * 0.5f, l.y + 0.5f, 0.01f) << l.what;
    EXPECT_LE(e->second - e->first, 4.01f) << l.what;
  }
  pointer.move(at(1, 80, 0.5f));  // the middle of G: an outline within the row
  auto e = orange_extent();
  ASSERT_TRUE(e);
  EXPECT_GE(e->first, top(1) - 0.01f);
  EXPECT_LE(e->second, top(2) + 0.01f);
  EXPECT_GT(e->second - e->first, 18.0f);
  // The dragged node's name follows the pointer, above every window.
  float ghost_left = 1e9f;
  for (const ImDrawVert& v : ImGui::GetForegroundDrawList()->VtxBuffer)
    if (v.col == ACCENT_ORANGE) ghost_left = std::min(ghost_left, v.pos.x);
  EXPECT_NEAR(ghost_left, at(1, 80).x + 14, 1.0f);

  pointer.move(at(0, 80, 0.9f));  // its own row shows nothing
  EXPECT_FALSE(orange_extent());
  pointer.move(ImVec2(right() + 50, panel.origin.y + 10));
  pointer.button(0, false);
  EXPECT_TRUE(take().empty());
}

TEST_F(TreeDragTest, ARowDroppedOnItselfOrOffTheRowsMovesNothing) {
  doc.nodes = {prim(doc, "A"), prim(doc, "B")};
  Node comp = group_of(doc, "K", {});
  doc.components = {std::move(comp)};
  frame();
  EXPECT_TRUE(drag(at(0, 80), at(0, 80, 0.9f)).empty());
  // The component row (below the strip and the heading) takes no drops.
  const float component_row = panel.origin.y + 2 * TREE_ROW_HEIGHT + TREE_STRIP_HEIGHT + 6 + 1 + 4 +
                              ImGui::GetTextLineHeight() + 4 + TREE_ROW_HEIGHT * 0.5f;
  EXPECT_TRUE(drag(at(0, 80), ImVec2(left() + 80, component_row)).empty());
  EXPECT_TRUE(drag(at(0, 80), ImVec2(right() + 50, panel.origin.y + 10)).empty());  // outside the window
  // A component row cannot be dragged.
  EXPECT_TRUE(drag(ImVec2(left() + 80, component_row), at(0, 80)).empty());
}

TEST_F(TreeDragTest, GroupRowsTakeNodesInsideAndBelow) {
  Node g = group_of(doc, "G", {prim(doc, "g1"), prim(doc, "g2")});
  Node e = group_of(doc, "E", {});
  const NodeId G = g.id, g1 = g.children()->front().id, E = e.id;
  doc.nodes = {prim(doc, "A"), std::move(g), std::move(e)};
  const NodeId A = doc.nodes[0].id;
  frame();
  // Rows: A, G, g1, g2, E.
  EXPECT_EQ(drag(at(0, 80), at(1, 80, 0.5f)), Seq{fmt::format("MoveNode {} -> {}@2", A, G)});
  EXPECT_EQ(drag(at(0, 80), at(1, 80, 0.9f)), Seq{fmt::format("MoveNode {} -> {}@0", A, G)});
  EXPECT_EQ(drag(at(0, 80), at(4, 80, 0.9f)), Seq{fmt::format("MoveNode {} -> none@3", A)});
  EXPECT_EQ(drag(at(0, 80), at(2, 80, 0.1f)), Seq{fmt::format("MoveNode {} -> {}@0", A, G)});
  EXPECT_EQ(drag(at(2, 80), at(4, 80, 0.5f)), Seq{fmt::format("MoveNode {} -> {}@0", g1, E)});

  // Into a folded group: appended, and the group stays folded.
  find_mut(doc, G)->expanded = false;
  frame();
  EXPECT_EQ(drag(at(0, 80), at(1, 80, 0.5f)), Seq{fmt::format("MoveNode {} -> {}@2", A, G)});
  apply_drop();
  ASSERT_EQ(app.document.nodes.size(), 2u);
  EXPECT_EQ(ids(*app.document.nodes[0].children()).back(), A);
  EXPECT_FALSE(app.document.nodes[0].expanded);
}

TEST_F(TreeDragTest, MovesThatWouldMakeACycleAreRefusedWithAStatus) {
  const char* refusal = "Can't move node there (would create a cycle)";
  // A component K whose definition is shown (expanded) below the scene rows.
  Node k = group_of(doc, "K", {prim(doc, "k1")});
  const NodeId K = k.id, k1 = k.children()->front().id;
  doc.components = {std::move(k)};
  Node inner = group_of(doc, "inner", {prim(doc, "deep")});
  Node g = group_of(doc, "G", {std::move(inner)});
  const NodeId G = g.id, inner_id = g.children()->front().id;
  Node holder = group_of(doc, "holder", {new_instance_node(doc, K)});
  const NodeId H = holder.id;
  doc.nodes = {std::move(g), std::move(holder)};
  frame();
  // Rows: G, inner, deep, holder, instance; strip; heading; K, k1.
  const float list_top = panel.origin.y + 5 * TREE_ROW_HEIGHT + TREE_STRIP_HEIGHT + 6 + 1 + 4 +
                         ImGui::GetTextLineHeight() + 4;
  const ImVec2 k1_row(left() + 80, list_top + TREE_ROW_HEIGHT * 1.5f);

  struct Case {
    const char* what;
    ImVec2 from, to;
    std::string expected;
  };
  const Case cases[] = {
      {"a group into its own descendant", at(0, 80), at(1, 80, 0.5f), fmt::format("MoveNode {} -> {}@1", G, inner_id)},
      {"a group after its descendant", at(0, 80), at(2, 80, 0.9f), fmt::format("MoveNode {} -> {}@1", G, inner_id)},
      {"a subtree using K into K's definition", at(3, 80), k1_row, fmt::format("MoveNode {} -> {}@1", H, K)},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(drag(c.from, c.to), Seq{c.expected}) << c.what;
    apply_drop();
    EXPECT_EQ(status(), refusal) << c.what;
    EXPECT_TRUE(app.status && app.status->is_error) << c.what;
    EXPECT_TRUE(document_eq(app.document, doc)) << c.what;
  }

  // A node of the definition dragged to the scene, and back in, is moved.
  EXPECT_EQ(drag(k1_row, at(5, 80, 0.5f)), Seq{fmt::format("MoveNode {} -> none@2", k1)});
  apply_drop();
  EXPECT_FALSE(app.status) << status();
  EXPECT_EQ(app.document.nodes.back().id, k1);
}

}  // namespace
}  // namespace kvx
