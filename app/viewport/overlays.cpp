/*
 * Paints the viewport's fixed overlays each frame: the selected node's bounding box as dashed
 * edges, an axis triad in the bottom-left corner, a status badge at the top left and, in an empty
 * document, a centred hint. The geometry and text layout (box edges, triad arms, badge parts, line
 * fitting) are plain functions kept apart from painting. draw_overlays calls them, hands the
 * results to the ImDrawList, and returns the y just below the badge. Text wraps at
 * overlay_text_right so it stops short of the shading selector, and a line that still had to be
 * shortened shows the whole text as a tooltip on hover.
 */
#include "viewport/overlays.h"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>

#include "panels/property_widgets.h"
#include "shell/app.h"
#include "ui/fonts.h"
#include "ui/text.h"
#include "ui/widgets.h"
#include "viewport/shading_selector.h"
#include "viewport/viewport.h"

namespace kvx {

namespace {

constexpr ImU32 SELECTION_BOX_COLOR = IM_COL32(255, 160, 40, 115);  // 45 % opacity
constexpr ImU32 BADGE_COLOR = IM_COL32(150, 150, 150, 255);
constexpr ImU32 HINT_COLOR = IM_COL32(140, 140, 140, 255);
constexpr ImU32 TRIAD_LABEL_COLOR = IM_COL32(0, 0, 0, 255);
constexpr ImU32 AXIS_COLORS[3] = {IM_COL32(230, 70, 70, 255), IM_COL32(110, 200, 70, 255),
                                  IM_COL32(70, 130, 240, 255)};
constexpr const char* AXIS_LABELS[3] = {"X", "Y", "Z"};
constexpr float DASH = 6.0f, GAP = 4.0f;
constexpr float BADGE_SIZE = 12.0f, HINT_SIZE = 15.0f;
constexpr float TEXT_INSET = 10.0f;      // the badge from the viewport's left edge
constexpr float SELECTOR_GAP = 8.0f;     // texts end this far short of the shading selector
constexpr const char* BADGE_JOINER = "  \u00b7  ";

ImVec2 iv(const glm::vec2& p) { return ImVec2(p.x, p.y); }

ImFont* overlay_font() {
  ImFont* f = ui::interface_fonts().proportional;
  return f ? f : ImGui::GetFont();
}

// Only the part of the line inside `lo`-`hi` is dashed: an edge of a large or
// near box can run far beyond the viewport, and a dash that is never seen
// would still fill the draw list (which holds at most 65,535 vertices).
void dashed_line(ImDrawList& dl, const glm::vec2& a, const glm::vec2& b, ImU32 col, const glm::vec2& lo,
                 const glm::vec2& hi) {
  const glm::vec2 d = b - a;
  const float len = glm::length(d);
  // Zero, NaN or infinite lengths draw nothing; writing the test negated also rejects NaN.
  if (!(len > 0.0f) || !std::isfinite(len)) return;
  // The visible stretch [t0, t1] of the line (as fractions of its length).
  float t0 = 0.0f, t1 = 1.0f;
  for (int axis = 0; axis < 2; ++axis) {
    const float p = a[axis], q = d[axis];
    if (q == 0.0f) {
      if (p < lo[axis] || p > hi[axis]) return;
      continue;
    }
    // Clips to the rectangle one axis at a time. On an axis the line runs parallel to, the line is
    // either kept whole or dropped when it lies outside the slab; otherwise the entry and exit
    // fractions narrow [t0, t1].
    float u = (lo[axis] - p) / q, v = (hi[axis] - p) / q;
    if (u > v) std::swap(u, v);
    t0 = std::fmax(t0, u);
    t1 = std::fmin(t1, v);
  }
  if (!(t0 < t1)) return;
  const glm::vec2 dir = d / len;
  // Dashes keep their places along the whole line, so they do not crawl as
  // the line's visible part changes.
  // Counted in whole dashes (in doubles: the line may be millions of points
  // long), and never more than a screen can show.
  const double period = DASH + GAP;
  // With a period of 10 and the visible part running from 25 to 58 points along, first is 2 and
  // last is 6. Four dashes then start at 20, 30, 40 and 50, and the first lies partly outside the
  // view.
  const double first = std::floor(static_cast<double>(t0) * len / period);
  const double last = std::ceil(static_cast<double>(t1) * len / period);
  const double count = std::fmin(last - first, 1000.0);  // 10,000 points of line
  for (double k = 0; k < count; ++k) {
    const double s = (first + k) * period;
    // The last dash is cut at the line's end.
    const double e = std::fmin(s + DASH, static_cast<double>(len));
    dl.AddLine(iv(a + dir * static_cast<float>(s)), iv(a + dir * static_cast<float>(e)), col, 1.0f);
  }
}

void text_at(ImDrawList& dl, float size, const ImVec2& pos, ImU32 col, std::string_view text) {
  dl.AddText(overlay_font(), size, pos, col, text.data(), text.data() + text.size());
}

ImVec2 text_size(float size, std::string_view text) {
  return overlay_font()->CalcTextSizeA(size, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
}

void text_centred(ImDrawList& dl, float size, const glm::vec2& centre, ImU32 col, std::string_view text) {
  const ImVec2 s = text_size(size, text);
  text_at(dl, size, ImVec2(centre.x - s.x * 0.5f, centre.y - s.y * 0.5f), col, text);
}

std::vector<TextLine> lines_of(const std::vector<std::string>& parts, std::string_view joiner, float size,
                                  float max_width) {
  return fit_lines(parts, joiner, max_width, [size](std::string_view t) { return text_size(size, t).x; });
}

// The whole text on hover over a line that had to be cut.
void whole_on_hover(const TextLine& line, const ImRect& at, const ViewportFrame& vf, std::string_view whole) {
  if (line.cut && vf.pointer.hover_pos && at.Contains(iv(*vf.pointer.hover_pos))) ui::tooltip(whole);
}

std::vector<std::string> words_of(std::string_view text) {
  std::vector<std::string> words;
  size_t start = 0;
  // Splits on single spaces and drops empty words, so "a  b" gives a and b. Past the last space
  // find returns npos, which min turns into the end of the text.
  while (start <= text.size()) {
    const size_t end = std::min(text.find(' ', start), text.size());
    if (end > start) words.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return words;
}

}  // namespace

std::vector<ScreenSegment> selection_box_edges(const Program& program, std::optional<NodeId> selection,
                                               const Camera& camera, const ViewRect& rect) {
  std::vector<ScreenSegment> out;
  if (!selection) return out;
  auto it = program.node_bounds.find(*selection);
  // Only finite bounds get a box; a missing entry or a non-finite bound shows none.
  if (it == program.node_bounds.end() || it->second.kind != BoundsKind::Finite) return out;
  const Bounds& b = it->second;
  std::array<std::optional<glm::vec2>, 8> corners;
  for (int i = 0; i < 8; ++i) {
    // Bits 0, 1 and 2 of i choose max over min on x, y and z, so each of the 12 edges joins two
    // corners that differ in one bit.
    const glm::vec3 c((i & 1) ? b.max.x : b.min.x, (i & 2) ? b.max.y : b.min.y, (i & 4) ? b.max.z : b.min.z);
    corners[i] = project_to_screen(camera, rect, c);
  }
  static constexpr int EDGES[12][2] = {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {0, 2}, {1, 3},
                                       {4, 6}, {5, 7}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
  for (const auto& e : EDGES)
    if (corners[e[0]] && corners[e[1]]) out.push_back({*corners[e[0]], *corners[e[1]]});
  return out;
}

std::array<TriadArm, 3> axis_triad(const Camera& camera, const glm::vec2& origin) {
  const glm::mat4 view = view_matrix(camera);
  std::array<glm::vec3, 3> v;
  std::array<TriadArm, 3> arms;
  for (int a = 0; a < 3; ++a) {
    glm::vec4 axis(0.0f);
    axis[a] = 1.0f;
    // With w = 0 the view's translation drops out; screen y grows downward, hence the -y.
    v[a] = glm::vec3(view * axis);
    arms[a] = {a, origin + glm::vec2(v[a].x, -v[a].y) * TRIAD_LENGTH};
  }
  // Sorted by view-space z, ascending, and stable so that equal depths keep X, Y, Z order;
  // draw_overlays paints in this order, so a later arm covers an earlier one.
  std::stable_sort(arms.begin(), arms.end(), [&](const TriadArm& l, const TriadArm& r) { return v[l.axis].z < v[r.axis].z; });
  return arms;
}

std::vector<std::string> badge_parts(const Camera& camera, float grid_spacing, bool snap) {
  std::vector<std::string> parts = {camera.ortho ? "Orthographic" : "Perspective",
                                    fmt::format("grid {} mm", format_number(grid_spacing))};
  if (snap) parts.emplace_back("SNAP");
  return parts;
}

std::string badge_text(const Camera& camera, float grid_spacing, bool snap) {
  std::string text;
  for (const std::string& part : badge_parts(camera, grid_spacing, snap))
    text += (text.empty() ? "" : BADGE_JOINER) + part;
  return text;
}

float overlay_text_right(const ViewRect& rect) {
  return rect.min.x + rect.size.x - SHADING_BUTTON_INSET - SELECTOR_GAP;
}

std::vector<TextLine> fit_lines(const std::vector<std::string>& parts, std::string_view joiner, float max_width,
                                   const std::function<float(std::string_view)>& width) {
  std::vector<TextLine> lines;
  std::string line;
  for (const std::string& part : parts) {
    // Greedy packing: a part joins the current line if the joined width fits; otherwise the line
    // is closed and the part starts the next. With a maximum of 80, widths A = 50 and B = 40, and
    // a joiner of 10, A and B together need 100, so they land on separate lines.
    std::string joined = line.empty() ? part : line + std::string(joiner) + part;
    if (line.empty() || width(joined) <= max_width) {
      line = std::move(joined);
    } else {
      lines.push_back({std::move(line), false});
      line = part;
    }
    // Alone on its line and still too wide: cut.
    if (line == part && width(part) > max_width) {
      lines.push_back({ui::ellipsize(part, max_width, width), true});
      line.clear();
    }
  }
  if (!line.empty()) lines.push_back({std::move(line), false});
  return lines;
}

float draw_overlays(ImDrawList& dl, const App& app, const ViewportFrame& vf) {
  const Camera& camera = app.settings.camera;
  if (app.program)
    for (const ScreenSegment& s : selection_box_edges(*app.program, app.selection, camera, vf.rect))
      dashed_line(dl, s.a, s.b, SELECTION_BOX_COLOR, vf.rect.min, vf.rect.min + vf.rect.size);

  const glm::vec2 max = vf.rect.min + vf.rect.size;
  const glm::vec2 origin(vf.rect.min.x + TRIAD_INSET, max.y - TRIAD_INSET);
  for (const TriadArm& arm : axis_triad(camera, origin)) {
    dl.AddLine(iv(origin), iv(arm.end), AXIS_COLORS[arm.axis], 2.0f);
    dl.AddCircleFilled(iv(arm.end), 7.0f, AXIS_COLORS[arm.axis]);
    text_centred(dl, 10.0f, arm.end, TRIAD_LABEL_COLOR, AXIS_LABELS[arm.axis]);
  }

  // The badge, a line per part where the parts do not fit beside each other.
  const float left = vf.rect.min.x + TEXT_INSET;
  const float room = overlay_text_right(vf.rect) - left;
  const std::vector<std::string> parts = badge_parts(camera, vf.floor_grid_spacing, vf.snap_active);
  const std::string whole = badge_text(camera, vf.floor_grid_spacing, vf.snap_active);
  float y = vf.rect.min.y + 8.0f;
  // Each badge line steps down by its own height, starting 8 points below the top.
  for (const TextLine& line : lines_of(parts, BADGE_JOINER, BADGE_SIZE, room)) {
    const ImVec2 size = text_size(BADGE_SIZE, line.text);
    text_at(dl, BADGE_SIZE, ImVec2(left, y), BADGE_COLOR, line.text);
    whole_on_hover(line, ImRect(left, y, left + size.x, y + size.y), vf, whole);
    y += size.y;
  }
  const float badge_bottom = y;

  // The hint, its lines centred on the middle of the viewport.
  if (app.document.nodes.empty()) {
    const std::vector<TextLine> lines = lines_of(words_of(EMPTY_SCENE_HINT), " ", HINT_SIZE, room);
    const float line_height = text_size(HINT_SIZE, "E").y;
    const glm::vec2 centre = vf.rect.min + vf.rect.size * 0.5f;
    // The block of hint lines is centred vertically: with 3 lines of height 18, the first starts
    // 27 points above the middle.
    float top = centre.y - line_height * static_cast<float>(lines.size()) * 0.5f;
    for (const TextLine& line : lines) {
      const float w = text_size(HINT_SIZE, line.text).x;
      text_centred(dl, HINT_SIZE, glm::vec2(centre.x, top + line_height * 0.5f), HINT_COLOR, line.text);
      whole_on_hover(line, ImRect(centre.x - w * 0.5f, top, centre.x + w * 0.5f, top + line_height), vf,
                     EMPTY_SCENE_HINT);
      top += line_height;
    }
  }
  // Returns the y just below the badge's last line, whether or not the hint was drawn.
  return badge_bottom;
}

}  // namespace kvx
