// The interpreter on programs from the compiler: the start-up scene behaves as
// its geometry says, and the distance-only path matches the full path bit for
// bit on scenes with every feature the compiler emits.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "core/ir/scene_builder.h"
#include "eval/eval.h"
#include "ir/compile.h"
#include "scene/factories.h"

namespace kvx {
namespace {

Program compile_ok(const Document& doc) {
  auto r = compile_document(doc);
  EXPECT_TRUE(r.ok());
  return r.ok() ? std::move(r).value() : Program{};
}

TEST(CompiledScenes, StartupSceneRaysNormalsAndBounds) {
  const Document doc = default_scene();
  const Program p = compile_ok(doc);
  const auto& kids = *doc.nodes[0].children();  // Body, Dome, Hole

  // From the front at z = 5 the ray meets the body's face at y = −20.
  auto front = raymarch(p, {0, -100, 5}, {0, 1, 0}, 1000);
  ASSERT_TRUE(front);
  EXPECT_NEAR(front->t, 80.0f, 1e-2f);
  ASSERT_LT(front->hit.prim, p.prim_nodes.size());
  EXPECT_EQ(p.prim_nodes[front->hit.prim], kids[0].id);
  EXPECT_EQ(front->hit.col, kids[0].color);
  const glm::vec3 n = calc_normal(p, glm::vec3(0, -100, 5) + front->t * glm::vec3(0, 1, 0), 1e-3f);
  EXPECT_NEAR(n.y, -1.0f, 1e-3f);

  // From above the ray meets the dome's top at z = 42.
  auto top = raymarch(p, {0, 0, 100}, {0, 0, -1}, 1000);
  ASSERT_TRUE(top);
  EXPECT_NEAR(top->t, 58.0f, 1e-2f);
  EXPECT_EQ(p.prim_nodes[top->hit.prim], kids[1].id);

  // Straight through the bore of the subtracted cylinder: nothing is hit.
  EXPECT_FALSE(raymarch(p, {0, -100, 20}, {0, 1, 0}, 1000));

  auto box = scene_bounds(p);
  ASSERT_TRUE(box);
  EXPECT_LE(box->min.x, -20.0f);
  EXPECT_GE(box->max.z, 42.0f);
}

Document textured_document() {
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

Document arrays_document() {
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

Document media_document() {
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

Document inset_document() {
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

TEST(CompiledScenes, DistancePathIsBitIdentical) {
  struct Case {
    const char* name;
    Document doc;
  };
  Case cases[] = {{"start-up", default_scene()},
                  {"textured", textured_document()},
                  {"arrays", arrays_document()},
                  {"text and relief", media_document()},
                  {"inset blocks and instances", inset_document()}};
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Program p = compile_ok(c.doc);
    auto box = scene_bounds(p);
    ASSERT_TRUE(box);
    std::mt19937 rng(17);
    std::uniform_real_distribution<float> u(-0.2f, 1.2f);
    const float floors[] = {0.0f, 0.0004f, 0.05f, 2.0f};
    int mismatches = 0, inside = 0;
    for (int i = 0; i < 3000; ++i) {
      const glm::vec3 at = box->min + (box->max - box->min) * glm::vec3(u(rng), u(rng), u(rng));
      const float floor = floors[i % 4];
      const float full = eval_floor(p, at, floor).d;
      const float fast = eval_distance(p, at, floor);
      mismatches += std::memcmp(&full, &fast, sizeof full) != 0;
      inside += full < 0;
    }
    EXPECT_EQ(mismatches, 0);
    EXPECT_GT(inside, 0);  // the samples reach into the solid, not only around it
  }
}

}  // namespace
}  // namespace kvx
