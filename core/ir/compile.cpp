#include "ir/compile.h"

#include <algorithm>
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
// The scale the blends of a list placed at p take (see Placement::blend_scale).
float blend_scale(const Placement& p) { return p.scale * p.blend_scale; }
float node_scale(const Node& n) { return std::fmax(std::fabs(n.transform.scale), 0.0001f); }

// Largest blend radius among the visible nodes of a list; the padding of
// every block in the list is twice that.
float largest_blend(const std::vector<Node>& list, float scale) {
  float m = 0.0f;
  for (const Node& n : list)
    if (n.visible) m = std::fmax(m, blend_radius(n, scale));
  return m;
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
    case Op::Conform:
      blocks_ += ins.a == 1;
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

std::optional<uint32_t> CompileCtx::append_map(const std::vector<float>& values) {
  if (stopped()) return std::nullopt;
  const uint64_t gap = (CONFORM_MAP_ALIGN - prog.fields.size() % CONFORM_MAP_ALIGN) % CONFORM_MAP_ALIGN;
  const uint64_t total = uint64_t{prog.fields.size()} + gap + values.size();
  if (total > limits_.field_values) {
    fail(CompileError::Kind::TooManyFieldValues, static_cast<size_t>(std::min<uint64_t>(total, SIZE_MAX)),
         limits_.field_values);
    return std::nullopt;
  }
  prog.fields.resize(prog.fields.size() + gap, 0.0f);
  const uint32_t offset = u32(prog.fields.size());
  prog.fields.insert(prog.fields.end(), values.begin(), values.end());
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
  mark_operand_idle(ctx.prog, at, op, n.blend_mode, blend);
  return b;
}

// Where a conform block starts and its culling box (world).
struct BlockTest {
  size_t start = 0;
  Bounds box;
};

// A later Inset group, instance, text or relief: its children are applied to
// the host value already on the stack, standing on the host's surface under
// their frame. Text and relief have no children, so only their placeholders
// remain. Its children read no host distance, so the host code before it
// keeps nothing for it. `frame_padding`, the padding of the list's own
// blends and of the lists around it, raises the block's box; its tests are
// padded by their paths (stand_in_padding).
BlockTest compile_conform_block(CompileCtx& ctx, const Node& n, const Placement& p, size_t list_start,
                                Bounds& running, float frame_padding) {
  const size_t block_start = ctx.prog.code.size();
  std::optional<size_t> block = ctx.emit(make(Op::Nop));
  uint32_t prim_start = u32(ctx.prog.prim_nodes.size());
  Affine w = p.world * transform_matrix(n.transform);
  float s = p.scale * node_scale(n);
  std::vector<Affine> copies = expand_array(n.array);
  bool many = copies.size() > 1;
  Bounds block_box, recorded_box;
  float block_reach = 0.0f;  // how far past the recorded box the premise reaches (world mm)
  float children_blend = 0.0f;  // the largest blend a copy's children meet the host with (world mm)
  bool everywhere = false;  // a copy's test may not stand in for it

  // The block's whole test stands in for every copy's children: the host
  // goes through all of them before the list's path.
  const Path block_path = then(block_host_path(ctx, n, p, 0), p.path);
  for (size_t ci = 0; ci < copies.size(); ++ci) {
    if (ctx.stopped()) break;
    Affine wi = w * copies[ci];
    // What the host goes through from this copy on, and from the next copy on.
    const Path copy_path = then(block_host_path(ctx, n, p, ci), p.path);
    const Path later_copies = then(block_host_path(ctx, n, p, ci + 1), p.path);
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
    inner.blend_scale = sigma;
    float m = children ? largest_blend(*children, sigma) : 0.0f;
    // `held`: the children's boxes grown by their unions' reach with the
    // host (union_reach), which the bodies holding the block rest on.
    Bounds local, held;
    std::vector<const Node*> decals;
    if (children) {
      for (size_t j = 0; j < children->size(); ++j) {
        const Node& c = (*children)[j];
        if (!ctx.visit()) break;
        if (!c.visible) continue;
        if (is_decal(c)) {
          decals.push_back(&c);
          continue;
        }
        float kc = blend_radius(c, sigma);
        // The child, then the children after it and the later copies.
        inner.path = then(csg_step(operand_op(c), Side::Operand, kc),
                          then(children_host_path(*children, sigma, j + 1), later_copies));
        Bounds bc = compile_operand(ctx, c, inner, kc);
        local = bounds_grown(bounds_union(local, bc), kc / (2.0f * safe_sigma));
        const float reach = operand_op(c) == CsgOp::Union ? union_reach(kc, c.blend_mode, inner.distance_scale) : 0.0f;
        held = bounds_union(bounds_grown(bounds_union(held, bc), reach), local);
      }
    }
    ctx.emit(make(Op::Conform));

    // The host's surface under the children: they stand on it at their own
    // heights (conform_side.cpp), or as plain nodes in the frame. Either way
    // they read no host distance, so the host code needs no exactness for
    // them. Where the map stops placing them, their distances at the conform
    // factor are past their blends with the host.
    const float margin = 0.05f * std::fmax(0.5f * std::fmax(local.max.x - local.min.x, local.max.y - local.min.y), 1.0f) +
                         m / inner.distance_scale;
    const ConformMap map =
        enter_at ? conform_map(ctx.prog, list_start, *enter_at, frame, sigma, local, margin) : ConformMap{};
    const std::optional<uint32_t> map_at = map.nodes.empty() ? std::nullopt : ctx.append_map(map.nodes);
    // Plain in the frame, the children still stand on the host: where it
    // now lies over the frame's origin, along the frame's normal.
    if (enter_at && !map_at && map.lift != 0.0f) {
      frame = frame * Affine::translate({0.0f, 0.0f, map.lift});
      set_rows(ctx.prog.code[*enter_at], frame);
    }
    // Placed in the frame the block's children live in, as when the same
    // component is compiled without Inset.
    for (const Node* c : decals) compile_decal(ctx, *c, frame);
    Bounds copy_box = local, kept_box = local;
    if (local.kind == BoundsKind::Finite && held.kind == BoundsKind::Finite) {
      glm::vec3 size = local.max - local.min;
      float e = std::fmax(0.5f * std::fmax(size.x, size.y), 1.0f);
      // Above the children by the padding; over a map, the band it places
      // them over.
      const float top = held.max.z + 0.25f * e + frame_padding / safe_sigma;
      // Sideways a blended child changes the host as far as its blend
      // reaches at the conform factor.
      const float g = m / inner.distance_scale;
      glm::vec3 lo{held.min.x - g, held.min.y - g, held.min.z};
      glm::vec3 hi{held.max.x + g, held.max.y + g, top};
      if (map_at) {
        lo.z = std::fmin(lo.z, map.band_lo);
        hi.z = std::fmax(hi.z, map.band_hi);
      }
      copy_box = placed_box(frame.apply((lo + hi) * 0.5f), frame, (hi - lo) * 0.5f);
      // The recorded box keeps the extent it has always had, so that framing
      // a scene or a node does not move, and holds the band.
      auto kept = [&](const Bounds& b) {
        glm::vec3 klo{b.min.x, b.min.y, b.min.z - 0.85f * e}, khi{b.max.x, b.max.y, b.max.z + 0.25f * e};
        if (map_at) {
          klo.z = std::fmin(klo.z, map.band_lo);
          khi.z = std::fmax(khi.z, map.band_hi);
        }
        return placed_box(frame.apply((klo + khi) * 0.5f), frame, (khi - klo) * 0.5f);
      };
      kept_box = kept(local);
      // ... and the bodies holding the block rest on it grown by their
      // children's unions' reach.
      const Bounds kept_held = kept(held);
      const glm::vec3 past = glm::max(kept_box.min - kept_held.min, kept_held.max - kept_box.max);
      block_reach = std::fmax(block_reach, std::fmax(std::fmax(past.x, past.y), past.z));
    }
    if (enter_at && map_at) {
      Instr& in = ctx.prog.code[*enter_at];
      in.c = *map_at + 1;
      in.v3 = {sigma, map.band_lo, map.band_hi, map.ends ? 1.0f : 0.0f};
      in.v4 = {map.lo.x, map.lo.y, 1.0f / (map.hi.x - map.lo.x), 1.0f / (map.hi.y - map.lo.y)};
    }
    const bool stands_in = block_stands_in(children);
    everywhere = everywhere || !stands_in;
    const float copy_threshold = bound_padding(stand_in_padding(copy_path, BoundMode::ClampTop), p.distance_scale);
    if (many && stands_in) {
      ctx.fill_bound(guard, BoundMode::ClampTop, copy_box, copy_threshold);
      mark_idle_skip(ctx.prog, guard, m);
    }
    children_blend = std::fmax(children_blend, m);
    block_box = bounds_union(block_box, copy_box);
    recorded_box = bounds_union(recorded_box, kept_box);
    running = bounds_union(running, kept_box);
  }
  const float block_threshold = bound_padding(stand_in_padding(block_path, BoundMode::ClampTop), p.distance_scale);
  if (!everywhere) ctx.fill_bound(block, BoundMode::ClampTop, block_box, block_threshold);
  if (!everywhere && !copies.empty() && !ctx.stopped()) {
    mark_idle_skip(ctx.prog, block, children_blend);
  }
  ctx.record_node(n.id, prim_start, recorded_box);
  ctx.set_reach(block_reach);
  return BlockTest{block_start, block_box};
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

// Filled once every block of the list has its test, so that the run culls
// only where all of them do.
void test_block_run(CompileCtx& ctx, const BlockRun& r) {
  if (!r.at || r.starts.size() < 2 || r.box.kind != BoundsKind::Finite) return;
  ctx.fill_bound(r.at, BoundMode::ClampTop, r.box, bound_padding(0.0f, 1.0f));
  if (ctx.prog.code[*r.at].op != static_cast<uint32_t>(Op::Bound)) return;
  ctx.prog.code[*r.at].b = static_cast<uint32_t>(r.end);
  mark_run_test(ctx.prog, *r.at, r.starts);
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
        rest[i] = then(csg_step(operand_op(next), Side::Host, blend_radius(next, blend_scale(p))), rest[i + 1]);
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
  const float own_blend = largest_blend(list, blend_scale(p));
  const std::vector<float> blocks_blend = blocks_blend_from(ctx, list, p);
  const std::vector<Role> roles = list_roles(list, p);
  const std::vector<Path> rest = list_rest(ctx, list, roles, p);
  std::optional<Bounds> running;
  const size_t list_start = ctx.prog.code.size(), blocks_before = ctx.blocks();
  float reach = 0.0f;  // how far past `running` the premise of the list's value reaches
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
      reach = ctx.reach();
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
      const BlockTest b = compile_conform_block(ctx, n, lp, list_start, *running, p.padding + 2.0f * own_blend);
      reach = std::fmax(reach, ctx.reach());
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
    const float k = blend_radius(n, blend_scale(p));
    lp.path = then(csg_step(op, Side::Operand, k), rest[i]);
    Bounds b = compile_operand(ctx, n, lp, k);
    // The blend acts on the distances as they come (world mm), the box is in
    // the list's frame: in a conform block, a unit of it is distance_scale mm
    // at the least. Where the list holds a block, its premise reaches as far
    // past the box as BLOCK_LEAST lets the blend reach beyond that.
    const Bounds before = *running;
    running = combine_bounds(before, b, op, k, n.blend_mode, p.distance_scale);
    if (op == CsgOp::Union) {
      const float least = body_least(ctx.blocks() > blocks_before, p.distance_scale, p.in_conform);
      reach = std::fmax(reach, ctx.reach()) + union_reach(k, n.blend_mode, least) -
              union_reach(k, n.blend_mode, p.distance_scale);
    } else if (op == CsgOp::Intersect && !(running->min == before.min && running->max == before.max)) {
      reach = ctx.reach();  // the operand's box was kept
    }
  }
  for (const BlockRun& r : runs) test_block_run(ctx, r);
  ctx.set_reach(reach);
  return running;
}

Bounds compile_placed_node(CompileCtx& ctx, const Node& n, const Placement& p, BoundMode mode) {
  std::optional<size_t> guard = ctx.emit(make(Op::Nop));
  uint32_t prim_start = u32(ctx.prog.prim_nodes.size());
  Placement np = p;
  np.world = p.world * transform_matrix(n.transform);
  np.scale = p.scale * node_scale(n);

  Bounds box;
  float reach = 0.0f;  // how far past `box` the premise of its value reaches
  if (is_decal(n)) {
    // Only a component root gets here: it draws nothing but keeps the stack.
    compile_decal(ctx, n, p.world);
    ctx.emit(make(Op::Empty));
  } else if (n.array.is_none()) {
    box = compile_node(ctx, n, np);
    reach = ctx.reach();
  } else {
    std::vector<Affine> copies = expand_array(n.array);
    Affine w = np.world;
    for (size_t i = 0; i < copies.size() && !ctx.stopped(); ++i) {
      std::optional<size_t> copy_guard = ctx.emit(make(Op::Nop));
      np.world = w * copies[i];
      Bounds bi = compile_node(ctx, n, np);
      const float ri = ctx.reach();
      // The copies join in hard unions: each copy's entry takes the node's path.
      ctx.fill_bound(copy_guard, BoundMode::PushDistance, bounds_grown(bi, ri),
                     bound_padding(stand_in_padding(p.path, BoundMode::PushDistance), p.distance_scale));
      bound_body_with_blocks(ctx.prog, copy_guard);
      if (i > 0) {
        Instr u = make(Op::Csg);
        u.v0.y = 1.0f;
        ctx.emit(u);
      }
      box = bounds_union(box, bi);
      reach = std::fmax(reach, ri);
    }
  }
  ctx.fill_bound(guard, mode, bounds_grown(box, reach), bound_padding(stand_in_padding(p.path, mode), p.distance_scale));
  bound_body_with_blocks(ctx.prog, guard);
  ctx.record_node(n.id, prim_start, box);
  ctx.set_reach(reach);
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
  finish_bounds(ctx.prog);
  return std::move(ctx.prog);
}

}  // namespace kvx
