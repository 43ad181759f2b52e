// The Material section: the clipboard row (copy, paste, eyedropper), the preset
// menu, the colour, the texture and one slider per material parameter.
#include <imgui.h>

#include <cmath>

#include "base/numeric.h"
#include "panels/properties.h"
#include "panels/property_widgets.h"
#include "ui/elide.h"
#include "ui/widgets.h"

namespace kvx {

namespace {

// A label in the grid's first column, then the slider in the second. The tooltip and the
// logarithmic flag pass straight through.
void slider_row(const char* label, const char* id, float& value, float min, float max,
                const char* tooltip = nullptr, bool logarithmic = false) {
  grid_label(label);
  slider_value(id, value, min, max, tooltip, logarithmic);
}

}  // namespace

void material_section(MaterialTools tools, const std::string& name, glm::vec3& color, Material& material) {
  // The clipboard row is drawn before the grid opens, so its buttons wrap across the panel's full
  // width.
  material_clipboard_row(tools, name, color, material);
  ui::add_space(4);
  if (begin_grid("material_grid")) {
    material_params_ui(color, material);
    end_grid();
  }
}

void material_clipboard_row(MaterialTools tools, const std::string& name, glm::vec3& color, Material& material) {
  ui::WrapRow row;
  row.next(ui::icon_button_width("Copy"));
  // Copy stores the material, the colour and the object's name together; the toolbar swatch later
  // shows that name in its tooltip.
  if (ui::icon_button(ui::Icon::Clipboard, "Copy", true)) tools.copied_material = CopiedMaterial{material, color, name};
  ui::item_tooltip("Copy color, PBR & texture from this object");

  row.next(ui::icon_button_width("Paste"));
  ImGui::BeginDisabled(!tools.copied_material);
  // The check on copied_material also guards the dereference below.
  if (ui::icon_button(ui::Icon::Pin, "Paste", true) && tools.copied_material) {
    color = tools.copied_material->color;
    material = tools.copied_material->material;
  }
  ui::item_tooltip("Apply copied color, PBR & texture to this object");
  ImGui::EndDisabled();

  row.next(ui::icon_button_width("Eyedropper"));
  // A toggle always restarts at the pick step. Turning it on ends placing, so a viewport click
  // picks rather than places.
  if (ui::icon_selectable(ui::Icon::TestTube, "Eyedropper", tools.eyedropper)) {
    tools.eyedropper = !tools.eyedropper;
    tools.eyedropper_apply = false;
    if (tools.eyedropper) tools.placing.reset();
  }
  ui::item_tooltip("Pick color/texture from any object in the viewport (Shortcut: I)");
}

void material_params_ui(glm::vec3& color, Material& m) {
  grid_label("Preset");
  if (ImGui::BeginCombo("##mat_preset", ui::fitted_preview("Apply preset\u2026").c_str(), ImGuiComboFlags_HeightLarge)) {
    material_preset_items(color, m);
    ImGui::EndCombo();
  }
  grid_label("Color");
  color_button("##color", color);
  grid_label("Texture");
  // The modulo keeps an out-of-range value inside the 8 names: value 9 shows "Wood Grain".
  const std::string texture = ui::fitted_preview(TEXTURE_NAMES[static_cast<size_t>(m.texture) % TEXTURE_NAMES.size()]);
  if (ImGui::BeginCombo("##mat_tex", texture.c_str())) {
    texture_kind_items(m.texture);
    ImGui::EndCombo();
  }
  // Shown only with a texture; a hidden slider clamps nothing.
  if (m.texture != TextureKind::None) {
    // Logarithmic over 0.1–12, so small scales get as much slider travel as large ones.
    slider_row("Tex Scale", "texture_scale", m.texture_scale, 0.1f, 12.0f, nullptr, true);
    slider_row("Tex Contrast", "texture_strength", m.texture_strength, 0.0f, 1.0f);
    slider_row("Tex Roughness", "texture_roughness_var", m.texture_roughness_var, 0.0f, 1.0f);
  }
  slider_row("Metallic", "metallic", m.metallic, 0.0f, 1.0f);
  // Roughness stops at 0.04 rather than 0.
  slider_row("Roughness", "roughness", m.roughness, 0.04f, 1.0f);
  slider_row("Transparency", "transparency", m.transparency, 0.0f, 1.0f,
             "Optical glass / acrylic transparency with refraction");
  slider_row("Translucent", "translucency", m.translucency, 0.0f, 1.0f,
             "Subsurface light transmission (wax, jade, skin)");
  slider_row("Emission", "emission", m.emission, 0.0f, 5.0f, "Self-illumination glow");
  slider_row("Thin Film / Coat", "clearcoat", m.clearcoat, 0.0f, 1.0f, "Protective clearcoat film over the surface");
  // The film's gloss row appears only while there is a coat or scratches for it to affect.
  if (m.clearcoat > 0.0f || m.scratches > 0.0f)
    slider_row("Film Gloss/Matte", "clearcoat_roughness", m.clearcoat_roughness, 0.02f, 1.0f,
               "0.02 = mirror glossy lacquer, 0.6+ = matte film");
  slider_row("Scratches", "scratches", m.scratches, 0.0f, 1.0f,
             "Triplanar micro-scratches & wear across the film/surface");
}

void material_preset_items(glm::vec3& color, Material& material) {
  for (const MaterialPreset& p : MATERIAL_PRESETS)
    if (ImGui::Selectable(p.name.data(), false)) apply_material_preset(p, color, material);
}

void texture_kind_items(TextureKind& texture) {
  for (size_t k = 0; k < TEXTURE_NAMES.size(); ++k) {
    const auto kind = static_cast<TextureKind>(k);
    // The kind is written only when a different one is chosen.
    if (ImGui::Selectable(TEXTURE_NAMES[k].data(), texture == kind) && texture != kind) texture = kind;
  }
}

}  // namespace kvx
