/*
 * Checks combine_bounds, which merges a node's bounds into the running bounds under the node's CSG
 * operation and blend. Each case pairs a running box with a node box at blend 4. A smooth union
 * grows the merged box by a quarter of the blend, and Inset counts as a union. A subtraction keeps
 * the running box, and an intersection keeps the smaller box without growth. Empty and infinite
 * operands follow their own rule per operation.
 */
#include "ir/bounds.h"

#include <gtest/gtest.h>

namespace kvx {
namespace {

TEST(CombineBounds, ByOperationAndKind) {
  const Bounds E = Bounds::empty(), I = Bounds::infinite();
  const Bounds a = Bounds::finite({0, 0, 0}, {1, 1, 1});
  const Bounds far = Bounds::finite({2, 2, 2}, {3, 3, 3});
  const Bounds overlap = Bounds::finite({0.5f, 0.5f, 0.5f}, {1.5f, 1.5f, 1.5f});
  const Bounds grown_a = Bounds::finite({-1, -1, -1}, {2, 2, 2});  // k = 4 grows a union by 1
  struct Case {
    const char* name;
    Bounds r, b;
    CsgOp op;
    Bounds want;
  };
  const Case cases[] = {
      {"union empty empty", E, E, CsgOp::Union, E},
      {"union empty finite", E, a, CsgOp::Union, grown_a},
      {"union finite empty grows too", a, E, CsgOp::Union, grown_a},
      {"union finite finite", a, far, CsgOp::Union, Bounds::finite({-1, -1, -1}, {4, 4, 4})},
      {"union finite infinite", a, I, CsgOp::Union, I},
      {"union infinite finite", I, a, CsgOp::Union, I},
      {"union empty infinite", E, I, CsgOp::Union, I},
      {"inset counts as union", a, E, CsgOp::Inset, grown_a},
      {"subtract keeps finite", a, far, CsgOp::Subtract, a},
      {"subtract keeps empty", E, a, CsgOp::Subtract, E},
      {"subtract keeps infinite", I, a, CsgOp::Subtract, I},
      {"intersect empty running", E, a, CsgOp::Intersect, E},
      {"intersect empty node", a, E, CsgOp::Intersect, E},
      {"intersect disjoint keeps a box", a, far, CsgOp::Intersect, a},
      {"intersect keeps the smaller node box", grown_a, overlap, CsgOp::Intersect, overlap},
      {"intersect keeps the smaller running box, no growth", a, grown_a, CsgOp::Intersect, a},
      {"intersect with infinite node", a, I, CsgOp::Intersect, a},
      {"intersect infinite running", I, a, CsgOp::Intersect, a},
      {"intersect infinite empty", I, E, CsgOp::Intersect, E},
      {"intersect infinite infinite", I, I, CsgOp::Intersect, I},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bounds got = combine_bounds(c.r, c.b, c.op, 4.0f);
    ASSERT_EQ(got.kind, c.want.kind);
    // Min and max are compared only for finite results.
    if (got.kind == BoundsKind::Finite) {
      EXPECT_EQ(got.min, c.want.min);
      EXPECT_EQ(got.max, c.want.max);
    }
  }
}

// A chamfered union cuts flat where the two distances sum to its blend: on
// the line between two shapes that is half the blend past each, twice a
// smooth fillet's reach.
TEST(CombineBounds, AChamferedUnionGrowsByHalfItsBlend) {
  const Bounds a = Bounds::finite({0, 0, 0}, {1, 1, 1});
  const Bounds got = combine_bounds(a, Bounds::empty(), CsgOp::Union, 4.0f, BlendMode::Chamfer);
  ASSERT_EQ(got.kind, BoundsKind::Finite);
  EXPECT_EQ(got.min, glm::vec3(-2));
  EXPECT_EQ(got.max, glm::vec3(3));
  // Chamfer growth does not reach a subtraction, so the result keeps a's max of 1.
  const Bounds cut = combine_bounds(a, Bounds::finite({0, 0, 0}, {2, 2, 2}), CsgOp::Subtract, 4.0f, BlendMode::Chamfer);
  EXPECT_EQ(cut.max, glm::vec3(1));
}

}  // namespace
}  // namespace kvx
