// One frame's uniform block from the camera, the settings, the environment
// and the program.
#include <gtest/gtest.h>

#include <cmath>

#include <glm/matrix.hpp>

#include "core/ir/scene_builder.h"
#include "ir/compile.h"
#include "scene/factories.h"
#include "viewport/uniforms.h"

namespace kvx {
namespace {

// Inputs holds everything build_uniforms reads, with defaults that each test changes field by
// field; rect is a minimum of (260, 40) and a size of (1030, 890) in points, and ppp scales it to
// pixels.
struct Inputs {
  Settings settings;
  Environment env;
  Program program;
  ViewRect rect{{260, 40}, {1030, 890}};
  float ppp = 1.0f;
  std::optional<NodeId> selection;
  bool srgb = false;

  // The instruction, decal and surface-grid counts go straight into UniformInputs; by default
  // there are 9 instructions, no decals and no grids.
  Uniforms build(uint32_t instructions = 9, uint32_t decals = 0, uint32_t grids = 0) const {
    return build_uniforms(UniformInputs{.camera = settings.camera,
                                        .viewport = rect,
                                        .pixels_per_point = ppp,
                                        .program = program,
                                        .instruction_count = instructions,
                                        .decal_count = decals,
                                        .surface_grid_count = grids,
                                        .selection = selection,
                                        .settings = settings,
                                        .environment = env,
                                        .target_is_srgb = srgb});
  }
};

TEST(Uniforms, CameraRectAndCounts) {
  Inputs in;
  in.program = test::compiled(default_scene());
  in.ppp = 2.0f;
  const Uniforms u = in.build(9, 2, 3);
  // The rect is scaled by ppp: with ppp 2, 260 becomes 520, 40 becomes 80, 1030 becomes 2060 and
  // 890 becomes 1780, so the block holds the minimum and size in physical pixels.
  EXPECT_EQ(u.rect, glm::vec4(520, 80, 2060, 1780));
  // The counts ride in spare lanes: 3 grids in cam_pos.w, 2 decals in bounds_max.w and 9
  // instructions in sel.z.
  EXPECT_EQ(u.cam_pos.w, 3.0f);
  EXPECT_EQ(u.bounds_max.w, 2.0f);
  EXPECT_EQ(u.sel.z, 9u);
  EXPECT_NEAR(u.cam_pos.x, 63.4f, 0.05f);
  EXPECT_EQ(u.cam_right.w, 0.0f);
  // The inverse view-projection takes the screen centre at depth 1 along the view axis.
  glm::vec4 far = u.inv_view_proj * glm::vec4(0, 0, 1, 1);
  // Dividing by w finishes the unprojection; the direction from the camera to that far point must
  // be parallel to the direction to the target.
  glm::vec3 dir = glm::normalize(glm::vec3(far) / far.w - glm::vec3(u.cam_pos));
  glm::vec3 to_target = glm::normalize(in.settings.camera.target - glm::vec3(u.cam_pos));
  EXPECT_NEAR(glm::dot(dir, to_target), 1.0f, 1e-5f);
  // Perspective: pixel angle over the physical height, no orthographic size.
  EXPECT_NEAR(u.params.x, 2.0f * std::tan(in.settings.camera.fov_y / 2.0f) / 1780.0f, 1e-9f);
  EXPECT_EQ(u.params.y, 0.0f);
  EXPECT_EQ(u.highlight, SELECTION_HIGHLIGHT);
}

TEST(Uniforms, OrthographicPixelSizeAndZeroHeight) {
  Inputs in;
  in.settings.camera.ortho = true;
  in.settings.camera.distance = 100;
  in.rect.size.y = 0;  // guarded: nothing divides by zero
  const Uniforms u = in.build();
  EXPECT_EQ(u.params.x, 0.0f);
  // In orthographic mode params.y is the visible height, 2·tan(fov_y/2)·distance, and params.x is
  // 0, so a zero-height rect changes neither.
  EXPECT_NEAR(u.params.y, 2.0f * std::tan(in.settings.camera.fov_y / 2.0f) * 100.0f, 1e-3f);
}

// bounds_min.w names the kind of bounds: 0 for an empty document, 2 for a lone plane and 1 for a
// finite box. In every case bounds_max.w still carries the decal count.
TEST(Uniforms, BoundsKinds) {
  Inputs in;
  in.program = test::compiled(Document{});
  Uniforms u = in.build(1, 4);
  EXPECT_EQ(u.bounds_min, glm::vec4(0, 0, 0, 0));
  EXPECT_EQ(u.bounds_max, glm::vec4(0, 0, 0, 4));
  Document plane;
  plane.nodes.push_back(new_primitive_node(plane, Shape{Shape::Plane{}}));
  in.program = test::compiled(plane);
  u = in.build(1, 4);
  EXPECT_EQ(u.bounds_min, glm::vec4(0, 0, 0, 2));
  EXPECT_EQ(u.bounds_max, glm::vec4(0, 0, 0, 4));
  EXPECT_EQ(u.params.z, 10.0f);  // no box: the occlusion distance falls back
  in.program = test::compiled(default_scene());
  u = in.build();
  EXPECT_EQ(u.bounds_min.w, 1.0f);
  EXPECT_EQ(glm::vec3(u.bounds_min), in.program.bounds.min);
  EXPECT_EQ(glm::vec3(u.bounds_max), in.program.bounds.max);
}

TEST(Uniforms, SelectionRange) {
  Inputs in;
  const Document doc = default_scene();
  in.program = test::compiled(doc);
  // With no selection the range is [0, 0). The group covers prims [0, 3), its second child covers
  // [1, 2), and an id that was never compiled gives x equal to y.
  EXPECT_EQ(in.build().sel.x, 0u);
  EXPECT_EQ(in.build().sel.y, 0u);
  in.selection = doc.nodes[0].id;  // the group: all three prims
  EXPECT_EQ(in.build().sel.x, 0u);
  EXPECT_EQ(in.build().sel.y, 3u);
  in.selection = (*doc.nodes[0].children())[1].id;
  EXPECT_EQ(in.build().sel.x, 1u);
  EXPECT_EQ(in.build().sel.y, 2u);
  in.selection = 999999;  // not compiled: an empty range
  EXPECT_EQ(in.build().sel.x, in.build().sel.y);
}

TEST(Uniforms, Flags) {
  struct Case {
    bool grid, shadows, ao, srgb;
    uint8_t aa;
    uint32_t flags;
  };
  // FLAG_TO_SRGB is set only when the target is not sRGB. An aa value of 2 sets FLAG_AA_2X and 4
  // sets FLAG_AA_4X, while 1 and 3 set no anti-aliasing flag.
  const Case cases[] = {
      {true, true, true, false, 2, FLAG_GRID | FLAG_SHADOWS | FLAG_TO_SRGB | FLAG_AO | FLAG_AA_2X},
      {false, false, false, true, 1, 0},
      {false, false, false, true, 4, FLAG_AA_4X},
      {true, false, true, true, 3, FLAG_GRID | FLAG_AO},
  };
  for (const Case& c : cases) {
    Inputs in;
    in.settings.grid = c.grid;
    in.settings.shadows = c.shadows;
    in.settings.ao = c.ao;
    in.settings.aa_samples = c.aa;
    in.srgb = c.srgb;
    // aa is cast to int so that the uint8_t prints as a number rather than a character.
    EXPECT_EQ(in.build().sel.w, c.flags) << int(c.aa);
  }
}

TEST(Uniforms, FloorGridSpacingInParams) {
  Inputs in;
  in.settings.grid_size = 2.5f;
  // With grid_auto off, params.w is grid_size as given; with it on, the spacing comes from the
  // camera's distance.
  EXPECT_EQ(in.build().params.w, 2.5f);
  in.settings.grid_auto = true;  // 140 mm away: 10
  EXPECT_EQ(in.build().params.w, 10.0f);
}

TEST(Uniforms, EnvironmentAndShadingMode) {
  Inputs in;
  in.program = test::compiled(default_scene());
  in.env.fog = false;
  in.env.studio_reflections = false;
  in.env.exposure = 1.5f;
  in.env.light_follows_camera = false;
  in.env.light_azimuth = 90;
  in.env.light_elevation = 0;
  in.env.light_intensity = 2;
  in.env.fog_height_falloff = -3;
  in.settings.matcap_mode = 12;
  Uniforms u = in.build();
  // fog_color.w is the fog switch, sky_top.w the studio-reflections switch, sky_bottom.w the
  // exposure and light_dir.w the intensity. An azimuth of 90 at elevation 0 points the light along
  // +Y.
  EXPECT_EQ(u.fog_color.w, 0.0f);
  EXPECT_EQ(u.sky_top.w, 0.0f);
  EXPECT_EQ(u.sky_bottom.w, 1.5f);
  EXPECT_NEAR(u.light_dir.x, 0.0f, 1e-6f);
  EXPECT_NEAR(u.light_dir.y, 1.0f, 1e-6f);
  EXPECT_EQ(u.light_dir.w, 2.0f);
  EXPECT_EQ(u.env_params, glm::vec4(in.env.ambient, 0, 0, 8));  // mode above 8 shades as 8
  in.env.fog = true;
  in.env.fog_distance = 0.5f;  // a fog distance below 1 acts as 1
  in.env.studio_reflections = true;
  in.env.light_follows_camera = true;
  u = in.build();
  EXPECT_EQ(u.fog_color.w, 1.0f);
  EXPECT_EQ(u.sky_top.w, 1.0f);
  // env_params.z is 1 when the light follows the camera and 0 when it does not.
  EXPECT_EQ(u.env_params.z, 1.0f);
  // The occlusion distance: 6 % of the box diagonal.
  const glm::vec3 d = in.program.bounds.max - in.program.bounds.min;
  EXPECT_NEAR(u.params.z, 0.06f * glm::length(d), 1e-4f);
}

}  // namespace
}  // namespace kvx
