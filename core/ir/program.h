#pragma once
// The compiled scene: a flat list of 128-byte instructions for a stack machine
// that the GPU shader and the CPU interpreter both run, byte for byte the same.
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include <glm/vec3.hpp>

#include "media/media.h"
#include "scene/types.h"

namespace kvx {

constexpr float BIG = 1.0e9f;
constexpr uint32_t NO_PRIM = 0xFFFFFFFFu;
constexpr size_t STACK_SIZE = 24;
constexpr size_t EVAL_STACK_SLOTS = 25;
constexpr float SQRT_HALF = 0.70710678f;
// Inside a conform block distances are scaled by this (and the block's scale)
// to stay conservative where a map of the host's surface bends the frame.
constexpr float CONFORM_FACTOR = 0.7f;
// A test with v1.w = 1 + K (K ≥ 0) also skips its body, at any floor,
// wherever the body's distances stay farther than the value on top of the
// stack by more than K: there running it gives that value bit for bit (a
// union keeps the nearer entry, a cut the farther). A conform block's test
// (ClampTop) measures its box at the conform factor and K is the largest
// blend its children meet the host with; an operand's test (PushDistance,
// PushBig) measures it at the scale of the stack's values and K is the blend
// of the union or cut that takes the operand next. The margin keeps rounding
// of the distances out of that. v1.w = 0: never.
inline bool test_idle(float distance, float top, float w) {
  return w > 0.0f && distance >= ((top < 0.0f ? -top : top) + (w - 1.0f)) * 1.001f + 0.001f;
}

// 1 / CONFORM_FACTOR, as a product the shader rounds as the CPU does.
constexpr float CONFORM_REACH = 1.42857146f;
enum class Op : uint32_t { Nop = 0, Prim = 1, Csg = 2, Modify = 3, Bound = 4, Empty = 5, Field = 6, Conform = 7 };
// A Bound skips its body where it may (a stand-in takes the body's place)
// and keeps what running everything gives: wherever the value of the same
// program with no bound lies within the cull floor, the culled value has its
// bits, at every floor; everywhere it has its sign; and an idle skip has its
// bits at every point. The compiler proves each from what lies between the
// bound and the result (ir/shortcuts.h).
enum class BoundMode : uint32_t { PushDistance = 0, PushBig = 1, ClampTop = 2 };
enum class FieldKind : uint32_t { Text = 0, Relief = 1 };

struct Vec4 {
  float x = 0, y = 0, z = 0, w = 0;
};

struct Instr {
  uint32_t op = 0, a = 0, b = 0, c = 0;
  Vec4 v0, v1, v2, v3, v4, v5, v6;
};
static_assert(sizeof(Instr) == 128);
static_assert(offsetof(Instr, op) == 0 && offsetof(Instr, a) == 4 && offsetof(Instr, b) == 8 &&
              offsetof(Instr, c) == 12);
static_assert(offsetof(Instr, v0) == 16 && offsetof(Instr, v1) == 32 && offsetof(Instr, v2) == 48 &&
              offsetof(Instr, v3) == 64 && offsetof(Instr, v4) == 80 && offsetof(Instr, v5) == 96 &&
              offsetof(Instr, v6) == 112);

// How a conform block places its children over its host. The compiler
// measures the host's surface under the children's footprint once, as a map
// over the frame's plane (ir/conform_side.cpp), and the enter I (a = 1)
// carries it: head word c, the map's offset in the fields pool plus 1 (0: no
// map, the children stand as plain nodes in the frame, at its scale); v4,
// the map's corner (x, y) in the frame and 1 / its width and height; v3.y
// and v3.z, the band of frame heights L..H over which it places them; v3.w,
// 1 where the children end under the map somewhere (its e below is not
// -BIG throughout), else 0 (the shader then reads no edge). The
// map holds w × h nodes, bottom row first, each (s, gx, gy, ku, kd, e), laid
// out as conform_map_values does: over (x, y) the host's surface lies at
// frame height s, rising across the frame's plane by gx along x and gy along
// y, and a point w above it on that column stands t above it along the
// surface's normal, as on a circle through the surface point that leans a
// (cosine, 1 / √(1 + gx² + gy²)) from the column and bends by ku above the
// surface and kd below it (conform_height). Between the nodes the height
// follows its slopes, so that the children's faces turn smoothly with the
// surface under them and shade without facets (sample_conform_map). The
// children see (x, y, t) with the frame point's height taken within the
// band, and beyond it the frame's own height or t carried on at a slope of
// 1, whichever is nearer to the band: so their distances nowhere pass their
// surfaces, nor fall below the distance to the band. Their distances come at
// the conform factor. Where the host has no surface the children may follow
// (none under the column, or one steeper than MAX_TILT), they end: e is the
// distance across the frame's plane to where that begins, negative on the
// side they stand on, and each child's distance is at least e (at the
// conform factor), as if cut by that edge.
struct ConformMapKnot {
  float s = 0.0f, gx = 0.0f, gy = 0.0f, ku = 0.0f, kd = 0.0f, edge = -BIG;
};
// The map sampled at a point: the surface's height, its lean, its bends and
// the edge's distance there.
struct ConformMapNode {
  float s = 0.0f, a = 1.0f, ku = 0.0f, kd = 0.0f, edge = -BIG;
};
// In the pool a map starts at an offset that is a multiple of 4, with w, h
// and the cells a frame unit holds along x and y ((w - 1) / width, (h - 1)
// / height); then for each node (x, y), bottom row first, the cell whose
// corner it is: for each of s, the rise across the cell along x (gx times
// its width), the rise along y, ku, kd and e in turn, the values at (x, y),
// (x + 1, y), (x, y + 1) and (x + 1, y + 1), a neighbour past the last row
// or column being the node's own. A point's sample reads one cell, and the
// shader reads it as six texels of four floats.
constexpr uint32_t CONFORM_MAP_ALIGN = 4;    // a map's offset is a multiple of this
constexpr uint32_t CONFORM_MAP_HEAD = 4;     // floats before the first cell
constexpr uint32_t CONFORM_MAP_STRIDE = 24;  // floats a cell
constexpr uint32_t CONFORM_MAP_SIDE = 4096;  // the most nodes a map holds along a side
// The values of the map of w × h `knots` (bottom row first) spanning lo..hi
// of the frame's plane, as the pool holds them.
inline std::vector<float> conform_map_values(uint32_t w, uint32_t h, float lo_x, float lo_y, float hi_x, float hi_y,
                                             const std::vector<ConformMapKnot>& knots) {
  const float cx = w > 1 ? (hi_x - lo_x) / static_cast<float>(w - 1) : 0.0f;
  const float cy = h > 1 ? (hi_y - lo_y) / static_cast<float>(h - 1) : 0.0f;
  std::vector<float> out{static_cast<float>(w), static_cast<float>(h), cx != 0.0f ? 1.0f / cx : 0.0f,
                         cy != 0.0f ? 1.0f / cy : 0.0f};
  if (w == 0 || h == 0 || knots.size() < static_cast<size_t>(w) * h) return out;
  out.reserve(out.size() + static_cast<size_t>(w) * h * CONFORM_MAP_STRIDE);
  auto at = [&](uint32_t x, uint32_t y) -> const ConformMapKnot& { return knots[static_cast<size_t>(y) * w + x]; };
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const uint32_t x1 = x + 1 < w ? x + 1 : x, y1 = y + 1 < h ? y + 1 : y;
      const ConformMapKnot* c[4] = {&at(x, y), &at(x1, y), &at(x, y1), &at(x1, y1)};
      for (const ConformMapKnot* n : c) out.push_back(n->s);
      for (const ConformMapKnot* n : c) out.push_back(n->gx * cx);
      for (const ConformMapKnot* n : c) out.push_back(n->gy * cy);
      for (const ConformMapKnot* n : c) out.push_back(n->ku);
      for (const ConformMapKnot* n : c) out.push_back(n->kd);
      for (const ConformMapKnot* n : c) out.push_back(n->edge);
    }
  return out;
}
// Whether the conform enter I places its children by a map.
inline bool conform_has_map(const Instr& I) { return I.a == 1 && I.c != 0; }
// The height t over the surface of a point w above it on a column of the
// map, with the node sampled there. On a circle of curvature k (positive
// where the surface falls away from its normal, a ball's) t is
// (2aw + kw²) / (1 + √(1 + 2akw + k²w²)), which is aw where k is 0. Toward
// the circle's centre t rises ever slower; from where its slope has fallen
// to a fifth of a's it goes on at the slope a, so that it keeps rising.
inline float conform_height(float w, const ConformMapNode& m) {
  const float k = w < 0.0f ? m.kd : m.ku;
  const float lo = k > 0.0f ? -0.8f * m.a / k : -BIG, hi = k < 0.0f ? 0.8f * m.a / -k : BIG;
  const float wc = w < lo ? lo : (w > hi ? hi : w);
  const float r = 1.0f + 2.0f * m.a * k * wc + k * k * wc * wc;
  return (2.0f * m.a * wc + k * wc * wc) / (1.0f + std::sqrt(r > 0.0f ? r : 0.0f)) + m.a * (w - wc);
}

// The distance a Bound's test takes for its box distance bd: a conform
// block's (ClampTop) at the conform factor, at which its children's
// distances come; any other at bd.
inline float tested_distance(const Instr& I, float bd) { return I.a == 2 ? CONFORM_FACTOR * bd : bd; }

// A Bound's threshold at a cull floor (both in its own units): v0.w, the
// padding its path asks at small floors, grown
// with larger floors, over which the block runs farther out (a floor at the
// conform factor), as v2.y + floor · CONFORM_REACH up to v2.x (0, 0: it does
// not grow); a block's test, which takes its box distance at the conform
// factor, grows by the floor. Never below the floor plus the padding of the
// blends above it, v2.z.
inline float bound_threshold(const Instr& I, float floor) {
  // fmin, written out: as a call it was a good part of the mesher's time.
  const float reach = I.v2.y + (I.a == 2 ? floor : floor * CONFORM_REACH);
  const float grown = I.v2.x < reach || reach != reach ? I.v2.x : reach;
  const float t = I.v0.w > grown || grown != grown ? I.v0.w : grown;
  const float least = floor + I.v2.z;
  return t > least || least != least ? t : least;
}

// A bound's growth (v2.x, v2.y, v2.z) also travels in its head word c, so
// that a test of many bounds reads two rows of each, not three: 10, 10 and
// 12 bits of small floats (code 0 is 0, the top code BIG). The compiler rounds
// the three up to what the word holds, which only runs a body where it might
// have culled, and keeps the rounded values in v2 for every other reader.
struct BoundGrowth {
  float cap = 0, base = 0, padding = 0;
};
uint32_t pack_bound_growth(BoundGrowth& g);  // rounds g up to what it packs
BoundGrowth unpack_bound_growth(uint32_t word);

enum class BoundsKind : uint32_t { Empty = 0, Finite = 1, Infinite = 2 };

struct Bounds {
  BoundsKind kind = BoundsKind::Empty;
  glm::vec3 min{0}, max{0};

  static Bounds empty() { return {}; }
  static Bounds infinite() { return {BoundsKind::Infinite, {}, {}}; }
  static Bounds finite(const glm::vec3& lo, const glm::vec3& hi) { return {BoundsKind::Finite, lo, hi}; }
};

struct PrimRange {
  uint32_t start = 0, end = 0;  // half-open range of prim ids
};

struct Program {
  std::vector<Instr> code;
  std::vector<float> fields;
  std::vector<DecalGpu> decals;
  std::vector<uint32_t> decal_pixels;
  std::vector<NodeId> prim_nodes;
  std::unordered_map<NodeId, PrimRange> node_prims;
  std::unordered_map<NodeId, Bounds> node_bounds;
  size_t max_depth = 0;
  Bounds bounds;
};

// Two programs the GPU and the picking would run alike: the same bytes in
// every array and the same tables.
bool same_program(const Program& a, const Program& b);

// Why compiling failed: the code would need more stack than the GPU has
// (TooDeep), or the scene's expansion (arrays of instances of arrays...) would
// exceed a fixed budget of instructions, pool sizes or work (the other kinds).
struct CompileError {
  enum class Kind { TooDeep, TooLarge, TooManyFieldValues, TooManyDecals, TooManyDecalPixels, TooManyNodeVisits };
  Kind kind = Kind::TooDeep;
  size_t count = 0;  // stack entries (TooDeep) or instructions (TooLarge), or the amount of the budget kind
  size_t limit = 0;  // the maximum that was exceeded; 0 means the default for the kind

  std::string message() const;
};

}  // namespace kvx
