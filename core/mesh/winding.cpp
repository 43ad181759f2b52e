#include "mesh/winding.h"

#include <algorithm>
#include <cmath>

#include <glm/common.hpp>
#include <glm/vec3.hpp>

namespace kvx {

namespace {

struct Point2 {
  double u, w;
};

bool before(const Point2& a, const Point2& b) { return a.u < b.u || (a.u == b.u && a.w < b.w); }

// Twice the signed area of (p, r, q).
double orient(const Point2& p, const Point2& r, const Point2& q) {
  return (r.u - p.u) * (q.w - p.w) - (r.w - p.w) * (q.u - p.u);
}

struct Hit {
  uint64_t line;
  double t;
  int sign;  // +1 entering the solid along the line, −1 leaving it
};

// Fractions of the spacing the lattice is offset by: far from any value a
// vertex coordinate takes.
constexpr double LATTICE_OFFSET[2] = {0.3183098861837907, 0.6180339887498949};

// lo and hi: the mesh's box.
void lines_along(const Mesh& mesh, int axis, double spacing, const glm::dvec3& lo, const glm::dvec3& hi,
                 WindingCheck& out) {
  const int ua = (axis + 1) % 3, wa = (axis + 2) % 3;
  const uint64_t nu = static_cast<uint64_t>((hi[ua] - lo[ua]) / spacing) + 1;
  const uint64_t nw = static_cast<uint64_t>((hi[wa] - lo[wa]) / spacing) + 1;
  out.lines += nu * nw;
  auto coord = [&](int k, uint64_t i) { return (k == 0 ? lo[ua] : lo[wa]) + (static_cast<double>(i) + LATTICE_OFFSET[k]) * spacing; };
  auto first_index = [&](int k, double v) {
    const double f = std::ceil((v - (k == 0 ? lo[ua] : lo[wa])) / spacing - LATTICE_OFFSET[k]);
    return f < 0.0 ? uint64_t{0} : static_cast<uint64_t>(f);
  };

  std::vector<Hit> hits;
  const size_t tris = mesh.indices.size() / 3;
  for (size_t t = 0; t < tris; ++t) {
    glm::dvec3 v[3];
    Point2 p[3];
    for (int k = 0; k < 3; ++k) {
      v[k] = glm::dvec3(mesh.positions[mesh.indices[3 * t + k]]);
      p[k] = {v[k][ua], v[k][wa]};
    }
    const double area = orient(p[0], p[1], p[2]);
    if (area == 0.0) continue;  // edge-on: the triangles around it count
    const int sigma = area > 0.0 ? 1 : -1;
    const double umin = std::min({p[0].u, p[1].u, p[2].u}), umax = std::max({p[0].u, p[1].u, p[2].u});
    const double wmin = std::min({p[0].w, p[1].w, p[2].w}), wmax = std::max({p[0].w, p[1].w, p[2].w});
    for (uint64_t j = first_index(1, wmin); j < nw && coord(1, j) <= wmax; ++j) {
      for (uint64_t i = first_index(0, umin); i < nu && coord(0, i) <= umax; ++i) {
        const Point2 q{coord(0, i), coord(1, j)};
        // Each side's orientation from its ends in one order, so the two
        // triangles sharing a side see the same value; a point on a side
        // belongs to exactly one of two triangles that lie on either side of
        // it (and to both or neither of two that fold over it).
        double o[3];
        bool inside = true;
        int on_side = -1;
        for (int k = 0; k < 3 && inside; ++k) {
          const Point2 &a = p[k], &b = p[(k + 1) % 3];
          const bool canonical = before(a, b);
          o[k] = canonical ? orient(a, b, q) : -orient(b, a, q);
          if (o[k] == 0.0) {
            inside = canonical != (sigma < 0);
            on_side = k;
          } else {
            inside = (o[k] > 0.0) == (sigma > 0);
          }
        }
        if (!inside) continue;
        double at;
        if (on_side >= 0) {
          // On a side: from its ends, as the other triangle on it computes.
          const glm::dvec3 &a = v[on_side], &b = v[(on_side + 1) % 3];
          const bool canonical = before(p[on_side], p[(on_side + 1) % 3]);
          const glm::dvec3 &s = canonical ? a : b, &e = canonical ? b : a;
          const double du = e[ua] - s[ua], dw = e[wa] - s[wa];
          const double f = std::fabs(du) >= std::fabs(dw) ? (q.u - s[ua]) / du : (q.w - s[wa]) / dw;
          at = s[axis] + f * (e[axis] - s[axis]);
        } else {
          const double sum = o[0] + o[1] + o[2];
          // o[k] is the weight of the corner opposite side k.
          at = (o[1] * v[0][axis] + o[2] * v[1][axis] + o[0] * v[2][axis]) / sum;
        }
        // Wound counter-clockwise from outside: a triangle facing down the
        // line (negative area seen from its end) is where the line enters.
        hits.push_back({i + nu * j, at, sigma > 0 ? -1 : 1});
      }
    }
  }
  std::sort(hits.begin(), hits.end(),
            [](const Hit& a, const Hit& b) { return a.line < b.line || (a.line == b.line && a.t < b.t); });
  // Sample points along every line, as far apart as the lines and offset
  // from them: the number of them strictly between two places on a line.
  const double first_point = lo[axis] + LATTICE_OFFSET[0] * spacing * 1.4142135623730951;
  auto points_before = [&](double t) {
    const double k = std::ceil((t - first_point) / spacing);
    return k < 0.0 ? 0.0 : k;
  };
  const double span_points = points_before(hi[axis]) + 1.0;
  out.points += static_cast<uint64_t>(span_points) * nu * nw;
  for (size_t s = 0; s < hits.size();) {
    size_t e = s;
    int w = 0;
    bool bad = false;
    double from = 0, to = 0;
    int wrong = 0;
    while (e < hits.size() && hits[e].line == hits[s].line) {
      const double t = hits[e].t;
      while (e < hits.size() && hits[e].line == hits[s].line && hits[e].t == t) w += hits[e++].sign;
      const bool last = e == hits.size() || hits[e].line != hits[s].line;
      if (last ? w != 0 : (w != 0 && w != 1)) {
        const double next = last ? hi[axis] : hits[e].t;
        // Points in (t, next): those before next less those up to t.
        const double in = points_before(next) - std::floor(std::fmax((t - first_point) / spacing, -1.0)) - 1.0;
        out.bad_points += in > 0.0 ? static_cast<uint64_t>(in) : 0;
        if (!bad || next - t > to - from) {
          from = t;
          to = next;
          wrong = w;
        }
        bad = true;
      }
    }
    if (bad) {
      if (out.bad_lines == 0 || to - from > out.to - out.from) {
        const uint64_t line = hits[s].line;
        out.axis = axis;
        out.at[0] = coord(0, line % nu);
        out.at[1] = coord(1, line / nu);
        out.from = from;
        out.to = to;
        out.winding = wrong;
      }
      ++out.bad_lines;
    }
    s = e;
  }
}

}  // namespace

WindingCheck check_winding(const Mesh& mesh, float spacing) {
  WindingCheck out;
  if (mesh.positions.empty() || mesh.indices.size() < 3 || !(spacing > 0.0f)) return out;
  glm::dvec3 lo(mesh.positions[0]), hi(mesh.positions[0]);
  for (const glm::vec3& p : mesh.positions) {
    lo = glm::min(lo, glm::dvec3(p));
    hi = glm::max(hi, glm::dvec3(p));
  }
  for (int axis = 0; axis < 3; ++axis) lines_along(mesh, axis, spacing, lo, hi, out);
  return out;
}

}  // namespace kvx
