/*
 * Tests the two number formatters the exporters use. append_fixed prints a float with a fixed
 * count of decimals, rounding its exact binary value with ties to even, and is compared with
 * glibc's printf on random floats. append_json_real prints the shortest text that reads back to
 * the same double, in the layout the glTF JSON uses.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>

#include "export/number_text.h"

namespace kvx {
namespace {

std::string fixed(float v, int d) {
  std::string s;
  append_fixed(s, v, d);
  return s;
}
std::string real(double v) {
  std::string s;
  append_json_real(s, v);
  return s;
}

// The ties are exact binary values: 1/32 = 0.03125 rounds to the even 0.0312 and 3/32 = 0.09375 to
// 0.0938. A negative value that rounds to zero keeps its minus sign, and 3.0e10f prints its exact
// float value.
TEST(FixedText, RoundsTheExactValueWithTiesToEven) {
  struct Case {
    float v;
    int d;
    const char* text;
  } cases[] = {
      {1.0f / 32.0f, 4, "0.0312"},  {3.0f / 32.0f, 4, "0.0938"},   {-0.0f, 5, "-0.00000"},
      {-0.000001f, 5, "-0.00000"},  {0.0f, 4, "0.0000"},          {12.345f * 0.1f, 5, "1.23450"},
      {0.73535f, 4, "0.7354"},      {-2.0f, 5, "-2.00000"},        {1e-30f, 5, "0.00000"},
      {123456.5f, 0, "123456"},     {123457.5f, 0, "123458"},      {16777216.0f, 5, "16777216.00000"},
      {3.0e10f, 5, "30000001024.00000"}, {0.5f, 0, "0"},           {1e-45f, 5, "0.00000"},
  };
  for (const Case& c : cases) EXPECT_EQ(fixed(c.v, c.d), c.text) << c.v;
}

TEST(FixedText, AgreesWithGlibcOnRandomValues) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<uint32_t> any;
  char buf[128];
  int compared = 0;
  while (compared < 200000) {
    uint32_t bits = any(rng);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    // Non-finite values and magnitudes above 1e12 are drawn again and are not counted, so exactly
    // 200 000 values are compared.
    if (!std::isfinite(f) || std::fabs(f) > 1e12f) continue;
    // Bias towards the magnitudes of mesh coordinates.
    if (compared % 2 == 0) f = std::ldexp(f, -std::ilogb(f) + static_cast<int>(bits % 24) - 12);
    for (int d : {4, 5}) {
      std::snprintf(buf, sizeof buf, "%.*f", d, static_cast<double>(f));
      ASSERT_EQ(fixed(f, d), buf) << bits;
    }
    ++compared;
  }
}

// Integers keep ".0". Plain notation covers 0.00001 up to 1e15, while 1e-6 and 1e16 switch to an
// exponent with no plus sign or leading zeros. NaN and infinities print as JSON null.
TEST(JsonReal, ShortestRoundTripInTheGltfLayout) {
  struct Case {
    double v;
    const char* text;
  } cases[] = {
      {1.0, "1.0"},
      {static_cast<double>(0.85f), "0.8500000238418579"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {2.25, "2.25"},
      {123456.0, "123456.0"},
      {0.001234, "0.001234"},
      {0.00001, "0.00001"},
      {1e-6, "1e-6"},
      {1.5e-7, "1.5e-7"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e16"},
      {1.25e21, "1.25e21"},
      {static_cast<double>(0.1f), "0.10000000149011612"},
      {-20.5, "-20.5"},
  };
  for (const Case& c : cases) EXPECT_EQ(real(c.v), c.text) << c.text;
  EXPECT_EQ(real(std::numeric_limits<double>::quiet_NaN()), "null");
  EXPECT_EQ(real(-std::numeric_limits<double>::infinity()), "null");

  std::mt19937 rng(3);
  std::uniform_real_distribution<float> u(-1000.0f, 1000.0f);
  for (int i = 0; i < 20000; ++i) {
    double d = static_cast<double>(u(rng));
    std::string s = real(d);
    // The shortest text must still parse back to exactly the same double.
    EXPECT_EQ(std::strtod(s.c_str(), nullptr), d) << s;
  }
}

}  // namespace
}  // namespace kvx
