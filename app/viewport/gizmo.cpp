/*
 * Runs the transform gizmo one frame at a time. gizmo_frame finds the selected node's world centre
 * through its parent matrix and projects it, and place_gizmo builds handles that stay 95 points
 * long on screen at that depth. Without a running drag it picks the hovered handle; when a drag
 * starts, start_drag records the start transform and a starting measurement from the pointer ray.
 * While the drag runs, dragged_transform rebuilds the whole transform from that start each frame,
 * and draw_gizmo emits overlay shapes, placed again at the moved centre in Translate. The drag and
 * hover state live in the caller's optionals, which are the App's fields in the App overload.
 */
#include "viewport/gizmo.h"

#include <cmath>

#include <glm/geometric.hpp>

#include "base/numeric.h"
#include "scene/tree.h"
#include "viewport/viewport.h"

namespace kvx {

namespace {

// Indexed by axis 0..2; every use below checks for GIZMO_FREE (3) before indexing.
constexpr glm::vec3 kAxes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
// The active variants use the yellow of GIZMO_ACTIVE_COLOR at the same alpha as the plain ones.
constexpr Rgba kCentreFill{255, 255, 255, 89};
constexpr Rgba kCentreFillActive{255, 210, 60, 89};
constexpr Rgba kCentreStroke{255, 255, 255, 255};
constexpr Rgba kViewRing{255, 255, 255, 204};
constexpr Rgba kViewRingActive{255, 210, 60, 204};

// 1.18 × 95 = 112.1 points, the radius of the view ring.
float view_ring_px() { return GIZMO_VIEW_RING_FACTOR * GIZMO_AXIS_PX; }

// Distance from p to the segment a–b (its squared length floored at 1e-6).
float segment_distance(const glm::vec2& p, const glm::vec2& a, const glm::vec2& b) {
  const glm::vec2 ab = b - a;
  // The floor keeps a zero-length segment (a == b) from dividing by zero: t is then 0 and the
  // result is |p − a|.
  const float len2 = std::fmax(glm::dot(ab, ab), 0.000001f);
  const float t = clampf(glm::dot(p - a, ab) / len2, 0.0f, 1.0f);
  return glm::length(p - (a + t * ab));
}

// For the unit rotation quaternions used here, the conjugate is the inverse.
Quat conj(const Quat& q) { return {-q.x, -q.y, -q.z, q.w}; }

// Unit quaternion for a turn of `angle` radians about the unit axis a; for example, π about Z
// gives (0, 0, 1, ≈0).
Quat axis_angle(const glm::vec3& a, float angle) {
  const float s = std::sin(angle * 0.5f);
  return {a.x * s, a.y * s, a.z * s, std::cos(angle * 0.5f)};
}

// An empty `active` matches no axis, so every axis keeps its own colour.
Rgba handle_color(uint64_t axis, std::optional<uint64_t> active) {
  return active == axis ? GIZMO_ACTIVE_COLOR : GIZMO_AXIS_COLORS[axis];
}

// The gizmo of one frame as it stands on screen.
struct Placed {
  glm::vec3 centre{0};  // P
  glm::vec2 o{0};       // P on screen
  float length = 0;     // L: 95 points at P, in world units
  // Screen end of each axis, or none when it lies behind the camera; filled only outside Rotate.
  std::array<std::optional<glm::vec2>, 3> ends;
  // Filled only in Rotate; otherwise left default-initialised.
  std::array<std::array<RingPoint, 65>, 3> rings{};
};

Placed place_gizmo(const GizmoInput& in, const glm::vec3& centre, const glm::vec2& o) {
  Placed g;
  g.centre = centre;
  g.o = o;
  // World length of one point at the centre, times 95, keeps the handles a constant size on
  // screen; at 0.5 mm per point, L is 47.5 mm.
  g.length = GIZMO_AXIS_PX * pixel_world_size(in.camera, in.viewport, centre);
  if (in.mode == GizmoMode::Rotate) {
    for (int i = 0; i < 3; ++i) g.rings[i] = gizmo_rings(in.camera, in.viewport, centre, i, g.length);
  } else {
    for (int i = 0; i < 3; ++i) g.ends[i] = project_to_screen(in.camera, in.viewport, centre + g.length * kAxes[i]);
  }
  return g;
}

// A new drag on the hovered handle, or none where the pointer ray gives no
// position to start from.
std::optional<GizmoDrag> start_drag(const GizmoInput& in, const Placed& g, const Affine& parent,
                                    const Transform& start, uint64_t axis, const glm::vec2& pointer,
                                    const glm::vec2& interaction) {
  GizmoDrag d;
  d.parent = parent;
  d.start = start;
  d.axis = axis;
  d.mode = in.mode;
  // Kept for the horizontal-travel fallback of an edge-on rotation.
  d.start_pointer = interaction;
  d.centre = g.centre;
  // Starts the orthographic ray on the plane through the centre, so ray parameters near the gizmo
  // stay small.
  const Ray ray = pointer_ray_level_with(in.camera, in.viewport, interaction, g.centre);
  const glm::vec3 forward = camera_frame(in.camera).forward;
  switch (in.mode) {
    case GizmoMode::Scale:
      // Screen distance from the centre to the press, floored at 4 points so the ratio in
      // dragged_transform stays bounded; a press 2 points out counts as 4, and moving to 40 points
      // then scales ×10.
      d.start_param = std::fmax(glm::length(pointer - g.o), GIZMO_MIN_SCALE_START_PX);
      break;
    case GizmoMode::Translate:
      if (axis == GIZMO_FREE) {
        // The free handle moves in the plane through the centre facing the camera; later frames
        // take the offset from this point.
        auto hit = ray_plane_hit(ray.origin, ray.dir, g.centre, forward, ray.min_t);
        if (!hit) return std::nullopt;
        d.start_point = *hit;
      } else {
        // Parameter along the axis nearest the pointer ray; later frames move the node by the
        // change in this parameter.
        auto s = closest_on_ray(g.centre, kAxes[axis], ray.origin, ray.dir);
        if (!s) return std::nullopt;
        d.start_param = *s;
      }
      break;
    case GizmoMode::Rotate: {
      const glm::vec3 a = axis == GIZMO_FREE ? forward : kAxes[axis];
      // A hit exactly at the centre fails try_normalize and also takes the horizontal fallback.
      auto hit = ray_plane_hit(ray.origin, ray.dir, g.centre, a, ray.min_t);
      // An edge-on plane leaves the start point at zero: the drag then turns by
      // horizontal pointer travel.
      if (hit && std::fabs(glm::dot(ray.dir, a)) > GIZMO_EDGE_ON)
        d.start_point = try_normalize(*hit - g.centre).value_or(glm::vec3(0));
      break;
    }
  }
  return d;
}

void draw_gizmo(const GizmoInput& in, const Placed& g, std::optional<uint64_t> active,
                std::vector<OverlayShape>& out) {
  if (in.mode == GizmoMode::Rotate) {
    for (uint64_t i = 0; i < 3; ++i) {
      const Rgba c = handle_color(i, active);
      const auto& ring = g.rings[i];
      // A ring's 65 points give 64 segments; one with an end behind the camera is left out.
      for (size_t k = 0; k + 1 < ring.size(); ++k)
        if (ring[k].in_front && ring[k + 1].in_front)
          out.push_back(OverlayLine{ring[k].screen, ring[k + 1].screen, 2.5f, c});
    }
    // No fill: only the outline of the 112.1-point view ring is drawn.
    out.push_back(OverlayCircle{g.o, view_ring_px(), std::nullopt, 1.5f,
                                active == GIZMO_FREE ? kViewRingActive : kViewRing});
    return;
  }
  for (uint64_t i = 0; i < 3; ++i) {
    if (!g.ends[i]) continue;
    const glm::vec2 e = *g.ends[i];
    const float len = glm::length(e - g.o);
    // The negated test also skips a NaN length, so axes pointing almost at the eye are not drawn.
    if (!(len >= GIZMO_MIN_AXIS_PX)) continue;
    const Rgba c = handle_color(i, active);
    out.push_back(OverlayLine{g.o, e, 3.0f, c});
    if (in.mode == GizmoMode::Scale) {
      // A 9-point square marks the end of each scale handle.
      out.push_back(OverlayRect{e - glm::vec2(4.5f), e + glm::vec2(4.5f), c});
    } else {
      // Unit because len is at least 8; the arrowhead's tip is 12 points beyond the end, and its
      // base is 10 points wide across the axis.
      const glm::vec2 d = (e - g.o) / len;
      const glm::vec2 side(-d.y, d.x);
      out.push_back(OverlayTriangle{e + 12.0f * d, e + 5.0f * side, e - 5.0f * side, c});
    }
  }
  // The centre disc is pushed last, so it is drawn over the axes.
  const bool free_active = active == GIZMO_FREE;
  out.push_back(OverlayCircle{g.o, 6.0f, free_active ? kCentreFillActive : kCentreFill, 1.5f,
                              free_active ? GIZMO_ACTIVE_COLOR : kCentreStroke});
}

}  // namespace

std::optional<uint64_t> pick_linear_handle(const glm::vec2& o, const std::array<std::optional<glm::vec2>, 3>& ends,
                                           const glm::vec2& pointer) {
  std::optional<uint64_t> hit;
  // Only segments strictly nearer than 9 points count; on a tie, the lower axis keeps the hit.
  float best = GIZMO_HOVER_PX;
  for (uint64_t i = 0; i < 3; ++i) {
    if (!ends[i] || !(glm::length(*ends[i] - o) > GIZMO_MIN_AXIS_PX)) continue;
    const float d = segment_distance(pointer, o, *ends[i]);
    if (d < best) {
      hit = i;
      best = d;
    }
  }
  // The centre handle wins over any axis within 10 points of o, even one that is nearer.
  if (glm::length(pointer - o) < GIZMO_CENTRE_PX) hit = GIZMO_FREE;
  return hit;
}

std::optional<uint64_t> pick_rotate_handle(const glm::vec2& o, const std::array<std::array<RingPoint, 65>, 3>& rings,
                                           const glm::vec2& pointer) {
  std::optional<uint64_t> hit;
  // One best distance is shared by all three rings, so the nearest segment of any ring wins.
  float best = GIZMO_HOVER_PX;
  for (uint64_t i = 0; i < 3; ++i) {
    const auto& ring = rings[i];
    for (size_t k = 0; k + 1 < ring.size(); ++k) {
      if (!ring[k].in_front || !ring[k + 1].in_front) continue;
      const float d = segment_distance(pointer, ring[k].screen, ring[k + 1].screen);
      if (d < best) {
        hit = i;
        best = d;
      }
    }
  }
  // Tried only when no axis ring is hit; a pointer 108 points from o is 4.1 points off the radius
  // and hovers it.
  if (!hit && std::fabs(glm::length(pointer - o) - view_ring_px()) < GIZMO_VIEW_RING_PX) hit = GIZMO_FREE;
  return hit;
}

Transform dragged_transform(const GizmoDrag& drag, const GizmoInput& in, const glm::vec2& o, const glm::vec2& pointer,
                            const glm::vec2& interaction) {
  // Each frame starts again from the start transform, so the result depends only on the current
  // pointer and not on earlier frames.
  Transform t = drag.start;
  const Ray ray = pointer_ray_level_with(in.camera, in.viewport, interaction, drag.centre);
  const glm::vec3 forward = camera_frame(in.camera).forward;
  switch (in.mode) {
    case GizmoMode::Scale: {
      // Ratio of the current to the starting screen distance, clamped to [0.01, 100]; going from
      // 50 to 75 points scales ×1.5.
      const float r = clampf(glm::length(pointer - o) / drag.start_param, 0.01f, 100.0f);
      // A mirrored node (negative scale) keeps its sign; the size is what scales.
      float s = r * std::fabs(t.scale);
      // Snapping rounds the scale to tenths: 1.26 becomes 1.3.
      if (in.snap) s = round_away(10.0f * s) / 10.0f;
      t.scale = std::copysign(std::fmax(s, 0.001f), t.scale);
      break;
    }
    case GizmoMode::Translate: {
      glm::vec3 delta;
      if (drag.axis == GIZMO_FREE) {
        auto hit = ray_plane_hit(ray.origin, ray.dir, drag.centre, forward, ray.min_t);
        // With no plane hit this frame, the node shows its start transform.
        if (!hit) return drag.start;
        delta = *hit - drag.start_point;
      } else {
        auto s = closest_on_ray(drag.centre, kAxes[drag.axis], ray.origin, ray.dir);
        if (!s) return drag.start;
        delta = kAxes[drag.axis] * (*s - drag.start_param);
      }
      // Snapping works on world coordinates: an axis drag snaps only that component, and the free
      // handle (axis 3) snaps all three.
      glm::vec3 world = drag.centre + delta;
      if (in.snap) world = snap_value(world, static_cast<int>(drag.axis), std::fmax(in.grid_spacing, 0.0001f));
      // Maps the world target back into the parent's frame, so the local translation puts the
      // node's origin at `world`.
      t.translation = inverse(drag.parent).apply(world);
      break;
    }
    case GizmoMode::Rotate: {
      const glm::vec3 a = drag.axis == GIZMO_FREE ? forward : kAxes[drag.axis];
      float angle = 0;
      // A zero start point marks the fallback chosen in start_drag; 100 points of travel to the
      // right turn by 1 radian.
      if (drag.start_point == glm::vec3(0)) {
        angle = (pointer.x - drag.start_pointer.x) * GIZMO_FALLBACK_RATE;
      } else {
        auto hit = ray_plane_hit(ray.origin, ray.dir, drag.centre, a, ray.min_t);
        if (!hit) return drag.start;
        angle = rotate_drag_angle(drag.centre, drag.start_point, a, *hit);
      }
      // Snaps to whole 15° steps.
      if (in.snap) angle = round_away(angle / GIZMO_ROTATION_SNAP) * GIZMO_ROTATION_SNAP;
      // The turn about the world axis, expressed in the parent's frame, follows
      // the node's Euler rotation; the base rotation still acts first.
      const Quat qp = decompose_affine(drag.parent).rotation;
      const Quat qd = axis_angle(a, angle);
      const Quat qe = quat_from_euler_deg(t.rotation_deg);
      rotation_deg_from_quat(t, quat_mul(quat_mul(quat_mul(conj(qp), qd), qp), qe));
      if (in.snap)
        for (int i = 0; i < 3; ++i) t.rotation_deg[i] = round_away(t.rotation_deg[i] * 1000.0f) / 1000.0f;
      break;
    }
  }
  return is_finite(t) ? t : drag.start;
}

GizmoOutcome gizmo_frame(Document& doc, std::optional<NodeId> selection, bool shown,
                         std::optional<GizmoDrag>& drag, std::optional<uint64_t>& hover, const GizmoInput& in) {
  GizmoOutcome out;
  // With no gizmo shown, both the drag and the hover state are cleared.
  if (!shown || !selection) {
    drag.reset();
    hover.reset();
    return out;
  }
  const NodeId id = *selection;
  const Node* node = find(doc, id);
  // Only the drag is cleared here; the hover keeps its last value.
  if (!node || is_locked(doc, id) || !node->visible) {
    drag.reset();  // never write into a node the gizmo does not show
    return out;
  }
  const Affine parent = parent_matrix(doc, id);
  // The node's origin in world space, which is the gizmo's centre.
  const glm::vec3 centre = parent.apply(node->transform.translation);
  const auto o = project_to_screen(in.camera, in.viewport, centre);
  if (!o || !is_finite(*o)) {
    drag.reset();
    return out;
  }
  const Placed g = place_gizmo(in, centre, *o);

  // Hover, and a drag starting on the handle under the press.
  auto pick = [&](const glm::vec2& p) {
    return in.mode == GizmoMode::Rotate ? pick_rotate_handle(g.o, g.rings, p) : pick_linear_handle(g.o, g.ends, p);
  };
  // Hover is picked again only while no drag runs, so during a drag it keeps the grabbed handle.
  if (!drag) {
    hover.reset();
    if (in.pointer) hover = pick(*in.pointer);
    if (in.drag_started && in.primary_down && in.interaction) {
      // The handle under the press is taken, not the one under the pointer after travel; without a
      // press position, the hover just picked at the pointer is used.
      const glm::vec2 from = in.press.value_or(*in.interaction);
      if (auto grabbed = in.press ? pick(from) : hover) {
        hover = grabbed;
        drag = start_drag(in, g, parent, node->transform, *grabbed, from, from);
      }
    }
  }

  // A running drag rewrites the node's whole transform every frame.
  if (drag) {
    // The drag ends when the viewport drag stops, the primary button is released, or the mode
    // changes mid-drag.
    if (!in.dragged || !in.primary_down || drag->mode != in.mode) {
      drag.reset();
    } else if (in.interaction) {
      const Transform t = dragged_transform(*drag, in, g.o, in.pointer.value_or(*in.interaction), *in.interaction);
      if (Node* n = find_mut(doc, id)) n->transform = t;
    }
  }

  out.active = drag.has_value() || hover.has_value();
  // The handles follow a node moved in this frame.
  Placed drawn = g;
  // Only Translate moves the centre; Rotate and Scale keep drawing the handles placed at the start
  // of the frame.
  if (drag && in.mode == GizmoMode::Translate)
    if (const Node* moved = find(doc, id)) {
      const glm::vec3 p = parent.apply(moved->transform.translation);
      if (auto po = project_to_screen(in.camera, in.viewport, p); po && is_finite(*po)) drawn = place_gizmo(in, p, *po);
    }
  // The dragged axis is highlighted; otherwise the hovered handle is.
  draw_gizmo(in, drawn, drag ? std::optional(drag->axis) : hover, out.shapes);
  return out;
}

GizmoOutcome gizmo_frame(App& app, const GizmoInput& in) {
  const bool shown = !app.placing && !app.eyedropper;
  // A drag that may start here rewrites the node: what was edited before is a step of its own.
  if (!app.gizmo_drag && in.drag_started) commit_edit(app);
  return gizmo_frame(app.document, app.selection, shown, app.gizmo_drag, app.gizmo_hover, in);
}

bool gizmo_step(App& app, const ViewportFrame& vf) {
  const ViewportPointer& p = vf.pointer;
  GizmoInput in;
  in.camera = app.settings.camera;
  in.viewport = vf.rect;
  in.mode = app.settings.gizmo_mode;
  in.pointer = p.hovered && p.hover_pos ? p.hover_pos : p.interact_pos;
  in.interaction = p.interact_pos;
  in.drag_started = p.drag_started;
  in.press = p.press_pos;
  in.dragged = p.dragged;
  in.primary_down = p.primary_down;
  in.snap = vf.snap_active;
  in.grid_spacing = vf.floor_grid_spacing;
  const GizmoOutcome out = gizmo_frame(app, in);
  // The shapes are always built; they are painted only when the frame has a painter.
  if (vf.painter) paint_overlay(*vf.painter, out.shapes);
  return out.active;
}

}  // namespace kvx
