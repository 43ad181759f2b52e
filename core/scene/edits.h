#pragma once
// Structural edits of a document: insert, remove, move, make a linked
// component, make an instance unique, delete a definition. Each edit either
// completes or answers false / none and leaves the document as it was (a
// refused insert_node drops the node it was given). None of them shows a
// message; the caller words the outcome.
#include <cstddef>
#include <optional>

#include "scene/tree.h"
#include "scene/types.h"

namespace kvx {

// The cycle rule: placing `node` under `parent` is forbidden when `parent` lies
// in the definition of a component C (the first definition whose root is
// `parent` or holds it) and the node's subtree references C, directly or
// through other definitions. Under a scene node there is no restriction.
bool cycle_rule_forbids(const Document& doc, const Node& node, NodeId parent);

// Inserts at `where`, the index clamped to the end of the list. The top level
// never refuses; under a parent the cycle rule applies and the parent must be a
// group.
bool insert_node(Document& doc, Node node, const NodeLocation& where);

// Takes the node with its whole subtree out of its list. Definition roots are
// never removed here.
std::optional<Node> remove_node(Document& doc, NodeId id);

// Moves the node under `new_parent` (absent: the top level) at `index`, which
// counts positions in the list as it was before the node is taken out. Refuses
// definition roots, moves into the node itself, parents that are not groups,
// and moves the cycle rule forbids.
bool move_node(Document& doc, NodeId id, std::optional<NodeId> new_parent, std::size_t index);

// Turns a scene node into a new component definition (a group holding the node
// at the origin) and puts an instance of it where the node was. Answers the
// instance's id.
std::optional<NodeId> make_component(Document& doc, NodeId id);

// Replaces an instance by a group holding a copy of its definition with fresh
// ids. Answers the group's id.
std::optional<NodeId> make_unique(Document& doc, NodeId id);

// Removes every definition with that id, unless an instance in the scene or
// another definition still uses it.
bool delete_component(Document& doc, NodeId component);

}  // namespace kvx
