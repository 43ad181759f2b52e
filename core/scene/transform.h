#pragma once
// Placement maths, all in single precision. One convention everywhere:
// rotation_deg (a, b, c) is R = Rx(a)·Ry(b)·Rz(c) acting after base_rotation;
// the matrix scale is max(|scale|, 0.0001).
#include <optional>
#include <vector>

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

// Unit quaternion of a rotation matrix (columns of unit length), by the usual
// trace-branching conversion, divided by its length.
Quat quat_from_rotation(const Affine& r);
// Euler angles in degrees of the rotation of q (divided by its length):
// b in [-90, 90], a and c in (-180, 180]. At the poles c is 0 and a carries the
// whole turn about X. A zero or non-finite q gives no rotation.
glm::vec3 euler_deg_from_quat(const Quat& q);

// The matrix of a node's placement: Euler rotation after base rotation, then
// uniform scale, then translation.
Affine transform_matrix(const Transform& t);
// A Transform with the same effect as a matrix of uniform scale. A mirroring
// matrix (negative determinant) gives a negative scale; the base rotation comes
// back as identity, folded into rotation_deg.
Transform transform_from_matrix(const Affine& m);
// Makes the current rotation the standard orientation: base_rotation becomes
// the rotation of rotation_deg after the old base (divided by its length) and
// rotation_deg becomes 0, so the node stays where it is on screen. A product
// that cannot be normalised (a base of length 0 from a file) gives the
// identity, as transform_matrix places such a node unrotated.
void fold_rotation_into_base(Transform& t);
// Overwrites rotation_deg only, with the Euler angles of q; base_rotation still
// acts first, so q is the rotation that is to follow it.
void rotation_deg_from_quat(Transform& t, const Quat& q);

// ---- Frames of nodes in a document ----

// The frame of the node with that id in a list whose own frame is `frame`: the
// product with the transforms of its group ancestors within the list (never its
// own transform). None when the list does not hold the id.
std::optional<Affine> find_with_parent_matrix(const std::vector<Node>& list, const Affine& frame, NodeId id);
// The frame in which the node's transform is expressed. A definition's nodes are
// placed in the frame of the component's first instance in the scene (identity
// without one). An unknown id gives the identity.
Affine parent_matrix(const Document& doc, NodeId id);
// parent_matrix times the node's own transform.
Affine world_matrix(const Document& doc, NodeId id);

}  // namespace kvx
