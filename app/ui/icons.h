#pragma once
// Small vector icons for the symbols no interface font can give us: the atlas
// holds code points up to U+FFFF only, so pictographs such as the eye, the
// locks, the wastebasket, the folder and the label are painted as shapes.
// widgets.h builds captioned buttons on them.
#include <cstdint>

#include <imgui.h>

namespace kvx::ui {

enum class Icon : uint8_t {
  Eye,         // U+1F441
  Lock,        // U+1F512, closed
  Unlock,      // U+1F513, open
  Wastebasket, // U+1F5D1
  Folder,      // U+1F5C0
  Label,       // U+1F3F7
  TwoSquares,  // U+29C9, two joined squares (few fonts have it)
  Clipboard,   // U+1F4CB
  Pin,         // U+1F4CC
  TestTube,    // U+1F9EA
  Pill,        // U+1F48A
  MovieCamera, // U+1F3A5
  // Below U+FFFF but missing from the interface fonts:
  FourCorners,      // U+26F6, square four corners
  UprightEllipse,   // U+2B2E, black vertical ellipse
  Mountain,         // U+26F0
  DiagonalArrow,    // U+2922, north east and south west arrow
};

// Paints the icon centred on `centre`, about as tall as text of `size` points.
void draw_icon(ImDrawList* dl, Icon icon, ImVec2 centre, float size, ImU32 col);

// A small button (no vertical padding, like SmallButton) showing the icon alone
// in the text colour; true when it fires. `id` must be a fixed "##" id.
bool icon_only_button(const char* id, Icon icon);
// The width icon_only_button takes.
float icon_only_button_width();

}  // namespace kvx::ui
