// What one placed node emits for its own kind, and the records of decals.
#include <cmath>

#include "base/numeric.h"
#include "ir/bounds.h"
#include "ir/compile_ctx.h"
#include "ir/operands.h"
#include "media/media.h"

namespace kvx::compiler {

namespace {

// v4..v6: colour (unclamped) with the distance scale, then the clamped PBR
// parameters shared by Prim and Field.
void set_material(Instr& ins, const Node& n, float scale) {
  const Material& m = n.material;
  ins.v4 = {n.color.x, n.color.y, n.color.z, scale};
  ins.v5 = {clampf(m.metallic, 0.0f, 1.0f), clampf(m.roughness, 0.02f, 1.0f), clampf(m.translucency, 0.0f, 1.0f),
            std::fmax(m.emission, 0.0f)};
  ins.v6 = {clampf(m.transparency, 0.0f, 1.0f), clampf(m.clearcoat, 0.0f, 1.0f),
            clampf(m.clearcoat_roughness, 0.02f, 1.0f), clampf(m.scratches, 0.0f, 1.0f)};
}

Bounds emit_empty(CompileCtx& ctx) {
  ctx.emit(make(Op::Empty));
  return Bounds::empty();
}

// A Field instruction over a freshly appended copy of the grid. Returns false
// once a budget is spent (nothing is emitted then).
bool emit_field(CompileCtx& ctx, const Node& n, const Placement& p, FieldKind kind, const FieldGrid& g,
                const Vec4& operands) {
  std::optional<uint32_t> offset = ctx.append_field(g);
  if (!offset) return false;
  Instr ins = make(Op::Field);
  ins.a = static_cast<uint32_t>(kind);
  ins.b = ctx.new_prim(p.in_instance ? p.owner : n.id);
  ins.c = *offset;
  set_rows(ins, p.world);
  ins.v3 = operands;
  set_material(ins, n, p.scale);
  ctx.emit(ins);
  return true;
}

Bounds compile_primitive(CompileCtx& ctx, const Node& n, const Shape& shape, const Placement& p) {
  Instr ins = make(Op::Prim);
  ins.a = shape.kind();
  ins.b = ctx.new_prim(p.in_instance ? p.owner : n.id);
  ins.c = pack_texture(n.material);
  set_rows(ins, p.world);
  ins.v3 = shape_params(shape);
  set_material(ins, n, p.scale);
  ctx.emit(ins);
  std::optional<glm::vec3> half = shape_half_extents(shape);
  return half ? placed_box(p.world.t, p.world, *half) : Bounds::infinite();
}

Bounds compile_text(CompileCtx& ctx, const Node& n, const NodeKind::Text& t, const Placement& p) {
  FieldGrid g = text_field(t.text, t.font);
  float size = std::fmax(t.size, 0.5f);
  float depth = std::fmax(t.depth, 0.1f);
  float h = g.h == 0 ? 1.0f : static_cast<float>(g.h);
  float width = size * static_cast<float>(g.w) / h;
  float bevel = std::fmin(0.45f * depth, std::fmax(t.bevel, 0.0f));
  if (!emit_field(ctx, n, p, FieldKind::Text, g, {width, size, depth, bevel})) return Bounds::empty();
  glm::vec3 half{width / 2.0f + bevel, size / 2.0f + bevel, depth / 2.0f + bevel};
  return placed_box(p.world.t, p.world, half);
}

Bounds compile_relief(CompileCtx& ctx, const Node& n, const NodeKind::Relief& r, const Placement& p) {
  FieldGrid g = load_relief_field(r.image_path, r.invert, r.contrast, r.smooth, r.fade_edges);
  float sx = std::fmax(r.size.x, 0.5f), sy = std::fmax(r.size.y, 0.5f);
  float depth = std::fmax(r.depth, 0.05f), base = std::fmax(r.base, 0.1f);
  if (!emit_field(ctx, n, p, FieldKind::Relief, g, {sx, sy, depth, base})) return Bounds::empty();
  // The plate spans z from -base to depth.
  glm::vec3 centre = p.world.apply({0.0f, 0.0f, (depth - base) / 2.0f});
  return placed_box(centre, p.world, {sx / 2.0f, sy / 2.0f, (depth + base) / 2.0f});
}

Bounds compile_instance(CompileCtx& ctx, const Node& n, NodeId component, const Placement& p) {
  const Node* root = p.instance_depth > MAX_INSTANCE_DEPTH ? nullptr : ctx.component(component);
  if (!root) return emit_empty(ctx);
  Placement rp = p;
  rp.in_instance = true;
  rp.owner = p.in_instance ? p.owner : n.id;
  rp.instance_depth = p.instance_depth + 1;
  return compile_placed_node(ctx, *root, rp, BoundMode::PushDistance);
}

}  // namespace

Bounds compile_node(CompileCtx& ctx, const Node& n, const Placement& p) {
  // In the units of the node's frame: the interpreter takes them at the
  // scale the node's distances come at, so a part rounds alike as an inset
  // part (bent by its host or not, at any scale) and as plain nodes.
  float round = std::fmax(n.modifiers.round * p.scale, 0.0f);
  float shell = std::fmax(n.modifiers.shell * p.scale, 0.0f);
  // How far the rounding moves the surface in the units of the node's frame.
  // In a conform block its values come at the block's scale, as the
  // rounding does (the interpreter takes it at that scale), so it reaches
  // `round` of the frame's units; it is taken as far as the conform factor
  // would reach at scale 1 (the map of the block's host is measured under
  // the box it grows).
  const size_t blocks_before = ctx.blocks();
  auto reach = [&](bool holds_blocks) {
    return rounding_reach(round, p.in_conform ? std::fmin(p.distance_scale, 1.0f)
                                              : body_least(holds_blocks, p.distance_scale, false));
  };
  Placement inner = p;
  inner.padding = p.padding + reach(false);
  // What a child's entry goes through before its node's own path, in world
  // millimetres: at most the block's scale in a conform block.
  const float world = p.in_conform ? p.distance_scale / CONFORM_FACTOR : 1.0f;
  inner.path = then(modify_step(round * world, shell * world), p.path);

  Bounds box;
  ctx.set_reach(0.0f);  // a shape's, a text's and a relief's value keeps to its box
  if (auto* prim = n.as<NodeKind::Primitive>()) {
    box = compile_primitive(ctx, n, prim->shape, p);
  } else if (auto* g = n.as<NodeKind::Group>()) {
    std::optional<Bounds> b = compile_children(ctx, g->children, inner);
    box = b ? *b : emit_empty(ctx);
  } else if (auto* inst = n.as<NodeKind::Instance>()) {
    box = compile_instance(ctx, n, inst->component, inner);
  } else if (auto* t = n.as<NodeKind::Text>()) {
    box = compile_text(ctx, n, *t, p);
  } else if (auto* r = n.as<NodeKind::Relief>()) {
    box = compile_relief(ctx, n, *r, p);
  } else {
    box = emit_empty(ctx);  // decals are handed to compile_decal before this
  }

  if (round > 0.0f || shell > 0.0f) {
    Instr m = make(Op::Modify);
    m.v0 = {round, shell, 0.0f, 0.0f};
    ctx.emit(m);
    box = bounds_grown(box, reach(false));
    // Over a block's children, whose values come at the conform factor, the
    // premise reaches farther.
    ctx.set_reach(ctx.reach() + reach(ctx.blocks() > blocks_before) - reach(false));
  }
  return box;
}

void compile_decal(CompileCtx& ctx, const Node& n, const Affine& parent_world) {
  const auto* d = n.as<NodeKind::Decal>();
  if (!d) return;
  std::optional<PictureSlot> pic = ctx.decal_picture(d->image_path);
  if (!pic) return;
  Affine w = parent_world * transform_matrix(n.transform);
  glm::vec3 half{d->size.x / 2.0f, d->size.y / 2.0f, d->depth / 2.0f};  // as stored, before the minimum
  Bounds box;
  for (const Affine& copy : expand_array(n.array)) {
    Affine wi = w * copy;
    Affine inv = inverse(wi);
    DecalGpu g{};
    float* rows[3] = {g.inv0, g.inv1, g.inv2};
    for (int r = 0; r < 3; ++r) {
      rows[r][0] = inv.x[r];
      rows[r][1] = inv.y[r];
      rows[r][2] = inv.z[r];
      rows[r][3] = inv.t[r];
    }
    g.params[0] = std::fmax(d->size.x, 0.1f);
    g.params[1] = std::fmax(d->size.y, 0.1f);
    g.params[2] = std::fmax(d->depth, 0.1f);
    g.params[3] = clampf(d->opacity, 0.0f, 1.0f);
    g.info[0] = pic->offset;
    g.info[1] = pic->w;
    g.info[2] = pic->h;
    g.info[3] = 0;
    if (!ctx.add_decal(g)) return;
    box = bounds_union(box, placed_box(wi.t, wi, half));
  }
  ctx.prog.node_bounds.try_emplace(n.id, box);
}

}  // namespace kvx::compiler
