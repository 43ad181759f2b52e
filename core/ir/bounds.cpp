#include "ir/bounds.h"

#include <cmath>

#include <glm/common.hpp>

#include "ir/shortcuts.h"

namespace kvx {

namespace {

glm::vec3 vmin(const glm::vec3& a, const glm::vec3& b) {
  return {std::fmin(a.x, b.x), std::fmin(a.y, b.y), std::fmin(a.z, b.z)};
}
glm::vec3 vmax(const glm::vec3& a, const glm::vec3& b) {
  return {std::fmax(a.x, b.x), std::fmax(a.y, b.y), std::fmax(a.z, b.z)};
}
glm::vec3 vabs(const glm::vec3& a) { return {std::fabs(a.x), std::fabs(a.y), std::fabs(a.z)}; }

float volume(const Bounds& b) {
  const glm::vec3 s = b.max - b.min;
  return s.x * s.y * s.z;
}

}  // namespace

glm::vec3 bounds_centre(const Bounds& b) { return (b.min + b.max) * 0.5f; }
glm::vec3 bounds_half_size(const Bounds& b) { return (b.max - b.min) * 0.5f; }

Bounds bounds_union(const Bounds& a, const Bounds& b) {
  if (a.kind == BoundsKind::Infinite || b.kind == BoundsKind::Infinite) return Bounds::infinite();
  if (a.kind == BoundsKind::Empty) return b;
  if (b.kind == BoundsKind::Empty) return a;
  return Bounds::finite(vmin(a.min, b.min), vmax(a.max, b.max));
}

Bounds bounds_grown(const Bounds& b, float g) {
  if (b.kind != BoundsKind::Finite) return b;
  return Bounds::finite(b.min - glm::vec3(g), b.max + glm::vec3(g));
}

Bounds combine_bounds(const Bounds& r, const Bounds& b, CsgOp op, float k, BlendMode mode, float least) {
  switch (op) {
    case CsgOp::Subtract:
      return r;
    case CsgOp::Intersect:
      if (r.kind == BoundsKind::Empty || b.kind == BoundsKind::Empty) return Bounds::empty();
      if (r.kind == BoundsKind::Infinite) return b;
      if (b.kind == BoundsKind::Infinite) return r;
      // Not the boxes' overlap: the intersection's distance, the larger of
      // its operands', lies below the distance to the overlap (by up to a
      // factor √2 past its edges) and stays finite where they do not meet,
      // and the culling that stands in with a box distance needs one it does
      // not lie below. Each operand's box is one; the smaller culls more.
      return volume(r) <= volume(b) ? r : b;
    case CsgOp::Union:
    case CsgOp::Inset:
      break;
  }
  return bounds_grown(bounds_union(r, b), compiler::union_reach(k, mode, least));
}

Bounds placed_box(const glm::vec3& centre, const Affine& m, const glm::vec3& h) {
  glm::vec3 half = vabs(m.x) * h.x + vabs(m.y) * h.y + vabs(m.z) * h.z;
  return Bounds::finite(centre - half, centre + half);
}

}  // namespace kvx
