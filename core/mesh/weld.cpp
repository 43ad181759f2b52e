#include "mesh/weld.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "mesh/large_pages.h"
#include "mesh/parallel.h"

namespace kvx {

namespace {

// The bits of a coordinate with −0 taken as +0, so equal values weld.
uint32_t coord_bits(float f) {
  if (f == 0.0f) f = 0.0f;
  uint32_t u;
  std::memcpy(&u, &f, sizeof u);
  return u;
}

bool same_place(const glm::vec3& a, const glm::vec3& b) {
  return coord_bits(a.x) == coord_bits(b.x) && coord_bits(a.y) == coord_bits(b.y) &&
         coord_bits(a.z) == coord_bits(b.z);
}

uint32_t place_hash(const glm::vec3& p) {
  uint64_t h = (uint64_t{coord_bits(p.x)} * 0x9E3779B97F4A7C15ull) ^ (uint64_t{coord_bits(p.y)} << 21) ^
               (uint64_t{coord_bits(p.z)} * 0xC2B2AE3D27D4EB4Full);
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDull;
  h ^= h >> 33;
  return static_cast<uint32_t>(h);
}

template <class T>
void compact_lane(std::vector<T>& lane, const std::vector<uint32_t>& target, size_t kept) {
  if (lane.size() != target.size()) return;
  for (size_t i = 0; i < lane.size(); ++i)
    if (target[i] != UINT32_MAX) lane[target[i]] = lane[i];
  lane.resize(kept);
  lane.shrink_to_fit();
}

}  // namespace

void compact_vertices(Mesh& mesh, const std::vector<uint32_t>& target, size_t kept) {
  compact_lane(mesh.normals, target, kept);
  compact_lane(mesh.colors, target, kept);
  compact_lane(mesh.materials, target, kept);
  compact_lane(mesh.positions, target, kept);
}

std::vector<uint32_t> first_at_position(const std::vector<glm::vec3>& positions) {
  const size_t n = positions.size();
  std::vector<uint32_t> rep;
  if (n < 2) return rep;
  // Sorting (hash, index) keys puts equal positions next to each other, each
  // run in vertex order. The keys start in index order, so a stable sort on
  // the hash alone (radix, a byte per pass) gives the order of the whole key.
  std::vector<uint64_t> keys, spare;
  reserve_in_large_pages(keys, n);
  reserve_in_large_pages(spare, n);
  keys.resize(n);
  spare.resize(n);
  parallel_for_index(n, 4096, [&](size_t i) {
    keys[i] = (uint64_t{place_hash(positions[i])} << 32) | static_cast<uint32_t>(i);
  });
  for (int shift = 32; shift < 64; shift += 8) {
    size_t start[257] = {};
    for (const uint64_t k : keys) ++start[((k >> shift) & 0xff) + 1];
    for (int b = 0; b < 256; ++b) start[b + 1] += start[b];
    for (const uint64_t k : keys) spare[start[(k >> shift) & 0xff]++] = k;
    keys.swap(spare);
  }
  std::vector<uint64_t>().swap(spare);
  // Runs of one hash are tiny, so the quadratic pass inside a run costs
  // nothing.
  for (size_t s = 0; s < n;) {
    size_t e = s + 1;
    while (e < n && (keys[e] >> 32) == (keys[s] >> 32)) ++e;
    for (size_t a = s + 1; a < e; ++a) {
      const uint32_t ia = static_cast<uint32_t>(keys[a]);
      for (size_t b = s; b < a; ++b) {
        const uint32_t ib = static_cast<uint32_t>(keys[b]);
        if (!same_place(positions[ia], positions[ib])) continue;
        if (rep.empty()) {
          rep.resize(n);
          for (size_t i = 0; i < n; ++i) rep[i] = static_cast<uint32_t>(i);
        }
        rep[ia] = rep[ib];
        break;
      }
    }
    s = e;
  }
  return rep;
}

size_t weld_coincident_vertices(Mesh& mesh) {
  const size_t n = mesh.positions.size();
  std::vector<uint32_t> rep = first_at_position(mesh.positions);
  if (rep.empty()) return 0;

  // New index of every kept vertex; removed ones point through their
  // representative.
  std::vector<uint32_t> target(n, UINT32_MAX);
  uint32_t kept = 0;
  for (size_t i = 0; i < n; ++i)
    if (rep[i] == i) target[i] = kept++;
  const size_t removed = n - kept;
  for (size_t i = 0; i < n; ++i) rep[i] = target[rep[i]];

  size_t out = 0;
  const size_t tris = mesh.indices.size() / 3;
  for (size_t t = 0; t < tris; ++t) {
    const uint32_t a = rep[mesh.indices[3 * t]], b = rep[mesh.indices[3 * t + 1]], c = rep[mesh.indices[3 * t + 2]];
    if (a == b || b == c || c == a) continue;
    mesh.indices[out++] = a;
    mesh.indices[out++] = b;
    mesh.indices[out++] = c;
  }
  mesh.indices.resize(out);
  mesh.indices.shrink_to_fit();
  std::vector<uint32_t>().swap(rep);
  compact_vertices(mesh, target, kept);
  return removed;
}

}  // namespace kvx
