// Camera navigation and click selection of the viewport, from one frame's
// pointer record.
#include <cmath>

#include <glm/geometric.hpp>

#include "base/numeric.h"
#include "eval/eval.h"
#include "scene/tree.h"
#include "viewport/viewport.h"

namespace kvx {

// Steers the viewport camera from one frame's pointer state and picks the node under a click.
// snap_active inverts the grid_snap setting while Ctrl is held, so Ctrl turns snapping on when it
// is off and off when it is on.
bool snap_active(const Settings& s, const ui::Modifiers& mods) { return mods.ctrl != s.grid_snap; }

void navigate_camera(Camera& camera, const ViewportFrame& vf, bool gizmo_active) {
  const ViewportPointer& p = vf.pointer;
  if (p.dragged) {
    bool navigate = false;
    // Alt with the primary button navigates unless a gizmo is active and no other button is down,
    // so a plain primary drag on an active gizmo is left to the gizmo.
    if (p.primary_down && vf.mods.alt)
      navigate = !(!p.secondary_down && !p.middle_down && gizmo_active);
    else
      navigate = p.secondary_down || p.middle_down;
    if (navigate) {
      const glm::vec2 d = p.drag_delta;
      if (vf.mods.shift) {
        const CameraFrame f = camera_frame(camera);
        const float s = pixel_world_size(camera, vf.rect, camera.target);
        camera.target += (f.up * d.y - f.right * d.x) * s;
      } else if (vf.mods.ctrl && p.middle_down) {
        // Ctrl with a middle drag dollies: 100 pixels gives a factor of 1.5, clamped to 0.5–2 per
        // frame.
        const float factor = clampf(1.0f + 0.005f * d.y, 0.5f, 2.0f);
        camera.distance = clampf(camera.distance * factor, NAV_MIN_DISTANCE, NAV_MAX_DISTANCE);
      } else {
        camera.yaw -= 0.008f * d.x;
        camera.pitch = clampf(camera.pitch + 0.008f * d.y, -NAV_PITCH_LIMIT, NAV_PITCH_LIMIT);
      }
    }
  }
  // Scroll zooms exponentially: a scroll of 100 multiplies the distance by exp(-0.15) ≈ 0.86.
  if (p.hovered && p.scroll != 0.0f)
    camera.distance = clampf(camera.distance * std::exp(-0.0015f * p.scroll), NAV_MIN_DISTANCE, NAV_MAX_DISTANCE);
}

std::optional<NodeId> click_target(const App& app, const ViewportFrame& vf) {
  if (!vf.pointer.interact_pos || !app.program) return std::nullopt;
  const Program& program = *app.program;
  const Ray ray = pointer_ray(app.settings.camera, vf.rect, *vf.pointer.interact_pos, program.bounds);
  const std::optional<RayHit> hit = raymarch(program, ray.origin, ray.dir, PICK_MAX_T);
  // A hit whose prim has no node entry selects nothing, and neither does a locked node.
  if (!hit || hit->hit.prim >= program.prim_nodes.size()) return std::nullopt;
  const NodeId id = program.prim_nodes[hit->hit.prim];
  if (is_locked(app.document, id)) return std::nullopt;
  return id;
}

}  // namespace kvx
