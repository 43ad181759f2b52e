#include "ir/shortcuts.h"

#include <cmath>

namespace kvx::compiler {

namespace {

constexpr float NONE = Path::NONE;

// a + b in the max-plus algebra's product: NONE absorbs.
float plus(float a, float b) { return a == NONE || b == NONE ? NONE : a + b; }

Path matrix(float uu, float ul, float lu, float ll) { return Path{uu, ul, lu, ll}; }

// Blends, roundings and thicknesses as the compiler writes them: never below
// 0, and a value that is not a number counts as 0 (as the interpreter's
// comparisons take it).
float amount(float v) { return v > 0.0f ? v : 0.0f; }

}  // namespace

Path then(const Path& first, const Path& rest) {
  // rest · first: the losses go through `first`, then through `rest`.
  return matrix(std::fmax(plus(rest.uu, first.uu), plus(rest.ul, first.lu)),
                std::fmax(plus(rest.uu, first.ul), plus(rest.ul, first.ll)),
                std::fmax(plus(rest.lu, first.uu), plus(rest.ll, first.lu)),
                std::fmax(plus(rest.lu, first.ul), plus(rest.ll, first.ll)));
}

Path csg_step(CsgOp op, Side side, float k) {
  k = amount(k);
  switch (op) {
    case CsgOp::Union:
    case CsgOp::Inset:
      return matrix(k, NONE, NONE, 0.0f);
    case CsgOp::Subtract:
      // The operand cut away turns its band over.
      if (side == Side::Operand) return matrix(NONE, 0.0f, k, NONE);
      [[fallthrough]];
    case CsgOp::Intersect:
      break;
  }
  return matrix(0.0f, NONE, NONE, k);
}

Path modify_step(float round, float shell) {
  const Path rounded = matrix(amount(round), NONE, NONE, 0.0f);
  const float t = amount(shell);
  if (!(t > 0.0f)) return rounded;
  return then(rounded, matrix(0.0f, t, NONE, NONE));
}

float stand_in_padding(const Path& to_result, BoundMode mode) {
  // The losses at the stand-in: the upper level sits at the cull level for
  // every mode, the lower one only for a block's.
  const float u = 0.0f, l = mode == BoundMode::ClampTop ? 0.0f : NONE;
  const float uu = std::fmax(plus(to_result.uu, u), plus(to_result.ul, l));
  const float ll = std::fmax(plus(to_result.lu, u), plus(to_result.ll, l));
  return std::fmax(std::fmax(uu, ll), 0.0f);
}

float bound_padding(float padding_world, float units) {
  // The box distance and the shape's own value, rounded apart by a few ulps
  // of the coordinates, may cross the cull level in opposite directions:
  // 0.001 mm covers that for scenes of a few metres.
  return padding_world / std::fmax(units, 0.0001f) + 0.001f;
}

bool operand_may_idle(CsgOp op, BlendMode mode, float k, bool holds_blocks) {
  if (holds_blocks) return false;  // its children's distances come below its box's
  if (op == CsgOp::Intersect) return false;  // an intersection changes the value everywhere
  // A chamfer's corner reaches below both operands.
  return k <= 0.0f || mode == BlendMode::Smooth;
}

}  // namespace kvx::compiler
