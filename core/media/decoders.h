#pragma once
// Format decoders behind decode_picture. Each expects bytes whose magic has been
// checked, rejects pictures over max_pixels from the header before
// decoding, and returns 8-bit RGBA, top row first.
#include <optional>
#include <span>

#include "media/media.h"

namespace kvx::detail {

// PNG, JPEG and BMP through stb_image (no other stb format is compiled in). Its
// work and memory are bounded by the declared picture: JPEG scans times pixels
// are capped, and no block it allocates may outgrow the picture and the file.
std::optional<RgbaImage> decode_stb(std::span<const uint8_t> bytes, uint64_t max_pixels);
std::optional<RgbaImage> decode_webp(std::span<const uint8_t> bytes, uint64_t max_pixels);

// False when some FF C4 in the bytes starts a Huffman table segment, as stb
// would read it, that declares more than 256 codes in one table.
bool jpeg_huffman_tables_fit(std::span<const uint8_t> bytes);

bool has_magic(std::span<const uint8_t> bytes, PictureFormat format);
bool pixel_count_ok(uint64_t w, uint64_t h, uint64_t max_pixels);

// The path's file-system metadata can be read (it names something). A text with
// a NUL byte names nothing: the OS would see only its first part.
bool path_has_metadata(const std::string& path);

}  // namespace kvx::detail
