// Signed distances of the primitive shapes in their local frame (centred on
// the origin, axis along Z). The operand meanings are fixed by the compiler's
// shape packing; the GPU program evaluates the same formulas.
#include <cmath>

#include "base/numeric.h"
#include "eval/eval.h"
#include "eval/fmath.h"

namespace kvx {

using namespace evalmath;

namespace {

// |max(q, 0)| + min(maxc(q), 0)
float box_of(float qx, float qy, float qz) {
  return len3(fmx(qx, 0.0f), fmx(qy, 0.0f), fmx(qz, 0.0f)) + fmn(fmx(fmx(qx, qy), qz), 0.0f);
}

float sd_cone(const glm::vec3& p, float r1, float height) {
  float h = height / 2.0f;
  float qx = len2(p.x, p.y);
  float qy = p.z;
  float ca_x = qx - fmn(qx, qy < 0.0f ? r1 : 0.0f);
  float ca_y = std::fabs(qy) - h;
  // k1 = (0, h), k2 = (−r1, 2h)
  float k2x = -r1;
  float k2y = 2.0f * h;
  float t = clampf(((0.0f - qx) * k2x + (h - qy) * k2y) / (k2x * k2x + k2y * k2y), 0.0f, 1.0f);
  float cb_x = (qx - 0.0f) + t * k2x;
  float cb_y = (qy - h) + t * k2y;
  float s = (cb_x < 0.0f && ca_y < 0.0f) ? -1.0f : 1.0f;
  return s * std::sqrt(fmn(ca_x * ca_x + ca_y * ca_y, cb_x * cb_x + cb_y * cb_y));
}

float sd_ellipsoid(const glm::vec3& p, float rx, float ry, float rz) {
  float k0 = len3(p.x / rx, p.y / ry, p.z / rz);
  float k1 = len3(p.x / (rx * rx), p.y / (ry * ry), p.z / (rz * rz));
  if (k1 < 1e-12f) return -fmn(fmn(rx, ry), rz);
  // Far from a flat or long ellipsoid the estimate falls well below the
  // distance to its box, which also bounds the distance from below: the
  // larger of the two, so that culling by that box keeps what the shape
  // gives.
  const float est = k0 * (k0 - 1.0f) / k1;
  const float beyond = len3(fmx(std::fabs(p.x) - rx, 0.0f), fmx(std::fabs(p.y) - ry, 0.0f), fmx(std::fabs(p.z) - rz, 0.0f));
  return beyond > 0.0f && beyond > est ? beyond : est;
}

float sd_prism(const glm::vec3& p, float n, float height, float apothem) {
  float an = kTwoPi / n;
  float sector = std::round(atan2f(p.y, p.x) / an) * an;
  float s = sinf(sector);
  float c = cosf(sector);
  float d2 = c * p.x + s * p.y - apothem;
  if (d2 > 0.0f) {
    float e = fmx(std::fabs(c * p.y - s * p.x) - apothem * tanf(an / 2.0f), 0.0f);
    d2 = std::sqrt(d2 * d2 + e * e);
  }
  float dz = std::fabs(p.z) - height / 2.0f;
  return fmn(fmx(d2, dz), 0.0f) + len2(fmx(d2, 0.0f), fmx(dz, 0.0f));
}

}  // namespace

float shape_sdf(uint32_t kind, const Vec4& o, const glm::vec3& p) {
  switch (kind) {
    case 0:  // Sphere
      return len3(p) - o.x;
    case 1:  // Box
      return box_of(std::fabs(p.x) - o.x / 2.0f, std::fabs(p.y) - o.y / 2.0f, std::fabs(p.z) - o.z / 2.0f);
    case 2: {  // RoundBox
      float r = o.w;
      return box_of(std::fabs(p.x) - o.x / 2.0f + r, std::fabs(p.y) - o.y / 2.0f + r,
                    std::fabs(p.z) - o.z / 2.0f + r) -
             r;
    }
    case 3: {  // Cylinder
      float dx = len2(p.x, p.y) - o.x;
      float dy = std::fabs(p.z) - o.y / 2.0f;
      return fmn(fmx(dx, dy), 0.0f) + len2(fmx(dx, 0.0f), fmx(dy, 0.0f));
    }
    case 4: {  // Capsule
      float a = fmx(o.y / 2.0f - o.x, 0.0f);
      return len3(p.x, p.y, p.z - clampf(p.z, -a, a)) - o.x;
    }
    case 5:  // Torus
      return len2(len2(p.x, p.y) - o.x, p.z) - o.y;
    case 6:  // Cone
      return sd_cone(p, o.x, o.y);
    case 7:  // Ellipsoid
      return sd_ellipsoid(p, o.x, o.y, o.z);
    case 8:  // Plane: solid below local z = 0
      return p.z;
    case 9:  // Prism
      return sd_prism(p, o.x, o.z, o.w);
    default:
      return BIG;
  }
}

}  // namespace kvx
