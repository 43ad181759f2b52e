#pragma once
// What the viewport draws over its picture besides the gizmo and the placing
// ring: the dashed box around the selected node, the axis triad in the lower
// left corner, the badge with the projection and grid step, and the hint of an
// empty scene. The geometry is worked out as plain values; draw_overlays hands
// it to the painter.
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <glm/vec2.hpp>

#include "ir/program.h"
#include "viewport/camera.h"

struct ImDrawList;

namespace kvx {

struct ViewportFrame;
struct App;

inline constexpr const char* EMPTY_SCENE_HINT = "Empty scene \u2013 add a shape from the toolbar or the Add menu";

struct ScreenSegment {
  glm::vec2 a{0}, b{0};
};

// The edges of the selected node's box (finite bounds only) whose two corners
// both lie in front of the camera.
std::vector<ScreenSegment> selection_box_edges(const Program& program, std::optional<NodeId> selection,
                                               const Camera& camera, const ViewRect& rect);

// One arm of the triad: the world axis (0 X, 1 Y, 2 Z) and its end on screen.
struct TriadArm {
  int axis = 0;
  glm::vec2 end{0};
};
constexpr float TRIAD_INSET = 42.0f;   // origin from the lower left corner
constexpr float TRIAD_LENGTH = 28.0f;  // arm length in points
// The three arms from `origin`, the one pointing farthest away first.
std::array<TriadArm, 3> axis_triad(const Camera& camera, const glm::vec2& origin);

// The badge's parts: "Perspective" or "Orthographic", "grid 5 mm" and, while
// snapping, "SNAP".
std::vector<std::string> badge_parts(const Camera& camera, float grid_spacing, bool snap);
// "Perspective  ·  grid 5 mm  ·  SNAP" and its variants.
std::string badge_text(const Camera& camera, float grid_spacing, bool snap);

// Where the viewport's texts end on the right: short of the shading selector
// in the top right corner, so none runs under it.
float overlay_text_right(const ViewRect& rect);

// One line of an overlay text.
struct TextLine {
  std::string text;
  bool cut = false;  // a part did not fit a line alone and ends in "…"
};
// The parts joined by `joiner` into as few lines of at most `max_width` as
// they fit, in order; a part wider than a line alone is cut with "…".
std::vector<TextLine> fit_lines(const std::vector<std::string>& parts, std::string_view joiner, float max_width,
                                   const std::function<float(std::string_view)>& width);

// Selection box, triad, badge and (for a document without top-level nodes)
// the hint; the texts broken into lines that end short of the shading
// selector, a cut one shown whole on hover. Answers the lowest point the
// badge reaches, so that later texts in the corner start below it.
float draw_overlays(ImDrawList& painter, const App& app, const ViewportFrame& vf);

}  // namespace kvx
