// Text cut to a width.
#include <gtest/gtest.h>

#include "ui/elide.h"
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

TEST(Ellipsize, FromTheFrontKeepsTheEnd) {
  struct Case {
    std::string_view text;
    float room;
    std::string_view shown;
  } cases[] = {
      {"/a/b/model.kvx", 14, "/a/b/model.kvx"},   // fits
      {"/a/b/model.kvx", 13, "\u2026/b/model.kvx"},  // "…" and the longest end that fits
      {"/a/b/model.kvx", 10, "\u2026model.kvx"},
      {"/\u00e4\u00e4/x", 3, "\u2026/x"},           // never inside a two-byte letter
      {"/\u00e4\u00e4/x", 4, "\u2026\u00e4/x"},
      {"abc", 1, "\u2026"},                           // only the ellipsis
  };
  for (const Case& c : cases) EXPECT_EQ(ellipsize_front(c.text, c.room, width), c.shown) << c.text << " in " << c.room;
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
