// Surface guide grids: snapping to grid crossings on every shape kind and the
// GPU record the viewport draws them from.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include <glm/geometric.hpp>

#include "grid/grid.h"
#include "scene/transform.h"

namespace kvx {
namespace {


Shape sphere_shape(float r) { return {Shape::Sphere{r}}; }
Shape box_shape(glm::vec3 s) { return {Shape::Box{s}}; }
Shape cylinder_shape(float r, float h) { return {Shape::Cylinder{r, h}}; }
Shape torus_shape(float major, float minor) { return {Shape::Torus{major, minor}}; }

// Sets only segments, rings and sphere mode. The other fields keep SurfaceGrid's defaults.
SurfaceGrid grid_with(uint32_t segments, uint32_t rings, SphereMode mode = SphereMode::UvSphere) {
  SurfaceGrid g;
  g.segments = segments;
  g.rings = rings;
  g.sphere_mode = mode;
  return g;
}

void expect_vec_near(const glm::vec3& a, const glm::vec3& b, float tol = 1e-5f) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
}

// Records a failure when no snap comes back, and returns a default GridSnap so the test can go on.
GridSnap snap(const glm::vec3& p, const glm::vec3& n, const Shape& s, const SurfaceGrid& g,
              const Affine& world = Affine::identity()) {
  std::optional<GridSnap> r = snap_to_surface_grid(p, n, world, s, g);
  EXPECT_TRUE(r);
  return r.value_or(GridSnap{});
}

// Rejection sampling: points inside the unit ball but farther than 0.1 from the centre,
// normalised, give directions with no axis bias. A fixed seed makes each set repeatable.
std::vector<glm::vec3> random_directions(int count, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  std::vector<glm::vec3> dirs;
  while (static_cast<int>(dirs.size()) < count) {
    glm::vec3 d(u(rng), u(rng), u(rng));
    float len = glm::length(d);
    if (len > 0.1f && len < 1.0f) dirs.push_back(d / len);
  }
  return dirs;
}

TEST(SurfaceGrid, KindsAndNamesByShape) {
  // uv is a default SurfaceGrid, whose sphere mode yields the UV-sphere kind.
  SurfaceGrid uv, ico = grid_with(16, 8, SphereMode::Icosphere);
  struct Case {
    Shape shape;
    const SurfaceGrid* grid;
    std::optional<GridKind> kind;
    std::string_view name;
  };
  const Case cases[] = {
      {sphere_shape(1), &uv, GridKind::UvSphere, "UV-Sphere Grid"},
      {{Shape::Ellipsoid{{1, 2, 3}}}, &uv, GridKind::UvSphere, "UV-Sphere Grid"},
      {sphere_shape(1), &ico, GridKind::Icosphere, "Icosphere Grid"},
      {{Shape::Ellipsoid{{1, 2, 3}}}, &ico, GridKind::Icosphere, "Icosphere Grid"},
      {box_shape({1, 1, 1}), &ico, GridKind::Box, "Box Grid"},
      {{Shape::RoundBox{{1, 1, 1}, 0.1f}}, &uv, GridKind::Box, "Box Grid"},
      {cylinder_shape(1, 1), &uv, GridKind::Cylinder, "Cylinder Grid"},
      {{Shape::Capsule{1, 2}}, &uv, GridKind::Cylinder, "Cylinder Grid"},
      {{Shape::Cone{1, 2}}, &uv, GridKind::Cylinder, "Cylinder Grid"},
      {torus_shape(2, 0.5f), &uv, GridKind::Torus, "Torus Grid"},
      {{Shape::Plane{}}, &uv, std::nullopt, ""},
      {{Shape::Prism{6, 2, 3}}, &uv, std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shape.kind());
    EXPECT_EQ(grid_kind(c.shape, c.grid->sphere_mode), c.kind);
    std::optional<GridSnap> s = snap_to_surface_grid({0.3f, 0.2f, 0.9f}, {0, 0, 1}, Affine::identity(), c.shape, *c.grid);
    std::optional<SurfaceGridGpu> g = pack_surface_grid(Affine::identity(), 0, 1, c.shape, *c.grid, false, 1.0f);
    // Plane and Prism have no grid kind, and then both snapping and packing return nothing.
    EXPECT_EQ(s.has_value(), c.kind.has_value());
    EXPECT_EQ(g.has_value(), c.kind.has_value());
    if (s) {
      EXPECT_EQ(s->name, c.name);
    }
    if (g) {
      // The third info word holds the kind's numeric value.
      EXPECT_EQ(g->info[2], static_cast<uint32_t>(*c.kind));
    }
  }
  EXPECT_EQ(UV_SPHERE_GRID_NAME.size(), 14u);
  EXPECT_EQ(ICOSPHERE_GRID_NAME.size(), 14u);
}

TEST(SurfaceGrid, UvSphereSnapsToMeridiansAndRings) {
  // 4 segments, 2 rings: longitude to multiples of 90°, colatitude to 0°, 90°, 180°.
  float lon = 30 * kDegToRad, colat = 60 * kDegToRad;
  // The point at longitude 30° and colatitude 60° snaps to longitude 0° and colatitude 90°, the
  // equator point (3, 0, 0).
  glm::vec3 p = 3.0f * glm::vec3(std::sin(colat) * std::cos(lon), std::sin(colat) * std::sin(lon), std::cos(colat));
  GridSnap s = snap(p, glm::normalize(p), sphere_shape(3), grid_with(4, 2));
  expect_vec_near(s.point, {3, 0, 0});
  expect_vec_near(s.normal, {1, 0, 0});

  // The centre snaps to the top pole.
  s = snap({0, 0, 0}, {1, 0, 0}, sphere_shape(3), grid_with(16, 8));
  expect_vec_near(s.point, {0, 0, 3});
  expect_vec_near(s.normal, {0, 0, 1});

  // Rings 0 and 1 still give two rings: poles and equator only.
  for (uint32_t rings : {0u, 1u}) {
    for (const glm::vec3& d : random_directions(50, rings + 1)) {
      GridSnap r = snap(2.0f * d, d, sphere_shape(2), grid_with(8, rings));
      // Every snap lands on z = 0 or on a pole.
      EXPECT_TRUE(std::fabs(r.point.z) < 1e-5f || std::fabs(std::fabs(r.point.z) - 2.0f) < 1e-5f) << r.point.z;
    }
  }
}

TEST(SurfaceGrid, EllipsoidSnapsStayOnTheSurfaceWithItsNormal) {
  glm::vec3 radii(2, 3, 4);
  for (SphereMode mode : {SphereMode::UvSphere, SphereMode::Icosphere}) {
    for (const glm::vec3& d : random_directions(40, 11)) {
      GridSnap s = snap(radii * d, d, {Shape::Ellipsoid{radii}}, grid_with(12, 6, mode));
      glm::vec3 q = s.point / radii;
      // (p / radii)² summing to 1 puts the point on the ellipsoid. The normal is the gradient p /
      // radii², normalised.
      EXPECT_NEAR(glm::dot(q, q), 1.0f, 1e-5f);
      expect_vec_near(s.normal, glm::normalize(s.point / (radii * radii)));
    }
  }
}

TEST(SurfaceGrid, WorldPlacementIsUndoneAndReapplied) {
  Transform t;
  t.translation = {10, -5, 3};
  t.rotation_deg = {30, 40, 50};
  t.scale = 2;
  Affine world = transform_matrix(t);
  SurfaceGrid g = grid_with(6, 4);
  for (const glm::vec3& d : random_directions(20, 5)) {
    glm::vec3 p = world.apply(1.5f * d);
    // World snapping must equal snapping the local point and then applying the transform.
    GridSnap w = snap(p, glm::normalize(world.apply_dir(d)), sphere_shape(1.5f), g, world);
    GridSnap local = snap_sphere_grid(1.5f * d, glm::vec3(1.5f), g);
    expect_vec_near(w.point, world.apply(local.point), 1e-4f);
    expect_vec_near(w.normal, glm::normalize(world.apply_dir(local.normal)), 1e-5f);
    // The local radius 1.5 times the scale 2 gives a distance of 3 from the translation.
    EXPECT_NEAR(glm::length(w.point - t.translation), 3.0f, 1e-4f);
  }
}

TEST(SurfaceGrid, IcosphereLevelsAndVertices) {
  auto is_vertex = [](const glm::vec3& v) {
    for (const glm::vec3& c : ICO_VERTICES)
      if (glm::length(v - c) < 1e-5f) return true;
    return false;
  };
  // Level 0 acts as level 1: every direction lands on an icosahedron vertex.
  for (uint32_t level : {0u, 1u}) {
    SurfaceGrid g = grid_with(16, 8, SphereMode::Icosphere);
    g.ico_subdiv = level;
    // The frequency is 2^(level − 1), with levels clamped to 1 through 5: levels 0 and 1 give 1, 3
    // gives 4 and 5 or 7 give 16.
    EXPECT_EQ(icosphere_frequency(g), 1u);
    for (const glm::vec3& d : random_directions(200, 3)) {
      GridSnap s = snap(d, d, sphere_shape(1), g);
      EXPECT_TRUE(is_vertex(s.point)) << s.point.x << " " << s.point.y << " " << s.point.z;
    }
  }
  // Frequency 2: vertices and edge midpoints, each on the unit sphere.
  std::vector<glm::vec3> points(ICO_VERTICES.begin(), ICO_VERTICES.end());
  for (const auto& f : ICO_FACES)
    for (int e = 0; e < 3; ++e) points.push_back(glm::normalize(ICO_VERTICES[f[e]] + ICO_VERTICES[f[(e + 1) % 3]]));
  for (const glm::vec3& d : random_directions(200, 4)) {
    glm::vec3 r = snap_icosphere_grid(d, 2);
    bool known = false;
    for (const glm::vec3& c : points) known = known || glm::length(r - c) < 1e-5f;
    EXPECT_TRUE(known);
  }
  // Vertices stay put at every frequency; level 7 acts as level 5.
  for (uint32_t n : {1u, 2u, 4u, 8u, 16u})
    for (const glm::vec3& v : ICO_VERTICES) expect_vec_near(snap_icosphere_grid(3.0f * v, n), v);
  SurfaceGrid l5 = grid_with(16, 8, SphereMode::Icosphere), l7 = l5;
  l5.ico_subdiv = 5;
  l7.ico_subdiv = 7;
  EXPECT_EQ(icosphere_frequency(l7), 16u);
  for (const glm::vec3& d : random_directions(50, 9)) {
    EXPECT_EQ(snap(d, d, sphere_shape(1), l7).point, snap(d, d, sphere_shape(1), l5).point);
    // Higher frequencies land nearer.
    EXPECT_GT(glm::dot(snap_icosphere_grid(d, 16), d), 0.99f);
  }
  // The centre snaps from the direction (0, 0, 1); a zero direction gives (0, 0, 1).
  expect_vec_near(snap({0, 0, 0}, {0, 0, 1}, sphere_shape(2), l5).point, 2.0f * snap_icosphere_grid({0, 0, 1}, 16));
  EXPECT_EQ(snap_icosphere_grid({0, 0, 0}, 4), glm::vec3(0, 0, 1));
}

TEST(SurfaceGrid, BoxSnapsOnTheFaceOfTheLargestNormalComponent) {
  SurfaceGrid g;
  // The sizes are full extents, so the half sizes are 5, 3 and 2. Lines run from −half in steps of
  // size / cuts.
  g.box_cuts = {4, 3, 2};  // size 10 × 6 × 4: steps 2.5, 2, 2
  Shape b = box_shape({10, 6, 4});
  struct Case {
    glm::vec3 p, n, offset, want;
  };
  const Case cases[] = {
      {{5, 1.4f, -1.3f}, {1, 0, 0}, {0, 0, 0}, {5, 1, -2}},
      {{5, 1.4f, -1.3f}, {0.6f, 0.6f, 0.3f}, {0, 0, 0}, {5, 1, -2}},           // tie: X before Y
      {{3.6f, 3, 0.9f}, {0.3f, 0.6f, 0.6f}, {0, 0, 0}, {2.5f, 3, 0}},          // tie: Y before Z
      {{-1.1f, 2.9f, -2}, {0, 0, -1}, {0, 0.5f, 0}, {0, 3, -2}},               // offset line 3.5 kept on the face
      {{-4.9f, -2.95f, 1.7f}, {0, 0, 1}, {0.3f, 0, 0}, {-4.7f, -3, 1.7f}},     // line at -4.7 from the offset
      {{4.9f, -2.95f, 2}, {0, 0, 1}, {1.0f, 0, 0}, {5, -3, 2}},                // 5.5 is clamped to the half size
  };
  for (const Case& c : cases) {
    g.box_offset = c.offset;
    GridSnap s = snap(c.p, c.n, b, g);
    expect_vec_near(s.point, c.want);
    // The returned normal is the caller's normal, normalised, not the face normal.
    expect_vec_near(s.normal, glm::normalize(c.n));
    EXPECT_EQ(s.name, "Box Grid");
  }
  // Cuts 0 count as 1 (lines at the edges only); a negative size counts as its magnitude.
  g.box_offset = {0, 0, 0};
  g.box_cuts = {0, 0, 0};
  // With one cut per axis only the edge lines remain: y 1.2 goes to 3 and z −0.5 goes to −2.
  expect_vec_near(snap({5, 1.2f, -0.5f}, {1, 0, 0}, b, g).point, {5, 3, -2});
  g.box_cuts = {4, 3, 2};
  expect_vec_near(snap({5, 1.4f, -1.3f}, {1, 0, 0}, box_shape({-10, -6, 4}), g).point, {5, 1, -2});
  expect_vec_near(snap({5, 1.4f, -1.3f}, {1, 0, 0}, {Shape::RoundBox{{10, 6, 4}, 0.5f}}, g).point, {5, 1, -2});
}

TEST(SurfaceGrid, CylinderSidesAndCaps) {
  Shape c = cylinder_shape(2, 6);
  float a = 40 * kDegToRad;
  // Side: 4 segments (90°), 3 rings (z lines every 2 from -3).
  GridSnap s = snap({2 * std::cos(a), 2 * std::sin(a), 1.2f}, {std::cos(a), std::sin(a), 0}, c, grid_with(4, 3));
  // With 4 segments, 40° snaps to 0°. With 3 rings the z lines sit at −3, −1, 1 and 3, so 1.2 goes
  // to 1.
  expect_vec_near(s.point, {2, 0, 1});
  expect_vec_near(s.normal, {1, 0, 0});

  // Cap: 4 rings put circles every 0.5 from the axis, never beyond the radius.
  s = snap({1.3f, 0, 3}, {0, 0, 1}, c, grid_with(4, 4));
  expect_vec_near(s.point, {1.5f, 0, 3});
  expect_vec_near(s.normal, {0, 0, 1});
  s = snap({0, 2.4f, 3}, {0, 0, 1}, c, grid_with(4, 4));
  expect_vec_near(s.point, {0, 2, 3});

  // |normal z| of exactly 0.7 is a side, just above it a cap.
  float x = 0.71414284f;
  while (std::sqrt(x * x + 0.7f * 0.7f) != 1.0f) x = std::nextafter(x, 1.0f);
  s = snap({1.3f, 0, 2.5f}, {x, 0, 0.7f}, c, grid_with(4, 3));
  // The side snap returns the side's own normal, not the caller's.
  EXPECT_EQ(s.normal, glm::vec3(1, 0, 0));
  s = snap({1.3f, 0, 2.5f}, {x, 0, 0.7001f}, c, grid_with(4, 3));
  EXPECT_NE(s.normal, glm::vec3(1, 0, 0));
  // With 3 rings the cap circles are 2/3 apart, so 1.3 goes to 4/3. z keeps its value and is not
  // moved to the cap height.
  expect_vec_near(s.point, {4.0f / 3.0f, 0, 2.5f});

  // Capsule and cone follow the same rule with their own sizes.
  for (const Shape& other : {Shape{Shape::Capsule{2, 6}}, Shape{Shape::Cone{2, 6}}}) {
    GridSnap o = snap({2 * std::cos(a), 2 * std::sin(a), 1.2f}, {std::cos(a), std::sin(a), 0}, other, grid_with(4, 3));
    expect_vec_near(o.point, {2, 0, 1});
    EXPECT_EQ(o.name, "Cylinder Grid");
  }
}

TEST(SurfaceGrid, TorusSnapsAroundTheAxisAndTheTube) {
  float phi = 50 * kDegToRad, theta = 100 * kDegToRad;
  glm::vec3 p((5 + std::cos(theta)) * std::cos(phi), (5 + std::cos(theta)) * std::sin(phi), std::sin(theta));
  GridSnap s = snap(p, {0, 0, 1}, torus_shape(5, 1), grid_with(8, 4));
  float c45 = std::cos(45 * kDegToRad);
  // With 8 segments, 50° snaps to 45°. With 4 rings, the tube angle 100° snaps to 90°, the top of
  // the tube at height 1.
  expect_vec_near(s.point, {5 * c45, 5 * c45, 1});
  expect_vec_near(s.normal, {0, 0, 1});
  // Anywhere, the snapped point lies on the tube.
  for (const glm::vec3& d : random_directions(40, 21)) {
    GridSnap r = snap(6.0f * d, d, torus_shape(5, 1), grid_with(12, 6));
    float ring = std::sqrt(r.point.x * r.point.x + r.point.y * r.point.y) - 5.0f;
    // (distance from the axis − 5)² + z² = 1² puts the point on the tube of minor radius 1.
    EXPECT_NEAR(ring * ring + r.point.z * r.point.z, 1.0f, 1e-4f);
  }
}

TEST(SurfaceGrid, ADegenerateNormalReturnsTheCallersNormal) {
  // A matrix that maps every direction to zero: no normal survives it.
  Affine singular;
  singular.x = singular.y = singular.z = {0, 0, 0};
  glm::vec3 n(0.2f, 0.3f, 0.9f);
  for (const Shape& s : {sphere_shape(1), box_shape({1, 1, 1}), cylinder_shape(1, 1), torus_shape(2, 0.5f)}) {
    std::optional<GridSnap> r = snap_to_surface_grid({0.5f, 0.5f, 0.5f}, n, singular, s, SurfaceGrid{});
    ASSERT_TRUE(r);
    // The normal comes back unchanged, without normalising.
    EXPECT_EQ(r->normal, n);
  }
}

TEST(SurfaceGrid, PackedRecordsByKind) {
  Transform t;
  t.translation = {1, 2, 3};
  t.rotation_deg = {0, 0, 90};
  t.scale = 2;
  Affine world = transform_matrix(t);
  SurfaceGrid g = grid_with(100, 0);
  // Cuts of 0, 5 and 99 pack as 1, 5 and 64: zero is raised to 1 and large counts are capped at
  // 64.
  g.box_cuts = {0, 5, 99};
  g.box_offset = {0.5f, -1, 2};
  g.ico_subdiv = 3;
  struct Case {
    Shape shape;
    SphereMode mode;
    uint32_t kind;
    std::array<float, 4> dims, grid_a, grid_b;
  };
  const Case cases[] = {
      {box_shape({4, 0, -1}), SphereMode::UvSphere, 1, {4, 0.001f, 0.001f, 0}, {1, 5, 64, 0}, {0.5f, -1, 2, 0.7f}},
      {sphere_shape(0), SphereMode::UvSphere, 2, {0.001f, 0.001f, 0.001f, 0}, {64, 2, 0, 0}, {0, 0, 0, 0.7f}},
      {sphere_shape(3), SphereMode::Icosphere, 3, {3, 3, 3, 0}, {0, 0, 4, 0}, {0, 0, 0, 0.7f}},
      {{Shape::Ellipsoid{{1, 2, 3}}}, SphereMode::UvSphere, 2, {1, 2, 3, 0}, {64, 2, 0, 0}, {0, 0, 0, 0.7f}},
      {{Shape::Cone{2, 5}}, SphereMode::UvSphere, 4, {2, 5, 0, 0}, {64, 1, 0, 0}, {0, 0, 0, 0.7f}},
      {torus_shape(4, 1), SphereMode::UvSphere, 5, {4, 1, 0, 0}, {64, 3, 0, 0}, {0, 0, 0, 0.7f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    g.sphere_mode = c.mode;
    std::optional<SurfaceGridGpu> r = pack_surface_grid(world, 7, 9, c.shape, g, true, 0.7f);
    ASSERT_TRUE(r);
    // info holds the two ids passed in, the kind, then 1 or 0 for the flag.
    EXPECT_EQ(r->info[0], 7u);
    EXPECT_EQ(r->info[1], 9u);
    EXPECT_EQ(r->info[2], c.kind);
    EXPECT_EQ(r->info[3], 1u);
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(r->dims[i], c.dims[i]) << i;
      EXPECT_EQ(r->grid_a[i], c.grid_a[i]) << i;
      EXPECT_EQ(r->grid_b[i], c.grid_b[i]) << i;
    }
    // The three rows map world points back to local ones.
    glm::vec3 local(0.3f, -1.2f, 2.5f), w = world.apply(local);
    // The three rows form the top of the inverse world matrix.
    const float* rows[3] = {r->inv0, r->inv1, r->inv2};
    for (int i = 0; i < 3; ++i)
      EXPECT_NEAR(rows[i][0] * w.x + rows[i][1] * w.y + rows[i][2] * w.z + rows[i][3], local[i], 1e-5f);
  }
  // A false flag packs 0 into the fourth info word.
  EXPECT_EQ(pack_surface_grid(world, 0, 1, sphere_shape(1), g, false, 1.0f)->info[3], 0u);
  EXPECT_FALSE(pack_surface_grid(world, 0, 1, {Shape::Plane{}}, g, true, 1.0f));
  EXPECT_FALSE(pack_surface_grid(world, 0, 1, {Shape::Prism{}}, g, true, 1.0f));
}

}  // namespace
}  // namespace kvx
