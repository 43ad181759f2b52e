#pragma once
// The interface's fonts: the two families (proportional and monospace) found
// through fontconfig, and fallback fonts an application adds below them, baked
// into Dear ImGui's font atlas. ImWchar is 16 bits in this build, so only code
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
  std::vector<FontData> fallbacks;       // merged below both families, in priority order
  float size = 15.0f;                    // pixels per em at one pixel per point
};

struct Fonts {
  ImFont* proportional = nullptr;
  ImFont* monospace = nullptr;
};

// The installed font file fontconfig matches best to a family name that has
// every code point in `needs`; none when fontconfig finds nothing suitable.
std::optional<std::filesystem::path> find_font_file(std::string_view family, std::span<const char32_t> needs = {});

// A whole font file, or none when it cannot be read (capped at 64 MiB) or holds
// no face the atlas can bake.
std::optional<FontData> read_font(std::string name, const std::filesystem::path& file);

// DejaVu Sans and DejaVu Sans Mono (or whatever fontconfig offers for them).
FontDefinitions default_font_definitions();

// Clears the atlas and adds both families with their fallbacks, scaled by the
// pixel density; the atlas is built by the renderer (or by Build()).
Fonts add_fonts(ImFontAtlas& atlas, const FontDefinitions& defs, float pixels_per_point = 1.0f);

// The two families in the current context's atlas as add_fonts put them there
// (an atlas with one font serves as both).
Fonts interface_fonts();

}  // namespace kvx::ui
