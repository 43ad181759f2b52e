// PNG, JPEG and BMP decoding through stb_image, compiled here with internal
// linkage and only those three formats, so stb's own format guessing can never
// pick another one.
#include "media/decoders.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// The largest block stb may allocate at once while it decodes on this thread.
// A damaged PNG can inflate far past its picture (a few megabytes of deflate
// expand to gigabytes); stb would keep growing its buffer for them.
thread_local size_t t_stb_block_limit = SIZE_MAX;

void* stb_malloc(size_t n) { return n > t_stb_block_limit ? nullptr : std::malloc(n); }
void* stb_realloc(void* p, size_t n) { return n > t_stb_block_limit ? nullptr : std::realloc(p, n); }

}  // namespace

// stb's JPEG bit reader shifts by more than 31 after some corrupt streams (the
// shifted bits are garbage either way, no memory is touched); that one check is
// left out for stb's code so fuzzing goes on finding what matters in it.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((no_sanitize("shift"))), apply_to = function)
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
#define STBI_MALLOC(n) stb_malloc(n)
#define STBI_REALLOC(p, n) stb_realloc(p, n)
#define STBI_FREE(p) std::free(p)
#include <stb/stb_image.h>
#if defined(__clang__)
#pragma clang diagnostic pop
#pragma clang attribute pop
#elif defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace kvx::detail {

// stb_image 2.27 builds a Huffman table from a DHT segment before checking that
// its 16 counts add up to at most 256 codes; more overruns the table (a heap
// overflow). stb reads a DHT wherever the bytes FF C4 stand, so every such
// place is walked the way stb would walk it, and a file with any table of more
// than 256 codes is refused. A valid JPEG has FF C4 only at real markers.
//
// Walks from neighbouring FF C4 can cover the same bytes again and again, so
// instead of walking each one, the bytes are read once from the end: for a
// table record starting at r, reach[r] is how many segment bytes a walk uses
// up before it meets a table of too many codes there or further on (kNever
// when it stops first). A marker whose segment length exceeds reach at its
// first record is refused.
bool jpeg_huffman_tables_fit(std::span<const uint8_t> b) {
  constexpr uint32_t kNever = 1u << 20;  // beyond any segment length
  constexpr size_t kRing = 512;          // a record that is walked past spans at most 17 + 256 bytes
  const size_t n = b.size();
  auto byte_at = [&](size_t i) -> uint32_t { return i < n ? b[i] : 0; };  // stb reads 0 past the end
  std::array<uint32_t, kRing> reach{};
  auto reach_at = [&](size_t r) { return r < n ? reach[r % kRing] : kNever; };
  uint32_t codes = 0;  // the 16 counts after r, summed
  for (size_t r = n; r-- > 0;) {
    codes += byte_at(r + 1);
    codes -= byte_at(r + 17);
    uint32_t q = b[r];
    uint32_t d = 0;
    if ((q >> 4) > 1 || (q & 15) > 3) {
      d = kNever;  // stb rejects the segment here
    } else if (codes <= 256) {
      d = std::min(kNever, 17 + codes + reach_at(r + 17 + codes));
    }
    reach[r % kRing] = d;
    if (r >= 4 && b[r - 4] == 0xFF && b[r - 3] == 0xC4) {
      int64_t left = static_cast<int64_t>((static_cast<uint32_t>(b[r - 2]) << 8) | b[r - 1]) - 2;
      if (static_cast<int64_t>(d) < left) return false;
    }
  }
  return true;
}

namespace {

uint32_t le(std::span<const uint8_t> b, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | b[at + static_cast<size_t>(i)];
  return v;
}

// stb reads zeros for the missing rows of a cut-off BMP, so a few bytes could
// declare a picture that takes long to decode. All rows but the last must be
// in the file; an uncompressed BMP (stb reads no other) always has them.
bool bmp_rows_fit(std::span<const uint8_t> b) {
  if (b.size() < 30) return false;
  uint64_t w = 0, h = 0, bpp = 0;
  if (le(b, 14, 4) == 12) {  // OS/2 core header
    w = le(b, 18, 2);
    h = le(b, 20, 2);
    bpp = le(b, 24, 2);
  } else {
    int64_t wi = static_cast<int32_t>(le(b, 18, 4)), hi = static_cast<int32_t>(le(b, 22, 4));
    w = static_cast<uint64_t>(wi < 0 ? -wi : wi);
    h = static_cast<uint64_t>(hi < 0 ? -hi : hi);
    bpp = le(b, 28, 2);
  }
  uint64_t stride = (w * bpp + 31) / 32 * 4;
  return h <= 1 || stride <= b.size() / (h - 1);
}

// stb grows its buffer for the compressed picture to the length a chunk
// declares before reading it, so a few bytes could ask for a gigabyte. A chunk
// longer than the rest of the file is damaged, and stb would fail on it later.
bool png_chunks_fit(std::span<const uint8_t> b) {
  auto be32 = [&](size_t at) {
    return (static_cast<uint32_t>(b[at]) << 24) | (static_cast<uint32_t>(b[at + 1]) << 16) |
           (static_cast<uint32_t>(b[at + 2]) << 8) | b[at + 3];
  };
  size_t pos = 8;
  while (b.size() - pos >= 8) {
    uint64_t length = be32(pos);
    if (length + 12 > b.size() - pos) return false;
    bool end = std::memcmp(b.data() + pos + 4, "IEND", 4) == 0;
    pos += static_cast<size_t>(length) + 12;
    if (end) break;
  }
  return true;
}

// stb decodes every JPEG scan over the whole picture, however few bytes the
// scan has, so a small file of many scans would take hours. Every scan stb
// reads starts at its own FF DA, so their count bounds the scans; a
// progressive photo has about ten.
constexpr uint64_t kMaxJpegScanPixels = 1ull << 31;

uint64_t jpeg_scan_markers(std::span<const uint8_t> b) {
  uint64_t count = 0;
  for (size_t i = 0; i + 1 < b.size(); ++i) count += b[i] == 0xFF && b[i + 1] == 0xDA;
  return count;
}

// Sets the block limit of stb's allocations for one decode: what the largest
// picture buffer of w × h can take (16-bit RGBA; a JPEG's padded to whole
// blocks of up to 32 pixels), twice the file for the compressed data, and room
// for stb's own state.
struct StbBlockLimit {
  StbBlockLimit(uint64_t w, uint64_t h, uint64_t pad, uint64_t file_bytes) {
    uint64_t limit = 8 * (w + pad) * (h + pad) + 2 * file_bytes + (1u << 20);
    t_stb_block_limit = static_cast<size_t>(std::min<uint64_t>(limit, SIZE_MAX));
  }
  ~StbBlockLimit() { t_stb_block_limit = SIZE_MAX; }
  StbBlockLimit(const StbBlockLimit&) = delete;
  StbBlockLimit& operator=(const StbBlockLimit&) = delete;
};

}  // namespace

std::optional<RgbaImage> decode_stb(std::span<const uint8_t> bytes, uint64_t max_pixels) {
  if (bytes.empty() || bytes.size() > static_cast<size_t>(INT_MAX)) return std::nullopt;
  if (has_magic(bytes, PictureFormat::Jpeg) && !jpeg_huffman_tables_fit(bytes)) return std::nullopt;
  if (has_magic(bytes, PictureFormat::Bmp) && !bmp_rows_fit(bytes)) return std::nullopt;
  if (has_magic(bytes, PictureFormat::Png) && !png_chunks_fit(bytes)) return std::nullopt;
  const auto* data = reinterpret_cast<const stbi_uc*>(bytes.data());
  int len = static_cast<int>(bytes.size());
  int w = 0, h = 0, comp = 0;
  // Dimensions from the header first: a tiny file may declare a huge picture.
  if (!stbi_info_from_memory(data, len, &w, &h, &comp)) return std::nullopt;
  if (w < 1 || h < 1 || !pixel_count_ok(static_cast<uint64_t>(w), static_cast<uint64_t>(h), max_pixels)) return std::nullopt;
  const uint64_t uw = static_cast<uint64_t>(w), uh = static_cast<uint64_t>(h);
  const bool jpeg = has_magic(bytes, PictureFormat::Jpeg);
  if (jpeg && jpeg_scan_markers(bytes) > kMaxJpegScanPixels / (uw * uh)) return std::nullopt;
  int dw = 0, dh = 0;
  stbi_uc* px = nullptr;
  {
    StbBlockLimit limit(uw, uh, jpeg ? 32 : 1, bytes.size());
    px = stbi_load_from_memory(data, len, &dw, &dh, &comp, 4);
  }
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
