#pragma once
// Small widgets of our own over Dear ImGui: the text styles the panels share,
// hover texts, and buttons with vector icons for symbols above U+FFFF that no
// font of ours can draw.
#include <string_view>

#include <imgui.h>

#include "ui/icons.h"

namespace kvx::ui {

// Headings and captions.
void strong_text(std::string_view text);
// Hints and secondary captions; `wrap` breaks long lines at the edge of the
// area.
void weak_text(std::string_view text, bool wrap = false);
// Plain text broken at the edge of the area.
void wrapped_text(std::string_view text);
// Vertical space of `height` points beyond the usual spacing between items.
void add_space(float height);
// Hover text of the item just placed (not shown while it is disabled).
void item_tooltip(const char* text);
// A hover text box this frame; a text wider than the window is broken into
// lines that fit it.
void tooltip(std::string_view text);

// ImGui::BeginMenu for a submenu: one that Escape closed stays closed while
// the pointer rests on its entry, and opens again once the pointer moves or
// clicks it.
bool begin_submenu(const char* label);

// A button-sized selectable (highlighted while `selected`), as wide as its
// caption, optionally with the caption in its own colour. True when clicked.
bool selectable_button(const char* label, bool selected, const ImVec4* text_colour = nullptr);

// A row of items that goes on to a new line when the next item would not fit.
class WrapRow {
 public:
  // Call before each item, with its width.
  void next(float width);
  // The width of a button with that caption.
  static float button_width(const char* label);

 private:
  bool first_ = true;
};

// A button (small: the toolkit's small button) whose caption is the icon drawn
// as vector shapes, a space and the label. True when clicked.
bool icon_button(Icon icon, const char* label, bool small);
// The same as a selectable button that is drawn highlighted while `selected`.
bool icon_selectable(Icon icon, const char* label, bool selected);
// The width of an icon button's caption with its padding.
float icon_button_width(const char* label);

}  // namespace kvx::ui
