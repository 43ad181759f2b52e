/*
 * Checks how an array mode expands into one transform per copy, and how each shape kind packs its
 * dimensions into a four-float operand and a local half-size box. expand_array is read through
 * each copy's translation, and for radial copies also through its angle and its turned X axis.
 * shape_params and shape_half_extents are checked case by case, with NaN counted equal to NaN.
 */
#include "ir/operands.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kvx {
namespace {

// Keeps only each copy's translation, so the count and order of copies can be compared as a list
// of points.
std::vector<glm::vec3> offsets(const ArrayMode& a) {
  std::vector<glm::vec3> out;
  for (const Affine& m : expand_array(a)) out.push_back(m.t);
  return out;
}

TEST(ExpandArray, LinearAndGridCountsAndOrder) {
  EXPECT_EQ(offsets(ArrayMode{}), (std::vector<glm::vec3>{{0, 0, 0}}));
  // A zero count still yields the one original copy at the origin, not an empty list.
  EXPECT_EQ(offsets(ArrayMode{ArrayMode::Linear{0, {5, 0, 0}}}), (std::vector<glm::vec3>{{0, 0, 0}}));
  auto lin = offsets(ArrayMode{ArrayMode::Linear{1000, {1, 2, 3}}});
  // Copies are capped at 512, so a count of 1000 gives 512, the last lying 511 steps of (1, 2, 3)
  // out.
  ASSERT_EQ(lin.size(), 512u);
  EXPECT_EQ(lin[511], glm::vec3(511, 1022, 1533));

  // Columns run fastest along X, 10 apart, and the second row sits 5 up in Y.
  EXPECT_EQ(offsets(ArrayMode{ArrayMode::Grid{3, 2, 10, 5}}),
            (std::vector<glm::vec3>{{0, 0, 0}, {10, 0, 0}, {20, 0, 0}, {0, 5, 0}, {10, 5, 0}, {20, 5, 0}}));
  auto big = offsets(ArrayMode{ArrayMode::Grid{100, 100, 1, 1}});
  ASSERT_EQ(big.size(), 512u);  // five full rows and 12 of the sixth
  // Index 499 is row 499 / 100 = 4, column 99; index 511 is row 5, column 11.
  EXPECT_EQ(big[499], glm::vec3(99, 4, 0));
  EXPECT_EQ(big[511], glm::vec3(11, 5, 0));
  // The product of the counts does not wrap in 32 bits.
  EXPECT_EQ(expand_array(ArrayMode{ArrayMode::Grid{65536, 65536, 1, 1}}).size(), 512u);
  // A grid with no rows or columns still gives the single original copy.
  EXPECT_EQ(expand_array(ArrayMode{ArrayMode::Grid{0, 0, 1, 1}}).size(), 1u);
}

TEST(ExpandArray, RadialSpacing) {
  // Each copy's angle about Z in degrees, taken from its translation; 57.295776 is 180 / π.
  auto angles = [](uint32_t count, float angle) {
    std::vector<float> out;
    for (const Affine& m : expand_array(ArrayMode{ArrayMode::Radial{count, 10, angle, false}}))
      out.push_back(std::atan2(m.t.y, m.t.x) * 57.295776f);
    return out;
  };
  auto near = [](std::vector<float> got, std::vector<float> want) {
    ASSERT_EQ(got.size(), want.size());
    // Angles are compared modulo 360, so -90 and 270 match.
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(std::remainder(got[i] - want[i], 360.0f), 0.0f, 1e-3f);
  };
  // A full turn leaves four gaps of 90 and puts no copy at 360, while a 180 span includes both
  // ends, three gaps of 60 apart.
  near(angles(4, 360), {0, 90, 180, 270});
  near(angles(4, 180), {0, 60, 120, 180});
  // An angle a hair short of 360 is still treated as a full turn.
  near(angles(4, 359.9995f), {0, 90, 180, 270});
  // A zero count gives one copy, placed at the radius along +X.
  auto single = expand_array(ArrayMode{ArrayMode::Radial{0, 10, 180, false}});
  ASSERT_EQ(single.size(), 1u);
  EXPECT_EQ(single[0].t, glm::vec3(10, 0, 0));
}

TEST(ExpandArray, RadialAlignTurnsCopies) {
  auto plain = expand_array(ArrayMode{ArrayMode::Radial{4, 10, 360, false}});
  // Without align each copy keeps its X axis unturned.
  EXPECT_EQ(plain[1].x, glm::vec3(1, 0, 0));
  auto aligned = expand_array(ArrayMode{ArrayMode::Radial{4, 10, 360, true}});
  EXPECT_NEAR(aligned[1].x.x, 0.0f, 1e-6f);  // the copy at 90° has its X turned to +Y
  EXPECT_NEAR(aligned[1].x.y, 1.0f, 1e-6f);
  EXPECT_NEAR(aligned[1].t.y, 10.0f, 1e-5f);
}

TEST(ShapeParams, OperandsAndLocalBoxes) {
  struct Case {
    Shape shape;
    Vec4 o;
    glm::vec3 half;
  };
  const float nan = std::nanf("");
  // A RoundBox radius is clamped to half its smallest valid side: 8 against sides 10, 20, 30
  // becomes 5. A negative radius, or a negative smallest side, gives 0. NaN sides are skipped, so
  // 12 against sides NaN, 20, 30 becomes 10, and an all-NaN box gives 0.
  const Case cases[] = {
      {Shape{Shape::Sphere{3}}, {3, 0, 0, 0}, {3, 3, 3}},
      {Shape{Shape::Box{{2, 4, 6}}}, {2, 4, 6, 0}, {1, 2, 3}},
      {Shape{Shape::RoundBox{{10, 20, 30}, 8}}, {10, 20, 30, 5}, {5, 10, 15}},
      {Shape{Shape::RoundBox{{10, 20, 30}, -1}}, {10, 20, 30, 0}, {5, 10, 15}},
      {Shape{Shape::RoundBox{{-2, 20, 30}, 1}}, {-2, 20, 30, 0}, {-1, 10, 15}},  // no valid limit: sharp
      {Shape{Shape::RoundBox{{nan, 20, 30}, 1}}, {nan, 20, 30, 1}, {nan, 10, 15}},  // NaN is no smallest side
      {Shape{Shape::RoundBox{{nan, 20, 30}, 12}}, {nan, 20, 30, 10}, {nan, 10, 15}},
      {Shape{Shape::RoundBox{{nan, nan, nan}, 1}}, {nan, nan, nan, 0}, {nan, nan, nan}},
      {Shape{Shape::Cylinder{2, 10}}, {2, 10, 0, 0}, {2, 2, 5}},
      {Shape{Shape::Capsule{5, 4}}, {5, 10, 0, 0}, {5, 5, 5}},
      {Shape{Shape::Capsule{5, nan}}, {5, 10, 0, 0}, {5, 5, 5}},
      {Shape{Shape::Torus{6, 2}}, {6, 2, 0, 0}, {8, 8, 2}},
      {Shape{Shape::Cone{3, 8}}, {3, 8, 0, 0}, {3, 3, 4}},
      {Shape{Shape::Ellipsoid{{0, nan, 4}}}, {0.0001f, 0.0001f, 4, 0}, {0, nan, 4}},
      {Shape{Shape::Prism{2, 10, 4}}, {3, 10, 4, 5}, {10, 10, 2}},  // 5 / cos(60°) = 10
  };
  // Two NaNs count as equal; otherwise values must match within 1e-5, scaled by |b| once it
  // exceeds 1.
  auto same = [](float a, float b) {
    return (std::isnan(a) && std::isnan(b)) || std::fabs(a - b) <= 1e-5f * std::fmax(1.0f, std::fabs(b));
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shape.kind());
    // Ellipsoid radii of zero or NaN reach the operand as 0.0001 but pass unchanged into the half
    // extents, and a 2-sided Prism is raised to 3 sides.
    Vec4 o = shape_params(c.shape);
    EXPECT_TRUE(same(o.x, c.o.x) && same(o.y, c.o.y) && same(o.z, c.o.z) && same(o.w, c.o.w))
        << o.x << " " << o.y << " " << o.z << " " << o.w;
    auto h = shape_half_extents(c.shape);
    ASSERT_TRUE(h);
    EXPECT_TRUE(same(h->x, c.half.x) && same(h->y, c.half.y) && same(h->z, c.half.z));
  }
  // A plane has no finite box, so it has no half extents.
  EXPECT_FALSE(shape_half_extents(Shape{Shape::Plane{}}));

  Vec4 hex = shape_params(Shape{Shape::Prism{6, 10, 7}});
  EXPECT_EQ(hex.x, 6.0f);
  // A hexagon's second operand is 5 / cos(30°) ≈ 5.7735.
  EXPECT_NEAR(hex.y, 5.7735f, 1e-4f);
  EXPECT_EQ(hex.z, 7.0f);
  EXPECT_EQ(hex.w, 5.0f);
  // Side counts above 64 are capped at 64.
  EXPECT_EQ(shape_params(Shape{Shape::Prism{100, 10, 7}}).x, 64.0f);
}

}  // namespace
}  // namespace kvx
