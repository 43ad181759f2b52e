/*
 * Draws the viewport's shading selector as two ImGui overlay windows placed from the viewport's
 * top-right corner: a button with the current mode's icon and name, and, while popup_open is set,
 * a three-by-three grid of picture tiles. Both overlays are opened through begin_overlay, which
 * styles an undecorated, unmovable, auto-sized window and keeps it stacked just above the panel
 * that was current when it was called, so this must run while the viewport panel is the current
 * window. The caller owns matcap_mode and popup_open: the button toggles popup_open, and a tile
 * click writes matcap_mode and clears popup_open. Stored modes above 8 are shown and highlighted
 * as 8.
 */
#include "viewport/shading_selector.h"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

#include "ui/fonts.h"
#include "ui/widgets.h"

namespace kvx {

namespace {

constexpr ImGuiWindowFlags OVERLAY_FLAGS = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                           ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_AlwaysAutoResize |
                                           ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav |
                                           ImGuiWindowFlags_NoBringToFrontOnFocus;

// The painter blends straight alpha: these are the frames' premultiplied fills
// (25, 26, 31, 225) and (25, 27, 31, 242) in that form.
constexpr ImU32 BUTTON_FILL = IM_COL32(28, 29, 35, 225);
constexpr ImU32 BUTTON_STROKE = IM_COL32(65, 70, 80, 255);
constexpr ImU32 POPUP_FILL = IM_COL32(26, 28, 33, 242);
constexpr ImU32 POPUP_STROKE = IM_COL32(75, 82, 95, 255);
constexpr ImU32 ORANGE = IM_COL32(255, 160, 40, 255);
constexpr ImU32 CURRENT_TILE_FILL = IM_COL32(255, 140, 40, 71);
constexpr ImU32 TILE_FILL = IM_COL32(36, 38, 44, 255);
constexpr ImU32 TILE_STROKE = IM_COL32(54, 58, 66, 255);
constexpr float TILE_W = 72.0f, TILE_H = 66.0f;

// Gives null when the mode lies past the icon list or its texture tests false, so the button and
// tiles then draw no picture.
const ui::Texture* icon_of(const std::vector<ui::Texture>& icons, uint64_t mode) {
  return mode < icons.size() && icons[mode] ? &icons[mode] : nullptr;
}

// Puts the overlay directly above the panel it belongs to when it lies below
// it; it is never raised further, so popups, windows and the dimming behind a
// modal dialog stay above it.
void keep_above(ImGuiWindow* overlay, ImGuiWindow* host) {
  if (!host) return;
  const int h = ImGui::FindWindowDisplayIndex(host);
  // Nothing to do when the host is not in the display order or the overlay already draws above it.
  if (h < 0 || ImGui::FindWindowDisplayIndex(overlay) > h) return;
  ImGuiContext& g = *GImGui;
  // The host's own child windows share its root, so the first later window outside the host's tree
  // gets the overlay placed directly behind it: above the host, below everything else.
  for (int i = h + 1; i < g.Windows.Size; ++i)
    if (g.Windows[i]->RootWindow != host && g.Windows[i] != overlay) {
      ImGui::BringWindowToDisplayBehind(overlay, g.Windows[i]);
      return;
    }
  // Only the host's tree lies above the host, so the overlay goes to the front.
  ImGui::BringWindowToDisplayFront(overlay);
}

// A framed area over the viewport panel (the current window); false when it
// is not shown.
bool begin_overlay(const char* id, const glm::vec2& pos, ImU32 fill, ImU32 stroke, ImVec2 padding, float min_w) {
  ImGuiWindow* host = ImGui::GetCurrentWindow();
  ImGui::SetNextWindowPos(ImVec2(pos.x, pos.y), ImGuiCond_Always);
  // Only the width is bounded: content width plus padding on both sides, e.g. 148 + 2 × 8 = 164
  // for the button.
  ImGui::SetNextWindowSizeConstraints(ImVec2(min_w + 2.0f * padding.x, 0.0f), ImVec2(FLT_MAX, FLT_MAX));
  ImGui::PushStyleColor(ImGuiCol_WindowBg, ImGui::ColorConvertU32ToFloat4(fill));
  ImGui::PushStyleColor(ImGuiCol_Border, ImGui::ColorConvertU32ToFloat4(stroke));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, padding);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0f);
  const bool open = ImGui::Begin(id, nullptr, OVERLAY_FLAGS);
  // The window takes its fill, border and padding at Begin, so the styles can be popped straight
  // away.
  ImGui::PopStyleVar(2);
  ImGui::PopStyleColor(2);
  // The host's root is passed so the overlay stays above the whole panel, not just a child region
  // of it.
  keep_above(ImGui::GetCurrentWindow(), host ? host->RootWindow : nullptr);
  return open;
}

void tile(uint64_t mode, uint64_t current, const std::vector<ui::Texture>& icons, uint64_t& matcap_mode,
          bool& popup_open) {
  // Keeps the nine "##tile" buttons distinct.
  ImGui::PushID(static_cast<int>(mode));
  const ImVec2 min = ImGui::GetCursorScreenPos();
  // The invisible button only takes the space and the clicks; every visible part of the tile is
  // drawn by hand below.
  const bool clicked = ImGui::InvisibleButton("##tile", ImVec2(TILE_W, TILE_H));
  const bool hovered = ImGui::IsItemHovered();
  const ImVec2 max(min.x + TILE_W, min.y + TILE_H);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const bool is_current = mode == current;
  if (is_current) {
    dl->AddRectFilled(min, max, CURRENT_TILE_FILL, 5.0f);
    dl->AddRect(min, max, ORANGE, 5.0f, 0, 1.5f);
  } else {
    dl->AddRectFilled(min, max, hovered ? ImGui::GetColorU32(ImGuiCol_ButtonHovered) : TILE_FILL, 5.0f);
    dl->AddRect(min, max, TILE_STROKE, 5.0f, 0, 1.0f);
  }
  const float cx = (min.x + max.x) * 0.5f;
  if (const ui::Texture* icon = icon_of(icons, mode)) {
    const float cy = min.y + 24.0f;
    dl->AddImage((*icon)->id, ImVec2(cx - 20.0f, cy - 20.0f), ImVec2(cx + 20.0f, cy + 20.0f));
  }
  ImFont* font = ui::interface_fonts().proportional;
  if (!font) font = ImGui::GetFont();
  // mode is row × 3 + col, at most 8, so it stays inside the name table.
  const char* name = SHADING_MODE_NAMES[mode];
  const ImVec2 ts = font->CalcTextSizeA(10.5f, FLT_MAX, 0.0f, name);
  dl->AddText(font, 10.5f, ImVec2(cx - ts.x * 0.5f, max.y - 10.0f - ts.y * 0.5f),
              is_current ? ORANGE : ImGui::GetColorU32(ImGuiCol_Text), name);
  if (hovered) ImGui::SetTooltip("%s", name);
  // The popup window still finishes this frame; it is skipped from the next one.
  if (clicked) {
    matcap_mode = mode;
    popup_open = false;
  }
  ImGui::PopID();
}

}  // namespace

// Higher stored values share the last entry, e.g. 12 shows as 8.
uint64_t shown_shading_mode(uint64_t matcap_mode) { return std::min<uint64_t>(matcap_mode, 8); }

std::string shading_button_label(uint64_t mode) {
  return fmt::format("{} \u25BE", SHADING_MODE_NAMES[shown_shading_mode(mode)]);
}

void shading_overlay_ui(const glm::vec2& top_right, const std::vector<ui::Texture>& icons, uint64_t& matcap_mode,
                        bool& popup_open) {
  const uint64_t current = shown_shading_mode(matcap_mode);
  if (begin_overlay("##shading_button", {top_right.x - SHADING_BUTTON_INSET, top_right.y + 8.0f}, BUTTON_FILL, BUTTON_STROKE,
                    ImVec2(8.0f, 4.0f), 148.0f)) {
    if (const ui::Texture* icon = icon_of(icons, current)) {
      ImGui::Image((*icon)->id, ImVec2(20.0f, 20.0f));
      ImGui::SameLine();
    }
    // The id stays the same whatever the caption says.
    const std::string label = shading_button_label(current) + "###shading_mode";
    // The ### suffix keeps the button's id fixed while its caption changes with the mode.
    if (ImGui::Button(label.c_str())) popup_open = !popup_open;
  }
  // ImGui needs End whatever Begin returned.
  ImGui::End();

  if (!popup_open) return;
  if (begin_overlay("##shading_popup", {top_right.x - 256.0f, top_right.y + 42.0f}, POPUP_FILL, POPUP_STROKE,
                    ImVec2(8.0f, 8.0f), 0.0f)) {
    ui::strong_text("Viewport Shading / Matcap");
    ui::add_space(4.0f);
    // Tile order is row by row: row 2, column 1 is mode 7.
    for (uint64_t row = 0; row < 3; ++row) {
      for (uint64_t col = 0; col < 3; ++col) {
        if (col > 0) ImGui::SameLine();
        tile(row * 3 + col, current, icons, matcap_mode, popup_open);
      }
      ui::add_space(4.0f);
    }
  }
  ImGui::End();
}

}  // namespace kvx
