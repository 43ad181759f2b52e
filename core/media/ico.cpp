// ICO files: a directory of pictures of which the largest is taken. A payload
// is either a PNG or a headerless BMP (DIB) whose height counts the colour rows
// and the 1-bit AND mask rows together.
#include <optional>

#include "media/decoders.h"

namespace kvx {

namespace {

// Decodes an ICO file by scanning its directory of 16-byte entries after a 6-byte header, choosing
// the entry with the largest area (the higher bit depth breaks ties), and decoding that entry's
// payload. Reader supplies bounds checks and little-endian reads over the same byte span for both
// steps. A payload with PNG magic goes back through decode_picture; any other payload goes to
// decode_dib. decode_dib reads a header of at least 40 bytes, expands palette or direct pixels
// into top-row-first RGBA, then applies the 1-bit mask that follows the pixels. Any failed check
// gives nullopt.
struct Reader {
  std::span<const uint8_t> b;
  // Written as len <= size - off rather than off + len <= size, so huge offsets cannot wrap
  // around.
  bool has(uint64_t off, uint64_t len) const { return off <= b.size() && len <= b.size() - off; }
  uint16_t u16(size_t o) const { return static_cast<uint16_t>(b[o] | (b[o + 1] << 8)); }
  uint32_t u32(size_t o) const {
    return static_cast<uint32_t>(b[o]) | (static_cast<uint32_t>(b[o + 1]) << 8) |
           (static_cast<uint32_t>(b[o + 2]) << 16) | (static_cast<uint32_t>(b[o + 3]) << 24);
  }
  int32_t i32(size_t o) const { return static_cast<int32_t>(u32(o)); }
};

// Area counts pixels with a 0 byte read as 256; size and offset locate the payload inside the
// whole file.
struct Entry {
  uint64_t area = 0;
  uint16_t bpp = 0;
  uint32_t size = 0, offset = 0;
};

// Rows are padded to whole 4-byte words: w = 5 at 1 bpp gives (5 + 31) / 32 * 4 = 4 bytes, and w =
// 16 at 24 bpp gives (384 + 31) / 32 * 4 = 48.
uint64_t row_stride(uint64_t w, uint64_t bpp) { return (w * bpp + 31) / 32 * 4; }

std::optional<RgbaImage> decode_dib(std::span<const uint8_t> bytes, uint64_t max_pixels) {
  Reader r{bytes};
  if (!r.has(0, 40)) return std::nullopt;
  uint32_t header = r.u32(0);
  if (header < 40 || !r.has(0, header)) return std::nullopt;
  int32_t w = r.i32(4);
  // This counts colour rows and mask rows together, so a 64-pixel-high icon stores 128; excluding
  // values up to 1 keeps the halved height at least 1.
  int32_t doubled_h = r.i32(8);
  uint16_t bpp = r.u16(14);
  uint32_t compression = r.u32(16);
  uint32_t colours_used = r.u32(32);
  // Top-down DIBs (negative height) and compressed ones do not occur in icons.
  if (w <= 0 || doubled_h <= 1 || compression != 0) return std::nullopt;
  uint64_t width = static_cast<uint64_t>(w);
  uint64_t height = static_cast<uint64_t>(doubled_h) / 2;
  if (!detail::pixel_count_ok(width, height, max_pixels)) return std::nullopt;

  uint64_t palette_size = 0;
  switch (bpp) {
    case 1:
    case 4:
    case 8:
      // A count of 0 means the full table: 16 entries of 4 bytes (blue, green, red, unused) at 4
      // bpp.
      palette_size = colours_used ? colours_used : (1u << bpp);
      if (palette_size > (1u << bpp)) return std::nullopt;
      break;
    case 24:
    case 32:
      palette_size = colours_used;  // an optional table that precedes the pixels
      if (palette_size > 256) return std::nullopt;
      break;
    default:
      return std::nullopt;
  }
  uint64_t palette_off = header;
  uint64_t pixels_off = palette_off + palette_size * 4;
  uint64_t stride = row_stride(width, bpp);
  uint64_t mask_off = pixels_off + stride * height;
  uint64_t mask_stride = row_stride(width, 1);
  // Colour rows must be present, but the mask may be cut off; without it no mask is applied.
  if (!r.has(pixels_off, stride * height)) return std::nullopt;
  bool has_mask = r.has(mask_off, mask_stride * height);

  RgbaImage img;
  img.w = static_cast<uint32_t>(width);
  img.h = static_cast<uint32_t>(height);
  img.rgba.resize(static_cast<size_t>(width * height * 4));
  bool any_alpha = false;
  for (uint64_t y = 0; y < height; ++y) {
    // Rows are stored bottom first.
    uint64_t src_row = pixels_off + (height - 1 - y) * stride;
    uint8_t* dst = img.rgba.data() + y * width * 4;
    for (uint64_t x = 0; x < width; ++x, dst += 4) {
      uint8_t b = 0, g = 0, rr = 0, a = 255;
      if (bpp >= 24) {
        size_t p = static_cast<size_t>(src_row + x * (bpp / 8));
        b = bytes[p];
        g = bytes[p + 1];
        rr = bytes[p + 2];
        if (bpp == 32) {
          a = bytes[p + 3];
          any_alpha = any_alpha || a != 0;
        }
      } else {
        uint64_t bit = x * bpp;
        uint8_t byte = bytes[static_cast<size_t>(src_row + bit / 8)];
        // Pixels are packed from the most significant bit: at 4 bpp, x = 3 gives bit 12, so byte 1
        // with shift 8 - 4 - 4 = 0, the low nibble.
        uint32_t shift = static_cast<uint32_t>(8 - bpp - bit % 8);
        uint32_t index = (byte >> shift) & ((1u << bpp) - 1u);
        // One index past the palette fails the whole picture.
        if (index >= palette_size) return std::nullopt;
        size_t p = static_cast<size_t>(palette_off + index * 4);
        b = bytes[p];
        g = bytes[p + 1];
        rr = bytes[p + 2];
      }
      dst[0] = rr;
      dst[1] = g;
      dst[2] = b;
      dst[3] = a;
    }
  }
  // The AND mask gives transparency, except to 32-bit pictures that carry their
  // own alpha; old 32-bit icons with all-zero alpha rely on the mask too.
  bool use_mask = has_mask && (bpp != 32 || !any_alpha);
  // A 32-bit picture whose alpha is all zero and that has no mask would be fully invisible, so it
  // is made opaque.
  if (bpp == 32 && !any_alpha && !has_mask) {
    for (uint64_t i = 0; i < width * height; ++i) img.rgba[static_cast<size_t>(i * 4 + 3)] = 255;
  }
  if (use_mask) {
    for (uint64_t y = 0; y < height; ++y) {
      uint64_t src_row = mask_off + (height - 1 - y) * mask_stride;
      uint8_t* dst = img.rgba.data() + y * width * 4;
      for (uint64_t x = 0; x < width; ++x) {
        // A set mask bit marks a transparent pixel.
        bool transparent = (bytes[static_cast<size_t>(src_row + x / 8)] >> (7 - x % 8)) & 1;
        dst[x * 4 + 3] = transparent ? 0 : 255;
      }
    }
  }
  return img;
}

}  // namespace

std::optional<RgbaImage> decode_ico(std::span<const uint8_t> bytes, uint64_t max_pixels) {
  Reader r{bytes};
  if (!detail::has_magic(bytes, PictureFormat::Ico) || !r.has(0, 6)) return std::nullopt;
  uint32_t count = r.u16(4);
  if (count == 0 || !r.has(6, static_cast<uint64_t>(count) * 16)) return std::nullopt;

  std::optional<Entry> best;
  for (uint32_t i = 0; i < count; ++i) {
    size_t e = 6 + static_cast<size_t>(i) * 16;
    Entry entry;
    // A width or height byte of 0 stands for 256.
    uint64_t w = bytes[e] ? bytes[e] : 256;
    uint64_t h = bytes[e + 1] ? bytes[e + 1] : 256;
    entry.area = w * h;
    entry.bpp = r.u16(e + 6);
    entry.size = r.u32(e + 8);
    entry.offset = r.u32(e + 12);
    // An entry whose payload lies outside the file is skipped, so later entries can still be
    // chosen.
    if (entry.size == 0 || !r.has(entry.offset, entry.size)) continue;
    // A strict comparison keeps the earliest of fully equal entries.
    if (!best || entry.area > best->area || (entry.area == best->area && entry.bpp > best->bpp)) best = entry;
  }
  if (!best) return std::nullopt;
  std::span<const uint8_t> payload = bytes.subspan(best->offset, best->size);
  if (detail::has_magic(payload, PictureFormat::Png)) return decode_picture(payload, PictureFormat::Png, max_pixels);
  return decode_dib(payload, max_pixels);
}

}  // namespace kvx
