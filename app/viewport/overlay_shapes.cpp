/*
 * Paints the overlay shape records with Dear ImGui, visiting each variant with Painter in the
 * order given, so later shapes cover earlier ones.
 */
#include "viewport/overlay_shapes.h"

#include <imgui.h>

#include "ui/fonts.h"

namespace kvx {

namespace {

ImU32 col(const Rgba& c) { return IM_COL32(c.r, c.g, c.b, c.a); }
ImVec2 v(const glm::vec2& p) { return ImVec2(p.x, p.y); }

struct Painter {
  ImDrawList& dl;
  void operator()(const OverlayLine& s) const { dl.AddLine(v(s.a), v(s.b), col(s.color), s.width); }
  void operator()(const OverlayTriangle& s) const { dl.AddTriangleFilled(v(s.a), v(s.b), v(s.c), col(s.color)); }
  void operator()(const OverlayRect& s) const { dl.AddRectFilled(v(s.min), v(s.max), col(s.color)); }
  void operator()(const OverlayCircle& s) const {
    // A segment count of 0 lets Dear ImGui choose one from the radius. Fill and outline are
    // independent, so a circle may draw neither.
    if (s.fill) dl.AddCircleFilled(v(s.centre), s.radius, col(*s.fill), 0);
    if (s.stroke_width > 0) dl.AddCircle(v(s.centre), s.radius, col(s.stroke), 0, s.stroke_width);
  }
  void operator()(const OverlayText& s) const {
    ImFont* font = ui::interface_fonts().proportional;
    if (!font) font = ImGui::GetFont();
    const char* b = s.text.data();
    const char* e = b + s.text.size();
    // pos is the bottom-left corner, so the text is raised by its measured height; the
    // proportional font is used when loaded, otherwise the current one.
    const ImVec2 size = font->CalcTextSizeA(s.size, FLT_MAX, 0.0f, b, e);
    dl.AddText(font, s.size, ImVec2(s.pos.x, s.pos.y - size.y), col(s.color), b, e);
  }
};

}  // namespace

void paint_overlay(ImDrawList& painter, std::span<const OverlayShape> shapes) {
  for (const OverlayShape& s : shapes) std::visit(Painter{painter}, s);
}

}  // namespace kvx
