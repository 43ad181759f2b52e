/*
 * Checks apply_actions, which takes the app's queued actions in order, applies each one to the
 * document, selection and status line, and leaves the queue empty. The fixture builds a small
 * scene whose ids run from 1 to 6, so the next new node always gets 7 and later ids can be
 * predicted. An action that cannot apply either does nothing quietly or sets an error status,
 * depending on the action; locks also cover the children of a locked group, while the visibility,
 * expansion and lock toggles ignore locks.
 */
#include <cmath>

#include "scene/edits.h"
#include "scene/equality.h"
#include "scene/transform.h"
#include "shell_fixture.h"

namespace kvx::test {
namespace {

class ActionsTest : public ShellTest {
 protected:
  // Top level: A(1) B(2) C(3) and group G(4) holding x(5) y(6).
  void SetUp() override {
    ShellTest::SetUp();
    // build() is also called inside tests to start again from the same scene and ids.
    build();
  }
  void build() {
    // Resetting the document restarts id counting; the group is made before its children, so G
    // gets 4 and x and y get 5 and 6.
    app.document = {};
    Document& d = app.document;
    d.nodes.push_back(prim(d, "A"));
    d.nodes.push_back(prim(d, "B"));
    d.nodes.push_back(prim(d, "C"));
    Node g = new_group_node(d);
    g.name = "G";
    g.children()->push_back(prim(d, "x"));
    g.children()->push_back(prim(d, "y"));
    d.nodes.push_back(std::move(g));
  }
  // A component definition D whose root group holds one box; returns the root id.
  NodeId add_definition() {
    Document& d = app.document;
    Node root = group_of(d, "D", {});
    root.children()->push_back(prim(d, "inner", {Shape::Box{{1, 1, 1}}}));
    NodeId id = root.id;
    d.components.push_back(std::move(root));
    return id;
  }
};

TEST_F(ActionsTest, QueueIsAppliedInOrderAndEmptied) {
  app.actions.push_back({Action::Delete{2}});
  // Node 2 is already gone, so the copy adds nothing; next_id staying at 7 shows that no id was
  // used up.
  app.actions.push_back({Action::Duplicate{2}});  // finds nothing
  app.actions.push_back({Action::Select{1}});
  apply_actions(app);
  EXPECT_TRUE(app.actions.empty());
  EXPECT_EQ(ids(app.document.nodes), (std::vector<NodeId>{1, 3, 4}));
  EXPECT_EQ(app.document.next_id, 7u);
  EXPECT_EQ(app.selection, 1u);
}

// After every apply, a selection that names no node is cleared, even when the queue is empty;
// nodes inside definitions count as present.
TEST_F(ActionsTest, SelectionOfAMissingNodeIsClearedEvenWithAnEmptyQueue) {
  app.selection = 99;
  apply_actions(app);
  EXPECT_FALSE(app.selection);
  NodeId def = add_definition();
  app.selection = def + 1;  // a node inside a definition stays selected
  apply_actions(app);
  EXPECT_EQ(app.selection, def + 1);
}

TEST_F(ActionsTest, DeleteMovesTheSelection) {
  struct Case {
    NodeId deleted;
    std::optional<NodeId> selected;
  } cases[] = {
      {2, 3},  // middle of siblings: the one that moved into its place
      {6, 5},  // last child: the one before it
      {4, 3},  // last top-level node: the one before it
  };
  for (const auto& c : cases) {
    build();
    app.selection = 1;
    run({Action::Delete{c.deleted}});
    EXPECT_EQ(app.selection, c.selected) << c.deleted;
    EXPECT_EQ(find(app.document, c.deleted), nullptr);
  }
  build();
  run({Action::Delete{5}});
  // After 5 is gone the group holds only 6, so deleting it leaves no sibling and the parent group
  // is selected.
  run({Action::Delete{6}});  // the group's last child: the group is selected
  EXPECT_EQ(app.selection, 4u);
  // Removing A, B and C leaves G alone at the top level, so deleting it leaves nothing to select.
  app.document.nodes.erase(app.document.nodes.begin(), app.document.nodes.begin() + 3);
  run({Action::Delete{4}});  // the only top-level node
  EXPECT_FALSE(app.selection);
}

TEST_F(ActionsTest, DeleteRefusesLockedNodesAndDefinitionRoots) {
  node(4).locked = true;
  // Node 5 is refused because its parent group is locked.
  run({Action::Delete{5}});
  EXPECT_EQ(status_text(), "Node is locked");
  EXPECT_TRUE(status_is_error());
  EXPECT_NE(find(app.document, 5), nullptr);
  app.status.reset();
  NodeId def = add_definition();
  run({Action::Delete{def}});
  // A definition root is not deleted, and unlike a lock this sets no status.
  EXPECT_EQ(app.document.components.size(), 1u);
  EXPECT_FALSE(app.status);
}

TEST_F(ActionsTest, CycleOpSequences) {
  auto cycle = [&](NodeId id, int times) {
    std::vector<CsgOp> seen;
    for (int i = 0; i < times; ++i) {
      run({Action::CycleOp{id}});
      seen.push_back(node(id).op);
    }
    return seen;
  };
  using enum CsgOp;
  // A primitive cycles through Union, Subtract and Intersect; groups and instances also have Inset
  // before coming back to Union.
  EXPECT_EQ(cycle(1, 3), (std::vector<CsgOp>{Subtract, Intersect, Union}));
  EXPECT_EQ(cycle(4, 4), (std::vector<CsgOp>{Subtract, Intersect, Inset, Union}));
  NodeId def = add_definition();
  app.document.nodes.push_back(new_instance_node(app.document, def));
  NodeId inst = app.document.nodes.back().id;
  EXPECT_EQ(cycle(inst, 4), (std::vector<CsgOp>{Subtract, Intersect, Inset, Union}));
  node(4).locked = true;
  // A lock inherited from the group blocks the change without a status, unlike Delete, which
  // reports it.
  run({Action::CycleOp{5}});  // locked through its group: silently nothing
  EXPECT_EQ(node(5).op, Union);
  EXPECT_FALSE(app.status);
}

TEST_F(ActionsTest, TogglesIgnoreLocks) {
  node(4).locked = true;
  run({Action::ToggleVisible{5}});
  run({Action::ToggleExpanded{4}});
  // The lock toggle also works on the locked node itself, so a lock can always be undone.
  run({Action::ToggleLocked{4}});
  EXPECT_FALSE(node(5).visible);
  EXPECT_FALSE(node(4).expanded);
  EXPECT_FALSE(node(4).locked);
}

TEST_F(ActionsTest, DuplicateNamesAndPlacesTheCopy) {
  node(4).name = "Hole";
  // The copy goes right after the original and is selected; it takes id 7 before its children take
  // 8 and 9.
  run({Action::Duplicate{4}});
  ASSERT_EQ(app.document.nodes.size(), 5u);
  const Node& copy = app.document.nodes[4];
  EXPECT_EQ(copy.name, "Hole copy");
  EXPECT_EQ(ids(*copy.children()), (std::vector<NodeId>{8, 9}));
  EXPECT_EQ(copy.id, 7u);
  EXPECT_EQ(app.selection, 7u);
  run({Action::Duplicate{7}});
  // Copying a copy does not add " copy" again; this copy takes 10 and its children 11 and 12.
  EXPECT_EQ(app.document.nodes[5].name, "Hole copy");
  EXPECT_EQ(app.document.nodes[5].id, 10u);
  run({Action::Duplicate{5}});
  // A child's copy stays in the same group next to the original, and takes 13 because 10 to 12
  // were used.
  EXPECT_EQ(ids(*node(4).children()), (std::vector<NodeId>{5, 13, 6}));
  // A definition root's copy goes to the top level at index 1.
  NodeId def = add_definition();
  run({Action::Duplicate{def}});
  EXPECT_EQ(app.document.nodes[1].name, "D copy");
  EXPECT_EQ(app.selection, app.document.nodes[1].id);
}

// The new group wraps node A at A's place and takes over its op, blend and blend mode; A becomes
// Union with blend 0 but keeps its blend mode and its own transform; the group is named "Group
// <id>".
TEST_F(ActionsTest, GroupTakesOverTheCombination) {
  Node& a = node(1);
  a.op = CsgOp::Subtract;
  a.blend = 3;
  a.blend_mode = BlendMode::Chamfer;
  a.transform.translation = {1, 2, 3};
  run({Action::Group{1}});
  const Node& g = app.document.nodes[0];
  ASSERT_TRUE(g.is_group());
  EXPECT_EQ(g.id, 7u);
  EXPECT_EQ(g.name, "Group 7");
  EXPECT_EQ(g.op, CsgOp::Subtract);
  EXPECT_EQ(g.blend, 3.0f);
  EXPECT_EQ(g.blend_mode, BlendMode::Chamfer);
  const Node& inner = g.children()->at(0);
  EXPECT_EQ(inner.op, CsgOp::Union);
  EXPECT_EQ(inner.blend, 0.0f);
  EXPECT_EQ(inner.blend_mode, BlendMode::Chamfer);
  EXPECT_EQ(inner.transform.translation, glm::vec3(1, 2, 3));
  EXPECT_EQ(app.selection, 7u);
}

TEST_F(ActionsTest, UngroupKeepsWorldPlacement) {
  Node& g = node(4);
  g.transform.translation = {10, 0, 0};
  g.transform.rotation_deg = {0, 0, 90};
  g.op = CsgOp::Subtract;
  g.blend = 2;
  node(5).transform.translation = {5, 0, 0};
  // The children replace the group at its place, with the group's transform composed into each
  // one: x at (5,0,0) turned 90° about z gives (0,5,0), and adding (10,0,0) gives (10,5,0).
  run({Action::Ungroup{4}});
  EXPECT_EQ(ids(app.document.nodes), (std::vector<NodeId>{1, 2, 3, 5, 6}));
  const Node& x = node(5);
  EXPECT_NEAR(x.transform.translation.x, 10, 1e-4);
  EXPECT_NEAR(x.transform.translation.y, 5, 1e-4);
  EXPECT_NEAR(x.transform.translation.z, 0, 1e-4);
  EXPECT_NEAR(x.transform.rotation_deg.z, 90, 1e-3);
  // The group's op and blend go to the first child only; y stays Union, and the first child is
  // selected.
  EXPECT_EQ(x.op, CsgOp::Subtract);
  EXPECT_EQ(x.blend, 2.0f);
  EXPECT_EQ(node(6).op, CsgOp::Union);
  EXPECT_EQ(app.selection, 5u);
  EXPECT_FALSE(app.status);
}

TEST_F(ActionsTest, UngroupReportsDroppedModifiersAndIgnoresNonGroups) {
  node(4).modifiers.shell = 1;
  run({Action::Ungroup{4}});
  // Dropped modifiers are reported as a notice, not an error.
  EXPECT_EQ(status_text(), "Ungrouped \u2013 the group's round/shell modifiers were removed");
  EXPECT_FALSE(status_is_error());
  // Ungroup on a primitive changes nothing.
  run({Action::Ungroup{1}});
  EXPECT_EQ(app.document.nodes.size(), 5u);
  Node empty = new_group_node(app.document);
  NodeId eid = empty.id;
  app.document.nodes.push_back(std::move(empty));
  app.selection = 1;
  // Ungrouping an empty group simply removes it, and the selection, which pointed elsewhere, is
  // cleared.
  run({Action::Ungroup{eid}});
  EXPECT_FALSE(app.selection);
  EXPECT_EQ(find(app.document, eid), nullptr);
}

// A damaged document whose definition holds an instance of itself: re-inserting
// into that definition is refused, and Group/Ungroup must not lose the nodes.
TEST_F(ActionsTest, GroupAndUngroupNeverLoseNodesWhenAnInsertionIsRefused) {
  Document& d = app.document;
  Node root = group_of(d, "Loop", {});
  NodeId def = root.id;
  Node inner = group_of(d, "Inner", {});
  NodeId inner_id = inner.id;
  Node self = new_instance_node(d, def);
  NodeId self_id = self.id;
  inner.children()->push_back(std::move(self));
  root.children()->push_back(std::move(inner));
  d.components.push_back(std::move(root));
  // The clone is the reference the document must still match after both refused actions.
  Document before = clone_document(d);

  // The instance sits inside the definition it points to, so grouping it would put nodes back into
  // that definition, which is refused; the document must come out unchanged.
  run({Action::Group{self_id}});
  EXPECT_TRUE(nodes_eq(app.document.nodes, before.nodes));
  EXPECT_TRUE(nodes_eq(app.document.components, before.components));
  run({Action::Ungroup{inner_id}});
  EXPECT_TRUE(nodes_eq(app.document.nodes, before.nodes));
  EXPECT_TRUE(nodes_eq(app.document.components, before.components));
}

TEST_F(ActionsTest, SetOrientationStandardKeepsTheLook) {
  Node& a = node(1);
  a.transform.rotation_deg = {30, 45, 60};
  Affine before = transform_matrix(a.transform);
  // rotation_deg becomes zero while the whole transform matrix stays the same within 1e-5 on each
  // axis, so placement does not change.
  run({Action::SetOrientationStandard{1}});
  EXPECT_EQ(node(1).transform.rotation_deg, glm::vec3(0));
  Affine after = transform_matrix(node(1).transform);
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(before.x[i], after.x[i], 1e-5);
    EXPECT_NEAR(before.y[i], after.y[i], 1e-5);
    EXPECT_NEAR(before.z[i], after.z[i], 1e-5);
  }
  EXPECT_EQ(status_text(), "Orientation set as standard (0\u00b0, 0\u00b0, 0\u00b0)");
  node(4).locked = true;
  node(5).transform.rotation_deg = {10, 0, 0};
  // Node 5 is locked through its group, so its rotation stays and an error is shown.
  run({Action::SetOrientationStandard{5}});
  EXPECT_EQ(status_text(), "Node is locked");
  EXPECT_TRUE(status_is_error());
  EXPECT_EQ(node(5).transform.rotation_deg.x, 10.0f);
}

TEST_F(ActionsTest, MoveNodeRefusalIsReported) {
  // MoveNode takes the node, the new parent and an index; moving a group under its own child is
  // refused as a cycle.
  run({Action::MoveNode{4, 5, 0}});  // under its own child, which is no group anyway
  EXPECT_EQ(status_text(), "Can't move node there (would create a cycle)");
  EXPECT_TRUE(status_is_error());
  app.status.reset();
  // Moving node 1 into group 4 at index 1 puts it between 5 and 6.
  run({Action::MoveNode{1, 4, 1}});
  EXPECT_EQ(ids(*node(4).children()), (std::vector<NodeId>{5, 1, 6}));
  EXPECT_FALSE(app.status);
}

TEST_F(ActionsTest, ComponentCommands) {
  // B becomes the content of a new definition, and an instance takes its place at index 1 and is
  // selected.
  run({Action::MakeComponent{2}});
  ASSERT_EQ(app.document.components.size(), 1u);
  NodeId def = app.document.components[0].id;
  NodeId inst = app.document.nodes[1].id;
  EXPECT_EQ(app.selection, inst);
  EXPECT_EQ(status_text(), "Created linked component (duplicate or stamp to reuse)");

  // The definition cannot be deleted while an instance of it is in the scene.
  run({Action::DeleteUnusedComponent{def}});
  EXPECT_EQ(status_text(), "Component is still used by instances in the scene");
  EXPECT_TRUE(status_is_error());

  app.left_tab = LeftTab::PartsLibrary;
  node(def).expanded = false;
  run({Action::EditComponent{def}});
  EXPECT_EQ(app.left_tab, LeftTab::Scene);
  EXPECT_TRUE(node(def).expanded);
  // Editing switches to the Scene tab, expands the definition and selects its first child, which
  // is B with its id 2 unchanged.
  EXPECT_EQ(app.selection, 2u);  // its first child

  // The instance becomes an independent group at the same place, which leaves the definition
  // unused.
  run({Action::MakeUnique{inst}});
  NodeId g = app.document.nodes[1].id;
  EXPECT_TRUE(app.document.nodes[1].is_group());
  EXPECT_EQ(app.selection, g);
  EXPECT_EQ(status_text(), "Unlinked instance into an independent group");

  app.selection = def;
  run({Action::DeleteUnusedComponent{def}});
  EXPECT_EQ(status_text(), "Deleted unused component");
  // The deleted definition was selected, so the selection is cleared.
  EXPECT_FALSE(app.selection);
  EXPECT_TRUE(app.document.components.empty());

  app.status.reset();
  run({Action::MakeComponent{424242}});
  // An unknown id and a node that is not an instance both do nothing and set no status.
  run({Action::MakeUnique{1}});
  EXPECT_FALSE(app.status);
}

TEST_F(ActionsTest, StartPlacingOnlySetsPlacing) {
  // Placing starts even though id 12 names no definition in the document.
  run({Action::StartPlacing{PlaceTarget{PlaceTarget::Component{12}}}});
  ASSERT_TRUE(app.placing);
  EXPECT_EQ(std::get<PlaceTarget::Component>(app.placing->v).id, 12u);
}

}  // namespace
}  // namespace kvx::test
