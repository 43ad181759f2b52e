/*
 * Turns the pointer of a viewport frame into edits of the document. For placing, placing_step
 * packs the frame into a PlacingInput, and placing_frame then casts a ray with surface_under_ray,
 * builds the hover ring and, on a click or a drop, calls place_instance. surface_under_ray may
 * snap the point, and it also works out which sibling shaped the surface last, which decides where
 * the new instance goes in the tree. The eyedropper follows the same pattern: eyedropper_step
 * fills an EyedropperInput, eyedropper_frame picks the node under the click, and eyedropper_click
 * copies or applies its look. Both modes share state on App: placing, selection, copied_material
 * and eyedropper_apply. Both call commit_edit before they change the document.
 */
#include "viewport/placing.h"

#include <cmath>

#include <fmt/format.h>
#include <imgui.h>
#include <glm/geometric.hpp>
#include <glm/vector_relational.hpp>

#include "eval/eval.h"
#include "base/numeric.h"
#include "grid/grid.h"
#include "menus/menus.h"
#include "panels/property_widgets.h"
#include "parts/parts.h"
#include "scene/edits.h"
#include "scene/factories.h"
#include "scene/tree.h"
#include "viewport/viewport.h"

namespace kvx {

namespace {

// Round to a multiple of the floor step; z only on a node (the floor keeps z = 0).
glm::vec3 snap_to_floor_grid(const glm::vec3& p, float spacing, bool on_node) {
  // fmax keeps the step positive, so a spacing of zero or less snaps to 0.0001 rather than
  // dividing by zero.
  const float s = std::fmax(spacing, 0.0001f);
  // Each coordinate becomes s times the rounded quotient. With s = 5 and c = 12.6, the quotient
  // 2.52 rounds to 3, giving 15.
  auto r = [s](float c) { return s * round_away(c / s); };
  return {r(p.x), r(p.y), on_node ? r(p.z) : 0.0f};
}

void apply_snap(const Document& doc, bool on_node, float grid_spacing, SurfacePoint& sp) {
  // Only a primitive hit tries its surface grid. Any other hit, or a primitive whose grid yields
  // nothing, falls through to the floor grid with on_node true, so z is rounded as well.
  if (sp.node)
    if (const Node* n = find(doc, *sp.node))
      if (const auto* prim = n->as<NodeKind::Primitive>()) {
        // The node's world matrix is its parent chain times its own transform, so the grid snap
        // works in world space.
        const Affine world = affine_mul(parent_matrix(doc, n->id), transform_matrix(n->transform));
        if (auto g = snap_to_surface_grid(sp.point, sp.normal, world, prim->shape, n->surface_grid)) {
          // A non-finite surface snap returns at once and does not fall back to the floor grid.
          if (!is_finite(g->point) || !is_finite(g->normal)) return;  // keep the raw hit
          sp.point = g->point;
          sp.normal = g->normal;
          sp.snap_label = fmt::format("SNAP \u00b7 {}", g->name);
          return;
        }
      }
  const glm::vec3 p = snap_to_floor_grid(sp.point, grid_spacing, on_node);
  // A non-finite rounded point leaves the point and the label untouched.
  if (!is_finite(p)) return;
  sp.point = p;
  sp.snap_label = fmt::format("SNAP \u00b7 Floor {} mm", format_number(grid_spacing));
}

// The definition root of a component id; none when there is none.
const Node* component_root(const Document& doc, NodeId id) {
  for (const Node& root : doc.components)
    if (root.id == id) return &root;
  return nullptr;
}

// The last node of the hit node's list, from the hit node on, whose box
// holds the point. A later node may shape the surface the ray met without
// owning its face (a cutter that keeps its host's colour leaves the face to
// the host): a part placed before it would be cut or covered by it. Boxes of
// nodes within an inset group lie in its frame: there the hit node stays.
std::optional<NodeId> shaped_last(const Program& program, const Document& doc, NodeId hit, const glm::vec3& p) {
  const std::optional<NodeLocation> loc = locate(doc, hit);
  if (!loc) return std::nullopt;
  const std::vector<Node>* list = &doc.nodes;
  // This walk only vets ancestors. list is reassigned on the first step alone, to the direct
  // parent's children. Any missing ancestor, or any Inset ancestor higher up, gives none.
  for (std::optional<NodeId> up = loc->parent; up;) {
    const Node* parent = find(doc, *up);
    if (!parent || parent->op == CsgOp::Inset || !parent->children()) return std::nullopt;
    if (up == loc->parent) list = parent->children();
    const std::optional<NodeLocation> next = locate(doc, *up);
    up = next ? next->parent : std::nullopt;
  }
  // The tolerance widens each box by 0.01 on every side, so a hit lying exactly on a face still
  // counts as inside.
  constexpr float kOnFace = 0.01f;  // the hit lies on the surface, maybe on a box's face
  std::optional<NodeId> last;
  // Only siblings after the hit node are scanned, and a later match overwrites an earlier one, so
  // the result is the last one. Hidden siblings and those without finite bounds are skipped.
  for (size_t i = loc->index + 1; i < list->size(); ++i) {
    const Node& n = (*list)[i];
    const auto it = program.node_bounds.find(n.id);
    if (!n.visible || it == program.node_bounds.end() || it->second.kind != BoundsKind::Finite) continue;
    const Bounds& b = it->second;
    if (glm::all(glm::greaterThanEqual(p, b.min - kOnFace)) && glm::all(glm::lessThanEqual(p, b.max + kOnFace)))
      last = n.id;
  }
  return last;
}

}  // namespace

std::optional<SurfacePoint> surface_under_ray(const Program& program, const Document& doc, const Ray& ray, bool snap,
                                              float grid_spacing) {
  SurfacePoint sp;
  if (auto hit = raymarch(program, ray.origin, ray.dir, PICK_MAX_T)) {
    sp.point = ray.origin + hit->t * ray.dir;
    // The normal's sampling step grows with distance: at t = 50 it is 0.05, and below t = 10 it
    // stays at 0.01.
    sp.normal = calc_normal(program, sp.point, std::fmax(0.001f * hit->t, 0.01f));
    // A primitive index past prim_nodes leaves node unset. Snapping then treats the hit like the
    // floor and flattens z to 0.
    if (hit->hit.prim < program.prim_nodes.size()) sp.node = program.prim_nodes[hit->hit.prim];
  } else {
    // The negated comparison rejects NaN as well as rays too close to horizontal to meet the
    // floor.
    if (!(std::fabs(ray.dir.z) > 0.00001f)) return std::nullopt;
    // Example: an origin at z = 10 with dir.z = -0.5 gives t = 20.
    const float t = -ray.origin.z / ray.dir.z;
    if (!(t > std::fmin(ray.min_t, 0.0f) && t < PLACE_FLOOR_MAX_T)) return std::nullopt;
    sp.point = ray.origin + t * ray.dir;
    // z is forced to exactly 0 so rounding error cannot lift the point off the floor.
    sp.point.z = 0.0f;
    sp.normal = {0, 0, 1};
  }
  if (!is_finite(sp.point)) return std::nullopt;
  if (snap) apply_snap(doc, sp.node.has_value(), grid_spacing, sp);
  // shaped_by is computed from the snapped point, so it matches where the instance will actually
  // stand.
  if (sp.node) sp.shaped_by = shaped_last(program, doc, *sp.node, sp.point);
  // Normalizing last catches a zero or degenerate normal from calc_normal or a snap and falls back
  // to +z.
  sp.normal = try_normalize(sp.normal).value_or(glm::vec3(0, 0, 1));
  return sp;
}

std::optional<Placement> place_instance(Document& doc, const PlaceTarget& target, const SurfacePoint& at) {
  // What to place, and the combine settings the instance takes.
  NodeId component = 0;
  CsgOp op = CsgOp::Union;
  float blend = 0;
  BlendMode blend_mode = BlendMode::Smooth;
  // A library part carries its catalogue combine settings. A document component keeps Union with
  // zero blend.
  if (const auto* part_target = std::get_if<PlaceTarget::Part>(&target.v)) {
    const Part* part = find_part(part_target->id);
    if (!part) return std::nullopt;
    const InsertedPart inserted = insert_part(doc, part_target->id);
    if (!inserted.found) return std::nullopt;
    component = inserted.component;
    op = part->op;
    blend = part->blend;
    blend_mode = part->blend_mode;
  } else {
    component = std::get<PlaceTarget::Component>(target.v).id;
    if (!component_root(doc, component)) return std::nullopt;
  }

  // Where: right after the hit node in its list, or after what shaped the
  // surface there last, in its parent group's frame.
  NodeLocation where{std::nullopt, doc.nodes.size()};
  Affine parent_frame = Affine::identity();
  // shaped_by wins over the hit node. With neither, as on the floor, the instance goes at the end
  // of the top level.
  if (const std::optional<NodeId> after = at.shaped_by ? at.shaped_by : at.node)
    if (auto loc = locate(doc, *after)) {
      where = NodeLocation{loc->parent, loc->index + 1};
      if (loc->parent) parent_frame = world_matrix(doc, *loc->parent);
    }

  // The surface frame is built in world space, then the inverse parent frame turns it into the
  // parent group's local space.
  const Transform placed =
      transform_from_matrix(affine_mul(inverse(parent_frame), transform_matrix(surface_frame(at.point, at.normal))));
  if (!is_finite(placed)) return std::nullopt;
  Node node = new_instance_node(doc, component);
  node.op = op;
  node.blend = blend;
  node.blend_mode = blend_mode;
  node.transform = placed;
  const NodeId id = node.id;
  if (!insert_node(doc, std::move(node), where)) return std::nullopt;
  // The root is looked up again after insertion because the insertion may have changed
  // doc.components.
  const Node* root = component_root(doc, component);
  return Placement{id, root ? root->name : std::string("part")};
}

std::string placed_status_text(std::string_view name) {
  return fmt::format("Placed {} (linked component \u2013 edit in Scene \u2192 Components to update all)", name);
}

std::vector<OverlayShape> hover_ring_shapes(const Camera& camera, const ViewRect& viewport, const SurfacePoint& at) {
  std::vector<OverlayShape> out;
  const Rgba ring_color = at.snap_label ? PLACE_RING_SNAP_COLOR : PLACE_RING_COLOR;
  const glm::vec3 n = at.normal;
  // The helper axis switches to x when the normal is within about 26 degrees of ±z, so the cross
  // product does not vanish.
  const glm::vec3 helper = std::fabs(n.z) < 0.9f ? glm::vec3(0, 0, 1) : glm::vec3(1, 0, 0);
  const glm::vec3 t1 = glm::normalize(glm::cross(n, helper));
  const glm::vec3 t2 = glm::cross(n, t1);
  // pixel_world_size turns a radius of 24 screen points into world units at the point, so the ring
  // keeps its screen size.
  const float r = 24.0f * pixel_world_size(camera, viewport, at.point);
  constexpr float kTau = 6.2831855f;
  std::optional<glm::vec2> prev;
  // The loop takes 33 samples; the last repeats the first to close the circle. A segment is added
  // only when both of its ends project, so any part behind the camera is dropped.
  for (int k = 0; k <= 32; ++k) {
    const float th = static_cast<float>(k) * kTau / 32.0f;
    auto s = project_to_screen(camera, viewport, at.point + r * (t1 * std::cos(th) + t2 * std::sin(th)));
    if (prev && s) out.push_back(OverlayLine{*prev, *s, 2.0f, ring_color});
    prev = s;
  }
  const auto p = project_to_screen(camera, viewport, at.point);
  const auto tip = project_to_screen(camera, viewport, at.point + 1.6f * r * n);
  if (p && tip) {
    out.push_back(OverlayLine{*p, *tip, 2.5f, PLACE_TICK_COLOR});
    out.push_back(OverlayCircle{*p, 4.0f, ring_color, 0.0f, {}});
    if (at.snap_label) out.push_back(OverlayText{*p + glm::vec2(10, -16), 11.5f, PLACE_LABEL_COLOR, *at.snap_label});
  }
  return out;
}

std::vector<OverlayShape> placing_frame(App& app, const PlacingInput& in) {
  // A right click ends placing, even in the frame of a drop.
  if (in.secondary_clicked) {
    app.placing.reset();
    return {};
  }
  if (!in.pointer) return {};
  const glm::vec2 p = *in.pointer;
  const glm::vec2 max = in.viewport.min + in.viewport.size;
  // A pointer outside the viewport rect neither draws a ring nor places anything.
  if (p.x < in.viewport.min.x || p.y < in.viewport.min.y || p.x > max.x || p.y > max.y) return {};

  static const Program no_program;
  // Without a compiled program, the ray is traced against an empty Program.
  const Program& program = app.program ? *app.program : no_program;
  const auto at = surface_under_ray(program, app.document, pointer_ray(in.camera, in.viewport, p, program.bounds), in.snap,
                                    in.grid_spacing);
  if (!at) return {};
  std::vector<OverlayShape> ring = hover_ring_shapes(in.camera, in.viewport, *at);

  const bool dropped = in.dropped_part.has_value();
  // An Alt+click, or no click at all, only shows the ring.
  if (!dropped && !(in.primary_clicked && !in.alt)) return ring;
  std::optional<PlaceTarget> target;
  if (dropped)
    target = PlaceTarget{PlaceTarget::Part{*in.dropped_part}};
  else
    target = app.placing;
  if (target) commit_edit(app);  // the field edited before stays a step of its own
  // With placing off and no drop, target stays empty and the click changes nothing.
  if (target)
    if (auto placed = place_instance(app.document, *target, *at)) {
      app.selection = placed->id;
      app.set_status(placed_status_text(placed->name));
    }
  // A drop places once; a click leaves placing on for the next one.
  if (dropped) app.placing.reset();
  return ring;
}

void placing_step(App& app, const ViewportFrame& vf, const std::optional<std::string>& dropped_part) {
  PlacingInput in;
  in.camera = app.settings.camera;
  in.viewport = vf.rect;
  // The hover position comes first. Otherwise the raw ImGui mouse position is used, but only when
  // a context exists and the position is valid.
  if (vf.pointer.hovered && vf.pointer.hover_pos)
    in.pointer = vf.pointer.hover_pos;
  else if (ImGui::GetCurrentContext() && ImGui::IsMousePosValid())
    in.pointer = glm::vec2(ImGui::GetIO().MousePos.x, ImGui::GetIO().MousePos.y);
  in.primary_clicked = vf.pointer.clicked;
  in.secondary_clicked = vf.pointer.secondary_clicked;
  in.alt = vf.mods.alt;
  in.snap = vf.snap_active;
  in.grid_spacing = vf.floor_grid_spacing;
  in.dropped_part = dropped_part;
  const std::vector<OverlayShape> ring = placing_frame(app, in);
  if (vf.painter) paint_overlay(*vf.painter, ring);
}

// ---- Eyedropper ----

namespace {

bool takes_material(const Node& n) {
  return n.as<NodeKind::Primitive>() || n.as<NodeKind::Text>() || n.as<NodeKind::Relief>();
}

}  // namespace

std::optional<std::string> eyedropper_click(Document& doc, NodeId id, bool alt, bool shift,
                                            std::optional<CopiedMaterial>& copied, bool& apply_state) {
  // Alt always picks, and so does having nothing copied. Otherwise a click applies when already in
  // the apply state or when Shift is held. For example, Shift with a copied look and apply_state
  // false applies.
  const bool pick = alt || (!shift && !apply_state) || !copied;
  if (pick) {
    const Node* n = find(doc, id);
    if (!n || !takes_material(*n)) return std::nullopt;
    copied = CopiedMaterial{n->material, n->color, n->name};
    // Entering the apply state makes the next plain click apply the look.
    apply_state = true;
    return fmt::format("Picked {} ({}) \u2013 click another object to apply", n->name,
                       texture_display_name(n->material.texture));
  }
  // The lock check comes first, so a locked node is neither looked up nor changed.
  if (is_locked(doc, id)) return std::nullopt;
  Node* n = find_mut(doc, id);
  if (!n || !takes_material(*n)) return std::nullopt;
  // Only colour and material are written; the copied name is used solely in the status text.
  n->color = copied->color;
  n->material = copied->material;
  return fmt::format("Applied {} ({}) to {}", copied->name, texture_display_name(copied->material.texture), n->name);
}

void eyedropper_step(App& app, const ViewportFrame& vf) {
  EyedropperInput in;
  in.camera = app.settings.camera;
  in.viewport = vf.rect;
  in.click = vf.pointer.interact_pos;
  in.primary_clicked = vf.pointer.clicked;
  in.secondary_clicked = vf.pointer.secondary_clicked;
  in.alt = vf.mods.alt;
  in.shift = vf.mods.shift;
  eyedropper_frame(app, in);
}

void eyedropper_frame(App& app, const EyedropperInput& in) {
  // A right click clears both flags but keeps copied_material for a later session.
  if (in.secondary_clicked) {
    app.eyedropper = false;
    app.eyedropper_apply = false;
    return;
  }
  if (!in.primary_clicked || !in.click || !app.program) return;
  const Ray ray = pointer_ray(in.camera, in.viewport, *in.click, app.program->bounds);
  const auto hit = raymarch(*app.program, ray.origin, ray.dir, PICK_MAX_T);
  // A miss, or a primitive index past prim_nodes, ends the click without committing an edit.
  if (!hit || hit->hit.prim >= app.program->prim_nodes.size()) return;
  const NodeId id = app.program->prim_nodes[hit->hit.prim];
  commit_edit(app);  // a colour applied below is a step of its own
  if (auto text = eyedropper_click(app.document, id, in.alt, in.shift, app.copied_material, app.eyedropper_apply))
    app.set_status(std::move(*text));
}

}  // namespace kvx
