/*
 * Checks the JSON layer beneath the project format. It covers the float text forms from format_f32
 * and format_f64, and the Writer's indented layout, escaping and byte limit. It also covers how
 * parse keeps number kinds, handles duplicate keys and places errors, and how valid_utf8 rejects
 * bad input. Each test builds its input in memory and compares exact text or messages, so any
 * change in layout, escaping or wording fails here directly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "io/json_value.h"
#include "io/json_writer.h"

namespace kvx::json {
namespace {

// The cases mark the switch between notations: 1e12f still prints in fixed form, while 1e13f and
// 1e-7f take exponent form. Fixed forms always keep a fractional part, as in "600.0". Each
// expected text is the shortest digit string for that float, so 1/3 needs eight digits:
// "0.33333334".
TEST(JsonFloatForm, ShortestWithFixedNotationRules) {
  struct Case {
    float f;
    const char* text;
  } cases[] = {
      {600.0f, "600.0"},         {0.45f, "0.45"},       {0.000001f, "0.000001"}, {1e12f, "1000000000000.0"},
      {1e13f, "1e+13"},          {1.5e13f, "1.5e+13"},  {1e-7f, "1e-7"},         {2.5e-8f, "2.5e-8"},
      {0.0f, "0.0"},             {-0.0f, "-0.0"},       {-12.5f, "-12.5"},       {3.4028235e38f, "3.4028235e+38"},
      {0.017453292f, "0.017453292"}, {57.295776f, "57.295776"}, {1.0f / 3.0f, "0.33333334"},
  };
  for (const Case& c : cases) EXPECT_EQ(format_f32(c.f), c.text) << c.text;
  // JSON has no number form for infinity or NaN, so both come out as the literal null.
  EXPECT_EQ(format_f32(std::numeric_limits<float>::infinity()), "null");
  EXPECT_EQ(format_f32(std::numeric_limits<float>::quiet_NaN()), "null");
  EXPECT_EQ(format_f64(0.1), "0.1");
  EXPECT_EQ(format_f64(1e300), "1e+300");
}

TEST(JsonWriter, LayoutOfEmptyAndNestedContainers) {
  Writer w;
  w.begin_object();
  w.key("a").begin_array();
  w.end_array();
  w.key("b").begin_object();
  w.end_object();
  w.key("c").begin_array();
  w.u64(1);
  w.str("x\"\\\n\x01é");
  w.end_array();
  w.end_object();
  EXPECT_EQ(w.text(), "{\n  \"a\": [],\n  \"b\": {},\n  \"c\": [\n    1,\n    \"x\\\"\\\\\\n\\u0001é\"\n  ]\n}");
  // The outer object plus the array under "c" make the deepest nesting, 2.
  EXPECT_EQ(w.max_depth(), 2);
}

TEST(JsonWriter, SizeLimitIsExactAndNothingPastItIsTaken) {
  // "[\n  " + the literal (12 bytes with its escapes) + "\n]": 18 bytes.
  const std::string s = "ab\x01\"";
  // Each call builds a fresh Writer with the given limit and writes the same one-string array, so
  // only the limit differs between runs.
  auto write = [&](uint64_t limit) {
    Writer w(limit);
    w.begin_array();
    w.str(s);
    w.end_array();
    return w;
  };
  EXPECT_EQ(write(UINT64_MAX).text(), "[\n  \"ab\\u0001\\\"\"\n]");
  // A limit equal to the full 18 bytes still fits, so reaching the limit exactly is allowed.
  EXPECT_FALSE(write(18).too_large());
  EXPECT_TRUE(write(17).too_large());  // the closing bracket passes it
  Writer cut = write(15);               // the string would pass it
  EXPECT_TRUE(cut.too_large());
  EXPECT_EQ(cut.text(), "[\n  ");          // and nothing is written after it
}

TEST(JsonParse, NumbersKeepTheirForm) {
  // Unsigned integers stay unsigned, so 2^64-1 fits, and negative integers take the signed kind. A
  // fraction or exponent makes a double, even 1e2. "-0" becomes a double, which keeps its sign.
  auto v = parse(R"([1, -2, 2.5, 18446744073709551615, 1e2, -0])");
  ASSERT_TRUE(v.ok()) << v.error();
  const Array& a = *v->as_array();
  EXPECT_EQ(*a[0].as_unsigned(), 1u);
  EXPECT_EQ(*a[1].as_negative(), -2);
  EXPECT_EQ(*a[2].as_double(), 2.5);
  EXPECT_EQ(*a[3].as_unsigned(), std::numeric_limits<uint64_t>::max());
  EXPECT_EQ(*a[4].as_double(), 100.0);
  ASSERT_TRUE(a[5].as_double());
  EXPECT_TRUE(std::signbit(*a[5].as_double()));
}

TEST(JsonParse, DuplicateKeysKeepTheLastAndKeysAreSorted) {
  // Keys iterate in sorted order, so "a" comes first although "b" appears first in the text. A
  // later duplicate replaces the earlier value even when its type differs: the object under "a"
  // gives way to 3.
  auto v = parse(R"({"b": 1, "a": {"x": 1}, "b": 2, "a": 3})");
  ASSERT_TRUE(v.ok());
  const Object& o = *v->as_object();
  ASSERT_EQ(o.size(), 2u);
  EXPECT_EQ(o.begin()->first, "a");
  EXPECT_EQ(*o.at("a").as_unsigned(), 3u);
  EXPECT_EQ(*o.at("b").as_unsigned(), 2u);
}

TEST(JsonParse, Errors) {
  struct Case {
    std::string text;
    const char* starts;  // message prefix
    const char* ends;    // message suffix
  } cases[] = {
      {"", "", "at line 1 column 1"},
      {"{} {}", "trailing characters", "at line 1 column 4"},
      {"{}\n\n x", "trailing characters", "at line 3 column 2"},
      // The position is the first trailing character, however long its token.
      {"{} true", "trailing characters", "at line 1 column 4"},
      {"[1]  \"a b c\"", "trailing characters", "at line 1 column 6"},
      {"123abc", "trailing characters", "at line 1 column 4"},
      {"-1.5e3 7", "trailing characters", "at line 1 column 8"},
      {"\"x\\\"]\" ]", "trailing characters", "at line 1 column 8"},
      // A NUL byte ends nothing: after the value it is a trailing character.
      {std::string("{}\0garbage", 10), "trailing characters", "at line 1 column 3"},
      {"[1] \n" + std::string(4096, '\0'), "trailing characters", "at line 2 column 1"},
      {std::string("[1,\0 2]", 7), "", "at line 1 column 4"},
      {"1e400", "number out of range", "at line 1 column 5"},
      {"\xEF\xBB\xBF{}", "expected value", "at line 1 column 1"},
      {"{\"a\": }", "", "at line 1 column 7"},
      {std::string(128, '[') + std::string(128, ']'), "recursion limit exceeded", "at line 1 column 128"},
  };
  // An empty prefix matches any message, because rfind of "" at 0 returns 0, so those cases pin
  // down only the position. Columns count bytes from 1. In "[1]  \"a b c\"", for example, the
  // quote is at column 6.
  for (const Case& c : cases) {
    auto v = parse(c.text);
    ASSERT_FALSE(v.ok()) << c.text;
    EXPECT_EQ(v.error().rfind(c.starts, 0), 0u) << v.error();
    EXPECT_TRUE(v.error().size() >= strlen(c.ends) &&
                v.error().compare(v.error().size() - strlen(c.ends), std::string::npos, c.ends) == 0)
        << v.error();
  }
  // 127 levels are accepted, while the 128 brackets in the cases above fail at the 128th.
  EXPECT_TRUE(parse(std::string(127, '[') + std::string(127, ']')).ok());
  // Spaces, tabs, carriage returns and newlines after the value do not count as trailing
  // characters.
  EXPECT_TRUE(parse("{} \t\r\n").ok());
}

TEST(JsonParse, MessagesCarryNoLibraryDecorationOrQuotedText) {
  // A bad character at the end of a long string: the message must not quote
  // the string back (it would end up in the one-line status bar).
  std::string text = "[\"" + std::string(100000, 'a') + "\t\"]";
  auto v = parse(text);
  ASSERT_FALSE(v.ok());
  EXPECT_LT(v.error().size(), 200u) << v.error().substr(0, 200);
  EXPECT_EQ(v.error().find("json.exception"), std::string::npos) << v.error();
  EXPECT_EQ(v.error().find("aaaa"), std::string::npos);
  // "[" and the quote take columns 1 and 2 and the letters take 3 to 100002, so the tab sits at
  // column 100003.
  EXPECT_NE(v.error().find(" at line 1 column 100003"), std::string::npos) << v.error();
}

TEST(Utf8, RejectsMalformedSequences) {
  // The valid string mixes ASCII with multi-byte characters, and each bad byte string must be
  // rejected on its own.
  EXPECT_TRUE(valid_utf8("plain é ✓ 😀"));
  for (const char* bad : {"\xC0\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE2\x82", "\xFF"})
    EXPECT_FALSE(valid_utf8(bad)) << bad;
}

}  // namespace
}  // namespace kvx::json
