#include "viewport/camera.h"

#include <cmath>

#include <glm/geometric.hpp>
#include <glm/matrix.hpp>

#include "base/numeric.h"

namespace kvx {

namespace {

// Unit vector from the target towards the eye.
glm::vec3 orbit_direction(const Camera& c) {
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
  f.right = try_normalize(glm::cross(f.forward, glm::vec3(0, 0, 1))).value_or(glm::vec3(1, 0, 0));
  f.up = try_normalize(glm::cross(f.right, f.forward)).value_or(glm::vec3(0, 0, 1));
  return f;
}

glm::mat4 view_matrix(const Camera& camera) {
  const glm::vec3 dir = orbit_direction(camera);
  const glm::vec3 eye = camera.target + camera.distance * dir;
  const glm::vec3 f = -dir;
  glm::vec3 up(0, 0, 1);
  if (std::fabs(camera.pitch) > VIEW_UP_PITCH_LIMIT) {
    // Looking (almost) straight up or down: +Z made perpendicular to the view.
    const glm::vec3 r = try_normalize(glm::cross(f, up)).value_or(glm::vec3(1, 0, 0));
    up = try_normalize(glm::cross(r, f)).value_or(glm::vec3(0, 0, 1));
  }
  const glm::vec3 s = glm::normalize(glm::cross(f, up));
  const glm::vec3 u = glm::cross(s, f);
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
    const float near = std::fmax(0.002f * camera.distance, 0.01f);
    const float a = std::fmax(aspect, 0.001f);
    const float half = camera.fov_y / 2.0f;
    const float c = std::cos(half) / std::sin(half);
    p[0][0] = c / a;
    p[1][1] = c;
    p[2][2] = far / (near - far);
    p[3][2] = near * far / (near - far);
    p[2][3] = -1.0f;
  } else {
    const float h = camera.distance * std::tan(camera.fov_y / 2.0f);
    const float w = aspect * h;
    p[0][0] = 1.0f / w;
    p[1][1] = 1.0f / h;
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
  if (!(clip.w > 1e-6f)) return std::nullopt;
  return viewport.min + viewport.size * glm::vec2(0.5f + 0.5f * clip.x / clip.w, 0.5f - 0.5f * clip.y / clip.w);
}

Ray pointer_ray(const Camera& camera, const ViewRect& viewport, const glm::vec2& pos) {
  // A rectangle without width or height maps every position to its middle.
  const glm::vec2 size(std::fmax(viewport.size.x, 1.0f), std::fmax(viewport.size.y, 1.0f));
  const float nx = (pos.x - viewport.min.x) / size.x * 2.0f - 1.0f;
  const float ny = 1.0f - (pos.y - viewport.min.y) / size.y * 2.0f;
  const glm::mat4 inv = glm::inverse(view_projection(camera, aspect_of(viewport)));
  const glm::vec4 n = inv * glm::vec4(nx, ny, 0.0f, 1.0f);
  const glm::vec4 f = inv * glm::vec4(nx, ny, 1.0f, 1.0f);
  const glm::vec3 near_p = glm::vec3(n) / n.w;
  const glm::vec3 far_p = glm::vec3(f) / f.w;
  Ray r;
  r.origin = near_p;
  r.dir = try_normalize(far_p - near_p).value_or(camera_frame(camera).forward);
  return r;
}

float pixel_world_size(const Camera& camera, const ViewRect& viewport, const glm::vec3& p) {
  const float span = 2.0f * std::tan(camera.fov_y / 2.0f) / std::fmax(viewport.size.y, 1.0f);
  if (camera.ortho) return camera.distance * span;
  const CameraFrame f = camera_frame(camera);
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
  if (!(std::fabs(denom) >= 1e-4f)) return std::nullopt;
  const glm::vec3 w = axis_origin - ray_origin;
  return (b * glm::dot(ray_dir, w) - glm::dot(axis_dir, w)) / denom;
}

glm::vec3 snap_value(const glm::vec3& p, int axis, float step) {
  glm::vec3 r = p;
  for (int i = 0; i < 3; ++i)
    if (axis == 3 || axis == i) r[i] = round_away(p[i] / step) * step;
  return r;
}

std::optional<glm::vec3> ray_plane_hit(const glm::vec3& ray_origin, const glm::vec3& ray_dir,
                                       const glm::vec3& plane_point, const glm::vec3& plane_normal) {
  const float e = glm::dot(plane_normal, ray_dir);
  if (!(std::fabs(e) >= 1e-6f)) return std::nullopt;
  const float t = glm::dot(plane_normal, plane_point - ray_origin) / e;
  if (!(t > 0.0f)) return std::nullopt;
  return ray_origin + t * ray_dir;
}

float rotate_drag_angle(const glm::vec3& centre, const glm::vec3& start, const glm::vec3& axis,
                        const glm::vec3& hit) {
  const glm::vec3 v = try_normalize(hit - centre).value_or(glm::vec3(0));
  return std::atan2(glm::dot(glm::cross(start, v), axis), glm::dot(start, v));
}

AffineParts decompose_affine(const Affine& a) {
  AffineParts parts;
  const float det = determinant(a);
  parts.scale = {glm::length(a.x), glm::length(a.y), glm::length(a.z)};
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
