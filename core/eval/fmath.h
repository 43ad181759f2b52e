#pragma once
// Small float helpers of the evaluator's inner loop. Their NaN rule is the one
// of base/numeric.h (a NaN operand yields the other operand), written inline
// because the library fmaxf/fminf are out-of-line calls. Sums are written out
// so that their order is fixed: ((x + y) + z).
#include <cmath>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include <glm/vec3.hpp>

namespace kvx::evalmath {

#if defined(__SSE2__)
// maxss/minss give x > y ? x : y (x < y ? x : y), so a NaN in a already yields
// b; a NaN in b is masked in afterwards. No branches: the signs these test
// vary from point to point and would be mispredicted.
inline float fmx(float a, float b) {
  const __m128 va = _mm_set_ss(a), vb = _mm_set_ss(b);
  const __m128 b_nan = _mm_cmpunord_ss(vb, vb);
  return _mm_cvtss_f32(_mm_or_ps(_mm_and_ps(b_nan, va), _mm_andnot_ps(b_nan, _mm_max_ss(va, vb))));
}
inline float fmn(float a, float b) {
  const __m128 va = _mm_set_ss(a), vb = _mm_set_ss(b);
  const __m128 b_nan = _mm_cmpunord_ss(vb, vb);
  return _mm_cvtss_f32(_mm_or_ps(_mm_and_ps(b_nan, va), _mm_andnot_ps(b_nan, _mm_min_ss(va, vb))));
}
#else
inline float fmx(float a, float b) { return (a > b || b != b) ? a : b; }
inline float fmn(float a, float b) { return (a < b || b != b) ? a : b; }
#endif

inline float len2(float x, float y) { return std::sqrt(x * x + y * y); }
inline float len3(float x, float y, float z) { return std::sqrt(x * x + y * y + z * z); }
inline float len3(const glm::vec3& v) { return len3(v.x, v.y, v.z); }

// Fraction toward zero: frac(-1.25) = -0.25.
inline float frac(float x) { return x - std::trunc(x); }

// mix(a, b, t) = a·(1 − t) + b·t.
inline float mix(float a, float b, float t) { return a * (1.0f - t) + b * t; }

}  // namespace kvx::evalmath
