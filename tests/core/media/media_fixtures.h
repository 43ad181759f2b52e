#pragma once
// Small pictures made by the tests themselves: encoders for every format the
// decoders read, an ICO builder, and files written into a test's folder.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "media/media.h"

namespace kvx::test {

// A w × h picture whose pixel (x, y) (y from the top) is colour(x, y) as RGBA bytes.
RgbaImage make_picture(uint32_t w, uint32_t h, const std::function<uint32_t(uint32_t, uint32_t)>& colour);
// The RGBA word r | g << 8 | b << 16 | a << 24.
constexpr uint32_t rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a) { return r | g << 8 | b << 16 | a << 24; }
uint32_t pixel(const RgbaImage& img, uint32_t x, uint32_t y);

std::string png_bytes(const RgbaImage& img);
std::string jpeg_bytes(const RgbaImage& img);
std::string bmp_bytes(const RgbaImage& img);  // 32-bit with alpha
std::string webp_bytes(const RgbaImage& img); // lossless

// A headerless BMP as icons hold it: bpp 32, 24, 8, 4 or 1. Pixels with alpha
// below 128 are marked in the AND mask; palette pictures use `palette`.
std::string dib_bytes(const RgbaImage& img, uint16_t bpp, const std::vector<uint32_t>& palette = {},
                      bool zero_alpha = false);
struct IcoEntry {
  uint8_t w = 0, h = 0;  // as the directory declares them (0 = 256)
  uint16_t bpp = 32;
  std::string payload;
};
std::string ico_bytes(const std::vector<IcoEntry>& entries);

void write_bytes(const std::filesystem::path& path, const std::string& bytes);
std::span<const uint8_t> as_span(const std::string& bytes);

// Sets an environment variable for one scope and restores it after.
struct ScopedEnv {
  std::string name;
  bool had = false;
  std::string old;
  ScopedEnv(const char* n, const char* value);
  ~ScopedEnv();
};

}  // namespace kvx::test
