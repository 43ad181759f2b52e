// The 3D Text section: the line of text, its font and its dimensions.
#include <imgui.h>
#include <imgui_stdlib.h>

#include "media/media.h"
#include "panels/properties.h"
#include "panels/property_widgets.h"
#include "ui/elide.h"

namespace kvx {

constexpr float TEXT_FIELD_WIDTH = 160.0f;

void text_section(NodeKind::Text& text) {
  if (begin_grid("text_grid")) {
    text_params_ui(text);
    end_grid();
  }
}

void text_params_ui(NodeKind::Text& text) {
  grid_label("Text");
  ImGui::SetNextItemWidth(TEXT_FIELD_WIDTH);
  ImGui::InputText("##text", &text.text);

  // A stored name that is not on the list is shown as it is until a font is picked.
  grid_label("Font");
  if (ImGui::BeginCombo("##text_font", ui::fitted_preview(text.font).c_str())) {
    text_font_items(text.font);
    ImGui::EndCombo();
  }

  grid_label("Height");
  length_drag(text.size, 1.0f).place("size");
  grid_label("Depth");
  length_drag(text.depth, 0.2f).place("depth");
  grid_label("Bevel");
  length_drag(text.bevel, 0.0f).place("bevel");
}

void text_font_items(std::string& font) {
  for (const FontFile& f : FONT_FILES)
    if (ImGui::Selectable(f.name.data(), font == f.name) && font != f.name) font = std::string(f.name);
}

}  // namespace kvx
