// The floor grid spacing the viewport draws and the toolbar shows.
#include <gtest/gtest.h>

#include <cmath>

#include "shell/app.h"

namespace kvx {
namespace {

TEST(FloorGridSpacing, AutomaticFollowsTheCameraDistanceWithinLimits) {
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

}  // namespace
}  // namespace kvx
