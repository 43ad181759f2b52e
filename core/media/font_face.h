#pragma once
// The parsed font behind the opaque kvx::Font: a FreeType face over bytes it
// owns, with its own FreeType library. A face may serve one thread at a time,
// so every use takes the font's mutex (the font cache's lock is not involved).
#include <ft2build.h>
#include FT_FREETYPE_H

#include <mutex>
#include <string>

#include "media/media.h"

namespace kvx {

struct Font {
  std::string bytes;
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  mutable std::mutex mutex;

  Font() = default;
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;
  ~Font();
};

}  // namespace kvx
