// Stand-ins until the picture and font readers exist: every decal shows a plain
// target picture, every relief and text is a flat field.
#include "media/media.h"

namespace kvx {

DecalImage missing_image_icon() {
  auto px = std::make_shared<std::vector<uint32_t>>(128u * 128u, 0xFF808080u);
  return {128, 128, std::move(px)};
}

DecalImage load_decal_image(const std::string&) { return missing_image_icon(); }

FieldGrid load_relief_field(const std::string&, bool, float, uint32_t, float) {
  return {128, 128, std::make_shared<std::vector<float>>(128u * 128u, 0.0f)};
}

FieldGrid text_field(const std::string&, const std::string&) {
  return {256, 64, std::make_shared<std::vector<float>>(256u * 64u, 1.0f)};
}

}  // namespace kvx
