#pragma once
// Pictures and sampled fields behind decals, photo reliefs and 3D text. Every
// loader here never fails: a problem yields the built-in substitute. Results are
// shared, immutable and cached for the life of the process.
//
// Four process-wide caches (decal pictures by path, relief fields by settings,
// text fields by text and font, parsed fonts by name) each have their own mutex,
// are never emptied and cache failures too. No code path holds two of their
// locks; only the font cache keeps its lock while files are read.
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kvx {

// ---------------------------------------------------------------- records

// A sampled 2-D field of w × h f32, bottom row first, each row left to right.
struct FieldGrid {
  uint32_t w = 0, h = 0;
  std::shared_ptr<const std::vector<float>> samples;
};

// A prepared decal picture: RGBA8 words (r in bits 0-7), bottom row first.
struct DecalImage {
  uint32_t w = 0, h = 0;
  std::shared_ptr<const std::vector<uint32_t>> pixels;
};

// One decal instance as the GPU reads it (std430, 80 bytes).
struct DecalGpu {
  float inv0[4];       // rows of the world-to-decal map: inverse 3×3 row, translation term
  float inv1[4];
  float inv2[4];
  float params[4];     // size x, size y, depth (each at least 0.1), opacity 0..1
  uint32_t info[4];    // pixel_offset into decal_pixels, w, h, 0
};
static_assert(sizeof(DecalGpu) == 80);
static_assert(offsetof(DecalGpu, inv0) == 0 && offsetof(DecalGpu, inv1) == 16 && offsetof(DecalGpu, inv2) == 32 &&
              offsetof(DecalGpu, params) == 48 && offsetof(DecalGpu, info) == 64);

// ---------------------------------------------------------------- cached loaders

// The decal picture of a path, at most 256 pixels a side; the built-in target
// for an empty path or any picture that cannot be read.
DecalImage load_decal_image(const std::string& path);
// The built-in target picture (128 × 128), drawn anew on every call.
DecalImage missing_image_icon();

// 128 × 128 heights in 0..1 from a picture's brightness; the built-in emblem for
// an empty or missing path, a flat field for a picture that cannot be read.
FieldGrid load_relief_field(const std::string& image_path, bool invert, float contrast, uint32_t smooth,
                            float fade_edges);

// 256 × 64 signed distances (field height = 1) to the outline of one line of text.
FieldGrid text_field(const std::string& text, const std::string& font);

// ---------------------------------------------------------------- pictures

enum class PictureFormat : uint8_t { Png, Jpeg, WebP, Bmp, Ico };

// A decoded picture: 8-bit RGBA, top row first.
struct RgbaImage {
  uint32_t w = 0, h = 0;
  std::vector<uint8_t> rgba;  // w·h·4 bytes
};

// Limits on what a picture may cost before it is decoded.
constexpr uint64_t MAX_PICTURE_FILE_BYTES = 64ull << 20;
constexpr uint64_t MAX_PICTURE_PIXELS = 64ull << 20;

// The format named by an extension ("png", "apng", "jpg", "jpeg", "jfif", "webp",
// "bmp", "ico"; letters in any case) or by a path's extension.
std::optional<PictureFormat> picture_format_from_extension(std::string_view ext);
std::optional<PictureFormat> picture_format_from_path(const std::filesystem::path& path);

// Decodes bytes that must be of the given format (its magic bytes are checked
// first; no other format is tried). A picture whose header declares more than
// max_pixels fails before it is decoded.
std::optional<RgbaImage> decode_picture(std::span<const uint8_t> bytes, PictureFormat format,
                                        uint64_t max_pixels = MAX_PICTURE_PIXELS);
// The same with the format named by an extension; an unknown extension fails.
std::optional<RgbaImage> decode_picture_as(std::span<const uint8_t> bytes, std::string_view ext,
                                           uint64_t max_pixels = MAX_PICTURE_PIXELS);
// For pictures held in memory (built-in resources): the format is taken from the content.
std::optional<RgbaImage> decode_picture_guess(std::span<const uint8_t> bytes,
                                              uint64_t max_pixels = MAX_PICTURE_PIXELS);
// Reads a regular file of at most MAX_PICTURE_FILE_BYTES and decodes it as its extension says.
std::optional<RgbaImage> read_picture_file(const std::filesystem::path& path);

// ICO container: the largest entry, PNG or BMP (DIB) payload.
std::optional<RgbaImage> decode_ico(std::span<const uint8_t> bytes, uint64_t max_pixels = MAX_PICTURE_PIXELS);

// ---------------------------------------------------------------- resampling

enum class ResampleFilter : uint8_t { Triangle, Lanczos3 };

// Separable resize to w × h (both at least 1): kernel support scaled by the
// reduction, sample centres at +0.5, edge pixels repeated, weights normalised.
RgbaImage resize_rgba(const RgbaImage& src, uint32_t w, uint32_t h, ResampleFilter filter);

// ---------------------------------------------------------------- uncached steps

// The work behind the cached loaders, without the caches.
DecalImage prepare_decal_image(const std::string& path);
// A decoded picture made into a decal: at most 256 a side (Lanczos3), rows flipped, packed.
DecalImage decal_from_picture(const RgbaImage& picture);

// Key of the relief cache: contrast and fade rounded to hundredths, passes capped at 8.
struct ReliefKey {
  std::string image_path;
  bool invert = false;
  int32_t contrast = 0;
  uint32_t smooth = 0;
  int32_t fade = 0;
  bool operator==(const ReliefKey&) const = default;
};
ReliefKey relief_key(const std::string& image_path, bool invert, float contrast, uint32_t smooth, float fade_edges);

FieldGrid build_relief_field(const std::string& image_path, bool invert, float contrast, uint32_t smooth,
                             float fade_edges);
// Heights of the built-in emblem, 128 × 128, bottom row first.
std::vector<float> relief_emblem(bool invert);
// Heights of a picture: resized to 128 × 128 (triangle), luminance × alpha,
// inverted, contrast applied, rows flipped.
std::vector<float> relief_from_picture(const RgbaImage& picture, bool invert, float contrast);
// min(passes, 8) passes of the (1, 2, 1)/4 blur over rows then columns; edges repeat.
void relief_smooth(std::vector<float>& field, uint32_t passes);
// Fades the outer fraction clamp(fade, 0, 0.5) of each side smoothly to 0.
void relief_fade_edges(std::vector<float>& field, float fade);

// ---------------------------------------------------------------- fonts and text

struct FontFile {
  std::string_view name;  // as stored in a Text node
  std::string_view file;  // in the Windows font folder
};
inline constexpr std::array<FontFile, 6> FONT_FILES = {{
    {"Segoe UI Bold", "segoeuib.ttf"},
    {"Arial Bold", "arialbd.ttf"},
    {"Impact", "impact.ttf"},
    {"Consolas Bold", "consolab.ttf"},
    {"Georgia Bold", "georgiab.ttf"},
    {"Segoe UI", "segoeui.ttf"},
}};
// Tried in this order after the font's own file.
inline constexpr std::array<std::string_view, 3> FONT_FALLBACK_FILES = {"segoeuib.ttf", "arialbd.ttf", "arial.ttf"};

// The file of a font name (exact match), "segoeuib.ttf" for any other name.
std::string_view font_file_for(std::string_view name);
// The font's own file, then the fallbacks, each once.
std::vector<std::string_view> font_candidate_files(std::string_view name);

// Where a Windows font file lives on this system: $WINDIR/Fonts/<file> exactly
// when WINDIR is set (and not empty); otherwise the installed font that
// fontconfig finds nearest to the family the file stands for (Arial Bold gives
// Liberation Sans Bold, Segoe UI gives DejaVu Sans). None when nothing fits.
std::optional<std::filesystem::path> system_font_file(std::string_view file_name);

// A parsed scalable font (FreeType face over bytes it owns). Opaque.
struct Font;
// Parses a TrueType/OpenType font held in memory (face 0); none when it does not parse.
std::shared_ptr<const Font> parse_font(std::string bytes);
// The first candidate file of a name that reads and parses, searched through
// system_font_file; none when no candidate loads. Uncached.
std::shared_ptr<const Font> load_font(std::string_view name);
// load_font through the process-wide font cache.
std::shared_ptr<const Font> cached_font(const std::string& name);

constexpr uint32_t TEXT_FIELD_W = 256;
constexpr uint32_t TEXT_FIELD_H = 64;

// Size and placement of one line in the text field, in cells.
struct TextLayout {
  float px = 0;        // pixel size: descender to ascender
  float width = 0;     // line width at px
  float baseline = 0;  // from the top edge of the field
  float pen_x = 0;     // where the first character starts
};
// The characters a text field sets: the text's Unicode scalar values (invalid
// UTF-8 becomes U+FFFD), or "A" for an empty or all-white-space text.
std::u32string text_field_chars(std::string_view text);
TextLayout layout_text(const Font& font, std::u32string_view chars);
// The 256 × 64 inside/outside mask (1 inside), bottom row first.
std::vector<uint8_t> text_mask(const Font* font, std::u32string_view chars);
// Signed distances of a mask, in field heights, as the text field holds them.
std::vector<float> text_distances(const std::vector<uint8_t>& mask);
FieldGrid build_text_field(const std::string& text, const Font* font);

// ---------------------------------------------------------------- distance transform

// d[q] = min over p of ((q − p)² + f[p]); v needs n + 1 entries, z n + 2.
void distance_transform_1d(std::span<const float> f, std::span<float> d, std::span<uint32_t> v, std::span<float> z);
// Squared Euclidean distance in cells from every cell to the nearest cell whose
// mask byte equals target (0 on such cells; about 1e12 when there is none).
std::vector<float> distance_transform_2d(uint32_t w, uint32_t h, std::span<const uint8_t> mask, uint8_t target);

}  // namespace kvx
