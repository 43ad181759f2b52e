#pragma once
// Walks over the node trees of a document, in depth-first pre-order, scene
// trees before component definitions.
#include <functional>
#include <optional>
#include <vector>

#include "scene/types.h"

namespace kvx {

// Calls f on the node and then on every node below it, in pre-order.
template <class N, class F>
void visit_preorder(N& node, F&& f) {
  f(node);
  if (auto* kids = node.children())
    for (auto& c : *kids) visit_preorder(c, f);
}

// Raises `max` to every id met in the node's tree.
void max_node_id(const Node& node, NodeId& max);
// Largest id over the scene trees and the definitions; 0 when there is none.
NodeId max_node_id(const Document& doc);

bool id_in_use(const Document& doc, NodeId id);

}  // namespace kvx
