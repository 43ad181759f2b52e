// Decal pictures: prepared once per path, at most 256 a side, bottom row first;
// every problem shows the built-in target.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "media/media.h"
#include "media_fixtures.h"
#include "support/temp_dir.h"

namespace kvx {
namespace {

using test::rgba;

constexpr uint32_t kOrange = 0xF01EA5FFu;

std::string write_png(const test::TempDir& dir, const std::string& name, const RgbaImage& img) {
  auto path = dir / name;
  test::write_bytes(path, test::png_bytes(img));
  return path.string();
}

TEST(Decal, LargePicturesShrinkToAtMost256APreservingTheAspect) {
  struct Case {
    uint32_t w, h, want_w, want_h;
  };
  const Case cases[] = {{512, 256, 256, 128}, {300, 1, 256, 1}, {257, 10, 256, 10},
                        {256, 256, 256, 256}, {1, 1000, 1, 256}, {3, 2, 3, 2}};
  test::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
    std::string path = write_png(dir, std::to_string(c.w) + "x" + std::to_string(c.h) + ".png",
                                 test::make_picture(c.w, c.h, [](uint32_t, uint32_t) { return rgba(9, 99, 199, 255); }));
    DecalImage img = load_decal_image(path);
    EXPECT_EQ(img.w, c.want_w);
    EXPECT_EQ(img.h, c.want_h);
    ASSERT_EQ(img.pixels->size(), static_cast<size_t>(c.want_w) * c.want_h);
    EXPECT_EQ(img.pixels->front(), rgba(9, 99, 199, 255));
  }
}

TEST(Decal, RowsAreStoredBottomFirstAndSmallPicturesKeepTheirPixels) {
  RgbaImage src = test::make_picture(256, 256, [](uint32_t x, uint32_t y) {
    if (x == 0 && y == 0) return rgba(255, 0, 0, 255);
    return rgba(x, y, (x * y) & 0xFF, 255 - x / 2);
  });
  DecalImage img = decal_from_picture(src);
  ASSERT_EQ(img.w, 256u);
  EXPECT_EQ((*img.pixels)[255u * 256u], 0xFF0000FFu);  // the file's top-left pixel
  for (uint32_t y = 0; y < 256; ++y)
    for (uint32_t x = 0; x < 256; ++x) ASSERT_EQ((*img.pixels)[(255 - y) * 256 + x], test::pixel(src, x, y));

  // The same holds after shrinking: red top rows land in the last stored rows.
  RgbaImage tall = test::make_picture(100, 600, [](uint32_t, uint32_t y) {
    return y < 300 ? rgba(255, 0, 0, 255) : rgba(0, 0, 255, 255);
  });
  DecalImage shrunk = decal_from_picture(tall);
  ASSERT_EQ(shrunk.h, 256u);
  EXPECT_EQ(shrunk.pixels->front(), rgba(0, 0, 255, 255));
  EXPECT_EQ(shrunk.pixels->back(), rgba(255, 0, 0, 255));
}

TEST(Decal, EveryUnreadablePathGivesTheBuiltInTarget) {
  test::TempDir dir;
  RgbaImage pic = test::make_picture(4, 4, [](uint32_t, uint32_t) { return rgba(1, 2, 3, 255); });
  std::string png_as_jpg = write_png(dir, "photo.jpg", pic);
  std::string png_as_gif = write_png(dir, "photo.gif", pic);
  std::string no_extension = write_png(dir, "photo", pic);
  auto fifo = dir / "pipe.png";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto text = dir / "notes.png";
  test::write_bytes(text, "not a picture");
  std::filesystem::create_directory(dir / "folder.png");

  const std::vector<uint32_t> target = *missing_image_icon().pixels;
  for (const std::string& path : {std::string(), png_as_jpg, png_as_gif, no_extension, fifo.string(), text.string(),
                                   (dir / "folder.png").string(), (dir / "missing.png").string()}) {
    SCOPED_TRACE(path);
    DecalImage img = load_decal_image(path);
    EXPECT_EQ(img.w, 128u);
    EXPECT_EQ(img.h, 128u);
    EXPECT_EQ(*img.pixels, target);
  }
}

TEST(Decal, TheCacheSharesPixelsAndNeverReadsAPathTwice) {
  test::TempDir dir;
  std::string path = write_png(dir, "once.png", test::make_picture(8, 8, [](uint32_t, uint32_t) { return rgba(5, 6, 7, 255); }));
  DecalImage first = load_decal_image(path);
  ASSERT_EQ(first.w, 8u);
  std::filesystem::remove(path);
  DecalImage second = load_decal_image(path);
  EXPECT_EQ(second.pixels.get(), first.pixels.get());
  EXPECT_EQ(second.w, 8u);

  // A failure is cached too: a picture that appears later is not read in this run.
  std::string late = (dir / "late.png").string();
  DecalImage missing = load_decal_image(late);
  write_png(dir, "late.png", test::make_picture(8, 8, [](uint32_t, uint32_t) { return rgba(5, 6, 7, 255); }));
  DecalImage again = load_decal_image(late);
  EXPECT_EQ(again.pixels.get(), missing.pixels.get());
  EXPECT_EQ(again.w, 128u);

  // Paths are compared byte for byte.
  EXPECT_NE(load_decal_image(dir.path.string() + "//once.png").pixels.get(), first.pixels.get());
}

TEST(Decal, TheBuiltInTargetIsADotARingAndACross) {
  DecalImage icon = missing_image_icon();
  ASSERT_EQ(icon.w, 128u);
  ASSERT_EQ(icon.h, 128u);
  auto at = [&](uint32_t row, uint32_t col) { return (*icon.pixels)[row * 128 + col]; };
  EXPECT_EQ(at(64, 64), kOrange);    // centre dot
  EXPECT_EQ(at(64, 100), kOrange);   // horizontal bar
  EXPECT_EQ(at(100, 64), kOrange);   // vertical bar
  EXPECT_EQ(at(100, 100), kOrange);  // ring
  EXPECT_EQ(at(64, 78), 0u);         // gap between dot and cross
  EXPECT_EQ(at(64, 127), 0u);        // past the bar's end (r > 0.96)
  for (uint32_t r : {0u, 127u})
    for (uint32_t c : {0u, 127u}) EXPECT_EQ(at(r, c), 0u);
  // Symmetric under flips of rows and columns, so the row order cannot matter.
  for (uint32_t r = 0; r < 128; ++r)
    for (uint32_t c = 0; c < 128; ++c) {
      ASSERT_EQ(at(r, c), at(127 - r, c));
      ASSERT_EQ(at(r, c), at(r, 127 - c));
    }
  // Every call draws a new picture.
  EXPECT_NE(missing_image_icon().pixels.get(), icon.pixels.get());
}

}  // namespace
}  // namespace kvx
