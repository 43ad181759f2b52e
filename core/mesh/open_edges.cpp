#include "mesh/open_edges.h"

#include <tbb/parallel_sort.h>

#include <vector>

namespace kvx {

uint64_t count_open_edges(const Mesh& mesh) {
  const size_t tris = mesh.indices.size() / 3;
  // One 64-bit key per triangle edge, (min << 32) | max; after sorting, equal
  // keys stand together and each run is one distinct edge.
  std::vector<uint64_t> keys;
  keys.reserve(tris * 3);
  auto key = [](uint32_t a, uint32_t b) {
    return a < b ? (uint64_t{a} << 32) | b : (uint64_t{b} << 32) | a;
  };
  for (size_t t = 0; t < tris; ++t) {
    const uint32_t i0 = mesh.indices[3 * t], i1 = mesh.indices[3 * t + 1], i2 = mesh.indices[3 * t + 2];
    keys.push_back(key(i0, i1));
    keys.push_back(key(i1, i2));
    keys.push_back(key(i2, i0));
  }
  tbb::parallel_sort(keys.begin(), keys.end());
  uint64_t open = 0;
  for (size_t i = 0; i < keys.size();) {
    size_t j = i + 1;
    while (j < keys.size() && keys[j] == keys[i]) ++j;
    if (j - i != 2) ++open;
    i = j;
  }
  return open;
}

}  // namespace kvx
