// The renderer in GL: what a frame draws where, the upload handshake, buffer
// growth, the shader cache, the device's limits (buffers read, loop
// iterations run) and the GL state the interface finds afterwards.
#include <stdlib.h>

#include <array>
#include <cmath>
#include <string>

#include "app/viewport/gl/gl_fixture.h"
#include "core/ir/scene_builder.h"
#include "demo/scenes.h"
#include "eval/eval.h"
#include "scene/factories.h"
#include "shell/framing.h"
#include "viewport/renderer.h"

namespace kvx::test::renderer {
namespace {

constexpr int W = 96, H = 64;

struct Frame {
  std::shared_ptr<const Program> program;
  ViewportCallback cb;
};

Settings one_sample() {
  Settings s;
  s.aa_samples = 1;
  return s;
}

Frame frame_of(const Document& doc, uint64_t generation, ViewRect rect = {{0, 0}, {W, H}},
               const Settings& settings = one_sample()) {
  Frame f;
  f.program = std::make_shared<const Program>(compiled(doc));
  const Program& p = *f.program;
  f.cb.code = std::make_shared<const std::vector<Instr>>(p.code);
  f.cb.fields = std::make_shared<const std::vector<float>>(p.fields);
  f.cb.decals = std::make_shared<const std::vector<DecalGpu>>(p.decals);
  f.cb.decal_pixels = std::make_shared<const std::vector<uint32_t>>(p.decal_pixels);
  f.cb.surface_grids = std::make_shared<const std::vector<SurfaceGridGpu>>();
  f.cb.program_generation = generation;
  static const Environment env;
  f.cb.uniforms = build_uniforms(UniformInputs{.camera = settings.camera,
                                               .viewport = rect,
                                               .pixels_per_point = 1.0f,
                                               .program = p,
                                               .instruction_count = static_cast<uint32_t>(p.code.size()),
                                               .settings = settings,
                                               .environment = env});
  return f;
}

using Rgba = std::array<uint8_t, 4>;

class ViewportRendererGl : public GlTest {
 protected:
  OffscreenTarget* target = nullptr;
  ui::CallbackResources resources;

  void SetUp() override {
    GlTest::SetUp();
    target = new OffscreenTarget(W, H);
    ASSERT_TRUE(target->complete());
    resources.insert(std::make_shared<ViewportRenderer>());
    clear();
  }
  void TearDown() override {
    delete target;
    GlTest::TearDown();
  }
  ViewportRenderer& renderer() { return *resources.get<ViewportRenderer>(); }

  static void clear() {
    glDisable(GL_SCISSOR_TEST);
    glClearColor(1, 0, 1, 1);  // magenta: never a colour of the scene
    glClear(GL_COLOR_BUFFER_BIT);
  }
  void draw(const ViewportCallback& cb, ui::PaintRect rect = {0, 0, W, H, W, H, 1.0f}) {
    cb.prepare(resources);
    cb.paint(rect, resources);
    glFinish();
  }
  // A pixel, counted from the top-left corner.
  static Rgba pixel(int x, int y) {
    Rgba p{};
    glReadPixels(x, H - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p.data());
    return p;
  }
  static bool magenta(const Rgba& p) { return p[0] == 255 && p[1] == 0 && p[2] == 255; }
  // The sky's lower colour all over, as when nothing can be drawn.
  static bool shows_nothing() {
    const Rgba corner = pixel(0, 0);
    for (auto [x, y] : {std::pair{W / 2, H / 2}, {W / 3, H / 2}, {2 * W / 3, H / 3}, {W - 1, H - 1}})
      if (pixel(x, y) != corner) return false;
    return !magenta(corner);
  }
};

// The default settings (two samples a pixel, shadows, occlusion), the camera
// framed on the scene, then orbited by `yaw` radians.
Frame framed_frame_of(const Document& doc, uint64_t generation, float yaw = 0) {
  const Program p = compiled(doc);
  Settings settings;
  if (const auto box = scene_bounds(p)) frame_camera_on_box(settings.camera, FrameBox{box->min, box->max});
  settings.camera.yaw += yaw;
  return frame_of(doc, generation, {{0, 0}, {W, H}}, settings);
}

TEST_F(ViewportRendererGl, DrawsTheSceneOverTheBackground) {
  Frame f = frame_of(default_scene(), 1);
  draw(f.cb);
  ASSERT_EQ(renderer().error, "");
  EXPECT_EQ(renderer().uploaded_generation, 1u);
  EXPECT_EQ(renderer().shader_builds, 1u);
  // The top-left corner sees the sky; the centre sees the orange body or the
  // yellow dome: more red than blue, unlike the grey sky and grid.
  const Rgba sky = pixel(0, 0), centre = pixel(W / 2, H / 2);
  EXPECT_FALSE(magenta(sky));
  EXPECT_NEAR(sky[0], sky[2], 12);
  EXPECT_GT(centre[0], centre[2] + 30);
  // The sky's colour is the gradient of the uniforms, encoded to sRGB by the shader.
  EXPECT_EQ(sky[3], 255);
}

TEST_F(ViewportRendererGl, PaintStaysInsideItsRectangleAndRestoresTheState) {
  Frame f = frame_of(default_scene(), 1, {{0, 0}, {W, H}});
  glViewport(1, 2, 3, 4);
  glScissor(5, 6, 7, 8);
  glDisable(GL_SCISSOR_TEST);
  glEnable(GL_BLEND);
  glActiveTexture(GL_TEXTURE0);
  // The rectangle the interface gives: the right half, cut by a panel.
  draw(f.cb, ui::PaintRect{W / 2, 0, W / 2, H, W, H, 1.0f});
  GLint viewport[4], scissor[4], active = 0, program = -1;
  glGetIntegerv(GL_VIEWPORT, viewport);
  glGetIntegerv(GL_SCISSOR_BOX, scissor);
  glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
  glGetIntegerv(GL_CURRENT_PROGRAM, &program);
  EXPECT_EQ(std::vector<GLint>(viewport, viewport + 4), (std::vector<GLint>{1, 2, 3, 4}));
  EXPECT_EQ(std::vector<GLint>(scissor, scissor + 4), (std::vector<GLint>{5, 6, 7, 8}));
  EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
  EXPECT_TRUE(glIsEnabled(GL_BLEND));
  EXPECT_EQ(active, GL_TEXTURE0);
  EXPECT_EQ(program, 0);
  glDisable(GL_BLEND);
  for (int y : {0, H / 2, H - 1}) {
    EXPECT_TRUE(magenta(pixel(W / 2 - 1, y))) << y;
    EXPECT_FALSE(magenta(pixel(W / 2, y))) << y;
  }
  // Pixels keep their place in the whole viewport: the right half drawn alone
  // matches the same half of a full draw.
  const Rgba half = pixel(3 * W / 4, H / 2);
  clear();
  draw(f.cb);
  EXPECT_EQ(pixel(3 * W / 4, H / 2), half);
}

TEST_F(ViewportRendererGl, UploadsTheProgramOnlyWhenItsGenerationChanges) {
  Frame startup = frame_of(default_scene(), 1);
  draw(startup.cb);
  const Rgba before = pixel(W / 2, H / 2);
  // Another program's arrays under the same generation are not uploaded.
  Document ball;
  ball.nodes.push_back(sphere(ball, 12, {0, 0, 15}));
  Frame other = frame_of(ball, 1);
  ViewportCallback swapped = startup.cb;
  swapped.code = other.cb.code;
  clear();
  draw(swapped);
  EXPECT_EQ(pixel(W / 2, H / 2), before);
  EXPECT_EQ(renderer().shader_builds, 1u);
  // A new generation uploads them, with their own shader (no Csg, sphere only).
  swapped.program_generation = 2;
  swapped.uniforms.sel.z = static_cast<uint32_t>(other.cb.code->size());
  clear();
  draw(swapped);
  EXPECT_NE(pixel(W / 2, H / 2), before);
  EXPECT_EQ(renderer().uploaded_generation, 2u);
  EXPECT_EQ(renderer().shader_builds, 2u);
  // Back to the first program: its shader comes from the cache.
  startup.cb.program_generation = 3;
  clear();
  draw(startup.cb);
  EXPECT_EQ(pixel(W / 2, H / 2), before);
  EXPECT_EQ(renderer().shader_builds, 2u);
}

TEST_F(ViewportRendererGl, GrowsBuffersForALargerProgram) {
  // 120 spheres in a row: more than the 256 instructions the code buffer starts with.
  Document row;
  std::vector<Node> balls;
  for (int i = 0; i < 120; ++i) balls.push_back(sphere(row, 0.4f, {float(i % 12) - 6, float(i / 12) - 5, 15}));
  row.nodes.push_back(group(row, std::move(balls)));
  Frame f = frame_of(row, 1);
  ASSERT_GT(f.cb.code->size(), 256u);
  const uint64_t rebuilds = renderer().binding_rebuilds;
  draw(f.cb);
  EXPECT_EQ(renderer().error, "");
  EXPECT_EQ(renderer().capacities[BufferSlot::Code], grown_capacity(f.cb.code->size()));
  EXPECT_EQ(renderer().binding_rebuilds, rebuilds + 2);  // the first set, then the grown one
  // The last sphere, at the far end of the code, is drawn: the whole program was read.
  EXPECT_FALSE(magenta(pixel(W / 2, H / 2)));
  Frame small = frame_of(default_scene(), 2);
  draw(small.cb);
  EXPECT_EQ(renderer().capacities[BufferSlot::Code], grown_capacity(f.cb.code->size()));
  EXPECT_EQ(renderer().binding_rebuilds, rebuilds + 2);
}

// A device that reads fewer instructions than the program holds: the viewport
// says so and shows no scene, rather than a picture of the program's first part.
TEST_F(ViewportRendererGl, AProgramPastTheDeviceLimitIsReportedNotDrawn) {
  renderer().limits.texture_buffer_texels = 100 * CODE_TEXELS_PER_INSTRUCTION;
  Document row;
  std::vector<Node> balls;
  for (int i = 0; i < 120; ++i) balls.push_back(sphere(row, 0.4f, {float(i % 12) - 6, float(i / 12) - 5, 15}));
  row.nodes.push_back(group(row, std::move(balls)));
  Frame big = frame_of(row, 1);
  ASSERT_GT(big.cb.code->size(), 100u);
  draw(big.cb);
  EXPECT_EQ(renderer().error, "scene too large for this graphics device: " + std::to_string(big.cb.code->size()) +
                                  " instructions (at most 100)");
  // The viewport shows the sky's lower colour all over, as when the shader fails.
  const Rgba centre = pixel(W / 2, H / 2), corner = pixel(0, 0);
  EXPECT_FALSE(magenta(centre));
  EXPECT_EQ(centre, corner);
  EXPECT_EQ(renderer().traced_frames, 0u);

  // A program that fits is drawn again and the message goes.
  Frame small = frame_of(default_scene(), 2);
  ASSERT_LE(small.cb.code->size(), 100u);
  clear();
  draw(small.cb);
  EXPECT_EQ(renderer().error, "");
  EXPECT_EQ(renderer().traced_frames, 1u);
  EXPECT_NE(pixel(W / 2, H / 2), corner);

  // Surface grids past a storage block are reported the same way, every frame.
  renderer().limits.storage_block_bytes = 2 * sizeof(SurfaceGridGpu);
  ViewportCallback grids = small.cb;
  grids.surface_grids = std::make_shared<const std::vector<SurfaceGridGpu>>(3, SurfaceGridGpu{});
  draw(grids);
  EXPECT_EQ(renderer().error, "scene too large for this graphics device: 3 surface grids (at most 2)");
  draw(small.cb);
  EXPECT_EQ(renderer().error, "");
}

TEST_F(ViewportRendererGl, TheDriversLoopLimitIsMeasured) {
  const std::string name = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  const uint64_t n = gl::measure_loop_iterations();
  // llvmpipe ends an invocation's loops after 65,535 iterations in all.
  if (name.find("llvmpipe") != std::string::npos) {
    EXPECT_EQ(n, 65535u);
  }
  EXPECT_GT(n, 0u);
  draw(frame_of(default_scene(), 1).cb);
  EXPECT_EQ(renderer().limits.loop_iterations, n);
}

// A picture some of whose pixels ran their loops past a lowered limit (so
// the driver would have ended them early and drawn them wrong) is named and
// not shown, nor traced again while nothing changes; a small scene is drawn
// again and the message goes.
TEST_F(ViewportRendererGl, APicturePastALoweredLoopLimitIsNamedNotShown) {
  renderer().limits.loop_iterations = 3000;
  Frame big = framed_frame_of(sphere_group_scene(120), 1);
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
  one.nodes.push_back(sphere(one, 10));
  draw(framed_frame_of(one, 2).cb);
  EXPECT_EQ(renderer().error, "");
  EXPECT_EQ(renderer().cut_pixels, 0u);
  EXPECT_NE(pixel(W / 2, H / 2), pixel(0, 0));
}

// Once a picture passed the loop limit, a new view (orbiting, zooming) is
// traced first in small windows about where it cut pixels: cut there too,
// the message stands and the whole picture is not traced. A view the window does
// not decide is traced whole, shown when it is within the limit, and a new
// view after that is traced whole at once.
TEST_F(ViewportRendererGl, ANewViewOfAPicturePastTheLoopLimitIsCheckedWhereItPassedIt) {
  renderer().limits.loop_iterations = 3000;
  Frame big = framed_frame_of(sphere_group_scene(120), 1);
  draw(big.cb);
  ASSERT_EQ(renderer().error, loop_limit_message(3000));
  EXPECT_EQ(renderer().traced_frames, 1u);
  EXPECT_EQ(renderer().spot_traces, 0u);

  ViewportCallback turned = big.cb;
  for (uint64_t step = 1; step <= 3; ++step) {
    SCOPED_TRACE(testing::Message() << "orbit step " << step);
    // About a degree a step, as a drag orbits.
    turned = framed_frame_of(sphere_group_scene(120), 1, 0.016f * float(step)).cb;
    clear();
    draw(turned);
    EXPECT_EQ(renderer().traced_frames, 1u);
    EXPECT_EQ(renderer().spot_traces, step);
    EXPECT_EQ(renderer().error, loop_limit_message(3000));
    EXPECT_GT(renderer().cut_pixels, 0u);
    EXPECT_TRUE(shows_nothing());
  }
  draw(turned);  // the same view again: nothing traced
  EXPECT_EQ(renderer().spot_traces, 3u);
  EXPECT_EQ(renderer().traced_frames, 1u);
  {
    // Traced whole by a renderer that knows nothing before, the view is cut too.
    ui::CallbackResources fresh;
    fresh.insert(std::make_shared<ViewportRenderer>());
    fresh.get<ViewportRenderer>()->limits.loop_iterations = 3000;
    turned.prepare(fresh);
    turned.paint(ui::PaintRect{0, 0, W, H, W, H, 1.0f}, fresh);
    glFinish();
    EXPECT_EQ(fresh.get<ViewportRenderer>()->traced_frames, 1u);
    EXPECT_EQ(fresh.get<ViewportRenderer>()->error, loop_limit_message(3000));
  }

  // A program within the limit: the windows pass (the cut region's centre,
  // its lowest and highest pixel), the whole picture is traced and shown.
  Document one;
  one.nodes.push_back(sphere(one, 10));
  Frame small = framed_frame_of(one, 2);
  draw(small.cb);
  const uint64_t windows = renderer().spot_traces;
  EXPECT_GT(windows, 3u);
  EXPECT_LE(windows, 6u);
  EXPECT_EQ(renderer().traced_frames, 2u);
  EXPECT_EQ(renderer().error, "");
  EXPECT_EQ(renderer().cut_pixels, 0u);
  EXPECT_NE(pixel(W / 2, H / 2), pixel(0, 0));
  ViewportCallback small_turned = small.cb;
  small_turned.uniforms.sel.w ^= FLAG_GRID;
  draw(small_turned);
  EXPECT_EQ(renderer().spot_traces, windows);
  EXPECT_EQ(renderer().traced_frames, 3u);
}

TEST_F(ViewportRendererGl, TheEnvironmentLowersTheLoopLimit) {
  const Frame big = framed_frame_of(sphere_group_scene(120), 1);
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
    big.cb.prepare(gpu.resources);
    big.cb.paint(ui::PaintRect{0, 0, W, H, W, H, 1.0f}, gpu.resources);
    glFinish();
    const ViewportRenderer& r = *gpu.resources.get<ViewportRenderer>();
    EXPECT_EQ(r.limits.loop_iterations, c.lowered ? 3000u : gl::measure_loop_iterations());
    EXPECT_EQ(r.error, c.lowered ? loop_limit_message(3000) : "");
  }
}

// One group of 2,700 spheres: at the driver's own limit some pixels' loops
// are ended early, and the viewport says so rather than show blocks of a
// wrong picture.
TEST_F(ViewportRendererGl, AGroupPastTheDriversOwnLoopLimitIsNamed) {
  const uint64_t limit = gl::measure_loop_iterations();
  if (limit == gl::NO_LOOP_LIMIT) GTEST_SKIP() << "the driver ends no loops";
  draw(framed_frame_of(sphere_group_scene(2700), 1).cb);
  EXPECT_EQ(renderer().error, loop_limit_message(limit));
  EXPECT_GT(renderer().cut_pixels, 0u);
  EXPECT_TRUE(shows_nothing());
}

TEST_F(ViewportRendererGl, KeepsThePictureWhileNothingItDependsOnChanges) {
  Frame f = frame_of(default_scene(), 1);
  draw(f.cb);
  const Rgba centre = pixel(W / 2, H / 2);
  clear();
  draw(f.cb);  // a frame of the interface alone
  EXPECT_EQ(renderer().traced_frames, 1u);
  EXPECT_EQ(pixel(W / 2, H / 2), centre);  // shown again all the same
  ViewportCallback changed = f.cb;
  changed.uniforms.sel.w ^= FLAG_GRID;
  draw(changed);
  EXPECT_EQ(renderer().traced_frames, 2u);
  SurfaceGridGpu grid{};
  changed.surface_grids = std::make_shared<const std::vector<SurfaceGridGpu>>(1, grid);
  draw(changed);
  draw(changed);
  EXPECT_EQ(renderer().traced_frames, 3u);
  changed.program_generation = 2;  // a new program
  draw(changed);
  EXPECT_EQ(renderer().traced_frames, 4u);
  changed.always_trace = true;
  draw(changed);
  draw(changed);
  EXPECT_EQ(renderer().traced_frames, 6u);
}

TEST_F(ViewportRendererGl, WithoutTheRendererNothingHappens) {
  ui::CallbackResources none;
  Frame f = frame_of(default_scene(), 1);
  f.cb.prepare(none);
  f.cb.paint(ui::PaintRect{0, 0, W, H, W, H, 1.0f}, none);
  glFinish();
  EXPECT_TRUE(magenta(pixel(W / 2, H / 2)));
}

}  // namespace
}  // namespace kvx::test::renderer
