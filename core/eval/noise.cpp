// Lattice value noise made of plain arithmetic (no tables), shared in form
// with the GPU program. The fraction is taken toward zero, so for negative
// lattice coordinates the hash may fall below 0; callers clamp where needed.
#include <cmath>

#include "eval/eval.h"
#include "eval/fmath.h"

namespace kvx {

using namespace evalmath;

float hash31(const glm::vec3& p) {
  float qx = frac(0.1031f * p.x);
  float qy = frac(0.1031f * p.y);
  float qz = frac(0.1031f * p.z);
  float d = qx * (qy + 33.33f) + qy * (qz + 33.33f) + qz * (qx + 33.33f);
  float rx = qx + d;
  float ry = qy + d;
  float rz = qz + d;
  return frac((rx + ry) * rz);
}

float value_noise3(const glm::vec3& p) {
  float ix = std::floor(p.x), iy = std::floor(p.y), iz = std::floor(p.z);
  float fx = p.x - ix, fy = p.y - iy, fz = p.z - iz;
  float ux = fx * fx * (3.0f - 2.0f * fx);
  float uy = fy * fy * (3.0f - 2.0f * fy);
  float uz = fz * fz * (3.0f - 2.0f * fz);
  auto corner = [&](float a, float b, float c) { return hash31({ix + a, iy + b, iz + c}); };
  float x00 = mix(corner(0, 0, 0), corner(1, 0, 0), ux);
  float x10 = mix(corner(0, 1, 0), corner(1, 1, 0), ux);
  float x01 = mix(corner(0, 0, 1), corner(1, 0, 1), ux);
  float x11 = mix(corner(0, 1, 1), corner(1, 1, 1), ux);
  float y0 = mix(x00, x10, uy);
  float y1 = mix(x01, x11, uy);
  return mix(y0, y1, uz);
}

float fbm3(const glm::vec3& p) {
  return 0.55f * value_noise3(p) + 0.30f * value_noise3({2.07f * p.x, 2.07f * p.y, 2.07f * p.z}) +
         0.15f * value_noise3({4.19f * p.x, 4.19f * p.y, 4.19f * p.z});
}

}  // namespace kvx
