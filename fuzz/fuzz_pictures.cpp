// Feeds arbitrary bytes through every picture decoder the way a picture file
// reaches them (by extension), then through the decal and relief preparation.
#include <cstddef>
#include <cstdint>
#include <span>

#include "media/media.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> bytes(data, size);
  // A lower pixel cap than a picture file gets keeps every run quick under the
  // sanitizers; the code paths are the same.
  constexpr uint64_t kMaxPixels = 1u << 22;
  for (const char* ext : {"png", "jpg", "webp", "bmp", "ico"}) {
    std::optional<kvx::RgbaImage> img = kvx::decode_picture_as(bytes, ext, kMaxPixels);
    if (!img) continue;
    uint64_t pixels = static_cast<uint64_t>(img->w) * img->h;
    if (img->w == 0 || img->h == 0 || pixels > kMaxPixels || img->rgba.size() != pixels * 4)
      __builtin_trap();
    kvx::DecalImage decal = kvx::decal_from_picture(*img);
    if (decal.w == 0 || decal.w > 256 || decal.h == 0 || decal.h > 256 ||
        decal.pixels->size() != static_cast<size_t>(decal.w) * decal.h)
      __builtin_trap();
    std::vector<float> relief = kvx::relief_from_picture(*img, false, 1.0f);
    for (float v : relief)
      if (!(v >= 0.0f && v <= 1.0f)) __builtin_trap();
  }
  (void)kvx::decode_picture_guess(bytes, kMaxPixels);
  return 0;
}
