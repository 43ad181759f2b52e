#pragma once
// Whether empty space leads from above a plate to below it inside the plate's
// edges: the field sampled on a grid of `voxel` over the column |x|, |y| <=
// half_width from below `bottom` up to `top`, flooded from its top layer.
#include <cmath>
#include <cstdint>
#include <deque>
#include <vector>

#include "eval/eval.h"
#include "eval/region.h"
#include "ir/program.h"

namespace kvx::test {

inline bool opens_through(const Program& p, float half_width, float bottom, float top, float voxel) {
  const float x0 = -half_width, z0 = bottom - 2.0f * voxel;
  const int n = static_cast<int>(std::floor(2.0f * half_width / voxel)) + 1;
  const int layers = static_cast<int>(std::floor((top - z0) / voxel)) + 1;
  std::vector<uint8_t> open(static_cast<size_t>(n) * n * layers), reached(open.size());
  auto at = [&](int i, int j, int k) { return (static_cast<size_t>(k) * n + j) * n + i; };
  RegionProgram layer;
  const float x1 = x0 + voxel * static_cast<float>(n - 1);
  for (int k = 0; k < layers; ++k) {
    const float z = z0 + voxel * static_cast<float>(k);
    specialise_for_box(p, p.code, Aabb{{x0, x0, z}, {x1, x1, z}}, 0.0f, layer);
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) {
        const glm::vec3 q{x0 + voxel * static_cast<float>(i), x0 + voxel * static_cast<float>(j), z};
        open[at(i, j, k)] = eval_distance(p, layer.code, q, 0.0f) > 0.0f;
      }
  }
  std::deque<size_t> queue;
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i)
      if (open[at(i, j, layers - 1)]) {
        reached[at(i, j, layers - 1)] = 1;
        queue.push_back(at(i, j, layers - 1));
      }
  while (!queue.empty()) {
    const size_t c = queue.front();
    queue.pop_front();
    const int i = static_cast<int>(c % n), j = static_cast<int>(c / n % n), k = static_cast<int>(c / n / n);
    if (k == 0) return true;
    const int steps[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (const auto& s : steps) {
      const int a = i + s[0], b = j + s[1], l = k + s[2];
      if (a < 0 || b < 0 || l < 0 || a >= n || b >= n || l >= layers) continue;
      const size_t t = at(a, b, l);
      if (open[t] && !reached[t]) {
        reached[t] = 1;
        queue.push_back(t);
      }
    }
  }
  return false;
}

}  // namespace kvx::test
