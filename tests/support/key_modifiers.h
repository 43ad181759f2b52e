#pragma once
// The modifier sets the key tests hold, spelled once for every test program.
#include "ui/input.h"

namespace kvx {

inline constexpr ui::Modifiers NONE{};
inline constexpr ui::Modifiers CTRL{true, false, false, false};
inline constexpr ui::Modifiers SHIFT{false, true, false, false};
inline constexpr ui::Modifiers ALT{false, false, true, false};
inline constexpr ui::Modifiers CTRL_SHIFT{true, true, false, false};

}  // namespace kvx
