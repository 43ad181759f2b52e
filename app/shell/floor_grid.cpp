#include <cmath>

#include "shell/app.h"

namespace kvx {

float floor_grid_spacing(const Settings& s) {
  float step = 0, upper = 0;
  if (s.grid_auto) {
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
