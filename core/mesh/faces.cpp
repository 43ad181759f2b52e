#include "mesh/faces.h"

#include <algorithm>
#include <tuple>

namespace kvx {

void split_double_edges(Mesh& mesh, std::vector<DoubleSide>& sides) {
  std::sort(sides.begin(), sides.end(), [](const DoubleSide& a, const DoubleSide& b) {
    return std::tie(a.lower, a.upper, a.sheet, a.triangle) < std::tie(b.lower, b.upper, b.sheet, b.triangle);
  });
  // Every split as (triangle, side, new vertex); a triangle can have a split
  // on more than one of its sides, so each is rebuilt once, after all are known.
  struct Split {
    uint64_t triangle;
    uint32_t lower, upper, mid;
  };
  std::vector<Split> splits;
  for (size_t s = 0; s < sides.size();) {
    size_t e = s + 1;
    while (e < sides.size() && sides[e].lower == sides[s].lower && sides[e].upper == sides[s].upper) ++e;
    // Four triangles on one edge, two per sheet; anything else is left as is.
    const bool split = e - s == 4 && sides[s].sheet == sides[s + 1].sheet && sides[s + 2].sheet == sides[s + 3].sheet &&
                       sides[s].sheet != sides[s + 2].sheet;
    for (size_t pair = s; split && pair < e; pair += 2) {
      // The sheet's vertex: the mean of its two triangles' corners.
      glm::vec3 sum{0.0f};
      for (size_t k = pair; k < pair + 2; ++k) {
        const uint32_t* t = &mesh.indices[3 * sides[k].triangle];
        for (int j = 0; j < 3; ++j) sum += mesh.positions[t[j]];
      }
      const uint32_t mid = static_cast<uint32_t>(mesh.positions.size());
      mesh.positions.push_back(sum / 6.0f);
      for (size_t k = pair; k < pair + 2; ++k) splits.push_back({sides[k].triangle, sides[k].lower, sides[k].upper, mid});
    }
    s = e;
  }
  std::sort(splits.begin(), splits.end(), [](const Split& a, const Split& b) {
    return std::tie(a.triangle, a.mid) < std::tie(b.triangle, b.mid);
  });
  for (size_t s = 0; s < splits.size();) {
    size_t e = s + 1;
    while (e < splits.size() && splits[e].triangle == splits[s].triangle) ++e;
    const uint64_t t = splits[s].triangle;
    const uint32_t tri[3] = {mesh.indices[3 * t], mesh.indices[3 * t + 1], mesh.indices[3 * t + 2]};
    // The triangle's outline with the new vertices in their sides, winding
    // kept, starting at the first new vertex; then a fan from there.
    uint32_t ring[6];
    int n = 0, start = -1;
    for (int j = 0; j < 3; ++j) {
      ring[n++] = tri[j];
      const uint32_t a = tri[j], b = tri[(j + 1) % 3];
      for (size_t k = s; k < e; ++k) {
        if ((splits[k].lower == a && splits[k].upper == b) || (splits[k].lower == b && splits[k].upper == a)) {
          if (start < 0) start = n;
          ring[n++] = splits[k].mid;
          break;
        }
      }
    }
    for (int j = 1; j + 1 < n; ++j) {
      const uint32_t out[3] = {ring[start], ring[(start + j) % n], ring[(start + j + 1) % n]};
      if (j == 1) {
        std::copy(out, out + 3, &mesh.indices[3 * t]);
      } else {
        mesh.indices.insert(mesh.indices.end(), out, out + 3);
      }
    }
    s = e;
  }
}

}  // namespace kvx
