#pragma once
// The 3D viewport panel: the central area of the window with the sphere-traced
// scene and everything the pointer does there. One frame claims the panel's
// rectangle, reads the pointer, runs the transform gizmo, the camera navigation
// and the clicks (selection; placing, part drops and the eyedropper), keeps the
// program compiled, draws the overlays, fills the uniforms, hands the renderer
// its paint callback and places the shading selector.
//
// The pointer and the view of one frame are plain records (ViewportFrame), so
// the navigation and the click rules run in tests without a window, and the
// gizmo, placing and the eyedropper read the same values.
#include <optional>
#include <string>

#include <glm/vec2.hpp>

#include "shell/app.h"
#include "ui/frame.h"
#include "ui/input.h"
#include "viewport/camera.h"
#include "viewport/renderer.h"

struct ImDrawList;

namespace kvx {

// Longest pointer ray of picking and placing, in mm.
constexpr float PICK_MAX_T = 1000000.0f;

// Camera limits of the navigation.
constexpr float NAV_PITCH_LIMIT = 1.5706964f;  // π/2 − 0.0001
constexpr float NAV_MIN_DISTANCE = 0.05f;
constexpr float NAV_MAX_DISTANCE = 1000000.0f;
// Scroll amount of one wheel notch, in points.
constexpr float SCROLL_POINTS_PER_NOTCH = 50.0f;

// The viewport's interaction record of one frame (points, y down).
struct ViewportPointer {
  bool hovered = false;                   // over the viewport, not covered by another window
  std::optional<glm::vec2> hover_pos;     // pointer position while hovered
  std::optional<glm::vec2> interact_pos;  // pointer position while pressed on the viewport, or at its click
  bool clicked = false;                   // primary button released on the viewport without a drag
  bool secondary_clicked = false;         // the same for the secondary button
  bool drag_started = false;              // a drag started on the viewport this frame (any button)
  std::optional<glm::vec2> press_pos;     // where the primary button went down, while it is held
  bool dragged = false;                   // a drag that started on the viewport is running
  bool drag_stopped = false;              // that drag ended this frame
  glm::vec2 drag_delta{0};                // pointer movement of this frame while dragged
  bool primary_down = false, secondary_down = false, middle_down = false;
  float scroll = 0;                       // vertical scroll of this frame in points (up: positive)
};

// What the viewport's steps share in one frame.
struct ViewportFrame {
  ViewRect rect;              // the panel's rectangle in points
  ViewportPointer pointer;
  ui::Modifiers mods;         // held this frame
  bool snap_active = false;   // Ctrl inverts the grid-snap setting while held
  float floor_grid_spacing = 1.0f;
  ImDrawList* painter = nullptr;  // clipped to the viewport; null without a GUI
};

// Ctrl held XOR the grid-snap setting.
bool snap_active(const Settings& s, const ui::Modifiers& mods);

// The camera navigation of one frame: orbit, pan or zoom by the drag, zoom by
// the wheel. `gizmo_active` keeps an Alt + left drag for the gizmo.
void navigate_camera(Camera& camera, const ViewportFrame& vf, bool gizmo_active);

// What a plain click selects: the outermost scene node of the primitive under
// the pointer, none on empty space, the floor or a locked node. None also when
// the click has no position.
std::optional<NodeId> click_target(const App& app, const ViewportFrame& vf);

// The central panel: nothing but the viewport.
void central_panel_ui(App& app, ui::Frame& f);

// One frame of the viewport over the whole content area of the current window.
void viewport_ui(App& app, ui::Frame& f);

// The paint callback of one frame for a viewport rectangle (points).
ViewportCallback viewport_callback(const App& app, const ViewRect& rect, float pixels_per_point);

}  // namespace kvx
