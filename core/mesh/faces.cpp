#include "mesh/faces.h"

#include <algorithm>
#include <tuple>

namespace kvx {

void split_double_edges(Mesh& mesh, std::vector<DoubleSide>& sides) {
  std::sort(sides.begin(), sides.end(), [](const DoubleSide& a, const DoubleSide& b) {
    return std::tie(a.lower, a.upper, a.sheet, a.triangle) < std::tie(b.lower, b.upper, b.sheet, b.triangle);
  });
  for (size_t s = 0; s < sides.size();) {
    size_t e = s + 1;
    while (e < sides.size() && sides[e].lower == sides[s].lower && sides[e].upper == sides[s].upper) ++e;
    // Four triangles on one edge, two per sheet; anything else is left as is.
    const bool split = e - s == 4 && sides[s].sheet == sides[s + 1].sheet && sides[s + 2].sheet == sides[s + 3].sheet &&
                       sides[s].sheet != sides[s + 2].sheet;
    for (size_t pair = s; split && pair < e; pair += 2) {
      const uint32_t lo = sides[pair].lower, hi = sides[pair].upper;
      // The sheet's vertex: the mean of its two triangles' corners.
      glm::vec3 sum{0.0f};
      for (size_t k = pair; k < pair + 2; ++k) {
        const uint32_t* t = &mesh.indices[3 * sides[k].triangle];
        for (int j = 0; j < 3; ++j) sum += mesh.positions[t[j]];
      }
      const uint32_t mid = static_cast<uint32_t>(mesh.positions.size());
      mesh.positions.push_back(sum / 6.0f);
      for (size_t k = pair; k < pair + 2; ++k) {
        // (lo, hi, x) becomes (lo, mid, x) and (mid, hi, x), winding kept.
        const uint64_t t = sides[k].triangle;
        uint32_t tri[3] = {mesh.indices[3 * t], mesh.indices[3 * t + 1], mesh.indices[3 * t + 2]};
        uint32_t second[3] = {tri[0], tri[1], tri[2]};
        for (int j = 0; j < 3; ++j) {
          if (tri[j] == hi) tri[j] = mid;
          if (second[j] == lo) second[j] = mid;
        }
        std::copy(tri, tri + 3, &mesh.indices[3 * t]);
        mesh.indices.insert(mesh.indices.end(), second, second + 3);
      }
    }
    s = e;
  }
}

}  // namespace kvx
