#pragma once
// Small float helpers of the evaluator's inner loop. Their NaN rule is the one
// of base/numeric.h (a NaN operand yields the other operand), written inline
// because the library fmaxf/fminf are out-of-line calls. Sums are written out
// so that their order is fixed: ((x + y) + z).
#include <cmath>

#include <glm/vec3.hpp>

namespace kvx::evalmath {

// The rule itself: a > b ? a : b (a < b ? a : b), and a NaN in b yields a.
// A NaN in a yields b, and equal operands (+0 and −0) give b.
inline float fmx_portable(float a, float b) { return (a > b || b != b) ? a : b; }
inline float fmn_portable(float a, float b) { return (a < b || b != b) ? a : b; }

#if defined(__x86_64__) && defined(__GNUC__)
// maxss/minss give dst > src ? dst : src (dst < src ? dst : src): a NaN in a
// yields b with no branch on the sign of a, which varies from point to point
// and would be mispredicted. Written as asm because the compilers fold the
// intrinsics as if max were commutative, losing the NaN rule. A NaN in b is
// rare, so its branch predicts well.
inline float fmx(float a, float b) {
  if (b != b) return a;
  asm("maxss %1, %0" : "+x"(a) : "x"(b));
  return a;
}
inline float fmn(float a, float b) {
  if (b != b) return a;
  asm("minss %1, %0" : "+x"(a) : "x"(b));
  return a;
}
#else
inline float fmx(float a, float b) { return fmx_portable(a, b); }
inline float fmn(float a, float b) { return fmn_portable(a, b); }
#endif

inline float len2(float x, float y) { return std::sqrt(x * x + y * y); }
inline float len3(float x, float y, float z) { return std::sqrt(x * x + y * y + z * z); }
inline float len3(const glm::vec3& v) { return len3(v.x, v.y, v.z); }

// Fraction toward zero: frac(-1.25) = -0.25.
inline float frac(float x) { return x - std::trunc(x); }

// mix(a, b, t) = a·(1 − t) + b·t.
inline float mix(float a, float b, float t) { return a * (1.0f - t) + b * t; }

}  // namespace kvx::evalmath
