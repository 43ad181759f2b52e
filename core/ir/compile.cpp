#include "ir/compile.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include <glm/common.hpp>

#include "base/numeric.h"
#include "ir/bounds.h"
#include "ir/compile_ctx.h"
#include "ir/operands.h"

namespace kvx {

namespace compiler {

namespace {

constexpr size_t kU32Max = std::numeric_limits<uint32_t>::max();

uint32_t u32(size_t v) { return static_cast<uint32_t>(v); }

float blend_radius(const Node& n, float scale) { return std::fmax(n.blend * scale, 0.0f); }
float node_scale(const Node& n) { return std::fmax(std::fabs(n.transform.scale), 0.0001f); }

// Largest blend radius among the visible nodes of a list; the padding of
// every block in the list is twice that.
float largest_blend(const std::vector<Node>& list, float scale) {
  float m = 0.0f;
  for (const Node& n : list)
    if (n.visible) m = std::fmax(m, blend_radius(n, scale));
  return m;
}

// How far below the nearer of two shapes a blended union of them may reach,
// largest over the visible nodes of a list (world mm): a smooth blend k/4, a
// chamfer's corner k·SQRT_HALF. Cuts and intersections only raise a value.
float largest_union_dip(const std::vector<Node>& list, float scale) {
  float dip = 0.0f;
  for (const Node& n : list)
    if (n.visible && (n.op == CsgOp::Union || n.op == CsgOp::Inset))
      dip = std::fmax(dip, blend_radius(n, scale) * (n.blend_mode == BlendMode::Chamfer ? SQRT_HALF : 0.25f));
  return dip;
}

bool is_decal(const Node& n) { return n.as<NodeKind::Decal>() != nullptr; }

bool forms_conform_block(const Node& n) {
  return n.op == CsgOp::Inset && (n.as<NodeKind::Group>() || n.as<NodeKind::Instance>() ||
                                  n.as<NodeKind::Text>() || n.as<NodeKind::Relief>());
}

CsgOp operand_op(const Node& n) { return n.op == CsgOp::Inset ? CsgOp::Union : n.op; }

bool compiles_as_operand(const Node& c) { return c.visible && c.as<NodeKind::Decal>() == nullptr; }


}  // namespace

CompileCtx::CompileCtx(const Document& doc, const CompileLimits& limits) : limits_(limits) {
  // Offsets into the pools are u32 operands: no budget may reach past them.
  limits_.field_values = std::min(limits_.field_values, kU32Max);
  limits_.decal_pixels = std::min(limits_.decal_pixels, kU32Max);
  for (const Node& root : doc.components) components_.try_emplace(root.id, &root);
}

void CompileCtx::fail(CompileError::Kind kind, size_t count, size_t limit) {
  if (!error_) error_ = CompileError{kind, count, limit};
}

std::optional<size_t> CompileCtx::emit(const Instr& ins) {
  if (stopped()) return std::nullopt;
  if (prog.code.size() >= limits_.instructions) {
    fail(CompileError::Kind::TooLarge, prog.code.size() + 1, limits_.instructions);
    return std::nullopt;
  }
  prog.code.push_back(ins);
  switch (static_cast<Op>(ins.op)) {
    case Op::Prim:
    case Op::Field:
    case Op::Empty:
      max_depth_ = std::max(max_depth_, ++depth_);
      break;
    case Op::Csg:
      --depth_;
      break;
    default:
      break;
  }
  return prog.code.size() - 1;
}

void CompileCtx::fill_bound(std::optional<size_t> at, BoundMode mode, const Bounds& b, float threshold) {
  if (!at || *at >= prog.code.size() || b.kind != BoundsKind::Finite) return;
  glm::vec3 c = bounds_centre(b), h = bounds_half_size(b);
  Instr& ins = prog.code[*at];
  ins = make(Op::Bound);
  ins.a = static_cast<uint32_t>(mode);
  ins.b = u32(prog.code.size());
  ins.v0 = {c.x, c.y, c.z, threshold};
  ins.v1 = {h.x, h.y, h.z, 0.0f};
  // At a floor f a stand-in leaves every value within f at the result as
  // running the body gives only beyond f plus the padding (bound_threshold).
  ins.v2.z = threshold;
}

bool CompileCtx::visit() {
  if (stopped()) return false;
  if (++visits_ > limits_.node_visits) {
    fail(CompileError::Kind::TooManyNodeVisits, visits_, limits_.node_visits);
    return false;
  }
  return true;
}

uint32_t CompileCtx::new_prim(NodeId node) {
  prog.prim_nodes.push_back(node);
  return u32(prog.prim_nodes.size() - 1);
}

std::optional<uint32_t> CompileCtx::append_field(const FieldGrid& g) {
  if (stopped()) return std::nullopt;
  uint64_t samples = uint64_t{g.w} * uint64_t{g.h};
  uint64_t total = uint64_t{prog.fields.size()} + 2 + samples;
  if (total > limits_.field_values) {
    fail(CompileError::Kind::TooManyFieldValues, static_cast<size_t>(std::min<uint64_t>(total, SIZE_MAX)),
         limits_.field_values);
    return std::nullopt;
  }
  uint32_t offset = u32(prog.fields.size());
  prog.fields.push_back(static_cast<float>(g.w));
  prog.fields.push_back(static_cast<float>(g.h));
  // A grid shorter than its dimensions is padded with zeros so every field
  // in the pool stays complete.
  size_t have = g.samples ? std::min<size_t>(g.samples->size(), samples) : 0;
  if (have) prog.fields.insert(prog.fields.end(), g.samples->begin(), g.samples->begin() + have);
  prog.fields.resize(prog.fields.size() + (samples - have), 0.0f);
  return offset;
}

std::optional<PictureSlot> CompileCtx::decal_picture(const std::string& path) {
  if (stopped()) return std::nullopt;
  if (auto it = decal_images_.find(path); it != decal_images_.end()) return it->second;
  DecalImage img = load_decal_image(path);
  uint64_t count = uint64_t{img.w} * uint64_t{img.h};
  uint64_t total = uint64_t{prog.decal_pixels.size()} + count;
  if (total > limits_.decal_pixels) {
    fail(CompileError::Kind::TooManyDecalPixels, static_cast<size_t>(std::min<uint64_t>(total, SIZE_MAX)),
         limits_.decal_pixels);
    return std::nullopt;
  }
  PictureSlot slot{u32(prog.decal_pixels.size()), img.w, img.h};
  size_t have = img.pixels ? std::min<size_t>(img.pixels->size(), count) : 0;
  if (have) prog.decal_pixels.insert(prog.decal_pixels.end(), img.pixels->begin(), img.pixels->begin() + have);
  prog.decal_pixels.resize(prog.decal_pixels.size() + (count - have), 0u);
  decal_images_.emplace(path, slot);
  return slot;
}

bool CompileCtx::add_decal(const DecalGpu& d) {
  if (stopped()) return false;
  if (prog.decals.size() >= limits_.decals) {
    fail(CompileError::Kind::TooManyDecals, prog.decals.size() + 1, limits_.decals);
    return false;
  }
  prog.decals.push_back(d);
  return true;
}

const Node* CompileCtx::component(NodeId id) const {
  auto it = components_.find(id);
  return it == components_.end() ? nullptr : it->second;
}

void CompileCtx::record_node(NodeId id, uint32_t prim_start, const Bounds& b) {
  // The first compilation of a node wins: a definition instanced twice keeps
  // the range and box of its first instance.
  prog.node_prims.try_emplace(id, PrimRange{prim_start, u32(prog.prim_nodes.size())});
  prog.node_bounds.try_emplace(id, b);
}

void set_rows(Instr& ins, const Affine& m) {
  Affine inv = inverse(m);
  ins.v0 = {inv.x.x, inv.y.x, inv.z.x, inv.t.x};
  ins.v1 = {inv.x.y, inv.y.y, inv.z.y, inv.t.y};
  ins.v2 = {inv.x.z, inv.y.z, inv.z.z, inv.t.z};
}

void emit_csg(CompileCtx& ctx, const Node& node, CsgOp op, float k) {
  Instr ins = make(Op::Csg);
  ins.a = op == CsgOp::Subtract ? 1u : op == CsgOp::Intersect ? 2u : 0u;
  ins.b = node.blend_mode == BlendMode::Chamfer ? 1u : 0u;
  ins.c = node.keep_host_color ? 1u : 0u;
  ins.v0.x = k;
  ins.v0.y = clampf(node.color_bleed, 0.0f, 1.0f);
  ctx.emit(ins);
}

namespace {

// The children of the conform block node n forms in placement p, and the
// scale they are placed at (sigma); none for text and relief, or a component
// that cannot be followed.
const std::vector<Node>* block_children(const CompileCtx& ctx, const Node& n, const Placement& p, float& sigma) {
  sigma = p.scale * node_scale(n);
  if (auto* inst = n.as<NodeKind::Instance>()) {
    const Node* root = p.instance_depth > MAX_INSTANCE_DEPTH ? nullptr : ctx.component(inst->component);
    if (!root) return nullptr;
    sigma *= node_scale(*root);
    return root->children();
  }
  return n.children();
}

// The path of a host value through one copy of a conform block's children
// from child `from` on: each combines with it in turn.
Path children_host_path(const std::vector<Node>& children, float sigma, size_t from) {
  Path path;
  for (size_t j = from; j < children.size(); ++j)
    if (compiles_as_operand(children[j]))
      path = then(path, csg_step(operand_op(children[j]), Side::Host, blend_radius(children[j], sigma)));
  return path;
}

// ... through the block's copies from copy `from` on.
Path block_host_path(const CompileCtx& ctx, const Node& n, const Placement& p, size_t from) {
  float sigma = 0.0f;
  const std::vector<Node>* children = block_children(ctx, n, p, sigma);
  if (!children) return {};
  const Path one = children_host_path(*children, sigma, 0);
  Path path;
  for (size_t i = from; i < array_copy_count(n.array); ++i) path = then(path, one);
  return path;
}

struct BlockReach {
  size_t start = 0;  // first instruction of the conform block
  float reach = 0.0f;
  Bounds box;          // the block's culling box (world)
  float padding = 0.0f;  // its culling threshold before any raise
  // The host value (world mm) above which its children never read the host
  // distance (they stand as plain nodes there, see the conform enter): BIG
  // when that holds nowhere or is not known.
  float reads_below = BIG;
  float blend = 0.0f;  // twice its children's largest blend, over an array's copies together (world mm)
};

// The largest cull floor at which the host code before an inset block is
// kept exact over the block's reach (world mm): the march's, the mesher's and
// near shading's floors lie below it.
constexpr float EXACT_FLOOR = 2.0f;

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
// later block. Everything culls only farther out than the later blocks'
// children reach, as well (in an earlier block's units inside it).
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

bool is_block_test(const Instr& in) {
  return in.op == static_cast<uint32_t>(Op::Bound) && in.a == static_cast<uint32_t>(BoundMode::ClampTop);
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

// An operand and the union, cut or intersection that takes it with the value
// on top. The operand's test of a union or a cut skips it, exactly, where it
// cannot change that value (see test_idle): smooth and hard blends keep the
// nearer (or the farther) value bit for bit beyond the blend; a chamfer's
// corner does not.
Bounds compile_operand(CompileCtx& ctx, const Node& n, const Placement& p, float blend) {
  const CsgOp op = n.op == CsgOp::Inset ? CsgOp::Union : n.op;
  const size_t at = ctx.prog.code.size();
  const Bounds b = compile_placed_node(ctx, n, p, op == CsgOp::Subtract ? BoundMode::PushBig : BoundMode::PushDistance);
  emit_csg(ctx, n, op, blend);
  const bool idles = operand_may_idle(op, n.blend_mode, blend, body_holds_blocks(ctx.prog, at));
  if (idles && at < ctx.prog.code.size() && ctx.prog.code[at].op == static_cast<uint32_t>(Op::Bound))
    ctx.prog.code[at].v1.w = 1.0f + std::fmax(blend, 0.0f);
  return b;
}

// A later Inset group, instance, text or relief: its children are applied to
// the surface of the host value already on the stack, in a frame whose z is
// the host distance. Text and relief have no children, so only their
// placeholders remain. Answers the block's reach (how far above the host
// surface, world mm, the children can still change the result), its
// culling box, where it starts and its padding.
// `frame_padding`, the padding of the list's own blends, sets the height up
// to which the host places the children; p.padding, which also holds the
// blends of the list's other blocks' children, pads the tests.
BlockReach compile_conform_block(CompileCtx& ctx, const Node& n, const Placement& p, size_t list_start,
                                 float host_dip, Bounds& running, float frame_padding) {
  const size_t block_start = ctx.prog.code.size();
  std::optional<size_t> block = ctx.emit(make(Op::Nop));
  uint32_t prim_start = u32(ctx.prog.prim_nodes.size());
  Affine w = p.world * transform_matrix(n.transform);
  float s = p.scale * node_scale(n);
  std::vector<Affine> copies = expand_array(n.array);
  bool many = copies.size() > 1;
  Bounds block_box, recorded_box;
  float reach = 0.0f;
  float reads_below = 0.0f, blend = 0.0f;
  float children_blend = 0.0f;  // the largest blend a copy's children meet the host with (world mm)
  bool everywhere = false;  // a copy's children intersect the host
  // Each copy is the host of the copies after it.
  const size_t first_copy = ctx.prog.code.size();
  std::vector<BlockReach> copy_reaches;

  // The block's whole test stands in for every copy's children: the host
  // goes through all of them before the list's path.
  const Path block_path = then(block_host_path(ctx, n, p, 0), p.path);
  for (size_t ci = 0; ci < copies.size(); ++ci) {
    if (ctx.stopped()) break;
    Affine wi = w * copies[ci];
    // What the host goes through from this copy on, and from the next copy on.
    const Path copy_path = then(block_host_path(ctx, n, p, ci), p.path);
    const Path later_copies = then(block_host_path(ctx, n, p, ci + 1), p.path);
    const size_t copy_start = ctx.prog.code.size();
    std::optional<size_t> guard = many ? ctx.emit(make(Op::Nop)) : std::nullopt;

    Affine frame = wi;
    float sigma = s;
    Placement inner;
    inner.in_instance = p.in_instance;
    inner.owner = p.owner;
    inner.instance_depth = p.instance_depth;
    const std::vector<Node>* children = nullptr;
    if (auto* g = n.as<NodeKind::Group>()) {
      children = &g->children;
    } else if (auto* inst = n.as<NodeKind::Instance>()) {
      const Node* root = p.instance_depth > MAX_INSTANCE_DEPTH ? nullptr : ctx.component(inst->component);
      if (!root) continue;
      frame = wi * transform_matrix(root->transform);
      sigma = s * node_scale(*root);
      children = root->children();
      inner.in_instance = true;
      inner.owner = p.in_instance ? p.owner : n.id;
      inner.instance_depth = p.instance_depth + 1;
    } else {
      continue;  // Text, Relief
    }

    Instr enter = make(Op::Conform);
    enter.a = 1;
    set_rows(enter, frame);
    enter.v3.x = sigma;
    const std::optional<size_t> enter_at = ctx.emit(enter);

    float safe_sigma = std::fmax(sigma, 0.0001f);
    inner.world = Affine::identity();
    inner.scale = 1.0f;
    inner.in_conform = true;
    inner.distance_scale = CONFORM_FACTOR * safe_sigma;
    float m = children ? largest_blend(*children, sigma) : 0.0f;
    // In the units of the children's distances, which come scaled.
    inner.padding = (p.padding + 2.0f * m) / inner.distance_scale;
    Bounds local;
    if (children) {
      for (size_t j = 0; j < children->size(); ++j) {
        const Node& c = (*children)[j];
        if (!ctx.visit()) break;
        if (!c.visible) continue;
        if (is_decal(c)) {
          // Placed in the frame the block's children live in, as when the
          // same component is compiled without Inset.
          compile_decal(ctx, c, frame);
          continue;
        }
        float kc = blend_radius(c, sigma);
        // The child, then the children after it and the later copies.
        inner.path = then(csg_step(operand_op(c), Side::Operand, kc),
                          then(children_host_path(*children, sigma, j + 1), later_copies));
        Bounds bc = compile_operand(ctx, c, inner, kc);
        local = bounds_grown(bounds_union(local, bc), kc / (2.0f * safe_sigma));
      }
    }
    ctx.emit(make(Op::Conform));

    const ConformSide side =
        enter_at ? conform_side(ctx.prog, list_start, *enter_at, frame, sigma, local) : ConformSide{};
    // Children standing as plain nodes read no host distance: the host code
    // needs no exactness for them.
    float copy_reach = 0.0f;
    if (local.kind == BoundsKind::Infinite) copy_reach = BIG;
    if (local.kind == BoundsKind::Finite) copy_reach = (std::fmax(local.max.z, 0.0f) + inner.padding) * safe_sigma;
    if (!side.follows_host) copy_reach = 0.0f;
    reach = std::fmax(reach, copy_reach);
    Bounds copy_box = local, kept_box = local;
    float top = std::numeric_limits<float>::infinity();
    if (local.kind == BoundsKind::Finite) {
      // The children sit on the host surface: the box reaches below them as
      // far as the host distance may place them, above them by room for a
      // concave host (a quarter of their width) and the padding, where the
      // host distance stops placing them.
      glm::vec3 size = local.max - local.min;
      float e = std::fmax(0.5f * std::fmax(size.x, size.y), 1.0f);
      top = local.max.z + 0.25f * e + frame_padding / safe_sigma;
      // Sideways a blended child changes the host as far as its blend
      // reaches at the conform factor.
      const float g = m / inner.distance_scale;
      // Below, to the children's own depth too: where the host distance
      // does not place them they stand there, though a fold below zero (a
      // host whose surface passes above the frame's plane) lifts every
      // child it places.
      glm::vec3 lo{local.min.x - g, local.min.y - g, std::fmin(side.z_lo, local.min.z)};
      glm::vec3 hi{local.max.x + g, local.max.y + g, top};
      copy_box = placed_box(frame.apply((lo + hi) * 0.5f), frame, (hi - lo) * 0.5f);
      // The recorded box keeps the extent it has always had, so that framing
      // a scene or a node does not move.
      lo = {local.min.x, local.min.y, std::fmin(side.z_lo, local.min.z - 0.85f * e)};
      hi = {local.max.x, local.max.y, local.max.z + 0.25f * e};
      kept_box = placed_box(frame.apply((lo + hi) * 0.5f), frame, (hi - lo) * 0.5f);
    }
    if (enter_at) {
      ctx.prog.code[*enter_at].v3 = {sigma, side.sag, side.fold, top};
      // Where two of the host's shapes meet in a blended union (of the list,
      // or of an earlier copy's children) its distance dips below the depth.
      // 0 reads as no band: a band at 0 goes as −0.
      const float dip = std::fmax(host_dip, children ? largest_union_dip(*children, sigma) : 0.0f) / safe_sigma;
      const uint32_t lower = std::bit_cast<uint32_t>(side.lower - dip);
      ctx.prog.code[*enter_at].c = lower == 0 ? std::bit_cast<uint32_t>(-0.0f) : lower;
      if (side.sag > 0.0f && side.reach2 > 0.0f && std::isfinite(side.reach2))
        ctx.prog.code[*enter_at].v4.x = side.reach2;
    }
    // A child that intersects the host changes it everywhere, however far
    // from the box: such a block is never skipped, and stands in for nothing.
    const bool intersects = children && std::ranges::any_of(*children, [](const Node& c) {
      return c.visible && !is_decal(c) && c.op == CsgOp::Intersect;
    });
    everywhere = everywhere || intersects;
    const float copy_threshold = bound_padding(stand_in_padding(copy_path, BoundMode::ClampTop), p.distance_scale);
    if (many && !intersects) {
      ctx.fill_bound(guard, BoundMode::ClampTop, copy_box, copy_threshold);
      mark_idle_skip(ctx.prog, guard, m);
    }
    // With no sag the host distance places the children only up to fold
    // above their top: higher up they stand in their frame.
    const float reads = side.sag == 0.0f && std::isfinite(side.fold) && std::isfinite(top)
                            ? safe_sigma * std::fmax(top + side.fold, 0.0f)
                            : BIG;
    reads_below = std::fmax(reads_below, reads);
    // Each copy's children meet the host the earlier copies leave.
    blend += 2.0f * m;
    children_blend = std::fmax(children_blend, m);
    if (copy_reach > 0.0f) copy_reaches.push_back({copy_start, copy_reach, copy_box, copy_threshold, reads, 2.0f * m});
    block_box = bounds_union(block_box, copy_box);
    recorded_box = bounds_union(recorded_box, kept_box);
    running = bounds_union(running, kept_box);
  }
  const float block_threshold = bound_padding(stand_in_padding(block_path, BoundMode::ClampTop), p.distance_scale);
  if (!everywhere) ctx.fill_bound(block, BoundMode::ClampTop, block_box, block_threshold);
  if (!everywhere && !copies.empty() && !ctx.stopped()) {
    mark_idle_skip(ctx.prog, block, children_blend);
  }
  keep_host_exact(ctx.prog, first_copy, list_start, copy_reaches);
  ctx.record_node(n.id, prim_start, recorded_box);
  return BlockReach{block_start, reach, block_box, block_threshold, copies.empty() ? BIG : reads_below, blend};
}


// Inset blocks that follow one another and lie close together (a row of
// parts dropped side by side) are tested together first: a point far from
// them skips them all with one test rather than one each. The run's test is
// a block test over their boxes that culls only where each of theirs would
// (its threshold, growth and idle margin are the largest of theirs) and
// stands in with the nearer box, which bounds their children as each one's
// does. A block joins the run when the run's box, grown by a box like its
// largest one at the block's origin, stays within RUN_SPREAD times the boxes'
// own volume.
constexpr float RUN_SPREAD = 2.5f;

struct BlockRun {
  std::optional<size_t> at;  // the run's test
  Bounds box;
  std::vector<size_t> starts;  // its blocks' tests
  size_t end = 0;              // the instruction after its last block
  float volume = 0.0f;         // its blocks' boxes, summed
  glm::vec3 largest{0};        // the largest half size among them
};

float box_volume(const glm::vec3& half) {
  return std::fmax(2.0f * half.x, 1e-3f) * std::fmax(2.0f * half.y, 1e-3f) * std::fmax(2.0f * half.z, 1e-3f);
}

// Whether a block with its frame's origin at `origin` joins the run.
bool joins_run(const BlockRun& r, const glm::vec3& origin) {
  if (r.starts.empty() || r.box.kind != BoundsKind::Finite) return false;
  const Bounds grown = bounds_union(r.box, Bounds::finite(origin - r.largest, origin + r.largest));
  return box_volume(bounds_half_size(grown)) <= RUN_SPREAD * (r.volume + box_volume(r.largest));
}

// Whether the next sibling that leaves code forms a conform block too.
bool block_follows(const std::vector<Node>& list, size_t i) {
  for (++i; i < list.size(); ++i) {
    const Node& n = list[i];
    if (!n.visible || is_decal(n)) continue;
    return forms_conform_block(n);
  }
  return false;
}

// Filled once every block of the list has its threshold raised for the
// blocks after it, so that the run culls only where all of them do.
void test_block_run(CompileCtx& ctx, const BlockRun& r) {
  if (!r.at || r.starts.size() < 2 || r.box.kind != BoundsKind::Finite) return;
  ctx.fill_bound(r.at, BoundMode::ClampTop, r.box, 0.0f);
  Instr& run = ctx.prog.code[*r.at];
  if (run.op != static_cast<uint32_t>(Op::Bound)) return;
  run.b = static_cast<uint32_t>(r.end);
  bool never_idle = false;
  for (size_t start : r.starts) {
    const Instr& b = ctx.prog.code[start];
    if (b.op != static_cast<uint32_t>(Op::Bound) || b.a != static_cast<uint32_t>(BoundMode::ClampTop)) {
      run = make(Op::Nop);  // a block without a test runs everywhere: so does the run
      return;
    }
    run.v0.w = std::fmax(run.v0.w, b.v0.w);
    run.v2 = {std::fmax(run.v2.x, b.v2.x), std::fmax(run.v2.y, b.v2.y), std::fmax(run.v2.z, b.v2.z), 0.0f};
    never_idle = never_idle || !(b.v1.w > 0.0f);
    run.v1.w = std::fmax(run.v1.w, b.v1.w);
  }
  if (never_idle) run.v1.w = 0.0f;
}

// For each node of a list, the largest blend with which the children of an
// inset block there or later in the list meet the host, over an array's
// copies together (world mm): a value culled in the node reaches those blends
// too, though the block's children may not read it, and the copies of an
// array stand on one another, each blending with what the earlier ones left.
std::vector<float> blocks_blend_from(const CompileCtx& ctx, const std::vector<Node>& list, const Placement& p) {
  std::vector<float> from(list.size() + 1, 0.0f);
  for (size_t i = list.size(); i-- > 0;) {
    from[i] = from[i + 1];
    const Node& n = list[i];
    if (p.in_conform || !n.visible || !forms_conform_block(n)) continue;
    float sigma = 0.0f;
    if (const std::vector<Node>* children = block_children(ctx, n, p, sigma)) {
      const float copies = static_cast<float>(array_copy_count(n.array));
      from[i] = std::fmax(from[i], largest_blend(*children, sigma) * copies);
    }
  }
  return from;
}

// How each node of a list takes part in it, as compile_children walks it.
enum class Role { None, First, Block, Operand };

std::vector<Role> list_roles(const std::vector<Node>& list, const Placement& p) {
  std::vector<Role> roles(list.size(), Role::None);
  bool started = false;
  for (size_t i = 0; i < list.size(); ++i) {
    const Node& n = list[i];
    if (!n.visible || is_decal(n)) continue;
    if (!started) {
      // Nothing to cut from or intersect with yet.
      if (n.op == CsgOp::Subtract || n.op == CsgOp::Intersect) continue;
      roles[i] = Role::First;
      started = true;
      continue;
    }
    roles[i] = forms_conform_block(n) && !p.in_conform ? Role::Block : Role::Operand;
  }
  return roles;
}

// For each node of a list, the path from the list's running value once that
// node has combined with it to the program's result: the later nodes take
// it as their host, then the list's own path.
std::vector<Path> list_rest(const CompileCtx& ctx, const std::vector<Node>& list, const std::vector<Role>& roles,
                            const Placement& p) {
  std::vector<Path> rest(list.size() + 1, p.path);
  for (size_t i = list.size(); i-- > 0;) {
    rest[i] = rest[i + 1];
    if (i + 1 >= list.size()) continue;
    const Node& next = list[i + 1];
    switch (roles[i + 1]) {
      case Role::Block:
        rest[i] = then(block_host_path(ctx, next, p, 0), rest[i + 1]);
        break;
      case Role::Operand:
        rest[i] = then(csg_step(operand_op(next), Side::Host, blend_radius(next, p.scale)), rest[i + 1]);
        break;
      default:
        break;
    }
  }
  return rest;
}

}  // namespace

std::optional<Bounds> compile_children(CompileCtx& ctx, const std::vector<Node>& list, const Placement& p) {
  Placement lp = p;
  const float own_blend = largest_blend(list, p.scale);
  const std::vector<float> blocks_blend = blocks_blend_from(ctx, list, p);
  const float host_dip = largest_union_dip(list, p.scale);
  const std::vector<Role> roles = list_roles(list, p);
  const std::vector<Path> rest = list_rest(ctx, list, roles, p);
  std::optional<Bounds> running;
  const size_t list_start = ctx.prog.code.size();
  std::vector<BlockReach> blocks;
  std::vector<BlockRun> runs;
  for (size_t i = 0; i < list.size(); ++i) {
    const Node& n = list[i];
    if (!ctx.visit()) break;
    if (!n.visible) continue;
    lp.padding = p.padding + 2.0f * std::fmax(own_blend, blocks_blend[i]);
    if (is_decal(n)) {
      compile_decal(ctx, n, p.world);
      continue;
    }
    if (roles[i] == Role::None) continue;
    if (roles[i] == Role::First) {
      lp.path = rest[i];
      running = compile_placed_node(ctx, n, lp, BoundMode::PushDistance);
      continue;
    }
    if (roles[i] == Role::Block) {
      lp.path = rest[i];
      // An array's copies spread from its origin: it is tested alone.
      const bool single = n.array.is_none();
      const glm::vec3 origin = (lp.world * transform_matrix(n.transform)).apply(glm::vec3(0.0f));
      BlockRun* run = !runs.empty() && runs.back().end == ctx.prog.code.size() ? &runs.back() : nullptr;
      if (!(single && run && joins_run(*run, origin))) {
        run = nullptr;
        if (single && block_follows(list, i)) run = &runs.emplace_back(BlockRun{ctx.emit(make(Op::Nop))});
      }
      const BlockReach b =
          compile_conform_block(ctx, n, lp, list_start, host_dip, *running, p.padding + 2.0f * own_blend);
      if (b.reach > 0.0f) blocks.push_back(b);
      if (run && b.box.kind == BoundsKind::Finite) {
        const glm::vec3 h = bounds_half_size(b.box);
        run->box = bounds_union(run->box, b.box);
        run->starts.push_back(b.start);
        run->volume += box_volume(h);
        run->largest = glm::max(run->largest, h);
        run->end = ctx.prog.code.size();
      }
      continue;
    }
    const CsgOp op = operand_op(n);
    const float k = blend_radius(n, p.scale);
    lp.path = then(csg_step(op, Side::Operand, k), rest[i]);
    Bounds b = compile_operand(ctx, n, lp, k);
    running = combine_bounds(*running, b, op, k, n.blend_mode);
  }
  keep_host_exact(ctx.prog, list_start, list_start, blocks);
  for (const BlockRun& r : runs) test_block_run(ctx, r);
  return running;
}

Bounds compile_placed_node(CompileCtx& ctx, const Node& n, const Placement& p, BoundMode mode) {
  std::optional<size_t> guard = ctx.emit(make(Op::Nop));
  uint32_t prim_start = u32(ctx.prog.prim_nodes.size());
  Placement np = p;
  np.world = p.world * transform_matrix(n.transform);
  np.scale = p.scale * node_scale(n);

  Bounds box;
  if (is_decal(n)) {
    // Only a component root gets here: it draws nothing but keeps the stack.
    compile_decal(ctx, n, p.world);
    ctx.emit(make(Op::Empty));
  } else if (n.array.is_none()) {
    box = compile_node(ctx, n, np);
  } else {
    std::vector<Affine> copies = expand_array(n.array);
    Affine w = np.world;
    for (size_t i = 0; i < copies.size() && !ctx.stopped(); ++i) {
      std::optional<size_t> copy_guard = ctx.emit(make(Op::Nop));
      np.world = w * copies[i];
      Bounds bi = compile_node(ctx, n, np);
      // The copies join in hard unions: each copy's entry takes the node's path.
      ctx.fill_bound(copy_guard, BoundMode::PushDistance, bi,
                     bound_padding(stand_in_padding(p.path, BoundMode::PushDistance), p.distance_scale));
      bound_body_with_blocks(ctx.prog, copy_guard);
      if (i > 0) {
        Instr u = make(Op::Csg);
        u.v0.y = 1.0f;
        ctx.emit(u);
      }
      box = bounds_union(box, bi);
    }
  }
  ctx.fill_bound(guard, mode, box, bound_padding(stand_in_padding(p.path, mode), p.distance_scale));
  bound_body_with_blocks(ctx.prog, guard);
  ctx.record_node(n.id, prim_start, box);
  return box;
}

}  // namespace compiler

Result<Program, CompileError> compile_document(const Document& doc, const CompileLimits& limits) {
  using namespace compiler;
  CompileCtx ctx(doc, limits);
  std::optional<Bounds> r = compile_children(ctx, doc.nodes, Placement{});
  Bounds bounds;
  if (r) {
    bounds = *r;
  } else {
    ctx.emit(make(Op::Empty));
  }
  if (ctx.stopped()) return err(*ctx.error());
  if (ctx.max_depth() > STACK_SIZE)
    return err(CompileError{CompileError::Kind::TooDeep, ctx.max_depth(), STACK_SIZE});
  ctx.prog.max_depth = ctx.max_depth();
  ctx.prog.bounds = bounds;
  // The growth with the floor over which later conform blocks read their
  // host is what only programs with blocks need. A program without them
  // culls beyond the floor plus its tests' padding, which is their
  // threshold, and skips no test as idle: the shader then reads no more of a
  // bound than its box and threshold.
  const bool blocks = std::ranges::any_of(ctx.prog.code, [](const Instr& in) {
    return in.op == static_cast<uint32_t>(Op::Bound) && in.a == static_cast<uint32_t>(BoundMode::ClampTop);
  });
  for (Instr& in : ctx.prog.code) {
    if (in.op != static_cast<uint32_t>(Op::Bound)) continue;
    BoundGrowth g{in.v2.x, in.v2.y, in.v2.z};
    if (!blocks) {
      g = {0.0f, 0.0f, in.v0.w};
      in.v1.w = 0.0f;
    }
    in.c = pack_bound_growth(g);
    in.v2 = {g.cap, g.base, g.padding, 0.0f};
    // ... with the threshold as the packed word holds it, which every form
    // of the shader reads alike.
    if (!blocks) in.v0.w = g.padding;
  }
  return std::move(ctx.prog);
}

}  // namespace kvx
