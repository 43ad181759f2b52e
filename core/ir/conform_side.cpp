// Where a conform block's children follow the host's surface. Inside the
// block the host distance stands in for the height above the surface the
// block was placed on. That holds near that surface only: in a host thinner
// than twice the children's reach the distance folds at the mid-plane and
// below it measures to the far face, and near another face (a plate's side,
// a wall) it measures to that face; the children would repeat there,
// mirrored. Where the host is flat the host distance equals the depth under
// the frame's plane; where it curves the two part by the surface's sag across
// the footprint, while past a fold the host distance exceeds the depth by
// twice the depth below the mid-plane, and near another face by the
// difference of the two distances. So the compiler measures the sag by
// running the host code it has emitted along columns through the children's
// footprint, and the block follows the host distance only where that exceeds
// the depth by at most fold + sag · (x² + y²), and never lifts the children
// more than the slack above the depth: a host that bends away under the
// frame only raises its distance above the depth, while one well below the
// depth measures to a face that rises beside the frame (the wall of a
// recess, an earlier part's side), which would lift them up to the block's
// top. Elsewhere the depth under the frame's plane places the children, as
// it would a plain node: they stay where they are, and the host keeps its
// value everywhere else.
//
// A frame that does not stand on the host's surface (no surface near its
// origin, or one steeper than 1 in 2 halfway out: a part dropped on another
// part's ridge, one overhanging an edge by more than half its width, a bolt
// set into a hole) has no surface the host distance could measure from
// without reaching through the host to another face. Its children stand as
// plain nodes in its frame: the depth under the frame's plane places them
// everywhere, so they act only within their own box, on the side of the
// frame's plane they were placed on and down to their own depth.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include <glm/geometric.hpp>

#include "eval/eval.h"
#include "eval/region.h"
#include "ir/bounds.h"
#include "ir/compile_ctx.h"

namespace kvx::compiler {

namespace {

// Slack of the distance test, in footprints (half the children's larger
// width): rounding and a host distance that is not quite exact.
constexpr float kSlack = 0.01f;
// The measured sag is taken this much larger, for curvature between columns.
constexpr float kSagMargin = 1.25f;
// Steps of the search for the surface along a column.
constexpr int kSteps = 12;

struct Column {
  float x = 0, y = 0;
};

// The host code cut down to a box: the list's code from `from` to `end`,
// which leaves the host on top of the stack, with its jumps counted from
// `from`.
void cut_host(const Program& prog, size_t from, size_t end, const Aabb& box, RegionProgram& out) {
  end = std::min(end, prog.code.size());
  from = std::min(from, end);
  std::vector<Instr> code(prog.code.begin() + static_cast<std::ptrdiff_t>(from),
                          prog.code.begin() + static_cast<std::ptrdiff_t>(end));
  for (Instr& in : code)
    if (in.op == static_cast<uint32_t>(Op::Bound) && in.b >= from) in.b -= static_cast<uint32_t>(from);
  specialise_for_box(prog, code, box, FloorRange{BIG, BIG}, out);
}

}  // namespace

ConformSide conform_side(const Program& prog, size_t host_from, size_t host_end, const Affine& frame, float sigma,
                         const Bounds& local) {
  if (local.kind != BoundsKind::Finite) return {};
  const glm::vec3 size = local.max - local.min;
  const float e = std::fmax(0.5f * std::fmax(size.x, size.y), 1.0f);
  const float s = std::fmax(sigma, 0.0001f);

  // How far a search may stray from where it starts.
  const float reach = 1.5f * e;
  const float deep = local.min.z;  // the children's lowest level
  const ConformSide plain{0.0f, -std::numeric_limits<float>::infinity(), deep, false};

  // The host code cut down to the box the columns run through.
  const float x0 = std::fmin(local.min.x, 0.0f), x1 = std::fmax(local.max.x, 0.0f);
  const float y0 = std::fmin(local.min.y, 0.0f), y1 = std::fmax(local.max.y, 0.0f);
  const float z0 = std::fmin(deep, 0.0f) - 2.0f * reach, z1 = reach;
  const glm::vec3 lo{x0, y0, z0}, hi{x1, y1, z1};
  const Bounds box = placed_box(frame.apply((lo + hi) * 0.5f), frame, (hi - lo) * 0.5f);
  RegionProgram host;
  cut_host(prog, host_from, host_end, Aabb{box.min - glm::vec3(1.0f), box.max + glm::vec3(1.0f)}, host);

  // The depth along column (x, y) where the host distance equals `level`,
  // searched from `start`: the distance grows with height at a rate near 1
  // on the side the frame stands on.
  const float tol = 1e-4f * e;
  auto depth_of = [&](const Column& col, float level, float start) -> std::optional<float> {
    float z = start;
    for (int k = 0; k < kSteps; ++k) {
      const float g = eval_distance(prog, host.code, frame.apply({col.x, col.y, z}), BIG) / s - level;
      if (!std::isfinite(g)) return std::nullopt;
      if (std::fabs(g) <= tol) return z;
      z -= g;
      if (!(std::fabs(z - start) <= reach && z >= z0 && z <= z1)) return std::nullopt;
    }
    return std::nullopt;
  };
  // How far below the frame's plane the children's lowest level lies along
  // a column whose surface lies at `top`: it counts only where it lies below
  // the surface point by at most twice its depth, further down the distance
  // measures to another face.
  auto sag_below = [&](const Column& col, float top) -> std::optional<float> {
    if (!(deep < 0.0f)) return std::nullopt;
    const std::optional<float> low = depth_of(col, deep, top + deep);
    if (!low || top + deep - *low > -deep) return std::nullopt;
    return deep - *low;
  };

  // The frame stands on the host when the surface passes near its origin
  // and, halfway to the footprint's corners and edges, no steeper than 1 in
  // 2 from there; otherwise the children stand as plain nodes.
  const std::optional<float> origin = depth_of({0, 0}, 0.0f, 0.0f);
  if (!origin || std::fabs(*origin) > e) return plain;
  // The fold holds the surface's offset at the origin only. Straight below
  // the surface point the frame stands on, that point is the nearest one
  // of its surface: a host distance there above the depth measures to
  // another face (an earlier copy's pocket or side, the plate's edge), and
  // following it would sink the children toward that face where the plain
  // part stands at its depth. The band below takes the smaller of the two.
  const float centre = -*origin;
  float centre_lo = centre;
  const std::optional<float> origin_low = sag_below({0, 0}, *origin);
  if (origin_low) centre_lo = std::fmin(centre_lo, *origin_low);

  // The sag each way from the origin (the most of its samples, per unit
  // x² + y²), halfway out at the surface and at the footprint's corners and
  // edge middles at both levels. A host curving under the frame (a ball, a
  // cylinder) sags on opposite sides alike; one that drops on one side only
  // (an earlier part's pocket beside the frame, a plate's edge) is a step,
  // not a curve, and the children are not bent to follow it: each way counts
  // up to twice the sag the opposite way (a footprint reaching farther one
  // way sees more of a ball's sag there). A curve also sags by about as much
  // per unit x² + y² halfway out as at the footprint's edge; a step drops
  // there by nothing (it lies farther out) or by all it drops at the edge
  // (nearer in), raised letters or an earlier part's side beside the frame
  // on both sides alike: a way whose two readings part by more than twice is
  // a step.
  //
  // The step test reads the drops from the plane the surface is tangent to
  // under the origin, not from the frame's plane: a frame tilted against a
  // curved host (a copy of an inset array, moved along the host without
  // turning) sees the tilt rise on one side and fall on the other, and the
  // two readings of each way part by the tilt's share, which is no step.
  const glm::vec2 tilt = [&] {
    const float h = 1e-3f * e;
    auto at = [&](float x, float y, float z) { return eval_distance(prog, host.code, frame.apply({x, y, z}), BIG); };
    const float z = *origin;
    const glm::vec3 g{at(h, 0, z) - at(-h, 0, z), at(0, h, z) - at(0, -h, z), at(0, 0, z + h) - at(0, 0, z - h)};
    if (!(std::isfinite(g.x) && std::isfinite(g.y) && g.z > 0.0f)) return glm::vec2(0.0f);
    return glm::vec2(-g.x / g.z, -g.y / g.z);
  }();
  float half_c[3][3] = {}, full_c[3][3] = {}, half_t[3][3] = {}, full_t[3][3] = {};
  bool full_seen[3][3] = {};
  const float xs[3] = {local.min.x, 0.5f * (local.min.x + local.max.x), local.max.x};
  const float ys[3] = {local.min.y, 0.5f * (local.min.y + local.max.y), local.max.y};
  const auto per_r2 = [&](float r2, float sag) { return r2 > 0.0f ? std::fmax((sag - centre) / r2, 0.0f) : 0.0f; };
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      if (i == 1 && j == 1) continue;
      const Column half{0.5f * xs[i], 0.5f * ys[j]};
      const float r2 = half.x * half.x + half.y * half.y;
      const std::optional<float> top = depth_of(half, 0.0f, 0.0f);
      if (!top || std::fabs(*top - *origin) > 0.5f * std::sqrt(r2)) return plain;
      half_c[i][j] = per_r2(r2, -*top);
      half_t[i][j] = per_r2(r2, -*top + glm::dot(tilt, glm::vec2(half.x, half.y)));
    }
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      if (i == 1 && j == 1) continue;
      const Column full{xs[i], ys[j]};
      const float r2 = full.x * full.x + full.y * full.y;
      const std::optional<float> top = depth_of(full, 0.0f, 0.0f);
      if (!top) continue;
      full_seen[i][j] = true;
      full_c[i][j] = per_r2(r2, -*top);
      full_t[i][j] = per_r2(r2, -*top + glm::dot(tilt, glm::vec2(full.x, full.y)));
      if (const std::optional<float> low = sag_below(full, *top)) {
        full_c[i][j] = std::fmax(full_c[i][j], per_r2(r2, *low));
        if (origin_low)
          full_t[i][j] = std::fmax(full_t[i][j], per_r2(r2, *low - *origin_low + centre +
                                                                  glm::dot(tilt, glm::vec2(full.x, full.y))));
      }
    }
  // Readings within the slack of the distance test count as alike.
  const float alike = kSlack * e / std::fmax(xs[2] * xs[2] + ys[2] * ys[2], 1.0f);
  // A step anywhere under the footprint (another part's edge under a part
  // dropped on it, a letter's side, the plate's edge) leaves the children
  // flat in their frame on every side: a part bends only with a surface
  // that curves under all of it, so it bends alike on both sides.
  float c[3][3] = {};
  bool step = false;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      const float h = half_t[i][j], f = full_t[i][j];
      const bool curve = !full_seen[i][j] || (f <= 2.0f * h + alike && h <= 2.0f * f + alike);
      c[i][j] = std::fmax(half_c[i][j], full_c[i][j]);
      step = step || !curve;
    }
  if (step)
    for (auto& way : c) std::fill(std::begin(way), std::end(way), 0.0f);

  ConformSide side;
  side.fold = kSlack * e + centre;
  side.lower = centre_lo - kSlack * e;
  float sag = 0.0f;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) sag = std::fmax(sag, std::fmin(c[i][j], 2.0f * c[2 - i][2 - j]));
  side.sag = kSagMargin * sag;
  float r2max = 0.0f;
  for (float x : {local.min.x, local.max.x})
    for (float y : {local.min.y, local.max.y}) r2max = std::fmax(r2max, x * x + y * y);
  // Below the deepest host distance m under the frame the distance turns
  // back toward another face (a plate's bottom, or its side near an edge),
  // exceeding the depth there by twice the depth below that level: the sag
  // allowed must end short of where the children would come back, 2 (deep
  // − m). A surface that bends only at an edge's rounding would otherwise
  // read as a ball's sag over the whole footprint.
  float m = 0.0f;
  for (int k = 1; k <= kSteps; ++k) {
    const float z = *origin + (2.0f * deep - 0.5f * e) * static_cast<float>(k) / static_cast<float>(kSteps);
    const float h = eval_distance(prog, host.code, frame.apply({0.0f, 0.0f, z}), BIG) / s;
    if (std::isfinite(h)) m = std::fmin(m, h);
  }
  const float room = 2.0f * (deep - m) - side.fold;
  side.sag = room > 0.0f && r2max > 0.0f ? std::fmin(side.sag, room / r2max) : 0.0f;
  side.z_lo = deep - side.fold - side.sag * r2max;
  side.reach2 = r2max;
  return side;
}

float host_height(const Program& prog, size_t host_from, size_t host_end, const Bounds& region) {
  if (region.kind != BoundsKind::Finite) return BIG;
  RegionProgram host;
  cut_host(prog, host_from, host_end, Aabb{region.min, region.max}, host);
  // On a grid over the region, with the distance's slope of at most 1 over
  // the half diagonal of a cell.
  constexpr int kCells = 2;
  const glm::vec3 cell = (region.max - region.min) / static_cast<float>(kCells);
  float height = 0.0f;
  for (int i = 0; i <= kCells; ++i)
    for (int j = 0; j <= kCells; ++j)
      for (int k = 0; k <= kCells; ++k) {
        const glm::vec3 p = region.min + cell * glm::vec3(static_cast<float>(i), static_cast<float>(j),
                                                          static_cast<float>(k));
        const float d = eval_distance(prog, host.code, p, BIG);
        if (!std::isfinite(d)) return BIG;
        height = std::fmax(height, std::fabs(d));
      }
  return height + 0.5f * std::sqrt(cell.x * cell.x + cell.y * cell.y + cell.z * cell.z);
}

}  // namespace kvx::compiler
