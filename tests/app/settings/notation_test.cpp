/*
 * Checks the text notation used for settings: how f32 values are written and read back bit for
 * bit, how strings are quoted and escaped, what the parser accepts and refuses, its nesting limit
 * and the u64 range. Reading goes from text through parse to a Value and then through to_f32 or
 * to_u64, and writing goes through format_f32 and append_quoted. The round-trip tests chain the
 * two directions and compare the original bits or bytes with the result.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "settings/notation.h"
#include "settings/unicode_tables.h"

namespace kvx::notation {
namespace {

// Floats are compared by bits, so -0.0 differs from 0.0 and two NaNs of the same sign match, which
// == cannot tell.
uint32_t bits(float f) { return std::bit_cast<uint32_t>(f); }

TEST(NotationFloat, WrittenForms) {
  // Whole numbers keep ".0" so they read back as floats; plain decimals are used from 0.0001 up to
  // 1e15, and exponent form outside that range; the digits are the fewest that read back, for
  // example denorm_min as 1e-45.
  struct Case {
    float v;
    const char* text;
  } cases[] = {
      {140.0f, "140.0"},        {5.0f, "5.0"},          {0.3f, "0.3"},           {-1.0471976f, "-1.0471976"},
      {0.43633232f, "0.43633232"}, {0.0f, "0.0"},     {-0.0f, "-0.0"},         {1e-5f, "1e-5"},
      {2.5e-7f, "2.5e-7"},      {1e16f, "1e16"},        {0.0001f, "0.0001"},     {1e15f, "1000000000000000.0"},
      {-3e20f, "-3e20"},        {std::numeric_limits<float>::infinity(), "inf"},
      {-std::numeric_limits<float>::infinity(), "-inf"},
      {std::numeric_limits<float>::quiet_NaN(), "NaN"}, {-std::numeric_limits<float>::quiet_NaN(), "-NaN"},
      {std::numeric_limits<float>::denorm_min(), "1e-45"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_f32(c.v), c.text) << c.text;
}

TEST(NotationFloat, RoundTripsByBits) {
  // The set covers the float maximum, the smallest normal value, denorm_min, both infinities,
  // signed NaNs and -0.0; the literal 16777217.0f already rounds to 16777216.
  const float values[] = {1e-5f, 1e16f, 0.3f, -1.0471976f, 3.4028235e38f, 1.1754944e-38f,
                          std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(),
                          -std::numeric_limits<float>::quiet_NaN(), -0.0f, 16777217.0f, 0.1f};
  for (float v : values) {
    auto parsed = parse(format_f32(v));
    ASSERT_TRUE(parsed.ok()) << format_f32(v);
    auto f = to_f32(*parsed);
    ASSERT_TRUE(f.ok());
    EXPECT_EQ(bits(*f), bits(v)) << format_f32(v);
  }
}

// Overflow becomes ±inf and underflow becomes 0 rather than an error; "16777217" lies halfway
// between 16777216 and 16777218 and rounds to even, which reading straight to the nearest f32 gets
// right.
TEST(NotationFloat, ReadsOtherSpellingsAndRangesToNearestF32) {
  struct Case {
    const char* text;
    float want;
  } cases[] = {
      {"5", 5.0f},      {"+2.5", 2.5f},   {"1E3", 1000.0f},     {"1e50", std::numeric_limits<float>::infinity()},
      {"-1e50", -std::numeric_limits<float>::infinity()}, {"1e-60", 0.0f},
      // Between two f32 values: the nearest, not a double rounded twice.
      {"16777217", 16777216.0f}, {"0.30000001", 0.3f},
  };
  for (const auto& c : cases) {
    auto v = parse(c.text);
    ASSERT_TRUE(v.ok()) << c.text;
    auto f = to_f32(*v);
    ASSERT_TRUE(f.ok()) << c.text;
    EXPECT_EQ(bits(*f), bits(c.want)) << c.text;
  }
}

TEST(NotationString, EscapesAndRoundTrips) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"plain", "\"plain\""},
      {std::string("a\0b", 3), "\"a\\0b\""},
      {"t\tn\nr\r", "\"t\\tn\\nr\\r\""},
      {"q\"s'b\\", "\"q\\\"s\\'b\\\\\""},
      {"C:\\Work\\a.kvx", "\"C:\\\\Work\\\\a.kvx\""},
      {"\x7f", "\"\\u{7f}\""},
      {"e\xCC\x81", "\"e\\u{301}\""},        // combining acute accent
      {"\xE2\x80\x8B", "\"\\u{200b}\""},     // zero width space (Cf)
      {"\xC2\xA0", "\"\\u{a0}\""},           // no-break space (Zs)
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\""},
      {"\xF3\xA0\x80\x81", "\"\\u{e0001}\""},  // tag character
  };
  for (const auto& c : cases) {
    std::string out;
    append_quoted(out, c.in);
    EXPECT_EQ(out, c.out);
    // Parsing the quoted text gives back the original bytes, including the embedded NUL.
    auto back = parse(out);
    ASSERT_TRUE(back.ok()) << out;
    EXPECT_EQ(back->text, c.in);
  }
}

TEST(NotationString, UnicodeTableEdges) {
  // The table works on code points: the C0 and C1 controls, unassigned and private-use code points
  // and the last code point are escaped, while printable ASCII and ordinary assigned letters are
  // not.
  EXPECT_FALSE(needs_unicode_escape(' '));
  EXPECT_FALSE(needs_unicode_escape('~'));
  EXPECT_TRUE(needs_unicode_escape(0x1F));
  EXPECT_TRUE(needs_unicode_escape(0x9F));
  EXPECT_FALSE(needs_unicode_escape(0xA1));
  EXPECT_TRUE(needs_unicode_escape(0x378));   // unassigned
  EXPECT_TRUE(needs_unicode_escape(0xE000));  // private use
  EXPECT_TRUE(needs_unicode_escape(0x10FFFF));
  EXPECT_FALSE(needs_unicode_escape(0x4E00));
}

TEST(NotationParse, ValuesAndTolerance) {
  // The parser accepts nested block comments, line comments, trailing commas, a named record and a
  // list that mixes numbers, strings, chars, bare names, Some(...) and a map.
  auto v = parse(R"( /* a /* nested */ comment */ Foo( a : [1, 2.5, "x", 'c', Bar, Some(3), {"k": ()},], // end
      b: (1, 2,), ) )");
  ASSERT_TRUE(v.ok()) << v.error();
  EXPECT_EQ(v->kind, Value::Kind::Record);
  EXPECT_EQ(v->name, "Foo");
  ASSERT_EQ(v->fields.size(), 2u);
  // Seven items: 1, 2.5, "x", 'c', Bar, Some(3) and the map.
  EXPECT_EQ(v->fields[0].second.items.size(), 7u);
  EXPECT_EQ(v->fields[1].second.kind, Value::Kind::Tuple);
}

TEST(NotationParse, Refusals) {
  // Refused: empty input, missing or doubled commas, a lone comma, trailing text, an unterminated
  // comment or string, a field without a value, malformed numbers, a field mixed with a positional
  // item, a map entry without a key, an unknown escape, a two-char char literal, surrogate and
  // out-of-range code points, and a number followed by letters.
  const char* bad[] = {
      "",        "(a:1 b:2)",  "(a:1,,)",     "(,)",     "[1 2]",    "(a:1) x", "/* open",   "\"open",
      "(a:)",    "1.2.3",      "1e",          "-x",      "(a:1, 2)", "{1}",     "\"\\q\"",   "'ab'",
      "\"\\u{d800}\"", "\"\\u{110000}\"", "5abc",
  };
  for (const char* t : bad) EXPECT_FALSE(parse(t).ok()) << t;
  // A byte that cannot begin a UTF-8 sequence inside a string is refused.
  EXPECT_FALSE(parse("\"\xff\"").ok());  // not UTF-8
}

TEST(NotationParse, DepthLimitCountsEveryOpenValue) {
  // nested(n) makes n-1 lists around one number, and the number counts as an open value too, so n
  // is the depth: 128 is allowed and 129 is refused.
  auto nested = [](int n) { return std::string(n - 1, '[') + "1" + std::string(n - 1, ']'); };
  EXPECT_TRUE(parse(nested(128)).ok());
  EXPECT_FALSE(parse(nested(129)).ok());
}

TEST(NotationNumbers, UnsignedRange) {
  // The largest u64 is accepted and one more is refused; a negative number and 2.0 are refused
  // even though 2.0 is whole.
  EXPECT_EQ(*to_u64(*parse("18446744073709551615")), 18446744073709551615ull);
  EXPECT_FALSE(to_u64(*parse("18446744073709551616")).ok());
  EXPECT_FALSE(to_u64(*parse("-1")).ok());
  EXPECT_FALSE(to_u64(*parse("2.0")).ok());
}

}  // namespace
}  // namespace kvx::notation
