#include "mesh/thin_hollows.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include <glm/common.hpp>
#include <glm/geometric.hpp>
#include <glm/vec3.hpp>

#include "mesh/open_edges.h"
#include "mesh/parallel.h"
#include "mesh/vertex_sets.h"
#include "mesh/weld.h"

namespace kvx {

namespace {

// The lattice the fill reads, a quarter voxel apart through the grid's
// corners: its points keep their place on the part when part and grid move
// together, and every fourth is a corner the mesher sampled.
struct Lattice {
  glm::vec3 origin;
  float step;
  float at(int axis, int64_t i) const { return static_cast<float>(i) * step + origin[axis]; }
  // The first and last index whose point lies within [lo, hi] along `axis`.
  std::pair<int64_t, int64_t> span(int axis, double lo, double hi) const {
    const double o = origin[axis], h = step;
    return {static_cast<int64_t>(std::ceil((lo - o) / h)), static_cast<int64_t>(std::floor((hi - o) / h))};
  }
};

// Where a line along axis `a` at (u, w) meets a piece's triangles. Each
// edge's function is taken from its lower vertex index, so the two
// triangles that share an edge read the same value of opposite sign, and a
// line through an edge or a vertex is moved off it by the same
// infinitesimal step (along u, then w) for every triangle: each crossing is
// counted once, a line that grazes a fold twice or not at all.
struct LineCrossings {
  const Mesh& mesh;
  int a, u, w;

  // The coordinate along `a` where the line at (pu, pw) passes through
  // triangle t, if it does.
  bool cross(size_t t, double pu, double pw, double& at) const {
    const uint32_t* idx = &mesh.indices[3 * t];
    const glm::vec3* p[3] = {&mesh.positions[idx[0]], &mesh.positions[idx[1]], &mesh.positions[idx[2]]};
    const auto U = [&](int k) { return static_cast<double>((*p[k])[u]); };
    const auto W = [&](int k) { return static_cast<double>((*p[k])[w]); };
    const double area = (U(1) - U(0)) * (W(2) - W(0)) - (W(1) - W(0)) * (U(2) - U(0));
    if (area == 0.0) return false;
    double e[3];
    for (int k = 0; k < 3; ++k) {
      // The edge opposite corner k, from corner k + 1 to k + 2.
      int x = (k + 1) % 3, y = (k + 2) % 3;
      const bool flip = idx[x] > idx[y];
      if (flip) std::swap(x, y);
      const double du = U(y) - U(x), dw = W(y) - W(x);
      double v = du * (pw - W(x)) - dw * (pu - U(x));
      int s = v > 0.0 ? 1 : v < 0.0 ? -1 : (dw != 0.0 ? (dw < 0.0 ? 1 : -1) : (du > 0.0 ? 1 : du < 0.0 ? -1 : 0));
      if (flip) {
        v = -v;
        s = -s;
      }
      if (s == 0 || (s > 0) != (area > 0.0)) return false;
      e[k] = v;
    }
    at = (e[0] * (*p[0])[a] + e[1] * (*p[1])[a] + e[2] * (*p[2])[a]) / area;
    return true;
  }
};

// A stretch of a lattice line inside the hollow.
struct Span {
  int64_t line;
  double lo, hi;
};

// The field as one hollow's reading sees it: only within the box it was cut
// to, each distance counted.
struct Reader {
  const DistanceAt& distance;
  Aabb box;
  std::atomic<uint64_t>& evaluations;

  bool read(const glm::vec3& p, float& d) const {
    if (!aabb_holds(box, p)) return false;
    d = distance(p);
    evaluations.fetch_add(1, std::memory_order_relaxed);
    return true;
  }
};

// Whether the line from p to q, reading dp and dq, is air throughout: where
// the two readings exceed the line's length together, no solid fits between
// them, since the field changes no faster than the distance; otherwise the
// line is halved, at most `halvings` times. Readings count up to `cap` only,
// the depth up to which they are exact.
bool air_between(const Reader& f, const glm::vec3& p, float dp, const glm::vec3& q, float dq, float cap,
                 int halvings) {
  dp = std::fmin(dp, cap);
  dq = std::fmin(dq, cap);
  if (!(dp > 0.0f) || !(dq > 0.0f)) return false;
  if (dp + dq > glm::length(q - p)) return true;
  if (halvings == 0) return false;
  const glm::vec3 m = 0.5f * (p + q);
  float dm = 0.0f;
  return f.read(m, dm) && air_between(f, p, dp, m, dm, cap, halvings - 1) &&
         air_between(f, m, dm, q, dq, cap, halvings - 1);
}

// From a point of air that reads d, up the field towards the deepest air
// near it: the highest reading on the way. Each step follows the field's
// gradient. Where the air is a slab, a channel or a ball, the field along
// that line rises at full slope to the middle and falls as fast beyond it,
// so a reading 2·(enough − d) along either lies past `enough` or places
// the middle, and a reading there is the air's depth. A reading counts only
// where the line to it is air throughout (air_between): air beyond a wall
// is another hollow's, or the outside's.
float climb(const Reader& f, glm::vec3 p, float d, float enough, float voxel) {
  float best = d;
  const float e = static_cast<float>(HOLLOW_GRADIENT_VOXELS) * voxel;
  const glm::vec3 offsets[4] = {{e, -e, -e}, {-e, -e, e}, {-e, e, -e}, {e, e, e}};
  for (int step = 0; step < HOLLOW_CLIMB_STEPS && best < enough; ++step) {
    float s[4];
    for (int k = 0; k < 4; ++k)
      if (!f.read(p + offsets[k], s[k])) return best;
    const glm::vec3 n(s[0] - s[1] - s[2] + s[3], -s[0] - s[1] + s[2] + s[3], -s[0] + s[1] - s[2] + s[3]);
    const float length = glm::length(n);
    if (!(length > 0.0f) || !std::isfinite(length)) break;
    const glm::vec3 g = n / length;
    const float reach = 2.0f * (enough - d);
    const glm::vec3 q = p + reach * g;
    float dq = 0.0f;
    if (!f.read(q, dq)) break;
    if (dq >= enough && air_between(f, p, d, q, dq, enough, HOLLOW_CLIMB_HALVINGS)) return dq;
    const float to_middle = std::fmin(std::fmax(0.5f * (dq - d + reach), 0.0f), reach);
    const glm::vec3 r = p + to_middle * g;
    float dr = 0.0f;
    if (!f.read(r, dr) || !(dr > d) || !air_between(f, p, d, r, dr, enough, HOLLOW_CLIMB_HALVINGS)) break;
    p = r;
    d = dr;
    best = dr;
  }
  return best;
}

// Whether the field is solid at a lattice point within `reach` outside
// `box` (not inside it): a crumb there is a piece of more than the grid
// shows of it.
bool solid_beside(const Aabb& box, const Lattice& lattice, float reach, const DistanceAt& distance,
                  uint64_t& evaluations) {
  std::pair<int64_t, int64_t> span[3];
  for (int a = 0; a < 3; ++a) span[a] = lattice.span(a, box.min[a] - reach, box.max[a] + reach);
  for (int64_t k = span[2].first; k <= span[2].second; ++k)
    for (int64_t j = span[1].first; j <= span[1].second; ++j)
      for (int64_t i = span[0].first; i <= span[0].second; ++i) {
        const glm::vec3 q(lattice.at(0, i), lattice.at(1, j), lattice.at(2, k));
        if (aabb_holds(box, q)) continue;
        ++evaluations;
        if (distance(q) < 0.0f) return true;
      }
  return false;
}

}  // namespace

HollowDepth hollow_depth(const Mesh& mesh, const uint32_t* tris, size_t count, const Aabb& box, const VoxelGrid& grid,
                         const DistanceAt& distance, float enough) {
  HollowDepth out;
  if (count == 0) return out;
  const Lattice lattice{grid.origin, static_cast<float>(HOLLOW_LATTICE_VOXELS) * grid.voxel};
  const glm::vec3 lo = box.min, hi = box.max;
  // Lines along the box's longest side, in rows across its shortest.
  int order[3] = {0, 1, 2};
  std::sort(order, order + 3, [&](int x, int y) {
    return hi[x] - lo[x] > hi[y] - lo[y] || (hi[x] - lo[x] == hi[y] - lo[y] && x < y);
  });
  const LineCrossings lines{mesh, order[0], order[1], order[2]};
  const int a = order[0], u = order[1], w = order[2];
  const auto [k0, k1] = lattice.span(w, lo[w], hi[w]);
  const auto [j0, j1] = lattice.span(u, lo[u], hi[u]);
  if (k0 > k1 || j0 > j1) return out;
  std::atomic<uint64_t> evaluations{0};
  const glm::vec3 reach(static_cast<float>(HOLLOW_REACH_VOXELS) * grid.voxel);
  const Reader field{distance, Aabb{lo - reach, hi + reach}, evaluations};

  // Each triangle's extent across the lines (u) and the rows (w); only the
  // rows after the first look need them all.
  struct Extent {
    float umin, umax, wmin, wmax;
  };
  const auto extent_of = [&](size_t i) {
    const uint32_t* idx = &mesh.indices[3 * size_t{tris[i]}];
    const glm::vec3 &p0 = mesh.positions[idx[0]], &p1 = mesh.positions[idx[1]], &p2 = mesh.positions[idx[2]];
    return Extent{std::fmin(p0[u], std::fmin(p1[u], p2[u])), std::fmax(p0[u], std::fmax(p1[u], p2[u])),
                  std::fmin(p0[w], std::fmin(p1[w], p2[w])), std::fmax(p0[w], std::fmax(p1[w], p2[w]))};
  };
  std::vector<Extent> extents;
  // The stretches of the lines of row k inside the hollow, the longest
  // first, from those of the triangles `which` (positions in tris; all when
  // null) that reach the row.
  struct Scratch {
    std::vector<std::pair<int64_t, double>> hits;  // line, coordinate along it
    std::vector<Span> spans;
  };
  const auto row_spans = [&](int64_t k, const uint32_t* which, size_t n, Scratch& s) {
    const double pw = lattice.at(w, k);
    s.hits.clear();
    for (size_t m = 0; m < n; ++m) {
      const size_t i = which ? which[m] : m;
      const Extent x = extents.empty() ? extent_of(i) : extents[i];
      if (pw < x.wmin || pw > x.wmax) continue;
      const auto [ja, jb] = lattice.span(u, x.umin, x.umax);
      for (int64_t j = ja; j <= jb; ++j) {
        double at = 0.0;
        if (lines.cross(tris[i], lattice.at(u, j), pw, at)) s.hits.push_back({j, at});
      }
    }
    std::sort(s.hits.begin(), s.hits.end());
    // An odd count of crossings on a line is one the rounding of the edges
    // misled: it says nothing of the inside.
    s.spans.clear();
    for (size_t i = 0; i < s.hits.size();) {
      size_t e = i;
      while (e < s.hits.size() && s.hits[e].first == s.hits[i].first) ++e;
      if ((e - i) % 2 == 0)
        for (size_t m = i; m < e; m += 2) s.spans.push_back({s.hits[m].first, s.hits[m].second, s.hits[m + 1].second});
      i = e;
    }
    std::sort(s.spans.begin(), s.spans.end(), [](const Span& x, const Span& y) {
      const double lx = x.hi - x.lo, ly = y.hi - y.lo;
      return lx > ly || (lx == ly && (x.line < y.line || (x.line == y.line && x.lo < y.lo)));
    });
  };
  const auto point = [&](const Span& span, int64_t i, int64_t k) {
    glm::vec3 q;
    q[a] = lattice.at(a, i);
    q[u] = lattice.at(u, span.line);
    q[w] = lattice.at(w, k);
    return q;
  };

  // A first look: the middle of each stretch of the middle row, and the
  // climb from there. A hollow of deep air stops here.
  float deepest = -1.0f;
  {
    Scratch s;
    const int64_t k = k0 + (k1 - k0) / 2;
    row_spans(k, nullptr, count, s);
    for (const Span& span : s.spans) {
      const auto [i0, i1] = lattice.span(a, span.lo, span.hi);
      if (i0 > i1) continue;
      const glm::vec3 q = point(span, i0 + (i1 - i0) / 2, k);
      float d = 0.0f;
      if (!field.read(q, d)) continue;
      deepest = std::fmax(deepest, d);
      if (d > 0.0f) deepest = std::fmax(deepest, climb(field, q, d, enough, grid.voxel));
      if (deepest >= enough) break;
    }
  }
  if (deepest >= enough) {
    out.depth = deepest;
    out.evaluations = evaluations.load();
    return out;
  }

  // Every point of every row, and the climb from the deepest point of each
  // stretch. The rows go in blocks side by side, each block with the
  // triangles that reach it; the first deep reading stops them all (which
  // block finds it first changes nothing but the count of readings).
  extents.resize(count);
  parallel_for_index(count, 4096, [&](size_t i) { extents[i] = extent_of(i); });
  constexpr int64_t ROWS = 8;
  const size_t blocks = static_cast<size_t>((k1 - k0) / ROWS + 1);
  // The blocks of rows a triangle reaches, none when it lies between two rows.
  const auto reached = [&](const Extent& x) {
    const auto [ka, kb] = lattice.span(w, x.wmin, x.wmax);
    const int64_t from = std::max(ka, k0), to = std::min(kb, k1);
    if (from > to) return std::pair<size_t, size_t>{1, 0};
    return std::pair<size_t, size_t>{static_cast<size_t>((from - k0) / ROWS), static_cast<size_t>((to - k0) / ROWS)};
  };
  std::vector<size_t> first(blocks + 1, 0);
  for (const Extent& x : extents) {
    const auto [ba, bb] = reached(x);
    for (size_t b = ba; b <= bb; ++b) ++first[b + 1];
  }
  for (size_t b = 0; b < blocks; ++b) first[b + 1] += first[b];
  std::vector<uint32_t> in_block(first.back());
  {
    std::vector<size_t> next(first.begin(), first.end() - 1);
    for (size_t i = 0; i < count; ++i) {
      const auto [ba, bb] = reached(extents[i]);
      for (size_t b = ba; b <= bb; ++b) in_block[next[b]++] = static_cast<uint32_t>(i);
    }
  }
  std::atomic<bool> deep{false};
  std::vector<float> block_depth(blocks, -1.0f);
  parallel_for_index(blocks, 1, [&](size_t b) {
    Scratch s;
    float depth = -1.0f;
    const int64_t last = std::min(k1, k0 + static_cast<int64_t>(b + 1) * ROWS - 1);
    for (int64_t k = k0 + static_cast<int64_t>(b) * ROWS; k <= last && !deep.load(std::memory_order_relaxed); ++k) {
      row_spans(k, in_block.data() + first[b], first[b + 1] - first[b], s);
      for (const Span& span : s.spans) {
        const auto [i0, i1] = lattice.span(a, span.lo, span.hi);
        float top = -1.0f;
        glm::vec3 at{0.0f};
        for (int64_t i = i0; i <= i1; ++i) {
          const glm::vec3 q = point(span, i, k);
          float d = 0.0f;
          if (field.read(q, d) && d > top) {
            top = d;
            at = q;
          }
        }
        depth = std::fmax(depth, top);
        if (top > 0.0f && top < enough) depth = std::fmax(depth, climb(field, at, top, enough, grid.voxel));
        if (depth >= enough) {
          deep.store(true, std::memory_order_relaxed);
          break;
        }
      }
    }
    block_depth[b] = depth;
  });
  for (const float d : block_depth) deepest = std::fmax(deepest, d);
  out.depth = deepest;
  out.evaluations = evaluations.load();
  return out;
}

FilledHollows fill_thin_hollows(Mesh& mesh, const VoxelGrid& grid, const FieldNear& field) {
  FilledHollows out;
  const size_t n = mesh.positions.size(), tris = mesh.indices.size() / 3;
  if (tris == 0) return out;

  // Pieces: vertices joined through their triangles.
  VertexSets sets(n);
  for (size_t t = 0; t < tris; ++t) {
    const uint32_t* v = &mesh.indices[3 * t];
    sets.unite(v[0], v[1]);
    sets.unite(v[0], v[2]);
  }

  // Every vertex's piece, numbered by its least vertex; a root is the least
  // vertex of its piece, so it is numbered before the rest.
  std::vector<uint32_t> label(n);
  std::vector<glm::vec3> origin;
  for (size_t v = 0; v < n; ++v) {
    const uint32_t r = sets.find(static_cast<uint32_t>(v));
    if (r == v) {
      label[v] = static_cast<uint32_t>(origin.size());
      origin.push_back(mesh.positions[v]);
    } else {
      label[v] = label[r];
    }
  }
  std::vector<uint32_t>().swap(sets.parent);
  if (origin.size() < 2) return out;

  // Each piece's box and signed volume, summed about its least vertex so
  // that the rounding stays that of the piece's own size. With few pieces the
  // triangles are summed in a fixed number of runs side by side, added up in
  // their order: the same bits on any number of threads.
  const size_t count = origin.size();
  auto add = [&](std::vector<MeshPiece>& pieces, size_t first, size_t last) {
    for (size_t t = first; t < last; ++t) {
      const uint32_t* v = &mesh.indices[3 * t];
      const uint32_t k = label[v[0]];
      MeshPiece& piece = pieces[k];
      ++piece.triangles;
      const glm::vec3 &p0 = mesh.positions[v[0]], &p1 = mesh.positions[v[1]], &p2 = mesh.positions[v[2]];
      piece.lo = glm::min(piece.lo, glm::min(p0, glm::min(p1, p2)));
      piece.hi = glm::max(piece.hi, glm::max(p0, glm::max(p1, p2)));
      const glm::dvec3 o = origin[k];
      piece.volume += tetra_volume(glm::dvec3(p0) - o, glm::dvec3(p1) - o, glm::dvec3(p2) - o);
    }
  };
  std::vector<MeshPiece> pieces(count);
  constexpr size_t RUNS = 64, MAX_PIECES_IN_RUNS = 256;
  if (count <= MAX_PIECES_IN_RUNS && tris >= RUNS * 1024) {
    std::vector<std::vector<MeshPiece>> partial(RUNS);
    parallel_for_index(RUNS, 1, [&](size_t r) {
      partial[r].resize(count);
      add(partial[r], tris * r / RUNS, tris * (r + 1) / RUNS);
    });
    for (const auto& run : partial)
      for (size_t k = 0; k < count; ++k) {
        pieces[k].triangles += run[k].triangles;
        pieces[k].lo = glm::min(pieces[k].lo, run[k].lo);
        pieces[k].hi = glm::max(pieces[k].hi, run[k].hi);
        pieces[k].volume += run[k].volume;
      }
  } else {
    add(pieces, 0, tris);
  }

  // The solid pieces thin enough over their box to be crumbs, with no other
  // piece inside theirs, and the hollows whose box holds no solid but such
  // crumbs, are read from the field.
  const double crumb_thickness = CRUMB_THICKNESS_VOXELS * grid.voxel;
  const auto inside = [](const MeshPiece& p, const MeshPiece& box) {
    return glm::all(glm::greaterThanEqual(p.lo, box.lo)) && glm::all(glm::lessThanEqual(p.hi, box.hi));
  };
  std::vector<uint8_t> crumb(count, 0);
  for (size_t c = 0; c < count; ++c) {
    const MeshPiece& piece = pieces[c];
    if (!(piece.volume > 0.0) || !(piece_thickness(piece) < crumb_thickness)) continue;
    crumb[c] = std::none_of(pieces.begin(), pieces.end(),
                            [&](const MeshPiece& p) { return &p != &piece && inside(p, piece); });
  }
  std::vector<uint32_t> asked;  // pieces
  std::vector<std::vector<uint32_t>> held;  // by each hollow asked, the crumbs inside its box
  std::vector<uint32_t> slot(count, UINT32_MAX);
  for (size_t h = 0; h < count; ++h) {
    const MeshPiece& piece = pieces[h];
    std::vector<uint32_t> within;
    if (piece.volume < 0.0) {
      bool holds_solid = false;
      for (size_t c = 0; c < count && !holds_solid; ++c)
        if (pieces[c].volume > 0.0 && inside(pieces[c], piece)) {
          holds_solid = !crumb[c];
          within.push_back(static_cast<uint32_t>(c));
        }
      if (holds_solid) continue;
    } else if (!crumb[h]) {
      continue;
    }
    slot[h] = static_cast<uint32_t>(asked.size());
    asked.push_back(static_cast<uint32_t>(h));
    held.push_back(std::move(within));
  }
  if (asked.empty()) return out;
  // Their triangles, hollow by hollow.
  std::vector<size_t> first(asked.size() + 1, 0);
  for (size_t t = 0; t < tris; ++t) {
    const uint32_t s = slot[label[mesh.indices[3 * t]]];
    if (s != UINT32_MAX) ++first[s + 1];
  }
  for (size_t s = 0; s < asked.size(); ++s) first[s + 1] += first[s];
  std::vector<uint32_t> own(first.back());
  {
    std::vector<size_t> next(first.begin(), first.end() - 1);
    for (size_t t = 0; t < tris; ++t) {
      const uint32_t s = slot[label[mesh.indices[3 * t]]];
      if (s != UINT32_MAX) own[next[s]++] = static_cast<uint32_t>(t);
    }
  }
  const float enough = static_cast<float>(HOLLOW_DEPTH_VOXELS * grid.voxel);
  const float reach = static_cast<float>(HOLLOW_REACH_VOXELS * grid.voxel);
  std::vector<uint8_t> thin(asked.size(), 0);
  std::vector<uint64_t> evaluations(asked.size(), 0);
  const Lattice lattice{grid.origin, static_cast<float>(HOLLOW_LATTICE_VOXELS) * grid.voxel};
  parallel_for_index(asked.size(), 1, [&](size_t s) {
    const MeshPiece& piece = pieces[asked[s]];
    const Aabb box{piece.lo, piece.hi};
    const DistanceAt near = field(Aabb{piece.lo - glm::vec3(reach), piece.hi + glm::vec3(reach)});
    const bool hollow = piece.volume < 0.0;
    const DistanceAt solid_depth = [&near](const glm::vec3& p) { return -near(p); };
    const HollowDepth depth =
        hollow_depth(mesh, own.data() + first[s], first[s + 1] - first[s], box, grid, hollow ? near : solid_depth, enough);
    evaluations[s] = depth.evaluations;
    thin[s] = depth.depth < enough && (hollow || solid_beside(box, lattice, reach, near, evaluations[s])) ? 1 : 0;
  });
  // The thin crumbs go, then the thin hollows that held nothing else.
  std::vector<uint8_t> drop(count, 0);
  for (size_t s = 0; s < asked.size(); ++s) {
    out.evaluations += evaluations[s];
    const MeshPiece& piece = pieces[asked[s]];
    if (!thin[s] || piece.volume < 0.0) continue;
    drop[asked[s]] = 1;
    ++out.crumbs;
    out.crumb_volume += piece.volume;
  }
  for (size_t s = 0; s < asked.size(); ++s) {
    const MeshPiece& piece = pieces[asked[s]];
    if (!thin[s] || !(piece.volume < 0.0) ||
        !std::all_of(held[s].begin(), held[s].end(), [&](uint32_t c) { return drop[c] != 0; }))
      continue;
    drop[asked[s]] = 1;
    ++out.hollows;
    out.volume -= piece.volume;
  }
  if (out.hollows == 0 && out.crumbs == 0) return out;

  // The kept triangles in their order, and the vertices they use.
  std::vector<uint32_t> target(n, UINT32_MAX);
  size_t kept_indices = 0;
  for (size_t t = 0; t < tris; ++t) {
    if (drop[label[mesh.indices[3 * t]]]) continue;
    for (int k = 0; k < 3; ++k) {
      const uint32_t v = mesh.indices[3 * t + k];
      target[v] = 0;
      mesh.indices[kept_indices++] = v;
    }
  }
  mesh.indices.resize(kept_indices);
  uint32_t kept = 0;
  for (size_t i = 0; i < n; ++i)
    if (target[i] != UINT32_MAX) target[i] = kept++;
  for (uint32_t& v : mesh.indices) v = target[v];
  compact_vertices(mesh, target, kept);
  return out;
}

}  // namespace kvx
