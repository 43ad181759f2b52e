/*
 * Converts between encoded picture bytes and the Image RGBA layout using stb_image and
 * stb_image_write. decode_image always asks stb for four channels, so every result is RGBA.
 * encode_png checks dimensions and buffer size before encoding, and write_png hands the encoded
 * bytes to write_file_atomic.
 */
#include "ui/image.h"

#include <stb_image.h>
#include <stb_image_write.h>

#include "base/safe_write.h"

namespace kvx::ui {

Result<Image> decode_image(std::span<const uint8_t> bytes) {
  // stb takes the length as an int, so larger inputs are refused before the cast.
  if (bytes.empty() || bytes.size() > static_cast<size_t>(INT32_MAX)) return err("empty or oversized picture");
  int w = 0, h = 0, n = 0;
  stbi_uc* px = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &n, 4);
  if (!px) {
    const char* why = stbi_failure_reason();
    return err(std::string(why ? why : "cannot decode picture"));
  }
  Image img;
  img.width = static_cast<uint32_t>(w);
  img.height = static_cast<uint32_t>(h);
  // The byte count w × h × 4 is computed in 64 bits, whatever channel count n the file had.
  img.rgba.assign(px, px + static_cast<uint64_t>(w) * static_cast<uint64_t>(h) * 4u);
  stbi_image_free(px);
  return img;
}

Result<std::string> encode_png(const Image& image) {
  uint64_t need = static_cast<uint64_t>(image.width) * image.height * 4u;
  // Capping each side at 32768 keeps the row stride, at most 131072 bytes, well inside int.
  if (image.width == 0 || image.height == 0 || image.width > 32768 || image.height > 32768 ||
      image.rgba.size() != need)
    return err("picture has no pixels or the wrong size");
  std::string out;
  // A captureless lambda that appends each chunk the encoder emits to out.
  auto sink = [](void* ctx, void* data, int size) {
    static_cast<std::string*>(ctx)->append(static_cast<const char*>(data), static_cast<size_t>(size));
  };
  int ok = stbi_write_png_to_func(sink, &out, static_cast<int>(image.width), static_cast<int>(image.height), 4,
                                  image.rgba.data(), static_cast<int>(image.width * 4));
  if (!ok) return err("PNG encoding failed");
  return out;
}

Status write_png(const std::filesystem::path& path, const Image& image) {
  auto png = encode_png(image);
  // A failed encode returns before write_file_atomic is called.
  if (!png) return err(png.error());
  return write_file_atomic(path, *png);
}

}  // namespace kvx::ui
