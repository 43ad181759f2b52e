#pragma once
// Labels with pictograms, and the buttons that show them. Dear ImGui's 16-bit
// glyph table holds no code point above U+FFFF, and the interface fonts lack a
// few symbols below it; those pictograms are drawn as small vector shapes in a
// box one em wide, the rest of the label as text. Every other code point is
// drawn from the fonts as usual.
#include <string_view>

#include <imgui.h>

namespace kvx::ui {

// Code points drawn as shapes when the font has no glyph for them.
bool has_pictogram(char32_t cp);
// Draws the pictogram of `cp` in the square [min, min + size]; false when there
// is none.
bool draw_pictogram(ImDrawList* dl, char32_t cp, ImVec2 min, float size, ImU32 color);

// Size of a label in the current font, pictograms included.
ImVec2 label_size(std::string_view label);
// Draws a label with its top-left corner at `pos`.
void draw_label(ImDrawList* dl, ImVec2 pos, std::string_view label, ImU32 color);
// A label as a text item of the layout.
void label_text(std::string_view label);

// A button showing `label`; `id` names it (labels may change from frame to
// frame, ids do not). True when clicked.
bool label_button(const char* id, std::string_view label);
// A selectable button: filled while `selected`, otherwise only its hover frame
// shows. True when clicked; the caller decides what a click changes.
bool label_selectable(const char* id, std::string_view label, bool selected);

}  // namespace kvx::ui
