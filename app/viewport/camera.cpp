/*
 * Orbit-camera geometry for the viewport: the eye, basis and view-projection matrix from yaw,
 * pitch, distance and target, plus screen projection, pointer rays and the helpers gizmo drags
 * use. Each screen conversion rebuilds view_projection with the viewport's aspect, so projection
 * and rays agree. Orthographic pointer rays are moved from the near plane to where the view meets
 * the scene box or a given point.
 */
#include "viewport/camera.h"

#include <cmath>

#include <glm/geometric.hpp>
#include <glm/matrix.hpp>

#include "base/numeric.h"

namespace kvx {

namespace {

// Unit vector from the target towards the eye.
glm::vec3 orbit_direction(const Camera& c) {
  // These are spherical angles with Z up. With yaw 0 and pitch 0 the eye sits at target + distance
  // * (1, 0, 0).
  const float cp = std::cos(c.pitch);
  return {cp * std::cos(c.yaw), cp * std::sin(c.yaw), std::sin(c.pitch)};
}

glm::vec4 transform(const glm::mat4& m, const glm::vec3& p) { return m * glm::vec4(p, 1.0f); }

}  // namespace

bool is_finite(const glm::vec2& v) { return std::isfinite(v.x) && std::isfinite(v.y); }
bool is_finite(const glm::vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
bool is_finite(const Transform& t) {
  const Quat& q = t.base_rotation;
  return is_finite(t.translation) && is_finite(t.rotation_deg) && std::isfinite(t.scale) && std::isfinite(q.x) &&
         std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w);
}

std::optional<glm::vec3> try_normalize(const glm::vec3& v) {
  const float len = glm::length(v);
  if (!(len > 0.0f) || !std::isfinite(len)) return std::nullopt;
  const glm::vec3 n = v / len;
  return is_finite(n) ? std::optional(n) : std::nullopt;
}

CameraFrame camera_frame(const Camera& camera) {
  CameraFrame f;
  const glm::vec3 dir = orbit_direction(camera);
  f.eye = camera.target + camera.distance * dir;
  f.forward = -dir;
  // When forward is parallel to +Z the cross product vanishes and +X stands in for right. The
  // frame stays orthogonal: up then comes out as (0, 1, 0).
  f.right = try_normalize(glm::cross(f.forward, glm::vec3(0, 0, 1))).value_or(glm::vec3(1, 0, 0));
  f.up = try_normalize(glm::cross(f.right, f.forward)).value_or(glm::vec3(0, 0, 1));
  return f;
}

glm::mat4 view_matrix(const Camera& camera) {
  const glm::vec3 dir = orbit_direction(camera);
  const glm::vec3 eye = camera.target + camera.distance * dir;
  const glm::vec3 f = -dir;
  glm::vec3 up(0, 0, 1);
  // Past this pitch, +Z is replaced by an up vector orthogonal to the view, so the normalize below
  // never divides a near-zero cross product.
  if (std::fabs(camera.pitch) > VIEW_UP_PITCH_LIMIT) {
    // Looking (almost) straight up or down: +Z made perpendicular to the view.
    const glm::vec3 r = try_normalize(glm::cross(f, up)).value_or(glm::vec3(1, 0, 0));
    up = try_normalize(glm::cross(r, f)).value_or(glm::vec3(0, 0, 1));
  }
  const glm::vec3 s = glm::normalize(glm::cross(f, up));
  const glm::vec3 u = glm::cross(s, f);
  // The rows hold the right, up and backward axes, and the last column moves the eye to the
  // origin. This is a right-handed look-at with the camera facing -Z.
  glm::mat4 m(1.0f);  // m[column][row]
  m[0][0] = s.x;
  m[1][0] = s.y;
  m[2][0] = s.z;
  m[0][1] = u.x;
  m[1][1] = u.y;
  m[2][1] = u.z;
  m[0][2] = -f.x;
  m[1][2] = -f.y;
  m[2][2] = -f.z;
  m[3][0] = -glm::dot(s, eye);
  m[3][1] = -glm::dot(u, eye);
  m[3][2] = glm::dot(f, eye);
  return m;
}

glm::mat4 view_projection(const Camera& camera, float aspect) {
  const float far = 200.0f * camera.distance + 5000.0f;
  glm::mat4 p(0.0f);
  if (!camera.ortho) {
    // The near plane is 0.2% of the distance but never below 0.01; at distance 10 it is 0.02.
    const float near = std::fmax(0.002f * camera.distance, 0.01f);
    const float a = std::fmax(aspect, 0.001f);
    const float half = camera.fov_y / 2.0f;
    const float c = std::cos(half) / std::sin(half);
    p[0][0] = c / a;
    p[1][1] = c;
    // Depth in z/w runs from 0 at the near plane to 1 at the far plane, which is the range
    // pixel_line unprojects with.
    p[2][2] = far / (near - far);
    p[3][2] = near * far / (near - far);
    p[2][3] = -1.0f;
  } else {
    const float h = camera.distance * std::tan(camera.fov_y / 2.0f);
    const float w = aspect * h;
    p[0][0] = 1.0f / w;
    p[1][1] = 1.0f / h;
    // z/w = 0.5 - z/(2 far), so view depth -far maps to 1 and +far maps to 0. The depth range
    // therefore reaches as far behind the eye as in front of it.
    p[2][2] = -1.0f / (2.0f * far);
    p[3][2] = 0.5f;
    p[3][3] = 1.0f;
  }
  return p * view_matrix(camera);
}

namespace {
float aspect_of(const ViewRect& r) { return r.size.x / std::fmax(r.size.y, 1.0f); }
}  // namespace

std::optional<glm::vec2> project_to_screen(const Camera& camera, const ViewRect& viewport, const glm::vec3& p) {
  const glm::vec4 clip = transform(view_projection(camera, aspect_of(viewport)), p);
  // Points on or behind the eye plane, or with a NaN w, have no screen position. In the
  // orthographic view w is 1.
  if (!(clip.w > 1e-6f)) return std::nullopt;
  return viewport.min + viewport.size * glm::vec2(0.5f + 0.5f * clip.x / clip.w, 0.5f - 0.5f * clip.y / clip.w);
}

namespace {

// The ray through a screen position from the near plane; for the orthographic
// view also the pixel's point on the eye plane and how far the view reaches
// before and behind it (half the near-to-far length).
struct PixelLine {
  Ray ray;
  glm::vec3 eye_point{0};
  float back = 0;
};

PixelLine pixel_line(const Camera& camera, const ViewRect& viewport, const glm::vec2& pos) {
  // A rectangle without width or height maps every position to its middle.
  const glm::vec2 size(std::fmax(viewport.size.x, 1.0f), std::fmax(viewport.size.y, 1.0f));
  const float nx = (pos.x - viewport.min.x) / size.x * 2.0f - 1.0f;
  const float ny = 1.0f - (pos.y - viewport.min.y) / size.y * 2.0f;
  const glm::mat4 inv = glm::inverse(view_projection(camera, aspect_of(viewport)));
  // Unprojecting depths 0 and 1 gives the pixel's points on the near and far planes.
  const glm::vec4 n = inv * glm::vec4(nx, ny, 0.0f, 1.0f);
  const glm::vec4 f = inv * glm::vec4(nx, ny, 1.0f, 1.0f);
  const glm::vec3 near_p = glm::vec3(n) / n.w;
  const glm::vec3 far_p = glm::vec3(f) / f.w;
  const CameraFrame frame = camera_frame(camera);
  PixelLine line;
  line.ray.origin = near_p;
  line.ray.dir = try_normalize(far_p - near_p).value_or(frame.forward);
  if (camera.ortho) {
    // The eye plane's point from the pixel's offset, as the picture finds it:
    // through the eye rather than the inverse matrix, whose depth terms are
    // as large as the near plane is far.
    const float pixel = 2.0f * std::tan(camera.fov_y / 2.0f) * camera.distance / size.y;
    const glm::vec2 off = (pos - viewport.min - 0.5f * size) * pixel;
    line.eye_point = frame.eye + off.x * frame.right - off.y * frame.up;
    // The near-to-far length is 2 far for the orthographic matrix, so back equals the view's reach
    // on each side of the eye plane.
    line.back = 0.5f * glm::length(far_p - near_p);
  }
  return line;
}

// The orthographic ray from `start` along it, measured from the eye plane
// (within the view's reach), seeing back to the near plane.
Ray ortho_ray_from(const PixelLine& line, float start) {
  if (!std::isfinite(start) || !std::isfinite(line.back) || !is_finite(line.eye_point)) return line.ray;
  start = clampf(start, -line.back, line.back);
  Ray r;
  r.dir = line.ray.dir;
  r.origin = line.eye_point + start * r.dir;
  // min_t is negative, so hits behind the origin count back to the near plane, which lies back +
  // start behind it.
  r.min_t = -line.back - start;
  return is_finite(r.origin) ? r : line.ray;
}

// Entry and exit distances of a ray through a box; an axis the ray runs along
// limits nothing (its NaN is passed over).
glm::vec2 ray_box(const glm::vec3& ro, const glm::vec3& rd, const glm::vec3& lo, const glm::vec3& hi) {
  float entry = -INFINITY, exit = INFINITY;
  for (int i = 0; i < 3; ++i) {
    // With rd[i] = 0 and the origin outside that slab, both t values are the same infinity, entry
    // exceeds exit and the box is missed. With the origin inside, the t values are infinite in
    // opposite directions and limit nothing.
    const float inv = 1.0f / rd[i];
    const float t0 = (lo[i] - ro[i]) * inv, t1 = (hi[i] - ro[i]) * inv;
    entry = std::fmax(entry, std::fmin(t0, t1));
    exit = std::fmin(exit, std::fmax(t0, t1));
  }
  return {entry, exit};
}

// The picture's padding of the scene box.
constexpr float kSceneBoxPad = 0.01f;

}  // namespace

Ray pointer_ray(const Camera& camera, const ViewRect& viewport, const glm::vec2& pos, const Bounds& scene) {
  const PixelLine line = pixel_line(camera, viewport, pos);
  if (!camera.ortho || scene.kind != BoundsKind::Finite) return line.ray;
  const glm::vec2 e = ray_box(line.eye_point, line.ray.dir, scene.min - kSceneBoxPad, scene.max + kSceneBoxPad);
  // The test is negated so that a NaN distance also counts as a miss and keeps the near-plane ray.
  if (!(e.x <= e.y)) return line.ray;
  return ortho_ray_from(line, e.x);
}

Ray pointer_ray_level_with(const Camera& camera, const ViewRect& viewport, const glm::vec2& pos, const glm::vec3& p) {
  const PixelLine line = pixel_line(camera, viewport, pos);
  if (!camera.ortho) return line.ray;
  return ortho_ray_from(line, glm::dot(p - line.eye_point, line.ray.dir));
}

float pixel_world_size(const Camera& camera, const ViewRect& viewport, const glm::vec3& p) {
  // This is the world size of one pixel at depth 1: 2 tan(fov/2) over the rows. A 90-degree fov
  // over 500 rows gives 0.004.
  const float span = 2.0f * std::tan(camera.fov_y / 2.0f) / std::fmax(viewport.size.y, 1.0f);
  if (camera.ortho) return camera.distance * span;
  const CameraFrame f = camera_frame(camera);
  // The size scales with p's depth in front of the eye, floored at 0.001 so a point behind the eye
  // still gets a positive size.
  return std::fmax(glm::dot(f.forward, p - f.eye), 0.001f) * span;
}

std::array<RingPoint, 65> gizmo_rings(const Camera& camera, const ViewRect& viewport, const glm::vec3& centre,
                                      int axis, float radius) {
  constexpr float kTau = 6.2831855f;
  const glm::mat4 vp = view_projection(camera, aspect_of(viewport));
  std::array<RingPoint, 65> ring{};
  for (int i = 0; i <= 64; ++i) {
    const float a = kTau * static_cast<float>(i) / 64.0f;
    const float c = std::cos(a), s = std::sin(a);
    // Axes 0, 1 and 2 draw the circle in the plane normal to X, Y and Z respectively.
    glm::vec3 off = axis == 0 ? glm::vec3(0, c, s) : axis == 1 ? glm::vec3(s, 0, c) : glm::vec3(c, s, 0);
    const glm::vec4 clip = transform(vp, centre + radius * off);
    RingPoint& r = ring[static_cast<size_t>(i)];
    r.in_front = clip.w > 1e-6f;
    if (r.in_front)
      r.screen = viewport.min + viewport.size * glm::vec2(0.5f + 0.5f * clip.x / clip.w, 0.5f - 0.5f * clip.y / clip.w);
  }
  return ring;
}

std::optional<float> closest_on_ray(const glm::vec3& axis_origin, const glm::vec3& axis_dir,
                                    const glm::vec3& ray_origin, const glm::vec3& ray_dir) {
  const float b = glm::dot(axis_dir, ray_dir);
  const float denom = 1.0f - b * b;
  // Denom is sin² of the angle between the unit directions. Lines closer than about 0.57 degrees,
  // or a NaN denom, give no answer.
  if (!(std::fabs(denom) >= 1e-4f)) return std::nullopt;
  const glm::vec3 w = axis_origin - ray_origin;
  return (b * glm::dot(ray_dir, w) - glm::dot(axis_dir, w)) / denom;
}

glm::vec3 snap_value(const glm::vec3& p, int axis, float step) {
  glm::vec3 r = p;
  // Axis 3 snaps all three coordinates, while 0 to 2 snap only that one. With step 0.5, 1.26
  // becomes 1.5.
  for (int i = 0; i < 3; ++i)
    if (axis == 3 || axis == i) r[i] = round_away(p[i] / step) * step;
  return r;
}

std::optional<glm::vec3> ray_plane_hit(const glm::vec3& ray_origin, const glm::vec3& ray_dir,
                                       const glm::vec3& plane_point, const glm::vec3& plane_normal, float min_t) {
  const float e = glm::dot(plane_normal, ray_dir);
  if (!(std::fabs(e) >= 1e-6f)) return std::nullopt;
  const float t = glm::dot(plane_normal, plane_point - ray_origin) / e;
  // A negative min_t lets an orthographic ray hit behind its origin. A positive min_t is ignored,
  // and any hit in front of the origin counts.
  if (!(t > std::fmin(min_t, 0.0f))) return std::nullopt;
  return ray_origin + t * ray_dir;
}

float rotate_drag_angle(const glm::vec3& centre, const glm::vec3& start, const glm::vec3& axis,
                        const glm::vec3& hit) {
  const glm::vec3 v = try_normalize(hit - centre).value_or(glm::vec3(0));
  // This is the signed angle about axis from start to the hit's direction, taken by atan2 of its
  // sine and cosine parts. A hit at the centre gives 0.
  return std::atan2(glm::dot(glm::cross(start, v), axis), glm::dot(start, v));
}

AffineParts decompose_affine(const Affine& a) {
  AffineParts parts;
  const float det = determinant(a);
  parts.scale = {glm::length(a.x), glm::length(a.y), glm::length(a.z)};
  // A mirroring matrix gets a negative X scale, so the divided columns form a proper rotation.
  if (det < 0.0f) parts.scale.x = -parts.scale.x;
  Affine rot;
  rot.x = parts.scale.x != 0.0f ? a.x / parts.scale.x : a.x;
  rot.y = parts.scale.y != 0.0f ? a.y / parts.scale.y : a.y;
  rot.z = parts.scale.z != 0.0f ? a.z / parts.scale.z : a.z;
  parts.rotation = quat_from_rotation(rot);
  parts.translation = a.t;
  return parts;
}

Affine affine_mul(const Affine& a, const Affine& b) { return a * b; }

}  // namespace kvx
