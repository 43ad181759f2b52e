// Sampled 2-D fields behind 3D text and photo reliefs. The pool is read with
// bounds checks: a field that does not fit samples as 0 instead of reading
// past the pool.
#include <algorithm>
#include <cmath>

#include "base/numeric.h"
#include "eval/eval.h"
#include "eval/fmath.h"

namespace kvx {

using namespace evalmath;

float sample_field(const float* fields, size_t count, uint32_t offset, float u, float v) {
  const uint64_t o = offset;
  if (o + 2 > count) return 0.0f;
  const uint32_t w = sat_u32(fields[o]);
  const uint32_t h = sat_u32(fields[o + 1]);
  if (w == 0 || h == 0) return 0.0f;
  if (static_cast<uint64_t>(w) * h > count - (o + 2)) return 0.0f;

  float fx = clampf(u, 0.0f, 1.0f) * static_cast<float>(w - 1);
  float fy = clampf(v, 0.0f, 1.0f) * static_cast<float>(h - 1);
  uint32_t x0 = std::min(sat_u32(std::floor(fx)), w - 1);
  uint32_t y0 = std::min(sat_u32(std::floor(fy)), h - 1);
  uint32_t x1 = std::min(x0 + 1, w - 1);
  uint32_t y1 = std::min(y0 + 1, h - 1);
  float tx = fx - static_cast<float>(x0);
  float ty = fy - static_cast<float>(y0);
  const float* s = fields + o + 2;
  auto at = [&](uint32_t x, uint32_t y) { return s[static_cast<uint64_t>(y) * w + x]; };
  return (at(x0, y0) * (1.0f - tx) + at(x1, y0) * tx) * (1.0f - ty) +
         (at(x0, y1) * (1.0f - tx) + at(x1, y1) * tx) * ty;
}

float field_sdf(const float* fields, size_t count, uint32_t kind, uint32_t offset, const Vec4& o,
                const glm::vec3& q) {
  const float sx = o.x, sy = o.y, dz = o.z, extra = o.w;
  float u = q.x / sx + 0.5f;
  float v = q.y / sy + 0.5f;
  float s = sample_field(fields, count, offset, u, v);
  if (kind == 0) {  // Text: signed distance in units of the text height, extruded and bevelled
    // The outline is cut to the field's rectangle by the rectangle's signed
    // distance. (Its outside part alone would read 0 everywhere inside a
    // letter, so that without a bevel a letter, or a pocket engraved with it,
    // had no inside.)
    float bx = std::fabs(q.x) - sx / 2.0f;
    float by = std::fabs(q.y) - sy / 2.0f;
    float rect = len2(fmx(bx, 0.0f), fmx(by, 0.0f)) + fmn(fmx(bx, by), 0.0f);
    float d2 = fmx(s * sy, rect);
    float wx = d2;
    float wy = std::fabs(q.z) - (dz / 2.0f - extra);
    return fmn(fmx(wx, wy), 0.0f) + len2(fmx(wx, 0.0f), fmx(wy, 0.0f)) - extra;
  }
  // Relief: a height map on a base plate. Its slope is taken at 0.45 and its
  // sides as the larger of the two, so away from the plate the estimate falls
  // below the distance to the plate's box, which also bounds the distance
  // from below: the larger of the two, so that culling by that box keeps
  // what the relief gives.
  float h = s * dz;
  const float est =
      fmx(fmx((q.z - h) * 0.45f, -extra - q.z), fmx(std::fabs(q.x) - sx / 2.0f, std::fabs(q.y) - sy / 2.0f));
  const float beyond = len3(fmx(std::fabs(q.x) - sx / 2.0f, 0.0f), fmx(std::fabs(q.y) - sy / 2.0f, 0.0f),
                            fmx(fmx(q.z - dz, -extra - q.z), 0.0f));
  return beyond > 0.0f && beyond > est ? beyond : est;
}

}  // namespace kvx
