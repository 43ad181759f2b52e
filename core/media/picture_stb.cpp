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

namespace {

// stb_image 2.27 builds a Huffman table from a DHT segment before checking that
// its 16 counts add up to at most 256 codes; more overruns the table (a heap
// overflow). stb reads a DHT wherever the bytes FF C4 stand, so every such
// place is walked the way stb would walk it, and a file with any table of more
// than 256 codes is refused. A valid JPEG has FF C4 only at real markers.
bool jpeg_huffman_tables_fit(std::span<const uint8_t> b) {
  auto byte_at = [&](size_t i) -> uint32_t { return i < b.size() ? b[i] : 0; };  // stb reads 0 past the end
  for (size_t m = 0; m + 1 < b.size(); ++m) {
    if (b[m] != 0xFF || b[m + 1] != 0xC4) continue;
    size_t p = m + 2;
    int64_t left = static_cast<int64_t>((byte_at(p) << 8) | byte_at(p + 1)) - 2;
    p += 2;
    while (left > 0 && p < b.size()) {
      uint32_t q = byte_at(p++);
      if ((q >> 4) > 1 || (q & 15) > 3) break;  // stb rejects the segment here
      uint32_t codes = 0;
      for (int i = 0; i < 16; ++i) codes += byte_at(p++);
      if (codes > 256) return false;
      p += codes;
      left -= 17 + static_cast<int64_t>(codes);
    }
  }
  return true;
}

}  // namespace

std::optional<RgbaImage> decode_stb(std::span<const uint8_t> bytes) {
  if (bytes.empty() || bytes.size() > static_cast<size_t>(INT_MAX)) return std::nullopt;
  if (has_magic(bytes, PictureFormat::Jpeg) && !jpeg_huffman_tables_fit(bytes)) return std::nullopt;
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
