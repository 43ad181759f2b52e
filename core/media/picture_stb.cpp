// PNG, JPEG and BMP decoding through stb_image, compiled here with internal
// linkage and only those three formats, so stb's own format guessing can never
// pick another one.
#include "media/decoders.h"

#include <climits>
#include <cstring>

#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wunused-function"
#pragma clang diagnostic ignored "-Wsign-compare"
#pragma clang diagnostic ignored "-Wunused-parameter"
#elif defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#endif
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_BMP
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#include <stb/stb_image.h>
#if defined(__clang__)
#pragma clang diagnostic pop
#elif defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace kvx::detail {

std::optional<RgbaImage> decode_stb(std::span<const uint8_t> bytes) {
  if (bytes.empty() || bytes.size() > static_cast<size_t>(INT_MAX)) return std::nullopt;
  const auto* data = reinterpret_cast<const stbi_uc*>(bytes.data());
  int len = static_cast<int>(bytes.size());
  int w = 0, h = 0, comp = 0;
  // Dimensions from the header first: a tiny file may declare a huge picture.
  if (!stbi_info_from_memory(data, len, &w, &h, &comp)) return std::nullopt;
  if (w < 1 || h < 1 || !pixel_count_ok(static_cast<uint64_t>(w), static_cast<uint64_t>(h))) return std::nullopt;
  int dw = 0, dh = 0;
  stbi_uc* px = stbi_load_from_memory(data, len, &dw, &dh, &comp, 4);
  if (!px) return std::nullopt;
  std::optional<RgbaImage> out;
  if (dw == w && dh == h) {
    RgbaImage img;
    img.w = static_cast<uint32_t>(w);
    img.h = static_cast<uint32_t>(h);
    img.rgba.resize(static_cast<size_t>(static_cast<uint64_t>(w) * static_cast<uint64_t>(h) * 4u));
    std::memcpy(img.rgba.data(), px, img.rgba.size());
    out = std::move(img);
  }
  stbi_image_free(px);
  return out;
}

}  // namespace kvx::detail
