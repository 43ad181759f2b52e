// Snapping a surface point to the nearest crossing of its node's guide grid.
#include <cmath>

#include <glm/common.hpp>
#include <glm/geometric.hpp>

#include "base/numeric.h"
#include "grid/grid.h"

namespace kvx {

namespace {


// The inverse length is tested instead of the length. A zero length gives infinity and a NaN gives
// NaN, and both are rejected, so a degenerate vector yields zero rather than NaN. Callers detect
// this with dot(d, d).
glm::vec3 normalize_or_zero(const glm::vec3& v) {
  float len = std::sqrt(glm::dot(v, v));
  float inv = 1.0f / len;
  if (!(std::isfinite(inv) && inv > 0.0f)) return glm::vec3(0);
  return v / len;
}

// std::round sends halves away from zero, so v = 0.25 with step 0.5 gives 0.5.
float snap_to_step(float v, float step) { return step * std::round(v / step); }

// Steps are 2π/count. Since atan2 lies in (-π, π], a snapped -π and π land on the same line.
float snap_angle(float angle, uint32_t count) { return snap_to_step(angle, kTwoPi / static_cast<float>(count)); }

// One in-face box coordinate: the nearest line o + k·step measured from the -h
// edge, kept on the face. A negative size counts as its magnitude.
float snap_box_coord(float v, float size, uint32_t cuts, float offset) {
  float s = std::fabs(size);
  float h = s / 2.0f;
  float step = s / static_cast<float>(cuts);
  // cuts is clamped to at least 1, so step fails only for a zero or NaN size, and then the
  // coordinate is just clamped to the face.
  if (!(step > 0.0f)) return clampf(v, -h, h);
  // For size 2, cuts 4 and offset 0: h = 1 and step = 0.5. Then v = 0.3 gives round(2.6) = 3, so r
  // = 1.5 - 1 = 0.5. The clamp drops lines that an offset pushes past the face.
  float r = offset + step * std::round((v - offset + h) / step) - h;
  return clampf(r, -h, h);
}

struct LocalSnap {
  glm::vec3 point, normal;
  std::string_view name;
};

// The face is chosen by the normal's largest absolute component, and a tie keeps the lower axis
// because the comparison is strict. The coordinate along that axis and the normal pass through
// unchanged.
LocalSnap snap_box(const glm::vec3& lp, const glm::vec3& ln, const glm::vec3& size, const SurfaceGrid& grid) {
  glm::vec3 a = glm::abs(ln);
  int axis = 0;
  if (a.y > a[axis]) axis = 1;
  if (a.z > a[axis]) axis = 2;
  glm::uvec3 cuts = box_grid_cuts(grid);
  glm::vec3 p = lp;
  for (int i = 0; i < 3; ++i) {
    if (i == axis) continue;
    p[i] = snap_box_coord(lp[i], size[i], cuts[i], grid.box_offset[i]);
  }
  return {p, ln, BOX_GRID_NAME};
}

LocalSnap snap_cylinder(const glm::vec3& lp, const glm::vec3& ln, float radius, float height, const SurfaceGrid& grid) {
  float R = std::fmax(radius, 0.001f);
  float H = std::fmax(height, 0.001f);
  float k = static_cast<float>(cylinder_rings(grid));
  float r_xy = std::sqrt(lp.x * lp.x + lp.y * lp.y);
  float phi = snap_angle(std::atan2(lp.y, lp.x), cylinder_segments(grid));
  float c = std::cos(phi), s = std::sin(phi);
  // A mostly axial normal means a cap: the snapped angle is kept and the radius snaps to R/k
  // steps, capped at R by fmin. The ring count k also divides the radius.
  if (std::fabs(ln.z) > 0.7f) {
    float step = R / k;
    float rad = std::fmin(R, snap_to_step(r_xy, step));
    return {{c * rad, s * rad, lp.z}, ln, CYLINDER_GRID_NAME};
  }
  float step = H / k;
  // Side heights snap from the bottom edge. With H = 2 and k = 4, step is 0.5, and z = 0.3 gives
  // round(2.6) = 3, so z = 1.5 - 1 = 0.5.
  float z = clampf(step * std::round((lp.z + H / 2.0f) / step) - H / 2.0f, -H / 2.0f, H / 2.0f);
  // The point keeps its own distance from the axis (floored so it never sits on the axis). The
  // normal becomes the radial direction of the snapped angle.
  float r = std::fmax(r_xy, 1e-4f);
  return {{c * r, s * r, z}, {c, s, 0.0f}, CYLINDER_GRID_NAME};
}

LocalSnap snap_torus(const glm::vec3& lp, float major, float minor, const SurfaceGrid& grid) {
  float M = std::fmax(major, 0.001f);
  float m = std::fmax(minor, 0.001f);
  float r_xy = std::sqrt(lp.x * lp.x + lp.y * lp.y);
  float phi = snap_angle(std::atan2(lp.y, lp.x), torus_segments(grid));
  // Theta is measured around the tube circle at distance M in the point's own vertical plane. The
  // point is then rebuilt exactly on the torus, so an off-surface input still lands on the
  // surface.
  float theta = snap_angle(std::atan2(lp.z, r_xy - M), torus_rings(grid));
  float cp = std::cos(phi), sp = std::sin(phi), ct = std::cos(theta), st = std::sin(theta);
  float ring = M + m * ct;
  return {{ring * cp, ring * sp, m * st}, normalize_or_zero({ct * cp, ct * sp, st}), TORUS_GRID_NAME};
}

}  // namespace

// Picks the face whose centroid direction is closest to d, takes d's barycentric coordinates on
// that face by triple products, rounds them to integers summing to n, and returns that lattice
// point normalized.
glm::vec3 snap_icosphere_grid(const glm::vec3& dir, uint32_t n) {
  glm::vec3 d = normalize_or_zero(dir);
  if (glm::dot(d, d) < 1e-6f) return {0, 0, 1};

  size_t best = 0;
  float best_dot = -2.0f;
  for (size_t f = 0; f < ICO_FACES.size(); ++f) {
    const auto& face = ICO_FACES[f];
    glm::vec3 c = glm::normalize(ICO_VERTICES[face[0]] + ICO_VERTICES[face[1]] + ICO_VERTICES[face[2]]);
    float dot = glm::dot(c, d);
    if (dot > best_dot) {
      best_dot = dot;
      best = f;
    }
  }
  const glm::vec3& A = ICO_VERTICES[ICO_FACES[best][0]];
  const glm::vec3& B = ICO_VERTICES[ICO_FACES[best][1]];
  const glm::vec3& C = ICO_VERTICES[ICO_FACES[best][2]];

  float det = glm::dot(A, glm::cross(B, C));
  float bary[3] = {glm::dot(d, glm::cross(B, C)) / det, glm::dot(A, glm::cross(d, C)) / det,
                   glm::dot(A, glm::cross(B, d)) / det};
  float sum = std::fmax(bary[0] + bary[1] + bary[2], 1e-6f);
  float fn = static_cast<float>(n < 1 ? 1 : n);
  float scaled[3];
  int32_t idx[3];
  for (int i = 0; i < 3; ++i) {
    scaled[i] = clampf(bary[i] / sum, 0.0f, 1.0f) * fn;
    idx[i] = sat_i32(std::round(scaled[i]));
  }
  int32_t total = idx[0] + idx[1] + idx[2];
  int32_t want = static_cast<int32_t>(fn);
  // Rounding can miss n. For n = 2, scaled values of (0.67, 0.67, 0.67) round to a total of 3, and
  // the strict comparison gives index 0 the -1, yielding (0, 1, 1).
  if (total != want) {
    int worst = 0;
    float worst_err = -1.0f;
    for (int i = 0; i < 3; ++i) {
      float e = std::fabs(static_cast<float>(idx[i]) - scaled[i]);
      if (e > worst_err) {
        worst_err = e;
        worst = i;
      }
    }
    idx[worst] += want - total;
  }
  return glm::normalize(static_cast<float>(idx[0]) * A + static_cast<float>(idx[1]) * B +
                        static_cast<float>(idx[2]) * C);
}

// Dividing by the radii maps an ellipsoid onto the unit sphere, and the snapped direction is
// scaled back. The normal is d/radii normalized, e.g. radii (2,1,1) and point (2,0,0) give d =
// (1,0,0).
GridSnap snap_sphere_grid(const glm::vec3& local_point, const glm::vec3& radii, const SurfaceGrid& grid) {
  glm::vec3 d = normalize_or_zero(local_point / radii);
  if (glm::dot(d, d) < 1e-6f) d = {0, 0, 1};
  std::string_view name;
  if (grid.sphere_mode == SphereMode::Icosphere) {
    d = snap_icosphere_grid(d, icosphere_frequency(grid));
    name = ICOSPHERE_GRID_NAME;
  } else {
    float lon = snap_angle(std::atan2(d.y, d.x), uv_sphere_segments(grid));
    float colat_step = kPi / static_cast<float>(uv_sphere_rings(grid));
    // The colatitude acos(z) lies in [0, π] and snaps to π/rings steps, so both poles are
    // reachable crossings.
    float colat = clampf(snap_to_step(std::acos(clampf(d.z, -1.0f, 1.0f)), colat_step), 0.0f, kPi);
    float sc = std::sin(colat);
    d = {sc * std::cos(lon), sc * std::sin(lon), std::cos(colat)};
    name = UV_SPHERE_GRID_NAME;
  }
  return {name, radii * d, normalize_or_zero(d / radii)};
}

std::optional<GridSnap> snap_to_surface_grid(const glm::vec3& point, const glm::vec3& normal, const Affine& world,
                                             const Shape& shape, const SurfaceGrid& grid) {
  Affine inv = inverse(world);
  glm::vec3 lp = inv.apply_dir(point - world.t);
  glm::vec3 ln = normalize_or_zero(inv.apply_dir(normal));

  LocalSnap local;
  if (const auto* s = std::get_if<Shape::Sphere>(&shape.v)) {
    // Radii are floored so the division in snap_sphere_grid never divides by zero.
    float r = std::fmax(s->radius, 0.001f);
    GridSnap g = snap_sphere_grid(lp, glm::vec3(r), grid);
    local = {g.point, g.normal, g.name};
  } else if (const auto* e = std::get_if<Shape::Ellipsoid>(&shape.v)) {
    glm::vec3 radii{std::fmax(e->radii.x, 0.001f), std::fmax(e->radii.y, 0.001f), std::fmax(e->radii.z, 0.001f)};
    GridSnap g = snap_sphere_grid(lp, radii, grid);
    local = {g.point, g.normal, g.name};
  } else if (const auto* b = std::get_if<Shape::Box>(&shape.v)) {
    local = snap_box(lp, ln, b->size, grid);
  } else if (const auto* rb = std::get_if<Shape::RoundBox>(&shape.v)) {
    local = snap_box(lp, ln, rb->size, grid);
  } else if (const auto* c = std::get_if<Shape::Cylinder>(&shape.v)) {
    local = snap_cylinder(lp, ln, c->radius, c->height, grid);
  } else if (const auto* cap = std::get_if<Shape::Capsule>(&shape.v)) {
    local = snap_cylinder(lp, ln, cap->radius, cap->height, grid);
  } else if (const auto* cone = std::get_if<Shape::Cone>(&shape.v)) {
    local = snap_cylinder(lp, ln, cone->radius, cone->height, grid);
  } else if (const auto* t = std::get_if<Shape::Torus>(&shape.v)) {
    local = snap_torus(lp, t->major, t->minor, grid);
  } else {
    return std::nullopt;  // Plane, Prism
  }

  GridSnap out;
  out.name = local.name;
  out.point = world.apply(local.point);
  glm::vec3 n = normalize_or_zero(world.apply_dir(local.normal));
  // If the mapped normal collapses to zero, the caller's original normal is returned instead.
  out.normal = glm::dot(n, n) > 1e-6f ? n : normal;
  return out;
}

}  // namespace kvx
