#pragma once
// Small hand-numbered nodes for tree and placement tests. Ids are chosen by the
// test so the expected orders read directly.
#include <string>
#include <utility>
#include <vector>

#include "scene/types.h"

namespace kvx::testing {

inline Node prim(NodeId id, std::string name = {}) {
  Node n;
  n.id = id;
  n.name = name.empty() ? "p" + std::to_string(id) : std::move(name);
  n.kind.v = NodeKind::Primitive{Shape{Shape::Sphere{1}}};
  return n;
}

inline Node group(NodeId id, std::vector<Node> children = {}) {
  Node n;
  n.id = id;
  n.name = "g" + std::to_string(id);
  n.kind.v = NodeKind::Group{std::move(children)};
  return n;
}

inline Node inst(NodeId id, NodeId component) {
  Node n;
  n.id = id;
  n.name = "i" + std::to_string(id);
  n.kind.v = NodeKind::Instance{component};
  return n;
}

inline Node locked(Node n) {
  n.locked = true;
  return n;
}

// Ids of a list in order, for comparing list shapes.
inline std::vector<NodeId> ids_of(const std::vector<Node>& list) {
  std::vector<NodeId> out;
  for (const Node& n : list) out.push_back(n.id);
  return out;
}

}  // namespace kvx::testing
