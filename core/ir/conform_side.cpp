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
// the depth by at most fold + sag · (x² + y²). Elsewhere the depth under the
// frame's plane places the children, as it would a plain node: they stay
// where they are, and the host keeps its value everywhere else.
//
// A frame that does not stand on the host's surface (no surface near its
// origin, or one steeper than 1 in 2 halfway out) keeps the host distance
// everywhere, and the box reaches as far below the children as it always has.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <span>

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
constexpr int kSteps = 32;

struct Column {
  float x = 0, y = 0;
};

}  // namespace

ConformSide conform_side(const Program& prog, size_t host_end, const Affine& frame, float sigma, const Bounds& local) {
  if (local.kind != BoundsKind::Finite) return {};
  const glm::vec3 size = local.max - local.min;
  const float e = std::fmax(0.5f * std::fmax(size.x, size.y), 1.0f);
  const float s = std::fmax(sigma, 0.0001f);

  // How far a search may stray from where it starts.
  const float reach = 2.0f * e;
  const float deep = local.min.z;  // the children's lowest level

  // The host code cut down to the box the columns run through.
  const float x0 = std::fmin(local.min.x, 0.0f), x1 = std::fmax(local.max.x, 0.0f);
  const float y0 = std::fmin(local.min.y, 0.0f), y1 = std::fmax(local.max.y, 0.0f);
  const float z0 = std::fmin(deep, 0.0f) - 2.0f * reach, z1 = 2.0f * reach;
  const glm::vec3 lo{x0, y0, z0}, hi{x1, y1, z1};
  const Bounds box = placed_box(frame.apply((lo + hi) * 0.5f), frame, (hi - lo) * 0.5f);
  RegionProgram host;
  specialise_for_box(prog, std::span<const Instr>(prog.code.data(), host_end),
                     Aabb{box.min - glm::vec3(1.0f), box.max + glm::vec3(1.0f)}, FloorRange{BIG, BIG}, host);

  // The frame's origin, the corners and edge middles of the footprint, and
  // the points halfway to them.
  std::array<Column, 17> columns;
  const float xs[3] = {local.min.x, 0.5f * (local.min.x + local.max.x), local.max.x};
  const float ys[3] = {local.min.y, 0.5f * (local.min.y + local.max.y), local.max.y};
  size_t nc = 1;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      if (i == 1 && j == 1) continue;
      columns[nc++] = {xs[i], ys[j]};
      columns[nc++] = {0.5f * xs[i], 0.5f * ys[j]};
    }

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

  // How far below the frame's plane each level lies along each column. The
  // children's level counts only where it lies below the column's surface
  // point by at most twice its depth: further down the distance measures to
  // another face.
  float centre = 0.0f;  // sag at the origin, the larger of the two levels
  std::array<float, 34> sags{};
  std::array<bool, 34> met{};
  for (size_t c = 0; c < nc; ++c) {
    const std::optional<float> top = depth_of(columns[c], 0.0f, 0.0f);
    if (!top) continue;
    met[c * 2] = true;
    sags[c * 2] = -*top;
    if (deep < 0.0f) {
      const std::optional<float> low = depth_of(columns[c], deep, *top + deep);
      if (low && *top + deep - *low <= -deep) {
        met[c * 2 + 1] = true;
        sags[c * 2 + 1] = deep - *low;
      }
    }
    if (c == 0) centre = std::fmax(sags[0], met[1] ? sags[1] : 0.0f);
  }
  // The frame stands on the host when the surface passes near its origin and,
  // halfway out, no steeper than 1 in 2 from there; otherwise the host
  // distance places the children everywhere, and the box reaches as far
  // below them as it always has.
  bool stands = met[0] && std::fabs(sags[0]) <= e;
  for (size_t c = 2; c < nc && stands; c += 2) {
    const float r = std::sqrt(columns[c].x * columns[c].x + columns[c].y * columns[c].y);
    stands = met[c * 2] && std::fabs(sags[c * 2] - sags[0]) <= 0.5f * r;
  }
  if (!stands) return {0.0f, std::numeric_limits<float>::infinity(), local.min.z - 0.85f * e};

  ConformSide side;
  side.fold = kSlack * e + centre;
  float sag = 0.0f;
  for (size_t c = 1; c < nc; ++c) {
    const float r2 = columns[c].x * columns[c].x + columns[c].y * columns[c].y;
    if (!(r2 > 0.0f)) continue;
    for (size_t l = 0; l < 2; ++l) {
      const float k = (sags[c * 2 + l] - centre) / r2;
      if (met[c * 2 + l] && k > sag) sag = k;
    }
  }
  side.sag = kSagMargin * sag;
  float r2max = 0.0f;
  for (float x : {local.min.x, local.max.x})
    for (float y : {local.min.y, local.max.y}) r2max = std::fmax(r2max, x * x + y * y);
  side.z_lo = local.min.z - side.fold - side.sag * r2max;
  return side;
}

float host_height(const Program& prog, const std::vector<Instr>& code, size_t host_end, const Bounds& region) {
  if (region.kind != BoundsKind::Finite) return BIG;
  RegionProgram host;
  const Aabb box{region.min, region.max};
  specialise_for_box(prog, std::span<const Instr>(code.data(), std::min(host_end, code.size())), box,
                     FloorRange{BIG, BIG}, host);
  // On a grid over the region, with the distance's slope of at most 1 over
  // the half diagonal of a cell.
  constexpr int kCells = 4;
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
