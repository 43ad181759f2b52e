#include <gtest/gtest.h>

#include <cmath>

#include "eval/eval.h"
#include "program_builder.h"

namespace kvx {
namespace {

using namespace test;

Program unit_sphere() { return program_of({sphere(1, {0, 0, 0}, 0)}, Bounds::finite({-1, -1, -1}, {1, 1, 1})); }

TEST(Raymarch, HitsTheUnitSphere) {
  auto hit = raymarch(unit_sphere(), {-5, 0, 0}, {1, 0, 0}, 100);
  ASSERT_TRUE(hit);
  EXPECT_NEAR(hit->t, 4.0f, 1e-4f);
  EXPECT_EQ(hit->hit.prim, 0u);
  EXPECT_LT(hit->hit.d, 1e-4f);

  // A slanted ray hits the same sphere where the geometry says.
  const glm::vec3 dir{0.8f, 0.6f, 0};
  auto slanted = raymarch(unit_sphere(), {-4, -3, 0.5f}, dir, 100);
  ASSERT_TRUE(slanted);
  glm::vec3 at = glm::vec3(-4, -3, 0.5f) + slanted->t * dir;
  EXPECT_NEAR(std::sqrt(at.x * at.x + at.y * at.y + at.z * at.z), 1.0f, 2e-4f);
}

TEST(Raymarch, MissesAndLimits) {
  Program s = unit_sphere();
  EXPECT_FALSE(raymarch(s, {-5, 1.5f, 0}, {1, 0, 0}, 100));   // passes beside the padded box
  EXPECT_FALSE(raymarch(s, {-5, 0, 0}, {-1, 0, 0}, 100));     // points away
  EXPECT_FALSE(raymarch(s, {-5, 0, 0}, {1, 0, 0}, 3.5f));     // max_t short of the surface
  EXPECT_FALSE(raymarch(s, {-5, 0.9f, 0.9f}, {1, 0, 0}, 100)); // inside the box, outside the sphere
  EXPECT_FALSE(raymarch(program_of({sphere(1)}, Bounds::empty()), {-5, 0, 0}, {1, 0, 0}, 100));

  // Outside the box the scene is never evaluated: code that would be hit
  // everywhere (a plane) behind a box the ray misses still returns none.
  Program plane_far = program_of({plane_at(0)}, Bounds::finite({100, 100, -1}, {110, 110, 1}));
  EXPECT_FALSE(raymarch(plane_far, {0, 0, 5}, {0, 0, -1}, 100));
}

TEST(Raymarch, StartsInsideTheBoxAtZero) {
  auto inside = raymarch(unit_sphere(), {0.2f, 0, 0}, {1, 0, 0}, 100);
  ASSERT_TRUE(inside);
  EXPECT_EQ(inside->t, 0.0f);

  // An unbounded scene starts at 0 too and walks down to the plane.
  auto down = raymarch(program_of({plane_at(0, 3)}), {2, 2, 10}, {0, 0, -1}, 1000);
  ASSERT_TRUE(down);
  EXPECT_NEAR(down->t, 10.0f, 1e-3f);
  EXPECT_EQ(down->hit.prim, 3u);
}

TEST(Raymarch, GivesUpAfterTheStepLimit) {
  // A ray grazing a long plane at a shallow angle cannot reach it in 512 steps.
  Program p = program_of({plane_at(0)});
  const glm::vec3 dir{1, 0, -1e-6f};
  EXPECT_FALSE(raymarch(p, {0, 0, 1}, dir, 1e30f));
}

TEST(CalcNormal, SphereBoxAndDegenerateCases) {
  glm::vec3 n = calc_normal(unit_sphere(), {1, 0, 0}, 1e-3f);
  EXPECT_NEAR(n.x, 1.0f, 1e-5f);
  EXPECT_NEAR(n.y, 0.0f, 1e-5f);
  EXPECT_NEAR(n.z, 0.0f, 1e-5f);

  Program box = program_of({prim(1, {2, 2, 2, 0})});
  n = calc_normal(box, {0.3f, 1, 0.2f}, 1e-3f);
  EXPECT_NEAR(n.y, 1.0f, 1e-5f);

  EXPECT_EQ(calc_normal(unit_sphere(), {0, 0, 0}, 1e-3f), glm::vec3(0, 0, 1));  // samples cancel
  EXPECT_EQ(calc_normal(program_of({}), {3, 4, 5}, 1e-3f), glm::vec3(0, 0, 1));  // all BIG
  EXPECT_EQ(calc_normal(unit_sphere(), {NAN, 0, 0}, 1e-3f), glm::vec3(0, 0, 1));
}

TEST(SceneBounds, ByKind) {
  EXPECT_FALSE(scene_bounds(program_of({empty()}, Bounds::empty())));

  auto finite = scene_bounds(unit_sphere());
  ASSERT_TRUE(finite);
  EXPECT_EQ(finite->min, glm::vec3(-1));
  EXPECT_EQ(finite->max, glm::vec3(1));

  // Plane only: unbounded, nothing finite to frame.
  Program plane = program_of({plane_at(0)});
  plane.node_bounds[1] = Bounds::infinite();
  plane.node_bounds[2] = Bounds::empty();
  EXPECT_FALSE(scene_bounds(plane));

  // Plane beside spheres (one nested): the union of the finite node boxes.
  Program mixed = plane;
  mixed.node_bounds[3] = Bounds::finite({-1, -1, -1}, {1, 1, 1});
  mixed.node_bounds[4] = Bounds::finite({5, -2, 0}, {6, 0, 7});
  auto box = scene_bounds(mixed);
  ASSERT_TRUE(box);
  EXPECT_EQ(box->min, glm::vec3(-1, -2, -1));
  EXPECT_EQ(box->max, glm::vec3(6, 1, 7));

  // Boxes that meet at zero with zeros of both signs: whichever the map visits
  // first, the union's min takes −0 and its max +0.
  Program zeros = plane;
  zeros.node_bounds[5] = Bounds::finite({-0.0f, -1, -1}, {0.0f, 1, 1});
  zeros.node_bounds[6] = Bounds::finite({0.0f, -1, -1}, {-0.0f, 1, 1});
  auto z = scene_bounds(zeros);
  ASSERT_TRUE(z);
  EXPECT_TRUE(std::signbit(z->min.x));
  EXPECT_FALSE(std::signbit(z->max.x));
}

}  // namespace
}  // namespace kvx
