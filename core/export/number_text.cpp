/*
 * Turns numbers into the text the mesh writers emit. append_fixed reads a float's exact binary
 * value as an integer times a power of two and rounds it to a fixed count of decimals with integer
 * shifts. append_json_real takes the shortest scientific form to_chars gives and lays it out in
 * plain or exponent notation.
 */
#include "export/number_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace kvx {

namespace {
// Indexed by the decimal count, which append_fixed clamps to 0…9.
constexpr uint64_t POW10[] = {1,      10,      100,      1000,      10000,
                              100000, 1000000, 10000000, 100000000, 1000000000};
}

void append_u64(std::string& out, uint64_t value) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, r.ptr);
}

void append_fixed(std::string& out, float value, int decimals) {
  if (decimals < 0) decimals = 0;
  if (decimals > 9) decimals = 9;
  if (std::isnan(value)) {
    out += "NaN";
    return;
  }
  if (std::isinf(value)) {
    out += value < 0 ? "-inf" : "inf";
    return;
  }
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  const bool negative = (bits >> 31) != 0;
  const uint32_t biased = (bits >> 23) & 0xFF;
  const uint64_t frac = bits & 0x7FFFFF;
  // value = mant × 2^exp exactly.
  const uint64_t mant = biased == 0 ? frac : (frac | (1u << 23));
  const int exp = biased == 0 ? -149 : static_cast<int>(biased) - 150;
  const uint64_t scale = POW10[decimals];
  const uint64_t n = mant * scale;  // < 2^54
  if (exp > 9) {
    // Beyond 2^33 the shift could overflow; such magnitudes are exact integers
    // and glibc prints them exactly.
    char buf[96];
    int len = std::snprintf(buf, sizeof buf, "%.*f", decimals, static_cast<double>(value));
    out.append(buf, static_cast<size_t>(len));
    return;
  }
  uint64_t r;
  if (exp >= 0) {
    r = n << exp;
  } else {
    const int k = -exp;
    if (k >= 64) {
      r = 0;  // below 2^54 / 2^64: rounds to zero
    } else {
      // Round half to even: 0.125 with 2 decimals is 2^23 × 2^-26, n = 100 × 2^23, r = 12 with
      // remainder exactly half and r even, so the text is "0.12".
      r = n >> k;
      const uint64_t rem = n & ((uint64_t{1} << k) - 1);
      const uint64_t half = uint64_t{1} << (k - 1);
      if (rem > half || (rem == half && (r & 1))) ++r;
    }
  }
  if (negative) out += '-';
  append_u64(out, r / scale);
  if (decimals == 0) return;
  out += '.';
  char digits[10];
  // Leading zeros of the fraction are kept: r = 12005 with 3 decimals prints "12.005".
  uint64_t f = r % scale;
  for (int i = decimals - 1; i >= 0; --i) {
    digits[i] = static_cast<char>('0' + f % 10);
    f /= 10;
  }
  out.append(digits, static_cast<size_t>(decimals));
}

void append_json_real(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  // buf holds "-d.ddde±XX" or "-de±XX": split into the digits and the exponent.
  const char* p = buf;
  if (*p == '-') {
    out += '-';
    ++p;
  }
  const char* e = static_cast<const char*>(std::memchr(p, 'e', static_cast<size_t>(r.ptr - p)));
  std::string digits;
  for (const char* q = p; q < e; ++q)
    if (*q != '.') digits += *q;
  int exp10 = 0;
  // from_chars does not accept a leading '+', so it is skipped.
  std::from_chars(e + 1 + (e[1] == '+' ? 1 : 0), r.ptr, exp10);
  const int len = static_cast<int>(digits.size());
  // 0.85f widened to double gives digits "8500000238418579", exp10 = −1, len = 16, so k = −16 and
  // kk = 0.
  const int k = exp10 - (len - 1);  // value = digits × 10^k
  const int kk = len + k;            // 10^(kk−1) <= value < 10^kk
  // Integers up to 16 digits: "1e+00" gives k = 0, kk = 1 and the text "1.0".
  if (k >= 0 && kk <= 16) {
    out += digits;
    out.append(static_cast<size_t>(k), '0');
    out += ".0";
  } else if (kk > 0 && kk <= 16) {
    out.append(digits, 0, static_cast<size_t>(kk));
    out += '.';
    out.append(digits, static_cast<size_t>(kk));
  } else if (kk > -5 && kk <= 0) {
    out += "0.";
    out.append(static_cast<size_t>(-kk), '0');
    out += digits;
  } else {
    out += digits[0];
    if (len > 1) {
      out += '.';
      out.append(digits, 1);
    }
    out += 'e';
    char eb[8];
    auto er = std::to_chars(eb, eb + sizeof eb, kk - 1);
    out.append(eb, er.ptr);
  }
}

}  // namespace kvx
