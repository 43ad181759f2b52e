// Text fields: layout into 256 × 64 cells, the coverage mask and the exact
// signed distances; fonts found through the font folder with fallbacks.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <random>
#include <thread>

#include "media/media.h"
#include "media_fixtures.h"
#include "support/temp_dir.h"

namespace kvx {
namespace {

// Tests turning text into a signed distance field. UTF-8 text is decoded into characters, laid out
// on a 256 × 64 cell grid and drawn as a coverage mask, and exact squared distance transforms turn
// that mask into signed samples. Font names map to files, found under WINDIR/Fonts when that
// variable is set and by a system search otherwise. brute_force_dt is the reference the transforms
// are checked against. kFarSample is the outside formula (sqrt(d) − 0.5) / 64 taken at d = 1e12,
// the far value, so sqrt(d) = 1e6.
constexpr float kFarSample = (1e6f - 0.5f) / 64.0f;

// Direct search: rings of growing Chebyshev radius around each cell until no
// nearer target can remain.
std::vector<float> brute_force_dt(uint32_t w, uint32_t h, const std::vector<uint8_t>& mask, uint8_t target) {
  // Cells that have no target anywhere keep 1e12, the same far value the 2D transform must reach
  // when the target is absent.
  std::vector<float> out(static_cast<size_t>(w) * h, 1e12f);
  int iw = static_cast<int>(w), ih = static_cast<int>(h);
  for (int y = 0; y < ih; ++y)
    for (int x = 0; x < iw; ++x) {
      // best is the smallest squared distance found so far; -1 means none yet.
      long best = -1;
      for (int r = 0; r < std::max(iw, ih); ++r) {
        // Each cell on ring r is at least r away along one axis, so its squared distance is at
        // least r². For example, with best = 5 found at r = 2, ring 3 starts at 9 > 5 and the
        // search stops.
        if (best >= 0 && static_cast<long>(r) * r > best) break;
        auto visit = [&](int u, int v) {
          if (u < 0 || v < 0 || u >= iw || v >= ih || mask[static_cast<size_t>(v) * w + u] != target) return;
          long d = static_cast<long>(u - x) * (u - x) + static_cast<long>(v - y) * (v - y);
          if (best < 0 || d < best) best = d;
        };
        // The top and bottom rows span the ring's full width. At r = 0 both rows are the cell
        // itself, so the bottom visit is skipped.
        for (int u = x - r; u <= x + r; ++u) {
          visit(u, y - r);
          if (r > 0) visit(u, y + r);
        }
        // The side columns leave out the corners that the rows have already visited.
        for (int v = y - r + 1; v <= y + r - 1; ++v) {
          visit(x - r, v);
          visit(x + r, v);
        }
      }
      // The squared distance is kept as it is, unrooted, so the 2D test below can compare with
      // exact equality.
      if (best >= 0) out[static_cast<size_t>(y) * w + x] = static_cast<float>(best);
    }
  return out;
}

std::shared_ptr<const Font> fixture_font() {
  // This function-local static loads the font once, on the first call, and every layout test
  // shares it. It may be null, which the tests check before they use it.
  static std::shared_ptr<const Font> font = load_font("Segoe UI Bold");
  return font;
}

// A negative sample lies inside the letters; each row holds 256 cells.
bool inside(const std::vector<float>& field, uint32_t row, uint32_t col) { return field[row * 256 + col] < 0.0f; }

TEST(DistanceTransform, OneDimensionalLowerEnvelope) {
  struct Case {
    std::vector<float> f, want;
  };
  // The far value marks a position that has no parabola. Each output is d[i] = min over j of (i −
  // j)² + f[j]. For example {3, 0, 5} gives d[0] = min(3, 1 + 0, 4 + 5) = 1, and in the last case
  // index 6 takes (11 − 6)² + 2 = 27.
  const float far = 1e12f;
  const Case cases[] = {
      {{0, far, far, 0}, {0, 1, 1, 0}},
      {{far, far, 0, far, far, far}, {4, 1, 0, 1, 4, 9}},
      {{0}, {0}},
      {{3, 0, 5}, {1, 0, 1}},
      {{0, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 2}, {0, 1, 4, 9, 16, 25, 27, 18, 11, 6, 3, 2}},
  };
  for (const Case& c : cases) {
    size_t n = c.f.size();
    std::vector<float> d(n);
    // The test passes scratch buffers for the envelope's parabola indices and boundaries, sized n
    // + 1 and n + 2.
    std::vector<uint32_t> v(n + 1);
    std::vector<float> z(n + 2);
    distance_transform_1d(c.f, d, v, z);
    EXPECT_EQ(d, c.want);
  }
}

TEST(DistanceTransform, TwoDimensionalIsTheExactSquaredDistance) {
  // A fixed seed makes the random masks the same on every run. Densities of 2, 10 and 60 percent
  // set the share of cells that are 1.
  std::mt19937 rng(7);
  const uint32_t sizes[][2] = {{1, 1}, {1, 9}, {11, 1}, {13, 5}, {40, 17}, {64, 64}};
  for (const auto& s : sizes) {
    for (int density : {2, 10, 60}) {
      std::vector<uint8_t> mask(static_cast<size_t>(s[0]) * s[1]);
      for (auto& m : mask) m = (rng() % 100) < static_cast<unsigned>(density) ? 1 : 0;
      for (uint8_t target : {0, 1}) {
        // When no cell holds the target, comparing with the reference means nothing, so only the
        // far value is checked.
        bool any = std::find(mask.begin(), mask.end(), target) != mask.end();
        std::vector<float> got = distance_transform_2d(s[0], s[1], mask, target);
        if (!any) {
          for (float v : got) ASSERT_GE(v, 1e12f);
          continue;
        }
        ASSERT_EQ(got, brute_force_dt(s[0], s[1], mask, target)) << s[0] << "x" << s[1] << " " << density;
      }
    }
  }
}

// Whitespace alone, including no-break and ideographic spaces, becomes "A". Each byte of a
// malformed or truncated sequence becomes its own U+FFFD.
TEST(TextChars, BlankTextsSetTheLetterAAndSpacesCount) {
  struct Case {
    std::string text;
    std::u32string want;
  };
  const Case cases[] = {
      {"", U"A"},
      {"   ", U"A"},
      {"\t\n\u00A0\u3000", U"A"},
      {" AB ", U" AB "},
      {"\u00E9\u20AC\U0001F600", U"\u00E9\u20AC\U0001F600"},
      {"a\xFF" "b", U"a\uFFFD" "b"},
      {"\xE2\x82", U"\uFFFD\uFFFD"},
      {"\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},  // an encoded surrogate is not a scalar value
  };
  for (const Case& c : cases) EXPECT_EQ(text_field_chars(c.text), c.want) << c.text;
}

TEST(FontFiles, NamesAreComparedExactlyAndFallBackInOrder) {
  struct Case {
    const char* name;
    const char* file;
  };
  const Case cases[] = {{"Segoe UI Bold", "segoeuib.ttf"}, {"Arial Bold", "arialbd.ttf"}, {"Impact", "impact.ttf"},
                        {"Consolas Bold", "consolab.ttf"}, {"Georgia Bold", "georgiab.ttf"}, {"Segoe UI", "segoeui.ttf"},
                        {"segoe ui bold", "segoeuib.ttf"}, {"Comic Sans", "segoeuib.ttf"}, {"", "segoeuib.ttf"}};
  // Matching is case-sensitive: "segoe ui bold", like any unknown or empty name, gets the default
  // bold file.
  for (const Case& c : cases) EXPECT_EQ(font_file_for(c.name), c.file) << c.name;
  // The named file comes first, then the fixed fallback chain; a name with no file of its own gets
  // the chain only.
  EXPECT_EQ(font_candidate_files("Impact"),
            (std::vector<std::string_view>{"impact.ttf", "segoeuib.ttf", "arialbd.ttf", "arial.ttf"}));
  EXPECT_EQ(font_candidate_files("Whatever"), (std::vector<std::string_view>{"segoeuib.ttf", "arialbd.ttf", "arial.ttf"}));
}

TEST(FontFolder, WindirNamesTheFolderExactlyElseFontconfigFindsALookAlike) {
  {
    test::ScopedEnv env("WINDIR", "/some/where");
    // A set WINDIR forms the path directly, even though this folder does not exist.
    EXPECT_EQ(system_font_file("arialbd.ttf"), std::filesystem::path("/some/where/Fonts/arialbd.ttf"));
  }
  // An unset WINDIR and an empty one both take the system search.
  for (const char* windir : {static_cast<const char*>(nullptr), ""}) {
    test::ScopedEnv env("WINDIR", windir);
    for (std::string_view file : {"segoeuib.ttf", "segoeui.ttf", "arialbd.ttf", "arial.ttf", "impact.ttf",
                                  "consolab.ttf", "georgiab.ttf", "seguisym.ttf"}) {
      std::optional<std::filesystem::path> path = system_font_file(file);
      ASSERT_TRUE(path) << file;
      EXPECT_TRUE(std::filesystem::is_regular_file(*path)) << *path;
    }
    EXPECT_FALSE(system_font_file("nosuchfont.ttf"));
    const std::filesystem::path liberation = "/usr/share/fonts/truetype/liberation/LiberationSans-Bold.ttf";
    // Where Liberation Sans Bold is installed, it must be the match found for arialbd.ttf.
    if (std::filesystem::exists(liberation)) {
      EXPECT_EQ(system_font_file("arialbd.ttf"), liberation);
    }
    // Every name finds a font that parses.
    EXPECT_TRUE(load_font("Georgia Bold"));
  }
}

TEST(FontFolder, CandidatesAreTriedInOrderAndBrokenFilesSkipped) {
  // The one fixture font is copied under each candidate file name the case needs.
  const std::filesystem::path fixture = std::filesystem::path(KVX_TEST_DATA) / "media/Fonts/segoeuib.ttf";
  struct Case {
    std::vector<std::string> good, broken;
    const char* name;
    bool loads;
  };
  // Each case lists valid files, garbage files, the name asked for and whether any font loads.
  // Impact is not in Segoe UI Bold's chain, and "georgia bold" matches no file, so both fail.
  const Case cases[] = {
      {{}, {}, "Segoe UI Bold", false},
      {{"arial.ttf"}, {}, "Anything", true},  // the last fallback
      {{"impact.ttf"}, {}, "Impact", true},
      {{"impact.ttf"}, {}, "Segoe UI Bold", false},
      {{"segoeuib.ttf"}, {"segoeui.ttf"}, "Segoe UI", true},
      {{}, {"segoeui.ttf", "segoeuib.ttf", "arialbd.ttf", "arial.ttf"}, "Segoe UI", false},
      {{"georgiab.ttf"}, {}, "georgia bold", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh folder, and WINDIR points at it, so only these files are seen.
    test::TempDir dir;
    std::filesystem::create_directory(dir / "Fonts");
    for (const auto& f : c.good) std::filesystem::copy_file(fixture, dir.path / "Fonts" / f);
    for (const auto& f : c.broken) test::write_bytes(dir.path / "Fonts" / f, "not a font at all");
    test::ScopedEnv env("WINDIR", dir.path.c_str());
    EXPECT_EQ(static_cast<bool>(load_font(c.name)), c.loads);
  }
  // A FIFO or a folder under a font's name is skipped without blocking.
  test::TempDir dir;
  // A directory named segoeuib.ttf and a FIFO named arialbd.ttf both come before arial.ttf in the
  // chain. A plain open of the FIFO would wait for a writer.
  std::filesystem::create_directories(dir / "Fonts/segoeuib.ttf");
  ASSERT_EQ(::mkfifo((dir / "Fonts/arialbd.ttf").c_str(), 0600), 0);
  std::filesystem::copy_file(fixture, dir.path / "Fonts/arial.ttf");
  test::ScopedEnv env("WINDIR", dir.path.c_str());
  EXPECT_TRUE(load_font("Segoe UI Bold"));
}

TEST(TextLayout, SizeFollowsTheHeightAndWidthLimits) {
  std::shared_ptr<const Font> font = fixture_font();
  ASSERT_TRUE(font);
  TextLayout narrow = layout_text(*font, U"I");
  // A narrow text reaches the 52 px height limit and is centred horizontally.
  EXPECT_NEAR(narrow.px, 52.0f, 0.01f);
  EXPECT_NEAR(narrow.pen_x, (256.0f - narrow.width) / 2.0f, 1e-4f);

  TextLayout fitted = layout_text(*font, U"Hello World");
  // A wide text shrinks until it spans 240 of the 256 columns, which leaves 8 on each side.
  EXPECT_LT(fitted.px, 52.0f);
  EXPECT_NEAR(fitted.width, 240.0f, 0.05f);
  EXPECT_NEAR(fitted.pen_x, 8.0f, 0.05f);

  std::u32string long_line(100, U'W');
  TextLayout tiny = layout_text(*font, long_line);
  // The size never drops below 8 px; when even that overflows, the pen starts at 4.
  EXPECT_EQ(tiny.px, 8.0f);
  EXPECT_GT(tiny.width, 256.0f);
  EXPECT_EQ(tiny.pen_x, 4.0f);
  // The line runs past the right edge and is cut there.
  std::vector<uint8_t> mask = text_mask(font.get(), long_line);
  bool at_right_edge = false;
  for (uint32_t row = 0; row < 64; ++row) at_right_edge = at_right_edge || mask[row * 256 + 255];
  EXPECT_TRUE(at_right_edge);

  // The ascender-to-descender band is centred vertically.
  EXPECT_GT(narrow.baseline, 32.0f);
  EXPECT_LT(narrow.baseline, 64.0f);
}

TEST(TextLayout, LeadingSpacesCountInTheWidth) {
  std::shared_ptr<const Font> font = fixture_font();
  ASSERT_TRUE(font);
  TextLayout ab = layout_text(*font, U"AB"), sab = layout_text(*font, U" AB");
  ASSERT_EQ(ab.px, sab.px);
  auto leftmost = [&](std::u32string_view chars) {
    std::vector<uint8_t> mask = text_mask(font.get(), chars);
    for (uint32_t col = 0; col < 256; ++col)
      for (uint32_t row = 0; row < 64; ++row)
        if (mask[row * 256 + col]) return static_cast<float>(col);
    return -1.0f;
  };
  // The line is centred, so a leading space moves the glyphs right by half the space's width.
  float space = sab.width - ab.width;
  EXPECT_GT(space, 5.0f);
  EXPECT_NEAR(leftmost(U" AB") - leftmost(U"AB"), space / 2.0f, 1.0f);
}

TEST(TextField, DistancesAreSignedAndExactAroundTheLetters) {
  FieldGrid g = text_field("Kx", "Segoe UI Bold");
  ASSERT_EQ(g.w, 256u);
  ASSERT_EQ(g.h, 64u);
  const std::vector<float>& f = *g.samples;
  std::vector<uint8_t> mask(f.size());
  // The mask is rebuilt from the sign of each sample.
  for (size_t i = 0; i < f.size(); ++i) mask[i] = f[i] < 0.0f;
  ASSERT_GT(std::count(mask.begin(), mask.end(), 1), 200);
  ASSERT_EQ(mask, text_mask(fixture_font().get(), U"Kx"));

  // Every sample from the exact transforms of its own mask.
  std::vector<float> din = brute_force_dt(256, 64, mask, 1), dout = brute_force_dt(256, 64, mask, 0);
  for (size_t i = 0; i < f.size(); ++i) {
    // The half-cell offset puts zero on the border between an inside cell and an outside cell.
    // Distances are in units of 1/64, the field's height.
    float want = mask[i] ? (0.5f - std::sqrt(dout[i])) / 64.0f : (std::sqrt(din[i]) - 0.5f) / 64.0f;
    ASSERT_EQ(f[i], want) << i;
  }
  // Next to the outline the samples are ±0.5/64; two cells straight out, 1.5/64.
  int edges = 0;
  for (uint32_t r = 1; r + 2 < 64; ++r)
    for (uint32_t c = 1; c + 2 < 256; ++c) {
      if (inside(f, r, c) && !inside(f, r, c + 1)) {
        EXPECT_EQ(f[r * 256 + c], -0.5f / 64.0f);
        EXPECT_EQ(f[r * 256 + c + 1], 0.5f / 64.0f);
        ++edges;
      }
    }
  EXPECT_GT(edges, 20);
  // The letters sit inside the field with a margin of outside cells.
  for (uint32_t c = 0; c < 256; ++c) EXPECT_FALSE(inside(f, 0, c) || inside(f, 63, c));
}

TEST(TextField, BlankTextsShowTheLetterAAsSeparateEntries) {
  FieldGrid a = text_field("A", "Segoe UI Bold");
  FieldGrid empty = text_field("", "Segoe UI Bold");
  FieldGrid spaces = text_field("   ", "Segoe UI Bold");
  EXPECT_EQ(*empty.samples, *a.samples);
  EXPECT_EQ(*spaces.samples, *a.samples);
  // "" and "   " have equal contents but separate cache entries; calling again with "" returns the
  // same shared buffer.
  EXPECT_NE(empty.samples.get(), spaces.samples.get());
  EXPECT_EQ(text_field("", "Segoe UI Bold").samples.get(), empty.samples.get());
  // A minimum below −1/64 means some cell lies at least 1.5 cells inside a letter.
  EXPECT_LT(*std::min_element(a.samples->begin(), a.samples->end()), -1.0f / 64.0f);
}

TEST(TextField, UnknownFontNamesFallBackToTheDefaultFile) {
  FieldGrid exact = text_field("Ag", "Segoe UI Bold");
  for (const char* name : {"segoe ui bold", "Segoe UI", "No Such Font"})
    EXPECT_EQ(*text_field("Ag", name).samples, *exact.samples) << name;
}

TEST(TextField, WithoutAnyFontTheFieldIsFarOutside) {
  // With no font at all, every sample takes the far value.
  FieldGrid without = build_text_field("Hello", nullptr);
  for (float v : *without.samples) ASSERT_NEAR(v, kFarSample, 0.01f);

  // Through the caches: an empty font folder leaves no font for this name, and
  // the absence is cached like a font.
  test::TempDir dir;
  std::shared_ptr<const Font> none;
  {
    test::ScopedEnv env("WINDIR", dir.path.c_str());
    none = cached_font("Text Test Missing Folder");
    FieldGrid g = text_field("Hi", "Text Test Missing Folder");
    for (float v : *g.samples) ASSERT_NEAR(v, kFarSample, 0.01f);
  }
  EXPECT_FALSE(none);
  EXPECT_FALSE(cached_font("Text Test Missing Folder"));  // resolved once per process
}

TEST(MediaCaches, ConcurrentLoadsAgree) {
  test::TempDir dir;
  auto pic = dir / "shared.png";
  test::write_bytes(pic, test::png_bytes(test::make_picture(300, 20, [](uint32_t x, uint32_t) {
    return test::rgba(x % 256, 40, 90, 255);
  })));
  std::vector<std::thread> threads;
  // Each thread writes only its own slot, so the vectors need no lock; the results are compared
  // after the threads join.
  std::vector<FieldGrid> texts(4), reliefs(4);
  std::vector<DecalImage> decals(4);
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      texts[t] = text_field("Concurrent", "Arial Bold");
      reliefs[t] = load_relief_field(pic.string(), false, 1.0f, 2, 0.1f);
      decals[t] = load_decal_image(pic.string());
    });
  for (auto& th : threads) th.join();
  for (int t = 1; t < 4; ++t) {
    EXPECT_EQ(*texts[t].samples, *texts[0].samples);
    EXPECT_EQ(*reliefs[t].samples, *reliefs[0].samples);
    EXPECT_EQ(*decals[t].pixels, *decals[0].pixels);
  }
  // The 300-pixel-wide picture comes back as a 256-wide decal.
  EXPECT_EQ(decals[0].w, 256u);
}

}  // namespace
}  // namespace kvx
