#include "ir/shortcuts.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include <glm/common.hpp>

namespace kvx::compiler {

namespace {

constexpr float NONE = Path::NONE;

// a + b in the max-plus algebra's product: NONE absorbs.
float plus(float a, float b) { return a == NONE || b == NONE ? NONE : a + b; }

Path matrix(float uu, float ul, float lu, float ll) { return Path{uu, ul, lu, ll}; }

bool is_block_test(const Instr& in) {
  return in.op == static_cast<uint32_t>(Op::Bound) && in.a == static_cast<uint32_t>(BoundMode::ClampTop);
}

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

float body_least(bool holds_blocks, float distance_scale, bool in_conform) {
  if (in_conform) return distance_scale;
  return holds_blocks ? BLOCK_LEAST : 1.0f;
}

float rounding_reach(float r, float least) { return amount(r) / std::fmax(least, 0.0001f); }

float union_reach(float k, BlendMode mode, float least) {
  // A smooth blend's fillet lies k/4 below its operands where they are
  // equal. A chamfer's flat cut lies (2a − k)·√½ there: above a box grown by
  // g wherever that box's distance is above 0 once g is k/2.
  return (mode == BlendMode::Chamfer ? amount(k) / 2.0f : amount(k) / 4.0f) / std::fmax(least, 0.0001f);
}

float premise_least(const Program& prog, size_t at) {
  if (at >= prog.code.size() || prog.code[at].op != static_cast<uint32_t>(Op::Bound)) return 1.0f;
  // A block's test takes its box distance as the interpreter does.
  if (is_block_test(prog.code[at])) return tested_distance(prog.code[at], 1.0f);
  return body_holds_blocks(prog, at) ? BLOCK_LEAST : 1.0f;
}

float bound_padding(float padding_world, float units) {
  // The box distance and the shape's own value, rounded apart by a few ulps
  // of the coordinates, may cross the cull level in opposite directions:
  // 0.001 mm covers that for scenes of a few metres.
  return padding_world / std::fmax(units, 0.0001f) + 0.001f;
}

void mark_operand_idle(Program& prog, size_t at, CsgOp op, BlendMode mode, float k) {
  if (at >= prog.code.size() || prog.code[at].op != static_cast<uint32_t>(Op::Bound)) return;
  if (body_holds_blocks(prog, at)) return;  // its children's distances come below its box's
  if (op == CsgOp::Intersect) return;       // an intersection changes the value everywhere
  // A chamfer's corner reaches below both operands.
  if (!(k <= 0.0f || mode == BlendMode::Smooth)) return;
  prog.code[at].v1.w = 1.0f + std::fmax(k, 0.0f);
}

void keep_operand_alone(Instr& test) {
  if (test.op == static_cast<uint32_t>(Op::Bound) && test.a != static_cast<uint32_t>(BoundMode::ClampTop))
    test.v1.w = 0.0f;
}

bool block_stands_in(const std::vector<Node>* children) {
  if (!children) return true;
  return std::ranges::none_of(*children, [](const Node& c) {
    return c.visible && c.as<NodeKind::Decal>() == nullptr && c.op == CsgOp::Intersect;
  });
}

void mark_run_test(Program& prog, size_t run_at, const std::vector<size_t>& starts) {
  Instr& run = prog.code[run_at];
  bool never_idle = false;
  for (size_t start : starts) {
    const Instr& b = prog.code[start];
    if (!is_block_test(b)) {
      run = Instr{};  // a block without a test runs everywhere: so does the run
      return;
    }
    run.v0.w = std::fmax(run.v0.w, b.v0.w);
    run.v2 = {std::fmax(run.v2.x, b.v2.x), std::fmax(run.v2.y, b.v2.y), std::fmax(run.v2.z, b.v2.z), 0.0f};
    never_idle = never_idle || !(b.v1.w > 0.0f);
    run.v1.w = std::fmax(run.v1.w, b.v1.w);
  }
  if (never_idle) run.v1.w = 0.0f;
}

void finish_bounds(Program& prog) {
  // The growth with the floor, over which a block's children's distances at
  // the conform factor reach (its own test, a run's and the tests of bodies
  // holding blocks), is what only programs with blocks need. A program without them
  // culls beyond the floor plus its tests' padding, which is their
  // threshold: the shader then reads no more of a bound than its box, its
  // threshold and, in a long program, its idle mark. The idle marks stay: a
  // long list of blended operands pads each test by every blend after it,
  // and where the value on top already lies near a surface, an operand whose
  // box lies beyond it and the blend is skipped exactly, however far out its
  // threshold lies.
  // Every block with children counts, one without a test too: the bodies
  // holding it read its children's values at the conform factor all the same.
  bool blocks = false;
  for (size_t pc = 0; pc + 1 < prog.code.size() && !blocks; ++pc)
    blocks = prog.code[pc].op == static_cast<uint32_t>(Op::Conform) && prog.code[pc].a == 1 &&
             prog.code[pc + 1].op != static_cast<uint32_t>(Op::Conform);
  for (Instr& in : prog.code) {
    if (in.op != static_cast<uint32_t>(Op::Bound)) continue;
    BoundGrowth g{in.v2.x, in.v2.y, in.v2.z};
    if (!blocks) g = {0.0f, 0.0f, in.v0.w};
    in.c = pack_bound_growth(g);
    in.v2 = {g.cap, g.base, g.padding, 0.0f};
    // ... with the threshold as the packed word holds it, which every form
    // of the shader reads alike.
    if (!blocks) in.v0.w = g.padding;
  }
}

// Lets a block's test skip it, exactly, where its children cannot change the
// host value (see test_idle). A block whose children intersect the host has
// no test: they change it everywhere.
void mark_idle_skip(Program& prog, std::optional<size_t> at, float blend) {
  if (!at || *at >= prog.code.size()) return;
  Instr& ins = prog.code[*at];
  if (!is_block_test(ins)) return;
  ins.v1.w = 1.0f + std::fmax(blend, 0.0f);
}

// Whether the body of the bound at `at` holds an inset block.
bool body_holds_blocks(const Program& prog, size_t at) {
  if (at >= prog.code.size() || prog.code[at].op != static_cast<uint32_t>(Op::Bound)) return false;
  const size_t end = std::min<size_t>(prog.code[at].b, prog.code.size());
  for (size_t pc = at + 1; pc < end; ++pc)
    if (prog.code[pc].op == static_cast<uint32_t>(Op::Conform)) return true;
  return false;
}

// A body that holds inset blocks is not bounded by its box: away from a
// block its children's distances come at the conform factor, below the
// distance to the block's own box, and they change the value out to that
// box's reach. So its test measures a box that holds its blocks' boxes and
// culls it only where even their distances at the conform factor lie beyond
// the floor and the blends above (its threshold grows with the floor at the
// reach of that factor); it never skips it as idle.
void bound_body_with_blocks(Program& prog, std::optional<size_t> at) {
  if (!at || !body_holds_blocks(prog, *at)) return;
  Instr& b = prog.code[*at];
  if (b.a == static_cast<uint32_t>(BoundMode::ClampTop)) return;
  glm::vec3 lo{b.v0.x - b.v1.x, b.v0.y - b.v1.y, b.v0.z - b.v1.z};
  glm::vec3 hi{b.v0.x + b.v1.x, b.v0.y + b.v1.y, b.v0.z + b.v1.z};
  for (size_t pc = *at + 1; pc < b.b && pc < prog.code.size(); ++pc) {
    const Instr& in = prog.code[pc];
    if (!is_block_test(in)) continue;
    const glm::vec3 c{in.v0.x, in.v0.y, in.v0.z}, h{in.v1.x, in.v1.y, in.v1.z};
    lo = glm::min(lo, c - h);
    hi = glm::max(hi, c + h);
  }
  const glm::vec3 c = (lo + hi) * 0.5f, h = (hi - lo) * 0.5f;
  b.v0 = {c.x, c.y, c.z, b.v0.w};
  b.v1 = {h.x, h.y, h.z, 0.0f};
  b.v2.x = BIG;
  b.v2.y = std::fmax(b.v2.y, b.v0.w * CONFORM_REACH);
}

}  // namespace kvx::compiler
