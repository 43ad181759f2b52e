#pragma once
// Lookups and walks over the node trees of a document. Every search is
// depth-first pre-order (a node before its children, its children before its
// next sibling), the scene trees before the component definitions; with a
// duplicate id the first node met wins.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "scene/types.h"

namespace kvx {

// Where a node sits: the id of the group whose children hold it (absent: the
// top level of the scene) and its position in that list.
struct NodeLocation {
  std::optional<NodeId> parent;
  std::size_t index = 0;
  bool operator==(const NodeLocation&) const = default;
};

// Calls f on the node and then on every node below it, in pre-order.
template <class N, class F>
void visit_preorder(N& node, F&& f) {
  f(node);
  if (auto* kids = node.children())
    for (auto& c : *kids) visit_preorder(c, f);
}

// ---- Lookups ----

const Node* find_node(const std::vector<Node>& list, NodeId id);
Node* find_node_mut(std::vector<Node>& list, NodeId id);
// The scene first, then the definitions (roots included).
const Node* find(const Document& doc, NodeId id);
Node* find_mut(Document& doc, NodeId id);

// Location of the first node with that id in the list; `parent` stands for the
// list's own level.
std::optional<NodeLocation> find_parent(const std::vector<Node>& list, std::optional<NodeId> parent, NodeId id);
// The scene, then the children of each definition root. A definition root
// itself is never located.
std::optional<NodeLocation> locate(const Document& doc, NodeId id);

// The node or one of its ancestors (up to its top-level node or its definition
// root) is locked. The instances of a definition are not its nodes' ancestors.
bool is_locked(const Document& doc, NodeId id);

// The node or a node below it has that id.
bool subtree_contains(const Node& node, NodeId id);

bool id_in_use(const Document& doc, NodeId id);

// The id is the root of a component definition.
bool is_component_root(const Document& doc, NodeId id);

// ---- Component use ----

// The definition of component a holds, anywhere, an instance of b or of a
// component that uses b. Callers pass depth 0; chains deeper than 64 count as
// use, so a loop of definitions always answers true.
bool component_uses(const Document& doc, NodeId a, NodeId b, uint32_t depth = 0);

// component_uses(a, target, depth) for many a over one document that does not
// change while the query lives. Each (component, depth) pair is worked out once,
// so definitions that fan out to shared ones answer in polynomial time with the
// same answer as the plain recursion.
class ComponentUses {
 public:
  ComponentUses(const Document& doc, NodeId target);
  bool operator()(NodeId a, uint32_t depth = 0);
  NodeId target() const { return target_; }

 private:
  const std::vector<NodeId>& refs_of(std::size_t root);

  const Document& doc_;
  NodeId target_;
  std::unordered_map<NodeId, std::size_t> root_index_;   // first root with each id
  std::vector<std::optional<std::vector<NodeId>>> refs_;  // per root, filled on demand
  std::unordered_map<uint64_t, bool> memo_;               // root index * 65 + depth
};

// ---- Walks: each visits the node and everything below it, in pre-order ----

// Raises `max` to every id met in the node's tree.
void max_node_id(const Node& node, NodeId& max);
// Largest id over the scene trees and the definitions; 0 when there is none.
NodeId max_node_id(const Document& doc);

// Sets `flag` when a node is an instance of `target` or of a component that
// uses it.
void references_component(const Node& node, NodeId target, const Document& doc, bool& flag);
void references_component(const Node& node, ComponentUses& uses, bool& flag);

// Appends the id of every instance of the component.
void collect_instances_of(const Node& node, NodeId component, std::vector<NodeId>& out);
// Appends the component of every instance, duplicates kept.
void collect_component_refs(const Node& node, std::vector<NodeId>& out);
// Adds 1 for every node, groups included.
void count_nodes(const Node& node, std::size_t& count);

// Gives the node and every node below it a new id from the document's counter,
// in pre-order. Instances keep their component; definitions are not touched.
void assign_fresh_ids(Document& doc, Node& node);

}  // namespace kvx
