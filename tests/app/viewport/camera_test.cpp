// The orbit camera's matrices and the small view-geometry operations.
#include <gtest/gtest.h>

#include <cmath>

#include <glm/geometric.hpp>
#include <glm/matrix.hpp>

#include "scene/transform.h"
#include "viewport/camera.h"

namespace kvx {
namespace {


glm::vec3 project(const glm::mat4& m, const glm::vec3& p) {
  glm::vec4 c = m * glm::vec4(p, 1.0f);
  return glm::vec3(c) / c.w;
}

TEST(Camera, DefaultEyeAndFrame) {
  const Camera c;
  const CameraFrame f = camera_frame(c);
  EXPECT_NEAR(f.eye.x, 63.4f, 0.05f);
  EXPECT_NEAR(f.eye.y, -109.9f, 0.05f);
  EXPECT_NEAR(f.eye.z, 74.2f, 0.05f);
  EXPECT_NEAR(glm::length(f.forward), 1.0f, 1e-6f);
  EXPECT_NEAR(glm::dot(f.right, f.forward), 0.0f, 1e-6f);
  EXPECT_NEAR(glm::dot(f.up, f.forward), 0.0f, 1e-6f);
  // The view matrix puts the eye at the origin and the target straight ahead on −z.
  const glm::mat4 v = view_matrix(c);
  const glm::vec4 eye = v * glm::vec4(f.eye, 1.0f);
  EXPECT_NEAR(glm::length(glm::vec3(eye)), 0.0f, 1e-4f);
  const glm::vec4 target = v * glm::vec4(c.target, 1.0f);
  EXPECT_NEAR(target.x, 0.0f, 1e-4f);
  EXPECT_NEAR(target.y, 0.0f, 1e-4f);
  EXPECT_NEAR(target.z, -140.0f, 1e-3f);
}

TEST(Camera, RightAxisIsHorizontalAtEveryPitchIncludingThePoles) {
  for (float yaw_deg : {-60.0f, 0.0f, 135.0f}) {
    for (float pitch_deg : {-89.99f, -45.0f, 0.0f, 25.0f, 89.9f, 89.99f}) {
      Camera c;
      c.yaw = yaw_deg * kDegToRad;
      c.pitch = pitch_deg * kDegToRad;
      const glm::mat4 v = view_matrix(c);
      // Row 0 of the view matrix is the screen's right axis in world space.
      const glm::vec3 right(v[0][0], v[1][0], v[2][0]);
      const glm::vec3 up(v[0][1], v[1][1], v[2][1]);
      SCOPED_TRACE(testing::Message() << "yaw " << yaw_deg << " pitch " << pitch_deg);
      EXPECT_NEAR(right.x, -std::sin(c.yaw), 2e-3f);
      EXPECT_NEAR(right.y, std::cos(c.yaw), 2e-3f);
      EXPECT_NEAR(right.z, 0.0f, 1e-6f);
      EXPECT_GT(up.z, 0.0f);
      for (int col = 0; col < 4; ++col)
        for (int row = 0; row < 4; ++row) EXPECT_TRUE(std::isfinite(v[col][row]));
    }
  }
  EXPECT_GT(89.99f * kDegToRad, VIEW_UP_PITCH_LIMIT);
}

TEST(Camera, PerspectiveNearFarAndAspect) {
  struct Case {
    float distance, near, far;
  };
  for (const Case& k : {Case{1, 0.01f, 5200}, Case{140, 0.28f, 33000}, Case{10000, 20, 2005000}}) {
    Camera c;
    c.distance = k.distance;
    const glm::mat4 p = view_projection(c, 1.0f) * glm::inverse(view_matrix(c));
    // Depth 0 at the near plane and 1 at the far plane, along the view axis.
    EXPECT_NEAR(project(p, {0, 0, -k.near}).z, 0.0f, 1e-4f) << k.distance;
    EXPECT_NEAR(project(p, {0, 0, -k.far}).z, 1.0f, 1e-4f) << k.distance;
  }
  Camera c;
  const glm::mat4 zero = view_projection(c, 0.0f) * glm::inverse(view_matrix(c));
  const glm::mat4 tiny = view_projection(c, 0.001f) * glm::inverse(view_matrix(c));
  EXPECT_EQ(zero[0][0], tiny[0][0]);
  EXPECT_TRUE(std::isfinite(zero[0][0]));
  // The vertical field of view spans the screen height at any aspect.
  const float h = std::tan(c.fov_y / 2.0f) * 10.0f;
  EXPECT_NEAR(project(view_projection(c, 2.0f) * glm::inverse(view_matrix(c)), {0, h, -10}).y, 1.0f, 1e-4f);
  EXPECT_NEAR(project(view_projection(c, 2.0f) * glm::inverse(view_matrix(c)), {2 * h, 0, -10}).x, 1.0f, 1e-4f);
}

TEST(Camera, OrthographicSeesBehindTheEye) {
  Camera c;
  c.ortho = true;
  c.distance = 100;
  const glm::mat4 p = view_projection(c, 2.0f) * glm::inverse(view_matrix(c));
  const float h = 100.0f * std::tan(c.fov_y / 2.0f);
  EXPECT_NEAR(project(p, {0, h, -30}).y, 1.0f, 1e-5f);
  EXPECT_NEAR(project(p, {2 * h, 0, -30}).x, 1.0f, 1e-5f);  // aspect not limited
  const float far = 200.0f * 100.0f + 5000.0f;
  EXPECT_NEAR(project(p, {0, 0, 0}).z, 0.5f, 1e-6f);
  EXPECT_NEAR(project(p, {0, 0, far}).z, 0.0f, 1e-5f);
  EXPECT_NEAR(project(p, {0, 0, -far}).z, 1.0f, 1e-5f);
  // An aspect of 0 is used as it is.
  EXPECT_FALSE(std::isfinite(view_projection(c, 0.0f)[0][0]));
}

TEST(Camera, GizmoRingsAndPointsBehindTheCamera) {
  const Camera c;
  const ViewRect vp{{100, 50}, {800, 600}};
  const auto ring = gizmo_rings(c, vp, c.target, 2, 10.0f);
  EXPECT_EQ(ring.size(), 65u);
  for (const RingPoint& p : ring) {
    ASSERT_TRUE(p.in_front);
    EXPECT_GT(p.screen.x, vp.min.x);
    EXPECT_LT(p.screen.x, vp.min.x + vp.size.x);
  }
  EXPECT_NEAR(ring[0].screen.x, ring[64].screen.x, 1e-3f);  // the last point closes the ring
  EXPECT_NEAR(ring[0].screen.y, ring[64].screen.y, 1e-3f);
  // A ring around the eye, big enough to pass behind it.
  const auto around = gizmo_rings(c, vp, camera_frame(c).eye, 2, 50.0f);
  int behind = 0;
  for (const RingPoint& p : around) behind += !p.in_front;
  EXPECT_GT(behind, 0);
  EXPECT_LT(behind, 65);
}

TEST(Camera, ClosestOnRayAndRayPlane) {
  // Axis X through the origin; a ray straight down through x = 3.
  auto t = closest_on_ray({0, 0, 0}, {1, 0, 0}, {3, 0, 10}, {0, 0, -1});
  ASSERT_TRUE(t);
  EXPECT_NEAR(*t, 3.0f, 1e-6f);
  EXPECT_FALSE(closest_on_ray({0, 0, 0}, {1, 0, 0}, {0, 5, 0}, {1, 0, 0}));   // along the axis
  EXPECT_FALSE(closest_on_ray({0, 0, 0}, {1, 0, 0}, {0, 5, 0}, {-1, 0, 0}));  // against it

  auto hit = ray_plane_hit({0, 0, 10}, {0, 0, -1}, {0, 0, 2}, {0, 0, 1});
  ASSERT_TRUE(hit);
  EXPECT_EQ(*hit, glm::vec3(0, 0, 2));
  EXPECT_FALSE(ray_plane_hit({0, 0, 10}, {1, 0, 0}, {0, 0, 2}, {0, 0, 1}));  // in a parallel plane
  EXPECT_FALSE(ray_plane_hit({0, 0, 10}, {0, 0, 1}, {0, 0, 2}, {0, 0, 1}));  // pointing away
  EXPECT_FALSE(ray_plane_hit({0, 0, 2}, {0, 0, -1}, {0, 0, 2}, {0, 0, 1}));  // t exactly 0
  // The part of an orthographic ray before its origin counts back to min_t.
  EXPECT_EQ(ray_plane_hit({0, 0, 2}, {0, 0, -1}, {0, 0, 2}, {0, 0, 1}, -5.0f), glm::vec3(0, 0, 2));
  EXPECT_EQ(ray_plane_hit({0, 0, 2}, {0, 0, -1}, {0, 0, 6}, {0, 0, 1}, -5.0f), glm::vec3(0, 0, 6));
  EXPECT_FALSE(ray_plane_hit({0, 0, 2}, {0, 0, -1}, {0, 0, 8}, {0, 0, 1}, -5.0f));
}

// Orthographic pointer rays start where they enter the scene's box, or level
// with a handle's centre, at every zoom: the point under the pointer lies on
// the ray to a small part of a pixel, the ray still reaches back to the near
// plane, and a ray that misses the box starts at the near plane. Perspective
// rays always start at the near plane.
TEST(Camera, OrthographicRaysStartAtTheSceneBox) {
  const ViewRect rect{{300, 40}, {1000, 700}};
  const Bounds box = Bounds::finite({-20, -20, 0}, {20, 20, 42});
  const glm::vec3 p(20, -4, 9);  // on the box's +X face
  for (const float distance : {0.05f, 3.0f, 140.0f, 5000.0f}) {
    SCOPED_TRACE(testing::Message() << "distance " << distance);
    Camera c;
    c.ortho = true;
    c.target = p + glm::vec3(0, 0.01f * distance, 0);  // the point a little off the middle
    c.distance = distance;
    const auto s = project_to_screen(c, rect, p);
    ASSERT_TRUE(s);
    const float pixel = pixel_world_size(c, rect, p);
    const Ray near = pointer_ray(c, rect, *s, Bounds::empty());
    for (const Ray& r : {pointer_ray(c, rect, *s, box), pointer_ray_level_with(c, rect, *s, p)}) {
      const float along = glm::dot(p - r.origin, r.dir);
      EXPECT_LT(glm::length(r.origin + along * r.dir - p), 0.25f * pixel);
      EXPECT_LT(along, 100.0f);  // at most across the box
      EXPECT_LT(r.min_t, 0.0f);
      // Back to the near plane's start.
      EXPECT_LT(glm::length(r.origin + r.min_t * r.dir - near.origin), 1e-6f * glm::length(near.origin) + 0.01f);
    }
    // Entering the box: 0.01 before its +X face, the ray's first face from this side.
    const Ray r = pointer_ray(c, rect, *s, box);
    EXPECT_NEAR(glm::dot(p - r.origin, r.dir) * -r.dir.x, 0.01f, 1e-3f);
    EXPECT_NEAR(glm::dot(p - pointer_ray_level_with(c, rect, *s, p).origin, r.dir), 0.0f, 1e-3f);
    // Beside the box the ray starts at the near plane, as without a box.
    const Bounds aside = Bounds::finite(p + glm::vec3(0, 1000, 1000), p + glm::vec3(0, 1001, 1001));
    const Ray missed = pointer_ray(c, rect, *s, aside);
    EXPECT_EQ(missed.origin, near.origin);
    EXPECT_EQ(missed.min_t, 0.0f);
  }
  Camera perspective;
  const glm::vec2 mid(800, 390);
  const Ray r = pointer_ray(perspective, rect, mid, box);
  const Ray level = pointer_ray_level_with(perspective, rect, mid, p);
  const Ray plain = pointer_ray(perspective, rect, mid, Bounds::empty());
  EXPECT_EQ(r.origin, plain.origin);
  EXPECT_EQ(level.origin, plain.origin);
  EXPECT_EQ(r.min_t, 0.0f);
  EXPECT_LT(glm::distance(r.origin, camera_frame(perspective).eye), 0.3f);
}

TEST(Camera, SnapValue) {
  EXPECT_EQ(snap_value({-2.5f, 1.4f, 7.6f}, 0, 1.0f), glm::vec3(-3.0f, 1.4f, 7.6f));
  EXPECT_EQ(snap_value({-2.5f, 1.4f, 7.6f}, 1, 1.0f), glm::vec3(-2.5f, 1.0f, 7.6f));
  EXPECT_EQ(snap_value({-2.5f, 1.5f, 7.6f}, 3, 1.0f), glm::vec3(-3.0f, 2.0f, 8.0f));
  EXPECT_EQ(snap_value({12.0f, 0, 0}, 0, 5.0f), glm::vec3(10.0f, 0, 0));
}

TEST(Camera, RotateDragAngle) {
  const glm::vec3 z(0, 0, 1), x(1, 0, 0);
  EXPECT_NEAR(rotate_drag_angle({0, 0, 0}, x, z, {0, 2, 0}), 1.5707964f, 1e-6f);   // counter-clockwise
  EXPECT_NEAR(rotate_drag_angle({0, 0, 0}, x, z, {0, -2, 0}), -1.5707964f, 1e-6f);
  EXPECT_EQ(rotate_drag_angle({1, 1, 1}, x, z, {1, 1, 1}), 0.0f);  // the hit at the centre
}

TEST(Camera, DecomposeAndMultiplyAffine) {
  Transform t;
  t.translation = {1, 2, 3};
  t.rotation_deg = {30, 0, 45};
  t.scale = 2;
  const Affine m = transform_matrix(t);
  const AffineParts parts = decompose_affine(m);
  EXPECT_NEAR(parts.scale.x, 2.0f, 1e-5f);
  EXPECT_NEAR(parts.scale.y, 2.0f, 1e-5f);
  EXPECT_NEAR(parts.scale.z, 2.0f, 1e-5f);
  EXPECT_EQ(parts.translation, glm::vec3(1, 2, 3));
  const Quat q = quat_from_euler_deg(t.rotation_deg);
  EXPECT_NEAR(std::fabs(parts.rotation.x * q.x + parts.rotation.y * q.y + parts.rotation.z * q.z +
                        parts.rotation.w * q.w),
              1.0f, 1e-5f);

  Affine mirror = Affine::identity();
  mirror.x = {-3, 0, 0};
  EXPECT_EQ(decompose_affine(mirror).scale, glm::vec3(-3, 1, 1));

  const Affine a = Affine::translate({5, 0, 0}), b = transform_matrix(t);
  const Affine ab = affine_mul(a, b);
  const glm::vec3 p(0.5f, -1, 2);
  const glm::vec3 want = a.apply(b.apply(p)), got = ab.apply(p);
  EXPECT_NEAR(glm::length(want - got), 0.0f, 1e-5f);
}

// The screen helpers agree with each other: the ray under a projected point
// passes through it, and one point of screen at a depth covers
// pixel_world_size of world there.
TEST(Camera, ScreenProjectionRayAndPointSizeAgree) {
  const ViewRect rect{{300, 40}, {1000, 700}};
  for (bool ortho : {false, true}) {
    Camera c;
    c.ortho = ortho;
    const CameraFrame f = camera_frame(c);
    for (const glm::vec3 p : {glm::vec3(0, 0, 15), glm::vec3(20, -10, 5), glm::vec3(-30, 25, 40)}) {
      SCOPED_TRACE(testing::Message() << "ortho " << ortho << " point " << p.x << "," << p.y << "," << p.z);
      const auto s = project_to_screen(c, rect, p);
      ASSERT_TRUE(s);
      const Ray r = pointer_ray(c, rect, *s, Bounds::empty());
      EXPECT_NEAR(glm::length(r.dir), 1.0f, 1e-5f);
      const glm::vec3 closest = r.origin + glm::dot(p - r.origin, r.dir) * r.dir;
      EXPECT_NEAR(glm::length(closest - p), 0.0f, 1e-2f);  // float inverse of the projection
      EXPECT_GT(glm::dot(p - r.origin, r.dir), 0.0f);  // the ray starts before the point
      EXPECT_EQ(r.min_t, 0.0f);
      // 50 points to the right on screen is 50 · pixel_world_size along `right`.
      const float pws = pixel_world_size(c, rect, p);
      const auto s2 = project_to_screen(c, rect, p + 50.0f * pws * f.right);
      ASSERT_TRUE(s2);
      EXPECT_NEAR(s2->x - s->x, 50.0f, 0.5f);
      EXPECT_NEAR(s2->y - s->y, 0.0f, 0.5f);
      if (ortho) {
        EXPECT_NEAR(glm::dot(r.dir, f.forward), 1.0f, 1e-5f);
      }
    }
    // The target sits in the middle of the rectangle.
    const auto mid = project_to_screen(c, rect, c.target);
    ASSERT_TRUE(mid);
    EXPECT_NEAR(mid->x, 800.0f, 1e-2f);
    EXPECT_NEAR(mid->y, 390.0f, 1e-2f);
  }
}

TEST(Camera, ScreenHelpersAtTheEdges) {
  const Camera c;
  const ViewRect rect{{0, 0}, {800, 600}};
  const CameraFrame f = camera_frame(c);
  // Behind the eye there is no screen position.
  EXPECT_FALSE(project_to_screen(c, rect, f.eye - 10.0f * f.forward));
  // Nearer than 0.001 in front of the eye counts as 0.001.
  EXPECT_FLOAT_EQ(pixel_world_size(c, rect, f.eye - f.forward),
                  2.0f * 0.001f * std::tan(c.fov_y / 2.0f) / 600.0f);
  // A rectangle of no size gives finite rays.
  const Ray r = pointer_ray(c, ViewRect{{10, 10}, {0, 0}}, {10, 10}, Bounds::empty());
  EXPECT_TRUE(std::isfinite(r.dir.x) && std::isfinite(r.dir.y) && std::isfinite(r.dir.z));
  EXPECT_TRUE(std::isfinite(pixel_world_size(c, ViewRect{{0, 0}, {0, 0}}, c.target)));
}

}  // namespace
}  // namespace kvx
