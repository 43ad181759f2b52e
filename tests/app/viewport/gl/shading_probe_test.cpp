// Single shading features probed on tiny offscreen frames: the pixel at the
// centre looks straight at a sphere's front (its normal towards the viewer).
#include <array>

#include "app/viewport/gl/gl_fixture.h"
#include "core/ir/scene_builder.h"
#include "scene/factories.h"
#include "viewport/renderer.h"

namespace kvx::test::probe {
namespace {

constexpr int W = 48, H = 40;
using Rgba = std::array<uint8_t, 4>;

class ShadingProbe : public GlTest {
 protected:
  Document doc;
  Settings settings;
  std::shared_ptr<const Program> program;

  void SetUp() override {
    GlTest::SetUp();
    Node ball = new_primitive_node(doc, {Shape::Sphere{10}});
    ball.color = {0.8f, 0.3f, 0.2f};
    doc.nodes.push_back(std::move(ball));
    settings.aa_samples = 1;
    settings.camera.target = {0, 0, 0};
    settings.camera.distance = 60;
  }

  Uniforms uniforms() {
    program = std::make_shared<const Program>(compiled(doc));
    return build_uniforms(UniformInputs{.camera = settings.camera,
                                        .viewport = ViewRect{{0, 0}, {float(W), float(H)}},
                                        .pixels_per_point = 1.0f,
                                        .program = *program,
                                        .instruction_count = static_cast<uint32_t>(program->code.size()),
                                        .settings = settings,
                                        .environment = doc.environment});
  }

  // The whole frame, rows from the bottom.
  std::vector<uint8_t> draw(const Uniforms& u) {
    OffscreenTarget target(W, H);
    EXPECT_TRUE(target.complete());
    ui::CallbackResources resources;
    resources.insert(std::make_shared<ViewportRenderer>());
    ViewportCallback cb;
    cb.code = std::make_shared<const std::vector<Instr>>(program->code);
    cb.fields = std::make_shared<const std::vector<float>>(program->fields);
    cb.decals = std::make_shared<const std::vector<DecalGpu>>();
    cb.decal_pixels = std::make_shared<const std::vector<uint32_t>>();
    cb.surface_grids = std::make_shared<const std::vector<SurfaceGridGpu>>();
    cb.program_generation = 1;
    cb.uniforms = u;
    cb.prepare(resources);
    cb.paint(ui::PaintRect{0, 0, W, H, W, H, 1.0f}, resources);
    glFinish();
    EXPECT_EQ(resources.get<ViewportRenderer>()->error, "");
    std::vector<uint8_t> px(size_t(W) * H * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    return px;
  }
  static Rgba centre(const std::vector<uint8_t>& px) {
    const size_t i = (size_t(H / 2) * W + W / 2) * 4;
    return {px[i], px[i + 1], px[i + 2], px[i + 3]};
  }
};

TEST_F(ShadingProbe, SurfaceNormalsMatcapShowsAFrontFaceAsHalfHalfOne) {
  settings.matcap_mode = 8;
  const Rgba c = centre(draw(uniforms()));
  // (0.5, 0.5, 1.0) encoded to sRGB: 188, 188, 255.
  EXPECT_NEAR(c[0], 188, 3);
  EXPECT_NEAR(c[1], 188, 3);
  EXPECT_EQ(c[2], 255);
  // Exposure and materials play no part in a matcap.
  doc.environment.exposure = 0;
  doc.nodes[0].material.emission = 3;
  EXPECT_EQ(centre(draw(uniforms())), c);
}

TEST_F(ShadingProbe, ExposureZeroTurnsALitSurfaceBlack) {
  const Rgba lit = centre(draw(uniforms()));
  EXPECT_GT(lit[0], 60);
  doc.environment.exposure = 0;
  doc.nodes[0].material.emission = 2;  // emission is exposed too
  const Rgba c = centre(draw(uniforms()));
  EXPECT_EQ(c[0], 0);
  EXPECT_EQ(c[1], 0);
  EXPECT_EQ(c[2], 0);
}

TEST_F(ShadingProbe, FogOfDistanceZeroLeavesTheFrameUntouched) {
  const std::vector<uint8_t> clear = draw(uniforms());
  doc.environment.fog = true;
  doc.environment.fog_color = {0.9f, 0.1f, 0.1f};
  Uniforms u = uniforms();
  ASSERT_GT(u.fog_color.w, 0.0f);
  EXPECT_NE(draw(u), clear);  // fog on: the frame changes
  u.fog_color.w = 0;
  EXPECT_EQ(draw(u), clear);
}

// Orthographic rays start far behind the eye; fog and the floor grid's fade
// count from the eye plane, so the orthographic view looks like the
// perspective one along the view axis instead of drowning in fog.
TEST_F(ShadingProbe, OrthographicViewFogsLikeThePerspectiveOne) {
  doc.environment.fog = true;
  doc.environment.fog_distance = 400;
  doc.environment.fog_color = {0.1f, 0.1f, 0.9f};
  settings.grid = false;
  const Rgba perspective = centre(draw(uniforms()));
  settings.camera.ortho = true;
  const Rgba ortho = centre(draw(uniforms()));
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(ortho[k], perspective[k], 4) << k;
  // The ball keeps its own colour under the thin fog (the fog colour is 89, 89, 249).
  EXPECT_LT(perspective[2], 200);
  // Fog still grows with distance there: a fog distance of 20 mm greys the ball.
  doc.environment.fog_distance = 20;
  const Rgba thick = centre(draw(uniforms()));
  EXPECT_GT(thick[2], ortho[2] + 30);
}

TEST_F(ShadingProbe, OrthographicViewShowsTheFloorGrid) {
  auto changed_by_grid = [&] {
    settings.grid = false;
    const std::vector<uint8_t> off = draw(uniforms());
    settings.grid = true;
    const std::vector<uint8_t> on = draw(uniforms());
    int changed = 0;
    for (size_t i = 0; i < on.size(); i += 4)
      changed += std::abs(int(on[i]) - int(off[i])) + std::abs(int(on[i + 1]) - int(off[i + 1])) > 24;
    return changed;
  };
  const int perspective = changed_by_grid();
  settings.camera.ortho = true;
  const int ortho = changed_by_grid();
  EXPECT_GT(perspective, W * H / 20);
  EXPECT_GT(ortho, W * H / 20);
}

}  // namespace
}  // namespace kvx::test::probe
