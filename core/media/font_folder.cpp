// The system font folder. Windows keeps fonts in %WINDIR%\Fonts; here WINDIR,
// when set, names that folder exactly (tests point it at fixture fonts), and
// otherwise fontconfig picks the installed font nearest to the family a Windows
// file name stands for. Stored font names never change; only the file differs.
#include <fontconfig/fontconfig.h>

#include <cstdlib>
#include <mutex>

#include "media/media.h"

namespace kvx {

namespace {

struct Substitute {
  std::string_view file;
  const char* families[4];  // the Windows family first, free look-alikes after; unused slots null
  int weight;
};

const Substitute kSubstitutes[] = {
    {"segoeuib.ttf", {"Segoe UI", "DejaVu Sans", "sans-serif"}, FC_WEIGHT_BOLD},
    {"segoeui.ttf", {"Segoe UI", "DejaVu Sans", "sans-serif"}, FC_WEIGHT_REGULAR},
    {"arialbd.ttf", {"Arial", "Liberation Sans", "sans-serif"}, FC_WEIGHT_BOLD},
    {"arial.ttf", {"Arial", "Liberation Sans", "sans-serif"}, FC_WEIGHT_REGULAR},
    {"impact.ttf", {"Impact", "Liberation Sans Narrow", "DejaVu Sans Condensed", "sans-serif"}, FC_WEIGHT_BOLD},
    {"consolab.ttf", {"Consolas", "DejaVu Sans Mono", "Liberation Mono", "monospace"}, FC_WEIGHT_BOLD},
    {"georgiab.ttf", {"Georgia", "DejaVu Serif", "Liberation Serif", "serif"}, FC_WEIGHT_BOLD},
    {"seguisym.ttf", {"Segoe UI Symbol", "DejaVu Sans", "Symbola", "sans-serif"}, FC_WEIGHT_REGULAR},
};

std::optional<std::filesystem::path> fontconfig_match(const Substitute& sub) {
  // Fontconfig's configuration is shared process state.
  static std::mutex mutex;
  std::lock_guard<std::mutex> lock(mutex);
  FcPattern* pattern = FcPatternCreate();
  if (!pattern) return std::nullopt;
  for (const char* family : sub.families)
    if (family) FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
  FcPatternAddInteger(pattern, FC_WEIGHT, sub.weight);
  FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  std::optional<std::filesystem::path> out;
  if (FcConfigSubstitute(nullptr, pattern, FcMatchPattern)) {
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    if (FcPattern* match = FcFontMatch(nullptr, pattern, &result)) {
      FcChar8* file = nullptr;
      if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file)
        out = std::filesystem::path(reinterpret_cast<const char*>(file));
      FcPatternDestroy(match);
    }
  }
  FcPatternDestroy(pattern);
  return out;
}

}  // namespace

std::optional<std::filesystem::path> system_font_file(std::string_view file_name) {
  // An empty WINDIR would make the folder relative to the working directory.
  if (const char* windir = std::getenv("WINDIR"); windir && *windir)
    return std::filesystem::path(windir) / "Fonts" / std::string(file_name);
  for (const Substitute& sub : kSubstitutes)
    if (sub.file == file_name) return fontconfig_match(sub);
  return std::nullopt;
}

}  // namespace kvx
