#pragma once
// Placement maths, all in single precision. One convention everywhere:
// rotation_deg (a, b, c) is R = Rx(a)·Ry(b)·Rz(c) acting after base_rotation;
// the matrix scale is max(|scale|, 0.0001).
#include <glm/vec3.hpp>

#include "scene/types.h"

namespace kvx {

constexpr float kDegToRad = 0.017453292f;
constexpr float kRadToDeg = 57.295776f;

// An affine map p -> L·p + t, with L held as its three columns.
struct Affine {
  glm::vec3 x{1, 0, 0}, y{0, 1, 0}, z{0, 0, 1};
  glm::vec3 t{0, 0, 0};

  glm::vec3 apply(const glm::vec3& p) const;      // L·p + t
  glm::vec3 apply_dir(const glm::vec3& v) const;  // L·v
  // this·o: o acts first.
  Affine operator*(const Affine& o) const;
  static Affine identity() { return {}; }
  static Affine translate(const glm::vec3& v) { Affine a; a.t = v; return a; }
};

// Inverse of the map; a singular linear part gives non-finite entries.
Affine inverse(const Affine& a);
float determinant(const Affine& a);

// Hamilton product; a·b applies b first.
Quat quat_mul(const Quat& a, const Quat& b);
Quat quat_normalize(const Quat& q);
// qx(a)·qy(b)·qz(c) for angles in degrees.
Quat quat_from_euler_deg(const glm::vec3& deg);
// The rotation matrix of a unit quaternion, as an affine map without translation.
Affine rotation_matrix(const Quat& q);

Affine transform_matrix(const Transform& t);

}  // namespace kvx
