#include "mesh/crossings.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_sort.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include <glm/vec3.hpp>

namespace kvx {

namespace {

// A signed integer as large as the determinants of float coordinates need,
// for the few the double filter cannot sign: magnitude in 32-bit limbs,
// lowest first, kept on the stack (the meshes checked are large and these
// cases common on flat faces, where allocating each limb vector took a fifth
// of the check). A coordinate over the common power of two has at most 300
// bits, so a 3×3 determinant of their differences has at most 906.
constexpr size_t BIG_LIMBS = 32;

struct Big {
  bool neg = false;
  uint32_t size = 0;  // limbs in use; the highest is never 0
  std::array<uint32_t, BIG_LIMBS> mag{};

  int sign() const { return size == 0 ? 0 : (neg ? -1 : 1); }
  uint32_t limb(size_t i) const { return i < size ? mag[i] : 0u; }
  void trim() {
    while (size > 0 && mag[size - 1] == 0) --size;
  }
};

int compare_mag(const Big& a, const Big& b) {
  if (a.size != b.size) return a.size < b.size ? -1 : 1;
  for (size_t i = a.size; i-- > 0;)
    if (a.mag[i] != b.mag[i]) return a.mag[i] < b.mag[i] ? -1 : 1;
  return 0;
}

Big add_mag(const Big& a, const Big& b, bool neg) {
  Big r;
  r.neg = neg;
  r.size = std::max(a.size, b.size) + 1;
  uint64_t carry = 0;
  for (size_t i = 0; i < r.size; ++i) {
    const uint64_t s = carry + a.limb(i) + b.limb(i);
    r.mag[i] = static_cast<uint32_t>(s);
    carry = s >> 32;
  }
  r.trim();
  return r;
}

// |a| − |b| for |a| ≥ |b|.
Big sub_mag(const Big& a, const Big& b, bool neg) {
  Big r;
  r.neg = neg;
  r.size = a.size;
  int64_t borrow = 0;
  for (size_t i = 0; i < a.size; ++i) {
    int64_t s = static_cast<int64_t>(a.mag[i]) - b.limb(i) - borrow;
    borrow = s < 0 ? 1 : 0;
    if (s < 0) s += int64_t{1} << 32;
    r.mag[i] = static_cast<uint32_t>(s);
  }
  r.trim();
  return r;
}

Big add(const Big& a, const Big& b) {
  if (a.neg == b.neg) return add_mag(a, b, a.neg);
  const int c = compare_mag(a, b);
  if (c == 0) return {};
  return c > 0 ? sub_mag(a, b, a.neg) : sub_mag(b, a, b.neg);
}

Big negate(Big a) {
  a.neg = !a.neg && a.size > 0;
  return a;
}

Big sub(const Big& a, const Big& b) { return add(a, negate(b)); }

Big mul(const Big& a, const Big& b) {
  if (a.size == 0 || b.size == 0) return {};
  Big r;
  r.neg = a.neg != b.neg;
  r.size = a.size + b.size;
  for (size_t i = 0; i < a.size; ++i) {
    uint64_t carry = 0;
    for (size_t j = 0; j < b.size; ++j) {
      const uint64_t t = uint64_t{a.mag[i]} * b.mag[j] + r.mag[i + j] + carry;
      r.mag[i + j] = static_cast<uint32_t>(t);
      carry = t >> 32;
    }
    r.mag[i + b.size] = static_cast<uint32_t>(carry);
  }
  r.trim();
  return r;
}

// The coordinates of up to four points as integers over one power of two:
// every float is m·2^e with |m| < 2^24.
template <size_t N>
std::array<Big, 3 * N> exact_coordinates(const std::array<const glm::vec3*, N>& pts) {
  int emin = 0;
  bool any = false;
  for (const glm::vec3* p : pts)
    for (int a = 0; a < 3; ++a) {
      const float f = (*p)[a];
      if (f == 0.0f) continue;
      int ex = 0;
      std::frexp(f, &ex);
      emin = any ? std::min(emin, ex - 24) : ex - 24;
      any = true;
    }
  std::array<Big, 3 * N> out;
  for (size_t i = 0; i < N; ++i)
    for (int a = 0; a < 3; ++a) {
      const float f = (*pts[i])[a];
      if (f == 0.0f) continue;
      int ex = 0;
      const double fr = std::frexp(static_cast<double>(f), &ex);
      const int64_t m = static_cast<int64_t>(std::ldexp(fr, 24));
      const int shift = ex - 24 - emin;
      uint64_t um = static_cast<uint64_t>(m < 0 ? -m : m);
      Big& b = out[3 * i + static_cast<size_t>(a)];
      b.neg = m < 0;
      b.size = static_cast<uint32_t>(shift / 32) + 3;
      const int bits = shift % 32;
      const size_t limb = static_cast<size_t>(shift / 32);
      const unsigned __int128 wide = static_cast<unsigned __int128>(um) << bits;
      b.mag[limb] = static_cast<uint32_t>(wide);
      b.mag[limb + 1] = static_cast<uint32_t>(wide >> 32);
      b.mag[limb + 2] = static_cast<uint32_t>(wide >> 64);
      b.trim();
    }
  return out;
}

constexpr double EPS = 1.1102230246251565e-16;  // 2^−53
constexpr double O3D_BOUND = (7.0 + 56.0 * EPS) * EPS;
constexpr double O2D_BOUND = (3.0 + 16.0 * EPS) * EPS;

// The sign of det(a − d, b − d, c − d).
int orient3d(const glm::vec3& a, const glm::vec3& b, const glm::vec3& c, const glm::vec3& d) {
  const double adx = double{a.x} - d.x, bdx = double{b.x} - d.x, cdx = double{c.x} - d.x;
  const double ady = double{a.y} - d.y, bdy = double{b.y} - d.y, cdy = double{c.y} - d.y;
  const double adz = double{a.z} - d.z, bdz = double{b.z} - d.z, cdz = double{c.z} - d.z;
  const double bdxcdy = bdx * cdy, cdxbdy = cdx * bdy;
  const double cdxady = cdx * ady, adxcdy = adx * cdy;
  const double adxbdy = adx * bdy, bdxady = bdx * ady;
  const double det = adz * (bdxcdy - cdxbdy) + bdz * (cdxady - adxcdy) + cdz * (adxbdy - bdxady);
  const double permanent = (std::fabs(bdxcdy) + std::fabs(cdxbdy)) * std::fabs(adz) +
                           (std::fabs(cdxady) + std::fabs(adxcdy)) * std::fabs(bdz) +
                           (std::fabs(adxbdy) + std::fabs(bdxady)) * std::fabs(cdz);
  const double bound = O3D_BOUND * permanent;
  if (det > bound) return 1;
  if (-det > bound) return -1;
  if (permanent == 0.0) return 0;
  const auto v = exact_coordinates<4>({&a, &b, &c, &d});
  Big r[3][3];
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 3; ++k) r[i][k] = sub(v[static_cast<size_t>(3 * i + k)], v[static_cast<size_t>(9 + k)]);
  const Big m0 = sub(mul(r[1][0], r[2][1]), mul(r[2][0], r[1][1]));
  const Big m1 = sub(mul(r[2][0], r[0][1]), mul(r[0][0], r[2][1]));
  const Big m2 = sub(mul(r[0][0], r[1][1]), mul(r[1][0], r[0][1]));
  return add(add(mul(r[0][2], m0), mul(r[1][2], m1)), mul(r[2][2], m2)).sign();
}

// The sign of the turn a → b → c seen along axis `drop` (the other two
// coordinates in cyclic order).
int orient2d(const glm::vec3& a, const glm::vec3& b, const glm::vec3& c, int drop) {
  const int u = (drop + 1) % 3, w = (drop + 2) % 3;
  const double left = (double{a[u]} - c[u]) * (double{b[w]} - c[w]);
  const double right = (double{a[w]} - c[w]) * (double{b[u]} - c[u]);
  const double det = left - right, bound = O2D_BOUND * (std::fabs(left) + std::fabs(right));
  if (det > bound) return 1;
  if (-det > bound) return -1;
  if (left == 0.0 && right == 0.0) return 0;
  const auto v = exact_coordinates<3>({&a, &b, &c});
  const auto d = [&](int p, int k) { return sub(v[static_cast<size_t>(3 * p + k)], v[static_cast<size_t>(6 + k)]); };
  return sub(mul(d(0, u), d(1, w)), mul(d(0, w), d(1, u))).sign();
}

// Closed segments pq and rs in the plane seen along `drop`, all four points
// in one plane.
bool segments_meet(const glm::vec3& p, const glm::vec3& q, const glm::vec3& r, const glm::vec3& s, int drop) {
  const int o1 = orient2d(p, q, r, drop), o2 = orient2d(p, q, s, drop);
  const int o3 = orient2d(r, s, p, drop), o4 = orient2d(r, s, q, drop);
  if (o1 * o2 < 0 && o3 * o4 < 0) return true;
  // Where one point lies on the other segment's line, it meets the segment
  // when it lies within its box.
  const auto within = [](const glm::vec3& a, const glm::vec3& b, const glm::vec3& x) {
    for (int k = 0; k < 3; ++k)
      if (x[k] < std::fmin(a[k], b[k]) || x[k] > std::fmax(a[k], b[k])) return false;
    return true;
  };
  return (o1 == 0 && within(p, q, r)) || (o2 == 0 && within(p, q, s)) || (o3 == 0 && within(r, s, p)) ||
         (o4 == 0 && within(r, s, q));
}

bool point_in_triangle(const glm::vec3& x, const glm::vec3* t, int drop) {
  const int a = orient2d(t[0], t[1], x, drop), b = orient2d(t[1], t[2], x, drop), c = orient2d(t[2], t[0], x, drop);
  return (a >= 0 && b >= 0 && c >= 0) || (a <= 0 && b <= 0 && c <= 0);
}

// An axis along which triangle t does not stand edge-on, or −1.
int drop_axis(const glm::vec3* t) {
  for (int a = 2; a >= 0; --a)
    if (orient2d(t[0], t[1], t[2], a) != 0) return a;
  return -1;
}

// Closed segment pq and closed triangle t, all in one plane.
bool segment_meets_triangle_flat(const glm::vec3& p, const glm::vec3& q, const glm::vec3* t, int drop) {
  if (point_in_triangle(p, t, drop) || point_in_triangle(q, t, drop)) return true;
  for (int k = 0; k < 3; ++k)
    if (segments_meet(p, q, t[k], t[(k + 1) % 3], drop)) return true;
  return false;
}

// Closed segment pq and closed triangle t (not edge-on).
bool segment_meets_triangle(const glm::vec3& p, const glm::vec3& q, const glm::vec3* t) {
  const int sp = orient3d(t[0], t[1], t[2], p), sq = orient3d(t[0], t[1], t[2], q);
  if (sp * sq > 0) return false;
  if (sp == 0 && sq == 0) {
    const int drop = drop_axis(t);
    return drop >= 0 && segment_meets_triangle_flat(p, q, t, drop);
  }
  const int a = orient3d(p, q, t[0], t[1]), b = orient3d(p, q, t[1], t[2]), c = orient3d(p, q, t[2], t[0]);
  return (a >= 0 && b >= 0 && c >= 0) || (a <= 0 && b <= 0 && c <= 0);
}

// Whether closed triangles s and t have a point in common. Where they do and
// do not lie in one plane, an end of their common stretch lies on a side of
// one of them.
bool triangles_meet(const glm::vec3* s, const glm::vec3* t) {
  int st[3], ts[3];
  for (int k = 0; k < 3; ++k) st[k] = orient3d(s[0], s[1], s[2], t[k]);
  if ((st[0] > 0 && st[1] > 0 && st[2] > 0) || (st[0] < 0 && st[1] < 0 && st[2] < 0)) return false;
  for (int k = 0; k < 3; ++k) ts[k] = orient3d(t[0], t[1], t[2], s[k]);
  if ((ts[0] > 0 && ts[1] > 0 && ts[2] > 0) || (ts[0] < 0 && ts[1] < 0 && ts[2] < 0)) return false;
  const int ds = drop_axis(s), dt = drop_axis(t);
  if (ds < 0 || dt < 0) return false;  // edge-on slivers: the closed-mesh checks count them
  if (st[0] == 0 && st[1] == 0 && st[2] == 0) {
    for (int k = 0; k < 3; ++k)
      if (segment_meets_triangle_flat(t[k], t[(k + 1) % 3], s, ds)) return true;
    return point_in_triangle(s[0], t, ds);
  }
  for (int k = 0; k < 3; ++k)
    if (segment_meets_triangle(s[k], s[(k + 1) % 3], t) || segment_meets_triangle(t[k], t[(k + 1) % 3], s))
      return true;
  return false;
}

}  // namespace

CrossingCheck check_crossings(const Mesh& mesh, float cell) {
  CrossingCheck out;
  const size_t ntri = mesh.indices.size() / 3;
  if (ntri == 0 || !(cell > 0.0f)) return out;
  // One id per distinct position: triangles that share a position share a
  // vertex, as after welding.
  std::vector<uint32_t> order(mesh.positions.size());
  for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  const auto key_of = [&](uint32_t i) {
    std::array<uint32_t, 3> k;
    std::memcpy(k.data(), &mesh.positions[i], sizeof(k));
    return k;
  };
  tbb::parallel_sort(order.begin(), order.end(),
                     [&](uint32_t a, uint32_t b) { return key_of(a) < key_of(b) || (key_of(a) == key_of(b) && a < b); });
  std::vector<uint32_t> id(mesh.positions.size());
  for (size_t k = 0, next = 0; k < order.size(); ++k) {
    if (k > 0 && key_of(order[k]) != key_of(order[k - 1])) ++next;
    id[order[k]] = static_cast<uint32_t>(next);
  }

  glm::vec3 lo = mesh.positions.empty() ? glm::vec3(0.0f) : mesh.positions[0];
  for (const glm::vec3& p : mesh.positions)
    for (int a = 0; a < 3; ++a) lo[a] = std::fmin(lo[a], p[a]);
  std::vector<glm::vec3> tlo(ntri), thi(ntri);
  struct Entry {
    uint64_t key;
    uint32_t tri;
    bool operator<(const Entry& o) const { return key < o.key || (key == o.key && tri < o.tri); }
  };
  const auto cell_of = [&](float x, int a) {
    return static_cast<uint64_t>(std::fmax(0.0, std::floor((double{x} - lo[a]) / cell))) & 0x1fffff;
  };
  const auto key = [](uint64_t x, uint64_t y, uint64_t z) { return x | (y << 21) | (z << 42); };
  std::vector<Entry> entries;
  entries.reserve(ntri * 2);
  for (size_t t = 0; t < ntri; ++t) {
    glm::vec3 a = mesh.positions[mesh.indices[3 * t]], b = a;
    for (int k = 1; k < 3; ++k) {
      const glm::vec3& p = mesh.positions[mesh.indices[3 * t + static_cast<size_t>(k)]];
      for (int c = 0; c < 3; ++c) {
        a[c] = std::fmin(a[c], p[c]);
        b[c] = std::fmax(b[c], p[c]);
      }
    }
    tlo[t] = a;
    thi[t] = b;
    for (uint64_t z = cell_of(a.z, 2); z <= cell_of(b.z, 2); ++z)
      for (uint64_t y = cell_of(a.y, 1); y <= cell_of(b.y, 1); ++y)
        for (uint64_t x = cell_of(a.x, 0); x <= cell_of(b.x, 0); ++x)
          entries.push_back({key(x, y, z), static_cast<uint32_t>(t)});
  }
  tbb::parallel_sort(entries.begin(), entries.end());
  std::vector<size_t> runs;
  for (size_t i = 0; i < entries.size(); ++i)
    if (i == 0 || entries[i].key != entries[i - 1].key) runs.push_back(i);
  runs.push_back(entries.size());

  std::atomic<uint64_t> tested{0}, crossing{0};
  std::mutex first_lock;
  uint64_t first[2] = {UINT64_MAX, UINT64_MAX};
  tbb::parallel_for(tbb::blocked_range<size_t>(0, runs.size() - 1), [&](const tbb::blocked_range<size_t>& r) {
    uint64_t n_tested = 0, n_crossing = 0;
    for (size_t run = r.begin(); run != r.end(); ++run)
      for (size_t i = runs[run]; i < runs[run + 1]; ++i)
        for (size_t j = i + 1; j < runs[run + 1]; ++j) {
          const uint32_t s = entries[i].tri, t = entries[j].tri;
          bool overlap = true;
          glm::vec3 corner;
          for (int a = 0; a < 3; ++a) {
            overlap = overlap && tlo[s][a] <= thi[t][a] && tlo[t][a] <= thi[s][a];
            corner[a] = std::fmax(tlo[s][a], tlo[t][a]);
          }
          // Each pair once: in the cell that holds the corner where both boxes begin.
          if (!overlap || key(cell_of(corner.x, 0), cell_of(corner.y, 1), cell_of(corner.z, 2)) != entries[i].key)
            continue;
          bool shared = false;
          glm::vec3 ps[3], pt[3];
          for (int k = 0; k < 3; ++k) {
            const uint32_t vs = mesh.indices[3 * size_t{s} + static_cast<size_t>(k)];
            ps[k] = mesh.positions[vs];
            pt[k] = mesh.positions[mesh.indices[3 * size_t{t} + static_cast<size_t>(k)]];
            for (int l = 0; l < 3; ++l) shared = shared || id[vs] == id[mesh.indices[3 * size_t{t} + static_cast<size_t>(l)]];
          }
          if (shared) continue;
          ++n_tested;
          if (!triangles_meet(ps, pt)) continue;
          ++n_crossing;
          const std::lock_guard<std::mutex> hold(first_lock);
          const uint64_t a = std::min(s, t), b = std::max(s, t);
          if (a < first[0] || (a == first[0] && b < first[1])) {
            first[0] = a;
            first[1] = b;
          }
        }
    tested += n_tested;
    crossing += n_crossing;
  });
  out.pairs_tested = tested;
  out.crossing_pairs = crossing;
  if (out.crossing_pairs > 0) {
    out.first[0] = first[0];
    out.first[1] = first[1];
    out.at = mesh.positions[mesh.indices[3 * first[0]]];
  }
  return out;
}

}  // namespace kvx
