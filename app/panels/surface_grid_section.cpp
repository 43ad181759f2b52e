// The Surface Grid section: the guide grid projected onto a primitive, by the
// primitive's kind.
#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "panels/properties.h"
#include "panels/property_widgets.h"
#include "ui/elide.h"
#include "ui/widgets.h"

namespace kvx {

namespace {

// The row goes on to a new line where the panel is too narrow for it.
void sphere_mode_radio(SphereMode& mode) {
  const ImGuiStyle& st = ImGui::GetStyle();
  // A radio's width is its square frame (frame height), the inner spacing and the label.
  auto radio_width = [&](const char* label) {
    return ImGui::GetFrameHeight() + st.ItemInnerSpacing.x + ImGui::CalcTextSize(label).x;
  };
  // Each next() gets the coming item's width before it is drawn, so the row can break before an
  // item that would overflow.
  ui::WrapRow row;
  row.next(ImGui::CalcTextSize("Projection").x);
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted("Projection");
  // RadioButton edits an int, so the mode goes through 0 (UV Sphere) and 1 (Icosphere) and is
  // written back every frame.
  int m = static_cast<int>(mode);
  row.next(radio_width("UV Sphere"));
  ImGui::RadioButton("UV Sphere", &m, 0);
  row.next(radio_width("Icosphere"));
  ImGui::RadioButton("Icosphere", &m, 1);
  mode = static_cast<SphereMode>(m);
}

void ico_subdiv_row(uint32_t& level) {
  // The level is held to 1..5; the field is as wide as four digits.
  count_drag(level, 1, 5).place("ico_subdiv", ImGui::CalcTextSize("0000").x);
  ImGui::SameLine();
  // Read after the editor, so the count matches the clamped level.
  ImGui::TextUnformatted(fmt::format("({} tris)", ico_triangle_count(level)).c_str());
}

void sphere_grid_rows(SurfaceGrid& g) {
  // Icosphere projection shows one subdivision level; UV projection shows segments 4..64 and rings
  // 2..32.
  if (g.sphere_mode == SphereMode::Icosphere) {
    grid_label("Subdivisions");
    ico_subdiv_row(g.ico_subdiv);
  } else {
    grid_label("Segments");
    count_drag(g.segments, 4, 64).place("segments");
    grid_label("Rings");
    count_drag(g.rings, 2, 32).place("rings");
  }
}

void segments_rings_rows(SurfaceGrid& g) {
  grid_label("Segments");
  count_drag(g.segments, 4, 64).place("segments");
  grid_label("Rings");
  // Rings here may go down to 1, unlike the sphere's 2.
  count_drag(g.rings, 1, 32).place("rings");
}

float third_width() {
  // Three fields share the width less the two gaps between them, each at least 1 point wide.
  return std::fmax((ImGui::GetContentRegionAvail().x - 2 * ImGui::GetStyle().ItemInnerSpacing.x) / 3.0f, 1.0f);
}

constexpr const char* AXIS_PREFIX[3] = {"X ", "Y ", "Z "};
constexpr const char* AXIS_ID[3] = {"x", "y", "z"};

void box_cuts_row(glm::uvec3& cuts) {
  const float w = third_width();
  for (int i = 0; i < 3; ++i) {
    if (i > 0) ImGui::SameLine(0, ImGui::GetStyle().ItemInnerSpacing.x);
    // Each axis takes 1..32 cuts.
    CountDrag c = count_drag(cuts[i], 1, 32);
    c.prefix = AXIS_PREFIX[i];
    c.place(AXIS_ID[i], w);
  }
}

// Each axis slides within ± its edge length, at least ± 1 mm.
void box_offset_row(glm::vec3& offset, const glm::vec3& size) {
  const float w = third_width();
  for (int i = 0; i < 3; ++i) {
    if (i > 0) ImGui::SameLine(0, ImGui::GetStyle().ItemInnerSpacing.x);
    // An edge of 0.5 mm gives ±1 mm; an edge of 20 mm gives ±20 mm.
    const float h = std::fmax(size[i], 1.0f);
    DragValue d;
    d.value = &offset[i];
    d.speed = 0.1;
    d.min = -h;
    d.max = h;
    d.prefix = AXIS_PREFIX[i];
    d.suffix = " mm";
    d.place(AXIS_ID[i], w);
  }
}

void box_grid_buttons_row(SurfaceGrid& g) {
  ui::WrapRow row;
  for (uint32_t n : {2u, 4u, 8u}) {
    const std::string label = fmt::format("{0}\u00d7{0}\u00d7{0}", n);
    row.next(ui::WrapRow::button_width(label.c_str()));
    // Sets all three axes to n at once, e.g. "4×4×4" makes box_cuts (4,4,4).
    if (ImGui::SmallButton(label.c_str())) g.box_cuts = glm::uvec3(n);
  }
  row.next(ui::WrapRow::button_width("Reset offset"));
  if (ImGui::SmallButton("Reset offset")) g.box_offset = glm::vec3(0.0f);
}

void box_grid_ui(SurfaceGrid& g, const glm::vec3& size) {
  if (begin_grid("box_grid")) {
    grid_label("Loop Cuts");
    ImGui::PushID("cuts");
    box_cuts_row(g.box_cuts);
    ImGui::PopID();
    grid_label("Slide Offset");
    ImGui::PushID("offset");
    box_offset_row(g.box_offset, size);
    ImGui::PopID();
    end_grid();
  }
  // Drawn after end_grid, so the preset buttons take the full width under the grid.
  box_grid_buttons_row(g);
}

}  // namespace

uint32_t ico_triangle_count(uint32_t level) {
  // Level 0 gives 20; otherwise 5 shifted by twice the level, i.e. 5·4^level: level 2 gives 80 and
  // level 5 gives 5120.
  if (level == 0) return 20;
  // Levels above 5 count as 5, keeping the shift within range.
  return 5u << (2 * std::min(level, 5u));
}

void surface_grid_section(SurfaceGrid& grid, const Shape& shape) {
  ui::fitted_checkbox("Show projected grid", &grid.enabled);
  ui::item_tooltip("Visual & snapping guide on this shape (does not change geometry)");
  // Kinds not listed below show only the checkbox.
  switch (shape.kind()) {
    case Shape::kSphere:
    case Shape::kEllipsoid:
      sphere_mode_radio(grid.sphere_mode);
      if (begin_grid("sphere_grid")) {
        sphere_grid_rows(grid);
        end_grid();
      }
      break;
    case Shape::kCylinder:
    case Shape::kCapsule:
    case Shape::kTorus:
    case Shape::kCone:
      if (begin_grid("ring_grid")) {
        segments_rings_rows(grid);
        end_grid();
      }
      break;
    case Shape::kBox:
      // The box's size is passed so each axis's slide offset range follows that edge.
      box_grid_ui(grid, std::get<Shape::Box>(shape.v).size);
      break;
    case Shape::kRoundBox:
      box_grid_ui(grid, std::get<Shape::RoundBox>(shape.v).size);
      break;
    default:
      break;
  }
}

}  // namespace kvx
