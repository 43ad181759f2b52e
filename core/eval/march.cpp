// Services on top of the interpreter: picking rays, surface normals and the
// box that framing and export read.
#include <cmath>

#include "eval/eval.h"
#include "eval/fmath.h"

namespace kvx {

using namespace evalmath;

namespace {
constexpr int kMaxMarchSteps = 512;
constexpr float kBoxPad = 0.01f;

// min/max that ignore NaN and prefer −0 (min) or +0 (max) on a tie, so that
// the union of the node boxes does not depend on the map's visiting order.
float lower(float a, float b) { return (a < b || b != b || (a == b && std::signbit(a))) ? a : b; }
float upper(float a, float b) { return (a > b || b != b || (a == b && !std::signbit(a))) ? a : b; }
}  // namespace

std::optional<RayHit> raymarch(const Program& prog, const glm::vec3& origin, const glm::vec3& dir, float max_t) {
  float t = 0.0f;
  switch (prog.bounds.kind) {
    case BoundsKind::Finite: {
      float near = -INFINITY, far = INFINITY;
      for (int i = 0; i < 3; ++i) {
        const float inv = 1.0f / dir[i];
        const float t0 = (prog.bounds.min[i] - kBoxPad - origin[i]) * inv;
        const float t1 = (prog.bounds.max[i] + kBoxPad - origin[i]) * inv;
        near = i == 0 ? fmn(t0, t1) : fmx(near, fmn(t0, t1));
        far = i == 0 ? fmx(t0, t1) : fmn(far, fmx(t0, t1));
      }
      near = fmx(near, 0.0f);
      if (!(far >= near)) return std::nullopt;
      max_t = fmn(max_t, far);
      t = near;
      break;
    }
    case BoundsKind::Infinite:
      break;
    default:  // Empty, or a kind this build does not know: nothing to hit
      return std::nullopt;
  }

  for (int step = 0; step < kMaxMarchSteps; ++step) {
    if (t > max_t) return std::nullopt;
    const float eps = fmx(t, 1.0f) * 0.0001f;
    const glm::vec3 at{origin.x + t * dir.x, origin.y + t * dir.y, origin.z + t * dir.z};
    // Marching needs only distances; the full hit is taken once, at the hit
    // point, where its distance is the same bits.
    const float d = eval_distance(prog, at, 4.0f * eps);
    if (d < eps) return RayHit{t, eval_floor(prog, at, 4.0f * eps)};
    t = t + fmx(d, eps / 2.0f);
  }
  return std::nullopt;
}

glm::vec3 calc_normal(const Program& prog, const glm::vec3& p, float eps) {
  return calc_normal(prog, prog.code, p, eps);
}

glm::vec3 calc_normal(const Program& prog, std::span<const Instr> code, const glm::vec3& p, float eps) {
  static constexpr float k[4][3] = {{1, -1, -1}, {-1, -1, 1}, {-1, 1, -1}, {1, 1, 1}};
  float d[4];
  for (int i = 0; i < 4; ++i) {
    d[i] = eval_distance(prog, code, {p.x + k[i][0] * eps, p.y + k[i][1] * eps, p.z + k[i][2] * eps}, 0.0f);
  }
  glm::vec3 n;
  for (int c = 0; c < 3; ++c) n[c] = k[0][c] * d[0] + k[1][c] * d[1] + k[2][c] * d[2] + k[3][c] * d[3];
  const float len = len3(n);
  const float inv = 1.0f / len;
  if (!(std::isfinite(inv) && inv > 0.0f)) return {0.0f, 0.0f, 1.0f};
  return {n.x / len, n.y / len, n.z / len};
}

std::optional<Aabb> scene_bounds(const Program& prog) {
  switch (prog.bounds.kind) {
    case BoundsKind::Finite:
      return Aabb{prog.bounds.min, prog.bounds.max};
    case BoundsKind::Infinite: {
      std::optional<Aabb> box;
      for (const auto& [id, b] : prog.node_bounds) {
        if (b.kind != BoundsKind::Finite) continue;
        if (!box) {
          box = Aabb{b.min, b.max};
          continue;
        }
        for (int i = 0; i < 3; ++i) {
          box->min[i] = lower(box->min[i], b.min[i]);
          box->max[i] = upper(box->max[i], b.max[i]);
        }
      }
      return box;
    }
    default:
      return std::nullopt;
  }
}

}  // namespace kvx
