#pragma once
// The two pointer modes of the viewport that replace click selection while
// they are on. Placing drops linked-component instances (a library part or a
// component of the document) onto the surface under the pointer, standing on
// its normal, and draws the ring that follows the pointer; a part card released
// over the viewport drops one instance the same way. The eyedropper copies a
// node's colour and material and applies them to other nodes. Both write
// straight into the document, the selection, the clipboard and the status line.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "ir/program.h"
#include "shell/app.h"
#include "viewport/camera.h"
#include "viewport/overlay_shapes.h"

namespace kvx {

struct ViewportFrame;

// The floor beyond this distance along a pointer ray counts as missed.
constexpr float PLACE_FLOOR_MAX_T = 100000.0f;

inline constexpr Rgba PLACE_RING_COLOR{255, 160, 40, 255};
inline constexpr Rgba PLACE_RING_SNAP_COLOR{70, 235, 255, 255};
inline constexpr Rgba PLACE_TICK_COLOR{90, 220, 255, 255};
inline constexpr Rgba PLACE_LABEL_COLOR{130, 245, 255, 255};

// What a placement would stand on: a surface point, its unit normal, the node
// hit (none on the floor) and, while snapping, what it snapped to.
struct SurfacePoint {
  glm::vec3 point{0};
  glm::vec3 normal{0, 0, 1};
  std::optional<NodeId> node;
  // The last node of the hit node's list, from it on, whose box holds the
  // point: what shaped the surface there last. None: the hit node.
  std::optional<NodeId> shaped_by;
  std::optional<std::string> snap_label;  // "SNAP · Box Grid", "SNAP · Floor 5 mm"
};

// The surface under a pointer ray: the scene's first hit within PICK_MAX_T, or
// else the floor z = 0 nearer than PLACE_FLOOR_MAX_T; none when both are
// missed. With snapping, a hit primitive's surface grid, or else the floor grid
// spacing, moves the point. A snap that is not finite is ignored in favour of
// the raw hit, and the normal is always a finite unit vector.
std::optional<SurfacePoint> surface_under_ray(const Program& program, const Document& doc, const Ray& ray, bool snap,
                                              float grid_spacing);

// A new instance of the target standing on the surface point: right after the
// hit node in its list (after what shaped the surface there last), or at the
// end of the top level on the floor, expressed in its parent group's frame.
// Answers its id and the name of the component's definition root ("part"
// when that cannot be found); none when the part is not in the catalogue,
// the component does not exist, the insertion is refused or the placement
// would not be finite.
struct Placement {
  NodeId id = 0;
  std::string name;
};
std::optional<Placement> place_instance(Document& doc, const PlaceTarget& target, const SurfacePoint& at);

// "Placed {} (linked component – edit in Scene → Components to update all)".
std::string placed_status_text(std::string_view name);

// The hover ring: 32 segments of 24 screen points radius about the normal, the
// normal tick, the point dot and the snap label, where they are in front of
// the camera.
std::vector<OverlayShape> hover_ring_shapes(const Camera& camera, const ViewRect& viewport, const SurfacePoint& at);

// What placing reads of one frame of the viewport.
struct PlacingInput {
  Camera camera;
  ViewRect viewport;
  // The hover position when the viewport is hovered, else the latest pointer position.
  std::optional<glm::vec2> pointer;
  bool primary_clicked = false;
  bool secondary_clicked = false;
  bool alt = false;
  bool snap = false;          // snap_active
  float grid_spacing = 5.0f;  // floor_grid_spacing
  std::optional<std::string> dropped_part;  // a part id released over the viewport this frame
};

// The placing and drop handling of one frame: a right click ends placing; a
// left click (without Alt) places the placing target, a dropped part places
// that part once and ends placing. Answers the hover ring to draw.
std::vector<OverlayShape> placing_frame(App& app, const PlacingInput& in);

// Placing's step of a viewport frame (while placing, or when a part card was
// released over the viewport): the frame above with the frame's pointer, the
// ring painted.
void placing_step(App& app, const ViewportFrame& vf, const std::optional<std::string>& dropped_part);

// ---- Eyedropper ----

// What the eyedropper reads of one frame of the viewport.
struct EyedropperInput {
  Camera camera;
  ViewRect viewport;
  std::optional<glm::vec2> click;  // the pointer position of the interaction
  bool primary_clicked = false;
  bool secondary_clicked = false;
  bool alt = false;
  bool shift = false;
};

// A click of the eyedropper on the node with that id: picks its look (Alt, or
// no copied look yet, or not yet in the apply state without Shift) or applies
// the copied look to it. Only primitives, texts and reliefs take part; a
// locked node takes nothing. Answers the status text, none when nothing
// changed.
std::optional<std::string> eyedropper_click(Document& doc, NodeId id, bool alt, bool shift,
                                            std::optional<CopiedMaterial>& copied, bool& apply_state);

// The eyedropper's click handling of one frame: a right click ends the mode;
// a left click on a node picks or applies.
void eyedropper_frame(App& app, const EyedropperInput& in);
// The eyedropper's step of a viewport frame.
void eyedropper_step(App& app, const ViewportFrame& vf);

}  // namespace kvx
