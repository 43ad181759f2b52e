#include "scene/transform.h"

#include <cmath>

namespace kvx {

glm::vec3 Affine::apply(const glm::vec3& p) const { return x * p.x + y * p.y + z * p.z + t; }
glm::vec3 Affine::apply_dir(const glm::vec3& v) const { return x * v.x + y * v.y + z * v.z; }

Affine Affine::operator*(const Affine& o) const {
  Affine r;
  r.x = apply_dir(o.x);
  r.y = apply_dir(o.y);
  r.z = apply_dir(o.z);
  r.t = apply(o.t);
  return r;
}

float determinant(const Affine& a) {
  // x · (y × z)
  return a.x.x * (a.y.y * a.z.z - a.z.y * a.y.z) - a.y.x * (a.x.y * a.z.z - a.z.y * a.x.z) +
         a.z.x * (a.x.y * a.y.z - a.y.y * a.x.z);
}

Affine inverse(const Affine& a) {
  // Rows of the inverse are the cross products of the columns over the determinant.
  float det = determinant(a);
  float inv = 1.0f / det;
  glm::vec3 r0 = glm::vec3(a.y.y * a.z.z - a.z.y * a.y.z, a.z.x * a.y.z - a.y.x * a.z.z, a.y.x * a.z.y - a.z.x * a.y.y) * inv;
  glm::vec3 r1 = glm::vec3(a.z.y * a.x.z - a.x.y * a.z.z, a.x.x * a.z.z - a.z.x * a.x.z, a.z.x * a.x.y - a.x.x * a.z.y) * inv;
  glm::vec3 r2 = glm::vec3(a.x.y * a.y.z - a.y.y * a.x.z, a.y.x * a.x.z - a.x.x * a.y.z, a.x.x * a.y.y - a.y.x * a.x.y) * inv;
  Affine r;
  r.x = {r0.x, r1.x, r2.x};
  r.y = {r0.y, r1.y, r2.y};
  r.z = {r0.z, r1.z, r2.z};
  r.t = -(r.x * a.t.x + r.y * a.t.y + r.z * a.t.z);
  return r;
}

Quat quat_mul(const Quat& a, const Quat& b) {
  return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
          a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

Quat quat_normalize(const Quat& q) {
  float len = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
  return {q.x / len, q.y / len, q.z / len, q.w / len};
}

Quat quat_from_euler_deg(const glm::vec3& deg) {
  float ha = deg.x * kDegToRad * 0.5f, hb = deg.y * kDegToRad * 0.5f, hc = deg.z * kDegToRad * 0.5f;
  float sa = std::sin(ha), ca = std::cos(ha), sb = std::sin(hb), cb = std::cos(hb), sc = std::sin(hc),
        cc = std::cos(hc);
  return {sa * cb * cc + ca * sb * sc, ca * sb * cc - sa * cb * sc, ca * cb * sc + sa * sb * cc,
          ca * cb * cc - sa * sb * sc};
}

Affine rotation_matrix(const Quat& q) {
  float x = q.x, y = q.y, z = q.z, w = q.w;
  Affine r;
  r.x = {1 - 2 * (y * y + z * z), 2 * (x * y + w * z), 2 * (x * z - w * y)};
  r.y = {2 * (x * y - w * z), 1 - 2 * (x * x + z * z), 2 * (y * z + w * x)};
  r.z = {2 * (x * z + w * y), 2 * (y * z - w * x), 1 - 2 * (x * x + y * y)};
  return r;
}

Affine transform_matrix(const Transform& t) {
  Quat q = quat_normalize(quat_mul(quat_from_euler_deg(t.rotation_deg), t.base_rotation));
  float s = std::fmax(std::fabs(t.scale), 0.0001f);
  Affine m = rotation_matrix(q);
  m.x *= s;
  m.y *= s;
  m.z *= s;
  m.t = t.translation;
  return m;
}

}  // namespace kvx
