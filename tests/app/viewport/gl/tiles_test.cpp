// The viewport in tiles with their own programs draws the picture of the
// whole program: every demo scene, traced both ways by the renderer, agrees
// to within a level or two of llvmpipe's rounding (the stress scene's tiles
// hold Empty steps its whole program lacks); an unchanged frame neither
// traces nor plans again.
#include <stdlib.h>

#include <algorithm>
#include <cstdlib>

#include "app/viewport/gl/gl_fixture.h"
#include "shell/app.h"
#include "support/demo_app.h"
#include "support/temp_dir.h"
#include "viewport/renderer.h"
#include "viewport/viewport.h"

namespace kvx::test::tiles {
namespace {

constexpr int W = 320, H = 260;

struct SceneCase {
  const char* name;
  const char* variable;
  const char* value = "1";
};
void PrintTo(const SceneCase& s, std::ostream* os) { *os << s.name; }

class TiledPicture : public GlTest, public ::testing::WithParamInterface<SceneCase> {
 protected:
  TempDir dir;

  App start(const SceneCase& s) { return start_demo_app(dir.path, s.variable, s.value); }


  static std::vector<uint8_t> read_picture() {
    std::vector<uint8_t> px(size_t(W) * H * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    return px;
  }
};

TEST_P(TiledPicture, MatchesTheWholeProgramsPicture) {
  App app = start(GetParam());
  ASSERT_FALSE(app.compile_error);
  OffscreenTarget target(W, H);
  ASSERT_TRUE(target.complete());
  ui::CallbackResources resources;
  resources.insert(std::make_shared<ViewportRenderer>());
  ViewportRenderer& r = *resources.get<ViewportRenderer>();
  ViewportCallback cb = viewport_callback(app, ViewRect{{0, 0}, {float(W), float(H)}}, 1.0f);
  cb.always_trace = false;  // as outside a screenshot run
  const ui::PaintRect rect{0, 0, W, H, W, H, 1.0f};

  r.tiled = false;
  cb.prepare(resources);
  cb.paint(rect, resources);
  glFinish();
  ASSERT_EQ(r.error, "");
  const std::vector<uint8_t> whole = read_picture();
  EXPECT_EQ(r.tile_plans, 0u);

  r.tiled = true;
  cb.prepare(resources);
  cb.paint(rect, resources);
  glFinish();
  ASSERT_EQ(r.error, "");
  const std::vector<uint8_t> tiled = read_picture();
  EXPECT_EQ(r.tile_plans, 1u);
  EXPECT_EQ(r.traced_frames, 2u);
  EXPECT_GT(r.tile_code_size, cb.code->size());  // the tiles' programs are in use
  EXPECT_LT(r.tile_march, 0.5 * double(cb.code->size()));

  int worst = 0;
  size_t differing = 0;
  for (size_t i = 0; i < whole.size(); ++i) {
    const int d = std::abs(int(whole[i]) - int(tiled[i]));
    worst = std::max(worst, d);
    differing += d > 0;
  }
  EXPECT_LE(worst, 2) << differing << " channels differ";

  // An idle frame: the kept picture, no trace and no new plan.
  cb.prepare(resources);
  cb.paint(rect, resources);
  EXPECT_EQ(r.traced_frames, 2u);
  EXPECT_EQ(r.tile_plans, 1u);
  // The camera turns: a new plan and a new trace.
  app.settings.camera.yaw += 0.2f;
  ViewportCallback turned = viewport_callback(app, ViewRect{{0, 0}, {float(W), float(H)}}, 1.0f);
  turned.always_trace = false;
  turned.prepare(resources);
  turned.paint(rect, resources);
  EXPECT_EQ(r.traced_frames, 3u);
  EXPECT_EQ(r.tile_plans, 2u);
}

INSTANTIATE_TEST_SUITE_P(Scenes, TiledPicture,
                         ::testing::Values(SceneCase{"insets", "KVX_INSETS"}, SceneCase{"showcase", "KVX_SHOWCASE"},
                                           SceneCase{"media", "KVX_MEDIA"}, SceneCase{"curved", "KVX_CURVED"},
                                           SceneCase{"texture", "KVX_TEX"}, SceneCase{"grid", "KVX_GRID"},
                                           SceneCase{"stress64", "KVX_STRESS", "64"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kvx::test::tiles
