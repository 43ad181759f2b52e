#pragma once
// RGBA pictures as the interface handles them: decoding built-in pictures and
// writing captured window images as PNG.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"

namespace kvx::ui {

// 8-bit RGBA, rows from the top.
struct Image {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> rgba;
};

// Decodes PNG, JPEG, BMP and the other formats stb_image knows, guessed from
// the content, and converts to 8-bit RGBA.
Result<Image> decode_image(std::span<const uint8_t> bytes);

// PNG bytes of the picture: 8-bit RGBA, not interlaced, rows from the top.
Result<std::string> encode_png(const Image& image);

// Encodes and writes the picture through the safe file writer.
Status write_png(const std::filesystem::path& path, const Image& image);

}  // namespace kvx::ui
