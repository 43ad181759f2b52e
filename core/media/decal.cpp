// Decal pictures: read once per path, at most 256 pixels a side, packed as the
// GPU reads them. Every failure shows the built-in target instead.
#include <algorithm>
#include <cmath>

#include "base/numeric.h"
#include "media/decoders.h"
#include "media/process_cache.h"

namespace kvx {

namespace {

// Pictures wider or taller than this are shrunk to fit before packing; the icon below is drawn at
// its own fixed side.
constexpr uint32_t kMaxDecalSide = 256;
constexpr uint32_t kIconSide = 128;
constexpr uint32_t kIconColour = 0xF01EA5FFu;  // r 255, g 165, b 30, alpha 240

// Built on first use and never freed, so the cache is not destroyed at exit.
detail::ProcessCache<std::string, DecalImage>& decal_cache() {
  static auto* cache = new detail::ProcessCache<std::string, DecalImage>();
  return *cache;
}

// Rounds, then clamps to 1..256 so a very thin picture keeps at least one pixel: a 10000×10
// picture has s = 0.0256, its short side rounds to 0 and becomes 1.
uint32_t scaled_side(uint32_t side, float s) {
  uint32_t v = sat_u32(std::round(static_cast<float>(side) * s));
  return std::clamp(v, 1u, kMaxDecalSide);
}

}  // namespace

// Each pixel centre is mapped to −1..1 on both axes; pixels on the central dot, the ring or the
// two bars (limited to radii 0.32–0.96) take the icon colour, all others stay 0.
DecalImage missing_image_icon() {
  auto px = std::make_shared<std::vector<uint32_t>>(kIconSide * kIconSide, 0u);
  for (uint32_t i = 0; i < kIconSide; ++i) {
    float y = (static_cast<float>(i) + 0.5f) / 128.0f * 2.0f - 1.0f;
    for (uint32_t j = 0; j < kIconSide; ++j) {
      float x = (static_cast<float>(j) + 0.5f) / 128.0f * 2.0f - 1.0f;
      float r = std::hypot(x, y);
      bool dot = r < 0.22f;
      bool ring = 0.72f < r && r < 0.9f;
      bool arm = 0.32f < r && r < 0.96f;
      bool bar_h = std::fabs(y) < 0.08f && arm;
      bool bar_v = std::fabs(x) < 0.08f && arm;
      if (dot || ring || bar_h || bar_v) (*px)[i * kIconSide + j] = kIconColour;
    }
  }
  return {kIconSide, kIconSide, std::move(px)};
}

DecalImage decal_from_picture(const RgbaImage& picture) {
  RgbaImage img;
  const RgbaImage* src = &picture;
  // Only oversized pictures are resampled, with s set by the longer side: 1024×512 gives s = 0.25
  // and a 256×128 result.
  if (picture.w > kMaxDecalSide || picture.h > kMaxDecalSide) {
    float s = std::fmin(256.0f / static_cast<float>(std::max(picture.w, picture.h)), 1.0f);
    img = resize_rgba(picture, scaled_side(picture.w, s), scaled_side(picture.h, s), ResampleFilter::Lanczos3);
    src = &img;
  }
  uint32_t w = src->w, h = src->h;
  auto px = std::make_shared<std::vector<uint32_t>>(static_cast<size_t>(w) * h);
  for (uint32_t y = 0; y < h; ++y) {
    // The file's top row becomes the last stored row.
    const uint8_t* row = src->rgba.data() + static_cast<size_t>(y) * w * 4;
    uint32_t* dst = px->data() + static_cast<size_t>(h - 1 - y) * w;
    for (uint32_t x = 0; x < w; ++x) {
      const uint8_t* p = row + x * 4;
      // Byte order in each word is red in the low byte up to alpha in the high byte.
      dst[x] = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
               (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
    }
  }
  return {w, h, std::move(px)};
}

DecalImage prepare_decal_image(const std::string& path) {
  // An empty path or one whose metadata cannot be read gets the icon without opening the file.
  if (path.empty() || !detail::path_has_metadata(path)) return missing_image_icon();
  std::optional<RgbaImage> picture = read_picture_file(path);
  if (!picture) return missing_image_icon();
  return decal_from_picture(*picture);
}

DecalImage load_decal_image(const std::string& path) {
  // The icon for a failed path is cached like any picture, so later calls return it without
  // reading again.
  if (std::optional<DecalImage> hit = decal_cache().find(path)) return *hit;
  DecalImage img = prepare_decal_image(path);
  decal_cache().insert(path, img);
  return img;
}

}  // namespace kvx
