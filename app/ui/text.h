#pragma once
// Heading and coloured text, text cut to a width, and small layout helpers
// (widgets.h has the strong and weak styles). Every helper draws its text as
// given: none is a format string or a widget id, so outside text (file names,
// messages) is safe here.
#include <functional>
#include <string>
#include <string_view>

#include <imgui.h>

namespace kvx::ui {

// The larger heading face.
void heading_text(std::string_view text);
void colored_text(ImVec4 color, std::string_view text);
// Plain text.
void text(std::string_view text);

// Makes the current window's content at least `width` wide from the cursor,
// without a layout item (a window that fits its content then has that width).
void reserve_width(float width);

// Colour from 8-bit red, green, blue and alpha.
inline ImVec4 rgba(int r, int g, int b, int a = 255) {
  return ImVec4(r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f);
}

// The longest start of `text` that, followed by "…", fits `max_width` as
// measured by `width`; the text unchanged when it fits whole, empty when not
// even the ellipsis fits. Cuts only between UTF-8 sequences.
std::string ellipsize(std::string_view text, float max_width, const std::function<float(std::string_view)>& width);
// The same, measured in the current font.
std::string ellipsize(std::string_view text, float max_width);

// Width of the text in the current font.
float text_width(std::string_view text);

}  // namespace kvx::ui
