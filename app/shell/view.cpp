/*
 * Named camera views come from one table indexed by NamedView; the file also holds the eyedropper
 * switches and the floor grid step.
 */
#include "shell/view.h"

#include <cmath>

#include "base/numeric.h"
#include "shell/app.h"

namespace kvx {

namespace {
constexpr float PI = 3.1415927f;
constexpr float HALF_PI = 1.5707964f;
constexpr float NEAR_POLE = 1.5706217f;  // 89.99°
}  // namespace

// The order must match NamedView's enumerators, since set_camera_view indexes this table by the
// enum's value.
const std::array<CameraView, 7> CAMERA_VIEWS = {{
    {"Front            (1)", -HALF_PI, 0.0f},
    {"Back        (Ctrl+1)", HALF_PI, 0.0f},
    {"Right            (3)", 0.0f, 0.0f},
    {"Left        (Ctrl+3)", PI, 0.0f},
    {"Top              (7)", -HALF_PI, NEAR_POLE},
    {"Bottom      (Ctrl+7)", -HALF_PI, -NEAR_POLE},
    {"Isometric 3/4    (0)", -0.9599311f, 0.4886922f},
}};

void set_camera_view(Camera& camera, NamedView view) {
  const CameraView& v = CAMERA_VIEWS[static_cast<size_t>(view)];
  camera.yaw = v.yaw;
  camera.pitch = v.pitch;
}

// Each call adds π, so turning twice gives 2π more than the start rather than the original value.
void turn_camera_around(Camera& camera) { camera.yaw += PI; }

void toggle_eyedropper(App& app) {
  app.eyedropper = !app.eyedropper;
  app.eyedropper_apply = false;
  if (app.eyedropper) app.placing.reset();
}

// Unlike toggling, this never turns the eyedropper off.
void enter_eyedropper_apply(App& app) {
  app.eyedropper = true;
  app.eyedropper_apply = true;
  app.placing.reset();
}

float floor_grid_spacing(const Settings& s) {
  float step = 0, upper = 0;
  if (s.grid_auto) {
    // For a distance of 500, log10(41.67) = 1.62 floors to 1, giving 10 mm. For 0.5, log10(0.0417)
    // floors to -2, giving 0.01, which the clamp raises to 0.1.
    step = std::pow(10.0f, std::floor(std::log10(std::fmax(s.camera.distance, 0.1f) / 12.0f)));
    upper = 10000.0f;
  } else {
    step = s.grid_size;
    upper = 1000.0f;
  }
  // fmax/fmin: a NaN spacing (a hand-edited store) gives the lower limit.
  return std::fmin(std::fmax(step, 0.1f), upper);
}

}  // namespace kvx
