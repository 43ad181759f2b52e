/*
 * Tests how a Transform becomes an Affine and back. transform_matrix applies the base rotation,
 * then the Euler angles in intrinsic X, Y, Z order, then a uniform scale whose magnitude is
 * floored at 0.0001. transform_from_matrix folds everything into angles and a signed scale, and
 * turns mirrors into a negative scale. The Frames fixture builds scene groups, instances and
 * component definitions to check parent_matrix and world_matrix. The near helpers compare each
 * component against an absolute tolerance, and on failure they report the column that differs.
 */
#include "scene/transform.h"

#include <gtest/gtest.h>

#include <cmath>

#include "build_nodes.h"
#include "scene/tree.h"

namespace kvx {
namespace {

using testing::group;
using testing::inst;
using testing::prim;

::testing::AssertionResult near(const glm::vec3& a, const glm::vec3& b, float eps = 1e-5f) {
  // The bound is inclusive, and a NaN in either vector fails every comparison.
  if (std::fabs(a.x - b.x) <= eps && std::fabs(a.y - b.y) <= eps && std::fabs(a.z - b.z) <= eps)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") vs (" << b.x << ", " << b.y
                                       << ", " << b.z << ")";
}

::testing::AssertionResult near(const Affine& a, const Affine& b, float eps = 1e-5f) {
  // The columns are checked in x, y, z, t order and the first one that fails is returned, with its
  // name added to the message.
  for (auto [p, q, what] : {std::tuple{a.x, b.x, "x"}, {a.y, b.y, "y"}, {a.z, b.z, "z"}, {a.t, b.t, "t"}})
    if (auto r = near(p, q, eps); !r) return r << " in column " << what;
  return ::testing::AssertionSuccess();
}

// base is the only argument that falls back to Quat's default.
Transform tf(glm::vec3 translation, glm::vec3 rot, float scale = 1, Quat base = {}) {
  Transform t;
  t.translation = translation;
  t.rotation_deg = rot;
  t.scale = scale;
  t.base_rotation = base;
  return t;
}

Transform rot(glm::vec3 deg) { return tf({0, 0, 0}, deg); }
Transform moved(glm::vec3 v) { return tf(v, {0, 0, 0}); }

// A 90° turn about X, with sin 45° in x and cos 45° in w.
const Quat kQuarterX{0.70710677f, 0, 0, 0.70710677f};

// t is left at Affine's default.
Affine columns(glm::vec3 x, glm::vec3 y, glm::vec3 z) {
  Affine m;
  m.x = x;
  m.y = y;
  m.z = z;
  return m;
}

TEST(TransformMatrix, IdentityAndScaleFloor) {
  Affine id = transform_matrix(Transform{});
  EXPECT_EQ(id.x, glm::vec3(1, 0, 0));
  EXPECT_EQ(id.y, glm::vec3(0, 1, 0));
  EXPECT_EQ(id.z, glm::vec3(0, 0, 1));
  EXPECT_EQ(id.t, glm::vec3(0, 0, 0));

  Affine r = transform_matrix(rot({10, 20, 30}));
  // A zero scale is floored, so the rotation columns come out shrunk to 0.0001 of their length
  // rather than collapsing.
  Affine zero = transform_matrix(tf({0, 0, 0}, {10, 20, 30}, 0));
  EXPECT_TRUE(near(zero.x, r.x * 0.0001f, 1e-10f));
  EXPECT_TRUE(near(zero.z, r.z * 0.0001f, 1e-10f));
  // Only the size of the scale reaches the columns: -2 and 2 give the same axes.
  Affine neg = transform_matrix(tf({1, 2, 3}, {10, 20, 30}, -2));
  Affine pos = transform_matrix(tf({1, 2, 3}, {10, 20, 30}, 2));
  EXPECT_EQ(neg.x, pos.x);
  EXPECT_EQ(neg.y, pos.y);
  EXPECT_EQ(neg.z, pos.z);
  // A NaN scale is floored as well, to 0.0001.
  Affine nan = transform_matrix(tf({0, 0, 0}, {0, 0, 0}, std::nanf("")));
  EXPECT_EQ(nan.x, glm::vec3(0.0001f, 0, 0));
}

// The base rotation is applied first and the Euler angles after it. In the second combined case,
// +Z goes to -Y under the base turn about X, and then to +X under the Z quarter turn.
TEST(TransformMatrix, EulerAfterBaseRotation) {
  struct Case {
    const char* what;
    Transform t;
    glm::vec3 in, out;
  } cases[] = {
      {"X quarter turns +Y to +Z", rot({90, 0, 0}), {0, 1, 0}, {0, 0, 1}},
      {"X quarter turns +Z to -Y", rot({90, 0, 0}), {0, 0, 1}, {0, -1, 0}},
      {"Z quarter turns +X to +Y", rot({0, 0, 90}), {1, 0, 0}, {0, 1, 0}},
      {"Y quarter turns +Z to +X", rot({0, 90, 0}), {0, 0, 1}, {1, 0, 0}},
      {"base X then Z: +Y to +Z and stays", tf({}, {0, 0, 90}, 1, kQuarterX), {0, 1, 0}, {0, 0, 1}},
      {"base X then Z: +Z to -Y then +X", tf({}, {0, 0, 90}, 1, kQuarterX), {0, 0, 1}, {1, 0, 0}},
      {"base X then Z: +X to +X then +Y", tf({}, {0, 0, 90}, 1, kQuarterX), {1, 0, 0}, {0, 1, 0}},
  };
  // 1e-6 leaves room for the rounding of cos 90° in single precision.
  for (const Case& c : cases) EXPECT_TRUE(near(transform_matrix(c.t).apply_dir(c.in), c.out, 1e-6f)) << c.what;
}

TEST(TransformMatrix, IntrinsicXYZOrder) {
  // R = Rx(a)·Ry(b)·Rz(c): about X, then the rotated Y, then the rotated Z.
  const float a = 30 * kDegToRad, b = 40 * kDegToRad, c = 50 * kDegToRad;
  // Column by column: Rx's Y column is (0, cos a, sin a), a right-handed turn.
  Affine rx = columns({1, 0, 0}, {0, std::cos(a), std::sin(a)}, {0, -std::sin(a), std::cos(a)});
  Affine ry = columns({std::cos(b), 0, -std::sin(b)}, {0, 1, 0}, {std::sin(b), 0, std::cos(b)});
  Affine rz = columns({std::cos(c), std::sin(c), 0}, {-std::sin(c), std::cos(c), 0}, {0, 0, 1});
  Affine m = transform_matrix(tf({4, 5, 6}, {30, 40, 50}, 3));
  // The scale is applied afterwards to the three linear columns only, so the translation stays
  // unscaled.
  Affine expect = Affine::translate({4, 5, 6}) * rx * ry * rz;
  expect.x *= 3.0f;
  expect.y *= 3.0f;
  expect.z *= 3.0f;
  EXPECT_TRUE(near(m, expect, 1e-5f));
}

TEST(TransformFromMatrix, RoundTripKeepsTheEffect) {
  // Normalised so that it is a pure rotation before it is used as a base.
  const Quat tilted = quat_normalize({0.2f, -0.4f, 0.1f, 0.9f});
  Transform cases[] = {
      tf({1, 2, 3}, {30, 40, 50}),
      tf({-5, 0, 7.5f}, {-170, 45, 170}, 2.5f),
      tf({0, 0, 0}, {180, 0, 0}),
      tf({0, 0, 0}, {0, 90, 0}),
      tf({0, 0, 0}, {30, 90, 40}),          // pole: only a + c is fixed
      tf({0, 0, 0}, {10, -90, -70}, 0.5f),  // pole: only a - c is fixed
      tf({3, 3, 3}, {0, 0, 90}, 1, kQuarterX),
      tf({0, 1, 0}, {12, -34, 56}, 0.001f, tilted),
  };
  for (const Transform& t : cases) {
    const Affine m = transform_matrix(t);
    const Transform back = transform_from_matrix(m);
    SCOPED_TRACE(::testing::Message() << t.rotation_deg.x << " " << t.rotation_deg.y << " " << t.rotation_deg.z);
    // The translation is copied straight out of column t, so it must match exactly.
    EXPECT_EQ(back.translation, t.translation);
    EXPECT_NEAR(back.scale, t.scale, 1e-6f * t.scale);
    // The base rotation always comes back as the identity, because the angles take it in.
    EXPECT_EQ(back.base_rotation.w, 1.0f);
    EXPECT_EQ(back.base_rotation.x, 0.0f);
    const glm::vec3 r = back.rotation_deg;
    // The ranges the angles come back in: x and z in (-180, 180], y in [-90, 90].
    EXPECT_TRUE(r.x > -180 && r.x <= 180 && r.y >= -90 && r.y <= 90 && r.z > -180 && r.z <= 180);
    // Uses the same 0.0001 floor as transform_matrix, so the tolerance grows with the scale that
    // was actually applied.
    const float s = std::fmax(std::fabs(t.scale), 0.0001f);
    // The matrices are compared, not the angles: at the poles and with a base rotation, other
    // angles give the same result.
    EXPECT_TRUE(near(transform_matrix(back), m, 2e-6f * s * 10 + 1e-6f));
  }
  // Away from the poles and without a base rotation the angles come back.
  EXPECT_TRUE(near(transform_from_matrix(transform_matrix(rot({30, 40, 50}))).rotation_deg, {30, 40, 50}, 1e-3f));
  EXPECT_TRUE(near(transform_from_matrix(transform_matrix(rot({-170, 45, 170}))).rotation_deg, {-170, 45, 170}, 1e-3f));
}

TEST(TransformFromMatrix, MirrorGivesNegativeScale) {
  // A single negative axis along with a positive scale comes back as a negative scale and no turn.
  Transform plain = transform_from_matrix(columns({-2, 0, 0}, {0, 2, 0}, {0, 0, 2}));
  EXPECT_EQ(plain.scale, -2.0f);
  EXPECT_TRUE(near(plain.rotation_deg, {0, 0, 0}));

  // A turned mirror: R·diag(-s, s, s) comes back as that rotation and scale -s.
  Affine turned = transform_matrix(tf({1, 2, 3}, {20, -30, 40}, 1.5f));
  // Flipping the X column makes the determinant negative, which is the mirrored case.
  turned.x = -turned.x;
  ASSERT_LT(determinant(turned), 0);
  Transform back = transform_from_matrix(turned);
  EXPECT_NEAR(back.scale, -1.5f, 1e-5f);
  EXPECT_TRUE(near(back.rotation_deg, {20, -30, 40}, 1e-3f));

  // A reflection through a plane has no rotation-only form: its X axis turns.
  Transform flip = transform_from_matrix(columns({1, 0, 0}, {0, 1, 0}, {0, 0, -1}));
  // The rotation that is found, used with scale -1, must give the X axis back as +X, while its own
  // Z column points to -Z.
  EXPECT_EQ(flip.scale, -1.0f);
  Affine r = transform_matrix(rot(flip.rotation_deg));
  EXPECT_TRUE(near(r.x * flip.scale, {1, 0, 0}, 1e-6f));
  EXPECT_TRUE(near(r.z, {0, 0, -1}, 1e-6f));
}

// A half turn about X sits on the boundary of the range and is reported as +180, not -180.
TEST(TransformFromMatrix, HalfTurnAboutXIsPlus180) {
  Transform t = transform_from_matrix(columns({1, 0, 0}, {0, -1, 0}, {0, 0, -1}));
  EXPECT_EQ(t.rotation_deg.x, 180.0f);
  EXPECT_EQ(t.rotation_deg.y, 0.0f);
  EXPECT_EQ(t.rotation_deg.z, 0.0f);
}

TEST(TransformFromMatrix, DegenerateMatrixGivesNoRotation) {
  Affine zero = columns({0, 0, 0}, {0, 0, 0}, {0, 0, 0});
  zero.t = {1, 2, 3};
  Transform t = transform_from_matrix(zero);
  EXPECT_EQ(t.rotation_deg, glm::vec3(0, 0, 0));
  // The 0 is reported as is; only transform_matrix applies the 0.0001 floor.
  EXPECT_EQ(t.scale, 0.0f);
  EXPECT_EQ(t.translation, glm::vec3(1, 2, 3));
}

TEST(RotationDegFromQuat, OverwritesOnlyTheAngles) {
  Transform t = tf({1, 2, 3}, {5, 5, 5}, 4, kQuarterX);
  Quat q = quat_from_euler_deg({10, -20, 30});
  // The quaternion is three times unit length, and the angles still come back, so its length does
  // not matter. Translation, scale and base rotation stay as they were.
  rotation_deg_from_quat(t, {q.x * 3, q.y * 3, q.z * 3, q.w * 3});  // any length
  EXPECT_TRUE(near(t.rotation_deg, {10, -20, 30}, 1e-4f));
  EXPECT_EQ(t.translation, glm::vec3(1, 2, 3));
  EXPECT_EQ(t.scale, 4.0f);
  EXPECT_EQ(t.base_rotation.x, kQuarterX.x);
  // A zero quaternion gives zero angles rather than NaN.
  rotation_deg_from_quat(t, {0, 0, 0, 0});
  EXPECT_EQ(t.rotation_deg, glm::vec3(0, 0, 0));
}

// Scene: G1 { G2 { P3 } }, P4, G30 { I31 of C20 }, I32 of C20
// Definitions: D40 { I41 of C20 }, C20 { G21 { P22 } }
class Frames : public ::testing::Test {
 protected:
  // G1 turns 90° about Z after moving 10 along X; G2 moves (0, 1, 0) at scale 2; P3 moves (0, 0,
  // 1).
  void SetUp() override {
    Node g1 = group(1, {group(2, {prim(3)})});
    g1.transform = tf({10, 0, 0}, {0, 0, 90});
    (*g1.children())[0].transform = tf({0, 1, 0}, {0, 0, 0}, 2);
    (*(*g1.children())[0].children())[0].transform = moved({0, 0, 1});
    d.nodes.push_back(std::move(g1));
    d.nodes.push_back(prim(4));
    Node g30 = group(30, {inst(31, 20)});
    g30.transform = moved({0, 100, 0});
    (*g30.children())[0].transform = tf({7, 0, 0}, {90, 0, 0});
    d.nodes.push_back(std::move(g30));
    d.nodes.push_back(inst(32, 20));
    d.nodes.back().transform = moved({-50, 0, 0});

    d.components.push_back(group(40, {inst(41, 20)}));
    Node c20 = group(20, {group(21, {prim(22)})});
    c20.transform = moved({0, 0, 5});
    (*c20.children())[0].transform = moved({1, 0, 0});
    d.components.push_back(std::move(c20));
  }
  // The node's own local matrix, without its ancestors.
  Affine m(NodeId id) { return transform_matrix(find(d, id)->transform); }
  Document d;
};

TEST_F(Frames, SceneNodesComposeGroupAncestors) {
  // Top-level nodes have no parent, so they get exactly the identity.
  EXPECT_TRUE(near(parent_matrix(d, 4), Affine::identity(), 0));
  EXPECT_TRUE(near(parent_matrix(d, 1), Affine::identity(), 0));
  EXPECT_TRUE(near(parent_matrix(d, 2), m(1)));
  EXPECT_TRUE(near(parent_matrix(d, 3), m(1) * m(2)));
  EXPECT_TRUE(near(world_matrix(d, 3), m(1) * m(2) * m(3)));
  // P3's origin (0,0,1) is scaled by G2 to (0,0,2), then moved to (0,1,2), then turned by G1 to
  // (-1,0,2), then moved to (9,0,2).
  EXPECT_TRUE(near(world_matrix(d, 3).apply({0, 0, 0}), {9, 0, 2}, 1e-5f));
  // P22 lives only inside component C20, so a search through the scene nodes does not find it.
  EXPECT_FALSE(find_with_parent_matrix(d.nodes, Affine::identity(), 22));
}

TEST_F(Frames, DefinitionFollowsTheFirstSceneInstance) {
  const Affine first = m(30) * m(31);  // I31 comes before I32 in pre-order; I41 is not in the scene
  // The definition's root takes the frame of its first scene instance: G30, then I31.
  EXPECT_TRUE(near(parent_matrix(d, 20), first));
  EXPECT_TRUE(near(world_matrix(d, 20), first * m(20)));
  EXPECT_TRUE(near(parent_matrix(d, 21), first * m(20)));
  EXPECT_TRUE(near(parent_matrix(d, 22), first * m(20) * m(21)));

  // Moving the second instance moves nothing; moving the first does.
  find_mut(d, 32)->transform.translation = {500, 0, 0};
  EXPECT_TRUE(near(parent_matrix(d, 22), first * m(20) * m(21)));
  find_mut(d, 31)->transform.translation = {0, 0, 0};
  EXPECT_TRUE(near(parent_matrix(d, 22), m(30) * m(31) * m(20) * m(21)));
  EXPECT_FALSE(near(parent_matrix(d, 22), first * m(20) * m(21)));
}

TEST_F(Frames, DefinitionWithoutSceneInstanceUsesItsOwnPlacement) {
  // This removes G30 and I32 and keeps only G1 and P4.
  d.nodes.erase(d.nodes.begin() + 2, d.nodes.end());  // only I41, inside D40, is left
  EXPECT_TRUE(near(parent_matrix(d, 20), Affine::identity(), 0));
  EXPECT_TRUE(near(world_matrix(d, 20), m(20)));
  EXPECT_TRUE(near(parent_matrix(d, 22), m(20) * m(21)));
  // G21's (1, 0, 0) added to C20's (0, 0, 5).
  EXPECT_TRUE(near(world_matrix(d, 22).apply({0, 0, 0}), {1, 0, 5}));
}

TEST_F(Frames, UnknownIdIsIdentity) {
  // An id not in the document gives the identity in both functions.
  EXPECT_TRUE(near(parent_matrix(d, 999), Affine::identity(), 0));
  EXPECT_TRUE(near(world_matrix(d, 999), Affine::identity(), 0));
}

TEST(TransformMatrix, ZeroBaseRotationPlacesTheNodeUnrotated) {
  Transform t;
  t.translation = {1, 2, 3};
  t.scale = 2;
  // An all-zero base quaternion adds no rotation, so the columns are the scale alone.
  t.base_rotation = {0, 0, 0, 0};
  Affine m = transform_matrix(t);
  EXPECT_EQ(m.x, glm::vec3(2, 0, 0));
  EXPECT_EQ(m.y, glm::vec3(0, 2, 0));
  EXPECT_EQ(m.z, glm::vec3(0, 0, 2));
  EXPECT_EQ(m.t, glm::vec3(1, 2, 3));
}

}  // namespace
}  // namespace kvx
