// What the host code before an inset block keeps exact for it: the block
// reads the host's distance as its children's height over the surface, so
// no stand-in of that code may change the host where the block runs.
#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include <glm/common.hpp>

#include "ir/bounds.h"
#include "ir/compile_ctx.h"
#include "ir/shortcuts.h"

namespace kvx::compiler {

namespace {

float box_gap(float d, float h) { return std::fmax(std::fabs(d) - h, 0.0f); }

// Nearest and farthest distances from the points of box a to box b (centres
// and half sizes).
float min_box_distance(const glm::vec3& ca, const glm::vec3& ha, const glm::vec3& cb, const glm::vec3& hb) {
  const glm::vec3 g{box_gap(ca.x - cb.x, ha.x + hb.x), box_gap(ca.y - cb.y, ha.y + hb.y),
                    box_gap(ca.z - cb.z, ha.z + hb.z)};
  return std::sqrt(g.x * g.x + g.y * g.y + g.z * g.z);
}
float max_box_distance(const glm::vec3& ca, const glm::vec3& ha, const glm::vec3& cb, const glm::vec3& hb) {
  // The distance to a box is convex: it peaks at a corner.
  const glm::vec3 g{box_gap(std::fabs(ca.x - cb.x) + ha.x, hb.x), box_gap(std::fabs(ca.y - cb.y) + ha.y, hb.y),
                    box_gap(std::fabs(ca.z - cb.z) + ha.z, hb.z)};
  return std::sqrt(g.x * g.x + g.y * g.y + g.z * g.z);
}

// The PushDistance bounds from `from` to `end` whose box distance stands in
// for a value that reaches the host on top of the stack at `end` through
// operations that never lower as it rises (unions, intersections, the kept
// side of a subtraction, rounding): a stand-in above a level can change that
// host only above it. A subtracted body or a shell turns it over.
std::vector<bool> rising_stand_ins(const std::vector<Instr>& code, size_t from, size_t end) {
  std::vector<bool> rising(code.size(), false);
  std::vector<std::vector<size_t>> stack;  // each entry's bounds
  std::vector<bool> turned(code.size(), false);
  std::vector<std::pair<size_t, size_t>> open;  // a bound's body end and the depth it pushes at
  std::vector<size_t> bodies;  // the bounds whose bodies are open
  for (size_t pc = from; pc <= end && pc < code.size(); ++pc) {
    while (!bodies.empty() && open.back().first == pc) {
      const size_t at = open.back().second, bound = bodies.back();
      open.pop_back();
      bodies.pop_back();
      if (at < stack.size()) stack[at].push_back(bound);
      else turned[bound] = true;
    }
    if (pc == end) break;
    const Instr& in = code[pc];
    switch (static_cast<Op>(in.op)) {
      case Op::Prim:
      case Op::Field:
      case Op::Empty:
        stack.emplace_back();
        break;
      case Op::Csg:
        if (stack.size() < 2) return rising;  // not code this walk follows
        if (in.a == 1)
          for (size_t b : stack.back()) turned[b] = true;
        stack[stack.size() - 2].insert(stack[stack.size() - 2].end(), stack.back().begin(), stack.back().end());
        stack.pop_back();
        break;
      case Op::Modify:
        if (!stack.empty() && in.v0.y > 0.0f)
          for (size_t b : stack.back()) turned[b] = true;
        break;
      case Op::Bound:
        if (in.a == static_cast<uint32_t>(BoundMode::PushDistance) && in.b > pc && in.b <= end) {
          open.emplace_back(in.b, stack.size());
          bodies.push_back(pc);
        }
        break;
      default:
        break;
    }
  }
  if (stack.empty()) return rising;
  for (size_t b : stack.back()) rising[b] = !turned[b];
  return rising;
}

bool is_block_test(const Instr& in) {
  return in.op == static_cast<uint32_t>(Op::Bound) && in.a == static_cast<uint32_t>(BoundMode::ClampTop);
}

}  // namespace

// A conform block takes the host distance on the stack as its children's
// height above the host surface. Where a bound of the host code culls, that
// entry is only a lower bound (the distance to a box), and children placed
// by it would stand on the box instead of the surface (a connector on a
// sphere grows a ring where the sphere's box passes by), and what the block
// gives would depend on the cull floor. So no bound of the host code before
// a block culls within the block's reach (its box grown by its threshold)
// where its box may be nearer than the host surface: the bounds of the
// host's own shapes reach that far, earlier blocks act that far (as far as
// the reach their own threshold sets, so that blocks do not grow each other
// without end), and the bounds inside an earlier block that comes near cull
// only beyond the host distance there. None of them goes farther than floors
// up to EXACT_FLOOR need: farther, they would run over the whole of every
// later block; past it they grow with the floor at run time, as far out as
// the block then runs. Everything culls only farther out than the later
// blocks' children reach, as well (in an earlier block's units inside it).
void keep_host_exact(Program& prog, size_t from, size_t host_from, const std::vector<BlockReach>& blocks) {
  if (blocks.empty()) return;
  std::vector<Instr>& code = prog.code;
  std::vector<float> padding(code.size());  // the blends above each bound
  for (size_t pc = from; pc < code.size(); ++pc) padding[pc] = code[pc].v2.z;
  // A block's box grown by a threshold. A bound with box (c, h) must not cull
  // within what `need_at` answers: nothing when the region keeps farther from
  // the box than the largest host distance there, which is sampled only when
  // a bound comes near.
  struct Region {
    const Program* prog = nullptr;
    size_t host_from = 0, host_end = 0;
    bool finite = false;
    glm::vec3 c{0}, h{0};
    mutable std::optional<float> height;
    float need_at(const glm::vec3& bc, const glm::vec3& bh) const {
      if (!finite) return BIG;
      const float gap = min_box_distance(c, h, bc, bh);
      if (!height) height = host_height(*prog, host_from, host_end, Bounds::finite(c - h, c + h));
      if (!(gap < *height)) return 0.0f;
      return std::fmin(max_box_distance(c, h, bc, bh), *height);
    }
  };
  // A block runs where its box distance, at the conform factor, is within
  // its threshold.
  auto region = [&](const BlockReach& b, float threshold) {
    Region r{&prog, host_from, b.start};
    if (b.box.kind != BoundsKind::Finite) return r;
    r.finite = true;
    r.c = bounds_centre(b.box);
    r.h = bounds_half_size(b.box) + glm::vec3(threshold / CONFORM_FACTOR);
    return r;
  };
  // A host value changed by a stand-in passes through every later block's
  // children, and each may carry the change down by its blend: what a bound
  // before block j0 changes reaches block j lowered by the blends of blocks
  // j0 to j together (before[j] − before[j0] with before[j + 1]).
  std::vector<float> before(blocks.size() + 1, 0.0f);
  for (size_t j = 0; j < blocks.size(); ++j) before[j + 1] = before[j] + blocks[j].blend;
  // From the last block back, so that each block's threshold has been raised
  // by the blocks after it before its region is taken.
  float need = 0.0f;  // the largest reach of the blocks after the bounds
  for (size_t j = blocks.size(); j-- > 0;) {
    const BlockReach& b = blocks[j];
    const float own = std::fmax(b.padding, need);
    need = std::fmax(need, b.reach);
    if (b.start >= code.size()) continue;
    // Where the block acts (its threshold as raised), and the reach its own
    // threshold sets, at floors up to EXACT_FLOOR: the floor and the padding
    // above the block take its test out as far.
    const float at_floors = EXACT_FLOOR + b.padding;
    const float raised = std::fmax(std::fmax(own, code[b.start].v0.w), at_floors);
    // One region where the two agree, so that the host height is sampled once.
    const Region asks = region(b, std::fmax(own, at_floors));
    const std::vector<bool> rising = b.reads_below < BIG ? rising_stand_ins(code, from, b.start) : std::vector<bool>{};
    std::optional<Region> raised_region;
    if (raised > own) raised_region = region(b, raised);
    const Region& acts = raised_region ? *raised_region : asks;
    bool in_block = false;  // between an earlier block's enter and leave
    float d_scale = 1.0f;
    float inner = 0.0f;  // in an earlier block: what its bounds must not cull within
    float inner_cap = 0.0f;  // and how far that grows with floors above EXACT_FLOOR
    // How far the host code must give its value exactly for this block's
    // children at floors up to EXACT_FLOOR.
    const float exact_reach = need + EXACT_FLOOR / CONFORM_FACTOR;
    glm::vec3 block_c{0}, block_h{0};  // the box of the last ClampTop met
    for (size_t pc = from; pc < b.start; ++pc) {
      Instr& ins = code[pc];
      if (ins.op == static_cast<uint32_t>(Op::Conform)) {
        in_block = ins.a == 1;
        d_scale = in_block ? CONFORM_FACTOR * std::fmax(ins.v3.x, 0.0001f) : 1.0f;
        // A region without a box has no height sampled: it asks for BIG.
        const bool near = in_block && asks.need_at(block_c, block_h) > 0.0f;
        inner = near ? std::fmax(need, std::fmin(asks.height.value_or(BIG), exact_reach)) : need;
        inner_cap = near ? asks.height.value_or(BIG) : 0.0f;
        continue;
      }
      if (ins.op != static_cast<uint32_t>(Op::Bound)) continue;
      float t = inner / d_scale;
      // Past EXACT_FLOOR the block runs farther out, a floor's reach at the
      // conform factor: there the threshold grows with the floor at run time
      // (bound_threshold), up to where the host no longer needs it.
      float cap = inner_cap / d_scale;
      bool near = inner_cap > 0.0f;
      if (!in_block) {
        const glm::vec3 c{ins.v0.x, ins.v0.y, ins.v0.z}, h{ins.v1.x, ins.v1.y, ins.v1.z};
        if (ins.a == static_cast<uint32_t>(BoundMode::ClampTop)) {
          // An earlier block skipped here lowers the host no lower than its
          // stand-in, over its threshold and the floor. That is exact for
          // this block's children at every floor up to EXACT_FLOOR once the
          // threshold passes their reach by that floor at the conform
          // factor; raising it all the way would keep a block running over
          // the whole of every later one. Shading's larger floors (occlusion,
          // soft shadows) raise it at run time.
          cap = asks.need_at(c, h);
          near = cap > 0.0f;
          block_c = c;
          block_h = h;
        } else {
          cap = acts.need_at(c, h);
          near = cap > 0.0f;
        }
        t = std::fmax(need, std::fmin(cap, exact_reach));
      }
      ins.v0.w = std::fmax(ins.v0.w, t);
      // Above the height where the block reads the host it places its
      // children by their frame alone, and a stand-in that can change the
      // host only above it (and the blends it passes through) changes
      // nothing the block gives below the floor: so far, and no farther, the
      // threshold grows with the floor.
      bool capped = false;
      if (near && pc < rising.size() && rising[pc]) {
        size_t first_after = 0;  // the first block after the bound (blocks run in code order)
        while (first_after < j && blocks[first_after].start <= pc) ++first_after;
        const float through = before[j + 1] - before[first_after];
        cap = (b.reads_below + through) / d_scale + padding[pc];
        capped = true;
        // Where it differs, the host is then beyond the floor by more than
        // the blends with which this and the later blocks' children meet it.
        ins.v2.z = std::fmax(ins.v2.z, padding[pc] + (before[blocks.size()] - before[first_after]) / d_scale);
      }
      // Elsewhere the region the block runs over grows with the floor, and
      // the host distances in it with the region: no height caps the growth.
      // A stand-in that changes the host only beyond the children's reach by
      // a floor's reach at the conform factor changes nothing they give
      // within the floor.
      if (near && !capped) cap = BIG;
      if (cap > t) {
        ins.v2.x = std::fmax(ins.v2.x, cap);
        ins.v2.y = std::fmax(ins.v2.y, need / (in_block ? d_scale : 1.0f));
      }
    }
  }
}

// Lets a block's test skip it, exactly, where its children cannot change the
// host value (see test_idle). A block whose children intersect the host has
// no test: they change it everywhere.
void mark_idle_skip(Program& prog, std::optional<size_t> at, float blend) {
  if (!at || *at >= prog.code.size()) return;
  Instr& ins = prog.code[*at];
  if (ins.op != static_cast<uint32_t>(Op::Bound) || ins.a != static_cast<uint32_t>(BoundMode::ClampTop)) return;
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
