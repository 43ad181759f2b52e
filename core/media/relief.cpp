// Relief fields: 128 × 128 heights from a picture's brightness, smoothed and
// faded at the edges, cached by path and rounded settings.
#include <cmath>
#include <functional>

#include "base/numeric.h"
#include "media/decoders.h"
#include "media/process_cache.h"

namespace kvx {

namespace {

// Builds 128 × 128 height fields and keeps them for the process. The cache key rounds contrast and
// fade to hundredths and caps smoothing at 8. On a miss, build_relief_field starts from an emblem,
// from the picture's brightness, or from zeros when the picture does not read, then smooths and
// then fades the edges. No lock is held while building, so two threads missing one key both build
// and the later insert stays.
constexpr uint32_t kSide = 128;
constexpr size_t kCount = static_cast<size_t>(kSide) * kSide;
constexpr uint32_t kMaxSmoothPasses = 8;

struct ReliefKeyHash {
  size_t operator()(const ReliefKey& k) const {
    size_t h = std::hash<std::string>()(k.image_path);
    auto mix = [&h](uint64_t v) { h ^= std::hash<uint64_t>()(v) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2); };
    mix(k.invert);
    mix(static_cast<uint32_t>(k.contrast));
    mix(k.smooth);
    mix(static_cast<uint32_t>(k.fade));
    return h;
  }
};

detail::ProcessCache<ReliefKey, FieldGrid, ReliefKeyHash>& relief_cache() {
  static auto* cache = new detail::ProcessCache<ReliefKey, FieldGrid, ReliefKeyHash>();
  return *cache;
}

float smoothstep01(float e) { return e * e * (3.0f - 2.0f * e); }

}  // namespace

// Settings that round alike share a key: contrast 1.234 and 1.2349 both give 123, and smooth 12
// gives 8. A field cached for one of them is returned for the other.
ReliefKey relief_key(const std::string& image_path, bool invert, float contrast, uint32_t smooth, float fade_edges) {
  return {image_path, invert, sat_i32(std::round(contrast * 100.0f)), std::min(smooth, kMaxSmoothPasses),
          sat_i32(std::round(fade_edges * 100.0f))};
}

std::vector<float> relief_emblem(bool invert) {
  std::vector<float> f(kCount);
  for (uint32_t i = 0; i < kSide; ++i) {
    float y = (static_cast<float>(i) + 0.5f) / 128.0f * 2.0f - 1.0f;
    for (uint32_t j = 0; j < kSide; ++j) {
      float x = (static_cast<float>(j) + 0.5f) / 128.0f * 2.0f - 1.0f;
      float m = std::fmin(std::fabs(x) + std::fabs(y), 1.15f * std::hypot(x, y));
      float height = std::pow(clampf(1.0f - 1.15f * m, 0.0f, 1.0f), 0.6f);
      f[i * kSide + j] = invert ? 1.0f - height : height;
    }
  }
  return f;
}

std::vector<float> relief_from_picture(const RgbaImage& picture, bool invert, float contrast) {
  RgbaImage img = resize_rgba(picture, kSide, kSide, ResampleFilter::Triangle);
  // A NaN contrast counts as the lowest one rather than poisoning the field.
  float c = std::fmin(std::fmax(contrast, 0.2f), 4.0f);
  std::vector<float> f(kCount);
  for (uint32_t y = 0; y < kSide; ++y) {
    const uint8_t* row = img.rgba.data() + static_cast<size_t>(y) * kSide * 4;
    float* dst = f.data() + static_cast<size_t>(kSide - 1 - y) * kSide;  // top row last
    for (uint32_t x = 0; x < kSide; ++x) {
      const uint8_t* p = row + x * 4;
      // Opaque mid grey 128 gives l ≈ 0.502, and with contrast 2 the height is (0.502 − 0.5)·2 +
      // 0.5 ≈ 0.504. Opaque white gives 1.5, clamped to 1. A fully transparent pixel gives 0
      // whatever its colour.
      float l = (0.299f * p[0] + 0.587f * p[1] + 0.114f * p[2]) / 255.0f;
      float v = l * static_cast<float>(p[3]) / 255.0f;  // (l·A)/255, in that order
      if (invert) v = 1.0f - v;
      dst[x] = clampf((v - 0.5f) * c + 0.5f, 0.0f, 1.0f);
    }
  }
  return f;
}

// Each pass runs a [1, 2, 1]/4 blur along rows into tmp, then along columns back into f. At the
// borders the edge value repeats, so the weights still sum to 1 and a constant field stays
// constant. f must hold kCount values.
void relief_smooth(std::vector<float>& f, uint32_t passes) {
  passes = std::min(passes, kMaxSmoothPasses);
  std::vector<float> tmp(kCount);
  auto at = [](uint32_t k, int d) { return static_cast<uint32_t>(std::clamp<int>(static_cast<int>(k) + d, 0, kSide - 1)); };
  for (uint32_t pass = 0; pass < passes; ++pass) {
    for (uint32_t i = 0; i < kSide; ++i) {
      const float* row = f.data() + i * kSide;
      for (uint32_t j = 0; j < kSide; ++j)
        tmp[i * kSide + j] = (row[at(j, -1)] + 2.0f * row[j] + row[at(j, 1)]) * 0.25f;
    }
    for (uint32_t i = 0; i < kSide; ++i) {
      for (uint32_t j = 0; j < kSide; ++j)
        f[i * kSide + j] = (tmp[at(i, -1) * kSide + j] + 2.0f * tmp[i * kSide + j] + tmp[at(i, 1) * kSide + j]) * 0.25f;
    }
  }
}

void relief_fade_edges(std::vector<float>& f, float fade) {
  float fr = std::fmin(std::fmax(fade, 0.0f), 0.5f);  // NaN fades nothing
  // A fade below 0.0025 of the side, under a third of a cell, leaves the field as it is.
  if (!(fr > 0.0025f)) return;
  float weight[kSide];
  for (uint32_t k = 0; k < kSide; ++k) {
    float t = (static_cast<float>(k) + 0.5f) / 128.0f;
    // With fr = 0.25, k = 0 has t ≈ 0.0039, e = 0.0156 and a weight of about 0.0007, while each k
    // from 32 to 95 gets weight 1. A corner cell takes the product of its row and column weights.
    float e = clampf(std::fmin(t / fr, (1.0f - t) / fr), 0.0f, 1.0f);
    weight[k] = smoothstep01(e);
  }
  for (uint32_t i = 0; i < kSide; ++i)
    for (uint32_t j = 0; j < kSide; ++j) f[i * kSide + j] *= weight[j] * weight[i];
}

FieldGrid build_relief_field(const std::string& image_path, bool invert, float contrast, uint32_t smooth,
                             float fade_edges) {
  std::vector<float> f;
  if (!detail::path_has_metadata(image_path)) {
    f = relief_emblem(invert);
  } else if (std::optional<RgbaImage> picture = read_picture_file(image_path)) {
    f = relief_from_picture(*picture, invert, contrast);
  } else {
    f.assign(kCount, 0.0f);  // unreadable: a flat field
  }
  relief_smooth(f, smooth);
  relief_fade_edges(f, fade_edges);
  return {kSide, kSide, std::make_shared<const std::vector<float>>(std::move(f))};
}

FieldGrid load_relief_field(const std::string& image_path, bool invert, float contrast, uint32_t smooth,
                            float fade_edges) {
  ReliefKey key = relief_key(image_path, invert, contrast, smooth, fade_edges);
  // find returns a copy taken under its lock, and the build runs with no lock held, so other
  // lookups go on meanwhile.
  if (std::optional<FieldGrid> hit = relief_cache().find(key)) return *hit;
  FieldGrid grid = build_relief_field(image_path, invert, contrast, smooth, fade_edges);
  relief_cache().insert(std::move(key), grid);
  return grid;
}

}  // namespace kvx
