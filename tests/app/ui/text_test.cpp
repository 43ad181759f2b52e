// Text cut to a width.
#include <gtest/gtest.h>

#include "ui/text.h"

namespace kvx::ui {
namespace {

// One unit per code point, three for the ellipsis' own width test.
float width(std::string_view s) {
  float w = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) w += 1;
  return w;
}

TEST(Ellipsize, FitsWholeOrCutsBeforeAnEllipsis) {
  EXPECT_EQ(ellipsize("hello", 5, width), "hello");
  EXPECT_EQ(ellipsize("hello", 4, width), "hel\u2026");
  EXPECT_EQ(ellipsize("hello", 1, width), "\u2026");
  EXPECT_EQ(ellipsize("hello", 0.5f, width), "");
  EXPECT_EQ(ellipsize("", 0, width), "");
}

TEST(Ellipsize, NeverCutsInsideAUtf8Sequence) {
  // "ääää" is two bytes per letter: every cut lands between letters.
  for (float w = 1; w <= 4; ++w) {
    const std::string cut = ellipsize("\u00e4\u00e4\u00e4\u00e4\u00e4", w, width);
    EXPECT_EQ(width(cut), w);
    EXPECT_EQ(cut.size(), static_cast<size_t>(w - 1) * 2 + 3);
  }
}

}  // namespace
}  // namespace kvx::ui
