/*
 * Single-precision placement maths covering affine maps (three columns plus a translation),
 * quaternions, and conversions between a node's Transform and its matrix. A Transform holds Euler
 * degrees applied after a base quaternion, a uniform scale and a translation. transform_matrix
 * builds the matrix from a Transform, and transform_from_matrix, quat_from_rotation and
 * euler_deg_from_quat go back the other way. The frame functions walk the document's trees and
 * multiply transforms from the top down, so a node's world matrix is its group ancestors' matrices
 * times its own. Nodes inside a component definition are placed in the world frame of that
 * component's first instance in the scene.
 */
#include "scene/transform.h"

#include <cmath>

#include "scene/tree.h"

namespace kvx {

glm::vec3 Affine::apply(const glm::vec3& p) const { return x * p.x + y * p.y + z * p.z + t; }
glm::vec3 Affine::apply_dir(const glm::vec3& v) const { return x * v.x + y * v.y + z * v.z; }

// Column k of the result is L applied to column k of o, and the translation is o's translation
// mapped by this. So (this*o).apply(p) equals apply(o.apply(p)).
Affine Affine::operator*(const Affine& o) const {
  Affine r;
  r.x = apply_dir(o.x);
  r.y = apply_dir(o.y);
  r.z = apply_dir(o.z);
  r.t = apply(o.t);
  return r;
}

// Positive for a rotation with positive scale, negative when the map mirrors.
float determinant(const Affine& a) {
  // x · (y × z)
  return a.x.x * (a.y.y * a.z.z - a.z.y * a.y.z) - a.y.x * (a.x.y * a.z.z - a.z.y * a.x.z) +
         a.z.x * (a.x.y * a.y.z - a.y.y * a.x.z);
}

Affine inverse(const Affine& a) {
  // Rows of the inverse are the cross products of the columns over the determinant.
  float det = determinant(a);
  float inv = 1.0f / det;
  // r0 is y × z, r1 is z × x and r2 is x × y, each divided by the determinant. They are rows, so
  // the assignments below transpose them into columns.
  glm::vec3 r0 = glm::vec3(a.y.y * a.z.z - a.z.y * a.y.z, a.z.x * a.y.z - a.y.x * a.z.z, a.y.x * a.z.y - a.z.x * a.y.y) * inv;
  glm::vec3 r1 = glm::vec3(a.z.y * a.x.z - a.x.y * a.z.z, a.x.x * a.z.z - a.z.x * a.x.z, a.z.x * a.x.y - a.x.x * a.z.y) * inv;
  glm::vec3 r2 = glm::vec3(a.x.y * a.y.z - a.y.y * a.x.z, a.y.x * a.x.z - a.x.x * a.y.z, a.x.x * a.y.y - a.y.x * a.x.y) * inv;
  Affine r;
  r.x = {r0.x, r1.x, r2.x};
  r.y = {r0.y, r1.y, r2.y};
  r.z = {r0.z, r1.z, r2.z};
  // The translation of the inverse is -L⁻¹·t, so inverse(a).apply(a.apply(p)) gives back p.
  r.t = -(r.x * a.t.x + r.y * a.t.y + r.z * a.t.z);
  return r;
}

// Quat's brace order is x, y, z, w, as the initialisers here and in quat_normalize show.
Quat quat_mul(const Quat& a, const Quat& b) {
  return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
          a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

Quat quat_normalize(const Quat& q) {
  // A quaternion of length 0 gives non-finite parts; placement_rotation and euler_deg_from_quat
  // test for that around their calls.
  float len = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
  return {q.x / len, q.y / len, q.z / len, q.w / len};
}

Quat quat_from_euler_deg(const glm::vec3& deg) {
  // Each angle is halved because a quaternion turns by twice its angle. The product of the three
  // axis quaternions is expanded in place.
  float ha = deg.x * kDegToRad * 0.5f, hb = deg.y * kDegToRad * 0.5f, hc = deg.z * kDegToRad * 0.5f;
  float sa = std::sin(ha), ca = std::cos(ha), sb = std::sin(hb), cb = std::cos(hb), sc = std::sin(hc),
        cc = std::cos(hc);
  return {sa * cb * cc + ca * sb * sc, ca * sb * cc - sa * cb * sc, ca * cb * sc + sa * sb * cc,
          ca * cb * cc - sa * sb * sc};
}

Affine rotation_matrix(const Quat& q) {
  float x = q.x, y = q.y, z = q.z, w = q.w;
  Affine r;
  // Each line is one column of R, the image of one unit axis. The translation keeps its default of
  // zero.
  r.x = {1 - 2 * (y * y + z * z), 2 * (x * y + w * z), 2 * (x * z - w * y)};
  r.y = {2 * (x * y - w * z), 1 - 2 * (x * x + z * z), 2 * (y * z + w * x)};
  r.z = {2 * (x * z + w * y), 2 * (y * z - w * x), 1 - 2 * (x * x + y * y)};
  return r;
}

// The node's whole rotation, normalised. A file may carry a base rotation of
// length 0 (or non-finite angles): such a node is placed unrotated rather than
// turning the whole program into NaN.
static Quat placement_rotation(const Transform& t) {
  // The Euler quaternion stands on the left, so base_rotation acts first.
  Quat p = quat_mul(quat_from_euler_deg(t.rotation_deg), t.base_rotation);
  float len2 = p.x * p.x + p.y * p.y + p.z * p.z + p.w * p.w;
  return (len2 > 0.0f && std::isfinite(len2)) ? quat_normalize(p) : Quat{};
}

Affine transform_matrix(const Transform& t) {
  Quat q = placement_rotation(t);
  // The matrix scale is |scale|, raised to at least 0.0001. Example: scale 0 becomes 0.0001, which
  // keeps the matrix invertible, and scale -2 becomes 2.
  float s = std::fmax(std::fabs(t.scale), 0.0001f);
  Affine m = rotation_matrix(q);
  // Scaling the columns applies the uniform scale after the rotation; the translation is not
  // scaled.
  m.x *= s;
  m.y *= s;
  m.z *= s;
  m.t = t.translation;
  return m;
}

Quat quat_from_rotation(const Affine& r) {
  // mij: row i, column j.
  const float m00 = r.x.x, m10 = r.x.y, m20 = r.x.z;
  const float m01 = r.y.x, m11 = r.y.y, m21 = r.y.z;
  const float m02 = r.z.x, m12 = r.z.y, m22 = r.z.z;
  const float trace = m00 + m11 + m22;
  Quat q;
  // The branch divides by the largest of 4w, 4x, 4y and 4z, so s stays far from 0. Example: the
  // identity has trace 3, s = 4, and gives (0, 0, 0, 1).
  if (trace > 0) {
    float s = std::sqrt(trace + 1.0f) * 2.0f;  // 4w
    q = {(m21 - m12) / s, (m02 - m20) / s, (m10 - m01) / s, 0.25f * s};
  } else if (m00 > m11 && m00 > m22) {
    float s = std::sqrt(1.0f + m00 - m11 - m22) * 2.0f;  // 4x
    q = {0.25f * s, (m01 + m10) / s, (m02 + m20) / s, (m21 - m12) / s};
  } else if (m11 > m22) {
    float s = std::sqrt(1.0f + m11 - m00 - m22) * 2.0f;  // 4y
    q = {(m01 + m10) / s, 0.25f * s, (m12 + m21) / s, (m02 - m20) / s};
  } else {
    float s = std::sqrt(1.0f + m22 - m00 - m11) * 2.0f;  // 4z
    q = {(m02 + m20) / s, (m12 + m21) / s, 0.25f * s, (m10 - m01) / s};
  }
  // Normalising removes the drift that columns only near unit length would leave.
  return quat_normalize(q);
}

namespace {

// Below this cos(b) the split of the turn between a and c is ill-conditioned.
constexpr float kPoleCos = 1.9e-6f;

// Example: atan2(-0, -1) = -pi becomes -180 and then 180. Every other value passes unchanged.
float to_deg_half_open(float rad) {
  float deg = rad * kRadToDeg;
  // atan2 gives -pi for a -0 numerator; the range is (-180, 180].
  return deg <= -180.0f ? deg + 360.0f : deg;
}

bool finite(const Quat& q) {
  return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w);
}

}  // namespace

glm::vec3 euler_deg_from_quat(const Quat& q) {
  Quat u = quat_normalize(q);
  // A zero or non-finite q normalises to NaN and is caught here.
  if (!finite(u)) return glm::vec3(0.0f);
  const Affine r = rotation_matrix(u);
  // rij: row i, column j of R = Rx(a)·Ry(b)·Rz(c).
  const float r00 = r.x.x, r01 = r.y.x, r02 = r.z.x;
  const float r11 = r.y.y, r21 = r.y.z;
  const float r12 = r.z.y, r22 = r.z.z;
  // With R = Rx·Ry·Rz, r02 is sin b, r00 is cos b cos c and r01 is -cos b sin c. So cb is |cos b|
  // ≥ 0, and atan2 keeps b in [-90, 90].
  const float cb = std::sqrt(r00 * r00 + r01 * r01);
  const float b = std::atan2(r02, cb);
  float a, c;
  // Example: a quarter turn about Y gives r02 = 1 and cb ≈ 0, so b = 90. The pole branch then
  // runs, and any X turn lands in a with c = 0.
  if (cb > kPoleCos) {
    a = std::atan2(-r12, r22);
    c = std::atan2(-r01, r00);
  } else {
    // At b = ±90° only a ± c is fixed: put it all in a. With c = 0 the matrix is
    // Rx(a)·Ry(b), whose row 2 column 1 is sin a and row 1 column 1 cos a.
    a = std::atan2(r21, r11);
    c = 0.0f;
  }
  return {to_deg_half_open(a), b * kRadToDeg, to_deg_half_open(c)};
}

Transform transform_from_matrix(const Affine& m) {
  const float d = determinant(m);
  // signbit also reads a determinant of -0 as mirroring.
  const float sign = std::signbit(d) ? -1.0f : 1.0f;
  auto length = [](const glm::vec3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); };
  // Only the first column carries the sign. Example: diag(-2, 2, 2) has determinant -8, so sx =
  // -2, the columns divide to the identity, and the result is rotation 0 with scale -2. sy and sz
  // only normalise their columns; t.scale keeps sx alone.
  const float sx = sign * length(m.x), sy = length(m.y), sz = length(m.z);
  Affine rot;
  rot.x = m.x / sx;
  rot.y = m.y / sy;
  rot.z = m.z / sz;
  Transform t;
  t.translation = m.t;
  t.rotation_deg = euler_deg_from_quat(quat_from_rotation(rot));
  t.scale = sx;
  // The base is cleared because rotation_deg now carries the whole rotation.
  t.base_rotation = Quat{};
  return t;
}

void fold_rotation_into_base(Transform& t) {
  // The base must be set before rotation_deg is cleared, since placement_rotation reads
  // rotation_deg.
  t.base_rotation = placement_rotation(t);
  t.rotation_deg = glm::vec3(0.0f);
}

void rotation_deg_from_quat(Transform& t, const Quat& q) { t.rotation_deg = euler_deg_from_quat(q); }

// Children are searched in frame times the node's own matrix. A matching node returns the frame it
// was reached with, so its own transform is left out.
std::optional<Affine> find_with_parent_matrix(const std::vector<Node>& list, const Affine& frame, NodeId id) {
  for (const Node& n : list) {
    if (n.id == id) return frame;
    if (auto* kids = n.children())
      if (auto hit = find_with_parent_matrix(*kids, frame * transform_matrix(n.transform), id)) return hit;
  }
  return std::nullopt;
}

namespace {

std::optional<NodeId> first_scene_instance(const std::vector<Node>& list, NodeId component) {
  for (const Node& n : list) {
    // Only the scene is searched here, so an instance inside a definition never sets a component's
    // frame.
    if (auto* inst = n.as<NodeKind::Instance>(); inst && inst->component == component) return n.id;
    if (auto* kids = n.children())
      if (auto hit = first_scene_instance(*kids, component)) return hit;
  }
  return std::nullopt;
}

// Definitions are drawn where their first instance in the scene stands.
Affine component_frame(const Document& doc, NodeId component) {
  auto inst = first_scene_instance(doc.nodes, component);
  return inst ? world_matrix(doc, *inst) : Affine::identity();
}

}  // namespace

Affine parent_matrix(const Document& doc, NodeId id) {
  if (auto hit = find_with_parent_matrix(doc.nodes, Affine::identity(), id)) return *hit;
  // A definition root is placed in its component's frame; its descendants also carry the root's
  // transform.
  for (const Node& root : doc.components) {
    if (root.id == id) return component_frame(doc, root.id);
    const auto* kids = root.children();
    if (!kids) continue;
    // The subtree test runs first, so component_frame, which searches the scene, is only worked
    // out for the definition that holds the id.
    bool holds = false;
    for (const Node& c : *kids) holds = holds || subtree_contains(c, id);
    if (holds) {
      if (auto hit = find_with_parent_matrix(*kids, component_frame(doc, root.id) * transform_matrix(root.transform), id))
        return *hit;
    }
  }
  return Affine::identity();
}

Affine world_matrix(const Document& doc, NodeId id) {
  Affine parent = parent_matrix(doc, id);
  const Node* n = find(doc, id);
  // An id that is not found yields the parent frame, which is then the identity.
  return n ? parent * transform_matrix(n->transform) : parent;
}

}  // namespace kvx
