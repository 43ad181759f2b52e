#include "scene/tree.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>

#include "build_nodes.h"

namespace kvx {
namespace {

using testing::group;
using testing::inst;
using testing::locked;
using testing::prim;

TEST(TreeLookup, FirstInPreOrderWinsWithDuplicateIds) {
  // A node's own descendants come before its later siblings.
  std::vector<Node> list;
  list.push_back(group(1, {}));
  list.push_back(group(2, {group(3, {prim(7, "deep")})}));
  list.push_back(prim(7, "sibling"));
  ASSERT_NE(find_node(list, 7), nullptr);
  EXPECT_EQ(find_node(list, 7)->name, "deep");
  EXPECT_EQ(find_node_mut(list, 7), find_node(list, 7));
  EXPECT_EQ(find_node(list, 99), nullptr);
  EXPECT_EQ(find_parent(list, std::nullopt, 7), (NodeLocation{3, 0}));
  EXPECT_EQ(find_parent(list, 42, 2), (NodeLocation{42, 1}));
}

TEST(TreeLookup, SceneBeforeDefinitions) {
  Document d;
  d.components.push_back(group(10, {prim(3, "in definition"), prim(11)}));
  d.nodes.push_back(group(1, {prim(3, "in scene")}));
  EXPECT_EQ(find(d, 3)->name, "in scene");
  EXPECT_EQ(find_mut(d, 3), find(d, 3));
  EXPECT_EQ(find(d, 10), &d.components[0]);

  EXPECT_EQ(locate(d, 3), (NodeLocation{1, 0}));
  EXPECT_EQ(locate(d, 1), (NodeLocation{std::nullopt, 0}));
  EXPECT_EQ(locate(d, 11), (NodeLocation{10, 1}));
  EXPECT_EQ(locate(d, 10), std::nullopt);  // a definition root is never located
  EXPECT_EQ(locate(d, 99), std::nullopt);
}

TEST(TreeLookup, DefinitionRootThatIsNotAGroupHoldsNothing) {
  Document d;
  d.components.push_back(prim(10));
  d.components.push_back(group(20, {prim(21)}));
  EXPECT_EQ(locate(d, 10), std::nullopt);
  EXPECT_EQ(locate(d, 21), (NodeLocation{20, 0}));
}

TEST(TreeLookup, IsLockedFollowsGroupsAndDefinitionRootsNotInstances) {
  Document d;
  d.nodes.push_back(locked(group(1, {group(2, {prim(3)})})));
  d.nodes.push_back(group(4, {prim(5)}));
  d.nodes.push_back(locked(inst(6, 20)));  // a locked instance of 20
  d.components.push_back(group(20, {group(21, {prim(22)})}));
  d.components.push_back(locked(group(30, {group(31, {prim(32)})})));
  struct Case {
    NodeId id;
    bool locked;
  } cases[] = {{3, true}, {2, true}, {1, true}, {5, false}, {4, false}, {6, true},
               {22, false},  // the instance's lock does not reach the definition
               {32, true},   // the definition root's lock does
               {30, true}, {99, false}};
  for (const Case& c : cases) EXPECT_EQ(is_locked(d, c.id), c.locked) << c.id;
}

TEST(TreeLookup, IsLockedEndsOnParentChainsThatComeBack) {
  // Crafted duplicate ids: 6's parent is 5, whose first located copy sits under
  // another 6. Following parents by id would go round for ever.
  Document d;
  d.components.push_back(group(5, {prim(6)}));
  d.components.push_back(group(7, {group(6, {group(5, {})})}));
  EXPECT_FALSE(is_locked(d, 6));
}

TEST(TreeWalks, AssignFreshIdsNumbersInPreOrder) {
  Document d;
  d.next_id = 50;
  d.nodes.push_back(prim(50));  // in use: the counter skips it
  Node g = group(1, {group(2, {prim(3), inst(4, 77)}), prim(5)});
  assign_fresh_ids(d, g);
  std::vector<NodeId> ids;
  visit_preorder(g, [&](const Node& n) { ids.push_back(n.id); });
  EXPECT_EQ(ids, (std::vector<NodeId>{51, 52, 53, 54, 55}));
  EXPECT_EQ(d.next_id, 56u);
  const Node& i = (*(*g.children())[0].children())[1];
  EXPECT_EQ(i.as<NodeKind::Instance>()->component, 77u);
}

TEST(TreeWalks, AssignFreshIdsAtTheTopOfTheRangeSkipsZeroAndUsedIds) {
  constexpr NodeId top = std::numeric_limits<NodeId>::max();
  Document d;
  d.nodes.push_back(prim(1));
  d.nodes.push_back(prim(top - 3));
  d.next_id = top - 1;
  Node g = group(1, {prim(2), prim(3), prim(4)});
  assign_fresh_ids(d, g);
  std::vector<NodeId> ids;
  visit_preorder(g, [&](const Node& n) { ids.push_back(n.id); });
  EXPECT_EQ(ids, (std::vector<NodeId>{top - 1, top, 2, 3}));
  EXPECT_EQ(d.next_id, 4u);
}

TEST(TreeWalks, CollectCountAndContain) {
  Node g = group(1, {inst(2, 10), group(3, {inst(4, 11), inst(5, 10)}), prim(6)});
  std::vector<NodeId> of10, refs;
  collect_instances_of(g, 10, of10);
  collect_component_refs(g, refs);
  EXPECT_EQ(of10, (std::vector<NodeId>{2, 5}));
  EXPECT_EQ(refs, (std::vector<NodeId>{10, 11, 10}));
  std::size_t count = 0;
  count_nodes(g, count);
  EXPECT_EQ(count, 6u);
  EXPECT_TRUE(subtree_contains(g, 1));
  EXPECT_TRUE(subtree_contains(g, 5));
  EXPECT_FALSE(subtree_contains(g, 10));  // a component id is not a node below
}

// Definitions given as (root id, components it holds instances of).
Document with_definitions(const std::vector<std::pair<NodeId, std::vector<NodeId>>>& defs) {
  Document d;
  NodeId next = 100000;
  for (const auto& [id, refs] : defs) {
    Node root = group(id);
    for (NodeId r : refs) root.children()->push_back(inst(next++, r));
    d.components.push_back(std::move(root));
  }
  d.next_id = next;
  return d;
}

// Chain of n definitions 1 -> 2 -> ... -> n, each holding `fan` instances of
// the next; the last holds an instance of n + 1, which has no definition.
Document chain(NodeId n, int fan) {
  std::vector<std::pair<NodeId, std::vector<NodeId>>> defs;
  for (NodeId i = 1; i <= n; ++i) defs.push_back({i, std::vector<NodeId>(fan, i + 1)});
  return with_definitions(defs);
}

TEST(ComponentUses, Cases) {
  Document loop = with_definitions({{1, {2}}, {2, {1}}, {3, {}}});
  Document self = with_definitions({{1, {1}}});
  Document plain = with_definitions({{1, {2, 4}}, {2, {3}}, {3, {}}, {5, {6}}});
  struct Case {
    const char* what;
    const Document& doc;
    NodeId a, b;
    uint32_t depth;
    bool uses;
  } cases[] = {
      {"direct", plain, 1, 2, 0, true},
      {"through another definition", plain, 1, 3, 0, true},
      {"through a missing definition", plain, 1, 6, 0, false},
      {"dangling reference itself", plain, 1, 4, 0, true},
      {"not the other way", plain, 3, 1, 0, false},
      {"no definition of a", plain, 9, 1, 0, false},
      {"definition of b absent but named", plain, 5, 6, 0, true},
      {"loop counts as use of anything", loop, 1, 3, 0, true},
      {"loop reaches itself", loop, 1, 1, 0, true},
      {"self reference", self, 1, 1, 0, true},
      {"self loop, other target", self, 1, 2, 0, true},
      {"depth past the limit", plain, 3, 1, 65, true},
      {"depth at the limit", plain, 3, 1, 64, false},
  };
  for (const Case& c : cases) EXPECT_EQ(component_uses(c.doc, c.a, c.b, c.depth), c.uses) << c.what;
}

TEST(ComponentUses, ChainDeeperThan64CountsAsUse) {
  // 64 definitions: definition 64 is met at depth 63 and expands to 65 (no
  // definition) at depth 64, which answers false. With 65 definitions the walk
  // reaches depth 65 and answers true.
  EXPECT_FALSE(component_uses(chain(64, 1), 1, 999, 0));
  EXPECT_TRUE(component_uses(chain(65, 1), 1, 999, 0));
  // The target is still found when it sits just inside the limit.
  EXPECT_TRUE(component_uses(chain(64, 1), 1, 65, 0));
}

TEST(ComponentUses, SameDefinitionMetAtTwoDepths) {
  // A holds c1 and B; B holds c1. c1 -> ... -> c63 -> (none). Met from A at
  // depth 1 the chain ends inside the limit; met through B at depth 2 it runs
  // past it. The answer for c1 depends on the depth it is met at.
  std::vector<std::pair<NodeId, std::vector<NodeId>>> defs = {{1000, {1, 2000}}, {2000, {1}}};
  for (NodeId i = 1; i <= 63; ++i) defs.push_back({i, {i + 1}});
  Document d = with_definitions(defs);
  EXPECT_FALSE(component_uses(d, 1, 12345, 1));
  EXPECT_TRUE(component_uses(d, 1, 12345, 2));
  EXPECT_TRUE(component_uses(d, 1000, 12345, 0));
}

TEST(ComponentUses, FanOutChainAnswersAtOnce) {
  // Each of 40 definitions holds two instances of the next: the plain recursion
  // would visit 2^40 paths.
  Document d = chain(40, 2);
  EXPECT_FALSE(component_uses(d, 1, 999, 0));
  EXPECT_TRUE(component_uses(d, 1, 41, 0));
  EXPECT_TRUE(component_uses(d, 1, 40, 0));
  bool flag = false;
  references_component(inst(5, 1), 999, d, flag);
  EXPECT_FALSE(flag);
  references_component(inst(5, 1), 30, d, flag);
  EXPECT_TRUE(flag);
  // Deeper than 64 with fan-out: too deep, still at once.
  EXPECT_TRUE(component_uses(chain(80, 2), 1, 999, 0));
}

// The recursion as first described, with a budget so that only small cases run.
bool plain_uses(const Document& d, NodeId a, NodeId b, uint32_t depth, long& budget) {
  if (--budget < 0) throw std::runtime_error("budget");
  if (depth > 64) return true;
  const Node* root = nullptr;
  for (const Node& r : d.components)
    if (r.id == a) {
      root = &r;
      break;
    }
  if (!root) return false;
  std::vector<NodeId> refs;
  collect_component_refs(*root, refs);
  for (NodeId x : refs)
    if (x == b || plain_uses(d, x, b, depth + 1, budget)) return true;
  return false;
}

TEST(ComponentUses, AgreesWithThePlainRecursionOnSmallGraphs) {
  std::mt19937 rng(12345);
  int compared = 0;
  for (int round = 0; round < 400; ++round) {
    std::vector<std::pair<NodeId, std::vector<NodeId>>> defs;
    int n = 2 + static_cast<int>(rng() % 5);
    for (int i = 1; i <= n; ++i) {
      std::vector<NodeId> refs;
      int k = static_cast<int>(rng() % 3);
      for (int j = 0; j < k; ++j) refs.push_back(1 + rng() % (n + 2));  // some dangling
      defs.push_back({static_cast<NodeId>(i), refs});
    }
    if (rng() % 4 == 0) defs.push_back({1, {}});  // a later duplicate root is ignored
    Document d = with_definitions(defs);
    for (NodeId a = 1; a <= static_cast<NodeId>(n) + 1; ++a)
      for (NodeId b = 1; b <= static_cast<NodeId>(n) + 2; ++b) {
        long budget = 200000;
        bool expected;
        try {
          expected = plain_uses(d, a, b, 0, budget);
        } catch (const std::runtime_error&) {
          continue;
        }
        ASSERT_EQ(component_uses(d, a, b, 0), expected) << "round " << round << " a " << a << " b " << b;
        ++compared;
      }
  }
  EXPECT_GT(compared, 1000);
}

TEST(ReferencesComponent, SetsTheFlagDirectlyOrThroughDefinitions) {
  Document d = with_definitions({{1, {2}}, {2, {}}, {3, {}}});
  struct Case {
    Node node;
    bool refs;
  } cases[] = {
      {inst(50, 2), true},
      {group(51, {prim(52), group(53, {inst(54, 1)})}), true},  // 1 uses 2
      {group(55, {inst(56, 3), prim(57)}), false},
      {prim(2), false},  // a node whose id equals the component is not an instance
  };
  for (const Case& c : cases) {
    bool flag = false;
    references_component(c.node, 2, d, flag);
    EXPECT_EQ(flag, c.refs) << c.node.id;
  }
  bool already = true;
  references_component(prim(60), 2, d, already);
  EXPECT_TRUE(already);  // the walk only ever sets the flag
}

}  // namespace
}  // namespace kvx
