#pragma once
// The program's icon, a PNG built into the binary (made by resources/make_icon.py).
#include <cstdint>
#include <span>

namespace kvx::ui {

std::span<const uint8_t> icon_png();

}  // namespace kvx::ui
