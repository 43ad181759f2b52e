// The separable resampler behind decals (Lanczos3) and reliefs (triangle).
#include <gtest/gtest.h>

#include "media/media.h"
#include "media_fixtures.h"

namespace kvx {
namespace {

using test::rgba;

TEST(Resample, FlatPicturesStayFlatAtEverySize) {
  // Normalised weights: a flat picture keeps its colour exactly, shrinking or growing,
  // even where the Lanczos lobes run past the edges.
  RgbaImage flat = test::make_picture(37, 11, [](uint32_t, uint32_t) { return rgba(17, 130, 250, 77); });
  const uint32_t sizes[][2] = {{1, 1}, {5, 3}, {36, 11}, {37, 200}, {300, 2}, {128, 128}};
  for (ResampleFilter f : {ResampleFilter::Lanczos3, ResampleFilter::Triangle}) {
    for (const auto& s : sizes) {
      RgbaImage out = resize_rgba(flat, s[0], s[1], f);
      ASSERT_EQ(out.w, s[0]);
      ASSERT_EQ(out.h, s[1]);
      for (uint32_t y = 0; y < out.h; ++y)
        for (uint32_t x = 0; x < out.w; ++x) ASSERT_EQ(test::pixel(out, x, y), rgba(17, 130, 250, 77));
    }
  }
}

TEST(Resample, TriangleGrowsWithCentredSamplesAndRepeatedEdges) {
  // Sample centres at +0.5: output centres 0.25, 0.75, 1.25, 1.75 over source
  // centres 0.5 and 1.5; beyond the ends the edge pixel repeats.
  RgbaImage src = test::make_picture(2, 1, [](uint32_t x, uint32_t) { return x ? rgba(255, 255, 255, 255) : rgba(0, 0, 0, 255); });
  RgbaImage out = resize_rgba(src, 4, 1, ResampleFilter::Triangle);
  const uint32_t want[] = {0, 64, 191, 255};
  for (uint32_t x = 0; x < 4; ++x) EXPECT_EQ(test::pixel(out, x, 0) & 0xFF, want[x]) << x;
}

TEST(Resample, ShrinkingWidensTheKernelOverEverySourcePixel) {
  // A one-pixel checker halved: every output away from the edges (where the
  // repeated edge pixel tips the balance) averages both colours. A kernel that
  // did not widen would pick single source pixels and keep the checker.
  RgbaImage checker = test::make_picture(64, 64, [](uint32_t x, uint32_t y) {
    return (x + y) % 2 ? rgba(255, 255, 255, 255) : rgba(0, 0, 0, 255);
  });
  for (ResampleFilter f : {ResampleFilter::Lanczos3, ResampleFilter::Triangle}) {
    RgbaImage out = resize_rgba(checker, 32, 32, f);
    for (uint32_t y = 3; y < 29; ++y)
      for (uint32_t x = 3; x < 29; ++x) ASSERT_NEAR(static_cast<int>(test::pixel(out, x, y) & 0xFF), 128, 1);
  }
}

TEST(Resample, LanczosKeepsASharpEdgeInPlace) {
  // A vertical edge between columns 127 and 128 halved stays between 63 and 64,
  // left and right of it keep their colours, and ringing is clamped to 0..255.
  RgbaImage src = test::make_picture(256, 4, [](uint32_t x, uint32_t) { return x < 128 ? rgba(0, 0, 0, 255) : rgba(255, 255, 255, 255); });
  RgbaImage out = resize_rgba(src, 128, 4, ResampleFilter::Lanczos3);
  EXPECT_EQ(test::pixel(out, 0, 0) & 0xFF, 0u);
  EXPECT_EQ(test::pixel(out, 127, 0) & 0xFF, 255u);
  EXPECT_LT(test::pixel(out, 63, 0) & 0xFF, 128u);
  EXPECT_GT(test::pixel(out, 64, 0) & 0xFF, 128u);
  EXPECT_EQ((test::pixel(out, 63, 0) & 0xFF) + (test::pixel(out, 64, 0) & 0xFF), 255u);
}

TEST(Resample, SameSizeIsACopy) {
  RgbaImage src = test::make_picture(9, 4, [](uint32_t x, uint32_t y) { return rgba(x * 20, y * 40, 7, 200); });
  EXPECT_EQ(resize_rgba(src, 9, 4, ResampleFilter::Lanczos3).rgba, src.rgba);
}

}  // namespace
}  // namespace kvx
