#include "ui/labels.h"

#include <cmath>

#include "ui/style.h"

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

bool drawn_as_shape(ImFont* font, char32_t cp) { return has_pictogram(cp) && !font_has(font, cp); }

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

ImVec2 lerp_box(ImVec2 min, float s, float u, float v) { return ImVec2(min.x + u * s, min.y + v * s); }

void ellipse(ImDrawList* dl, ImVec2 c, float rx, float ry, ImU32 col, bool filled, float thickness) {
  constexpr int n = 24;
  ImVec2 pts[n];
  for (int k = 0; k < n; ++k) {
    const float a = 6.2831853f * static_cast<float>(k) / n;
    pts[k] = ImVec2(c.x + rx * std::cos(a), c.y + ry * std::sin(a));
  }
  if (filled)
    dl->AddConvexPolyFilled(pts, n, col);
  else
    dl->AddPolyline(pts, n, col, ImDrawFlags_Closed, thickness);
}

}  // namespace

bool has_pictogram(char32_t cp) {
  switch (cp) {
    case 0x1F48A:  // pill
    case 0x1F5C0:  // folder
    case 0x1F3F7:  // label
    case 0x1F9EA:  // test tube
    case 0x1F3A5:  // movie camera
    case 0x26F6:   // square four corners
    case 0x2B2E:   // black vertical ellipse
    case 0x26F0:   // mountain
    case 0x2922:   // north east and south west arrow
      return true;
    default:
      return false;
  }
}

bool draw_pictogram(ImDrawList* dl, char32_t cp, ImVec2 min, float s, ImU32 col) {
  const float t = std::fmax(1.0f, s * 0.08f);  // stroke width
  auto p = [&](float u, float v) { return lerp_box(min, s, u, v); };
  switch (cp) {
    case 0x1F48A: {  // a pill lying on its side, one half filled
      const ImVec2 a = p(0.08f, 0.32f), b = p(0.92f, 0.68f);
      const float r = (b.y - a.y) * 0.5f;
      dl->AddRectFilled(a, ImVec2((a.x + b.x) * 0.5f, b.y), col, r, ImDrawFlags_RoundCornersLeft);
      dl->AddRect(a, b, col, r, ImDrawFlags_RoundCornersAll, t);
      return true;
    }
    case 0x1F5C0: {  // a folder outline with its tab
      const ImVec2 pts[] = {p(0.08f, 0.25f), p(0.38f, 0.25f), p(0.46f, 0.34f), p(0.92f, 0.34f),
                            p(0.92f, 0.8f),  p(0.08f, 0.8f)};
      dl->AddPolyline(pts, 6, col, ImDrawFlags_Closed, t);
      dl->AddLine(p(0.08f, 0.42f), p(0.92f, 0.42f), col, t);
      return true;
    }
    case 0x1F3F7: {  // a tag pointing left with its hole
      const ImVec2 pts[] = {p(0.08f, 0.5f), p(0.34f, 0.22f), p(0.92f, 0.22f), p(0.92f, 0.78f), p(0.34f, 0.78f)};
      dl->AddPolyline(pts, 5, col, ImDrawFlags_Closed, t);
      dl->AddCircle(p(0.36f, 0.5f), s * 0.07f, col, 12, t);
      return true;
    }
    case 0x1F9EA: {  // a test tube, half full
      const float x0 = 0.36f, x1 = 0.64f, top = 0.08f, bottom = 0.76f;
      const ImVec2 c = p(0.5f, bottom);
      const float r = (x1 - x0) * 0.5f * s;
      dl->AddRectFilled(p(x0, 0.48f), p(x1, bottom), col);
      dl->PathArcTo(c, r, 0.0f, 3.1415927f, 12);
      dl->PathFillConvex(col);
      dl->AddLine(p(x0, top), p(x0, bottom), col, t);
      dl->AddLine(p(x1, top), p(x1, bottom), col, t);
      dl->AddLine(p(x0 - 0.08f, top), p(x1 + 0.08f, top), col, t);
      return true;
    }
    case 0x1F3A5: {  // a film camera: body, two reels, lens
      dl->AddRectFilled(p(0.06f, 0.44f), p(0.66f, 0.86f), col, s * 0.06f);
      dl->AddCircle(p(0.2f, 0.28f), s * 0.13f, col, 14, t);
      dl->AddCircle(p(0.5f, 0.28f), s * 0.13f, col, 14, t);
      dl->AddTriangleFilled(p(0.66f, 0.65f), p(0.94f, 0.46f), p(0.94f, 0.84f), col);
      return true;
    }
    case 0x26F6: {  // four corner brackets
      const float a = 0.12f, b = 0.88f, l = 0.28f;
      const ImVec2 c1[] = {p(a, a + l), p(a, a), p(a + l, a)};
      const ImVec2 c2[] = {p(b - l, a), p(b, a), p(b, a + l)};
      const ImVec2 c3[] = {p(b, b - l), p(b, b), p(b - l, b)};
      const ImVec2 c4[] = {p(a + l, b), p(a, b), p(a, b - l)};
      for (const ImVec2* c : {c1, c2, c3, c4}) dl->AddPolyline(c, 3, col, ImDrawFlags_None, t);
      return true;
    }
    case 0x2B2E:  // a filled upright ellipse
      ellipse(dl, p(0.5f, 0.52f), s * 0.24f, s * 0.36f, col, true, t);
      return true;
    case 0x26F0: {  // two peaks
      dl->AddTriangleFilled(p(0.04f, 0.84f), p(0.38f, 0.24f), p(0.72f, 0.84f), col);
      dl->AddTriangleFilled(p(0.42f, 0.84f), p(0.68f, 0.42f), p(0.96f, 0.84f), col);
      return true;
    }
    case 0x2922: {  // a diagonal double arrow, lower left to upper right
      const ImVec2 a = p(0.18f, 0.82f), b = p(0.82f, 0.18f);
      dl->AddLine(a, b, col, t * 1.2f);
      dl->AddTriangleFilled(b, p(0.5f, 0.2f), p(0.8f, 0.5f), col);
      dl->AddTriangleFilled(a, p(0.2f, 0.5f), p(0.5f, 0.8f), col);
      return true;
    }
    default:
      return false;
  }
}

ImVec2 label_size(std::string_view label) {
  const float em = ImGui::GetFontSize();
  float w = 0;
  walk(
      label, [&](std::string_view run) { w += ImGui::CalcTextSize(run.data(), run.data() + run.size()).x; },
      [&](char32_t) { w += em; });
  return ImVec2(w, em);
}

void draw_label(ImDrawList* dl, ImVec2 pos, std::string_view label, ImU32 color) {
  const float em = ImGui::GetFontSize();
  walk(
      label,
      [&](std::string_view run) {
        dl->AddText(ImGui::GetFont(), em, pos, color, run.data(), run.data() + run.size());
        pos.x += ImGui::CalcTextSize(run.data(), run.data() + run.size()).x;
      },
      [&](char32_t cp) {
        draw_pictogram(dl, cp, pos, em, color);
        pos.x += em;
      });
}

void label_text(std::string_view label) {
  const ImVec2 size = label_size(label);
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  ImGui::Dummy(size);
  draw_label(ImGui::GetWindowDrawList(), pos, label, ImGui::GetColorU32(ImGuiCol_Text));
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
