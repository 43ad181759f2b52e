#pragma once
// Small builders for compiler tests: nodes with the fields a test cares about.
#include <cmath>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "ir/compile.h"
#include "scene/factories.h"
#include "scene/types.h"

namespace kvx::test {

inline Node sphere(Document& d, float r, glm::vec3 at = glm::vec3(0), CsgOp op = CsgOp::Union, float blend = 0) {
  Node n = new_primitive_node(d, Shape{Shape::Sphere{r}});
  n.transform.translation = at;
  n.op = op;
  n.blend = blend;
  return n;
}

inline Node box(Document& d, glm::vec3 size, glm::vec3 at = glm::vec3(0), CsgOp op = CsgOp::Union) {
  Node n = new_primitive_node(d, Shape{Shape::Box{size}});
  n.transform.translation = at;
  n.op = op;
  return n;
}

inline Node group(Document& d, std::vector<Node> kids, CsgOp op = CsgOp::Union) {
  Node n = new_group_node(d);
  *n.children() = std::move(kids);
  n.op = op;
  return n;
}

inline Node instance(Document& d, NodeId component, CsgOp op = CsgOp::Union) {
  Node n = new_instance_node(d, component);
  n.op = op;
  return n;
}

// Adds `root` as a component definition; its id.
inline NodeId add_component(Document& d, Node root) {
  const NodeId id = root.id;
  d.components.push_back(std::move(root));
  return id;
}

inline Node decal(Document& d, const std::string& path, glm::vec2 size = {10, 10}, float depth = 2) {
  Node n = new_group_node(d);
  n.name = "Decal";
  n.kind.v = NodeKind::Decal{path, size, depth, 1.0f};
  return n;
}

inline Node text(Document& d, const std::string& s, float size, float depth, float bevel) {
  Node n = new_group_node(d);
  n.name = "Text";
  n.kind.v = NodeKind::Text{s, "Segoe UI Bold", size, depth, bevel};
  return n;
}

inline Node relief(Document& d, glm::vec2 size, float depth, float base) {
  Node n = new_group_node(d);
  n.name = "Relief";
  NodeKind::Relief r;
  r.size = size;
  r.depth = depth;
  r.base = base;
  n.kind.v = r;
  return n;
}

// A shape of any kind with its dimensions drawn from `rng`: flat and long
// ellipsoids too, whose estimate lies far below their distance, and at
// times an unbounded plane.
inline Shape random_shape(std::mt19937& rng) {
  auto uni = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
  auto pick = [&](uint32_t lo, uint32_t hi) { return std::uniform_int_distribution<uint32_t>(lo, hi)(rng); };
  auto coin = [&](float p) { return uni(0, 1) < p; };
  switch (pick(0, 9)) {
    case 0: return Shape{Shape::Sphere{uni(1, 8)}};
    case 1: return Shape{Shape::Box{{uni(1, 14), uni(1, 14), uni(1, 10)}}};
    case 2: {
      const glm::vec3 s{uni(2, 14), uni(2, 14), uni(2, 10)};
      return Shape{Shape::RoundBox{s, uni(0, 0.5f * std::fmin(std::fmin(s.x, s.y), s.z))}};
    }
    case 3: return Shape{Shape::Cylinder{uni(1, 7), uni(1, 12)}};
    case 4: return Shape{Shape::Capsule{uni(1, 4), uni(2, 14)}};
    case 5: return Shape{Shape::Torus{uni(2, 7), uni(0.5f, 2)}};
    case 6: return Shape{Shape::Cone{uni(1, 7), uni(2, 12)}};
    case 7: {
      const float flat = coin(0.5f) ? uni(0.05f, 0.5f) : uni(1, 8);
      return Shape{Shape::Ellipsoid{{uni(2, 12), uni(1, 12), flat}}};
    }
    case 8:
      if (coin(0.3f)) return Shape{Shape::Plane{}};
      [[fallthrough]];
    default: return Shape{Shape::Prism{pick(3, 9), uni(2, 10), uni(1, 10)}};
  }
}

// The program of a document that must compile.
inline Program compiled(const Document& d) {
  auto r = compile_document(d);
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().message());
  return r.ok() ? std::move(r).value() : Program{};
}

// The same program with every bound removed: every body runs everywhere,
// the value every shortcut must keep.
inline Program without_bounds(const Program& p) {
  Program u = p;
  for (Instr& in : u.code)
    if (in.op == static_cast<uint32_t>(Op::Bound)) in = Instr{};
  return u;
}

inline void expect_box(const Bounds& b, glm::vec3 lo, glm::vec3 hi) {
  ASSERT_EQ(b.kind, BoundsKind::Finite);
  EXPECT_EQ(b.min, lo);
  EXPECT_EQ(b.max, hi);
}

inline ArrayMode linear(uint32_t count, glm::vec3 step) { return ArrayMode{ArrayMode::Linear{count, step}}; }

}  // namespace kvx::test
