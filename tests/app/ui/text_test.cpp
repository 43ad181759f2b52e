// Text cut to a width, and outside text bounded when drawn.
#include <gtest/gtest.h>

#include "app/ui/headless_gui.h"
#include "ui/elide.h"
#include "ui/text.h"
#include "ui/widgets.h"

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

// Measured in the toolkit's font: the cut is the one the measured form
// finds (or one glyph shorter, where rounding to whole points decides), read
// no further than what fits, and of the first line only.
TEST(Ellipsize, InTheFontFitsTheWidthAndReadsOnlyTheFirstLine) {
  test::HeadlessGui gui;
  ImGui::NewFrame();
  const std::string t = "The quick brown fox jumps over the lazy dog \u00e4\u00e4\u00e4 1234567890";
  for (float w = 0; w < 420; w += 3.5f) {
    const std::string fast = ellipsize(t, w), measured = ellipsize(t, w, text_width);
    EXPECT_LE(text_width(fast), w) << w;
    if (fast == measured) continue;
    ASSERT_TRUE(fast.ends_with("\u2026") && measured.ends_with("\u2026")) << w << ": " << fast;
    const std::string_view a(fast.data(), fast.size() - 3), b(measured.data(), measured.size() - 3);
    EXPECT_TRUE(b.starts_with(a) && bounded_text(b, SIZE_MAX, width(a) + 1) == std::string(b)) << w << ": " << fast;
  }
  EXPECT_EQ(ellipsize("first\nsecond", 400), "first\u2026");
  EXPECT_EQ(ellipsize("first\r\n", 400), "first\u2026");
  std::string long_line(1 << 20, 'x');
  EXPECT_EQ(ellipsize(long_line, 70), ellipsize(long_line.substr(0, 100), 70));
  EXPECT_EQ(ellipsize(std::string(5000, 'x'), 1e9f), std::string(MAX_LABEL_BYTES, 'x') + "\u2026");
  ImGui::EndFrame();
}

TEST(ShortLabel, KeepsAShortFirstLine) {
  struct Case {
    std::string text, shown;
    bool cut;
  };
  const std::string locks = [] {
    std::string s;
    for (int i = 0; i < 40; ++i) s += "\U0001F512";
    return s;
  }();
  const std::string marks = [] {
    std::string s = "a";
    for (int i = 0; i < 16500; ++i) s += "\u0301";
    return s;
  }();
  const Case cases[] = {
      {"0.2.0", "0.2.0", false},
      {"", "", false},
      {std::string(32, 'x'), std::string(32, 'x'), false},
      {std::string(33, 'x'), std::string(32, 'x') + "\u2026", true},
      {"0.2.0\nand more", "0.2.0\u2026", true},
      {"0.2.0\r", "0.2.0\u2026", true},
      {locks, locks.substr(0, 32 * 4) + "\u2026", true},
      {marks, marks.substr(0, 1 + 31 * 2) + "\u2026", true},
  };
  for (const Case& c : cases) {
    bool cut = !c.cut;
    EXPECT_EQ(short_label(c.text, &cut), c.shown) << c.text.substr(0, 40);
    EXPECT_EQ(cut, c.cut) << c.text.substr(0, 40);
  }
}

TEST(BoundedText, CutsToBytesAndGlyphsBetweenSequences) {
  struct Case {
    std::string_view text;
    size_t bytes, glyphs;
    std::string_view out;
  };
  const Case cases[] = {
      {"hello", 5, SIZE_MAX, "hello"},
      {"hello", 4, SIZE_MAX, "hell\u2026"},
      {"hello", 9, 2, "he\u2026"},
      {"\u00e4\u00e4\u00e4", 5, SIZE_MAX, "\u00e4\u00e4\u2026"},  // never half a letter
      {"\u00e4\u00e4\u00e4", 1, SIZE_MAX, "\u2026"},
      {"", 0, 0, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(bounded_text(c.text, c.bytes, c.glyphs), c.out) << c.text;
}

// A window of the given height drawing `body`, with its draw list's vertex
// count and the height its content took.
struct Drawn {
  int vertices = 0;
  float content_height = 0;
};
template <class Body>
Drawn draw_in_window(float height, Body body, float scroll = 0.0f) {
  test::HeadlessGui gui;
  Drawn d;
  for (int i = 0; i < 2; ++i) {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(400, height));
    ImGui::Begin("text");
    if (i == 1) ImGui::SetScrollY(scroll);
    body();
    ImGuiWindow* w = ImGui::GetCurrentWindow();
    d.vertices = w->DrawList->VtxBuffer.Size;
    d.content_height = w->DC.CursorMaxPos.y - w->DC.CursorStartPos.y;
    ImGui::End();
    ImGui::Render();
  }
  return d;
}

TEST(BoundedText, WrappedTextDrawsOnlyTheRowsInSight) {
  std::string note;
  while (note.size() < (1u << 20)) note += "word ";
  const float line = 13.0f;  // the default font
  const Drawn small = draw_in_window(200, [&] { wrapped_text(note); });
  const Drawn tall = draw_in_window(800, [&] { wrapped_text(note); });
  // All of the cut text is laid out (the scroll range covers it) ...
  EXPECT_GT(small.content_height, line * 500);
  EXPECT_EQ(small.content_height, tall.content_height);
  // ... but only rows in sight are drawn: four times the window, about four
  // times the glyphs, far below the toolkit's limit.
  EXPECT_GT(small.vertices, 400);
  EXPECT_LT(small.vertices, 20000);
  EXPECT_NEAR(static_cast<float>(tall.vertices) / static_cast<float>(small.vertices), 4.0f, 1.0f);
  // Scrolled to the middle, rows are drawn there too.
  const Drawn middle = draw_in_window(200, [&] { wrapped_text(note); }, line * 300);
  EXPECT_NEAR(static_cast<float>(middle.vertices), static_cast<float>(small.vertices), small.vertices * 0.25f);

  // Short text wraps as before: two lines of a few words at a narrow width.
  const Drawn two = draw_in_window(200, [] {
    ImGui::PushTextWrapPos(120.0f);
    wrapped_text("one two three four five six seven\neight");
    ImGui::PopTextWrapPos();
  });
  EXPECT_GE(two.content_height, line * 3);
  EXPECT_LT(two.content_height, line * 6);
}

TEST(BoundedText, NoDrawListFillsPastTheLimitWhateverTheLabels) {
  const std::string label(100000, 'i');
  const Drawn many = draw_in_window(900, [&] {
    for (int i = 0; i < 60; ++i) text(label);
    for (int i = 0; i < 60; ++i) wrapped_text(label);
  });
  EXPECT_LE(many.vertices, static_cast<int>(TEXT_VERTEX_LIMIT) + 4000);
}

}  // namespace
}  // namespace kvx::ui
