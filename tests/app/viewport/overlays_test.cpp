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

}  // namespace
}  // namespace kvx
