#pragma once
// One preview picture of a catalogue part, as the thumbnail thread sends it.
#include <cstdint>
#include <string>
#include <vector>

namespace kvx {

inline constexpr uint32_t THUMB_SIZE = 88;

struct PartThumbnail {
  std::string id;               // the part's id
  std::vector<uint8_t> pixels;  // 88 x 88, 8-bit RGBA, rows from the top, alpha 255
};

}  // namespace kvx
