/*
 * Tests the tree edits on a small sample document: inserting, removing and moving nodes, turning a
 * scene node into a component, making an instance unique and deleting definitions. Each refusal is
 * checked against a clone taken beforehand with document_eq, so a refused edit must leave the
 * document untouched. The rule these cases enforce is that a definition may not contain an
 * instance of itself, either directly or through other definitions it instances. The scene itself
 * is not bound by that rule.
 */
#include "scene/edits.h"

#include <gtest/gtest.h>

#include "build_nodes.h"
#include "scene/equality.h"
#include "scene/factories.h"

namespace kvx {
namespace {

using testing::group;
using testing::ids_of;
using testing::inst;
using testing::prim;

// Dereferences the find result without checking it, so id must name an existing group.
const std::vector<Node>& kids(const Document& d, NodeId id) { return *find(d, id)->children(); }

// Scene:  1, 2, 3, G4 { 5, G6 { 7 } }, 8 (primitive), I9 (instance of C20), I10 (instance of D30)
// Definitions: C20 { G21 { 22 } }, D30 { I31 (instance of C20) }, E40 { 41 }
Document sample() {
  Document d;
  d.nodes.push_back(prim(1));
  d.nodes.push_back(prim(2));
  d.nodes.push_back(prim(3));
  d.nodes.push_back(group(4, {prim(5), group(6, {prim(7)})}));
  d.nodes.push_back(prim(8));
  d.nodes.push_back(inst(9, 20));
  d.nodes.push_back(inst(10, 30));
  d.components.push_back(group(20, {group(21, {prim(22)})}));
  d.components.push_back(group(30, {inst(31, 20)}));
  d.components.push_back(group(40, {prim(41)}));
  // next_id sits above every hand-picked id, so ids made by the edits start at 100.
  d.next_id = 100;
  return d;
}

TEST(InsertNode, ClampsTheIndexAndNeverRefusesAtTopLevel) {
  Document d = sample();
  // An index past the end appends, and index 0 prepends, both at top level and inside groups.
  EXPECT_TRUE(insert_node(d, prim(50), {std::nullopt, 99}));
  EXPECT_EQ(d.nodes.back().id, 50u);
  EXPECT_TRUE(insert_node(d, prim(51), {4, 99}));
  EXPECT_EQ(ids_of(kids(d, 4)), (std::vector<NodeId>{5, 6, 51}));
  EXPECT_TRUE(insert_node(d, prim(52), {6, 0}));
  EXPECT_EQ(ids_of(kids(d, 6)), (std::vector<NodeId>{52, 7}));
  // An instance of C20 at the top level is fine: the scene has no cycle rule.
  EXPECT_TRUE(insert_node(d, inst(53, 20), {std::nullopt, 0}));
  EXPECT_EQ(d.nodes.front().id, 53u);
}

TEST(InsertNode, RefusalsLeaveTheDocumentUnchanged) {
  struct Case {
    const char* what;
    Node node;
    NodeLocation where;
  } cases[] = {
      {"parent is a primitive", prim(50), {8, 0}},
      {"parent is an instance", prim(50), {9, 0}},
      {"no such parent", prim(50), {77, 0}},
      {"instance of C into C's own definition", inst(50, 20), {21, 0}},
      {"instance of C under C's root", inst(50, 20), {20, 0}},
      {"group holding, deep down, an instance of a user of C", group(50, {group(51, {inst(52, 30)})}), {21, 0}},
  };
  for (Case& c : cases) {
    Document d = sample();
    Document before = clone_document(d);
    EXPECT_FALSE(insert_node(d, std::move(c.node), c.where)) << c.what;
    EXPECT_TRUE(document_eq(d, before)) << c.what;
  }
}

TEST(InsertNode, DefinitionsAcceptWhatDoesNotComeBackToThem) {
  Document d = sample();
  EXPECT_TRUE(insert_node(d, inst(50, 40), {21, 0}));  // C20 now uses E40
  // Once C20 instances E40, E40 can no longer take C20, nor D30, which reaches C20.
  EXPECT_FALSE(insert_node(d, inst(51, 20), {40, 0}));  // C20 inside E40 would now loop
  EXPECT_FALSE(insert_node(d, inst(52, 30), {40, 0}));  // so would D30, which uses C20
}

TEST(RemoveNode, TakesTheWholeSubtree) {
  Document d = sample();
  // The detached node is returned with its subtree, and no id in that subtree can be found
  // afterwards.
  auto g = remove_node(d, 6);
  ASSERT_TRUE(g);
  EXPECT_EQ(ids_of(*g->children()), (std::vector<NodeId>{7}));
  EXPECT_EQ(ids_of(kids(d, 4)), (std::vector<NodeId>{5}));
  EXPECT_EQ(find(d, 7), nullptr);
  auto def_child = remove_node(d, 22);
  ASSERT_TRUE(def_child);
  EXPECT_TRUE(kids(d, 21).empty());
  Document before = clone_document(d);
  // Definition roots cannot be removed this way, and a missing id is refused; neither changes the
  // document.
  EXPECT_FALSE(remove_node(d, 20));  // definition roots stay
  EXPECT_FALSE(remove_node(d, 99));
  EXPECT_TRUE(document_eq(d, before));
}

TEST(RemoveNode, TakesTheNodeItLocatedWhenParentIdsRepeat) {
  // The located node sits under group 5 of a definition, while the scene holds
  // an empty group also numbered 5. Looking the parent up again by id would
  // index the scene group's empty list.
  Document d;
  d.nodes.push_back(group(5, {}));
  d.components.push_back(group(7, {group(5, {prim(9)})}));
  auto n = remove_node(d, 9);
  ASSERT_TRUE(n);
  EXPECT_EQ(n->id, 9u);
  // Only the definition's group loses its child; the scene group numbered 5 is left as it was.
  EXPECT_TRUE(d.components[0].children()->front().children()->empty());
  EXPECT_TRUE(d.nodes[0].children()->empty());
}

TEST(MoveNode, IndexCountsSlotsBeforeTheNodeLeaves) {
  struct Case {
    const char* what;
    NodeId id;
    std::optional<NodeId> parent;
    std::size_t index;
    // The index counts slots in the list before the node is taken out. In 1, 2, 3, slot 2 is in
    // front of 3, so moving 1 there gives 2, 1, 3. Slots 1 and 2 for node 2 both leave the order
    // unchanged. Into another parent, the index is used as given.
    std::vector<NodeId> top, in4;
  } cases[] = {
      {"first to slot 2 lands between second and third", 1, std::nullopt, 2, {2, 1, 3, 4, 8, 9, 10}, {5, 6}},
      {"third to slot 0 goes first", 3, std::nullopt, 0, {3, 1, 2, 4, 8, 9, 10}, {5, 6}},
      {"to its own slot stays", 2, std::nullopt, 1, {1, 2, 3, 4, 8, 9, 10}, {5, 6}},
      {"to the slot after itself stays", 2, std::nullopt, 2, {1, 2, 3, 4, 8, 9, 10}, {5, 6}},
      {"past the end appends", 1, std::nullopt, 99, {2, 3, 4, 8, 9, 10, 1}, {5, 6}},
      {"into a group keeps the index", 1, 4, 1, {2, 3, 4, 8, 9, 10}, {5, 1, 6}},
      {"out of a group keeps the index", 5, std::nullopt, 1, {1, 5, 2, 3, 4, 8, 9, 10}, {6}},
      {"down within a group", 5, 4, 2, {1, 2, 3, 4, 8, 9, 10}, {6, 5}},
  };
  for (const Case& c : cases) {
    Document d = sample();
    EXPECT_TRUE(move_node(d, c.id, c.parent, c.index)) << c.what;
    EXPECT_EQ(ids_of(d.nodes), c.top) << c.what;
    EXPECT_EQ(ids_of(kids(d, 4)), c.in4) << c.what;
  }
}

TEST(MoveNode, RefusalsLeaveTheDocumentUnchanged) {
  struct Case {
    const char* what;
    NodeId id;
    std::optional<NodeId> parent;
  } cases[] = {
      {"under itself", 4, 4},
      {"under its child", 4, 6},
      {"under a primitive", 1, 8},
      {"under an instance", 1, 9},
      {"under a missing node", 1, 77},
      {"a definition root", 20, std::nullopt},
      {"a definition root into the scene group", 40, 4},
      {"a missing node", 77, std::nullopt},
      {"instance of C into C's definition", 9, 21},
      {"instance of D (which uses C) into C's definition", 10, 21},
      {"instance of C from D's definition into C's", 31, 21},
  };
  for (const Case& c : cases) {
    Document d = sample();
    Document before = clone_document(d);
    EXPECT_FALSE(move_node(d, c.id, c.parent, 0)) << c.what;
    EXPECT_TRUE(document_eq(d, before)) << c.what;
  }
}

TEST(MoveNode, BetweenSceneAndDefinitionsWhenAcyclic) {
  Document d = sample();
  EXPECT_TRUE(move_node(d, 4, 21, 1));  // a scene group into a definition
  EXPECT_EQ(ids_of(kids(d, 21)), (std::vector<NodeId>{22, 4}));
  // The moved group carries its subtree, so 7 is still the first child of 6.
  EXPECT_EQ(locate(d, 7), (NodeLocation{6, 0}));
  EXPECT_TRUE(move_node(d, 22, std::nullopt, 0));  // a definition node into the scene
  EXPECT_EQ(d.nodes.front().id, 22u);
  EXPECT_TRUE(move_node(d, 41, 21, 0));  // from one definition into another
  EXPECT_TRUE(kids(d, 40).empty());
  EXPECT_TRUE(move_node(d, 31, 40, 0));  // E40 may use C20 now that D30 gives it up
  EXPECT_TRUE(kids(d, 30).empty());
}

// make_component builds a definition root and replaces the node with an instance of it.
TEST(MakeComponent, InstanceTakesThePlaceAndThePlacement) {
  Document d = sample();
  Node& n = *find_mut(d, 5);
  n.name = "Knob";
  n.op = CsgOp::Subtract;
  n.blend = 2;
  n.blend_mode = BlendMode::Chamfer;
  n.transform.translation = {1, 2, 3};
  n.transform.scale = 2;
  n.array.v = ArrayMode::Linear{3, {1, 0, 0}};
  n.color = {0.1f, 0.2f, 0.3f};
  n.modifiers.round = 0.5f;
  n.source = "knob";
  const Node original = clone_node(n);

  auto id = make_component(d, 5);
  ASSERT_TRUE(id);
  // The definition root takes id 100 and the instance 101.
  EXPECT_EQ(*id, 101u);
  EXPECT_EQ(d.next_id, 102u);

  const Node& root = d.components.back();
  EXPECT_EQ(root.id, 100u);
  EXPECT_EQ(root.name, "Knob");
  // The root is named after the node, is grey 0.7 and has an identity transform.
  EXPECT_EQ(root.color, glm::vec3(0.7f));
  EXPECT_TRUE(transform_eq(root.transform, Transform{}));
  ASSERT_EQ(root.children()->size(), 1u);
  // The node moves into the definition without its placement, op, blend and array, which pass to
  // the instance. It keeps its name, colour, modifiers and source.
  Node expect_def = clone_node(original);
  expect_def.transform = Transform{};
  expect_def.op = CsgOp::Union;
  expect_def.blend = 0;
  expect_def.array = ArrayMode{};
  EXPECT_TRUE(node_eq(root.children()->front(), expect_def));

  const Node& i = kids(d, 4)[0];
  EXPECT_EQ(i.id, 101u);
  EXPECT_EQ(i.name, "Knob");
  EXPECT_EQ(i.as<NodeKind::Instance>()->component, 100u);
  EXPECT_EQ(i.op, CsgOp::Subtract);
  EXPECT_EQ(i.blend, 2.0f);
  EXPECT_EQ(i.blend_mode, BlendMode::Chamfer);
  EXPECT_TRUE(transform_eq(i.transform, original.transform));
  EXPECT_TRUE(array_mode_eq(i.array, original.array));
  // The instance gets the palette colour for its own id and no source.
  EXPECT_EQ(i.color, NODE_PALETTE[101 % 8]);
  EXPECT_EQ(i.modifiers.round, 0.0f);  // modifiers stay with the definition's node
  EXPECT_FALSE(i.source);
  // The instance sits where node 5 was, in front of 6.
  EXPECT_EQ(ids_of(kids(d, 4)), (std::vector<NodeId>{101, 6}));
}

TEST(MakeComponent, OnlySceneNodes) {
  // Definition roots, nodes inside definitions and missing ids are all refused.
  for (NodeId id : {NodeId{20}, NodeId{22}, NodeId{31}, NodeId{99}}) {
    Document d = sample();
    Document before = clone_document(d);
    EXPECT_FALSE(make_component(d, id)) << id;
    EXPECT_TRUE(document_eq(d, before)) << id;
  }
}

TEST(MakeUnique, CopiesTheDefinitionWithFreshIds) {
  Document d = sample();
  Node& root = d.components[0];  // C20 { G21 { 22 } }
  root.op = CsgOp::Intersect;
  root.blend = 3;
  root.source = "bracket";
  root.transform.translation = {0, 0, 5};
  Node& i = *find_mut(d, 9);
  i.name = "Bracket A";
  i.op = CsgOp::Subtract;
  i.blend = 1;
  i.transform.translation = {10, 0, 0};
  i.modifiers.shell = 0.4f;
  i.array.v = ArrayMode::Radial{6, 20, 360, true};
  const Node inst_before = clone_node(i);
  const std::vector<Node> defs_before = clone_nodes(d.components);
  // A second instance of C20, which must survive as an instance.
  d.nodes.push_back(inst(11, 20));  // another instance stays

  auto gid = make_unique(d, 9);
  ASSERT_TRUE(gid);
  EXPECT_EQ(*gid, 103u);  // the copy takes 100..102, the group comes last
  EXPECT_EQ(d.next_id, 104u);
  // The copied definition is left exactly as it was.
  EXPECT_TRUE(nodes_eq(d.components, defs_before));

  // Index 5 is where I9 sat, so the new group takes the instance's place. It carries the
  // instance's name, op, blend, transform, modifiers and array, in grey 0.7.
  const Node& g = d.nodes[5];
  EXPECT_EQ(g.id, 103u);
  EXPECT_EQ(g.name, "Bracket A");
  EXPECT_EQ(g.op, CsgOp::Subtract);
  EXPECT_EQ(g.blend, 1.0f);
  EXPECT_TRUE(transform_eq(g.transform, inst_before.transform));
  EXPECT_TRUE(modifiers_eq(g.modifiers, inst_before.modifiers));
  EXPECT_TRUE(array_mode_eq(g.array, inst_before.array));
  EXPECT_EQ(g.color, glm::vec3(0.7f));

  ASSERT_EQ(g.children()->size(), 1u);
  const Node& y = g.children()->front();
  std::vector<NodeId> ids;
  visit_preorder(y, [&](const Node& n) { ids.push_back(n.id); });
  // The copy's ids run 100 to 102 in pre-order. The copied root drops op, blend and source.
  EXPECT_EQ(ids, (std::vector<NodeId>{100, 101, 102}));
  EXPECT_EQ(y.op, CsgOp::Union);
  EXPECT_EQ(y.blend, 0.0f);
  EXPECT_FALSE(y.source);
  EXPECT_EQ(y.transform.translation, glm::vec3(0, 0, 5));  // the root's own placement is kept
  EXPECT_TRUE(find(d, 11)->as<NodeKind::Instance>());
}

TEST(MakeUnique, RefusesWhatIsNotAnInstanceOfADefinition) {
  Document base = sample();
  base.nodes.push_back(inst(12, 77));  // no definition 77
  // A missing definition, a primitive, a group and a missing id are all refused.
  for (NodeId id : {NodeId{12}, NodeId{1}, NodeId{4}, NodeId{99}}) {
    Document d = clone_document(base);
    EXPECT_FALSE(make_unique(d, id)) << id;
    EXPECT_TRUE(document_eq(d, base)) << id;
  }
}

TEST(MakeUnique, InsideADefinition) {
  Document d = sample();
  auto gid = make_unique(d, 31);  // D30 { I31 } becomes D30 { G { copy of C20 } }
  ASSERT_TRUE(gid);
  EXPECT_EQ(kids(d, 30).front().id, *gid);
  // Unique-making works inside a definition too, and afterwards D30 no longer reaches C20.
  EXPECT_FALSE(component_uses(d, 30, 20));
}

TEST(DeleteComponent, Refusals) {
  struct Case {
    const char* what;
    NodeId component;
  } cases[] = {
      {"used by a scene instance", 30},
      {"used only through another definition (and the scene)", 20},
      {"no such definition", 99},
  };
  // A definition is refused while any instance reaches it, whether directly from the scene or
  // through another definition.
  for (const Case& c : cases) {
    Document d = sample();
    Document before = clone_document(d);
    EXPECT_FALSE(delete_component(d, c.component)) << c.what;
    EXPECT_TRUE(document_eq(d, before)) << c.what;
  }
  // Used only by an instance inside another definition: still refused.
  Document d = sample();
  ASSERT_TRUE(remove_node(d, 9));
  ASSERT_TRUE(remove_node(d, 10));
  // With the scene instances gone, C20 is still used by I31 inside D30. D30 must be deleted first,
  // and then C20 can go.
  EXPECT_FALSE(delete_component(d, 20));
  EXPECT_TRUE(delete_component(d, 30));
  EXPECT_TRUE(delete_component(d, 20));
  EXPECT_EQ(ids_of(d.components), (std::vector<NodeId>{40}));
}

TEST(DeleteComponent, RemovesEveryRootWithTheId) {
  Document d = sample();
  d.components.push_back(group(40, {}));
  d.components.push_back(group(50, {}));
  // Every root with the id is removed, and the others keep their order.
  EXPECT_TRUE(delete_component(d, 40));
  EXPECT_EQ(ids_of(d.components), (std::vector<NodeId>{20, 30, 50}));
}

TEST(DeleteComponent, SelfUseDoesNotBlock) {
  Document d;
  d.components.push_back(group(20, {inst(21, 20)}));
  // Use by an instance inside the definition's own tree does not count.
  EXPECT_TRUE(delete_component(d, 20));
  EXPECT_TRUE(d.components.empty());
}

}  // namespace
}  // namespace kvx
