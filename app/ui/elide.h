#pragma once
// One line of text held to a width: cut with "…" when it does not fit, the
// whole text then shown on hover (in a box kept inside the window).
#include <string_view>

namespace kvx::ui {

enum class TextStyle { Plain, Strong, Weak };

// The width of the text drawn in that style.
float styled_text_width(std::string_view text, TextStyle style);

// Draws the text as a layout item no wider than `max_width`. True when it was cut.
bool fitted_text(std::string_view text, float max_width, TextStyle style = TextStyle::Plain);

}  // namespace kvx::ui
