#include "scene/tree.h"

namespace kvx {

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

namespace {
bool list_has(const std::vector<Node>& list, NodeId id) {
  for (const Node& n : list) {
    if (n.id == id) return true;
    if (auto* kids = n.children(); kids && list_has(*kids, id)) return true;
  }
  return false;
}
}  // namespace

bool id_in_use(const Document& doc, NodeId id) { return list_has(doc.nodes, id) || list_has(doc.components, id); }

}  // namespace kvx
