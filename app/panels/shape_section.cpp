// The Shape section: a primitive's kind and its dimensions.
#include <imgui.h>

#include "panels/properties.h"
#include "panels/property_widgets.h"
#include "scene/factories.h"
#include "ui/elide.h"
#include "ui/widgets.h"

namespace kvx {

// The order the Type combo lists kinds in; each of the ten values appears once, in numeric order
// except that 9 precedes 8.
const std::array<uint32_t, kShapeKindCount> SHAPE_KIND_ORDER = {0, 1, 2, 3, 4, 5, 6, 7, 9, 8};

namespace {

// Lower bound for every size drag here; only the round box's corner radius may reach 0.
constexpr float MIN_DIMENSION = 0.01f;

void length_row(const char* label, const char* id, float& value, float min) {
  grid_label(label);
  length_drag(value, min).place(id);
}

// The dimension rows of each kind.
struct DimensionRows {
  // One operator per shape alternative: std::visit fails to compile if any alternative lacks one.
  void operator()(Shape::Sphere& s) const { length_row("Radius", "radius", s.radius, MIN_DIMENSION); }
  void operator()(Shape::Box& s) const { vec3_editor("Size", s.size, 0.1, " mm", MIN_DIMENSION); }
  void operator()(Shape::RoundBox& s) const {
    vec3_editor("Size", s.size, 0.1, " mm", MIN_DIMENSION);
    length_row("Corner radius", "corner_radius", s.radius, 0.0f);
  }
  void operator()(Shape::Cylinder& s) const {
    length_row("Radius", "radius", s.radius, MIN_DIMENSION);
    length_row("Height", "height", s.height, MIN_DIMENSION);
  }
  void operator()(Shape::Capsule& s) const {
    length_row("Radius", "radius", s.radius, MIN_DIMENSION);
    length_row("Total height", "height", s.height, MIN_DIMENSION);
  }
  void operator()(Shape::Torus& s) const {
    length_row("Ring radius", "major", s.major, MIN_DIMENSION);
    length_row("Tube radius", "minor", s.minor, MIN_DIMENSION);
  }
  void operator()(Shape::Cone& s) const {
    length_row("Radius", "radius", s.radius, MIN_DIMENSION);
    length_row("Height", "height", s.height, MIN_DIMENSION);
  }
  void operator()(Shape::Ellipsoid& s) const { vec3_editor("Radii", s.radii, 0.1, " mm", MIN_DIMENSION); }
  void operator()(Shape::Plane&) const {
    // The plane has no dimensions; skipping the label cell keeps the two-column grid aligned for
    // the note.
    grid_skip_label();
    ui::weak_text("Solid below the local XY plane.\nUse with Subtract / Intersect.", true);
  }
  void operator()(Shape::Prism& s) const {
    grid_label("Sides");
    // Sides are held to 3..64.
    count_drag(s.sides, 3, 64).place("sides");
    length_row("Across flats", "across_flats", s.across_flats, MIN_DIMENSION);
    length_row("Height", "height", s.height, MIN_DIMENSION);
  }
};

}  // namespace

void shape_section(Shape& shape) {
  if (begin_grid("shape_grid")) {
    shape_params_ui(shape);
    end_grid();
  }
}

void shape_params_ui(Shape& shape) {
  grid_label("Type");
  // The combo writes into this copy; the shape is compared and replaced only after EndCombo, never
  // while its items are drawn.
  uint32_t chosen = shape.kind();
  if (ImGui::BeginCombo("##shape_kind", ui::fitted_preview(SHAPE_LABELS[shape.kind()]).c_str(),
                        ImGuiComboFlags_HeightLarge)) {
    shape_kind_items(chosen);
    ImGui::EndCombo();
  }
  // A new kind starts from its defaults; nothing of the old dimensions carries over.
  if (chosen != shape.kind()) shape = add_shape_default(chosen);
  // Visited after any replacement, so the rows edit the new kind's default dimensions in the same
  // frame.
  std::visit(DimensionRows{}, shape.v);
}

void shape_kind_items(uint32_t& chosen) {
  // Each item is checked against chosen, so the current kind shows as selected.
  for (uint32_t kind : SHAPE_KIND_ORDER)
    if (ImGui::Selectable(SHAPE_LABELS[kind].data(), chosen == kind)) chosen = kind;
}

}  // namespace kvx
