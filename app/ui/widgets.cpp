#include "ui/widgets.h"

#include <imgui_internal.h>

#include <algorithm>
#include <string>

#include "ui/fonts.h"
#include "ui/frame.h"
#include "ui/text.h"

namespace kvx::ui {

void strong_text(std::string_view text) {
  // The bold face where the atlas has one; brighter text otherwise.
  if (ImFont* bold = interface_fonts().strong) {
    ImGui::PushFont(bold);
    ui::text(text);
    ImGui::PopFont();
    return;
  }
  ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1, 1, 1, 1));
  ui::text(text);
  ImGui::PopStyleColor();
}

void weak_text(std::string_view text, bool wrap) {
  ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
  if (wrap)
    wrapped_text(text);
  else
    ui::text(text);
  ImGui::PopStyleColor();
}

void wrapped_text(std::string_view text) { wrapped_rows(text); }

void add_space(float height) {
  ImGui::Dummy(ImVec2(0.0f, std::max(height - ImGui::GetStyle().ItemSpacing.y, 0.0f)));
}

bool begin_submenu(const char* label) {
  // While held, the menu is laid out as if the pointer were elsewhere: its
  // entry is neither hovered nor opened by resting on it.
  ImGuiContext& g = *GImGui;
  const bool held = Frame::submenu_held(ImGui::GetID(label));
  ImGuiWindow* hovered = g.HoveredWindow;
  if (held) g.HoveredWindow = nullptr;
  const bool open = ImGui::BeginMenu(label);
  if (held) g.HoveredWindow = hovered;
  return open;
}

bool selectable_button(const char* label, bool selected, const ImVec4* text_colour) {
  const ImVec2 pad = ImGui::GetStyle().FramePadding;
  const ImVec2 t = ImGui::CalcTextSize(label, nullptr, true);
  if (text_colour) ImGui::PushStyleColor(ImGuiCol_Text, *text_colour);
  // A selectable centres its caption only when told; the frame padding keeps it
  // in the middle of a button-sized box.
  ImGui::PushStyleVar(ImGuiStyleVar_SelectableTextAlign, ImVec2(0.5f, 0.5f));
  const bool pressed = ImGui::Selectable(label, selected, 0, ImVec2(t.x + pad.x * 2, ImGui::GetFrameHeight()));
  ImGui::PopStyleVar();
  if (text_colour) ImGui::PopStyleColor();
  return pressed;
}

void WrapRow::next(float width) {
  if (!first_) {
    ImGui::SameLine();
    if (ImGui::GetContentRegionAvail().x < width) ImGui::NewLine();
  }
  first_ = false;
}

float WrapRow::button_width(const char* label) {
  return ImGui::CalcTextSize(label, nullptr, true).x + ImGui::GetStyle().FramePadding.x * 2;
}

void item_tooltip(const char* text) {
  if (ImGui::IsItemHovered()) tooltip(text);
}

void tooltip(std::string_view text) {
  // Bounded like every outside text, and broken into lines no wider than the
  // window, so the toolkit can keep the whole box on the screen.
  const std::string shown = bounded_text(text);
  const ImGuiStyle& st = ImGui::GetStyle();
  const float room = ImGui::GetIO().DisplaySize.x - 2.0f * (st.WindowPadding.x + st.DisplaySafeAreaPadding.x) - 2.0f;
  ImGui::BeginTooltip();
  if (text_width(shown) > room) {
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + std::max(room, 40.0f));
    wrapped_rows(shown);
    ImGui::PopTextWrapPos();
  } else {
    ui::text(shown);
  }
  ImGui::EndTooltip();
}

namespace {

// The caption's size with a square icon in front of the label.
ImVec2 caption_size(const char* label) {
  const ImVec2 t = ImGui::CalcTextSize(label);
  const float s = ImGui::GetFontSize();
  return ImVec2(s + ImGui::CalcTextSize(" ").x + t.x, std::max(s, t.y));
}

void draw_caption(Icon icon, const char* label, ImVec2 min, ImVec2 max) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 c = caption_size(label);
  const ImVec2 at((min.x + max.x - c.x) * 0.5f, (min.y + max.y - c.y) * 0.5f);
  const float s = ImGui::GetFontSize();
  const ImU32 col = ImGui::GetColorU32(ImGuiCol_Text);
  draw_icon(dl, icon, ImVec2(at.x + s * 0.5f, at.y + s * 0.5f), s, col);
  dl->AddText(ImVec2(at.x + s + ImGui::CalcTextSize(" ").x, at.y), col, label);
}

}  // namespace

float icon_button_width(const char* label) {
  return caption_size(label).x + ImGui::GetStyle().FramePadding.x * 2;
}

bool icon_button(Icon icon, const char* label, bool small) {
  const ImGuiStyle& st = ImGui::GetStyle();
  const ImVec2 c = caption_size(label);
  const float pad_y = small ? 0.0f : st.FramePadding.y;
  const ImVec2 size(c.x + st.FramePadding.x * 2, c.y + pad_y * 2);
  // The label is our own constant text, so it may name the button.
  ImGui::PushID(label);
  if (small) ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(st.FramePadding.x, 0));
  const bool pressed = ImGui::Button("##icon", size);
  if (small) ImGui::PopStyleVar();
  ImGui::PopID();
  draw_caption(icon, label, ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  return pressed;
}

bool icon_selectable(Icon icon, const char* label, bool selected) {
  const ImGuiStyle& st = ImGui::GetStyle();
  const ImVec2 c = caption_size(label);
  ImGui::PushID(label);
  const ImVec2 size(c.x + st.FramePadding.x * 2, c.y + st.FramePadding.y * 2);
  const bool pressed = ImGui::Selectable("##icon", selected, 0, size);
  ImGui::PopID();
  draw_caption(icon, label, ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  return pressed;
}

}  // namespace kvx::ui
