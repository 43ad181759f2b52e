#include "ui/labels.h"

#include <imgui_internal.h>

#include <cmath>
#include <string>

#include "ui/icons.h"
#include "ui/style.h"
#include "ui/text.h"

namespace kvx::ui {

namespace {

// One code point of UTF-8 text at `i` (advanced past it); U+FFFD for a faulty
// sequence, which then counts as one byte.
char32_t next_code_point(std::string_view s, size_t& i) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
  if (n == 0 || i + n > s.size()) {
    ++i;
    return 0xFFFD;
  }
  char32_t cp = n == 1 ? c : c & (0x7F >> n);
  for (size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  i += n;
  return cp;
}

// The font draws this code point itself.
bool font_has(ImFont* font, char32_t cp) {
  return cp <= 0xFFFF && font && font->FindGlyphNoFallback(static_cast<ImWchar>(cp)) != nullptr;
}

bool drawn_as_shape(ImFont* font, char32_t cp) { return pictogram_icon(cp) && !font_has(font, cp); }

// Calls text(begin, end) for runs the font draws and shape(cp) for pictograms.
template <class Text, class Shape>
void walk(std::string_view label, Text&& text, Shape&& shape) {
  ImFont* font = ImGui::GetFont();
  size_t run = 0, i = 0;
  while (i < label.size()) {
    const size_t at = i;
    const char32_t cp = next_code_point(label, i);
    if (!drawn_as_shape(font, cp)) continue;
    if (at > run) text(label.substr(run, at - run));
    shape(cp);
    run = i;
  }
  if (run < label.size()) text(label.substr(run));
}

}  // namespace

std::optional<Icon> pictogram_icon(char32_t cp) {
  switch (cp) {
    case 0x1F48A: return Icon::Pill;
    case 0x1F5C0: return Icon::Folder;
    case 0x1F3F7: return Icon::Label;
    case 0x1F9EA: return Icon::TestTube;
    case 0x1F3A5: return Icon::MovieCamera;
    case 0x1F441: return Icon::Eye;
    case 0x1F512: return Icon::Lock;
    case 0x1F513: return Icon::Unlock;
    case 0x1F5D1: return Icon::Wastebasket;
    case 0x1F4CB: return Icon::Clipboard;
    case 0x1F4CC: return Icon::Pin;
    case 0x29C9: return Icon::TwoSquares;
    case 0x26F6: return Icon::FourCorners;
    case 0x2B2E: return Icon::UprightEllipse;
    case 0x26F0: return Icon::Mountain;
    case 0x2922: return Icon::DiagonalArrow;
    default: return std::nullopt;
  }
}

namespace {

// Pictograms one label paints at most: each costs the draw list about as
// much as twenty glyphs, and outside text may hold any number of them.
constexpr size_t MAX_LABEL_PICTOGRAMS = 16;

// Where the pictogram after the first `keep` of them (the code points the
// font lacks, painted as icons) starts in `label`; npos when there is none.
size_t pictogram_after(std::string_view label, size_t keep) {
  ImFont* font = ImGui::GetFont();
  for (size_t i = 0; i < label.size();) {
    const size_t at = i;
    // Every pictogram is a sequence of three or four bytes.
    if (static_cast<unsigned char>(label[i]) < 0xE0) {
      ++i;
      continue;
    }
    if (drawn_as_shape(font, next_code_point(label, i)) && keep-- == 0) return at;
  }
  return std::string_view::npos;
}

// A label as it is measured and drawn: cut to MAX_LABEL_BYTES (text.h), and
// before its pictogram past MAX_LABEL_PICTOGRAMS, with "…" after a cut.
std::string_view shown_label(std::string_view label, std::string& cut) {
  if (label.size() > MAX_LABEL_BYTES) {
    cut = bounded_text(label);
    label = cut;
  }
  const size_t over = pictogram_after(label, MAX_LABEL_PICTOGRAMS);
  if (over == std::string_view::npos) return label;
  std::string shorter(label.substr(0, over));
  shorter += ELLIPSIS;
  cut = std::move(shorter);
  return cut;
}

// Room an icon takes in a draw list, in glyphs (text.h: glyph_room).
constexpr size_t ICON_GLYPHS = 64;

}  // namespace

bool has_pictograms(std::string_view label) { return pictogram_after(label, 0) != std::string_view::npos; }

ImVec2 label_size(std::string_view label) {
  std::string cut;
  label = shown_label(label, cut);
  const float em = ImGui::GetFontSize();
  float w = 0;
  walk(
      label, [&](std::string_view run) { w += ImGui::CalcTextSize(run.data(), run.data() + run.size()).x; },
      [&](char32_t) { w += em; });
  return ImVec2(w, em);
}

void draw_label(ImDrawList* dl, ImVec2 pos, std::string_view label, ImU32 color) {
  std::string cut;
  label = shown_label(label, cut);
  const float em = ImGui::GetFontSize();
  walk(
      label,
      [&](std::string_view run) {
        draw_text(dl, ImGui::GetFont(), em, pos, color, run);
        pos.x += ImGui::CalcTextSize(run.data(), run.data() + run.size()).x;
      },
      [&](char32_t cp) {
        // Within the draw list's room, like text.
        if (glyph_room(dl) >= ICON_GLYPHS)
          draw_icon(dl, *pictogram_icon(cp), ImVec2(pos.x + em * 0.5f, pos.y + em * 0.5f), em, color);
        pos.x += em;
      });
}

void label_text(std::string_view label) {
  ImGuiWindow* w = ImGui::GetCurrentWindow();
  if (w->SkipItems) return;
  std::string cut;
  label = shown_label(label, cut);
  const ImVec2 size = label_size(label);
  const ImVec2 pos(w->DC.CursorPos.x, w->DC.CursorPos.y + w->DC.CurrLineTextBaseOffset);
  const ImRect bb(pos, ImVec2(pos.x + size.x, pos.y + size.y));
  ImGui::ItemSize(size, 0.0f);
  if (!ImGui::ItemAdd(bb, 0)) return;
  draw_label(w->DrawList, pos, label, ImGui::GetColorU32(ImGuiCol_Text));
  if (GImGui->LogEnabled) ImGui::LogRenderedText(&pos, label.data(), label.data() + label.size());
}

namespace {

bool framed_label(const char* id, std::string_view label, bool filled, bool selected) {
  const ImGuiStyle& st = ImGui::GetStyle();
  const ImVec2 text = label_size(label);
  const ImVec2 size(text.x + 2 * st.FramePadding.x, ImGui::GetFrameHeight());
  const ImVec2 min = ImGui::GetCursorScreenPos();
  const ImVec2 max(min.x + size.x, min.y + size.y);
  const bool clicked = ImGui::InvisibleButton(id, size);
  const bool hovered = ImGui::IsItemHovered(), held = ImGui::IsItemActive();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  ImGuiCol fill = -1;
  if (selected)
    fill = held ? ImGuiCol_HeaderActive : hovered ? ImGuiCol_HeaderHovered : ImGuiCol_Header;
  else if (held)
    fill = ImGuiCol_ButtonActive;
  else if (hovered)
    fill = ImGuiCol_ButtonHovered;
  else if (filled)
    fill = ImGuiCol_Button;
  if (fill >= 0) dl->AddRectFilled(min, max, ImGui::GetColorU32(fill), st.FrameRounding);
  if (st.FrameBorderSize > 0 && (filled || selected || hovered))
    dl->AddRect(min, max, ImGui::GetColorU32(ImGuiCol_Border), st.FrameRounding, 0, st.FrameBorderSize);
  const ImU32 color = selected ? ImGui::ColorConvertFloat4ToU32(theme().selection_stroke) : ImGui::GetColorU32(ImGuiCol_Text);
  draw_label(dl, ImVec2(min.x + st.FramePadding.x, min.y + (size.y - text.y) * 0.5f), label, color);
  return clicked;
}

}  // namespace

bool label_button(const char* id, std::string_view label) { return framed_label(id, label, true, false); }

bool label_selectable(const char* id, std::string_view label, bool selected) {
  return framed_label(id, label, false, selected);
}

}  // namespace kvx::ui
