/*
 * Keeps the theme in effect in one static copy and writes it into Dear ImGui's global style. Each
 * call to apply_theme resets to the dark style and then sets spacing, padding, rounding and
 * colours from the given theme, so nothing from an earlier call survives except what the dark
 * style itself holds.
 */
#include "ui/style.h"

#include <algorithm>

namespace kvx::ui {

static Theme g_theme;

const Theme& theme() { return g_theme; }

void apply_theme(const Theme& t, float font_size) {
  // Stored before the style is touched, so theme() answers with the theme just applied.
  g_theme = t;
  ImGuiStyle& s = ImGui::GetStyle();
  // Resetting first gives every colour not set below its dark-style value again on each call.
  ImGui::StyleColorsDark(&s);
  s.ItemSpacing = t.item_spacing;
  // A widget is a framed font line: the vertical padding makes it the height asked for.
  s.FramePadding = ImVec2(t.button_padding.x, std::max(t.button_padding.y, (t.widget_height - font_size) * 0.5f));
  s.WindowRounding = 6.0f;
  s.FrameRounding = 2.0f;
  s.PopupRounding = 4.0f;
  s.GrabRounding = 2.0f;
  // Recessed fields are nearly as dark as the windows around them: a thin
  // outline keeps text fields and check boxes visible.
  s.FrameBorderSize = 1.0f;
  s.ScrollbarRounding = 4.0f;

  ImVec4* c = s.Colors;
  c[ImGuiCol_WindowBg] = t.window_fill;
  c[ImGuiCol_PopupBg] = t.window_fill;
  c[ImGuiCol_MenuBarBg] = t.panel_fill;
  c[ImGuiCol_TitleBg] = t.panel_fill;
  c[ImGuiCol_TitleBgActive] = t.panel_fill;
  c[ImGuiCol_TitleBgCollapsed] = t.panel_fill;
  c[ImGuiCol_TableRowBgAlt] = t.faint_bg;
  c[ImGuiCol_FrameBg] = t.extreme_bg;
  c[ImGuiCol_ScrollbarBg] = t.extreme_bg;
  c[ImGuiCol_Button] = t.hovered_button;
  // Resting buttons take the hover colour at 60% opacity, so hovering makes them visibly brighter.
  c[ImGuiCol_Button].w = 0.6f;
  c[ImGuiCol_ButtonHovered] = t.hovered_button;
  c[ImGuiCol_FrameBgHovered] = t.hovered_button;
  c[ImGuiCol_HeaderHovered] = t.hovered_button;
  c[ImGuiCol_Header] = t.selection_bg;
  c[ImGuiCol_HeaderActive] = t.selection_bg;
  c[ImGuiCol_ButtonActive] = t.selection_bg;
  // Same as the resting field fill, so a field being edited does not light up.
  c[ImGuiCol_FrameBgActive] = t.extreme_bg;
  // The selection hue at 60% opacity keeps selected text readable underneath.
  c[ImGuiCol_TextSelectedBg] = ImVec4(t.selection_bg.x, t.selection_bg.y, t.selection_bg.z, 0.6f);
  c[ImGuiCol_CheckMark] = t.selection_stroke;
  c[ImGuiCol_SliderGrab] = t.selection_bg;
  c[ImGuiCol_SliderGrabActive] = t.selection_stroke;
  c[ImGuiCol_NavHighlight] = t.selection_stroke;
  c[ImGuiCol_Tab] = t.panel_fill;
  c[ImGuiCol_TabHovered] = t.hovered_button;
  c[ImGuiCol_TabActive] = t.selection_bg;
  c[ImGuiCol_Border] = ImVec4(0.24f, 0.25f, 0.27f, 1.0f);
  c[ImGuiCol_Separator] = ImVec4(0.24f, 0.25f, 0.27f, 1.0f);
  c[ImGuiCol_SeparatorHovered] = t.selection_stroke;
  c[ImGuiCol_SeparatorActive] = t.selection_stroke;
  // Dims behind modal windows with black at 100/255, about 39% opacity.
  c[ImGuiCol_ModalWindowDimBg] = ImVec4(0, 0, 0, 100.0f / 255.0f);
}

}  // namespace kvx::ui
