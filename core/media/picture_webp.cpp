// WebP decoding through libwebp (still pictures; an animation does not decode).
#include <webp/decode.h>

#include "media/decoders.h"

namespace kvx::detail {

// Asks libwebp for the size first, and rejects a zero side or a count that pixel_count_ok refuses
// before anything is allocated. It then decodes straight into a w × h × 4 byte buffer whose rows
// lie w·4 bytes apart; any failure gives nothing.
std::optional<RgbaImage> decode_webp(std::span<const uint8_t> bytes, uint64_t max_pixels) {
  int w = 0, h = 0;
  if (!WebPGetInfo(bytes.data(), bytes.size(), &w, &h)) return std::nullopt;
  if (w < 1 || h < 1 || !pixel_count_ok(static_cast<uint64_t>(w), static_cast<uint64_t>(h), max_pixels)) return std::nullopt;
  RgbaImage img;
  img.w = static_cast<uint32_t>(w);
  img.h = static_cast<uint32_t>(h);
  img.rgba.resize(static_cast<size_t>(static_cast<uint64_t>(w) * static_cast<uint64_t>(h) * 4u));
  if (!WebPDecodeRGBAInto(bytes.data(), bytes.size(), img.rgba.data(), img.rgba.size(), w * 4)) return std::nullopt;
  return img;
}

}  // namespace kvx::detail
