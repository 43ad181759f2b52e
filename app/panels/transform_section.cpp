// The Transform section: position, rotation, scale and the orientation buttons.
#include <imgui.h>

#include "panels/properties.h"
#include "panels/property_widgets.h"
#include "scene/transform.h"
#include "ui/widgets.h"

namespace kvx {

// The orientation buttons are placed after end_grid, outside the grid's columns. end_grid runs
// only when begin_grid returned true.
void transform_section(Transform& t) {
  if (begin_grid("transform_grid")) {
    transform_fields_ui(t);
    end_grid();
  }
  orientation_buttons_ui(t);
}

// Position and rotation share the vec3 editor with a lower bound of -LENGTH_MAX, and rotation
// steps 0.5 per drag unit with a degree sign. Scale is one uniform value kept within 0.001 to
// 1000, so a drag cannot bring it to zero or below.
void transform_fields_ui(Transform& t) {
  vec3_editor("Position", t.translation, 0.1, "", -LENGTH_MAX);
  vec3_editor("Rotation", t.rotation_deg, 0.5, "\u00b0", -LENGTH_MAX);
  grid_label("Scale");
  DragValue scale;
  scale.value = &t.scale;
  scale.speed = 0.005;
  scale.min = 0.001f;
  scale.max = 1000.0f;
  scale.max_decimals = 4;
  scale.place("scale");
}

// Each button's label width goes to row.next before the button is drawn, because the row places
// items by the width it is given.
void orientation_buttons_ui(Transform& t) {
  ui::WrapRow row;
  const char* standard = "Set orientation as standard (0\u00b0)";
  row.next(ui::WrapRow::button_width(standard));
  if (ImGui::SmallButton(standard)) fold_rotation_into_base(t);
  ui::item_tooltip("Keeps the current rotation visually, but sets Rotation to 0\u00b0, 0\u00b0, 0\u00b0");
  row.next(ui::WrapRow::button_width("Reset rotation"));
  if (ImGui::SmallButton("Reset rotation")) reset_rotation(t);
  row.next(ui::WrapRow::button_width("Reset all"));
  if (ImGui::SmallButton("Reset all")) reset_placement(t);
}

void reset_rotation(Transform& t) { t.rotation_deg = glm::vec3(0.0f); }

// Position, rotation and scale are all replaced at once by a default-constructed Transform.
void reset_placement(Transform& t) { t = Transform{}; }

}  // namespace kvx
