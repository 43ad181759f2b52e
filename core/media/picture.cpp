// Picture files: the format comes from the file name's extension and the bytes
// must carry that format's magic; the content is never used to find a format.
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "base/safe_write.h"
#include "media/decoders.h"

namespace kvx {

namespace detail {

// Maps extensions to picture formats, checks each format's magic bytes and hands decoding to stb
// (PNG, JPEG, BMP), the WebP decoder or decode_ico. read_picture_file chains the extension lookup,
// a size-capped read and decode_picture, while decode_picture_guess tries the magic of each format
// in a fixed order instead. The detail helpers serve the decoders as well: pixel_count_ok bounds
// declared sizes before decoding, and path_has_metadata reports whether stat succeeds, refusing
// empty paths and paths with an embedded NUL, which c_str would cut short.
bool path_has_metadata(const std::string& path) {
  if (path.empty() || path.find('\0') != std::string::npos) return false;
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

bool pixel_count_ok(uint64_t w, uint64_t h, uint64_t max_pixels) {
  // Each side is checked alone before the product, so with the default limit of 2^26 the product
  // stays below 2^52 and cannot overflow.
  return w > 0 && h > 0 && w <= max_pixels && h <= max_pixels && w * h <= max_pixels;
}

bool has_magic(std::span<const uint8_t> b, PictureFormat format) {
  auto starts = [&](std::initializer_list<uint8_t> m) {
    return b.size() >= m.size() && std::equal(m.begin(), m.end(), b.begin());
  };
  switch (format) {
    case PictureFormat::Png:
      return starts({0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'});
    case PictureFormat::Jpeg:
      return starts({0xFF, 0xD8, 0xFF});
    case PictureFormat::WebP:
      // The size check comes first because memcmp reads bytes 8 to 11 of the RIFF header.
      return b.size() >= 12 && starts({'R', 'I', 'F', 'F'}) && std::memcmp(b.data() + 8, "WEBP", 4) == 0;
    case PictureFormat::Bmp:
      return starts({'B', 'M'});
    case PictureFormat::Ico:
      // Two reserved zero bytes, then type 1 in little-endian order.
      return starts({0, 0, 1, 0});
  }
  return false;
}

}  // namespace detail

std::optional<PictureFormat> picture_format_from_extension(std::string_view ext) {
  std::string e(ext);
  // Only ASCII letters are lowered; other bytes pass unchanged and match no name.
  std::transform(e.begin(), e.end(), e.begin(), [](unsigned char c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  });
  if (e == "png" || e == "apng") return PictureFormat::Png;
  if (e == "jpg" || e == "jpeg" || e == "jfif") return PictureFormat::Jpeg;
  if (e == "webp") return PictureFormat::WebP;
  if (e == "bmp") return PictureFormat::Bmp;
  if (e == "ico") return PictureFormat::Ico;
  return std::nullopt;
}

std::optional<PictureFormat> picture_format_from_path(const std::filesystem::path& path) {
  std::string ext = path.extension().string();
  // The extension keeps its dot, so ".PNG" becomes "PNG" and then Png, while a bare dot or no
  // extension fails.
  if (ext.size() < 2) return std::nullopt;
  return picture_format_from_extension(std::string_view(ext).substr(1));
}

std::optional<RgbaImage> decode_picture(std::span<const uint8_t> bytes, PictureFormat format, uint64_t max_pixels) {
  if (!detail::has_magic(bytes, format)) return std::nullopt;
  switch (format) {
    case PictureFormat::Png:
    case PictureFormat::Jpeg:
    case PictureFormat::Bmp:
      return detail::decode_stb(bytes, max_pixels);
    case PictureFormat::WebP:
      return detail::decode_webp(bytes, max_pixels);
    case PictureFormat::Ico:
      return decode_ico(bytes, max_pixels);
  }
  return std::nullopt;
}

std::optional<RgbaImage> decode_picture_as(std::span<const uint8_t> bytes, std::string_view ext, uint64_t max_pixels) {
  std::optional<PictureFormat> format = picture_format_from_extension(ext);
  if (!format) return std::nullopt;
  return decode_picture(bytes, *format, max_pixels);
}

std::optional<RgbaImage> decode_picture_guess(std::span<const uint8_t> bytes, uint64_t max_pixels) {
  for (PictureFormat f : {PictureFormat::Png, PictureFormat::Jpeg, PictureFormat::WebP, PictureFormat::Bmp,
                          PictureFormat::Ico}) {
    // The first matching magic decides; if that decode fails, no other format is tried.
    if (detail::has_magic(bytes, f)) return decode_picture(bytes, f, max_pixels);
  }
  return std::nullopt;
}

std::optional<RgbaImage> read_picture_file(const std::filesystem::path& path) {
  std::optional<PictureFormat> format = picture_format_from_path(path);
  // A path with an embedded NUL is refused before any file is opened.
  if (!format || path.native().find('\0') != std::string::npos) return std::nullopt;
  // read_file takes regular files only (a FIFO or a device would block or never end).
  Result<std::string> bytes = read_file(path, MAX_PICTURE_FILE_BYTES);
  if (!bytes) return std::nullopt;
  const std::string& b = bytes.value();
  // The default pixel limit applies here.
  return decode_picture(std::span(reinterpret_cast<const uint8_t*>(b.data()), b.size()), *format);
}

}  // namespace kvx
