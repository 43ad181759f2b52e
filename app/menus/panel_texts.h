#pragma once
// Texts the toolbar, the grid popup and the status bar share with the editing
// panels: the number format of lengths and the names of the texture kinds.
#include <array>
#include <string>
#include <string_view>

#include "scene/types.h"

namespace kvx::menu_detail {

// A whole number when within 0.001 of one (saturating, NaN gives 0), else two
// decimals without trailing zeros: 0.5, 2.25, 5.
std::string format_number(float value);

inline constexpr std::array<std::string_view, 8> TEXTURE_NAMES = {
    "None (Solid)", "Wood Grain", "Wood Planks / Barrel", "Brushed Metal",
    "Carbon Weave", "Concrete / Stone", "Checker", "Diamond Knurl"};
// The display name of a texture kind ("None (Solid)" for an unknown value).
std::string_view texture_name(TextureKind kind);

}  // namespace kvx::menu_detail
