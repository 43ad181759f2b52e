// Procedural surface textures: a PackedTexture word turns into a pattern value
// at the local point, which darkens or lightens the base colour and varies the
// roughness.
#include <cmath>

#include "base/numeric.h"
#include "eval/eval.h"
#include "eval/fmath.h"

namespace kvx {

using namespace evalmath;

namespace {

// Pattern value and plank seam (0 away from plank edges) at pattern point p.
struct Pattern {
  float pat = 0;
  float seam = 0;
};

Pattern pattern(uint32_t kind, float scale, const glm::vec3& p) {
  const float x = p.x, y = p.y, z = p.z;
  switch (kind) {
    case 1: {  // Wood
      float warp = 4.5f * fbm3({0.18f * x, 0.18f * y, 0.05f * z});
      float rings = 0.5f * sinf(kTwoPi * (0.65f * len2(x, y) + warp)) + 0.5f;
      float fibres = value_noise3({1.6f * x, 1.6f * y, 0.12f * z});
      return {0.72f * rings + 0.28f * fibres, 0.0f};
    }
    case 2: {  // WoodPlanks: barrel staves round local Z
      float staves = clampf(14.0f * scale, 6.0f, 48.0f);
      float sf = (atan2f(y, x) / kTwoPi + 0.5f) * staves;
      float id = std::floor(sf);
      float edge = 2.0f * std::fabs(frac(sf) - 0.5f);
      float seam = clampf((edge - 0.9f) / 0.1f, 0.0f, 1.0f);
      float seed = hash31({id, 3.7f, 1.3f});
      float g = 19.0f * seed;
      float warp = 3.8f * fbm3({0.22f * (x + g), 0.22f * (y + g), 0.06f * (z + g)});
      float rings = 0.5f * sinf(4.2f * (0.4f * x + 0.4f * y + warp)) + 0.5f;
      float tint = 0.78f + 0.44f * seed;
      return {(0.7f * rings + 0.3f) * tint * (1.0f - 0.85f * seam), seam};
    }
    case 3:  // BrushedMetal: streaks along local X
      return {0.65f * value_noise3({0.12f * x, 3.5f * y, 3.5f * z}) +
                  0.35f * value_noise3({0.06f * x, 9.0f * y, 9.0f * z}),
              0.0f};
    case 4: {  // CarbonWeave: 2 × 2 twill
      float u = 1.4f * x + 0.35f * z;
      float v = 1.4f * y + 1.4f * z;
      uint32_t sum = static_cast<uint32_t>(sat_i32(std::floor(u))) + static_cast<uint32_t>(sat_i32(std::floor(v)));
      if ((sum & 2u) == 0) return {0.25f + 0.75f * sinf(kPi * frac(u)), 0.0f};
      return {0.15f + 0.55f * sinf(kPi * frac(v)), 0.0f};
    }
    case 5:  // Concrete
      return {0.65f * fbm3({0.35f * x, 0.35f * y, 0.35f * z}) +
                  0.35f * value_noise3({2.2f * x, 2.2f * y, 2.2f * z}),
              0.0f};
    case 6: {  // Checker: cubes of 4 pattern units
      uint32_t c = static_cast<uint32_t>(sat_i32(std::floor(x * 0.25f))) +
                   static_cast<uint32_t>(sat_i32(std::floor(y * 0.25f))) +
                   static_cast<uint32_t>(sat_i32(std::floor(z * 0.25f)));
      return {(c & 1u) == 0 ? 0.95f : 0.18f, 0.0f};
    }
    default:  // Knurled, and the unused codes 8..15
      return {powf(std::fabs(sinf(1.5f * (x + y + z)) * sinf(1.5f * (x - y + z))), 0.6f), 0.0f};
  }
}

}  // namespace

TextureParams decode_texture(uint32_t packed) {
  TextureParams t;
  t.kind = packed & 15u;
  t.strength = static_cast<float>((packed >> 4) & 255u) / 255.0f;
  t.scale = static_cast<float>((packed >> 12) & 4095u) * 0.01f;
  t.rough_var = static_cast<float>((packed >> 24) & 255u) / 255.0f;
  return t;
}

SurfaceSample eval_surface_texture(uint32_t packed, const glm::vec3& q, const glm::vec3& base_col,
                                   float base_rough) {
  TextureParams t = decode_texture(packed);
  if (t.kind == 0) return {base_col, base_rough};
  // + 0 folds −0 into +0: a zero scale then gives the origin everywhere, and
  // the plank angle (atan2 tells the zeros apart) does not flip on y = 0.
  Pattern pt = pattern(t.kind, t.scale, {t.scale * q.x + 0.0f, t.scale * q.y + 0.0f, t.scale * q.z + 0.0f});

  float dark_f = 0.28f + 0.12f * (1.0f - pt.seam);
  float pc = clampf(pt.pat, 0.0f, 1.0f);
  SurfaceSample out;
  for (int i = 0; i < 3; ++i) {
    float dark = base_col[i] * dark_f;
    float light = fmn(1.22f * base_col[i], 1.0f);
    float tex = mix(dark, light, pc);
    out.col[i] = mix(base_col[i], tex, t.strength);
  }
  out.rough = clampf(base_rough + (0.5f - pt.pat) * t.rough_var * 0.55f + 0.25f * pt.seam, 0.02f, 1.0f);
  return out;
}

}  // namespace kvx
