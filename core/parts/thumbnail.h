#pragma once
// One preview picture of a catalogue part, as the thumbnail thread sends it.
#include <cstdint>
#include <string>
#include <vector>

namespace kvx {

inline constexpr uint32_t kThumbnailSize = 88;

struct PartThumbnail {
  std::string part_id;
  std::vector<uint8_t> rgba;  // 88 x 88, 8-bit RGBA, rows from the top
};

}  // namespace kvx
