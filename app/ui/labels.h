#pragma once
// Labels written as text with pictographs in them, and the buttons that show
// them. Dear ImGui's 16-bit glyph table holds no code point above U+FFFF, and
// the interface fonts lack a few symbols below it; those are painted with the
// vector icons (icons.h) in a box one em wide, the rest of the label as text.
// A label is bounded like any text of ours (text.h): cut to MAX_LABEL_BYTES,
// and drawn within the draw list's room.
#include <optional>
#include <string_view>

#include <imgui.h>

#include "ui/icons.h"

namespace kvx::ui {

// The icon painted for a code point the font has no glyph for; none for a code
// point without one.
std::optional<Icon> pictogram_icon(char32_t cp);

// The label holds a pictogram the current font cannot draw, so it must be
// measured and drawn by the functions here (text.h sends such text here).
bool has_pictograms(std::string_view label);
// Size of a label in the current font, pictograms included.
ImVec2 label_size(std::string_view label);
// Draws a label with its top-left corner at `pos`.
void draw_label(ImDrawList* dl, ImVec2 pos, std::string_view label, ImU32 color);
// A label as a text item of the layout, placed and logged as the toolkit's
// own text is.
void label_text(std::string_view label);

// A button showing `label`; `id` names it (labels may change from frame to
// frame, ids do not). True when clicked.
bool label_button(const char* id, std::string_view label);
// A selectable button: filled while `selected`, otherwise only its hover frame
// shows. True when clicked; the caller decides what a click changes.
bool label_selectable(const char* id, std::string_view label, bool selected);

}  // namespace kvx::ui
