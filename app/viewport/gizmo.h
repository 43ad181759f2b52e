#pragma once
// The transform gizmo: handles at the selected node's position that move it
// along a world axis or in the view plane, turn it about a world axis or the
// viewing direction, or scale it uniformly, with optional snapping. One frame
// goes in as plain values; the node's transform, the drag and hover state and
// the shapes to draw come out. The undo history records a whole drag as one
// step, as it commits only while no pointer button is held.
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "settings/settings.h"
#include "shell/app.h"
#include "viewport/camera.h"
#include "viewport/overlay_shapes.h"

namespace kvx {

struct ViewportFrame;

// Length of the axis handles and radius of the axis rings, in screen points.
constexpr float GIZMO_AXIS_PX = 95.0f;
constexpr float GIZMO_VIEW_RING_FACTOR = 1.18f;
constexpr float GIZMO_HOVER_PX = 9.0f;        // strictly nearer hovers an axis or ring
constexpr float GIZMO_MIN_AXIS_PX = 8.0f;     // an axis this short on screen (or shorter) cannot be hovered
constexpr float GIZMO_CENTRE_PX = 10.0f;      // strictly nearer hovers the free handle
constexpr float GIZMO_VIEW_RING_PX = 7.0f;    // tolerance of the view ring
constexpr float GIZMO_MIN_SCALE_START_PX = 4.0f;
constexpr float GIZMO_EDGE_ON = 0.15f;        // least |ray · axis| for the ray-plane rotation
constexpr float GIZMO_FALLBACK_RATE = 0.01f;  // radians per point of horizontal travel
constexpr float GIZMO_ROTATION_SNAP = 0.2617994f;  // 15°
constexpr uint64_t GIZMO_FREE = 3;            // the centre handle, or the view ring in Rotate

inline constexpr Rgba GIZMO_AXIS_COLORS[3] = {{230, 70, 70, 255}, {110, 200, 70, 255}, {70, 130, 240, 255}};
inline constexpr Rgba GIZMO_ACTIVE_COLOR{255, 210, 60, 255};

// What the gizmo reads of one frame of the viewport.
struct GizmoInput {
  Camera camera;
  ViewRect viewport;
  GizmoMode mode = GizmoMode::Translate;
  // The hover position when the viewport is hovered, else the interaction's.
  std::optional<glm::vec2> pointer;
  // The pointer position of the viewport's interaction (needed to start or move a drag).
  std::optional<glm::vec2> interaction;
  bool drag_started = false;  // the viewport's drag started this frame
  // Where the primary button went down for that drag: the handle under it is
  // the one taken, and the drag counts from there (the toolkit reports a drag
  // only after some travel). None: the interaction position.
  std::optional<glm::vec2> press;
  bool dragged = false;       // the viewport is being dragged
  bool primary_down = false;
  bool snap = false;          // snap_active
  float grid_spacing = 5.0f;  // floor_grid_spacing
};

struct GizmoOutcome {
  bool active = false;  // a drag runs after this frame, or a handle is hovered
  std::vector<OverlayShape> shapes;
};

// One frame of the gizmo over the document. `shown` is false while placing or
// the eyedropper is on; then, or without a selection, the drag and hover are
// cleared. A locked, hidden or missing node, or one whose centre lies behind
// the camera, shows nothing (the latter also ends a drag).
GizmoOutcome gizmo_frame(Document& doc, std::optional<NodeId> selection, bool shown,
                         std::optional<GizmoDrag>& drag, std::optional<uint64_t>& hover, const GizmoInput& in);
// The same with the App's fields.
GizmoOutcome gizmo_frame(App& app, const GizmoInput& in);

// The gizmo's step of a viewport frame: runs it with the frame's pointer and
// paints its handles. True while it is dragged or a handle is hovered.
bool gizmo_step(App& app, const ViewportFrame& vf);

// ---- Pieces of a frame, for the frame above and its tests ----

// The handle under a pointer in Translate and Scale: the nearest axis segment
// o–end strictly within 9 points (ends missing or 8 points or less from o are
// skipped), overridden by the free handle strictly within 10 points of o.
std::optional<uint64_t> pick_linear_handle(const glm::vec2& o, const std::array<std::optional<glm::vec2>, 3>& ends,
                                           const glm::vec2& pointer);
// The ring under a pointer in Rotate (segments with an end behind the camera
// are skipped; the best distance is shared by the three rings), else the view
// ring when |pointer − o| is within 7 points of its radius.
std::optional<uint64_t> pick_rotate_handle(const glm::vec2& o, const std::array<std::array<RingPoint, 65>, 3>& rings,
                                           const glm::vec2& pointer);

// The node's transform for the pointer at this frame of a running drag; the
// start transform when the pointer ray gives no position. `o` is the gizmo's
// centre on screen. The result is always finite: a result that is not
// (a degenerate parent frame) gives the start transform.
Transform dragged_transform(const GizmoDrag& drag, const GizmoInput& in, const glm::vec2& o, const glm::vec2& pointer,
                            const glm::vec2& interaction);

}  // namespace kvx
