// The visual regression suite: each built-in scene of the screenshot runs is
// started as a screenshot run would start it (scene, selection, settings,
// framing), traced by the viewport renderer into a small offscreen picture and
// compared with a reviewed picture under tests/data/golden. The tolerance lets
// llvmpipe's differences between machines pass (a few levels here and there)
// and fails a missing feature (grid lines, a texture, glass, a part).
//
// KVX_WRITE_GOLDEN=<folder> writes the pictures there instead, for review.
#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "app/viewport/gl/gl_fixture.h"
#include "shell/app.h"
#include "support/demo_app.h"
#include "support/temp_dir.h"
#include "ui/image.h"
#include "viewport/renderer.h"
#include "viewport/viewport.h"

namespace kvx::test::golden {
namespace {

namespace fs = std::filesystem;

// About the aspect of the screenshot window's viewport.
constexpr int W = 400, H = 340;

struct SceneCase {
  const char* name;      // the golden picture's file stem
  const char* variable;  // the screenshot variable that chooses the scene
  const char* value;
};
constexpr SceneCase kScenes[] = {
    {"texture", "KVX_TEX", "1"},     {"grid", "KVX_GRID", "1"},         {"curved", "KVX_CURVED", "1"},
    {"media", "KVX_MEDIA", "1"},     {"insets", "KVX_INSETS", "1"},     {"showcase", "KVX_SHOWCASE", "1"},
    {"stress", "KVX_STRESS", "16"},
};

void PrintTo(const SceneCase& s, std::ostream* os) { *os << s.name; }

struct Difference {
  double mean = 0;        // mean absolute difference per colour channel, in levels
  double far_share = 0;   // share of pixels where a channel differs by more than 48 levels
};

Difference compare(const ui::Image& a, const ui::Image& b) {
  Difference d;
  const size_t pixels = static_cast<size_t>(a.width) * a.height;
  uint64_t sum = 0, far = 0;
  for (size_t i = 0; i < pixels; ++i) {
    int worst = 0;
    for (int c = 0; c < 3; ++c) {
      const int delta = std::abs(int(a.rgba[4 * i + c]) - int(b.rgba[4 * i + c]));
      sum += static_cast<uint64_t>(delta);
      worst = std::max(worst, delta);
    }
    if (worst > 48) ++far;
  }
  d.mean = static_cast<double>(sum) / (3.0 * static_cast<double>(pixels));
  d.far_share = static_cast<double>(far) / static_cast<double>(pixels);
  return d;
}

class DemoSceneGolden : public GlTest, public ::testing::WithParamInterface<SceneCase> {
 protected:
  TempDir dir;

  // The App of a screenshot run with the scene's variable set.
  App start(const SceneCase& s) { return start_demo_app(dir.path, s.variable, s.value); }


  ui::Image render(const App& app) {
    OffscreenTarget target(W, H);
    EXPECT_TRUE(target.complete());
    ui::CallbackResources resources;
    resources.insert(std::make_shared<ViewportRenderer>());
    glDisable(GL_SCISSOR_TEST);
    glClearColor(1, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    const ViewportCallback cb = viewport_callback(app, ViewRect{{0, 0}, {float(W), float(H)}}, 1.0f);
    cb.prepare(resources);
    cb.paint(ui::PaintRect{0, 0, W, H, W, H, 1.0f}, resources);
    glFinish();
    EXPECT_EQ(resources.get<ViewportRenderer>()->error, "");
    ui::Image img{W, H, std::vector<uint8_t>(size_t(W) * H * 4)};
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, img.rgba.data());
    // GL rows run from the bottom; pictures from the top.
    for (int y = 0; y < H / 2; ++y)
      std::swap_ranges(img.rgba.begin() + y * W * 4, img.rgba.begin() + (y + 1) * W * 4,
                       img.rgba.begin() + (H - 1 - y) * W * 4);
    return img;
  }
};

TEST_P(DemoSceneGolden, MatchesTheReviewedPicture) {
  const SceneCase& s = GetParam();
  App app = start(s);
  ASSERT_FALSE(app.compile_error) << *app.compile_error;
  const ui::Image got = render(app);

  if (const char* out = ::getenv("KVX_WRITE_GOLDEN")) {
    ASSERT_TRUE(ui::write_png(fs::path(out) / (std::string(s.name) + ".png"), got).ok());
    GTEST_SKIP() << "written for review";
  }
  const fs::path golden = fs::path(KVX_TEST_DATA) / "golden" / (std::string(s.name) + ".png");
  std::ifstream in(golden, std::ios::binary);
  ASSERT_TRUE(in) << "missing " << golden;
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  auto want = ui::decode_image(bytes);
  ASSERT_TRUE(want.ok());
  ASSERT_EQ(want->width, uint32_t(W));
  ASSERT_EQ(want->height, uint32_t(H));

  const Difference d = compare(got, *want);
  EXPECT_LE(d.mean, 1.5) << s.name;
  EXPECT_LE(d.far_share, 0.004) << s.name;
  if (HasFailure()) (void)ui::write_png(fs::path(::testing::TempDir()) / (std::string(s.name) + "-got.png"), got);
}

INSTANTIATE_TEST_SUITE_P(Scenes, DemoSceneGolden, ::testing::ValuesIn(kScenes),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kvx::test::golden
