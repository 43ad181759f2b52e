/*
 * Builds test inputs in memory. make_picture fills an RGBA buffer from a colour function, and
 * pixel reads one pixel back as a packed word. The encoders turn a picture into PNG, JPEG, BMP or
 * lossless WebP bytes through stb's write callbacks or libwebp's memory writer. dib_bytes and
 * ico_bytes build icon payloads and their directory by hand, writing little-endian fields with
 * put16 and put32. write_bytes and as_span hand the bytes to files or decoders, and ScopedEnv
 * saves one environment variable and restores it when the scope ends.
 */
#include "media_fixtures.h"

#include <stdlib.h>
#include <webp/encode.h>

#include <fstream>
#include <stdexcept>

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#endif
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace kvx::test {

namespace {
// stb write callback: ctx is the output string, and each chunk stb emits is appended in order.
void append(void* ctx, void* data, int size) {
  static_cast<std::string*>(ctx)->append(static_cast<const char*>(data), static_cast<size_t>(size));
}
void put16(std::string& s, uint32_t v) {
  s.push_back(static_cast<char>(v & 0xFF));
  s.push_back(static_cast<char>((v >> 8) & 0xFF));
}
// The low half goes first, so 0x12345678 is written as 78 56 34 12.
void put32(std::string& s, uint32_t v) {
  put16(s, v & 0xFFFF);
  put16(s, v >> 16);
}
}  // namespace

RgbaImage make_picture(uint32_t w, uint32_t h, const std::function<uint32_t(uint32_t, uint32_t)>& colour) {
  RgbaImage img;
  img.w = w;
  img.h = h;
  img.rgba.resize(static_cast<size_t>(w) * h * 4);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      uint32_t c = colour(x, y);
      // Byte k of the colour word fills channel k, so rgba(r, g, b, a) lands in memory as r, g, b,
      // a; the index is computed in size_t so large pictures do not overflow 32 bits.
      for (int k = 0; k < 4; ++k) img.rgba[(static_cast<size_t>(y) * w + x) * 4 + k] = static_cast<uint8_t>(c >> (8 * k));
    }
  return img;
}

uint32_t pixel(const RgbaImage& img, uint32_t x, uint32_t y) {
  const uint8_t* p = img.rgba.data() + (static_cast<size_t>(y) * img.w + x) * 4;
  return rgba(p[0], p[1], p[2], p[3]);
}

std::string png_bytes(const RgbaImage& img) {
  std::string out;
  // A stride of w·4 means rows are packed with no padding.
  stbi_write_png_to_func(append, &out, static_cast<int>(img.w), static_cast<int>(img.h), 4, img.rgba.data(),
                         static_cast<int>(img.w * 4));
  return out;
}

std::string jpeg_bytes(const RgbaImage& img) {
  std::string out;
  stbi_write_jpg_to_func(append, &out, static_cast<int>(img.w), static_cast<int>(img.h), 4, img.rgba.data(), 95);
  return out;
}

std::string bmp_bytes(const RgbaImage& img) {
  std::string out;
  stbi_write_bmp_to_func(append, &out, static_cast<int>(img.w), static_cast<int>(img.h), 4, img.rgba.data());
  return out;
}

std::string webp_bytes(const RgbaImage& img) {
  // Lossless and exact, so colours under zero alpha survive the round trip.
  WebPConfig config;
  WebPPicture pic;
  if (!WebPConfigInit(&config) || !WebPPictureInit(&pic)) throw std::runtime_error("webp init");
  config.lossless = 1;
  config.exact = 1;
  pic.use_argb = 1;
  pic.width = static_cast<int>(img.w);
  pic.height = static_cast<int>(img.h);
  WebPMemoryWriter writer;
  WebPMemoryWriterInit(&writer);
  pic.writer = WebPMemoryWrite;
  pic.custom_ptr = &writer;
  bool ok = WebPPictureImportRGBA(&pic, img.rgba.data(), static_cast<int>(img.w * 4)) && WebPEncode(&config, &pic);
  // The bytes are copied before the writer is cleared; on failure the copy is discarded by the
  // throw.
  std::string out(reinterpret_cast<const char*>(writer.mem), writer.size);
  WebPPictureFree(&pic);
  WebPMemoryWriterClear(&writer);
  if (!ok) throw std::runtime_error("webp encode");
  return out;
}

std::string dib_bytes(const RgbaImage& img, uint16_t bpp, const std::vector<uint32_t>& palette, bool zero_alpha) {
  std::string s;
  // A 40-byte info header; the height is doubled because an icon bitmap counts its colour rows
  // plus its AND-mask rows.
  put32(s, 40);
  put32(s, img.w);
  put32(s, img.h * 2);
  put16(s, 1);
  put16(s, bpp);
  put32(s, 0);
  put32(s, 0);
  put32(s, 0);
  put32(s, 0);
  // The colours-used field is set only for palette depths.
  put32(s, bpp <= 8 ? static_cast<uint32_t>(palette.size()) : 0);
  put32(s, 0);
  // Palette words are 0xBBGGRR, written as B, G, R and then a zero byte.
  for (uint32_t c : bpp <= 8 ? palette : std::vector<uint32_t>{}) {  // BGRx
    s.push_back(static_cast<char>((c >> 16) & 0xFF));
    s.push_back(static_cast<char>((c >> 8) & 0xFF));
    s.push_back(static_cast<char>(c & 0xFF));
    s.push_back(0);
  }
  // Only the low 24 bits are compared, so alpha is ignored; a colour missing from the palette
  // throws.
  auto index_of = [&](uint32_t c) {
    for (size_t i = 0; i < palette.size(); ++i)
      if ((palette[i] & 0xFFFFFF) == (c & 0xFFFFFF)) return static_cast<uint32_t>(i);
    throw std::runtime_error("colour not in palette");
  };
  // Rows are padded to 4 bytes: for w = 9 and bpp = 4, 36 bits round up to 8 bytes.
  size_t stride = (static_cast<size_t>(img.w) * bpp + 31) / 32 * 4;
  for (uint32_t row = 0; row < img.h; ++row) {
    uint32_t y = img.h - 1 - row;  // bottom row first
    std::string line(stride, '\0');
    for (uint32_t x = 0; x < img.w; ++x) {
      uint32_t c = pixel(img, x, y);
      if (bpp >= 24) {
        size_t p = x * (bpp / 8u);
        line[p] = static_cast<char>((c >> 16) & 0xFF);
        line[p + 1] = static_cast<char>((c >> 8) & 0xFF);
        line[p + 2] = static_cast<char>(c & 0xFF);
        if (bpp == 32) line[p + 3] = zero_alpha ? 0 : static_cast<char>(c >> 24);
      } else {
        uint32_t bit = x * bpp;
        auto& byte = reinterpret_cast<uint8_t&>(line[bit / 8]);
        // Indices are packed from the most significant bit: for bpp 4 and x = 1, bit is 4 and the
        // shift is 8−4−4 = 0, which is the low nibble of byte 0.
        byte = static_cast<uint8_t>(byte | (index_of(c) << (8 - bpp - bit % 8)));
      }
    }
    s += line;
  }
  // The AND mask has one bit per pixel with the same 4-byte padding: w = 9 gives 4 bytes.
  size_t mask_stride = (static_cast<size_t>(img.w) + 31) / 32 * 4;
  for (uint32_t row = 0; row < img.h; ++row) {
    uint32_t y = img.h - 1 - row;
    std::string line(mask_stride, '\0');
    for (uint32_t x = 0; x < img.w; ++x)
      if ((pixel(img, x, y) >> 24) < 128) reinterpret_cast<uint8_t&>(line[x / 8]) |= static_cast<uint8_t>(0x80 >> (x % 8));
    s += line;
  }
  return s;
}

std::string ico_bytes(const std::vector<IcoEntry>& entries) {
  std::string s;
  put16(s, 0);
  put16(s, 1);
  put16(s, static_cast<uint32_t>(entries.size()));
  // Payloads start after the 6-byte header and the 16-byte entries: two entries put the first
  // payload at 38.
  uint32_t offset = 6 + 16 * static_cast<uint32_t>(entries.size());
  for (const IcoEntry& e : entries) {
    // Sizes are cut to one byte, so 256 is written as 0.
    s.push_back(static_cast<char>(e.w));
    s.push_back(static_cast<char>(e.h));
    s.push_back(0);
    s.push_back(0);
    put16(s, 1);
    put16(s, e.bpp);
    put32(s, static_cast<uint32_t>(e.payload.size()));
    put32(s, offset);
    // Payloads are laid out in entry order, each one right after the previous.
    offset += static_cast<uint32_t>(e.payload.size());
  }
  for (const IcoEntry& e : entries) s += e.payload;
  return s;
}

void write_bytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A failed open or write shows up in the stream state, which is checked after the write.
  if (!f) throw std::runtime_error("cannot write " + path.string());
}

std::span<const uint8_t> as_span(const std::string& bytes) {
  // The view points into the string's own storage and is valid only while that string lives
  // unchanged.
  return {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
}

ScopedEnv::ScopedEnv(const char* n, const char* value) : name(n) {
  // The previous value is remembered for the destructor; a null value unsets the variable.
  if (const char* v = ::getenv(n)) {
    had = true;
    old = v;
  }
  if (value)
    ::setenv(n, value, 1);
  else
    ::unsetenv(n);
}

ScopedEnv::~ScopedEnv() {
  // A variable that was absent before the scope is removed again rather than left set.
  if (had)
    ::setenv(name.c_str(), old.c_str(), 1);
  else
    ::unsetenv(name.c_str());
}

}  // namespace kvx::test
