// Text fields: one line of text laid out to fit 256 × 64 cells, rasterised into
// an inside/outside mask and turned into signed distances, cached by text and font.
#include <ft2build.h>
#include FT_ADVANCES_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <functional>

#include "base/numeric.h"
#include "media/font_face.h"
#include "media/process_cache.h"

namespace kvx {

namespace {

// Turns one line of text into a 256 × 64 signed distance field, kept for the process by text and
// font name. On a miss, text_field resolves the font and text_field_chars decodes the UTF-8,
// turning blank text into "A". text_mask then lays out and rasterises every glyph under the font's
// mutex from a single LineGlyphs read, following the same layout that layout_text computes.
// text_distances turns the resulting 0/1 mask into signed distances. A null font gives an all-zero
// mask.
constexpr uint32_t W = TEXT_FIELD_W;
constexpr uint32_t H = TEXT_FIELD_H;
// A cell joins the mask when its coverage byte is 115 or more: 114/255 ≈ 0.447 is not above 0.45,
// while 115/255 ≈ 0.451 is.
constexpr float kCoverage = 0.45f;

// The key holds the exact text bytes and font string, so two spellings that render alike are
// cached apart.
struct TextKey {
  std::string text, font;
  bool operator==(const TextKey&) const = default;
};
struct TextKeyHash {
  size_t operator()(const TextKey& k) const {
    size_t a = std::hash<std::string>()(k.text), b = std::hash<std::string>()(k.font);
    return a ^ (b + 0x9e3779b97f4a7c15ull + (a << 6) + (a >> 2));
  }
};

detail::ProcessCache<TextKey, FieldGrid, TextKeyHash>& text_cache() {
  static auto* cache = new detail::ProcessCache<TextKey, FieldGrid, TextKeyHash>();
  return *cache;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// UTF-8 to scalar values; each byte that starts no valid sequence becomes U+FFFD.
std::u32string decode_utf8(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    auto b = static_cast<unsigned char>(s[i]);
    char32_t c = 0;
    size_t len = 0;
    // Lead bytes C0, C1 and F5 to FF, and stray continuation bytes, leave len at 0 and become
    // U+FFFD. The C2 floor rules out overlong two-byte forms.
    if (b < 0x80) {
      c = b;
      len = 1;
    } else if (b >= 0xC2 && b <= 0xDF) {
      c = b & 0x1F;
      len = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      c = b & 0x0F;
      len = 3;
    } else if (b >= 0xF0 && b <= 0xF4) {
      c = b & 0x07;
      len = 4;
    }
    // A sequence cut short by the end, or broken by a bad continuation byte, fails as a whole.
    // Only its lead byte is replaced and the bytes after it are read again, so "E2 82" at the end
    // gives two U+FFFD.
    bool ok = len > 0 && i + len <= s.size();
    for (size_t k = 1; ok && k < len; ++k) {
      auto cb = static_cast<unsigned char>(s[i + k]);
      if ((cb & 0xC0) != 0x80) ok = false;
      c = (c << 6) | (cb & 0x3F);
    }
    // Rejects overlong three- and four-byte forms, surrogates and values past U+10FFFF: E0 80 80
    // decodes to 0, which is below 0x800, so it fails.
    if (ok && ((len == 3 && (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF))) || (len == 4 && (c < 0x10000 || c > 0x10FFFF))))
      ok = false;
    if (!ok) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    out.push_back(c);
    i += len;
  }
  return out;
}

// Glyphs, advances and kerning of a line in font units; read with the font's
// mutex held.
struct LineGlyphs {
  float ascent = 0, descent = 0, units = 0;  // units = ascent - descent, > 0 when usable
  std::vector<FT_UInt> glyph;
  std::vector<float> advance;
  std::vector<float> kern;  // kern[i]: with the previous glyph (0 for the first)
};

LineGlyphs line_glyphs(const Font& font, std::u32string_view chars) {
  LineGlyphs g;
  FT_Face face = font.face;
  g.ascent = static_cast<float>(face->ascender);
  g.descent = static_cast<float>(face->descender);
  g.units = g.ascent - g.descent;
  // A font whose vertical metrics are missing or inverted is scaled by its em instead.
  if (!(g.units > 0.0f)) g.units = static_cast<float>(face->units_per_EM);
  g.glyph.resize(chars.size());
  g.advance.resize(chars.size());
  g.kern.resize(chars.size());
  bool kerning = FT_HAS_KERNING(face);
  for (size_t i = 0; i < chars.size(); ++i) {
    // A character without a glyph gets glyph index 0. An advance FreeType cannot give counts as 0,
    // so that glyph takes no width.
    g.glyph[i] = FT_Get_Char_Index(face, chars[i]);
    FT_Fixed adv = 0;
    if (FT_Get_Advance(face, g.glyph[i], FT_LOAD_NO_SCALE, &adv) != 0) adv = 0;
    g.advance[i] = static_cast<float>(adv);
    g.kern[i] = 0.0f;
    if (kerning && i > 0) {
      FT_Vector k{0, 0};
      if (FT_Get_Kerning(face, g.glyph[i - 1], g.glyph[i], FT_KERNING_UNSCALED, &k) == 0)
        g.kern[i] = static_cast<float>(k.x);
    }
  }
  return g;
}

// The first glyph's kern is skipped, so the width is the advances plus the kerning between
// neighbours, all times s.
float line_width(const LineGlyphs& g, float s) {
  float w = 0.0f;
  for (size_t i = 0; i < g.glyph.size(); ++i) {
    if (i > 0) w += g.kern[i] * s;
    w += g.advance[i] * s;
  }
  return w;
}

TextLayout layout_glyphs(const LineGlyphs& g) {
  TextLayout l;
  if (!(g.units > 0.0f)) return l;
  float s48 = 48.0f / g.units;
  float w48 = line_width(g, s48);
  float h48 = g.ascent * s48 - g.descent * s48;
  l.px = clampf(48.0f * std::fmin(240.0f / std::fmax(w48, 1.0f), 52.0f / std::fmax(h48, 1.0f)), 8.0f, 54.0f);
  float s = l.px / g.units;
  l.width = line_width(g, s);
  // Centres the ascent–descent band in the 64 rows, counted from the top. Ascent 40 and descent
  // −10 px give baseline 47, so the band spans rows 7 to 57.
  l.baseline = (64.0f + g.ascent * s + g.descent * s) / 2.0f;
  // The line is centred but never starts left of 4, so a line wider than 248 px, possible at the 8
  // px floor, runs off the right edge.
  l.pen_x = std::fmax((256.0f - l.width) / 2.0f, 4.0f);
  return l;
}

int64_t to_cell(double v) { return sat_i64(v); }

// Rasterises the loaded glyph's outline (font units) whose pixel box is
// [left, right) × [top, bottom) from the top edge, clipped to the field, and
// sets the mask cells whose coverage exceeds 0.45.
void draw_outline(FT_Library library, FT_Outline& outline, float pen_x, float baseline, float s, int64_t left,
                  int64_t top, int64_t right, int64_t bottom, std::vector<uint8_t>& mask) {
  int64_t cl = std::max<int64_t>(left, 0), cr = std::min<int64_t>(right, W);
  int64_t ct = std::max<int64_t>(top, 0), cb = std::min<int64_t>(bottom, H);
  if (cl >= cr || ct >= cb) return;  // wholly outside the field: nothing would be kept
  auto width = static_cast<unsigned>(cr - cl), rows = static_cast<unsigned>(cb - ct);

  // Pen and baseline are split into whole and fractional parts, and the scaled point is added to
  // the fraction first. text_mask splits them the same way for the glyph box, so points and box
  // round alike.
  double fx = pen_x - std::trunc(pen_x), tx = std::trunc(pen_x);
  double fb = baseline - std::trunc(baseline), tb = std::trunc(baseline);
  for (int i = 0; i < outline.n_points; ++i) {
    double px = static_cast<double>(outline.points[i].x), py = static_cast<double>(outline.points[i].y);
    double x = (fx + px * s) + (tx - static_cast<double>(cl));
    double y_down = (fb - py * s) + (tb - static_cast<double>(ct));
    double y_up = static_cast<double>(rows) - y_down;  // FreeType bitmaps count y upwards
    // Outline points are written in 26.6 fixed point, hence the × 64, relative to the clipped
    // box's lower left corner.
    outline.points[i].x = static_cast<FT_Pos>(sat_i64(std::round(x * 64.0)));
    outline.points[i].y = static_cast<FT_Pos>(sat_i64(std::round(y_up * 64.0)));
  }
  std::vector<uint8_t> coverage(static_cast<size_t>(width) * rows, 0);
  FT_Bitmap bitmap{};
  bitmap.rows = rows;
  bitmap.width = width;
  bitmap.pitch = static_cast<int>(width);
  bitmap.buffer = coverage.data();
  bitmap.num_grays = 256;
  bitmap.pixel_mode = FT_PIXEL_MODE_GRAY;
  if (FT_Outline_Get_Bitmap(library, &outline, &bitmap) != 0) return;
  for (unsigned r = 0; r < rows; ++r) {
    uint32_t t = static_cast<uint32_t>(ct) + r;  // row from the top
    // The top row t lands in mask row H − 1 − t, so mask row 0 is the bottom of the field.
    uint8_t* dst = mask.data() + static_cast<size_t>(H - 1 - t) * W;
    for (unsigned c = 0; c < width; ++c)
      if (static_cast<float>(coverage[static_cast<size_t>(r) * width + c]) / 255.0f > kCoverage)
        dst[static_cast<uint32_t>(cl) + c] = 1;
  }
}

}  // namespace

std::u32string text_field_chars(std::string_view text) {
  std::u32string chars = decode_utf8(text);
  // Empty text also passes all_of, so it too becomes "A".
  if (std::all_of(chars.begin(), chars.end(), is_white_space)) return U"A";
  return chars;
}

TextLayout layout_text(const Font& font, std::u32string_view chars) {
  std::lock_guard<std::mutex> lock(font.mutex);
  return layout_glyphs(line_glyphs(font, chars));
}

std::vector<uint8_t> text_mask(const Font* font, std::u32string_view chars) {
  std::vector<uint8_t> mask(static_cast<size_t>(W) * H, 0);
  if (!font) return mask;
  // The mutex stays held for the whole loop, because FT_Load_Glyph replaces face->glyph, whose
  // outline draw_outline then rewrites in place.
  std::lock_guard<std::mutex> lock(font->mutex);
  LineGlyphs g = line_glyphs(*font, chars);
  TextLayout l = layout_glyphs(g);
  if (!(l.px > 0.0f)) return mask;
  float s = l.px / g.units;
  float x = l.pen_x;
  float b = l.baseline;
  double fb = b - std::trunc(b), tb = std::trunc(b);
  FT_Face face = font->face;
  for (size_t i = 0; i < g.glyph.size(); ++i) {
    if (i > 0) x += g.kern[i] * s;
    double fx = x - std::trunc(x), tx = std::trunc(x);
    // Glyphs that start right of the field cannot set a cell; their advances still count.
    if (x < static_cast<float>(W) + 1024.0f &&
        FT_Load_Glyph(face, g.glyph[i], FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0 &&
        face->glyph->format == FT_GLYPH_FORMAT_OUTLINE && face->glyph->outline.n_points > 0 &&
        face->glyph->outline.n_contours > 0) {
      FT_Outline& outline = face->glyph->outline;
      FT_BBox box;
      FT_Outline_Get_CBox(&outline, &box);
      double xmin = static_cast<double>(box.xMin) * s, xmax = static_cast<double>(box.xMax) * s;
      double ymin = static_cast<double>(box.yMin) * s, ymax = static_cast<double>(box.yMax) * s;
      // The box rounds outward, with floor for left and top and ceil for right and bottom. y is
      // flipped, so ymax gives the top.
      int64_t left = to_cell(std::floor(fx + xmin) + tx);
      int64_t top = to_cell(std::floor(fb - ymax) + tb);
      int64_t right = to_cell(std::ceil(fx + xmax) + tx);
      int64_t bottom = to_cell(std::ceil(fb - ymin) + tb);
      draw_outline(font->library, outline, x, b, s, left, top, right, bottom, mask);
    }
    x += g.advance[i] * s;
  }
  return mask;
}

std::vector<float> text_distances(const std::vector<uint8_t>& mask) {
  std::vector<float> din = distance_transform_2d(W, H, mask, 1);
  std::vector<float> dout = distance_transform_2d(W, H, mask, 0);
  std::vector<float> out(static_cast<size_t>(W) * H);
  for (size_t i = 0; i < out.size(); ++i)
    out[i] = mask[i] ? (0.5f - std::sqrt(dout[i])) / 64.0f : (std::sqrt(din[i]) - 0.5f) / 64.0f;
  return out;
}

FieldGrid build_text_field(const std::string& text, const Font* font) {
  std::vector<uint8_t> mask = text_mask(font, text_field_chars(text));
  return {W, H, std::make_shared<const std::vector<float>>(text_distances(mask))};
}

FieldGrid text_field(const std::string& text, const std::string& font) {
  TextKey key{text, font};
  // The font is resolved only on a miss. Concurrent misses for one key each build, and the later
  // insert replaces the earlier one.
  if (std::optional<FieldGrid> hit = text_cache().find(key)) return *hit;
  std::shared_ptr<const Font> face = cached_font(font);  // the only lock held here is the font cache's
  FieldGrid grid = build_text_field(text, face.get());
  text_cache().insert(std::move(key), grid);
  return grid;
}

}  // namespace kvx
