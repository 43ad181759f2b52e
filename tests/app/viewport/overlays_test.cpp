// The viewport's painted overlays in a headless interface: the empty-scene hint.
#include "viewport/overlays.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "app/ui/headless_gui.h"
#include "scene/factories.h"
#include "shell/app.h"
#include "viewport/viewport.h"

namespace kvx {
namespace {

// The hint's grey; the badge and the triad labels use other colours.
constexpr ImU32 kHint = IM_COL32(140, 140, 140, 255);

// Vertices in the hint's colour: their count and horizontal centre.
struct Painted {
  int vertices = 0;
  float centre_x = 0, centre_y = 0;
};

Painted hint_of(const App& app, const ViewRect& rect) {
  test::HeadlessGui gui;
  Painted p;
  gui.frame([&](ui::Frame& f) {
    f.begin_gui();
    ImDrawList dl(ImGui::GetDrawListSharedData());
    dl._ResetForNewFrame();
    dl.PushClipRectFullScreen();
    dl.PushTextureID(ImGui::GetIO().Fonts->TexID);
    ViewportFrame vf;
    vf.rect = rect;
    vf.floor_grid_spacing = 5;
    draw_overlays(dl, app, vf);
    float lo = 1e9f, hi = -1e9f, top = 1e9f, bottom = -1e9f;
    for (const ImDrawVert& v : dl.VtxBuffer) {
      if (v.col != kHint) continue;
      ++p.vertices;
      lo = std::min(lo, v.pos.x), hi = std::max(hi, v.pos.x);
      top = std::min(top, v.pos.y), bottom = std::max(bottom, v.pos.y);
    }
    p.centre_x = 0.5f * (lo + hi);
    p.centre_y = 0.5f * (top + bottom);
  });
  return p;
}

TEST(ViewportOverlays, AnEmptySceneShowsTheHintCentredAndOnlyThen) {
  App app;
  const ViewRect rect{{220, 50}, {900, 700}};
  const Painted empty = hint_of(app, rect);
  EXPECT_GT(empty.vertices, 4 * 40);  // a quad for each of the hint's visible characters
  EXPECT_NEAR(empty.centre_x, 220 + 450, 2.0f);
  EXPECT_NEAR(empty.centre_y, 50 + 350, 2.0f);

  // Component definitions alone do not count as content; a node does.
  app.document.components.push_back(new_group_node(app.document));
  EXPECT_GT(hint_of(app, rect).vertices, 0);
  app.document.nodes.push_back(new_primitive_node(app.document, {Shape::Sphere{5}}));
  EXPECT_EQ(hint_of(app, rect).vertices, 0);
}

// One point per byte keeps the widths easy to follow.
float bytes(std::string_view t) { return static_cast<float>(t.size()); }

TEST(ViewportOverlays, TextsBreakBetweenPartsAndCutOnlyAPartTooWideAlone) {
  const std::vector<std::string> parts = {"Orthographic", "grid 5 mm", "SNAP"};
  const struct {
    float width;
    std::vector<TextLine> lines;
  } cases[] = {
      {100, {{"Orthographic, grid 5 mm, SNAP", false}}},
      {23, {{"Orthographic, grid 5 mm", false}, {"SNAP", false}}},
      {22, {{"Orthographic", false}, {"grid 5 mm, SNAP", false}}},
      {12, {{"Orthographic", false}, {"grid 5 mm", false}, {"SNAP", false}}},
      {9, {{"Orthog\u2026", true}, {"grid 5 mm", false}, {"SNAP", false}}},  // "…" is three bytes
  };
  for (const auto& c : cases) {
    const std::vector<TextLine> lines = fit_lines(parts, ", ", c.width, bytes);
    ASSERT_EQ(lines.size(), c.lines.size()) << c.width;
    for (size_t i = 0; i < lines.size(); ++i) {
      EXPECT_EQ(lines[i].text, c.lines[i].text) << c.width;
      EXPECT_EQ(lines[i].cut, c.lines[i].cut) << c.width;
    }
  }
  EXPECT_TRUE(fit_lines({}, " ", 10, bytes).empty());
}

// A viewport too narrow for even one part of the badge: the cut line shows
// the whole badge on hover, and no line reaches the shading selector.
TEST(ViewportOverlays, ACutTextShowsWholeOnHover) {
  App app;
  app.document.nodes.push_back(new_primitive_node(app.document, {Shape::Sphere{5}}));
  app.settings.camera.ortho = true;
  const ViewRect rect{{300, 50}, {250, 400}};  // 62 points beside the selector
  for (const bool over : {false, true}) {
    test::HeadlessGui gui;
    bool tip = false;
    float right = 0;
    gui.frame([&](ui::Frame& f) {
      f.begin_gui();
      ImGui::Begin("viewport");
      ViewportFrame vf;
      vf.rect = rect;
      vf.floor_grid_spacing = 5;
      vf.snap_active = true;
      if (over) vf.pointer.hover_pos = glm::vec2(rect.min.x + 14, rect.min.y + 12);
      ImDrawList& dl = *ImGui::GetWindowDrawList();
      const int before = dl.VtxBuffer.Size;
      draw_overlays(dl, app, vf);
      // The badge's corner (the triad lies at the bottom).
      for (int i = before; i < dl.VtxBuffer.Size; ++i)
        if (dl.VtxBuffer[i].pos.y < rect.min.y + 100) right = std::max(right, dl.VtxBuffer[i].pos.x);
      ImGui::End();
      for (ImGuiWindow* w : GImGui->Windows) tip |= w->Active && (w->Flags & ImGuiWindowFlags_Tooltip);
    });
    EXPECT_EQ(tip, over);
    EXPECT_LE(right, overlay_text_right(rect));
  }
}

}  // namespace
}  // namespace kvx
