// The grid popup below the toolbar's spacing button: the floor grid's spacing,
// automatic spacing and the surface grids of all shapes.
#include <cmath>

#include <fmt/format.h>
#include <imgui.h>

#include "menus/menus.h"
#include "panels/property_widgets.h"
#include "ui/labels.h"
#include "ui/text.h"
#include "ui/widgets.h"

namespace kvx {

bool grid_preset_selected(float preset, float grid_size, bool grid_auto) {
  return !grid_auto && std::fabs(grid_size - preset) < 0.001f;
}

void grid_options_menu_ui(float& grid_size, bool& grid_auto, bool& show_all_surface_grids) {
  ui::reserve_width(190.0f);  // the popup's minimum width
  ui::strong_text("Grid Size");
  grid_size_row(grid_size, grid_auto);
  grid_size_presets_row(grid_size, grid_auto);
  ImGui::Separator();
  ImGui::Checkbox("Auto floor spacing", &grid_auto);
  ImGui::Checkbox("Show grids on all shapes", &show_all_surface_grids);
  ui::item_tooltip("Project UV-Sphere / Icosphere / Box loop-cut grids onto all shapes");
}

void grid_size_row(float& grid_size, bool& grid_auto) {
  // The program's own number field: at most two decimals, typed values held
  // to the range, and Escape puts back the stored value bit for bit.
  DragValue d;
  d.value = &grid_size;
  d.speed = 0.25;
  d.min = 0.1f;
  d.max = 500.0f;
  d.suffix = " mm";
  d.max_decimals = 2;
  d.place("grid_size", 90.0f);
  ImGui::SameLine();
  if (ImGui::Button("5 mm")) {
    grid_size = 5.0f;
    grid_auto = false;
  }
}

void grid_size_presets_row(float& grid_size, bool& grid_auto) {
  const float right = ImGui::GetWindowContentRegionMax().x;
  for (size_t i = 0; i < GRID_SIZE_PRESETS.size(); ++i) {
    const float v = GRID_SIZE_PRESETS[i];
    const std::string label = fmt::format("{} mm", format_number(v));
    // Wraps onto a new line when the popup is too narrow.
    if (i > 0) {
      ImGui::SameLine();
      const float width = ui::label_size(label).x + 2 * ImGui::GetStyle().FramePadding.x;
      if (ImGui::GetCursorPosX() + width > right) ImGui::NewLine();
    }
    ImGui::PushID(static_cast<int>(i));
    if (ui::label_selectable("##preset", label, grid_preset_selected(v, grid_size, grid_auto))) {
      grid_size = v;
      grid_auto = false;
    }
    ImGui::PopID();
  }
}

}  // namespace kvx
