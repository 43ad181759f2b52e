#pragma once
// Pictures and sampled fields behind decals, photo reliefs and 3D text. Every
// loader here never fails: a problem yields the built-in substitute. Results are
// shared, immutable and cached for the life of the process.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kvx {

// A sampled 2-D field of w × h f32, bottom row first, each row left to right.
struct FieldGrid {
  uint32_t w = 0, h = 0;
  std::shared_ptr<const std::vector<float>> samples;
};

// A prepared decal picture: RGBA8 words (r in bits 0-7), bottom row first.
struct DecalImage {
  uint32_t w = 0, h = 0;
  std::shared_ptr<const std::vector<uint32_t>> pixels;
};

// One decal instance as the GPU reads it (80 bytes).
struct DecalGpu {
  float inv0[4];
  float inv1[4];
  float inv2[4];
  float params[4];
  uint32_t info[4];
};
static_assert(sizeof(DecalGpu) == 80);

DecalImage load_decal_image(const std::string& path);
DecalImage missing_image_icon();
FieldGrid load_relief_field(const std::string& image_path, bool invert, float contrast, uint32_t smooth,
                            float fade_edges);
FieldGrid text_field(const std::string& text, const std::string& font);

}  // namespace kvx
