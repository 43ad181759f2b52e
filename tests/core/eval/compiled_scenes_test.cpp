// The interpreter on programs from the compiler: the start-up scene behaves as
// its geometry says, and the distance-only path matches the full path bit for
// bit on scenes with every feature the compiler emits.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "core/eval/compiled_scenes.h"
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

TEST(CompiledScenes, DistancePathIsBitIdentical) {
  using namespace test;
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
