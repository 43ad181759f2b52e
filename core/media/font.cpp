// Fonts for 3D text: the Windows font files a name stands for, found through
// the platform's font folder, parsed once per name for the whole process.
#include <algorithm>
#include <unordered_map>

#include "base/safe_write.h"
#include "media/font_face.h"

namespace kvx {

namespace {

constexpr uint64_t kMaxFontFileBytes = 64ull << 20;

}  // namespace

Font::~Font() {
  if (face) FT_Done_Face(face);
  if (library) FT_Done_FreeType(library);
}

std::string_view font_file_for(std::string_view name) {
  for (const FontFile& f : FONT_FILES)
    if (f.name == name) return f.file;
  return FONT_FILES[0].file;
}

std::vector<std::string_view> font_candidate_files(std::string_view name) {
  std::vector<std::string_view> files{font_file_for(name)};
  for (std::string_view f : FONT_FALLBACK_FILES)
    if (std::find(files.begin(), files.end(), f) == files.end()) files.push_back(f);
  return files;
}

std::shared_ptr<const Font> parse_font(std::string bytes) {
  auto font = std::make_shared<Font>();
  font->bytes = std::move(bytes);
  if (FT_Init_FreeType(&font->library) != 0) {
    font->library = nullptr;
    return nullptr;
  }
  const auto* data = reinterpret_cast<const FT_Byte*>(font->bytes.data());
  if (FT_New_Memory_Face(font->library, data, static_cast<FT_Long>(font->bytes.size()), 0, &font->face) != 0) {
    font->face = nullptr;
    return nullptr;
  }
  // Text is drawn from outlines; a bitmap-only font cannot serve.
  if (!FT_IS_SCALABLE(font->face)) return nullptr;
  FT_Select_Charmap(font->face, FT_ENCODING_UNICODE);
  return font;
}

std::shared_ptr<const Font> load_font(std::string_view name) {
  for (std::string_view file : font_candidate_files(name)) {
    std::optional<std::filesystem::path> path = system_font_file(file);
    if (!path) continue;
    Result<std::string> bytes = read_file(*path, kMaxFontFileBytes);
    if (!bytes) continue;
    if (std::shared_ptr<const Font> font = parse_font(std::move(bytes.value()))) return font;
  }
  return nullptr;
}

std::shared_ptr<const Font> cached_font(const std::string& name) {
  static auto* mutex = new std::mutex();
  static auto* cache = new std::unordered_map<std::string, std::shared_ptr<const Font>>();
  // Held while the files are read, so a second request for the same font waits
  // for the first instead of reading the files again.
  std::lock_guard<std::mutex> lock(*mutex);
  auto it = cache->find(name);
  if (it != cache->end()) return it->second;
  std::shared_ptr<const Font> font = load_font(name);
  cache->emplace(name, font);
  return font;
}

}  // namespace kvx
