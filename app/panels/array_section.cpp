// The Array / Repeat section: no repetition, a line, a grid or a circle.
#include <imgui.h>

#include <cmath>

#include "panels/properties.h"
#include "panels/property_widgets.h"
#include "ui/elide.h"
#include "ui/widgets.h"

namespace kvx {

namespace {

// MAX_COPIES caps the count of Linear and Radial arrays. MAX_GRID_COUNT caps each grid axis, so a
// grid holds at most 64 × 64 = 4096 copies.
constexpr uint32_t MAX_COPIES = 512;
constexpr uint32_t MAX_GRID_COUNT = 64;

// Two editors side by side filling the cell.
float half_width() {
  // The available width minus the gap between the two editors, halved. For example, 200 available
  // and 4 spacing gives 98 each. The floor of 1 keeps the width positive in a very narrow cell.
  return std::fmax((ImGui::GetContentRegionAvail().x - ImGui::GetStyle().ItemInnerSpacing.x) * 0.5f, 1.0f);
}

// A visitor with one overload per ArrayMode alternative. Each overload draws that mode's rows into
// the current grid and edits the alternative in place; None draws nothing.
struct ParamRows {
  void operator()(ArrayMode::None&) const {}
  void operator()(ArrayMode::Linear& a) const {
    grid_label("Count");
    count_drag(a.count, 1, MAX_COPIES).place("count");
    vec3_editor("Step", a.step, 0.1, "", -10000.0f);
  }
  void operator()(ArrayMode::Grid& a) const {
    grid_label("Count X / Y");
    const float w = half_width();
    CountDrag c = count_drag(a.count_x, 1, MAX_GRID_COUNT);
    c.prefix = "X ";
    c.place("count_x", w);
    ImGui::SameLine(0, ImGui::GetStyle().ItemInnerSpacing.x);
    // count_drag returns a fresh editor, so the prefix has to be set again for Y.
    c = count_drag(a.count_y, 1, MAX_GRID_COUNT);
    c.prefix = "Y ";
    c.place("count_y", w);

    grid_label("Step X / Y");
    DragValue d;
    d.speed = 0.1;
    d.suffix = " mm";
    d.value = &a.step_x;
    d.prefix = "X ";
    d.place("step_x", w);
    ImGui::SameLine(0, ImGui::GetStyle().ItemInnerSpacing.x);
    // One DragValue serves both steps: speed and suffix carry over, and only the target and prefix
    // change.
    d.value = &a.step_y;
    d.prefix = "Y ";
    d.place("step_y", w);
  }
  void operator()(ArrayMode::Radial& a) const {
    grid_label("Count");
    count_drag(a.count, 1, MAX_COPIES).place("count");
    grid_label("Radius");
    length_drag(a.radius, 0.0f).place("radius");
    grid_label("Angle");
    DragValue angle;
    angle.value = &a.angle;
    angle.speed = 1.0;
    angle.min = 1.0f;
    angle.max = 360.0f;
    angle.suffix = "\u00b0";
    angle.place("angle");
    grid_label("Align");
    ui::fitted_checkbox("Rotate copies around center", &a.align);
  }
};

}  // namespace

ArrayMode array_mode_default(uint32_t mode) {
  switch (mode) {
    // Each mode starts from fixed literals. Any number outside 1–3, 0 included, gives the
    // default-constructed ArrayMode.
    case 1: return {ArrayMode::Linear{4, {15, 0, 0}}};
    case 2: return {ArrayMode::Grid{3, 3, 15, 15}};
    case 3: return {ArrayMode::Radial{6, 15, 360, true}};
    default: return {};
  }
}

void array_section(ArrayMode& array) {
  // The radio edits a copy of the index, so comparing it afterwards with the variant's mode shows
  // whether a switch happened.
  int mode = static_cast<int>(array.mode());
  array_mode_radio(mode);
  // Nothing of the old mode survives a switch.
  if (mode != static_cast<int>(array.mode())) array = array_mode_default(static_cast<uint32_t>(mode));
  if (begin_grid("array_grid")) {
    array_params_ui(array);
    end_grid();
  }
}

void array_mode_radio(int& mode) {
  static const char* const names[] = {"None", "Linear", "Grid", "Radial"};
  // On more lines when the panel is too narrow for the four.
  ui::WrapRow row;
  const ImGuiStyle& st = ImGui::GetStyle();
  for (int i = 0; i < 4; ++i) {
    // The radio's full width is the circle (frame height), the inner gap and the text, so WrapRow
    // can break before a choice that would not fit.
    row.next(ImGui::GetFrameHeight() + st.ItemInnerSpacing.x + ImGui::CalcTextSize(names[i]).x);
    ImGui::RadioButton(names[i], &mode, i);
  }
}

// std::visit picks the ParamRows overload matching the active alternative.
void array_params_ui(ArrayMode& array) { std::visit(ParamRows{}, array.v); }

}  // namespace kvx
