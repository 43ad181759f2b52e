#pragma once
// Numeric rules that C++ does not give for free. Every module uses these
// instead of the std:: forms whose edge cases differ.
#include <cmath>
#include <cstdint>
#include <limits>

namespace kvx {

// min/max where a NaN operand yields the other operand: std::fmax / std::fmin,
// never std::max / std::min. 32-bit wrapping sums: uint32_t arithmetic. Counts
// multiplied together: uint64_t.

// pi and 2 pi rounded to float, as the GPU program spells them.
constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;

// clamp that stays defined when lo > hi: the lower test wins.
inline float clampf(float x, float lo, float hi) { return x < lo ? lo : (x > hi ? hi : x); }

// Float to integer: saturating, NaN gives 0.
inline int32_t sat_i32(double x) {
  if (std::isnan(x)) return 0;
  if (x <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  if (x >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(x);
}
inline uint32_t sat_u32(double x) {
  if (std::isnan(x) || x <= 0.0) return 0;
  if (x >= 4294967295.0) return std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(x);
}
inline int64_t sat_i64(double x) {
  if (std::isnan(x)) return 0;
  if (x <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  if (x >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
  return static_cast<int64_t>(x);
}

// Rounding with halves away from zero (not the banker's rounding of rint).
inline float round_away(float x) { return std::round(x); }
inline double round_away(double x) { return std::round(x); }

// Saturating unsigned 64-bit arithmetic.
inline uint64_t sat_add_u64(uint64_t a, uint64_t b) {
  uint64_t r = a + b;
  return r < a ? std::numeric_limits<uint64_t>::max() : r;
}

// JSON numbers to the nearest single-precision value. An integer converts
// directly (no double step, which would round twice above 2^53); a double
// beyond the f32 range becomes an infinity of its sign.
inline float f32_from_u64(uint64_t v) { return static_cast<float>(v); }
inline float f32_from_i64(int64_t v) { return static_cast<float>(v); }
inline float f32_from_f64(double v) {
  // FLT_MAX plus half an ulp: from here on, round-to-nearest gives infinity.
  constexpr double overflow = 0x1.ffffffp127;
  if (std::isnan(v)) return std::numeric_limits<float>::quiet_NaN();
  if (v >= overflow) return std::numeric_limits<float>::infinity();
  if (v <= -overflow) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(v);
}

}  // namespace kvx
