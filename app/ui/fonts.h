#pragma once
// The interface's fonts: the two families (proportional and monospace) found
// through fontconfig, their bold and heading forms, and fallback fonts an
// application adds below them, baked into Dear ImGui's font atlas. ImWchar is 16 bits in this build, so only code
// points up to U+FFFF can come from a font.
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

namespace kvx::ui {

struct FontData {
  std::string name;
  std::shared_ptr<const std::string> bytes;  // the whole font file
  int face = 0;
};

struct FontDefinitions {
  std::optional<FontData> proportional;  // none: Dear ImGui's built-in font
  std::optional<FontData> monospace;
  std::optional<FontData> strong;        // bold proportional; none: strong text is brighter instead
  std::vector<FontData> fallbacks;       // merged below every family, in priority order
  float size = 15.0f;                    // pixels per em at one pixel per point
  float heading_size = 20.0f;            // the proportional face for headings
};

// strong and heading are null where the atlas has none (the text helpers then
// use the default font).
struct Fonts {
  ImFont* proportional = nullptr;
  ImFont* monospace = nullptr;
  ImFont* strong = nullptr;
  ImFont* heading = nullptr;
};


// The installed font file fontconfig matches best to a family name that has
// every code point in `needs`; none when fontconfig finds nothing suitable.
std::optional<std::filesystem::path> find_font_file(std::string_view family, std::span<const char32_t> needs = {},
                                                   bool bold = false);

// A whole font file, or none when it cannot be read (capped at 64 MiB) or holds
// no face the atlas can bake.
std::optional<FontData> read_font(std::string name, const std::filesystem::path& file);

// DejaVu Sans, DejaVu Sans Mono and DejaVu Sans Bold (or whatever fontconfig
// offers for them).
FontDefinitions default_font_definitions();

// Clears the atlas and adds the families with their fallbacks, scaled by the
// pixel density; the atlas is built by the renderer (or by Build()).
Fonts add_fonts(ImFontAtlas& atlas, const FontDefinitions& defs, float pixels_per_point = 1.0f);

// The fonts in the current context's atlas as add_fonts put them there (an
// atlas with one font serves as both families).
Fonts interface_fonts();

}  // namespace kvx::ui
