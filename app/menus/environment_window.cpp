// The Environment & Fog window: four ready-made looks and an editor for every
// field of the document's environment, written in place.
#include <cmath>

#include <imgui.h>

#include "menus/menus.h"
#include "panels/property_widgets.h"
#include "ui/text.h"
#include "ui/widgets.h"

namespace kvx {

namespace {

// Arguments are positional in Environment's field order, so the Misty preset, for example, passes
// fog on, distance 320 and falloff 120; fields not listed keep Environment's defaults.
Environment make_env(glm::vec3 sky_top, glm::vec3 sky_bottom, bool fog, float fog_distance, glm::vec3 fog_color,
                     float falloff, bool follow, float azimuth, float elevation, float intensity, float ambient,
                     float exposure) {
  Environment e;
  e.sky_top = sky_top;
  e.sky_bottom = sky_bottom;
  e.fog = fog;
  e.fog_distance = fog_distance;
  e.fog_color = fog_color;
  e.fog_height_falloff = falloff;
  e.light_follows_camera = follow;
  e.light_azimuth = azimuth;
  e.light_elevation = elevation;
  e.light_intensity = intensity;
  e.ambient = ambient;
  e.exposure = exposure;
  // Every preset built here turns the softbox reflections on, whatever Environment's default is.
  e.studio_reflections = true;
  return e;
}

// A drag value of the window: whole units, as the window shows them; Escape
// after typing puts back the stored value, whole or not.
DragValue environment_drag(float& value, double speed, float min, float max, const char* suffix) {
  DragValue d;
  d.value = &value;
  d.speed = speed;
  d.min = min;
  d.max = max;
  d.suffix = suffix;
  // The drags of this window show and type whole numbers only; the range and suffix come from each
  // caller.
  d.max_decimals = 0;
  return d;
}

// Must be called inside the open two-column grid: the label sits level with the editor's frame,
// and the cursor is left in the second column for the editor that follows.
void row(const char* label) {
  ImGui::TableNextRow();
  ImGui::TableNextColumn();
  ImGui::AlignTextToFramePadding();
  ui::text(label);
  ImGui::TableNextColumn();
}

}  // namespace

// The first preset is the default Environment; picking any preset replaces every field, so earlier
// edits in the grid are lost.
const std::array<EnvironmentPreset, 4> ENVIRONMENT_PRESETS = {{
    {"Studio Dark", Environment{}},
    {"Bright Studio", make_env({0.55f, 0.58f, 0.64f}, {0.24f, 0.25f, 0.28f}, false, 800, {0.45f, 0.48f, 0.54f}, 0,
                               true, 135, 50, 1.15f, 1.25f, 1.05f)},
    {"Misty", make_env({0.28f, 0.34f, 0.42f}, {0.14f, 0.16f, 0.2f}, true, 320, {0.24f, 0.28f, 0.34f}, 120, false, 120,
                       35, 1.1f, 1.0f, 1.0f)},
    {"Night Neon", make_env({0.02f, 0.025f, 0.05f}, {0.008f, 0.008f, 0.015f}, true, 420, {0.02f, 0.03f, 0.06f}, 80,
                            false, 60, 30, 0.45f, 0.4f, 1.15f)},
}};

void environment_window_ui(Environment& env) {
  environment_presets_row(env);
  ImGui::Separator();
  environment_settings_grid(env);
}

void environment_presets_row(Environment& env) {
  const float right = ImGui::GetWindowContentRegionMax().x;
  for (size_t i = 0; i < ENVIRONMENT_PRESETS.size(); ++i) {
    const std::string name(ENVIRONMENT_PRESETS[i].name);
    // Wraps when the window is narrow.
    if (i > 0) {
      ImGui::SameLine();
      // A button's width is its text plus frame padding on both sides; if it would pass the right
      // edge, NewLine undoes the SameLine. The first button never wraps.
      const float width = ImGui::CalcTextSize(name.c_str()).x + 2 * ImGui::GetStyle().FramePadding.x;
      if (ImGui::GetCursorPosX() + width > right) ImGui::NewLine();
    }
    if (ImGui::Button(name.c_str())) env = ENVIRONMENT_PRESETS[i].environment;
  }
}

void environment_settings_grid(Environment& env) {
  // When the table is not begun nothing is drawn and EndTable below is skipped.
  if (!ImGui::BeginTable("##environment_grid", 2, ImGuiTableFlags_SizingStretchProp)) return;
  ImGui::TableSetupColumn("label", ImGuiTableColumnFlags_WidthFixed);
  ImGui::TableSetupColumn("editor", ImGuiTableColumnFlags_WidthStretch);

  row("Fog");
  ImGui::Checkbox("Enable atmospheric fog", &env.fog);
  // With fog off its fields are hidden, but their stored values are kept for when it is turned
  // back on.
  if (env.fog) {
    row("Fog distance");
    environment_drag(env.fog_distance, 5.0, 10.0f, 50000.0f, " mm").place("fog_distance");
    row("Height falloff");
    environment_drag(env.fog_height_falloff, 2.0, 0.0f, 5000.0f, " mm").place("fog_falloff");
    ui::item_tooltip("0 = uniform fog; > 0 keeps fog lower to the ground");
    row("Fog color");
    color_button("##fog_color", env.fog_color);
  }
  row("Sky top / bottom");
  color_button("##sky_top", env.sky_top);
  ImGui::SameLine();
  color_button("##sky_bottom", env.sky_bottom);
  row("Reflections");
  ImGui::Checkbox("Studio softboxes", &env.studio_reflections);
  row("Key light");
  ImGui::Checkbox("Follow camera", &env.light_follows_camera);
  // Azimuth and elevation are edited only when the light does not follow the camera.
  if (!env.light_follows_camera) {
    row("Azimuth / Elevation");
    // Two drags share the row: with 300 available and spacing 8, each gets 146.
    const float half = (ImGui::GetContentRegionAvail().x - ImGui::GetStyle().ItemSpacing.x) * 0.5f;
    environment_drag(env.light_azimuth, 1.0, -180.0f, 180.0f, "\u00b0").place("azimuth", half);
    ImGui::SameLine();
    environment_drag(env.light_elevation, 1.0, -10.0f, 89.0f, "\u00b0").place("elevation", half);
  }
  row("Light intensity");
  range_slider("light_intensity", env.light_intensity, 0.0f, 3.0f);
  row("Ambient");
  range_slider("ambient", env.ambient, 0.0f, 2.5f);
  row("Exposure");
  range_slider("exposure", env.exposure, 0.2f, 2.5f);
  ImGui::EndTable();
}

}  // namespace kvx
