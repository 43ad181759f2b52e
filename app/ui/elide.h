#pragma once
// One line of text held to a width: cut with "…" when it does not fit, the
// whole text then shown on hover (in a box kept inside the window).
#include <functional>
#include <string>
#include <string_view>

namespace kvx::ui {

enum class TextStyle { Plain, Strong, Weak };

// The width of the text drawn in that style.
float styled_text_width(std::string_view text, TextStyle style);

// The text with its start replaced by "…" so that it fits `max_width` (a
// path keeps its file name); unchanged when it fits.
std::string ellipsize_front(std::string_view text, float max_width,
                            const std::function<float(std::string_view)>& width);
std::string ellipsize_front(std::string_view text, float max_width);

// Draws the first line of the text as a layout item no wider than
// `max_width`, the whole (bounded) on hover when it was cut. True when it was
// cut.
bool fitted_text(std::string_view text, float max_width, TextStyle style = TextStyle::Plain);

// A widget label (our own constant text) cut to `room` points: the label
// itself when it fits, else "shown###label". `cut` tells whether it was cut,
// so the caller can show the whole on hover.
std::string fitted_label(std::string_view label, float room, bool* cut = nullptr);

// The text a combo box of the next item's width can show, cut with "…".
std::string fitted_preview(std::string_view text);

// A check box whose label is cut to the rest of the row; the whole label on
// hover when it was cut. True when clicked.
bool fitted_checkbox(const char* label, bool* value);

}  // namespace kvx::ui
