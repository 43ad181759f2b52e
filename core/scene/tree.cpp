/*
 * Searches, ancestor walks, component-dependency queries and renumbering over a document's scene
 * trees and component definitions. All lookups share one recursive pre-order search, written once
 * as a template for mutable and const lists, and they try doc.nodes before doc.components.
 * ComponentUses answers whether a definition reaches a target through nested instances. It caches
 * each definition's instance list and each (definition, depth) answer for its lifetime. It keeps a
 * reference to the document, so it must not outlive it or see it change. assign_fresh_ids relies
 * on the factories' take_id, with a faster path while the counter lies above every id.
 */
#include "scene/tree.h"

#include <limits>
#include <unordered_set>

#include "scene/factories.h"

namespace kvx {

namespace {

// One search for both constness: List is std::vector<Node> or its const form.
template <class List>
auto find_in(List& list, NodeId id) -> decltype(&list.front()) {
  // The return type is deduced from list.front() without evaluating it, so an empty list is fine.
  // A const list yields const Node*, a mutable one Node*.
  for (auto& n : list) {
    if (n.id == id) return &n;
    if (auto* kids = n.children())
      if (auto* hit = find_in(*kids, id)) return hit;
  }
  return nullptr;
}

// The empty list passed to find_parent for a definition root that has no children, which then
// finds nothing.
const std::vector<Node> kNoChildren;

}  // namespace

// ---- Lookups ----

const Node* find_node(const std::vector<Node>& list, NodeId id) { return find_in(list, id); }
Node* find_node_mut(std::vector<Node>& list, NodeId id) { return find_in(list, id); }

const Node* find(const Document& doc, NodeId id) {
  if (const Node* n = find_node(doc.nodes, id)) return n;
  return find_node(doc.components, id);
}

Node* find_mut(Document& doc, NodeId id) {
  if (Node* n = find_node_mut(doc.nodes, id)) return n;
  return find_node_mut(doc.components, id);
}

std::optional<NodeLocation> find_parent(const std::vector<Node>& list, std::optional<NodeId> parent, NodeId id) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    const Node& n = list[i];
    if (n.id == id) return NodeLocation{parent, i};
    if (auto* kids = n.children())
      if (auto hit = find_parent(*kids, n.id, id)) return hit;
  }
  return std::nullopt;
}

std::optional<NodeLocation> locate(const Document& doc, NodeId id) {
  if (auto hit = find_parent(doc.nodes, std::nullopt, id)) return hit;
  for (const Node& root : doc.components) {
    const auto* kids = root.children();
    // The top children of a definition report the root's id as their parent.
    if (auto hit = find_parent(kids ? *kids : kNoChildren, root.id, id)) return hit;
  }
  return std::nullopt;
}

bool is_locked(const Document& doc, NodeId id) {
  // With duplicate ids the chain of parents found by id can come back to an id
  // already seen; stop there rather than loop.
  std::unordered_set<NodeId> seen;
  // Example: if A's parent resolves to B and B's to A, the walk visits A, B, then A again. The
  // second insert of A fails and the answer is false.
  for (;;) {
    const Node* n = find(doc, id);
    if (!n) return false;
    if (n->locked) return true;
    auto loc = locate(doc, id);
    // For a definition's top child the next id is the root, whose own lock is tested next. locate
    // never finds a root, which then ends the walk.
    if (!loc || !loc->parent) return false;
    if (!seen.insert(id).second) return false;
    id = *loc->parent;
  }
}

bool subtree_contains(const Node& node, NodeId id) {
  if (node.id == id) return true;
  if (auto* kids = node.children())
    for (const Node& c : *kids)
      if (subtree_contains(c, id)) return true;
  return false;
}

bool id_in_use(const Document& doc, NodeId id) { return find(doc, id) != nullptr; }

bool is_component_root(const Document& doc, NodeId id) {
  for (const Node& root : doc.components)
    if (root.id == id) return true;
  return false;
}

// ---- Component use ----

namespace {
constexpr uint32_t kMaxUseDepth = 64;
}  // namespace

ComponentUses::ComponentUses(const Document& doc, NodeId target)
    : doc_(doc), target_(target), refs_(doc.components.size()) {
  // emplace does not replace an existing key, so with duplicate root ids the first root keeps its
  // index.
  for (std::size_t i = 0; i < doc.components.size(); ++i) root_index_.emplace(doc.components[i].id, i);
}

const std::vector<NodeId>& ComponentUses::refs_of(std::size_t root) {
  auto& slot = refs_[root];
  // Each slot is filled on its first request and never changes afterwards.
  if (!slot) {
    slot.emplace();
    collect_component_refs(doc_.components[root], *slot);
  }
  return *slot;
}

bool ComponentUses::operator()(NodeId a, uint32_t depth) {
  // This cut-off ends loops: if a uses b and b uses a, the recursion goes on until depth 65 and
  // answers true.
  if (depth > kMaxUseDepth) return true;
  auto it = root_index_.find(a);
  // An id that is no definition root uses nothing.
  if (it == root_index_.end()) return false;
  // depth is at most 64 here, so index * 65 + depth is distinct for each pair; index 2 at depth 3
  // gives 133. The depth is part of the key because the cut-off makes an answer depend on how deep
  // it was asked.
  const uint64_t key = uint64_t{it->second} * (kMaxUseDepth + 1) + depth;
  if (auto m = memo_.find(key); m != memo_.end()) return m->second;
  bool used = false;
  // refs_ is sized once, so this reference outlives the recursion below.
  const std::vector<NodeId>& refs = refs_of(it->second);
  for (NodeId x : refs) {
    if (x == target_ || (*this)(x, depth + 1)) {
      used = true;
      break;
    }
  }
  // Stored only after the loop. A cycle reached again comes back at a greater depth, which is a
  // different key, so only the cut-off ends it.
  memo_.emplace(key, used);
  return used;
}

// Each call builds a fresh cache, so nothing is shared between calls.
bool component_uses(const Document& doc, NodeId a, NodeId b, uint32_t depth) {
  ComponentUses uses(doc, b);
  return uses(a, depth);
}

// ---- Walks ----

void max_node_id(const Node& node, NodeId& max) {
  visit_preorder(node, [&](const Node& n) {
    if (n.id > max) max = n.id;
  });
}

NodeId max_node_id(const Document& doc) {
  NodeId m = 0;
  for (const Node& n : doc.nodes) max_node_id(n, m);
  for (const Node& n : doc.components) max_node_id(n, m);
  return m;
}

void references_component(const Node& node, ComponentUses& uses, bool& flag) {
  visit_preorder(node, [&](const Node& n) {
    // Once set, the flag stays set; the walk still visits the remaining nodes but does no more
    // queries.
    if (flag) return;  // the answer cannot change any more
    if (auto* inst = n.as<NodeKind::Instance>())
      if (inst->component == uses.target() || uses(inst->component, 0)) flag = true;
  });
}

void references_component(const Node& node, NodeId target, const Document& doc, bool& flag) {
  ComponentUses uses(doc, target);
  references_component(node, uses, flag);
}

void collect_instances_of(const Node& node, NodeId component, std::vector<NodeId>& out) {
  visit_preorder(node, [&](const Node& n) {
    if (auto* inst = n.as<NodeKind::Instance>(); inst && inst->component == component) out.push_back(n.id);
  });
}

void collect_component_refs(const Node& node, std::vector<NodeId>& out) {
  visit_preorder(node, [&](const Node& n) {
    if (auto* inst = n.as<NodeKind::Instance>()) out.push_back(inst->component);
  });
}

void count_nodes(const Node& node, std::size_t& count) {
  visit_preorder(node, [&](const Node&) { ++count; });
}

void assign_fresh_ids(Document& doc, Node& node) {
  // While the counter stands above every id in the document, each id it hands
  // out is free: one walk for the whole subtree instead of one per node.
  const NodeId top = max_node_id(doc);
  visit_preorder(node, [&](Node& n) {
    // Example: with top 10 and next_id 11, a three-node subtree gets 11, 12 and 13 and leaves the
    // counter at 14, with no search. The max test keeps next_id++ from wrapping to 0. Otherwise
    // each node goes through take_id, which checks the document.
    if (doc.next_id > top && doc.next_id != std::numeric_limits<NodeId>::max()) n.id = doc.next_id++;
    else n.id = take_id(doc);
  });
}

}  // namespace kvx
