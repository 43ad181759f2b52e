// Relief fields: heights from a picture's brightness, the built-in emblem for
// an empty or missing path, a flat field for an unreadable one; cached by
// settings rounded to hundredths.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "media/media.h"
#include "media_fixtures.h"
#include "support/temp_dir.h"

namespace kvx {
namespace {

using test::rgba;

std::string write_picture(const test::TempDir& dir, const std::string& name, uint32_t colour) {
  auto path = dir / name;
  test::write_bytes(path, test::png_bytes(test::make_picture(6, 6, [&](uint32_t, uint32_t) { return colour; })));
  return path.string();
}

// A copy: the grid passed in is often a temporary.
std::vector<float> samples(const FieldGrid& g) { return *g.samples; }

TEST(Relief, EmptyOrMissingPathsGiveTheEmblem) {
  test::TempDir dir;
  for (const std::string& path : {std::string(), (dir / "missing.png").string()}) {
    FieldGrid g = build_relief_field(path, false, 1.0f, 0, 0.0f);
    ASSERT_EQ(g.w, 128u);
    ASSERT_EQ(g.h, 128u);
    const auto& f = samples(g);
    EXPECT_GT(f[63 * 128 + 63], 0.97f);
    EXPECT_GT(f[64 * 128 + 64], 0.97f);
    EXPECT_EQ(f[0], 0.0f);
    EXPECT_EQ(f[127 * 128 + 127], 0.0f);
    // The diamond points reach further along the axes than the disc along the diagonal.
    EXPECT_GT(f[64 * 128 + 64 + 40], 0.0f);
    EXPECT_EQ(f[(64 + 35) * 128 + 64 + 35], 0.0f);

    const auto& inv = samples(build_relief_field(path, true, 1.0f, 0, 0.0f));
    EXPECT_EQ(inv[0], 1.0f);
    EXPECT_LT(inv[64 * 128 + 64], 0.03f);
  }
  // Contrast does not act on the emblem.
  EXPECT_EQ(samples(build_relief_field("", false, 3.0f, 0, 0.0f)), relief_emblem(false));
}

TEST(Relief, BrightnessAlphaInversionAndContrast) {
  struct Case {
    uint32_t colour;
    bool invert;
    float contrast;
    float want;
  };
  const float grey = 128.0f / 255.0f;
  const Case cases[] = {
      {rgba(255, 255, 255, 0), false, 1.0f, 0.0f},  // transparent counts as black
      {rgba(255, 255, 255, 0), true, 1.0f, 1.0f},
      {rgba(255, 255, 255, 0), false, 0.5f, 0.25f},
      {rgba(255, 255, 255, 0), true, 0.5f, 0.75f},
      {rgba(128, 128, 128, 255), false, 1.0f, grey},
      {rgba(128, 128, 128, 255), false, 4.0f, 0.5f + 4.0f * (grey - 0.5f)},
      {rgba(128, 128, 128, 255), false, 10.0f, 0.5f + 4.0f * (grey - 0.5f)},  // acts as 4
      {rgba(255, 255, 255, 255), false, 0.1f, 0.6f},                           // acts as 0.2
      {rgba(255, 0, 0, 255), false, 1.0f, 0.299f},
      {rgba(0, 255, 0, 128), false, 1.0f, 0.587f * 128.0f / 255.0f},
      {rgba(0, 0, 255, 255), true, 2.0f, std::fmin(std::fmax((1.0f - 0.114f - 0.5f) * 2.0f + 0.5f, 0.0f), 1.0f)},
  };
  test::TempDir dir;
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(n);
    std::string path = write_picture(dir, "p" + std::to_string(n++) + ".png", c.colour);
    const auto& f = samples(build_relief_field(path, c.invert, c.contrast, 0, 0.0f));
    for (float v : f) ASSERT_NEAR(v, c.want, 1e-5f);
  }
}

TEST(Relief, AlphaScalesTheLuminanceBeforeDividing) {
  // v = (l·A)/255 in single precision: l·(A/255) differs in the last bit for
  // these pixels, and with contrast 1 every bit of v reaches the field.
  struct Case {
    uint32_t colour;
    float want;
  };
  const Case cases[] = {
      {rgba(254, 254, 254, 212), 0.828112245f},
      {rgba(254, 254, 254, 208), 0.812487483f},
  };
  for (const Case& c : cases) {
    std::vector<float> f = relief_from_picture(test::make_picture(3, 2, [&](uint32_t, uint32_t) { return c.colour; }),
                                               false, 1.0f);
    for (float v : f) ASSERT_EQ(v, c.want) << std::hex << c.colour;
  }
}

TEST(Relief, ThePicturesTopRowBecomesTheLastFieldRow) {
  test::TempDir dir;
  auto path = dir / "half.bmp";
  test::write_bytes(path, test::bmp_bytes(test::make_picture(40, 300, [](uint32_t, uint32_t y) {
    return y < 150 ? rgba(255, 255, 255, 255) : rgba(0, 0, 0, 255);
  })));
  const auto& f = samples(build_relief_field(path.string(), false, 1.0f, 0, 0.0f));
  for (uint32_t j = 0; j < 128; ++j) {
    EXPECT_EQ(f[j], 0.0f);
    EXPECT_EQ(f[127 * 128 + j], 1.0f);
  }
}

TEST(Relief, UnreadablePicturesGiveAFlatField) {
  test::TempDir dir;
  auto text = dir / "notes.png";
  test::write_bytes(text, "just text");
  std::string gif = write_picture(dir, "pic.gif", rgba(255, 255, 255, 255));
  std::string tif = write_picture(dir, "pic.tif", rgba(255, 255, 255, 255));
  for (const std::string& path : {text.string(), gif, tif}) {
    // Inversion does not act on a flat field either: it stays at zero.
    for (bool invert : {false, true}) {
      const auto& f = samples(build_relief_field(path, invert, 1.0f, 3, 0.2f));
      for (float v : f) ASSERT_EQ(v, 0.0f) << path;
    }
  }
}

TEST(Relief, SmoothingBlursRowsThenColumnsWithRepeatedEdges) {
  std::vector<float> f(128 * 128, 0.0f);
  f[64 * 128 + 64] = 1.0f;
  f[0] = 1.0f;
  relief_smooth(f, 1);
  EXPECT_FLOAT_EQ(f[64 * 128 + 64], 0.25f);
  EXPECT_FLOAT_EQ(f[64 * 128 + 65], 0.125f);
  EXPECT_FLOAT_EQ(f[65 * 128 + 64], 0.125f);
  EXPECT_FLOAT_EQ(f[65 * 128 + 65], 0.0625f);
  EXPECT_EQ(f[64 * 128 + 66], 0.0f);
  // In the corner the missing neighbours repeat the edge sample: 0.75 · 0.75.
  EXPECT_FLOAT_EQ(f[0], 0.5625f);

  std::vector<float> flat(128 * 128, 0.7f);
  relief_smooth(flat, 8);
  for (float v : flat) ASSERT_FLOAT_EQ(v, 0.7f);

  // Passes stop at 8.
  std::vector<float> a = relief_emblem(false), b = a;
  relief_smooth(a, 8);
  relief_smooth(b, 20);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, relief_emblem(false));
}

TEST(Relief, EdgeFadeFallsSmoothlyToTheBorder) {
  auto ones = [] { return std::vector<float>(128 * 128, 1.0f); };
  std::vector<float> f = ones();
  relief_fade_edges(f, 0.002f);  // too small to act
  EXPECT_EQ(f, ones());

  f = ones();
  std::vector<float> half = ones();
  relief_fade_edges(f, 0.9f);  // acts as 0.5
  relief_fade_edges(half, 0.5f);
  EXPECT_EQ(f, half);
  auto weight = [](uint32_t k) {
    float t = (static_cast<float>(k) + 0.5f) / 128.0f;
    float e = std::fmin(t / 0.5f, (1.0f - t) / 0.5f);
    return e * e * (3.0f - 2.0f * e);
  };
  EXPECT_NEAR(weight(63), 0.9998f, 1e-4f);
  EXPECT_FLOAT_EQ(f[63 * 128 + 64], weight(63) * weight(64));
  EXPECT_FLOAT_EQ(f[0 * 128 + 64], weight(64) * weight(0));
  EXPECT_LT(f[0], 1e-6f);  // corners fall fastest
  for (uint32_t k = 1; k < 64; ++k) EXPECT_GT(f[k * 128 + 64], f[(k - 1) * 128 + 64]);

  // With a fade of 0.1 the middle is untouched.
  f = ones();
  relief_fade_edges(f, 0.1f);
  EXPECT_EQ(f[64 * 128 + 64], 1.0f);
  EXPECT_LT(f[64 * 128 + 2], 0.1f);
}

TEST(Relief, CacheKeysRoundContrastAndFadeAndCapPasses) {
  struct Case {
    float contrast;
    uint32_t smooth;
    float fade;
    int32_t want_contrast;
    uint32_t want_smooth;
    int32_t want_fade;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {
      {1.234f, 2, 0.254f, 123, 2, 25},  {1.231f, 20, 0.249f, 123, 8, 25}, {1.235f, 8, 0.005f, 124, 8, 1},
      {-0.015f, 0, -0.5f, -2, 0, -50},  {nan, 9, nan, 0, 8, 0},           {1e30f, 0, -1e30f, 2147483647, 0, -2147483647 - 1},
  };
  for (const Case& c : cases) {
    ReliefKey k = relief_key("p", true, c.contrast, c.smooth, c.fade);
    EXPECT_EQ(k.contrast, c.want_contrast) << c.contrast;
    EXPECT_EQ(k.smooth, c.want_smooth);
    EXPECT_EQ(k.fade, c.want_fade) << c.fade;
  }
}

TEST(Relief, SettingsThatRoundAlikeShareTheFieldComputedFirst) {
  test::TempDir dir;
  std::string path = write_picture(dir, "grey.png", rgba(128, 128, 128, 255));
  FieldGrid first = load_relief_field(path, false, 1.234f, 20, 0.0f);
  FieldGrid same = load_relief_field(path, false, 1.231f, 8, 0.001f);
  EXPECT_EQ(same.samples.get(), first.samples.get());
  EXPECT_NE(load_relief_field(path, true, 1.234f, 8, 0.0f).samples.get(), first.samples.get());
  EXPECT_NE(load_relief_field(path, false, 1.25f, 8, 0.0f).samples.get(), first.samples.get());

  // Cached under its key: the file is not read again.
  std::filesystem::remove(path);
  EXPECT_EQ(load_relief_field(path, false, 1.23f, 8, 0.0f).samples.get(), first.samples.get());
  // A new key for the removed file gives the emblem.
  EXPECT_EQ(*load_relief_field(path, false, 1.0f, 0, 0.0f).samples, relief_emblem(false));
}

}  // namespace
}  // namespace kvx
