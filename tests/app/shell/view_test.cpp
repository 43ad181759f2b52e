// The view commands the menus, the toolbar and the shortcuts share.
#include <gtest/gtest.h>

#include <cmath>

#include "shell/app.h"
#include "shell/view.h"

namespace kvx {
namespace {

// Each row pins a menu label and the exact yaw and pitch that a named view writes. Every label is
// padded to 20 bytes, which puts each shortcut in the same column.
TEST(CameraViews, TableOfLabelsAndAngles) {
  struct Row {
    NamedView view;
    const char* label;
    float yaw, pitch;
  };
  const Row rows[] = {
      {NamedView::Front, "Front            (1)", -1.5707964f, 0.0f},
      {NamedView::Back, "Back        (Ctrl+1)", 1.5707964f, 0.0f},
      {NamedView::Right, "Right            (3)", 0.0f, 0.0f},
      {NamedView::Left, "Left        (Ctrl+3)", 3.1415927f, 0.0f},
      {NamedView::Top, "Top              (7)", -1.5707964f, 1.5706217f},
      {NamedView::Bottom, "Bottom      (Ctrl+7)", -1.5707964f, -1.5706217f},
      {NamedView::Isometric, "Isometric 3/4    (0)", -0.9599311f, 0.4886922f},
  };
  for (const Row& r : rows) {
    // CAMERA_VIEWS is indexed by the enum's value, so the table must list the views in NamedView's
    // order.
    const CameraView& v = CAMERA_VIEWS[static_cast<size_t>(r.view)];
    EXPECT_EQ(v.label, r.label);
    EXPECT_EQ(v.label.size(), 20u) << r.label;
    // Target, distance, field of view and projection get values other than their defaults, so that
    // the checks below prove a named view writes only yaw and pitch.
    Camera c;
    c.target = {1, 2, 3};
    c.distance = 77;
    c.fov_y = 0.5f;
    c.ortho = true;
    set_camera_view(c, r.view);
    EXPECT_EQ(c.yaw, r.yaw) << r.label;  // bit for bit: "Right" writes exactly 0
    EXPECT_EQ(c.pitch, r.pitch) << r.label;
    EXPECT_EQ(c.target, glm::vec3(1, 2, 3));
    EXPECT_EQ(c.distance, 77.0f);
    EXPECT_EQ(c.fov_y, 0.5f);
    EXPECT_TRUE(c.ortho);
  }
}

TEST(CameraViews, TurningAroundTwiceAddsTwoPiWithoutWrapping) {
  Camera c;
  c.yaw = 3.0f;
  c.pitch = 0.25f;
  turn_camera_around(c);
  turn_camera_around(c);
  // Each turn adds pi to yaw, and the result is not wrapped back into a range. So 3 becomes about
  // 9.28, and the expected sum is formed in float in the same order.
  EXPECT_EQ(c.yaw, 3.0f + 3.1415927f + 3.1415927f);
  EXPECT_EQ(c.pitch, 0.25f);
}

TEST(FloorGridSpacing, AutomaticFollowsTheCameraDistanceWithinLimits) {
  // Automatic spacing is a tenth of the distance rounded down to a power of ten, kept within 0.1
  // to 10000. For example, 140 gives 10, 1200 gives 100 and 1.3e6 is held at 10000, while 0.5,
  // zero and negative distances give 0.1.
  const std::pair<float, float> cases[] = {{140, 10}, {1200, 100}, {12, 1}, {0.5f, 0.1f}, {1.3e6f, 10000},
                                           {0, 0.1f}, {-5, 0.1f}};
  for (auto [distance, spacing] : cases) {
    Settings s;
    s.grid_auto = true;
    s.grid_size = 5;
    s.camera.distance = distance;
    EXPECT_FLOAT_EQ(floor_grid_spacing(s), spacing) << distance;
  }
}

TEST(FloorGridSpacing, ManualIsTheGridSizeWithinLimits) {
  const std::pair<float, float> cases[] = {
      {5, 5}, {2.5f, 2.5f}, {0.25f, 0.25f}, {0.05f, 0.1f}, {1500, 1000}, {std::nanf(""), 0.1f}};
  for (auto [size, spacing] : cases) {
    Settings s;
    s.grid_size = size;
    s.camera.distance = 1e6f;  // ignored while automatic spacing is off
    EXPECT_FLOAT_EQ(floor_grid_spacing(s), spacing) << size;
  }
}

// There are three states: off, picking (eyedropper alone) and applying (both flags). Entering
// either active state ends placing, but leaving applying keeps placing and the copied material.
TEST(Eyedropper, SwitchAndSwatchMoveBetweenOffPickingAndApplying) {
  App app;
  app.placing = PlaceTarget{PlaceTarget::Part{"knob"}};
  app.eyedropper_apply = true;  // stale apply state while off
  toggle_eyedropper(app);       // off -> picking, placing ends
  EXPECT_TRUE(app.eyedropper);
  EXPECT_FALSE(app.eyedropper_apply);
  EXPECT_FALSE(app.placing);

  app.eyedropper_apply = true;
  app.copied_material = CopiedMaterial{{}, {0.5f, 0.5f, 0.5f}, "Sphere 3"};
  app.placing = PlaceTarget{PlaceTarget::Part{"knob"}};
  toggle_eyedropper(app);  // applying -> off; placing and the copy stay
  EXPECT_FALSE(app.eyedropper);
  EXPECT_FALSE(app.eyedropper_apply);
  EXPECT_TRUE(app.placing);
  EXPECT_TRUE(app.copied_material);

  enter_eyedropper_apply(app);  // the swatch: straight to applying
  EXPECT_TRUE(app.eyedropper);
  EXPECT_TRUE(app.eyedropper_apply);
  EXPECT_FALSE(app.placing);
}

}  // namespace
}  // namespace kvx
