/*
 * Compares compiled programs and packs a bound's growth into one word. same_program checks the GPU
 * arrays byte for byte, then the tables by size and entry by entry. pack_up and unpack implement
 * small unsigned floats with a 5-bit exponent and M stored mantissa bits. For a positive input,
 * pack_up rounds up, so the decoded value is never below it. pack_bound_growth packs three such
 * floats and writes the decoded values back into its argument. CompileError::message formats each
 * failure with its count and limit.
 */
#include "ir/program.h"

#include <fmt/format.h>

#include <cmath>
#include <cstring>

#include "ir/compile.h"

namespace kvx {

namespace {

// Bit for bit, as the GPU receives them (so 0 and -0 differ).
template <class T>
bool same_bytes(const std::vector<T>& a, const std::vector<T>& b) {
  // memcmp is skipped for empty vectors, whose data() may be null.
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

// The corners are compared as bytes too, so bounds of the same kind whose corners differ only in
// the sign of a zero count as different.
bool same_bounds(const Bounds& a, const Bounds& b) {
  return a.kind == b.kind && std::memcmp(&a.min, &b.min, sizeof a.min) == 0 &&
         std::memcmp(&a.max, &b.max, sizeof a.max) == 0;
}

// Small floats m · 2^(e - BIAS - M) with e in 5 bits and m = 2^M + the M
// stored bits; code 0 stands for 0 and the top code for BIG.
constexpr int GROWTH_BIAS = 12;

uint32_t pack_up(float v, int mbits) {
  const uint32_t top = (1u << (5 + mbits)) - 1u;
  // Zero and negatives pack to 0. NaN fails both tests and packs to the top code, which decodes as
  // BIG.
  if (!(v > 0.0f)) return v == 0.0f || v < 0.0f ? 0u : top;  // NaN culls nothing
  if (!(v < BIG)) return top;
  int e = 0;
  const double f = std::frexp(static_cast<double>(v), &e);  // v = f · 2^e, f in [0.5, 1)
  // frexp gives f in [0.5, 1), so v = 2f · 2^(e - 1), and the biased exponent is e - 1 + 12.
  int ex = e - 1 + GROWTH_BIAS;
  double m = std::ceil(f * std::ldexp(1.0, mbits + 1));  // in [2^M, 2^(M+1)]
  // A value just under a power of two rounds m up to 2^(M+1). m then drops to 2^M and the exponent
  // rises, giving that power of two.
  if (m >= std::ldexp(1.0, mbits + 1)) {
    m = std::ldexp(1.0, mbits);
    ++ex;
  }
  if (ex < 0) return 1u;  // below the smallest: up to it
  // With M = 5 and v = 1: f = 0.5 and e = 1, so ex = 12 and m = 32. The code is 12 << 5 = 384, and
  // unpack returns 32 · 2^(12 - 12 - 5) = 1.
  const uint32_t code = (static_cast<uint32_t>(ex) << mbits) | (static_cast<uint32_t>(m) - (1u << mbits));
  // An exponent past 31, or a code reaching the top, saturates to BIG.
  if (ex > 31 || code >= top) return top;
  // A positive input never packs to code 0, which would decode as 0.
  return code == 0u ? 1u : code;
}

float unpack(uint32_t code, int mbits) {
  const uint32_t top = (1u << (5 + mbits)) - 1u;
  if (code == 0u) return 0.0f;
  if (code >= top) return BIG;
  const int ex = static_cast<int>(code >> mbits);
  const uint32_t m = (code & ((1u << mbits) - 1u)) + (1u << mbits);
  // This inverts pack_up: the value is m · 2^(ex - 12 - M), with the implicit leading bit
  // restored.
  return std::ldexp(static_cast<float>(m), ex - GROWTH_BIAS - mbits);
}

}  // namespace

uint32_t pack_bound_growth(BoundGrowth& g) {
  // cap and base get 5 mantissa bits (10-bit codes) and padding gets 7 (a 12-bit code), filling
  // bits 0-9, 10-19 and 20-31.
  const uint32_t cap = pack_up(g.cap, 5), base = pack_up(g.base, 5), padding = pack_up(g.padding, 7);
  const uint32_t word = cap | (base << 10) | (padding << 20);
  // g receives the decoded values, so the caller keeps exactly what the word encodes.
  g = unpack_bound_growth(word);
  return word;
}

BoundGrowth unpack_bound_growth(uint32_t word) {
  // word >> 20 needs no mask, because only the top 12 bits remain.
  return {unpack(word & 1023u, 5), unpack((word >> 10) & 1023u, 5), unpack(word >> 20, 7)};
}

bool same_program(const Program& a, const Program& b) {
  // Equal sizes are checked here, so the loops below only need to find each entry of a in b.
  if (!same_bytes(a.code, b.code) || !same_bytes(a.fields, b.fields) || !same_bytes(a.decals, b.decals) ||
      !same_bytes(a.decal_pixels, b.decal_pixels) || a.prim_nodes != b.prim_nodes || a.max_depth != b.max_depth ||
      !same_bounds(a.bounds, b.bounds) || a.node_prims.size() != b.node_prims.size() ||
      a.node_bounds.size() != b.node_bounds.size())
    return false;
  for (const auto& [id, r] : a.node_prims) {
    auto it = b.node_prims.find(id);
    if (it == b.node_prims.end() || it->second.start != r.start || it->second.end != r.end) return false;
  }
  for (const auto& [id, bounds] : a.node_bounds) {
    auto it = b.node_bounds.find(id);
    if (it == b.node_bounds.end() || !same_bounds(it->second, bounds)) return false;
  }
  return true;
}

std::string CompileError::message() const {
  // A limit of 0 stands for the kind's default, so the message shows the built-in constant
  // instead.
  auto max_or = [&](size_t fallback) { return limit != 0 ? limit : fallback; };
  switch (kind) {
    case Kind::TooDeep:
      return fmt::format("scene nesting too deep ({} stack slots, max {})", count, max_or(STACK_SIZE));
    case Kind::TooLarge:
      return fmt::format("scene too large ({} instructions, max {})", count, max_or(MAX_PROGRAM_INSTRUCTIONS));
    case Kind::TooManyFieldValues:
      return fmt::format("scene too large ({} field values, max {})", count, max_or(MAX_FIELD_VALUES));
    case Kind::TooManyDecals:
      return fmt::format("scene too large ({} decals, max {})", count, max_or(MAX_DECALS));
    case Kind::TooManyDecalPixels:
      return fmt::format("scene too large ({} decal pixels, max {})", count, max_or(MAX_DECAL_PIXELS));
    case Kind::TooManyNodeVisits:
      return fmt::format("scene too large ({} node visits, max {})", count, max_or(MAX_NODE_VISITS));
  }
  // Reached only for a kind value outside the enumerators.
  return "scene cannot be compiled";
}

}  // namespace kvx
