#pragma once
// The shading selector over the viewport's top-right corner: a framed button
// with the current mode's icon and name, and a popup of nine picture tiles
// (PBR and the eight matcaps). The choice is the setting matcap_mode.
#include <array>
#include <cstdint>
#include <vector>

#include <glm/vec2.hpp>

#include "ui/texture.h"

namespace kvx {

constexpr uint64_t SHADING_MODE_COUNT = 9;
inline constexpr std::array<const char*, SHADING_MODE_COUNT> SHADING_MODE_NAMES = {
    "PBR (Materials)", "Clay Red", "Clay Gray", "Chrome", "Gold", "Ceramic", "Jade", "Dark Rim", "Normals"};

// The button's left edge lies this far left of the viewport's right edge.
constexpr float SHADING_BUTTON_INSET = 170.0f;

// The mode shown and shaded for a stored setting (above 8 counts as 8).
uint64_t shown_shading_mode(uint64_t matcap_mode);

// The button's caption: the mode's name, a blank and "▾".
std::string shading_button_label(uint64_t mode);

// The framed button and the framed click-through popup beneath it, placed
// from the viewport's top-right corner (points). A click on the button
// toggles the popup; a click on a tile sets the mode and closes it.
void shading_overlay_ui(const glm::vec2& viewport_top_right, const std::vector<ui::Texture>& icons,
                        uint64_t& matcap_mode, bool& popup_open);

}  // namespace kvx
