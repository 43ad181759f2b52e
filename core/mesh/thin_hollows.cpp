#include "mesh/thin_hollows.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include <glm/common.hpp>
#include <glm/vec3.hpp>

#include "mesh/open_edges.h"
#include "mesh/parallel.h"
#include "mesh/vertex_sets.h"
#include "mesh/weld.h"

namespace kvx {

namespace {

// The r-th of the indices from lo to hi, from the middle outwards: r from 0
// to hi − lo visits each once.
int64_t from_middle(int64_t lo, int64_t hi, int64_t r) {
  const int64_t mid = lo + (hi - lo) / 2;
  return mid + ((r & 1) ? (r + 1) / 2 : -(r / 2));
}

// The first and last lattice index whose point (i + ½)·h lies within [lo, hi].
std::pair<int64_t, int64_t> lattice_span(double lo, double hi, double h) {
  return {static_cast<int64_t>(std::ceil(lo / h - 0.5)), static_cast<int64_t>(std::floor(hi / h - 0.5))};
}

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

}  // namespace

HollowDepth hollow_depth(const Mesh& mesh, const uint32_t* tris, size_t count, float voxel, const DistanceAt& distance,
                         float enough) {
  HollowDepth out;
  if (count == 0) return out;
  const double h = HOLLOW_LATTICE_VOXELS * static_cast<double>(voxel);
  glm::vec3 lo = mesh.positions[mesh.indices[3 * size_t{tris[0]}]], hi = lo;
  for (size_t i = 0; i < count; ++i)
    for (int k = 0; k < 3; ++k) {
      const glm::vec3& p = mesh.positions[mesh.indices[3 * size_t{tris[i]} + k]];
      lo = glm::min(lo, p);
      hi = glm::max(hi, p);
    }
  // Lines along the box's longest side, in rows across its shortest.
  int order[3] = {0, 1, 2};
  std::sort(order, order + 3, [&](int x, int y) {
    return hi[x] - lo[x] > hi[y] - lo[y] || (hi[x] - lo[x] == hi[y] - lo[y] && x < y);
  });
  const LineCrossings lines{mesh, order[0], order[1], order[2]};
  const int a = order[0], u = order[1], w = order[2];
  const auto [k0, k1] = lattice_span(lo[w], hi[w], h);
  const auto [j0, j1] = lattice_span(lo[u], hi[u], h);
  if (k0 > k1 || j0 > j1) return out;

  std::vector<std::pair<int64_t, double>> hits;  // line, coordinate along it
  struct Span {
    int64_t line;
    double lo, hi;
  };
  std::vector<Span> spans;
  // Each triangle's extent across the lines (u) and the rows (w), read by
  // every row.
  struct Extent {
    double umin, umax, wmin, wmax;
  };
  std::vector<Extent> extents(count);
  for (size_t i = 0; i < count; ++i) {
    const uint32_t* idx = &mesh.indices[3 * size_t{tris[i]}];
    Extent& x = extents[i];
    x = {mesh.positions[idx[0]][u], mesh.positions[idx[0]][u], mesh.positions[idx[0]][w], mesh.positions[idx[0]][w]};
    for (int c = 1; c < 3; ++c) {
      x.umin = std::fmin(x.umin, mesh.positions[idx[c]][u]);
      x.umax = std::fmax(x.umax, mesh.positions[idx[c]][u]);
      x.wmin = std::fmin(x.wmin, mesh.positions[idx[c]][w]);
      x.wmax = std::fmax(x.wmax, mesh.positions[idx[c]][w]);
    }
  }
  // The stretches of the lines of the row at pw inside the hollow, the
  // longest first: the deepest air of a hollow lies most likely in their
  // middles.
  const auto row_spans = [&](double pw) {
    hits.clear();
    for (size_t i = 0; i < count; ++i) {
      const size_t t = tris[i];
      const Extent& x = extents[i];
      if (pw < x.wmin || pw > x.wmax) continue;
      const auto [ja, jb] = lattice_span(x.umin, x.umax, h);
      for (int64_t j = ja; j <= jb; ++j) {
        double at = 0.0;
        if (lines.cross(t, (static_cast<double>(j) + 0.5) * h, pw, at)) hits.push_back({j, at});
      }
    }
    std::sort(hits.begin(), hits.end());
    // An odd count of crossings on a line is one the rounding of the edges
    // misled: it says nothing of the inside.
    spans.clear();
    for (size_t i = 0; i < hits.size();) {
      size_t e = i;
      while (e < hits.size() && hits[e].first == hits[i].first) ++e;
      if ((e - i) % 2 == 0)
        for (size_t m = i; m < e; m += 2) spans.push_back({hits[m].first, hits[m].second, hits[m + 1].second});
      i = e;
    }
    std::sort(spans.begin(), spans.end(), [](const Span& x, const Span& y) {
      const double lx = x.hi - x.lo, ly = y.hi - y.lo;
      return lx > ly || (lx == ly && (x.line < y.line || (x.line == y.line && x.lo < y.lo)));
    });
  };
  // Whether the lattice point i of a span's line in row pw reads deep.
  const auto deep = [&](const Span& span, int64_t i, double pw) {
    glm::vec3 q;
    q[a] = static_cast<float>((static_cast<double>(i) + 0.5) * h);
    q[u] = static_cast<float>((static_cast<double>(span.line) + 0.5) * h);
    q[w] = static_cast<float>(pw);
    const float d = distance(q);
    ++out.evaluations;
    out.depth = std::fmax(out.depth, d);
    return d >= enough;
  };
  // Rows from the middle outwards, first the middle of each one's longest
  // stretch alone, then every point, each stretch from its middle out:
  // reading stops at the first deep point.
  for (const bool whole : {false, true})
    for (int64_t kr = 0; kr <= k1 - k0; ++kr) {
      const int64_t k = from_middle(k0, k1, kr);
      const double pw = (static_cast<double>(k) + 0.5) * h;
      row_spans(pw);
      for (const Span& span : spans) {
        const auto [i0, i1] = lattice_span(span.lo, span.hi, h);
        if (i0 > i1) continue;
        for (int64_t ir = 0; ir <= (whole ? i1 - i0 : 0); ++ir)
          if (deep(span, from_middle(i0, i1, ir), pw)) return out;
        if (!whole) break;
      }
    }
  return out;
}

FilledHollows fill_thin_hollows(Mesh& mesh, float voxel, const FieldNear& field) {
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

  // The hollows with no solid inside their box are read from the field.
  std::vector<uint32_t> asked;  // pieces
  std::vector<uint32_t> slot(count, UINT32_MAX);
  for (size_t h = 0; h < count; ++h) {
    const MeshPiece& hollow = pieces[h];
    if (!(hollow.volume < 0.0)) continue;
    const bool holds_solid = std::any_of(pieces.begin(), pieces.end(), [&](const MeshPiece& p) {
      return p.volume > 0.0 && glm::all(glm::greaterThanEqual(p.lo, hollow.lo)) &&
             glm::all(glm::lessThanEqual(p.hi, hollow.hi));
    });
    if (holds_solid) continue;
    slot[h] = static_cast<uint32_t>(asked.size());
    asked.push_back(static_cast<uint32_t>(h));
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
  const float enough = static_cast<float>(HOLLOW_DEPTH_VOXELS * voxel);
  const float reach = static_cast<float>(HOLLOW_LATTICE_VOXELS * voxel);
  std::vector<uint8_t> thin(asked.size(), 0);
  std::vector<uint64_t> evaluations(asked.size(), 0);
  parallel_for_index(asked.size(), 1, [&](size_t s) {
    const MeshPiece& hollow = pieces[asked[s]];
    const DistanceAt near = field(Aabb{hollow.lo - glm::vec3(reach), hollow.hi + glm::vec3(reach)});
    const HollowDepth depth = hollow_depth(mesh, own.data() + first[s], first[s + 1] - first[s], voxel, near, enough);
    thin[s] = depth.depth < enough ? 1 : 0;
    evaluations[s] = depth.evaluations;
  });
  std::vector<uint8_t> drop(count, 0);
  for (size_t s = 0; s < asked.size(); ++s) {
    out.evaluations += evaluations[s];
    if (!thin[s]) continue;
    drop[asked[s]] = 1;
    ++out.hollows;
    out.volume -= pieces[asked[s]].volume;
  }
  if (out.hollows == 0) return out;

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
