// The toolbar: add buttons, gizmo modes, eyedropper, grid and display switches,
// the two popups, Environment, Frame and, flush right, Export Mesh.
#include <cmath>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "menus/menus.h"
#include "panels/property_widgets.h"
#include "scene/factories.h"
#include "ui/labels.h"
#include "ui/text.h"
#include "ui/widgets.h"

namespace kvx {

const std::array<ShapeButton, 10> SHAPE_BUTTONS = {{
    {0, "\u25CF"},      // Sphere
    {1, "\u25A0"},      // Box
    {2, "\u25A3"},      // Rounded Box
    {3, "\u26C1"},      // Cylinder
    {4, "\U0001F48A"},  // Capsule
    {5, "\u25CE"},      // Torus
    {6, "\u25B2"},      // Cone
    {7, "\u2B2E"},      // Ellipsoid
    {9, "\u2B21"},      // Prism
    {8, "\u2581"},      // Plane
}};

std::string_view eyedropper_label(bool eyedropper, bool eyedropper_apply) {
  return eyedropper && eyedropper_apply ? "\U0001F9EA Apply" : "\U0001F9EA Pick";
}

std::string grid_spacing_label(const Settings& settings) {
  return fmt::format("{} mm \u25BE", format_number(floor_grid_spacing(settings)));
}

uint8_t swatch_byte(float linear) {
  if (!(linear > 0.0f)) return 0;  // NaN too
  const float v = std::pow(linear, 0.45454544f);
  if (!(v < 1.0f)) return 255;
  return static_cast<uint8_t>(v * 255.0f);
}

namespace {

// The toolbar's row: left to right, going on to a new line where the next item
// would not fit (the narrowest window cannot hold the row), so every item stays
// within reach. A separator that would end a line is left out.
class Row {
 public:
  void item(float width) {
    if (!line_start_) {
      ImGui::SameLine();
      if (ImGui::GetContentRegionAvail().x < width) ImGui::NewLine();
    }
    line_start_ = false;
  }
  void item(std::string_view label) { item(label_width(label)); }
  void separator(std::string_view next_label) {
    if (line_start_) return;
    ImGui::SameLine();
    const float need = 1.0f + ImGui::GetStyle().ItemSpacing.x + label_width(next_label);
    if (ImGui::GetContentRegionAvail().x < need) {
      ImGui::NewLine();
      line_start_ = true;
      return;
    }
    ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
  }
  static float label_width(std::string_view label) {
    return ui::label_size(label).x + 2.0f * ImGui::GetStyle().FramePadding.x;
  }

 private:
  bool line_start_ = true;
};

// The swatch: straight into applying the copied material.
void enter_eyedropper_apply(App& app) {
  app.eyedropper = true;
  app.eyedropper_apply = true;
  app.placing.reset();
}

// A switch: highlighted while on, a click inverts it.
void switch_button(const char* id, std::string_view label, bool& on) {
  if (ui::label_selectable(id, label, on)) on = !on;
}

// A button that opens a popup menu below itself; `body` draws the popup.
template <class Body>
void popup_button(const char* id, std::string_view label, std::string_view hover, Body&& body) {
  const bool clicked = ui::label_button(id, label);
  ui::item_tooltip(std::string(hover).c_str());
  const ImVec2 below(ImGui::GetItemRectMin().x, ImGui::GetItemRectMax().y);
  ImGui::PushID(id);
  if (clicked) ImGui::OpenPopup("popup");
  ImGui::SetNextWindowPos(below, ImGuiCond_Appearing);
  if (ImGui::BeginPopup("popup")) {
    body();
    ImGui::EndPopup();
  }
  ImGui::PopID();
}

// The copied material's colour, 16 × 16; a click enters the apply step.
void copied_material_swatch(App& app) {
  const CopiedMaterial& m = *app.copied_material;
  const ImVec2 size(16.0f, 16.0f);
  // Centred on the row like the buttons around it.
  const ImVec2 cursor = ImGui::GetCursorScreenPos();
  const float dy = std::fmax((ImGui::GetFrameHeight() - size.y) * 0.5f, 0.0f);
  ImGui::SetCursorScreenPos(ImVec2(cursor.x, cursor.y + dy));
  const ImVec2 min = ImGui::GetCursorScreenPos(), max(min.x + size.x, min.y + size.y);
  const bool clicked = ImGui::InvisibleButton("##copied_material", size);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(min, max, IM_COL32(swatch_byte(m.color.x), swatch_byte(m.color.y), swatch_byte(m.color.z), 255),
                    3.0f);
  dl->AddRect(ImVec2(min.x + 0.5f, min.y + 0.5f), ImVec2(max.x - 0.5f, max.y - 0.5f), IM_COL32(160, 160, 160, 255),
              3.0f, 0, 1.0f);
  ui::item_tooltip(fmt::format("Copied from {} ({}) \u2014 click to enter Apply mode", m.name,
                             texture_display_name(m.material.texture)).c_str());
  if (clicked) enter_eyedropper_apply(app);
}

}  // namespace

void toolbar_panel_ui(App& app) {
  ui::add_space(2.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(4.0f, ImGui::GetStyle().ItemSpacing.y));
  toolbar_ui(app);
  ImGui::PopStyleVar();
  // 2 points below the row, not a whole item spacing.
  const float row_bottom = ImGui::GetItemRectMax().y;
  ImGui::SetCursorScreenPos(ImVec2(ImGui::GetWindowPos().x + ImGui::GetStyle().WindowPadding.x, row_bottom));
  ImGui::Dummy(ImVec2(0.0f, 2.0f));
}

void toolbar_ui(App& app) {
  Settings& s = app.settings;
  auto push = [&](Action::Variant v) { app.actions.push_back(Action{std::move(v)}); };
  Row row;

  for (size_t i = 0; i < SHAPE_BUTTONS.size(); ++i) {
    const ShapeButton& b = SHAPE_BUTTONS[i];
    row.item(b.glyph);
    ImGui::PushID(static_cast<int>(i));
    if (ui::label_button("##shape", b.glyph)) push(Action::AddPrimitive{b.shape});
    ImGui::PopID();
    ui::item_tooltip(fmt::format("Add {}", SHAPE_LABELS[b.shape]).c_str());
  }
  auto add_button = [&](const char* id, std::string_view glyph, const char* hover, Action::Variant v) {
    row.item(glyph);
    if (ui::label_button(id, glyph)) push(std::move(v));
    ui::item_tooltip(hover);
  };
  add_button("##add_group", "\U0001F5C0", "Add group", Action::AddGroup{});
  add_button("##add_text", "T", "Add 3D Text", Action::AddText{});
  add_button("##add_relief", "\u26F0", "Add Photo / Alpha Relief Stamp", Action::AddRelief{});
  add_button("##add_decal", "\U0001F3F7", "Add Surface Decal (Image)", Action::AddDecal{});

  row.separator("\u2725 Move");
  auto mode_button = [&](const char* id, std::string_view label, std::string_view hover, GizmoMode mode) {
    row.item(label);
    if (ui::label_selectable(id, label, s.gizmo_mode == mode)) s.gizmo_mode = mode;
    ui::item_tooltip(std::string(hover).c_str());
  };
  mode_button("##move", "\u2725 Move", "W / G", GizmoMode::Translate);
  mode_button("##rotate", "\u27F3 Rotate", "E / R", GizmoMode::Rotate);
  mode_button("##scale", "\u2922 Scale", "S", GizmoMode::Scale);

  const std::string_view eyedropper = eyedropper_label(app.eyedropper, app.eyedropper_apply);
  row.separator(eyedropper);
  row.item(eyedropper);
  if (ui::label_selectable("##eyedropper", eyedropper, app.eyedropper)) toggle_eyedropper(app);
  ui::item_tooltip("Material & Texture Eyedropper (I): click to pick, click another object to apply");
  if (app.copied_material) {
    row.item(16.0f);
    copied_material_swatch(app);
  }

  auto switch_item = [&](const char* id, std::string_view label, bool& on) {
    row.item(label);
    switch_button(id, label, on);
  };
  row.separator("Grid");
  switch_item("##grid", "Grid", s.grid);
  const std::string spacing = grid_spacing_label(s);
  row.item(spacing);
  popup_button("##grid_spacing", spacing, "Configure floor grid spacing & shape surface grids",
               [&] { grid_options_menu_ui(s.grid_size, s.grid_auto, s.show_all_surface_grids); });
  switch_item("##snap", "\u229E Snap", s.grid_snap);
  ui::item_tooltip("Snap to floor grid & shape surface grids (Ctrl toggles temporarily)");
  switch_item("##shadows", "Shadows", s.shadows);
  switch_item("##fog", "Fog", app.document.environment.fog);
  switch_item("##ortho", "Ortho", s.camera.ortho);
  constexpr std::string_view camera = "\U0001F3A5 Cam \u25BE";
  row.item(camera);
  popup_button("##camera", camera,
               "CAD-style camera views (Numpad / number keys 1, 3, 7, Ctrl+1/3/7, 5, 0, 2/4/6/8/9)",
               [&] { camera_views_menu_ui(s.camera); });

  row.separator("\u2600 Env");
  switch_item("##environment", "\u2600 Env", app.show_environment);
  ui::item_tooltip("Environment, sky, lighting & fog");
  add_button("##frame_all", "\u26F6 Frame", "Frame all (Home)", Action::Frame{});

  // The rest of the (last) row, right to left: the Export Mesh button at the far end.
  constexpr std::string_view export_label = "Export Mesh\u2026";
  const float export_width = Row::label_width(export_label);
  row.item(export_width);
  const float right = ImGui::GetWindowContentRegionMax().x - export_width;
  if (right > ImGui::GetCursorPosX()) ImGui::SetCursorPosX(right);
  if (ui::label_button("##export_mesh", export_label)) app.show_export = true;
}

}  // namespace kvx
