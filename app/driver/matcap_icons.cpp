// The shading selector's nine icons: a lit sphere per shading mode, drawn on the
// CPU once. The looks are simplified from the viewport shader's shading modes.
#include <cmath>

#include <fmt/format.h>
#include <glm/geometric.hpp>

#include "base/colour.h"
#include "base/numeric.h"
#include "driver/driver.h"

namespace kvx {

namespace {

using glm::vec3;

constexpr uint32_t ICON = MATCAP_ICON_SIZE;
constexpr float DISC = 0.92f;  // r² of the disc's rim

const vec3 L1(-0.43967876f, 0.63509154f, 0.63509154f);  // normalised (-0.45, 0.65, 0.65)
const vec3 H(-0.24313611f, 0.3511966f, 0.9041824f);     // normalised L1 + (0, 0, 1)
const vec3 L2(0.7171372f, -0.35856858f, 0.5976143f);    // normalised (0.6, -0.3, 0.5)

// Clamps negative values to zero, so a surface facing away from a light gets none of it; the alpha
// ramp reuses it for pixels just inside the rim.
float pos(float v) { return std::fmax(v, 0.0f); }

// Returns a linear colour that srgb_byte converts later. Modes 0 to 7 each have their own look,
// and mode 8 or any larger value falls to the default, which maps the normal from [-1, 1] into [0,
// 1]. In mode 0, x splits the sphere into a left and a right base colour.
vec3 shade(uint32_t mode, float x, const vec3& n) {
  const float ndl = pos(glm::dot(n, L1));
  const float ndh = pos(glm::dot(n, H));
  const float ndl2 = pos(glm::dot(n, L2));
  // Grows towards the silhouette as n.z falls: n.z = 1 gives 0, and n.z = 0.5 gives 0.125.
  const float rim = std::pow(1.0f - pos(n.z), 3.0f);
  // The y component of the view direction (0, 0, 1) reflected about n, which modes 3 and 4 turn
  // into horizon-like bands.
  const float ry = 2.0f * n.z * n.y;
  auto highlight = [ndh](float k) { return std::pow(ndh, k); };
  switch (mode) {
    case 0: {
      const vec3 base = x < 0 ? vec3(0.82f, 0.48f, 0.22f) : vec3(0.28f, 0.56f, 0.85f);
      return base * (0.28f + 0.82f * ndl) + vec3(0.45f * highlight(36));
    }
    case 1: {
      const float d = 0.28f + 0.85f * ndl + 0.18f * ndl2;
      return vec3(0.58f, 0.21f, 0.14f) * d + vec3(0.16f * highlight(24)) + vec3(0.18f, 0.08f, 0.06f) * rim;
    }
    case 2: {
      const float d = 0.30f + 0.82f * ndl + 0.15f * ndl2;
      return vec3(0.52f, 0.53f, 0.55f) * d + vec3(0.15f * highlight(28)) + vec3(0.14f * rim);
    }
    case 3: {
      // t ramps from 0 at ry = -0.08 to 1 at ry = 0.08.
      const float t = clampf((ry + 0.08f) / 0.16f, 0.0f, 1.0f);
      return vec3(0.75f * t + 0.15f + 1.1f * std::exp(-10.0f * std::fabs(ry - 0.35f)) +
                  0.45f * std::exp(-8.0f * std::fabs(ry + 0.25f)));
    }
    case 4: {
      const float t = clampf((ry + 0.1f) / 0.3f, 0.0f, 1.0f);
      return vec3(1.0f, 0.74f, 0.28f) * (0.65f * t + 0.25f + 1.2f * highlight(42));
    }
    case 5:
      return vec3(0.88f, 0.89f, 0.91f) * (0.35f + 0.65f * ndl) + vec3(0.75f * highlight(96)) + vec3(0.18f * rim);
    case 6:
      return vec3(0.16f, 0.56f, 0.38f) * (0.35f + 0.75f * ndl) + vec3(0.35f, 0.85f, 0.55f) * (0.75f * rim) +
             vec3(0.45f * highlight(52));
    case 7:
      return vec3(0.09f, 0.10f, 0.12f) * (0.4f + 0.7f * ndl) + vec3(0.55f, 0.72f, 1.0f) * (0.95f * rim) +
             vec3(0.35f * highlight(48));
    default:
      return n * 0.5f + vec3(0.5f);
  }
}

// Highlights can push a channel above 1, so the value is clamped after rounding and saturates at
// 255.
uint8_t srgb_byte(float linear) {
  const float e = linear_to_srgb(linear);
  return static_cast<uint8_t>(clampf(std::round(e * 255.0f), 0.0f, 255.0f));
}

}  // namespace

ui::Image matcap_icon_image(uint32_t mode) {
  ui::Image img;
  img.width = img.height = ICON;
  // Zero-filled, so pixels outside the disc stay fully transparent.
  img.rgba.assign(size_t{ICON} * ICON * 4, 0);
  for (uint32_t j = 0; j < ICON; ++j) {
    for (uint32_t i = 0; i < ICON; ++i) {
      // Pixel centres mapped to [-1, 1], with y flipped so that row 0 is the top. For example, i =
      // 0 gives x = 0.5 / 44 * 2 - 1 ≈ -0.977.
      const float x = (static_cast<float>(i) + 0.5f) / static_cast<float>(ICON) * 2.0f - 1.0f;
      const float y = 1.0f - (static_cast<float>(j) + 0.5f) / static_cast<float>(ICON) * 2.0f;
      const float r2 = x * x + y * y;
      if (r2 > DISC) continue;
      // Unit length, since x² + y² + (DISC - r²) = DISC before the division by √DISC.
      const vec3 n = vec3(x, y, std::sqrt(DISC - r2)) / std::sqrt(DISC);
      const vec3 c = shade(mode, x, n);
      uint8_t* px = &img.rgba[(size_t{j} * ICON + i) * 4];
      px[0] = srgb_byte(c.x);
      px[1] = srgb_byte(c.y);
      px[2] = srgb_byte(c.z);
      // A soft edge about one pixel wide at the rim; alpha stays linear.
      const float a = 16.0f * (DISC - r2);
      px[3] = a > 1.0f ? 255 : static_cast<uint8_t>(clampf(std::round(255.0f * pos(a)), 0.0f, 255.0f));
    }
  }
  return img;
}

void make_matcap_icons(App& app, const ui::Frame& f) {
  // Called on every frame; the early return makes the textures once, and each texture's index is
  // its shading mode.
  if (!app.matcap_icons.empty()) return;
  for (uint32_t m = 0; m < MATCAP_ICON_COUNT; ++m)
    app.matcap_icons.push_back(f.make_texture(fmt::format("matcap_icon_{}", m), matcap_icon_image(m)));
}

}  // namespace kvx
