// Exact squared Euclidean distance transform (Felzenszwalb and Huttenlocher):
// the lower envelope of parabolas along every column, then along every row.
#include <algorithm>
#include <limits>

#include "media/media.h"

namespace kvx {

namespace {
constexpr float kFar = 1e12f;
constexpr float kInf = std::numeric_limits<float>::infinity();
// Squares in 64 bits so indices of 65536 and up do not overflow before the float conversion.
float sq(uint32_t i) { return static_cast<float>(static_cast<uint64_t>(i) * i); }
}  // namespace

// Computes d[q] = min over p of (q − p)² + f[p]; v holds the envelope's parabola vertices and z
// its boundaries. Too-short v or z returns with d untouched.
void distance_transform_1d(std::span<const float> f, std::span<float> d, std::span<uint32_t> v, std::span<float> z) {
  size_t n = std::min(f.size(), d.size());
  if (n == 0 || v.size() < n + 1 || z.size() < n + 2) return;
  size_t k = 0;
  v[0] = 0;
  z[0] = -kInf;
  z[1] = kInf;
  for (uint32_t q = 1; q < n; ++q) {
    float s = 0.0f;
    for (;;) {
      uint32_t p = v[k];
      // Where the parabolas rooted at q and p meet: f all 0, q = 1, p = 0 gives s = 0.5.
      s = ((f[q] + sq(q)) - (f[p] + sq(p))) / (2.0f * static_cast<float>(q - p));
      if (k > 0 && s <= z[k]) {
        --k;
        continue;
      }
      break;
    }
    ++k;
    v[k] = q;
    z[k] = s;
    z[k + 1] = kInf;
  }
  k = 0;
  for (uint32_t q = 0; q < n; ++q) {
    while (z[k + 1] < static_cast<float>(q)) ++k;
    float dq = static_cast<float>(q) - static_cast<float>(v[k]);
    d[q] = dq * dq + f[v[k]];
  }
}

// Squared pixel distance from each cell to the nearest mask cell equal to target: a 3×1 mask with
// only the middle cell matching gives {1, 0, 1}.
std::vector<float> distance_transform_2d(uint32_t w, uint32_t h, std::span<const uint8_t> mask, uint8_t target) {
  size_t cells = static_cast<size_t>(w) * h;
  std::vector<float> grid(cells, kFar);
  for (size_t i = 0; i < cells && i < mask.size(); ++i) grid[i] = mask[i] == target ? 0.0f : kFar;
  // Scratch buffers sized to the longer side serve both passes.
  size_t len = std::max(w, h);
  std::vector<float> f(len), d(len), z(len + 2);
  std::vector<uint32_t> v(len + 1);
  for (uint32_t x = 0; x < w; ++x) {
    for (uint32_t y = 0; y < h; ++y) f[y] = grid[static_cast<size_t>(y) * w + x];
    distance_transform_1d(std::span(f.data(), h), std::span(d.data(), h), v, z);
    for (uint32_t y = 0; y < h; ++y) grid[static_cast<size_t>(y) * w + x] = d[y];
  }
  std::vector<float> out(cells);
  for (uint32_t y = 0; y < h; ++y) {
    float* row = grid.data() + static_cast<size_t>(y) * w;
    distance_transform_1d(std::span<const float>(row, w), std::span(out.data() + static_cast<size_t>(y) * w, w), v, z);
  }
  return out;
}

}  // namespace kvx

