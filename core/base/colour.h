#pragma once
// The sRGB transfer curve. Node colours are stored linear; screens, pictures,
// exported files and the colour picker speak sRGB. Both directions clamp to
// [0, 1] first, and NaN gives 0.
#include <cmath>

namespace kvx {

inline float linear_to_srgb(float linear) {
  const float v = std::fmin(std::fmax(linear, 0.0f), 1.0f);
  return v <= 0.0031308f ? 12.92f * v : 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f;
}

inline float srgb_to_linear(float srgb) {
  const float v = std::fmin(std::fmax(srgb, 0.0f), 1.0f);
  return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
}

}  // namespace kvx
