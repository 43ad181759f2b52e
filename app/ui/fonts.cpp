#include "ui/fonts.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdio>
#include <cstring>

#include "base/safe_write.h"

// The atlas bakes its glyphs with Dear ImGui's copy of stb_truetype; a private
// instance of it answers whether the bytes are a face the atlas can bake.
#define STB_TRUETYPE_IMPLEMENTATION
#define STBTT_STATIC
#include <imstb_truetype.h>

namespace kvx::ui {

namespace {

constexpr std::string_view ROLE_PROPORTIONAL = "proportional", ROLE_MONOSPACE = "monospace", ROLE_STRONG = "strong",
                           ROLE_HEADING = "heading";

// The main families cover Latin, Greek, Cyrillic and the punctuation and
// symbols the interface writes (dashes, bullets, arrows, ×, °, …).
const ImWchar MAIN_RANGES[] = {
    0x0020, 0x024F, 0x0370, 0x03FF, 0x0400, 0x04FF, 0x2000, 0x206F, 0x20A0, 0x20CF,
    0x2100, 0x214F, 0x2190, 0x21FF, 0x2200, 0x22FF, 0x25A0, 0x25FF, 0,
};
// Fallbacks fill the symbol blocks: arrows, mathematical and technical signs,
// box drawing, geometric shapes, miscellaneous symbols and dingbats.
const ImWchar FALLBACK_RANGES[] = {
    0x0020, 0x03FF, 0x2000, 0x2BFF, 0x2E00, 0x2E7F, 0,
};

ImFont* add_family(ImFontAtlas& atlas, const std::optional<FontData>& main, const std::vector<FontData>& fallbacks,
                   float px, std::string_view role) {
  ImFont* font = nullptr;
  auto add = [&](const FontData& fd, bool merge, const ImWchar* ranges) {
    if (!fd.bytes || fd.bytes->empty() || fd.bytes->size() > INT32_MAX) return;
    ImFontConfig cfg;
    cfg.FontNo = fd.face;
    cfg.MergeMode = merge;
    cfg.FontDataOwnedByAtlas = true;
    // The main face carries its role, so interface_fonts() finds it again in the atlas.
    const std::string name = merge ? fd.name : std::string(role);
    std::snprintf(cfg.Name, sizeof cfg.Name, "%s", name.c_str());
    void* copy = IM_ALLOC(fd.bytes->size());
    std::memcpy(copy, fd.bytes->data(), fd.bytes->size());
    ImFont* f = atlas.AddFontFromMemoryTTF(copy, static_cast<int>(fd.bytes->size()), px, &cfg, ranges);
    if (!merge) font = f;
  };
  if (main) add(*main, false, MAIN_RANGES);
  if (!font) {
    ImFontConfig cfg;
    cfg.SizePixels = px;
    std::snprintf(cfg.Name, sizeof cfg.Name, "%.*s", static_cast<int>(role.size()), role.data());
    font = atlas.AddFontDefault(&cfg);
  }
  for (const FontData& fb : fallbacks) add(fb, true, FALLBACK_RANGES);
  return font;
}

// Dear ImGui stops the program on bytes that are not a font and reads past the
// end of a cut-off one, so a file is taken only when FreeType opens the face
// (its tables lie inside the file) and stb_truetype finds and reads it.
bool usable_font(const std::string& bytes, int face) {
  if (bytes.empty() || bytes.size() > INT32_MAX || face < 0) return false;
  FT_Library lib = nullptr;
  if (FT_Init_FreeType(&lib) != 0) return false;
  FT_Face ft = nullptr;
  const auto* data = reinterpret_cast<const FT_Byte*>(bytes.data());
  const bool ok = FT_New_Memory_Face(lib, data, static_cast<FT_Long>(bytes.size()), face, &ft) == 0 &&
                  (ft->face_flags & FT_FACE_FLAG_SCALABLE) != 0 && ft->num_glyphs > 0;
  if (ft) FT_Done_Face(ft);
  FT_Done_FreeType(lib);
  if (!ok) return false;
  const auto* u8 = reinterpret_cast<const unsigned char*>(bytes.data());
  const int offset = stbtt_GetFontOffsetForIndex(u8, face);
  stbtt_fontinfo info;
  return offset >= 0 && stbtt_InitFont(&info, u8, offset) != 0;
}

}  // namespace

std::optional<std::filesystem::path> find_font_file(std::string_view family, std::span<const char32_t> needs,
                                                   bool bold) {
  if (!FcInit()) return std::nullopt;
  std::string fam(family);
  FcPattern* pat = FcPatternCreate();
  FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(fam.c_str()));
  if (bold) FcPatternAddInteger(pat, FC_WEIGHT, FC_WEIGHT_BOLD);
  FcCharSet* cs = FcCharSetCreate();
  for (char32_t c : needs) FcCharSetAddChar(cs, static_cast<FcChar32>(c));
  if (!needs.empty()) FcPatternAddCharSet(pat, FC_CHARSET, cs);
  FcConfigSubstitute(nullptr, pat, FcMatchPattern);
  FcDefaultSubstitute(pat);
  FcResult res = FcResultNoMatch;
  std::optional<std::filesystem::path> out;
  // Sorted by closeness; the first that really holds the needed characters wins.
  FcFontSet* set = FcFontSort(nullptr, pat, FcFalse, nullptr, &res);
  for (int i = 0; set && i < set->nfont && !out; ++i) {
    FcPattern* cand = set->fonts[i];
    FcCharSet* have = nullptr;
    bool ok = true;
    if (!needs.empty()) {
      ok = FcPatternGetCharSet(cand, FC_CHARSET, 0, &have) == FcResultMatch;
      for (char32_t c : needs)
        if (ok && !FcCharSetHasChar(have, static_cast<FcChar32>(c))) ok = false;
    }
    FcChar8* file = nullptr;
    if (ok && FcPatternGetString(cand, FC_FILE, 0, &file) == FcResultMatch && file)
      out = std::filesystem::path(reinterpret_cast<const char*>(file));
  }
  if (set) FcFontSetDestroy(set);
  FcCharSetDestroy(cs);
  FcPatternDestroy(pat);
  return out;
}

std::optional<FontData> read_font(std::string name, const std::filesystem::path& file) {
  auto bytes = read_file(file, 64u << 20);
  if (!bytes || !usable_font(*bytes, 0)) return std::nullopt;
  return FontData{std::move(name), std::make_shared<const std::string>(std::move(*bytes)), 0};
}

FontDefinitions default_font_definitions() {
  FontDefinitions d;
  static const char32_t latin[] = {U'A', U'a', U'0'};
  if (auto f = find_font_file("DejaVu Sans", latin)) d.proportional = read_font("proportional", *f);
  if (auto f = find_font_file("DejaVu Sans Mono", latin)) d.monospace = read_font("monospace", *f);
  if (auto f = find_font_file("DejaVu Sans", latin, /*bold=*/true)) d.strong = read_font("strong", *f);
  return d;
}

Fonts add_fonts(ImFontAtlas& atlas, const FontDefinitions& defs, float pixels_per_point) {
  atlas.Clear();
  const float px = defs.size * pixels_per_point;
  Fonts f;
  f.proportional = add_family(atlas, defs.proportional, defs.fallbacks, px, ROLE_PROPORTIONAL);
  f.monospace = add_family(atlas, defs.monospace, defs.fallbacks, px, ROLE_MONOSPACE);
  if (defs.strong) f.strong = add_family(atlas, defs.strong, defs.fallbacks, px, ROLE_STRONG);
  f.heading = add_family(atlas, defs.proportional, defs.fallbacks, defs.heading_size * pixels_per_point, ROLE_HEADING);
  return f;
}

Fonts interface_fonts() {
  Fonts f;
  const ImVector<ImFont*>& all = ImGui::GetIO().Fonts->Fonts;
  for (ImFont* font : all) {
    if (!font->ConfigData) continue;
    const std::string_view role = font->ConfigData->Name;
    if (role == ROLE_PROPORTIONAL && !f.proportional) f.proportional = font;
    else if (role == ROLE_MONOSPACE && !f.monospace) f.monospace = font;
    else if (role == ROLE_STRONG && !f.strong) f.strong = font;
    else if (role == ROLE_HEADING && !f.heading) f.heading = font;
  }
  // An atlas of other fonts (a test's default font) serves for both families.
  if (!f.proportional) f.proportional = all.Size > 0 ? all[0] : ImGui::GetFont();
  if (!f.monospace) f.monospace = all.Size > 1 ? all[1] : f.proportional;
  return f;
}

}  // namespace kvx::ui
