#pragma once
// Scenes the mesher is measured on: the start-up part, a ring of capsules
// (a short program), 200 primitives joined by smooth unions (a long one) and
// a plate with a sealed gap (a hollow as large as the part).
#include <cmath>
#include <cstdint>
#include <string>

#include "scene/factories.h"
#include "scene/types.h"

namespace kvx::bench {

// One sphere of radius 25.65 mm: a grid of 517³ cells at 0.1 mm, 2053³ at
// 0.025 mm (the memory benchmark).
inline Document sphere_scene() {
  Document doc;
  doc.nodes.push_back(new_primitive_node(doc, Shape{Shape::Sphere{25.65f}}));
  return doc;
}

// A torus in the XY plane pierced by twelve upright capsules, all smoothly
// united: 40 instructions.
inline Document ring_scene() {
  Document doc;
  Node ring = new_group_node(doc);
  ring.name = "Ring";
  Node torus = new_primitive_node(doc, Shape{Shape::Torus{30, 5}});
  ring.children()->push_back(std::move(torus));
  for (int i = 0; i < 12; ++i) {
    Node c = new_primitive_node(doc, Shape{Shape::Capsule{3, 22}});
    const float a = static_cast<float>(i) * 0.52359878f;  // 30°
    c.transform.translation = {30.0f * std::cos(a), 30.0f * std::sin(a), 0.0f};
    c.transform.rotation_deg = {static_cast<float>(i % 3) * 20.0f, 0.0f, static_cast<float>(i) * 30.0f};
    c.blend = 2;
    ring.children()->push_back(std::move(c));
  }
  doc.nodes.push_back(std::move(ring));
  return doc;
}

// 200 primitives of every kind but the plane, scattered over a 120 mm cube
// at the top level, each smoothly united with everything before it (blend
// 1.5 mm): 600 instructions. The positions come from a fixed integer hash so
// the scene is the same everywhere.
inline Document blobs_scene() {
  Document doc;
  uint32_t state = 12345u;
  auto next = [&]() {  // xorshift32, as a fraction 0..1
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return static_cast<float>(state >> 8) / 16777216.0f;
  };
  for (int i = 0; i < 200; ++i) {
    Shape shape;
    const float s = 4.0f + 8.0f * next();
    switch (i % 9) {
      case 0: shape = Shape{Shape::Sphere{s * 0.6f}}; break;
      case 1: shape = Shape{Shape::Box{{s, s * 0.8f, s * 0.6f}}}; break;
      case 2: shape = Shape{Shape::RoundBox{{s, s * 0.7f, s * 0.9f}, s * 0.15f}}; break;
      case 3: shape = Shape{Shape::Cylinder{s * 0.35f, s * 1.2f}}; break;
      case 4: shape = Shape{Shape::Capsule{s * 0.3f, s * 1.4f}}; break;
      case 5: shape = Shape{Shape::Torus{s * 0.5f, s * 0.15f}}; break;
      case 6: shape = Shape{Shape::Cone{s * 0.45f, s}}; break;
      case 7: shape = Shape{Shape::Ellipsoid{{s * 0.6f, s * 0.4f, s * 0.3f}}}; break;
      default: shape = Shape{Shape::Prism{6, s * 0.7f, s * 0.8f}}; break;
    }
    Node n = new_primitive_node(doc, std::move(shape));
    n.transform.translation = {120.0f * next() - 60.0f, 120.0f * next() - 60.0f, 120.0f * next() - 60.0f};
    n.transform.rotation_deg = {360.0f * next(), 360.0f * next(), 360.0f * next()};
    n.blend = 1.5f;
    doc.nodes.push_back(std::move(n));
  }
  return doc;
}

// A plate 50 × 50 × 4 mm with a sealed gap 48 × 48 mm across and 0.9 voxel
// thick, lying flat or turned (45, 0, 30): the gap's one hollow holds
// about as many triangles as the plate.
inline Document sealed_plate_scene(float voxel, bool turned) {
  Document doc;
  Node group = new_group_node(doc);
  if (turned) group.transform.rotation_deg = {45.0f, 0.0f, 30.0f};
  group.children()->push_back(new_primitive_node(doc, Shape{Shape::Box{{50.0f, 50.0f, 4.0f}}}));
  Node gap = new_primitive_node(doc, Shape{Shape::Box{{48.0f, 48.0f, 0.9f * voxel}}});
  gap.op = CsgOp::Subtract;
  group.children()->push_back(std::move(gap));
  doc.nodes.push_back(std::move(group));
  return doc;
}

}  // namespace kvx::bench
