#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "eval/eval.h"
#include "eval/fmath.h"

namespace kvx {
namespace {

struct ShapeCase {
  const char* name;
  uint32_t kind;
  Vec4 o;
  glm::vec3 p;
  float d;
};

TEST(ShapeSdf, KnownPointsOfEveryKind) {
  const float r2 = std::sqrt(2.0f);
  const ShapeCase cases[] = {
      {"sphere outside", 0, {2, 0, 0, 0}, {3, 0, 0}, 1},
      {"sphere centre", 0, {2, 0, 0, 0}, {0, 0, 0}, -2},
      {"box face", 1, {2, 4, 6, 0}, {2, 0, 0}, 1},
      {"box edge", 1, {2, 4, 6, 0}, {2, 3, 0}, r2},
      {"box inside", 1, {2, 4, 6, 0}, {0, 0, 0}, -1},
      {"round box face", 2, {2, 2, 2, 0.5f}, {2, 0, 0}, 1},
      {"round box corner", 2, {2, 2, 2, 0.5f}, {1, 1, 1}, std::sqrt(0.75f) - 0.5f},
      {"cylinder side", 3, {1, 4, 0, 0}, {3, 0, 0}, 2},
      {"cylinder cap", 3, {1, 4, 0, 0}, {0, 0, 3}, 1},
      {"cylinder inside", 3, {1, 4, 0, 0}, {0, 0, 0}, -1},
      {"cylinder rim", 3, {1, 4, 0, 0}, {2, 0, 3}, r2},
      {"capsule cap", 4, {1, 4, 0, 0}, {0, 0, 3}, 1},
      {"capsule side", 4, {1, 4, 0, 0}, {2, 0, 0.5f}, 1},
      {"short capsule is a sphere", 4, {1, 1, 0, 0}, {0, 0, 3}, 2},
      {"torus tube centre", 5, {3, 1, 0, 0}, {3, 0, 0}, -1},
      {"torus outside", 5, {3, 1, 0, 0}, {0, 5, 0}, 1},
      {"torus hole", 5, {3, 1, 0, 0}, {0, 0, 0}, 2},
      {"cone above apex", 6, {2, 4, 0, 0}, {0, 0, 3}, 1},
      {"cone below base", 6, {2, 4, 0, 0}, {0, 0, -3}, 1},
      {"cone inside", 6, {2, 4, 0, 0}, {0, 0, 0}, -std::sqrt(0.8f)},
      {"cone base rim", 6, {2, 4, 0, 0}, {3, 0, -3}, r2},
      {"ellipsoid axis", 7, {1, 2, 3, 0}, {2, 0, 0}, 1},
      {"ellipsoid centre", 7, {3, 2, 4, 0}, {0, 0, 0}, -2},
      {"plane", 8, {0, 0, 0, 0}, {5, 5, -2}, -2},
      {"plane ignores operands", 8, {7, 8, 9, 10}, {5, 5, 3}, 3},
      {"prism flat side", 9, {6, 5.7735f, 4, 5}, {5, 0, 0}, 0},
      {"prism outside", 9, {6, 5.7735f, 4, 5}, {7, 0, 0}, 2},
      {"prism on axis", 9, {6, 5.7735f, 4, 5}, {0, 0, 3}, 1},
      {"prism inside", 9, {6, 5.7735f, 4, 5}, {0, 0, 0}, -2},
      {"triangle prism side", 9, {3, 2, 4, 1}, {1, 0, 0}, 0},
      {"unknown kind 10", 10, {1, 1, 1, 1}, {0, 0, 0}, 1e9f},
      {"unknown kind max", 0xFFFFFFFFu, {1, 1, 1, 1}, {0, 0, 0}, 1e9f},
  };
  for (const ShapeCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(shape_sdf(c.kind, c.o, c.p), c.d, 2e-6f);
  }
}

TEST(ShapeSdf, PrismIgnoresItsCircumradiusAndMatchesTheHexagonCorner) {
  // A hexagon of apothem 5: the corner at 30° lies at the circumradius.
  const float circ = 5.0f / std::cos(3.1415927f / 6.0f);
  const glm::vec3 corner{circ * std::cos(0.5235988f), circ * std::sin(0.5235988f), 0};
  EXPECT_NEAR(shape_sdf(9, {6, circ, 4, 5}, corner), 0.0f, 1e-5f);
  for (glm::vec3 p : {glm::vec3(3, 4, 1), glm::vec3(-7, 2, 5), corner}) {
    EXPECT_EQ(shape_sdf(9, {6, 0, 4, 5}, p), shape_sdf(9, {6, 999, 4, 5}, p));
  }
  // Points outside along each face normal are at the plain face distance.
  for (int i = 0; i < 6; ++i) {
    float a = static_cast<float>(i) * 1.0471976f;
    EXPECT_NEAR(shape_sdf(9, {6, circ, 4, 5}, {7 * std::cos(a), 7 * std::sin(a), 0}), 2.0f, 1e-5f);
  }
}

TEST(ShapeSdf, DistancesAreConsistentWithTheSurface) {
  // For each kind, the sign flips across the surface along a ray from the
  // centre, and a step of the distance never overshoots a known outside point.
  const Vec4 ops[] = {{2, 0, 0, 0}, {2, 3, 4, 0}, {2, 3, 4, 0.5f}, {1.5f, 4, 0, 0}, {1, 5, 0, 0},
                      {3, 1, 0, 0}, {2, 4, 0, 0}, {1, 2, 3, 0}, {0, 0, 0, 0}, {7, 3, 4, 2}};
  for (uint32_t kind = 0; kind < 10; ++kind) {
    SCOPED_TRACE(kind);
    const glm::vec3 dir = kind == 5 ? glm::vec3(1, 0, 0) : glm::vec3(0.48f, 0.6f, 0.64f);
    const float from = kind == 5 ? 3.0f : (kind == 8 ? -1.0f : 0.0f);  // torus: the tube centre
    EXPECT_LT(shape_sdf(kind, ops[kind], dir * from), 0.0f);
    EXPECT_GT(shape_sdf(kind, ops[kind], dir * 20.0f), 0.0f);
    // Lipschitz: |d(p) − d(q)| ≤ |p − q| along the ray (small slack for
    // rounding); the ellipsoid's distance is only an estimate near its centre.
    if (kind == 7) continue;
    float prev = shape_sdf(kind, ops[kind], dir * from);
    for (int i = 1; i <= 200; ++i) {
      float t = from + static_cast<float>(i) * 0.1f;
      float d = shape_sdf(kind, ops[kind], dir * t);
      EXPECT_LE(std::fabs(d - prev), 0.1f + 1e-4f) << "t " << t;
      prev = d;
    }
  }
}

// Far from a flat or long ellipsoid its estimate falls well below the
// distance to its box (14.90 where the box is 21.3 mm away): the shape gives
// the larger, which its culling box then bounds, and keeps its surface and
// inside as the estimate has them.
TEST(ShapeSdf, AnEllipsoidIsNeverNearerThanItsBox) {
  struct Case {
    Vec4 radii;
    glm::vec3 p;
    float want;
  };
  const Case cases[] = {
      {{10, 10, 0.1f, 0}, {25.2f, 0, 15}, std::sqrt(15.2f * 15.2f + 14.9f * 14.9f)},
      {{0.2f, 8, 0.2f, 0}, {3, 12, 0}, std::sqrt(2.8f * 2.8f + 4.0f * 4.0f)},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(shape_sdf(7, c.radii, c.p), c.want, 1e-4f);
    const float box = std::sqrt(std::pow(std::fmax(std::fabs(c.p.x) - c.radii.x, 0.0f), 2.0f) +
                                std::pow(std::fmax(std::fabs(c.p.y) - c.radii.y, 0.0f), 2.0f) +
                                std::pow(std::fmax(std::fabs(c.p.z) - c.radii.z, 0.0f), 2.0f));
    EXPECT_GE(shape_sdf(7, c.radii, c.p), box);
  }
  // On and inside the surface, and near it within the box, the estimate as it was.
  const Vec4 r{10, 10, 0.1f, 0};
  EXPECT_NEAR(shape_sdf(7, r, {10, 0, 0}), 0.0f, 1e-5f);
  EXPECT_LT(shape_sdf(7, r, {0, 0, 0.05f}), 0.0f);
  const glm::vec3 q{9.0f, 0.0f, 0.09f};
  const float k0 = std::sqrt(0.81f + 0.81f), k1 = std::sqrt(0.0081f + 81.0f);
  EXPECT_NEAR(shape_sdf(7, r, q), k0 * (k0 - 1.0f) / k1, 1e-5f);
}

TEST(EvalMath, MinMaxLetNaNYieldTheOtherOperand) {
  using evalmath::fmn;
  using evalmath::fmx;
  const float nan = std::nanf("");
  EXPECT_EQ(fmx(nan, 2.0f), 2.0f);
  EXPECT_EQ(fmx(2.0f, nan), 2.0f);
  EXPECT_EQ(fmn(nan, -2.0f), -2.0f);
  EXPECT_EQ(fmn(-2.0f, nan), -2.0f);
  EXPECT_TRUE(std::isnan(fmx(nan, nan)));
  EXPECT_EQ(fmx(-1.0f, 3.0f), 3.0f);
  EXPECT_EQ(fmx(3.0f, -1.0f), 3.0f);
  EXPECT_EQ(fmn(-1.0f, 3.0f), -1.0f);
  EXPECT_EQ(fmn(3.0f, -1.0f), -1.0f);
  EXPECT_EQ(fmx(-INFINITY, 0.0f), 0.0f);
  EXPECT_EQ(evalmath::frac(-1.25f), -0.25f);
}

// The inline-asm forms on x86-64 must give the bits of the portable form on
// every pair, signed zeros and NaNs of either sign included, so that builds
// on other machines compute the same distances.
TEST(EvalMath, FastMinMaxMatchThePortableFormBitForBit) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const float vals[] = {nan,  std::copysign(nan, -1.0f), 0.0f, -0.0f, 1.0f, -1.0f, 2.5f, inf, -inf,
                        std::numeric_limits<float>::denorm_min(), -std::numeric_limits<float>::max()};
  auto bits = [](float x) {
    uint32_t u;
    std::memcpy(&u, &x, sizeof u);
    return u;
  };
  for (float a : vals) {
    for (float b : vals) {
      SCOPED_TRACE(testing::Message() << a << ", " << b);
      EXPECT_EQ(bits(evalmath::fmx(a, b)), bits(evalmath::fmx_portable(a, b)));
      EXPECT_EQ(bits(evalmath::fmn(a, b)), bits(evalmath::fmn_portable(a, b)));
      // Away from signed-zero ties and double NaNs this is the library rule.
      if (a == b || (std::isnan(a) && std::isnan(b))) continue;
      EXPECT_EQ(bits(evalmath::fmx(a, b)), bits(std::fmax(a, b)));
      EXPECT_EQ(bits(evalmath::fmn(a, b)), bits(std::fmin(a, b)));
    }
  }
  // Ties go to the second operand.
  EXPECT_TRUE(std::signbit(evalmath::fmx(0.0f, -0.0f)));
  EXPECT_FALSE(std::signbit(evalmath::fmn(-0.0f, 0.0f)));
}

}  // namespace
}  // namespace kvx
