#include <stb_image_write.h>

#include "export/export.h"

namespace kvx {

std::vector<uint8_t> encode_png() {
  // Row 0: black, green; row 1: blue, cyan. Green is roughness, blue metallic.
  static const uint8_t PIXELS[12] = {0, 0, 0, 0, 255, 0, 0, 0, 255, 0, 255, 255};
  std::vector<uint8_t> out;
  auto append = [](void* ctx, void* data, int size) {
    auto* v = static_cast<std::vector<uint8_t>*>(ctx);
    const auto* p = static_cast<const uint8_t*>(data);
    v->insert(v->end(), p, p + size);
  };
  stbi_write_png_to_func(append, &out, 2, 2, 3, PIXELS, 6);
  return out;
}

}  // namespace kvx
