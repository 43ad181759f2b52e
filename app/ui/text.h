#pragma once
// Heading and coloured text, text cut to a width, and small layout helpers
// (widgets.h has the strong and weak styles). Every helper draws its text as
// given: none is a format string or a widget id, so outside text (file names,
// messages) is safe here.
//
// Outside text is also bounded here, in what it draws and in what it costs.
// The toolkit indexes a draw list with 16 bits and ends the program past
// 65,535 vertices (four per glyph); wrapped text emits every glyph, even rows
// scrolled far out of sight; and every frame measures what it lays out. So
// every text helper cuts a label to MAX_LABEL_BYTES and a wrapped text to
// MAX_WRAPPED_BYTES, draws only the rows of wrapped text inside the clip
// rectangle, and never lets text fill a draw list past TEXT_VERTEX_LIMIT; a
// text fitted to a width is read no further than what fits (and at most
// MAX_LABEL_BYTES). Code that hands text to the toolkit or a draw list itself
// cuts it with bounded_text (or short_label) before formatting it into a
// label, and draws it with draw_text. No frame then does work in proportion
// to a text longer than those bounds, however long the text it was given.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include <imgui.h>

#include "base/text_cut.h"

namespace kvx::ui {

inline constexpr size_t MAX_LABEL_BYTES = 4096;
// Code points of outside text inside a one-line label of our own (a version
// in the update notice).
inline constexpr size_t SHORT_LABEL_GLYPHS = 32;
inline constexpr size_t MAX_WRAPPED_BYTES = size_t{64} << 10;
// Vertices a draw list may hold before text drawn into it is cut; the rest up
// to 65,535 is left to the shapes of the widgets.
inline constexpr unsigned TEXT_VERTEX_LIMIT = 49152;

// `text` cut to at most `max_bytes` bytes and `max_glyphs` code points
// between UTF-8 sequences, with "…" after a cut; unchanged when it fits.
std::string bounded_text(std::string_view text, size_t max_bytes = MAX_LABEL_BYTES, size_t max_glyphs = SIZE_MAX);
// The first line of `text`, at most SHORT_LABEL_GLYPHS code points, with "…"
// after a cut; `cut` (may be null) tells whether anything was left out, so the
// caller can show the whole (a tooltip bounds it) on hover.
std::string short_label(std::string_view text, bool* cut = nullptr);
// Glyphs the current window's draw list can still take under
// TEXT_VERTEX_LIMIT.
size_t glyph_room(const ImDrawList* list);
// ImDrawList::AddText for outside text: cut as a label and to the list's room.
void draw_text(ImDrawList* list, ImFont* font, float size, ImVec2 pos, ImU32 colour, std::string_view text);

// The larger heading face.
void heading_text(std::string_view text);
void colored_text(ImVec4 color, std::string_view text);
// Plain text.
void text(std::string_view text);
// Plain text broken at the wrap position pushed last, else at the edge of the
// area (widgets.h: wrapped_text); only the rows inside the clip rectangle are
// drawn.
void wrapped_rows(std::string_view text);
// The rows wrapped_rows breaks `text` into at `wrap_width`, in the current font.
size_t wrapped_row_count(std::string_view text, float wrap_width);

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
// The same for the first line of the text, measured in the current font and
// read no further than what fits (and at most MAX_LABEL_BYTES).
std::string ellipsize(std::string_view text, float max_width);

// Width of the text in the current font.
float text_width(std::string_view text);

}  // namespace kvx::ui
