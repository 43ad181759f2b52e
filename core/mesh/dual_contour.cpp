/*
 * Groups a cell's crossing edges into pieces of surface, finds planes that keep a cell's pieces
 * apart, and solves the quadratic-error vertex of a set of crossings. trace_components builds the
 * pieces with union-find. cell_components serves the common no-join case from a table built at
 * compile time. compute_piece_regions uses those pieces to choose one separating plane per pair of
 * pieces through best_plane, and piece_regions caches the results for the 256 unjoined masks on
 * its first call. qef_vertex works relative to mass_point, diagonalises the normal equations by
 * Jacobi sweeps and drops weak directions.
 */
#include "mesh/dual_contour.h"

#include <algorithm>
#include <vector>

namespace kvx {

namespace {

// Union-find over the 12 edges. A face with two crossing edges joins them, since one segment of
// the loop runs between them. A face with four crossing edges joins two pairs, chosen by its bit
// in `joins`.
constexpr int trace_components(uint8_t mask, uint8_t joins, int8_t comp[12]) {
  int8_t parent[12] = {};
  bool crosses[12] = {};
  for (int e = 0; e < 12; ++e) {
    parent[e] = static_cast<int8_t>(e);
    crosses[e] = ((mask >> CELL_EDGES[e].a) & 1) != ((mask >> CELL_EDGES[e].b) & 1);
  }
  auto find = [&](int e) {
    while (parent[e] != e) e = parent[e] = parent[parent[e]];
    return e;
  };
  auto unite = [&](int a, int b) {
    a = find(a);
    b = find(b);
    // The smaller root always wins, so each piece's root is its lowest edge, and the labelling
    // below numbers pieces in order of their first edge.
    if (a != b) parent[a > b ? a : b] = static_cast<int8_t>(a < b ? a : b);
  };
  for (int f = 0; f < 6; ++f) {
    const CellFace& face = CELL_FACES[f];
    int crossing[4] = {}, n = 0;
    for (int k = 0; k < 4; ++k)
      if (crosses[face.edge[k]]) crossing[n++] = face.edge[k];
    // Corners taken around a face change side an even number of times, so n is 0, 2 or 4.
    if (n == 2) {
      unite(crossing[0], crossing[1]);
    } else if (n == 4) {
      // Cut off the corners that stay apart: the outside ones when the
      // inside corners connect across the face, else the inside ones. Corner
      // k lies between face edges k − 1 and k.
      const bool inside0 = (mask >> face.corner[0]) & 1;
      // With the face's bit clear the inside corners stay apart, so each inside corner is cut off
      // by uniting its two face edges. For example, with inside0 true and k = 0, edges 3 and 0 are
      // united around corner 0.
      const bool cut_inside = !((joins >> f) & 1);
      for (int k = 0; k < 4; ++k) {
        // On an alternating face, corners of even k share corner 0's side.
        const bool inside = (k % 2 == 0) == inside0;
        if (inside == cut_inside) unite(face.edge[(k + 3) % 4], face.edge[k]);
      }
    }
  }
  int count = 0;
  int8_t label[12] = {};
  for (int e = 0; e < 12; ++e) label[e] = -1;
  for (int e = 0; e < 12; ++e) {
    comp[e] = -1;
    if (!crosses[e]) continue;
    const int r = find(e);
    if (label[r] < 0) label[r] = static_cast<int8_t>(count++);
    comp[e] = label[r];
  }
  return count;
}

// The pieces of every corner mask with no face joined, worked out once.
struct PieceTable {
  int8_t comp[256][12] = {};
  int8_t count[256] = {};
};
constexpr PieceTable make_piece_table() {
  PieceTable t;
  // Evaluated at compile time; joins of 0 means no face pairs its inside corners.
  for (int m = 0; m < 256; ++m) t.count[m] = static_cast<int8_t>(trace_components(static_cast<uint8_t>(m), 0, t.comp[m]));
  return t;
}
constexpr PieceTable PIECES = make_piece_table();

}  // namespace

int cell_components(uint8_t mask, uint8_t joins, int8_t comp[12]) {
  // Joined faces pair the edges differently from the table, so they are traced each time.
  if (joins != 0) return trace_components(mask, joins, comp);
  for (int e = 0; e < 12; ++e) comp[e] = PIECES.comp[mask][e];
  return PIECES.count[mask];
}

namespace {

// The best plane with corners `own` on its lower side and `other` on its
// upper side (bit i: corner i), of normal (−1, 0 or 1 per axis) and offset a
// multiple of ½. Strict: no crossing edge (of `edges`) lies in it, scored by
// the smallest distance of an edge midpoint; otherwise the corners of one
// set only are kept apart, scored by their smallest distance. The first best
// in the order of normals and then offsets.
bool best_plane(uint8_t own, uint8_t other, uint16_t edges, bool strict, CellPlane& out) {
  // Starts below any reachable score, so a false return means no offset fitted any normal.
  float best = -1.0f;
  // When not strict, corners both pieces touch leave both sets, so only the corners one piece
  // alone reaches are kept apart.
  const uint8_t lower = strict ? own : static_cast<uint8_t>(own & ~other);
  const uint8_t upper = strict ? other : static_cast<uint8_t>(other & ~own);
  for (int ax = -1; ax <= 1; ++ax)
    for (int ay = -1; ay <= 1; ++ay)
      for (int az = -1; az <= 1; ++az) {
        if (ax == 0 && ay == 0 && az == 0) continue;
        int twice[8];
        int hi = -100, lo = 100;  // the lower corners' greatest value, the upper ones' least
        for (int c = 0; c < 8; ++c) {
          // Twice a·corner, kept as an integer so that offsets of b2/2 compare exactly. For
          // example, normal (1,1,0) at corner 3 gives 4.
          twice[c] = 2 * (ax * (c & 1) + ay * ((c >> 1) & 1) + az * ((c >> 2) & 1));
          if ((lower >> c) & 1) hi = std::max(hi, twice[c]);
          if ((upper >> c) & 1) lo = std::min(lo, twice[c]);
        }
        const float norm = std::sqrt(static_cast<float>(ax * ax + ay * ay + az * az));
        // Strict allows corners on the plane, as long as no edge lies in it; non-strict needs a
        // gap on both sides. Twice a·corner stays within −6 to 6.
        for (int b2 = std::max(strict ? hi : hi + 1, -6); b2 <= std::min(strict ? lo : lo - 1, 6); ++b2) {
          int clearance = 1 << 20;
          bool ok = true;
          if (strict) {
            for (int e = 0; e < 12 && ok; ++e) {
              if (!((edges >> e) & 1)) continue;
              const int ta = twice[CELL_EDGES[e].a], tb = twice[CELL_EDGES[e].b];
              // An edge lies in the plane only when both of its ends do.
              ok = ta != b2 || tb != b2;
              // Equals 4·(a·midpoint − b). The non-strict clearance is 4·(b − a·c), so divided by
              // norm both scores are four times a distance.
              const int mid = ta + tb - 2 * b2;
              clearance = std::min(clearance, mid < 0 ? -mid : mid);
            }
          } else {
            for (int c = 0; c < 8; ++c) {
              if ((lower >> c) & 1) clearance = std::min(clearance, 2 * (b2 - twice[c]));
              if ((upper >> c) & 1) clearance = std::min(clearance, 2 * (twice[c] - b2));
            }
          }
          if (!ok) continue;
          const float score = static_cast<float>(clearance) / norm;
          // A strict comparison keeps the first best in loop order.
          if (score > best) {
            best = score;
            out.a = glm::vec3(static_cast<float>(ax), static_cast<float>(ay), static_cast<float>(az));
            out.b = 0.5f * static_cast<float>(b2);
          }
        }
      }
  return best >= 0.0f;
}

void compute_piece_regions(uint8_t mask, uint8_t joins, PieceRegions& out) {
  int8_t comp[12];
  out.pieces = cell_components(mask, joins, comp);
  uint8_t corners[4] = {0, 0, 0, 0};
  uint16_t edges[4] = {0, 0, 0, 0};
  for (int p = 0; p < out.pieces; ++p) {
    out.planes[p] = 0;
    glm::vec3 sum{0.0f};
    int n = 0;
    for (int e = 0; e < 12; ++e) {
      if (comp[e] != p) continue;
      corners[p] |= static_cast<uint8_t>((1u << CELL_EDGES[e].a) | (1u << CELL_EDGES[e].b));
      edges[p] |= static_cast<uint16_t>(1u << e);
      sum += 0.5f * (corner_offset(CELL_EDGES[e].a) + corner_offset(CELL_EDGES[e].b));
      ++n;
    }
    // n is at least 1, because every label from cell_components belongs to at least one edge.
    out.centre[p] = sum / static_cast<float>(n);
  }
  for (int p = 0; p < out.pieces; ++p)
    for (int q = p + 1; q < out.pieces; ++q) {
      CellPlane plane;
      // The tight separation is tried first, then the one for interlocking pieces. A pair neither
      // can split gets no plane.
      if (!best_plane(corners[p], corners[q], static_cast<uint16_t>(edges[p] | edges[q]), true, plane) &&
          !best_plane(corners[p], corners[q], 0, false, plane))
        continue;
      // Each piece gets at most pieces − 1 ≤ 3 planes, which fits plane[4][3]. The other piece's
      // side is the mirror image, a·x ≥ b.
      out.plane[p][out.planes[p]++] = plane;
      out.plane[q][out.planes[q]++] = CellPlane{-plane.a, -plane.b};
    }
}

}  // namespace

void piece_regions(uint8_t mask, uint8_t joins, PieceRegions& out) {
  // Cells without joined faces, the common case, from a table made once.
  static const std::vector<PieceRegions> unjoined = [] {
    std::vector<PieceRegions> t(256);
    for (int m = 0; m < 256; ++m) compute_piece_regions(static_cast<uint8_t>(m), 0, t[static_cast<size_t>(m)]);
    return t;
  }();
  if (joins == 0) {
    out = unjoined[mask];
    return;
  }
  compute_piece_regions(mask, joins, out);
}

glm::vec3 mass_point(const glm::vec3* points, int count) {
  if (count <= 0) return glm::vec3{0.0f};
  glm::vec3 sum{0.0f};
  for (int i = 0; i < count; ++i) {
    sum.x += points[i].x;
    sum.y += points[i].y;
    sum.z += points[i].z;
  }
  const float fc = static_cast<float>(count);
  return {sum.x / fc, sum.y / fc, sum.z / fc};
}

glm::vec3 qef_vertex(const glm::vec3* points, const glm::vec3* normals, int count, int* rank) {
  // Set before the empty return, so callers always read a rank.
  if (rank) *rank = 0;
  if (count <= 0) return glm::vec3{0.0f};
  // Offsets are solved relative to the mass point, so a direction dropped below leaves the vertex
  // at the mass point along it.
  const glm::vec3 m = mass_point(points, count);

  // Normal equations in single precision, in crossing order.
  float a00 = 0, a01 = 0, a02 = 0, a11 = 0, a12 = 0, a22 = 0;
  float h0 = 0, h1 = 0, h2 = 0;
  for (int i = 0; i < count; ++i) {
    const glm::vec3& n = normals[i];
    a00 += n.x * n.x;
    a01 += n.x * n.y;
    a02 += n.x * n.z;
    a11 += n.y * n.y;
    a12 += n.y * n.z;
    a22 += n.z * n.z;
    // w = n·(p − m). The right-hand side is Σ n·w, so A·x = h places each crossing's plane through
    // its point.
    const float dx = points[i].x - m.x, dy = points[i].y - m.y, dz = points[i].z - m.z;
    const float w = n.x * dx + n.y * dy + n.z * dz;
    h0 += n.x * w;
    h1 += n.y * w;
    h2 += n.z * w;
  }
  // Widened to double before the rotations.
  double a[3][3] = {{a00, a01, a02}, {a01, a11, a12}, {a02, a12, a22}};
  const double h[3] = {h0, h1, h2};
  double v[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

  static constexpr int PAIRS[3][2] = {{0, 1}, {0, 2}, {1, 2}};
  for (int sweep = 0; sweep < QEF_SWEEPS; ++sweep) {
    for (const auto& pair : PAIRS) {
      const int i = pair[0], j = pair[1], r = 3 - i - j;
      const double aij = a[i][j];
      if (std::fabs(aij) < QEF_OFF_DIAGONAL_MIN) continue;
      // A standard Jacobi rotation that zeroes a[i][j]: tau is the tangent of the smaller angle, c
      // its cosine and s its sine.
      const double theta = (a[j][j] - a[i][i]) / (2.0 * aij);
      const double root = std::sqrt(theta * theta + 1.0);
      const double tau = theta >= 0.0 ? 1.0 / (theta + root) : -1.0 / (root - theta);
      const double c = 1.0 / std::sqrt(tau * tau + 1.0);
      const double s = tau * c;
      a[i][i] -= tau * aij;
      a[j][j] += tau * aij;
      a[i][j] = a[j][i] = 0.0;
      // The third row and column, which the rotation also mixes.
      const double ari = a[r][i], arj = a[r][j];
      a[r][i] = a[i][r] = c * ari - s * arj;
      a[r][j] = a[j][r] = s * ari + c * arj;
      // The columns of v accumulate the eigenvectors.
      for (int k = 0; k < 3; ++k) {
        const double vki = v[k][i], vkj = v[k][j];
        v[k][i] = c * vki - s * vkj;
        v[k][j] = s * vki + c * vkj;
      }
    }
  }

  double x[3] = {0.0, 0.0, 0.0};
  const double lam[3] = {a[0][0], a[1][1], a[2][2]};
  const double big = std::fmax(std::fmax(std::fabs(lam[0]), std::fabs(lam[1])), std::fabs(lam[2]));
  // When every eigenvalue is tiny, no direction is kept and the mass point is returned.
  if (big >= QEF_EIGEN_MIN) {
    for (int i = 0; i < 3; ++i) {
      // Written as a negation so that NaN is skipped as well. For example, with a largest
      // eigenvalue of 3, any eigenvalue at or below 0.06 is dropped.
      if (!(lam[i] > QEF_EIGEN_KEEP * big)) continue;
      if (rank) ++*rank;
      // Truncated pseudo-inverse: the component of h along eigenvector i, divided by its
      // eigenvalue.
      const double eh = v[0][i] * h[0] + v[1][i] * h[1] + v[2][i] * h[2];
      const double f = eh / lam[i];
      x[0] += f * v[0][i];
      x[1] += f * v[1][i];
      x[2] += f * v[2][i];
    }
  }
  return {m.x + static_cast<float>(x[0]), m.y + static_cast<float>(x[1]), m.z + static_cast<float>(x[2])};
}

}  // namespace kvx
