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

namespace {

// A cell's height at (tx, ty) from its corners' heights (c[0..3]) and rises
// along x (c[4..7]) and y (c[8..11]), corners (x0, y0), (x1, y0), (x0, y1),
// (x1, y1): a cubic Hermite curve along x on each of its two rows, blended
// along y the same way with the rises along y. Two cells that share an edge
// share the height and its slope across it. The shader computes the same
// sums in the same order.
float hermite_height(const float* c, float tx, float ty) {
  const float ox = 1.0f - tx, oy = 1.0f - ty;
  // The basis at t: value at 0, value at 1, slope at 0, slope at 1.
  const float h0x = (1.0f + 2.0f * tx) * ox * ox, h1x = tx * tx * (3.0f - 2.0f * tx);
  const float g0x = tx * ox * ox, g1x = -(tx * tx * ox);
  const float h0y = (1.0f + 2.0f * ty) * oy * oy, h1y = ty * ty * (3.0f - 2.0f * ty);
  const float g0y = ty * oy * oy, g1y = -(ty * ty * oy);
  const float *S = c, *X = c + 4, *Y = c + 8;
  // Along x on the rows y0 and y1: the height, and the rise along y.
  const float v0 = S[0] * h0x + S[1] * h1x + X[0] * g0x + X[1] * g1x;
  const float v1 = S[2] * h0x + S[3] * h1x + X[2] * g0x + X[3] * g1x;
  const float r0 = Y[0] * h0x + Y[1] * h1x;
  const float r1 = Y[2] * h0x + Y[3] * h1x;
  return v0 * h0y + v1 * h1y + r0 * g0y + r1 * g1y;
}

}  // namespace

ConformMapNode sample_conform_map(const float* fields, size_t count, uint32_t offset, float u, float v) {
  // The shader reads a map in texels of four floats: one at an offset that
  // is not a multiple of 4 is none, here too.
  const uint64_t o = offset;
  if (o % CONFORM_MAP_ALIGN != 0 || o + CONFORM_MAP_HEAD > count) return {};
  const uint32_t w = sat_u32(fields[o]);
  const uint32_t h = sat_u32(fields[o + 1]);
  if (w == 0 || h == 0 || w > CONFORM_MAP_SIDE || h > CONFORM_MAP_SIDE) return {};
  if (static_cast<uint64_t>(w) * h * CONFORM_MAP_STRIDE > count - (o + CONFORM_MAP_HEAD)) return {};
  const float per_x = fields[o + 2], per_y = fields[o + 3];  // cells a frame unit holds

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
  // The height between the corners from their heights and rises (cubic
  // Hermite along each axis), so that it turns smoothly from cell to cell;
  // the lean from the slopes between them.
  const float gx = mix(1) * per_x, gy = mix(2) * per_y;
  return {hermite_height(c, tx, ty), 1.0f / std::sqrt(1.0f + gx * gx + gy * gy), mix(3), mix(4), mix(5)};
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
