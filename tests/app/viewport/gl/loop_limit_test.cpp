// The driver's loop limit: it is measured once, and a picture some of whose
// pixels ran their loops past it (so the driver ended them early and they
// came out wrong) is not shown: the viewport names the limit instead, with
// the limit lowered (by the renderer's setting or KVX_SHADER_LOOP_LIMIT) and
// at the driver's own; a picture within it is shown.
#include <stdlib.h>

#include <array>
#include <string>

#include "app/viewport/gl/gl_fixture.h"
#include "demo/scenes.h"
#include "eval/eval.h"
#include "ir/compile.h"
#include "shell/framing.h"
#include "viewport/renderer.h"

namespace kvx::test {
namespace {

constexpr int W = 48, H = 32;

struct Frame {
  std::shared_ptr<const Program> program;
  ViewportCallback cb;
};

// The default settings (two samples a pixel, shadows, occlusion), the camera
// framed on the scene.
Frame frame_of(const Document& doc, uint64_t generation) {
  Frame f;
  f.program = std::make_shared<const Program>(compile_document(doc).value());
  const Program& p = *f.program;
  f.cb.code = std::make_shared<const std::vector<Instr>>(p.code);
  f.cb.fields = std::make_shared<const std::vector<float>>(p.fields);
  f.cb.program_generation = generation;
  Settings settings;
  if (const auto box = scene_bounds(p)) frame_camera_on_box(settings.camera, FrameBox{box->min, box->max});
  f.cb.uniforms = build_uniforms(UniformInputs{.camera = settings.camera,
                                               .viewport = ViewRect{{0, 0}, {W, H}},
                                               .pixels_per_point = 1.0f,
                                               .program = p,
                                               .instruction_count = static_cast<uint32_t>(p.code.size()),
                                               .settings = settings,
                                               .environment = doc.environment});
  return f;
}

using Rgba = std::array<uint8_t, 4>;

class LoopLimitGl : public GlTest {
 protected:
  OffscreenTarget* target = nullptr;
  ui::CallbackResources resources;

  void SetUp() override {
    GlTest::SetUp();
    target = new OffscreenTarget(W, H);
    ASSERT_TRUE(target->complete());
    resources.insert(std::make_shared<ViewportRenderer>());
  }
  void TearDown() override {
    delete target;
    GlTest::TearDown();
  }
  ViewportRenderer& renderer() { return *resources.get<ViewportRenderer>(); }

  static void draw(const ViewportCallback& cb, ui::CallbackResources& res) {
    glDisable(GL_SCISSOR_TEST);
    glClearColor(1, 0, 1, 1);  // magenta: never a colour of the scene
    glClear(GL_COLOR_BUFFER_BIT);
    cb.prepare(res);
    cb.paint(ui::PaintRect{0, 0, W, H, W, H, 1.0f}, res);
    glFinish();
  }
  void draw(const ViewportCallback& cb) { draw(cb, resources); }
  static Rgba pixel(int x, int y) {
    Rgba p{};
    glReadPixels(x, H - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p.data());
    return p;
  }
  // The sky's lower colour all over, as when nothing can be drawn.
  static bool shows_nothing() {
    const Rgba corner = pixel(0, 0);
    for (auto [x, y] : {std::pair{W / 2, H / 2}, {W / 3, H / 2}, {2 * W / 3, H / 3}, {W - 1, H - 1}})
      if (pixel(x, y) != corner) return false;
    return !(corner[0] == 255 && corner[1] == 0 && corner[2] == 255);
  }
};

TEST_F(LoopLimitGl, TheDriversLimitIsMeasured) {
  const std::string name = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  const uint64_t n = gl::measure_loop_iterations();
  // llvmpipe ends an invocation's loops after 65,535 iterations in all.
  if (name.find("llvmpipe") != std::string::npos) EXPECT_EQ(n, 65535u);
  EXPECT_GT(n, 0u);
  draw(frame_of(default_scene(), 1).cb);
  EXPECT_EQ(renderer().limits.loop_iterations, n);
}

// A row of spheres whose pixels run more loop iterations than a lowered
// limit: named, not shown, not traced again while nothing changes; a small
// scene is drawn again and the message goes.
TEST_F(LoopLimitGl, APicturePastALoweredLimitIsNamedNotShown) {
  renderer().limits.loop_iterations = 3000;
  Frame big = frame_of(sphere_group_scene(120), 1);
  draw(big.cb);
  EXPECT_EQ(renderer().limits.loop_iterations, 3000u);
  EXPECT_EQ(renderer().error, loop_limit_message(3000));
  EXPECT_GT(renderer().cut_pixels, 0u);
  EXPECT_TRUE(shows_nothing());
  EXPECT_EQ(renderer().traced_frames, 1u);
  draw(big.cb);  // a frame of the interface alone
  EXPECT_EQ(renderer().traced_frames, 1u);
  EXPECT_EQ(renderer().error, loop_limit_message(3000));
  EXPECT_TRUE(shows_nothing());

  Document one;
  Node ball = new_primitive_node(one, Shape{Shape::Sphere{10}});
  one.nodes.push_back(std::move(ball));
  Frame small = frame_of(one, 2);
  draw(small.cb);
  EXPECT_EQ(renderer().error, "");
  EXPECT_EQ(renderer().cut_pixels, 0u);
  EXPECT_NE(pixel(W / 2, H / 2), pixel(0, 0));
}

TEST_F(LoopLimitGl, TheEnvironmentLowersTheLimit) {
  const Frame big = frame_of(sphere_group_scene(120), 1);
  struct Case {
    const char* value;
    bool lowered;
  };
  for (const Case& c : {Case{"3000", true}, Case{"3000x", false}, Case{"0", false}}) {
    SCOPED_TRACE(c.value);
    ::setenv("KVX_SHADER_LOOP_LIMIT", c.value, 1);
    ui::GpuState gpu;
    create_viewport_renderer(gpu);
    ::unsetenv("KVX_SHADER_LOOP_LIMIT");
    draw(big.cb, gpu.resources);
    const ViewportRenderer& r = *gpu.resources.get<ViewportRenderer>();
    EXPECT_EQ(r.limits.loop_iterations, c.lowered ? 3000u : gl::measure_loop_iterations());
    EXPECT_EQ(r.error, c.lowered ? loop_limit_message(3000) : "");
  }
}

// One group of 2,700 spheres: at the driver's own limit some pixels' loops
// are ended early, and the viewport says so rather than show blocks of a
// wrong picture.
TEST_F(LoopLimitGl, AGroupPastTheDriversOwnLimitIsNamed) {
  const uint64_t limit = gl::measure_loop_iterations();
  if (limit == gl::NO_LOOP_LIMIT) GTEST_SKIP() << "the driver ends no loops";
  draw(frame_of(sphere_group_scene(2700), 1).cb);
  EXPECT_EQ(renderer().error, loop_limit_message(limit));
  EXPECT_GT(renderer().cut_pixels, 0u);
  EXPECT_TRUE(shows_nothing());
}

}  // namespace
}  // namespace kvx::test
