// Where a conform block's children stand: the map of the host's surface
// under their footprint that the compiler measured (ir/program.h), read
// with bounds checks as the text and relief fields are.
#include <algorithm>
#include <cmath>
#include <limits>

#include "base/numeric.h"
#include "eval/eval.h"
#include "eval/fmath.h"

namespace kvx {

using namespace evalmath;

ConformMapNode sample_conform_map(const float* fields, size_t count, uint32_t offset, float u, float v) {
  // The shader reads a map in texels of four floats: one at an offset that
  // is not a multiple of 4 is none, here too.
  const uint64_t o = offset;
  if (o % CONFORM_MAP_ALIGN != 0 || o + CONFORM_MAP_HEAD > count) return {};
  const uint32_t w = sat_u32(fields[o]);
  const uint32_t h = sat_u32(fields[o + 1]);
  if (w == 0 || h == 0 || w > CONFORM_MAP_SIDE || h > CONFORM_MAP_SIDE) return {};
  if (static_cast<uint64_t>(w) * h * CONFORM_MAP_STRIDE > count - (o + CONFORM_MAP_HEAD)) return {};

  const float fx = clampf(u, 0.0f, 1.0f) * static_cast<float>(w - 1);
  const float fy = clampf(v, 0.0f, 1.0f) * static_cast<float>(h - 1);
  const uint32_t x0 = std::min(sat_u32(std::floor(fx)), w - 1);
  const uint32_t y0 = std::min(sat_u32(std::floor(fy)), h - 1);
  const float tx = fx - static_cast<float>(x0);
  const float ty = fy - static_cast<float>(y0);
  // The cell of node (x0, y0) holds the four corners about the point.
  const float* c = fields + o + CONFORM_MAP_HEAD + (static_cast<uint64_t>(y0) * w + x0) * CONFORM_MAP_STRIDE;
  auto mix = [&](uint32_t k) {
    const float* q = c + 4 * k;
    return (q[0] * (1.0f - tx) + q[1] * tx) * (1.0f - ty) + (q[2] * (1.0f - tx) + q[3] * tx) * ty;
  };
  return {mix(0), mix(1), mix(2), mix(3), mix(4)};
}

ConformPoint conform_point(const Instr& I, const glm::vec3& p, const float* fields, size_t count) {
  // The frame's point, computed here once for both of the interpreter's
  // paths: with operands that are not numbers, the order of the sums would
  // decide the sign of the result.
  auto row = [&p](const Vec4& r) { return r.x * p.x + r.y * p.y + r.z * p.z + r.w; };
  const glm::vec3 q{row(I.v0), row(I.v1), row(I.v2)};
  const float s = fmx(I.v3.x, 0.0001f);
  // A point with a coordinate that is no number (from rows that are not a
  // placement's) is no number throughout, with one sign: the shapes of the
  // block then give the same bits whichever order their sums take.
  if (q.x != q.x || q.y != q.y || q.z != q.z) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    return {{nan, nan, nan}, s};
  }
  if (!conform_has_map(I)) return {q, s};
  const float lo = I.v3.y, hi = I.v3.z;
  const float z = clampf(q.z, lo, hi);
  const ConformMapNode m = sample_conform_map(fields, count, I.c - 1, (q.x - I.v4.x) * I.v4.z, (q.y - I.v4.y) * I.v4.w);
  const float t = conform_height(z - m.s, m);
  float h = t;
  if (q.z > hi) {
    const float on = t + (q.z - hi);
    h = q.z < on ? q.z : on;
  } else if (q.z < lo) {
    const float on = t - (lo - q.z);
    h = q.z > on ? q.z : on;
  }
  // A map that gives no number (a program not from the compiler) places nothing.
  if (h != h) return {q, s};
  const float scale = CONFORM_FACTOR * s;
  return {{q.x, q.y, h}, scale, m.edge * scale};
}

}  // namespace kvx
