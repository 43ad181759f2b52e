#pragma once
// Compiled documents that between them use every feature the compiler emits:
// every shape kind with every texture, blends of both modes on every
// operation, modifiers, arrays of all kinds, text and relief fields, Inset
// blocks and linked instances. Shared by the interpreter's tests and the
// viewport shader's parity test.
#include "core/ir/scene_builder.h"
#include "scene/factories.h"

namespace kvx::test {

// Eighteen primitives of the nine bounded shapes in a group, each textured
// (every kind), rotated, blended (smooth and chamfer), some subtracted or
// intersected, some keeping the host colour, rounded or shelled.
inline Document textured_document() {
  Document d;
  std::vector<Node> kids;
  const Shape shapes[] = {Shape{Shape::Sphere{5}},          Shape{Shape::Box{{8, 6, 4}}},
                          Shape{Shape::RoundBox{{9, 7, 5}, 1.5f}}, Shape{Shape::Cylinder{3, 10}},
                          Shape{Shape::Capsule{2.5f, 9}},   Shape{Shape::Torus{5, 1.5f}},
                          Shape{Shape::Cone{4, 8}},         Shape{Shape::Ellipsoid{{6, 4, 3}}},
                          Shape{Shape::Prism{6, 8, 5}}};
  for (uint32_t i = 0; i < 18; ++i) {
    Node n = new_primitive_node(d, shapes[i % 9]);
    n.transform.translation = {static_cast<float>(i % 6) * 7.0f - 18.0f, static_cast<float>(i / 6) * 7.0f - 7.0f, 0};
    n.transform.rotation_deg = {10.0f * i, 25.0f * i, 40.0f * i};
    n.material.texture = static_cast<TextureKind>(1 + i % 7);
    n.material.texture_scale = 0.3f + 0.4f * i;
    n.blend = 0.5f * static_cast<float>(i % 5);
    n.blend_mode = i % 3 == 2 ? BlendMode::Chamfer : BlendMode::Smooth;
    n.op = i % 7 == 6 ? CsgOp::Subtract : (i % 9 == 8 ? CsgOp::Intersect : CsgOp::Union);
    n.color_bleed = i % 2 ? 0.0f : 0.6f;
    n.keep_host_color = i % 4 == 1;
    n.modifiers.round = i % 5 == 4 ? 0.5f : 0.0f;
    n.modifiers.shell = i % 8 == 5 ? 0.7f : 0.0f;
    kids.push_back(std::move(n));
  }
  d.nodes.push_back(test::group(d, std::move(kids)));
  return d;
}

// Linear, radial and grid arrays, blended and subtracted, on a host box.
inline Document arrays_document() {
  Document d;
  Node a = test::sphere(d, 2, {0, 0, 0}, CsgOp::Union, 1);
  a.array = test::linear(5, {5, 0, 0});
  Node b = test::box(d, {3, 3, 3}, {0, 10, 0});
  b.array = ArrayMode{ArrayMode::Radial{7, 12, 270, true}};
  b.blend = 2;
  Node c = test::sphere(d, 1.5f, {-10, -10, 0}, CsgOp::Subtract, 0.5f);
  c.array = ArrayMode{ArrayMode::Grid{4, 3, 4, 4}};
  Node host = test::box(d, {40, 40, 6}, {0, 0, -3});
  d.nodes.push_back(test::group(d, {std::move(host), std::move(a), std::move(b), std::move(c)}));
  return d;
}

// A plate with raised and engraved text and a relief stamp.
inline Document media_document() {
  Document d;
  Node plate = test::box(d, {60, 30, 4});
  Node t = test::text(d, "KESTROVA", 10, 3, 0.4f);
  t.transform.translation = {0, 0, 2};
  t.blend = 1;
  Node engraved = test::text(d, "AB", 8, 2, 0);
  engraved.op = CsgOp::Subtract;
  engraved.transform.translation = {15, 8, 2};
  Node r = test::relief(d, {20, 10}, 2, 1);
  r.transform.translation = {-15, -8, 2};
  d.nodes.push_back(test::group(d, {std::move(plate), std::move(t), std::move(engraved), std::move(r)}));
  return d;
}

// Inset groups (with an array) and linked instances, one of them Inset.
inline Document inset_document() {
  Document d;
  Node host = test::sphere(d, 20);
  Node cut = test::box(d, {6, 6, 6}, {0, 0, 0}, CsgOp::Subtract);
  cut.blend = 1;
  Node boss = test::sphere(d, 3, {8, 0, 0}, CsgOp::Union, 2);
  Node inset = test::group(d, {std::move(cut), std::move(boss)}, CsgOp::Inset);
  inset.transform.translation = {0, 0, 20};
  inset.array = test::linear(3, {0, 8, 0});
  Node comp_root = test::group(d, {test::sphere(d, 2), test::box(d, {3, 3, 3}, {3, 0, 0})});
  const NodeId comp = comp_root.id;
  d.components.push_back(std::move(comp_root));
  Node inst = test::instance(d, comp, CsgOp::Inset);
  inst.transform.translation = {20, 0, 0};
  Node plain = test::instance(d, comp);
  plain.transform.translation = {-30, 0, 0};
  d.nodes.push_back(std::move(host));
  d.nodes.push_back(std::move(inset));
  d.nodes.push_back(std::move(inst));
  d.nodes.push_back(std::move(plain));
  return d;
}

}  // namespace kvx::test
