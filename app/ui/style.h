#pragma once
// The interface theme: Dear ImGui's dark style with the spacing, widget height
// and fill colours an application chooses. Panels read the panel fill from here.
#include <imgui.h>

namespace kvx::ui {

// Colour from 8-bit sRGB bytes, opaque.
inline ImVec4 rgb(int r, int g, int b) { return ImVec4(r / 255.0f, g / 255.0f, b / 255.0f, 1.0f); }

struct Theme {
  ImVec2 item_spacing{8, 4};
  ImVec2 button_padding{4, 3};
  float widget_height = 20.0f;         // height of buttons, fields and other interactive widgets
  ImVec4 panel_fill = rgb(27, 27, 27);
  ImVec4 window_fill = rgb(36, 36, 36);
  ImVec4 faint_bg = rgb(32, 32, 32);       // striped rows
  ImVec4 extreme_bg = rgb(10, 10, 10);     // text fields and other recessed areas
  ImVec4 hovered_button = rgb(70, 70, 70);
  ImVec4 selection_bg = rgb(0, 92, 128);
  ImVec4 selection_stroke = rgb(192, 222, 255);  // also the text colour of selected items
};

// The theme in effect.
const Theme& theme();

// Switches to the dark style, then applies the theme's spacing, height and
// colours to Dear ImGui's style. Call before the font atlas is built or after
// changing the font size: the widget height depends on it.
void apply_theme(const Theme& t, float font_size);

}  // namespace kvx::ui
