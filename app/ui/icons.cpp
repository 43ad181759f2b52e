/*
 * Paints small vector icons into a Dear ImGui draw list and offers a button that shows one.
 * draw_icon chooses between two coordinate schemes. The Pen shapes sit on a 14-unit grid centred
 * on the given point. The other shapes use the size-wide square whose top-left corner lies half a
 * size up and left of that point. icon_only_button lays out an ordinary button first and then
 * paints the icon, in the text colour, over the rectangle the button received.
 */
#include "ui/icons.h"

#include <cmath>
#include <initializer_list>

namespace kvx::ui {

namespace {

constexpr float PI = 3.14159265f;

// Icons are drawn on a 14 × 14 grid centred on the origin and scaled to the size.
struct Pen {
  ImDrawList* dl;
  ImVec2 c;
  float u;  // points per grid unit
  ImU32 col;

  // Maps grid coordinates to points: with c = (100, 50) and u = 2, at(-6.5, 0) gives (87, 50).
  ImVec2 at(float x, float y) const { return ImVec2(c.x + x * u, c.y + y * u); }
  // Stroke width in points, never below one point: 1.3 units at size 7 (u = 0.5) would be 0.65 and
  // becomes 1.
  float w(float units) const { return std::fmax(units * u, 1.0f); }
  void line(float x0, float y0, float x1, float y1, float width) const {
    dl->AddLine(at(x0, y0), at(x1, y1), col, w(width));
  }
  // Builds the points in the draw list's path and strokes them closed, so the last point joins
  // back to the first.
  void poly(std::initializer_list<ImVec2> pts, float width) const {
    for (ImVec2 p : pts) dl->PathLineTo(at(p.x, p.y));
    dl->PathStroke(col, ImDrawFlags_Closed, w(width));
  }
};

// An almond outline made of two quadratic curves between the corners at x = ±6.5. Each curve's
// middle lies halfway to its control point, so the lids reach y = ±3.5. The filled pupil has a
// radius of 2.3 units.
void eye(const Pen& p) {
  const float t = p.w(1.3f);
  p.dl->PathLineTo(p.at(-6.5f, 0));
  p.dl->PathBezierQuadraticCurveTo(p.at(0, -7.0f), p.at(6.5f, 0));
  p.dl->PathBezierQuadraticCurveTo(p.at(0, 7.0f), p.at(-6.5f, 0));
  p.dl->PathStroke(p.col, ImDrawFlags_Closed, t);
  p.dl->AddCircleFilled(p.c, 2.3f * p.u, p.col, 12);
}

// The shackle: a half circle over the body with its two legs; an open lock
// lifts it and leaves its left leg short of the body.
void lock(const Pen& p, bool open) {
  // An open shackle rises 1.8 units, which moves its arc centre from y = -3.0 to -4.8 and starts
  // its left leg at -3.6, above the body's top edge at -0.5. The closed shackle's legs run down to
  // y = 0, inside the body.
  const float lift = open ? 1.8f : 0.0f;
  p.dl->AddRectFilled(p.at(-4.8f, -0.5f), p.at(4.8f, 6.2f), p.col, 1.2f * p.u);
  const float cy = -3.0f - lift, r = 2.9f;
  p.dl->PathLineTo(p.at(-r, open ? cy + 1.2f : 0.0f));
  // Angles PI to 2PI run from the left end over the top to the right end, because y grows
  // downward. Flag 0 then strokes the path open, from the left leg through the arc into the right
  // leg.
  p.dl->PathArcTo(p.at(0, cy), r * p.u, PI, 2.0f * PI, 10);
  p.dl->PathLineTo(p.at(r, 0.0f));
  p.dl->PathStroke(p.col, 0, p.w(1.7f));
}

void wastebasket(const Pen& p) {
  // The lid's rim. The handle is a closed outline whose closing edge lies along this rim, and the
  // body below is a trapezoid narrowing from ±4.5 to ±3.6.
  p.line(-5.8f, -4.2f, 5.8f, -4.2f, 1.3f);
  p.poly({ImVec2(-2.0f, -4.2f), ImVec2(-2.0f, -6.2f), ImVec2(2.0f, -6.2f), ImVec2(2.0f, -4.2f)}, 1.1f);
  p.poly({ImVec2(-4.5f, -2.8f), ImVec2(4.5f, -2.8f), ImVec2(3.6f, 6.4f), ImVec2(-3.6f, 6.4f)}, 1.2f);
  p.line(-1.5f, -0.8f, -1.3f, 4.4f, 1.0f);
  p.line(1.5f, -0.8f, 1.3f, 4.4f, 1.0f);
}

void folder(const Pen& p) {
  // Outline with a tab on the left that steps down from y = -4.8 to -3.0 between x = -2.2 and
  // -0.6. The line below it marks the front flap.
  p.poly({ImVec2(-6.5f, -4.8f), ImVec2(-2.2f, -4.8f), ImVec2(-0.6f, -3.0f), ImVec2(6.5f, -3.0f), ImVec2(6.5f, 5.2f),
          ImVec2(-6.5f, 5.2f)},
         1.2f);
  p.line(-6.5f, -1.2f, 6.5f, -1.2f, 1.0f);
}

void label(const Pen& p) {
  p.poly({ImVec2(-6.2f, -3.8f), ImVec2(2.4f, -3.8f), ImVec2(6.6f, 0.0f), ImVec2(2.4f, 3.8f), ImVec2(-6.2f, 3.8f)},
         1.3f);
  // The tag's hole: an unfilled circle of radius 1.2 units at the broad end, opposite the point at
  // x = 6.6.
  p.dl->AddCircle(p.at(-3.4f, 0.0f), 1.2f * p.u, p.col, 8, p.w(1.0f));
}

void two_squares(const Pen& p) {
  // Two 8-unit squares that overlap by 4 units each way. Both are stroked, so their edges cross
  // inside the overlap.
  p.poly({ImVec2(-6.0f, -6.0f), ImVec2(2.0f, -6.0f), ImVec2(2.0f, 2.0f), ImVec2(-6.0f, 2.0f)}, 1.2f);
  p.poly({ImVec2(-2.0f, -2.0f), ImVec2(6.0f, -2.0f), ImVec2(6.0f, 6.0f), ImVec2(-2.0f, 6.0f)}, 1.2f);
}

// The three below are drawn on the unit square from the top-left corner `at`.
void clipboard(ImDrawList* dl, ImVec2 at, float s, ImU32 col) {  // a board with a clip and two lines of text
  // Maps unit-square coordinates to points: with at = (10, 20) and s = 16, p(0.5, 0.25) is (18,
  // 24). Strokes here are 9% of the size but never under one point.
  auto p = [&](float x, float y) { return ImVec2(at.x + x * s, at.y + y * s); };
  const float w = std::fmax(1.0f, s * 0.09f);
  dl->AddRect(p(0.18f, 0.14f), p(0.82f, 0.96f), col, s * 0.08f, 0, w);
  // The clip is a filled block spanning 0.04 to 0.24, so it straddles the board's top edge at
  // 0.14.
  dl->AddRectFilled(p(0.34f, 0.04f), p(0.66f, 0.24f), col, s * 0.05f);
  dl->AddLine(p(0.32f, 0.48f), p(0.68f, 0.48f), col, w);
  dl->AddLine(p(0.32f, 0.68f), p(0.60f, 0.68f), col, w);
}

void pin(ImDrawList* dl, ImVec2 at, float s, ImU32 col) {  // a round head on a slanted needle
  auto p = [&](float x, float y) { return ImVec2(at.x + x * s, at.y + y * s); };
  const float w = std::fmax(1.0f, s * 0.09f);
  // The needle is drawn first and 1.3 times as thick. The head drawn after it covers the needle's
  // upper end, since (0.50, 0.45) lies 0.18 from the head's centre, inside its 0.26 radius.
  dl->AddLine(p(0.50f, 0.45f), p(0.18f, 0.94f), col, w * 1.3f);
  dl->AddCircleFilled(p(0.60f, 0.30f), s * 0.26f, col, 16);
}

void test_tube(ImDrawList* dl, ImVec2 at, float s, ImU32 col) {  // a slanted tube, filled at the bottom
  auto p = [&](float x, float y) { return ImVec2(at.x + x * s, at.y + y * s); };
  const float w = std::fmax(1.0f, s * 0.09f);
  const ImVec2 a = p(0.72f, 0.06f), b = p(0.28f, 0.80f);
  dl->AddLine(p(0.58f, 0.02f), p(0.90f, 0.20f), col, w);
  dl->AddLine(a, b, col, s * 0.30f);
  dl->AddCircleFilled(b, s * 0.15f, col, 12);
  const ImU32 hollow = ImGui::GetColorU32(ImGuiCol_FrameBg);
  // A stripe in the frame background colour over the upper part of the tube leaves only the lower
  // part solid.
  dl->AddLine(p(0.70f, 0.10f), p(0.50f, 0.44f), hollow, s * 0.16f);
}

// The ones below are drawn on the unit square from the top-left corner `at` too.
void pill(ImDrawList* dl, ImVec2 at, float s, ImU32 col) {  // lying on its side, one half filled
  auto p = [&](float x, float y) { return ImVec2(at.x + x * s, at.y + y * s); };
  const ImVec2 a = p(0.08f, 0.32f), b = p(0.92f, 0.68f);
  const float r = (b.y - a.y) * 0.5f;
  // r is half the height, 0.18 of the size, so both ends are full half circles. The filled left
  // half rounds only its left corners, leaving a straight edge at the middle.
  dl->AddRectFilled(a, ImVec2((a.x + b.x) * 0.5f, b.y), col, r, ImDrawFlags_RoundCornersLeft);
  dl->AddRect(a, b, col, r, ImDrawFlags_RoundCornersAll, std::fmax(1.0f, s * 0.08f));
}

void movie_camera(ImDrawList* dl, ImVec2 at, float s, ImU32 col) {  // body, two reels, lens
  auto p = [&](float x, float y) { return ImVec2(at.x + x * s, at.y + y * s); };
  const float w = std::fmax(1.0f, s * 0.08f);
  dl->AddRectFilled(p(0.06f, 0.44f), p(0.66f, 0.86f), col, s * 0.06f);
  dl->AddCircle(p(0.2f, 0.28f), s * 0.13f, col, 14, w);
  dl->AddCircle(p(0.5f, 0.28f), s * 0.13f, col, 14, w);
  // The lens is a triangle whose tip touches the body's right edge at 0.66 and which widens to the
  // right.
  dl->AddTriangleFilled(p(0.66f, 0.65f), p(0.94f, 0.46f), p(0.94f, 0.84f), col);
}

void four_corners(ImDrawList* dl, ImVec2 at, float s, ImU32 col) {  // four corner brackets
  auto p = [&](float x, float y) { return ImVec2(at.x + x * s, at.y + y * s); };
  // a and b are the inset edges and l is each arm's length, so the top-left bracket runs (0.12,
  // 0.40) → (0.12, 0.12) → (0.40, 0.12).
  const float w = std::fmax(1.0f, s * 0.08f), a = 0.12f, b = 0.88f, l = 0.28f;
  const ImVec2 c1[] = {p(a, a + l), p(a, a), p(a + l, a)};
  const ImVec2 c2[] = {p(b - l, a), p(b, a), p(b, a + l)};
  const ImVec2 c3[] = {p(b, b - l), p(b, b), p(b - l, b)};
  const ImVec2 c4[] = {p(a + l, b), p(a, b), p(a, b - l)};
  // Each bracket is an open three-point polyline with its corner point in the middle.
  for (const ImVec2* c : {c1, c2, c3, c4}) dl->AddPolyline(c, 3, col, ImDrawFlags_None, w);
}

void upright_ellipse(ImDrawList* dl, ImVec2 at, float s, ImU32 col) {
  constexpr int n = 24;
  ImVec2 pts[n];
  for (int k = 0; k < n; ++k) {
    const float a = 2.0f * PI * static_cast<float>(k) / n;
    // 24 points around (0.5, 0.52) with half-width 0.24 and half-height 0.36 of the size. The
    // outline is convex, as AddConvexPolyFilled requires.
    pts[k] = ImVec2(at.x + s * (0.5f + 0.24f * std::cos(a)), at.y + s * (0.52f + 0.36f * std::sin(a)));
  }
  dl->AddConvexPolyFilled(pts, n, col);
}

void mountain(ImDrawList* dl, ImVec2 at, float s, ImU32 col) {  // two peaks
  auto p = [&](float x, float y) { return ImVec2(at.x + x * s, at.y + y * s); };
  // The taller back peak rises to 0.24 and the smaller front one to 0.42. They share the baseline
  // at 0.84 and overlap between 0.42 and 0.72.
  dl->AddTriangleFilled(p(0.04f, 0.84f), p(0.38f, 0.24f), p(0.72f, 0.84f), col);
  dl->AddTriangleFilled(p(0.42f, 0.84f), p(0.68f, 0.42f), p(0.96f, 0.84f), col);
}

void diagonal_arrow(ImDrawList* dl, ImVec2 at, float s, ImU32 col) {  // lower left to upper right, both heads
  auto p = [&](float x, float y) { return ImVec2(at.x + x * s, at.y + y * s); };
  const ImVec2 a = p(0.18f, 0.82f), b = p(0.82f, 0.18f);
  dl->AddLine(a, b, col, std::fmax(1.0f, s * 0.1f));
  // Each head is a filled triangle with its tip on one end of the line. The head at b spans (0.5,
  // 0.2) to (0.8, 0.5).
  dl->AddTriangleFilled(b, p(0.5f, 0.2f), p(0.8f, 0.5f), col);
  dl->AddTriangleFilled(a, p(0.2f, 0.5f), p(0.5f, 0.8f), col);
}

}  // namespace

void draw_icon(ImDrawList* dl, Icon icon, ImVec2 centre, float size, ImU32 col) {
  // One grid unit is size / 14, so the -7..7 grid spans the size: size 14 gives u = 1.
  const Pen p{dl, centre, size / 14.0f, col};
  // Top-left corner of the size-wide square around centre: centre (100, 50) with size 20 gives
  // (90, 40).
  const ImVec2 corner(centre.x - size * 0.5f, centre.y - size * 0.5f);
  // There is no default, so an Icon value outside the listed cases draws nothing.
  switch (icon) {
    case Icon::Eye: eye(p); break;
    case Icon::Lock: lock(p, false); break;
    case Icon::Unlock: lock(p, true); break;
    case Icon::Wastebasket: wastebasket(p); break;
    case Icon::Folder: folder(p); break;
    case Icon::Label: label(p); break;
    case Icon::TwoSquares: two_squares(p); break;
    case Icon::Clipboard: clipboard(dl, corner, size, col); break;
    case Icon::Pin: pin(dl, corner, size, col); break;
    case Icon::TestTube: test_tube(dl, corner, size, col); break;
    case Icon::Pill: pill(dl, corner, size, col); break;
    case Icon::MovieCamera: movie_camera(dl, corner, size, col); break;
    case Icon::FourCorners: four_corners(dl, corner, size, col); break;
    case Icon::UprightEllipse: upright_ellipse(dl, corner, size, col); break;
    case Icon::Mountain: mountain(dl, corner, size, col); break;
    case Icon::DiagonalArrow: diagonal_arrow(dl, corner, size, col); break;
  }
}

// A square of one text-line height plus the horizontal frame padding on both sides, for example 13
// + 2 × 4 = 21 points.
float icon_only_button_width() { return ImGui::GetTextLineHeight() + 2.0f * ImGui::GetStyle().FramePadding.x; }

bool icon_only_button(const char* id, Icon icon) {
  const float h = ImGui::GetTextLineHeight();
  // Zero vertical padding keeps the button one text line tall. The pop right after Button keeps
  // the change away from later widgets.
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(ImGui::GetStyle().FramePadding.x, 0.0f));
  const bool pressed = ImGui::Button(id, ImVec2(icon_only_button_width(), h));
  ImGui::PopStyleVar();
  // The icon is painted after Button so it lies over the button's background, centred on the
  // rectangle the button just received. Its size is 85% of the line height, for example 11.05 for
  // a 13-point line.
  const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
  draw_icon(ImGui::GetWindowDrawList(), icon, ImVec2((a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f), h * 0.85f,
            ImGui::GetColorU32(ImGuiCol_Text));
  return pressed;
}

}  // namespace kvx::ui
