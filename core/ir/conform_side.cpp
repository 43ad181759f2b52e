// Where a conform block's children stand on their host. The rule: a part
// keeps its own heights, measured along the host's normal from the host's
// surface under each point of its footprint. Over a point (x, y) of the
// frame's plane, a child that stands z above the frame's plane as a plain
// node stands z above the host's surface under (x, y), along the surface's
// normal there; what it cuts, it cuts that deep below the surface. On a
// flat host that is the plain node itself; on a ball, a cylinder, a sharp
// rounding or in a valley the part bends with the surface, all of it as one
// piece, and no child stands higher above the surface under it, or reaches
// deeper below it, than its own height and depth.
//
// The host's distance is no measure of those heights. A blended union's
// distance grows slower than the height above its seam (a part in the valley
// between two blended balls stood a millimetre proud and cut as much deeper),
// and in a host thinner than the part's depth, or beside a wall, it measures
// to another face. So the compiler measures the surface itself, once: it runs
// the host code it has emitted down columns across the footprint to where
// the host's surface is, and takes the surface's normal there, and the
// block's enter carries the result as a map (ir/program.h). A point w above
// the surface on a column stands about w · cos θ above it along the normal,
// θ the surface's tilt, and less or more where the surface curves: the map
// holds, at each node, the slope and the curvature of a circle that gives the
// height the surface itself gives at the children's top and at their bottom
// (measured on the sheet of columns, which reaches past the footprint as far
// as their depth).
//
// A part bends only with a surface that is one smooth sheet under all of it.
// A rounding is such a sheet however tight it is: a part dropped on a box's
// rounded edge bends round it as round a wider one, so that no radius turns
// it from bent into hanging in the air. A step anywhere under the footprint
// (the side of a raised letter, an edge of another part, a plate's edge, a
// groove's wall or corner), or a rounding tighter than EDGE_RADIUS that turns
// the surface by more than EDGE_TURN into where it ends (a plate's rounded
// edge seen from its top), leaves the part flat in its own frame, as a plain
// node: it acts only within its own box, down to its own depth. So does a
// host that is flat under it. Flat, it still stands where the host's surface
// lies over its origin, along the frame's normal: a host made taller or
// shorter, moved or rounded carries its parts with it. A frame with no
// surface near its origin (a bolt set into a hole, a part lifted off its
// host), or whose surface there is turned away from it (a shape come up
// through the part), stands where it is. Where the surface turns away
// steeper than MAX_TILT_COS allows (past the side of a ball smaller than the
// part) or is not there at all, the part ends, cut halfway between the last
// node it follows and the next: it would hang in the air beside the host.
#include <algorithm>
#include <cmath>
#include <optional>
#include <span>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/vec2.hpp>

#include "eval/eval.h"
#include "eval/region.h"
#include "ir/bounds.h"
#include "ir/compile_ctx.h"

namespace kvx::compiler {

namespace {

// The steepest surface a part follows, as the cosine of its tilt from the
// frame's plane (70°): steeper, a column meets the surface too slantwise to
// carry the part's heights.
constexpr float MAX_TILT_COS = 0.342f;
// Between two neighbouring columns a smooth surface runs square to their
// mean normal; a chord that leaves it by more than this share of its length,
// and by more than STEP_HEIGHT of the part's half width, is a step.
constexpr float STEP_CHORD = 0.25f, STEP_HEIGHT = 0.05f;
// The most a surface the part follows turns between neighbouring columns
// where it turns toward the part (40°), as a cosine: a crease, a groove's
// corner or the foot of a wall. Where it turns away, the part bends round
// it however tight it is, as round a rounding it stands on. A rounding
// tighter than EDGE_RADIUS (world mm) that turns by more than EDGE_TURN into
// where the surface ends is an edge (a plate's edge, where a fillet at an
// earlier part's rim turns less).
constexpr float EDGE_TURN_COS = 0.766f, EDGE_RADIUS = 2.0f, EDGE_TURN = 0.7854f;
// A surface that ends under the footprint ends at an edge unless it has
// turned away by 45° first.
constexpr float EDGE_TILT_COS = 0.7071f;
// The map's nodes lie MAP_STEP apart (world mm) or closer, at least 20 cells
// across the footprint's longer side, and no more than MAP_NODES along a
// side and no fewer than MAP_NODES_MIN; beyond the footprint the surface is
// measured farther on each side, for the heights of the points over its
// edge, by up to SHEET_RIM nodes.
constexpr float MAP_STEP = 1.25f;
constexpr int MAP_NODES = 25, MAP_NODES_MIN = 3, SHEET_RIM = 6;

// The host code: the list's code from `from` to `end`, which leaves the
// host on top of the stack, with its jumps counted from `from`. The
// document's own list starts the program, and its jumps count from there
// already: copying all the code before every block made each block pay for
// every part dropped before it.
std::span<const Instr> host_code(const Program& prog, size_t from, size_t end, std::vector<Instr>& copy) {
  end = std::min(end, prog.code.size());
  from = std::min(from, end);
  if (from == 0) return std::span<const Instr>(prog.code.data(), end);
  copy.assign(prog.code.begin() + static_cast<std::ptrdiff_t>(from), prog.code.begin() + static_cast<std::ptrdiff_t>(end));
  for (Instr& in : copy)
    if (in.op == static_cast<uint32_t>(Op::Bound) && in.b >= from) in.b -= static_cast<uint32_t>(from);
  return copy;
}

// What a column down the frame meets.
struct Column {
  enum Kind { None, Steep, Surface } kind = None;
  float s = 0.0f;        // the surface's height on the column (frame units)
  glm::vec3 n{0, 0, 1};  // its normal in the frame
};

// Where on a column, w above the surface, the node m places the height t:
// by Newton's steps on the height, which rises with w at least a fifth as
// fast as a (conform_height), from where the tilt alone puts it.
float column_offset(float t, const ConformMapNode& m) {
  float w = t / m.a;
  for (int k = 0; k < 16; ++k) {
    const float h = 1e-3f * std::fmax(std::fabs(w), 1.0f);
    const float f = conform_height(w, m) - t;
    const float rise = (conform_height(w + h, m) - conform_height(w - h, m)) / (2.0f * h);
    if (!(rise > 0.0f) || std::fabs(f) <= 1e-5f * std::fmax(std::fabs(t), 1.0f)) break;
    w -= f / rise;
  }
  return w;
}

}  // namespace

ConformMap conform_map(const Program& prog, size_t host_from, size_t host_end, const Affine& frame, float sigma,
                       const Bounds& local, float margin) {
  if (local.kind != BoundsKind::Finite) return {};
  const glm::vec3 size = local.max - local.min;
  const float e = std::fmax(0.5f * std::fmax(size.x, size.y), 1.0f);
  const float s = std::fmax(sigma, 0.0001f);
  const float top = std::fmax(local.max.z, 0.0f), deep = std::fmin(local.min.z, 0.0f);

  // The columns: over the footprint and its rim, as far above and below the
  // frame's plane as a surface the part may follow lies.
  const float reach = 1.5f * e;
  const float z_hi = top + reach, z_lo = deep - reach;
  const glm::vec2 lo{local.min.x, local.min.y}, hi{local.max.x, local.max.y};
  const float step = std::fmin(2.0f * e / 20.0f, MAP_STEP / s);
  const int nx = std::clamp(static_cast<int>(std::ceil(size.x / step)) + 1, MAP_NODES_MIN, MAP_NODES);
  const int ny = std::clamp(static_cast<int>(std::ceil(size.y / step)) + 1, MAP_NODES_MIN, MAP_NODES);
  const glm::vec2 cell{(hi.x - lo.x) / static_cast<float>(nx - 1), (hi.y - lo.y) / static_cast<float>(ny - 1)};
  if (!(cell.x > 0.0f && cell.y > 0.0f)) return {};
  // As far as the children reach from the surface, which is as far as the
  // foot of a point they stand on lies from its column.
  const int R = std::clamp(static_cast<int>(std::ceil(std::fmax(top, -deep) / std::fmin(cell.x, cell.y))), 1, SHEET_RIM);
  const int sx = nx + 2 * R, sy = ny + 2 * R;  // the sheet's nodes, the map's from (R, R)

  // The columns read the host's distance exactly near its surface only, as
  // far out as the samples of its normal reach; farther out a bound's box
  // may stand in, which never passes the surface. So the blocks of parts
  // dropped earlier away from this one are skipped by their tests, and
  // about the footprint, where the surface mostly lies, the host code is
  // cut down to what lies there (a cut program gives the same bits within
  // its box): a box through all the columns' reach would hold most parts
  // dropped on a ball.
  const float near = 1e-3f * e, exact = 4.0f * near * s;
  std::vector<Instr> copied;
  const std::span<const Instr> code = host_code(prog, host_from, host_end, copied);
  const glm::vec3 near_lo{std::fmin(lo.x, 0.0f), std::fmin(lo.y, 0.0f), deep - 0.5f * e};
  const glm::vec3 near_hi{std::fmax(hi.x, 0.0f), std::fmax(hi.y, 0.0f), top + 0.5f * e};
  const Bounds near_box = placed_box(frame.apply((near_lo + near_hi) * 0.5f), frame, (near_hi - near_lo) * 0.5f);
  const Aabb near_aabb{near_box.min, near_box.max};
  RegionProgram around;
  specialise_for_box(prog, code, near_aabb, FloorRange{exact, exact}, around);
  // The host's distance at a point of the frame, in frame units.
  auto at = [&](const glm::vec3& q) {
    const glm::vec3 w = frame.apply(q);
    return eval_distance(prog, aabb_holds(near_aabb, w) ? std::span<const Instr>(around.code) : code, w, exact) / s;
  };

  // Down the column through (x, y) from z_hi to the first surface, if it
  // lies above z_lo, and its normal there: the host's distance is at most
  // the way to its surface, so steps of it never pass the surface; near it,
  // a step along the distance's slope lands on it.
  auto column = [&](float x, float y) {
    Column c;
    float z = z_hi, d = at({x, y, z});
    if (!(d > 0.0f)) return c;  // in the host already: its surface lies above the columns' reach
    for (int k = 0; k < 128 && d > near; ++k) {
      z -= d;
      if (z < z_lo) return c;
      d = at({x, y, z});
      if (!std::isfinite(d)) return c;
    }
    if (!(d <= near)) return c;
    const glm::vec3 p{x, y, z};
    const float ga = at(p + glm::vec3(near, -near, -near)), gb = at(p + glm::vec3(-near, -near, near)),
                gc = at(p + glm::vec3(-near, near, -near)), gd = at(p + glm::vec3(near, near, near));
    const glm::vec3 g = (glm::vec3(1, -1, -1) * ga + glm::vec3(-1, -1, 1) * gb + glm::vec3(-1, 1, -1) * gc +
                         glm::vec3(1, 1, 1) * gd) /
                        (4.0f * near);
    const float len = glm::length(g);
    if (!(len > 0.0f) || !std::isfinite(len) || !(g.z > 0.0f)) return c;
    c.s = z - d / g.z;
    c.n = g / len;
    c.kind = c.n.z < MAX_TILT_COS ? Column::Steep : Column::Surface;
    return c;
  };
  // The frame stands on the host where a surface passes near its origin:
  // the children stand on it, over the frame's origin along its normal,
  // wherever the host has moved it since they were dropped (its lift). A
  // host flat under the footprint's corners, edges and middle there leaves
  // the children plain, lifted with it.
  const Column origin = column(0.0f, 0.0f);
  if (origin.kind != Column::Surface || std::fabs(origin.s) > e) return {};
  // It stands on a surface that faces its frame, as the one it was dropped
  // on did: one turned more than 45° from it under the origin (the side of
  // a shape that has since come up through the part) is no surface to lift
  // it onto.
  ConformMap plain;
  if (origin.n.z >= EDGE_TILT_COS) plain.lift = origin.s;
  auto flat_at = [&](const Column& c) {
    return c.kind == Column::Surface && std::fabs(c.s - origin.s) <= 1e-4f * e && c.n.z >= 1.0f - 1e-6f;
  };
  bool flat = flat_at(origin);
  for (int j = 0; j <= 4 && flat; ++j)
    for (int i = 0; i <= 4 && flat; ++i)
      flat = flat_at(column(lo.x + 0.25f * static_cast<float>(i) * (hi.x - lo.x),
                            lo.y + 0.25f * static_cast<float>(j) * (hi.y - lo.y)));
  if (flat) return plain;

  // The sheet: node (i, j) of the map is node (i + R, j + R) here. The map's
  // nodes first; the rim only for a map that is made.
  std::vector<Column> cols(static_cast<size_t>(sx) * static_cast<size_t>(sy));
  auto col = [&](int i, int j) -> Column& { return cols[static_cast<size_t>(j) * sx + i]; };
  auto node = [&](int i, int j) {
    return glm::vec2(lo.x + cell.x * static_cast<float>(i - R), lo.y + cell.y * static_cast<float>(j - R));
  };
  auto in_map = [&](int i, int j) { return i >= R && j >= R && i < R + nx && j < R + ny; };

  // Steps and edges under the footprint: neighbouring columns whose surface
  // points are not joined by a smooth sheet. A chord that leaves the sheet's
  // mean tangent plane by more than a share of its length and by more than a
  // crease's height (the fillet of an earlier part's rim is no step); a turn
  // of more than 40° from one node to the next; a surface that ends without
  // having turned away first (a plate's edge, where a ball's side turns steep
  // before it ends).
  const float crease = STEP_HEIGHT * e;
  auto joined = [&](int i0, int j0, int i1, int j1) {
    const Column &a = col(i0, j0), &b = col(i1, j1);
    if (a.kind == Column::None && b.kind == Column::None) return true;
    if (a.kind == Column::None || b.kind == Column::None) {
      const Column& there = a.kind == Column::None ? b : a;
      return there.n.z < EDGE_TILT_COS;
    }
    const glm::vec2 d = node(i1, j1) - node(i0, j0);
    const glm::vec3 chord{d.x, d.y, b.s - a.s};
    const float off = std::fabs(glm::dot(chord, glm::normalize(a.n + b.n)));
    if (off > STEP_CHORD * glm::length(chord) && off > crease) return false;
    // Each point on or below the other's tangent plane: the surface turns
    // away between them.
    const bool away = glm::dot(chord, a.n) <= 0.0f && glm::dot(chord, b.n) >= 0.0f;
    return away || glm::dot(a.n, b.n) >= EDGE_TURN_COS;
  };
  // Measured a row at a time, every fourth row first, each pair of
  // neighbours judged once both are measured: most parts that end up plain
  // stand over the edge of one dropped before them, which crosses many rows,
  // and they stop measuring at the first step they meet.
  std::vector<uint8_t> measured(static_cast<size_t>(ny), 0);
  for (int pass = 0; pass < 4; ++pass)
    for (int r = pass == 0 ? 0 : (pass == 1 ? 2 : (pass == 2 ? 1 : 3)); r < ny; r += 4) {
      const int j = R + r;
      for (int i = R; i < R + nx; ++i) {
        const glm::vec2 at_node = node(i, j);
        col(i, j) = column(at_node.x, at_node.y);
        if (i > R && !joined(i - 1, j, i, j)) return plain;
      }
      measured[static_cast<size_t>(r)] = 1;
      for (const int n : {r - 1, r + 1})
        if (n >= 0 && n < ny && measured[static_cast<size_t>(n)])
          for (int i = R; i < R + nx; ++i)
            if (!joined(i, R + std::min(r, n), i, R + std::max(r, n))) return plain;
    }
  // Whether, along a row or a column of nodes taken in one direction, the
  // surface turns under the part tighter than EDGE_RADIUS by more than
  // EDGE_TURN and then ends (no surface, or one steeper than the part
  // follows), or goes on too thin to hold the part's depth on the columns
  // past the turn (down a column the part goes as deep as its depth along
  // the normal, farther where the surface leans): a plate's rounded edge,
  // with its side or its far face under the part. A tight rounding whose
  // far side holds the part is one it stands on (a box's edge), and it bends
  // round that as round a wider one.
  const float tight = EDGE_RADIUS / s;
  auto holds_the_depth = [&](int i, int j) {
    const Column& c = col(i, j);
    const glm::vec2 at_node = node(i, j);
    const float down = deep / std::fmax(c.n.z, MAX_TILT_COS);
    return at({at_node.x, at_node.y, c.s + down}) < 0.0f;
  };
  auto turns_into_an_end = [&](int i0, int j0, int di, int dj, int count) {
    float run = 0.0f;
    bool turned = false;
    for (int k = 0; k + 1 < count; ++k) {
      const int ia = i0 + k * di, ja = j0 + k * dj, ib = ia + di, jb = ja + dj;
      const Column &a = col(ia, ja), &b = col(ib, jb);
      if (turned && (b.kind != Column::Surface || !holds_the_depth(ib, jb))) return true;
      if (a.kind != Column::Surface) {
        run = 0.0f;
        continue;
      }
      const glm::vec2 d = node(ib, jb) - node(ia, ja);
      if (b.kind == Column::None) {
        // The surface ends before the next node. Turned away by 45° first,
        // by there it has turned on to the columns' own direction, square
        // to the frame's plane; less, it ends in a step (joined judges
        // those).
        if (a.n.z >= EDGE_TILT_COS) {
          run = 0.0f;
          continue;
        }
        const float rest = 1.5707964f - std::acos(std::fmin(a.n.z, 1.0f));
        run = rest * tight > glm::length(d) ? run + rest : 0.0f;
        if (run > EDGE_TURN) return true;
        run = 0.0f;
        continue;
      }
      const float len = glm::length(glm::vec3(d.x, d.y, b.s - a.s));
      const float turn = std::acos(std::fmin(glm::dot(a.n, b.n), 1.0f));
      run = turn * tight > len ? run + turn : 0.0f;
      turned = turned || run > EDGE_TURN;
      if (turned && (b.kind != Column::Surface || !holds_the_depth(ib, jb))) return true;
    }
    return false;
  };
  for (int j = R; j < R + ny; ++j)
    if (turns_into_an_end(R, j, 1, 0, nx) || turns_into_an_end(R + nx - 1, j, -1, 0, nx)) return plain;
  for (int i = R; i < R + nx; ++i)
    if (turns_into_an_end(i, R, 0, 1, ny) || turns_into_an_end(i, R + ny - 1, 0, -1, ny)) return plain;
  for (int j = 0; j < sy; ++j)
    for (int i = 0; i < sx; ++i)
      if (!in_map(i, j)) {
        const glm::vec2 at_node = node(i, j);
        col(i, j) = column(at_node.x, at_node.y);
      }
  // Just past the footprint, within the part's depth of it, where the
  // columns come too far apart to see a tight rounding end: from the last
  // node under the part with a surface toward the first past it without
  // one, the surface's last tilt is sought between them. Turned away by
  // 45° there after turning tightly under the part, it is a plate's
  // rounded edge just past the part's side, where its cutters would run
  // down the side; it leaves the part flat. Still facing the frame, the
  // surface ends at a tip or a step, as a cone's point does.
  const float past_reach = std::fmax(-deep, std::fmin(cell.x, cell.y));
  auto ends_just_past = [&](int i0, int j0, int di, int dj, int count) {
    float run = 0.0f, past = 0.0f;
    bool under = false;  // the tight run began under the part
    for (int k = 0; k + 1 < count; ++k) {
      const int ia = i0 + k * di, ja = j0 + k * dj, ib = ia + di, jb = ja + dj;
      const Column &a = col(ia, ja), &b = col(ib, jb);
      const glm::vec2 d = node(ib, jb) - node(ia, ja);
      if (!in_map(ib, jb)) past += glm::length(d);
      if (past > past_reach + glm::length(d)) return false;
      if (a.kind != Column::Surface) {
        run = 0.0f;
        continue;
      }
      if (b.kind == Column::None) {
        if (!under || in_map(ib, jb)) return false;
        // The last surface between them, halved toward where it ends.
        glm::vec2 hit = node(ia, ja), miss = node(ib, jb);
        Column last = a;
        for (int r = 0; r < 4; ++r) {
          const glm::vec2 mid = 0.5f * (hit + miss);
          const Column c = column(mid.x, mid.y);
          (c.kind == Column::None ? miss : hit) = mid;
          if (c.kind != Column::None) last = c;
        }
        if (last.n.z >= EDGE_TILT_COS) return false;
        const float turn = 1.5707964f - std::acos(std::fmin(a.n.z, 1.0f));
        return run + turn > EDGE_TURN;
      }
      const float len = glm::length(glm::vec3(d.x, d.y, b.s - a.s));
      const float turn = std::acos(std::fmin(glm::dot(a.n, b.n), 1.0f));
      if (turn * tight > len) {
        if (run == 0.0f) under = in_map(ia, ja);
        run += turn;
      } else {
        run = 0.0f;
      }
    }
    return false;
  };
  for (int j = R; j < R + ny; ++j)
    if (ends_just_past(R + nx - 2, j, 1, 0, sx - (R + nx - 2)) || ends_just_past(R + 1, j, -1, 0, R + 2)) return plain;
  for (int i = R; i < R + nx; ++i)
    if (ends_just_past(i, R + ny - 2, 0, 1, sy - (R + ny - 2)) || ends_just_past(i, R + 1, 0, -1, R + 2)) return plain;

  // How far a point of the frame lies from the sheet, along the normal of
  // its nearest point there: from the column under it, the foot moves until
  // the point lies on the normal over it, the sheet's heights and normals
  // taken between its nodes. None where the foot leaves the sheet.
  auto sheet_height = [&](const glm::vec3& p) -> std::optional<float> {
    glm::vec2 u{p.x, p.y};
    float t = 0.0f, damping = 1.0f, last = BIG;
    for (int k = 0; k < 48; ++k) {
      const float fx = (u.x - lo.x) / cell.x + R, fy = (u.y - lo.y) / cell.y + R;
      const int i = static_cast<int>(std::floor(fx)), j = static_cast<int>(std::floor(fy));
      if (!(i >= 0 && j >= 0 && i + 1 < sx && j + 1 < sy)) return std::nullopt;
      const float tx = fx - static_cast<float>(i), ty = fy - static_cast<float>(j);
      const Column* c[4] = {&col(i, j), &col(i + 1, j), &col(i, j + 1), &col(i + 1, j + 1)};
      const float wt[4] = {(1 - tx) * (1 - ty), tx * (1 - ty), (1 - tx) * ty, tx * ty};
      float h = 0.0f;
      glm::vec3 n{0.0f};
      for (int q = 0; q < 4; ++q) {
        if (c[q]->kind == Column::None) return std::nullopt;
        h += wt[q] * c[q]->s;
        n += wt[q] * c[q]->n;
      }
      n = glm::normalize(n);
      const glm::vec3 foot{u.x, u.y, h};
      t = glm::dot(p - foot, n);
      // Far from a curved sheet the full step overshoots: then by halves.
      const glm::vec2 next = glm::vec2(p.x, p.y) - t * glm::vec2(n.x, n.y);
      const float moved = glm::length(next - u);
      if (moved < 1e-5f * e) return t;
      if (moved > last) damping *= 0.5f;
      last = moved;
      u += damping * (next - u);
    }
    return std::nullopt;
  };

  // The surface's curvature at a node along its slope, where the sheet
  // cannot say: how its normal turns along the chords to the neighbours
  // that have a surface too.
  auto has = [&](int i, int j) { return i >= 0 && j >= 0 && i < sx && j < sy && col(i, j).kind != Column::None; };
  auto bend = [&](int i, int j, int di, int dj) {
    const int i0 = has(i - di, j - dj) ? i - di : i, j0 = has(i - di, j - dj) ? j - dj : j;
    const int i1 = has(i + di, j + dj) ? i + di : i, j1 = has(i + di, j + dj) ? j + dj : j;
    if (i0 == i1 && j0 == j1) return 0.0f;
    const glm::vec2 d = node(i1, j1) - node(i0, j0);
    const glm::vec3 chord{d.x, d.y, col(i1, j1).s - col(i0, j0).s};
    return glm::dot(col(i1, j1).n - col(i0, j0).n, chord) / glm::dot(chord, chord);
  };
  auto curvature = [&](int i, int j) {
    const glm::vec2 g{-col(i, j).n.x, -col(i, j).n.y};
    const float gl = glm::length(g);
    if (!(gl > 1e-4f)) return 0.0f;
    const glm::vec2 t = g / gl;
    return t.x * t.x * bend(i, j, 1, 0) + t.y * t.y * bend(i, j, 0, 1);
  };

  ConformMap map;
  map.lo = lo;
  map.hi = hi;
  map.band_lo = local.min.z - margin;
  map.band_hi = local.max.z + margin;
  // Where the children end: each node's distance across the plane to the
  // nearest node of the other kind, less half a cell, the edge lying
  // halfway between them.
  const float half_cell = 0.5f * std::fmin(cell.x, cell.y);
  auto follows = [&](int i, int j) { return col(i, j).kind == Column::Surface; };
  // Only the nodes beside one of the other kind can be nearest.
  std::vector<glm::ivec2> border;
  for (int j = R; j < R + ny; ++j)
    for (int i = R; i < R + nx; ++i) {
      bool beside = false;
      for (const glm::ivec2 d : {glm::ivec2(1, 0), glm::ivec2(-1, 0), glm::ivec2(0, 1), glm::ivec2(0, -1)})
        beside = beside || (in_map(i + d.x, j + d.y) && follows(i + d.x, j + d.y) != follows(i, j));
      if (beside) border.emplace_back(i, j);
    }
  auto edge_at = [&](int i, int j) {
    float nearest = BIG;
    for (const glm::ivec2& b : border)
      if (follows(b.x, b.y) != follows(i, j)) nearest = std::fmin(nearest, glm::length(node(b.x, b.y) - node(i, j)));
    if (nearest >= BIG) return follows(i, j) ? -BIG : BIG;
    return follows(i, j) ? half_cell - nearest : nearest - half_cell;
  };
  // The node nearest to (i, j) that the children follow.
  auto nearest_followed = [&](int i, int j) {
    glm::ivec2 best{i, j};
    float nearest = BIG;
    for (const glm::ivec2& b : border)
      if (follows(b.x, b.y) && glm::length(node(b.x, b.y) - node(i, j)) < nearest) {
        nearest = glm::length(node(b.x, b.y) - node(i, j));
        best = b;
      }
    return best;
  };
  std::vector<ConformMapNode> fitted(static_cast<size_t>(nx) * ny);
  for (int j = R; j < R + ny; ++j)
    for (int i = R; i < R + nx; ++i) {
      const Column& c = col(i, j);
      ConformMapNode& m = fitted[static_cast<size_t>(j - R) * nx + (i - R)];
      m.edge = edge_at(i, j);
      if (c.kind == Column::None) continue;
      m.s = c.s;
      m.a = std::fmax(c.n.z, MAX_TILT_COS);
      // Toward a steep node the children follow the surface down to where
      // they end, as they would at the steepest tilt they follow.
      if (c.kind == Column::Steep) {
        map.band_lo = std::fmin(map.band_lo, c.s + column_offset(local.min.z - margin, m));
        map.band_hi = std::fmax(map.band_hi, c.s + column_offset(local.max.z + margin, m));
        continue;
      }
      const float guess = curvature(i, j);
      // The bend on each side of the surface that gives the height the sheet
      // measures at the children's top and at their bottom, where the sheet
      // reaches; held to where the height still rises at that depth.
      const glm::vec2 xy = node(i, j);
      for (const bool up : {true, false}) {
        const float height = up ? top : deep;
        float& k = up ? m.ku : m.kd;
        k = guess;
        // Where on the column the sheet's height is the children's top or
        // bottom (a secant from where the tilt alone puts it), and there the
        // bend that gives that height.
        float w = height / m.a;
        std::optional<float> want;
        if (std::fabs(w) > 1e-4f * e) {
          float w0 = w, t0 = 0.0f;
          for (int r = 0; r < 6; ++r) {
            const std::optional<float> t = sheet_height({xy.x, xy.y, c.s + w});
            if (!t) break;
            want = t;
            if (std::fabs(*t - height) < 1e-4f * e) break;
            const float slope = r == 0 ? *t / w : (*t - t0) / (w - w0);
            if (!(slope > 0.1f * m.a)) break;
            w0 = w;
            t0 = *t;
            w = w + (height - *t) / slope;
          }
          if (want && !(std::fabs(*want - height) < 0.05f * std::fabs(height))) want.reset();
        }
        if (want) {
          // Toward the circle's centre only so far that the height still
          // rises there: a bend past it would not give the height back.
          const float reach_k = 0.75f * m.a / std::fabs(w);
          float k0 = up ? -reach_k : -4.0f / std::fabs(w), k1 = up ? 4.0f / std::fabs(w) : reach_k;
          for (int r = 0; r < 24; ++r) {
            k = 0.5f * (k0 + k1);
            (conform_height(w, m) < *want ? k0 : k1) = k;
          }
        }
        if (std::fabs(w) > 1e-4f * e && (up ? k < 0.0f : k > 0.0f))
          k = std::copysign(std::fmin(std::fabs(k), 0.75f * m.a / std::fabs(w)), k);
      }
      // The band holds every height the children reach, and the margin.
      map.band_lo = std::fmin(map.band_lo, c.s + column_offset(local.min.z - margin, m));
      map.band_hi = std::fmax(map.band_hi, c.s + column_offset(local.max.z + margin, m));
    }
  // Where there is no surface at all the children go on along the nearest
  // node they follow, at its slope (they are cut before they get there):
  // past a ball's side its surface falls away steeply.
  // A node's slope across the frame's plane, from its normal, held to the
  // steepest tilt the children follow (the lean the node's fit took).
  auto slope_at = [&](const Column& c) {
    glm::vec2 g = glm::vec2(-c.n.x, -c.n.y) / std::fmax(c.n.z, 1e-6f);
    const float most = std::sqrt(1.0f / (MAX_TILT_COS * MAX_TILT_COS) - 1.0f), len = glm::length(g);
    return len > most ? g * (most / len) : g;
  };
  std::vector<ConformMapKnot> placed;
  placed.reserve(fitted.size());
  for (int j = R; j < R + ny; ++j)
    for (int i = R; i < R + nx; ++i) {
      ConformMapNode m = fitted[static_cast<size_t>(j - R) * nx + (i - R)];
      glm::vec2 g = slope_at(col(i, j));
      if (col(i, j).kind == Column::None) {
        const glm::ivec2 from = nearest_followed(i, j);
        const float edge = m.edge;
        m = fitted[static_cast<size_t>(from.y - R) * nx + (from.x - R)];
        const Column& f = col(from.x, from.y);
        g = slope_at(f);
        m.s = f.s + glm::dot(g, node(i, j) - node(from.x, from.y));
        m.edge = edge;
        // The band holds the heights it places them at there too: their
        // distances lie no nearer than the distance to the band.
        map.band_lo = std::fmin(map.band_lo, m.s + column_offset(local.min.z - margin, m));
        map.band_hi = std::fmax(map.band_hi, m.s + column_offset(local.max.z + margin, m));
      }
      placed.push_back({m.s, g.x, g.y, m.ku, m.kd, m.edge});
      map.ends = map.ends || m.edge > -BIG;
    }
  map.nodes = conform_map_values(static_cast<uint32_t>(nx), static_cast<uint32_t>(ny), lo.x, lo.y, hi.x, hi.y, placed);
  return map;
}

}  // namespace kvx::compiler
