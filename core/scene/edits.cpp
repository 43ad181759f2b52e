#include "scene/edits.h"

#include <algorithm>
#include <vector>

#include "scene/equality.h"
#include "scene/factories.h"

namespace kvx {

namespace {

// A located node together with the list that actually holds it. Edits remove
// and replace through this rather than by looking the parent up again by id:
// with duplicate ids that lookup can name a different group.
struct Slot {
  std::vector<Node>* list = nullptr;
  std::size_t index = 0;
  NodeLocation loc;
  Node& node() const { return (*list)[index]; }
};

std::optional<Slot> slot_in(std::vector<Node>& list, std::optional<NodeId> parent, NodeId id) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    Node& n = list[i];
    if (n.id == id) return Slot{&list, i, NodeLocation{parent, i}};
    if (auto* kids = n.children())
      if (auto hit = slot_in(*kids, n.id, id)) return hit;
  }
  return std::nullopt;
}

// The same search as locate().
std::optional<Slot> locate_slot(Document& doc, NodeId id) {
  if (auto hit = slot_in(doc.nodes, std::nullopt, id)) return hit;
  for (Node& root : doc.components)
    if (auto* kids = root.children())
      if (auto hit = slot_in(*kids, root.id, id)) return hit;
  return std::nullopt;
}

Node take_out(const Slot& s) {
  Node n = std::move(s.node());
  s.list->erase(s.list->begin() + static_cast<std::ptrdiff_t>(s.index));
  return n;
}

void put_at(std::vector<Node>& list, std::size_t index, Node&& node) {
  list.insert(list.begin() + static_cast<std::ptrdiff_t>(std::min(index, list.size())), std::move(node));
}

bool is_definition_root(const Document& doc, NodeId id) {
  return std::any_of(doc.components.begin(), doc.components.end(), [&](const Node& r) { return r.id == id; });
}

// True when the id lies below a definition root (the roots themselves excluded).
bool inside_definition(const Document& doc, NodeId id) {
  for (const Node& root : doc.components)
    if (auto* kids = root.children())
      for (const Node& c : *kids)
        if (subtree_contains(c, id)) return true;
  return false;
}

// The component whose definition holds `p`: the first root that is `p` or has
// it below.
std::optional<NodeId> definition_holding(const Document& doc, NodeId p) {
  for (const Node& root : doc.components) {
    if (root.id == p) return root.id;
    if (auto* kids = root.children())
      for (const Node& c : *kids)
        if (subtree_contains(c, p)) return root.id;
  }
  return std::nullopt;
}

bool scene_has_instance_of(const std::vector<Node>& list, NodeId component) {
  for (const Node& n : list) {
    if (auto* inst = n.as<NodeKind::Instance>(); inst && inst->component == component) return true;
    if (auto* kids = n.children(); kids && scene_has_instance_of(*kids, component)) return true;
  }
  return false;
}

// insert_node that leaves `node` with the caller when it refuses.
bool try_insert(Document& doc, Node& node, const NodeLocation& where) {
  if (!where.parent) {
    put_at(doc.nodes, where.index, std::move(node));
    return true;
  }
  if (cycle_rule_forbids(doc, node, *where.parent)) return false;
  Node* parent = find_mut(doc, *where.parent);
  if (!parent || !parent->is_group()) return false;
  put_at(*parent->children(), where.index, std::move(node));
  return true;
}

}  // namespace

bool cycle_rule_forbids(const Document& doc, const Node& node, NodeId parent) {
  auto component = definition_holding(doc, parent);
  if (!component) return false;
  bool refs = false;
  references_component(node, *component, doc, refs);
  return refs;
}

bool insert_node(Document& doc, Node node, const NodeLocation& where) { return try_insert(doc, node, where); }

std::optional<Node> remove_node(Document& doc, NodeId id) {
  auto slot = locate_slot(doc, id);
  if (!slot) return std::nullopt;
  return take_out(*slot);
}

bool move_node(Document& doc, NodeId id, std::optional<NodeId> new_parent, std::size_t index) {
  if (is_definition_root(doc, id)) return false;
  const Node* node = find(doc, id);
  if (new_parent && node && subtree_contains(*node, *new_parent)) return false;
  if (new_parent) {
    const Node* p = find(doc, *new_parent);
    if (!p || !p->is_group()) return false;
  }
  if (!node) return false;
  if (new_parent && cycle_rule_forbids(doc, *node, *new_parent)) return false;
  auto slot = locate_slot(doc, id);
  if (!slot) return false;

  // The index names a slot of the list before the node leaves it; moving down
  // within one list therefore lands one place earlier.
  std::size_t target = index;
  if (slot->loc.parent == new_parent && slot->loc.index < index) --target;

  Node moved = take_out(*slot);
  if (try_insert(doc, moved, NodeLocation{new_parent, target})) return true;
  // The checks above make this unreachable; never lose the node if it happens.
  put_at(*slot->list, slot->index, std::move(moved));
  return false;
}

std::optional<NodeId> make_component(Document& doc, NodeId id) {
  auto slot = locate_slot(doc, id);
  if (!slot) return std::nullopt;
  if (is_definition_root(doc, id) || inside_definition(doc, id)) return std::nullopt;
  // From here on the node is known to sit in a scene list, which appending to
  // the definitions cannot move.

  // The root's id is taken while the node is still in the document, so a
  // counter that lags behind the node's ids cannot hand one of them out again.
  Node root = new_group_node(doc);
  Node node = take_out(*slot);
  root.name = node.name;

  Node inst;  // new-node defaults
  inst.name = node.name;
  inst.op = node.op;
  inst.blend_mode = node.blend_mode;
  inst.blend = node.blend;
  inst.transform = node.transform;
  inst.array = node.array;

  // The definition holds the node at the origin, combined plainly.
  node.transform = Transform{};
  node.op = CsgOp::Union;
  node.blend = 0;
  node.array = ArrayMode{};
  root.children()->push_back(std::move(node));
  const NodeId component = root.id;
  doc.components.push_back(std::move(root));

  inst.id = take_id(doc);
  inst.kind.v = NodeKind::Instance{component};
  inst.color = NODE_PALETTE[inst.id % 8];
  const NodeId inst_id = inst.id;
  put_at(*slot->list, slot->index, std::move(inst));
  return inst_id;
}

std::optional<NodeId> make_unique(Document& doc, NodeId id) {
  const Node* node = find(doc, id);
  if (!node) return std::nullopt;
  const auto* inst = node->as<NodeKind::Instance>();
  if (!inst) return std::nullopt;
  auto root = std::find_if(doc.components.begin(), doc.components.end(),
                           [&](const Node& r) { return r.id == inst->component; });
  if (root == doc.components.end()) return std::nullopt;
  auto slot = locate_slot(doc, id);
  if (!slot) return std::nullopt;
  // With duplicate ids the instance found and the node located can differ;
  // replacing either one would be a guess.
  if (&slot->node() != node) return std::nullopt;

  Node copy = clone_node(*root);
  assign_fresh_ids(doc, copy);
  copy.op = CsgOp::Union;
  copy.blend = 0;
  copy.source.reset();

  Node group = new_group_node(doc);
  group.name = node->name;
  group.op = node->op;
  group.blend_mode = node->blend_mode;
  group.blend = node->blend;
  group.transform = node->transform;
  group.modifiers = node->modifiers;
  group.array = node->array;
  group.children()->push_back(std::move(copy));
  const NodeId group_id = group.id;
  // Replaced in place: the group holds only what the instance already used, so
  // it can sit wherever the instance sat.
  slot->node() = std::move(group);
  return group_id;
}

bool delete_component(Document& doc, NodeId component) {
  if (scene_has_instance_of(doc.nodes, component)) return false;
  ComponentUses uses(doc, component);
  for (const Node& s : doc.components)
    if (s.id != component && uses(s.id, 0)) return false;
  const auto before = doc.components.size();
  std::erase_if(doc.components, [&](const Node& r) { return r.id == component; });
  return doc.components.size() != before;
}

}  // namespace kvx
