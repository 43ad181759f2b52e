#pragma once
// The orbit camera as matrices, and the small pieces of view geometry that the
// viewport, the gizmo and placing build on. Pure functions: world space is
// right-handed with Z up, lengths in millimetres, angles in radians. Matrices
// are column-major and act on column vectors.
#include <array>
#include <optional>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "ir/program.h"
#include "scene/transform.h"
#include "settings/settings.h"

namespace kvx {

// Beyond this |pitch| the view's up vector is rebuilt from the viewing
// direction instead of +Z (π/2 − 0.0005).
constexpr float VIEW_UP_PITCH_LIMIT = 1.5702964f;

// Values that may have come out of a degenerate matrix or ray, checked before
// they reach a node or the screen.
bool is_finite(const glm::vec2& v);
bool is_finite(const glm::vec3& v);
bool is_finite(const Transform& t);
// v / |v|, or none when v has no usable length (zero, tiny or not finite).
std::optional<glm::vec3> try_normalize(const glm::vec3& v);

// The camera's frame in world space: eye position and unit axes. right is the
// screen's horizontal axis, up its vertical axis, forward the viewing direction.
struct CameraFrame {
  glm::vec3 eye{0}, forward{0, 0, -1}, right{1, 0, 0}, up{0, 0, 1};
};
CameraFrame camera_frame(const Camera& camera);

// Right-handed look-at from the eye to the target.
glm::mat4 view_matrix(const Camera& camera);
// Projection × view; depth runs from 0 (near) to 1 (far).
glm::mat4 view_projection(const Camera& camera, float aspect);

// A screen rectangle in points (y down).
struct ViewRect {
  glm::vec2 min{0}, size{0};
};

struct RingPoint {
  glm::vec2 screen{0};
  bool in_front = false;  // false: behind the camera, not to be drawn or hovered
};
// The rotate gizmo's ring about axis 0, 1 or 2 through `centre`: 65 points,
// the last closing the ring.
std::array<RingPoint, 65> gizmo_rings(const Camera& camera, const ViewRect& viewport, const glm::vec3& centre,
                                      int axis, float radius);

// A ray from a point along a unit direction. The orthographic view also sees
// what lies before the origin, back to min_t (at most 0) along the ray; the
// origin is put where what the ray looks for begins, so that distances from it
// stay small.
struct Ray {
  glm::vec3 origin{0};
  glm::vec3 dir{0, 0, -1};
  float min_t = 0;
};

// Screen geometry of the current view (aspect = width / max(height, 1)).
// The screen position in points of a world point; none when it lies behind
// the camera (clip w at most 1e-6).
std::optional<glm::vec2> project_to_screen(const Camera& camera, const ViewRect& viewport, const glm::vec3& p);
// The world ray under a screen position, as the viewport's picture traces it:
// towards the far plane through the inverse of the view-projection, from the
// near plane in perspective. The orthographic near plane lies far behind the
// eye, where a float carries millimetres only to a few thousandths and a march
// stops within millimetres, so there the ray starts where it enters the
// scene's box (finite bounds, padded as the picture pads them), found from the
// pixel's point on the eye plane; a ray that misses the box, or a scene
// without one, starts at the near plane.
Ray pointer_ray(const Camera& camera, const ViewRect& viewport, const glm::vec2& pos, const Bounds& scene);
// The same ray for handles about a point: in the orthographic view it starts
// level with `p` (the plane through p facing the camera).
Ray pointer_ray_level_with(const Camera& camera, const ViewRect& viewport, const glm::vec2& pos, const glm::vec3& p);
// The world length one screen point covers at the world point p (depth below
// 0.001 counts as 0.001 in perspective).
float pixel_world_size(const Camera& camera, const ViewRect& viewport, const glm::vec3& p);

// Parameter along a unit axis of its closest approach to a unit ray; none when
// the two are parallel.
std::optional<float> closest_on_ray(const glm::vec3& axis_origin, const glm::vec3& axis_dir,
                                    const glm::vec3& ray_origin, const glm::vec3& ray_dir);

// Rounds one component (axis 0..2) or all three (axis 3) to a multiple of
// step, halves away from zero.
glm::vec3 snap_value(const glm::vec3& p, int axis, float step);

// Where the ray meets the plane in front of its origin (beyond min_t along
// it, for the part of an orthographic ray before its origin); none when
// parallel, pointing away or starting in it.
std::optional<glm::vec3> ray_plane_hit(const glm::vec3& ray_origin, const glm::vec3& ray_dir,
                                       const glm::vec3& plane_point, const glm::vec3& plane_normal,
                                       float min_t = 0.0f);

// Signed angle from the unit start vector to the direction of `hit` about the
// unit axis (counter-clockwise seen against the axis is positive).
float rotate_drag_angle(const glm::vec3& centre, const glm::vec3& start, const glm::vec3& axis,
                        const glm::vec3& hit);

// Scale (the x scale carrying the sign of the determinant), rotation and
// translation of an affine map; and the product a·b (b acts first).
struct AffineParts {
  glm::vec3 scale{1};
  Quat rotation;
  glm::vec3 translation{0};
};
AffineParts decompose_affine(const Affine& a);
Affine affine_mul(const Affine& a, const Affine& b);

}  // namespace kvx
