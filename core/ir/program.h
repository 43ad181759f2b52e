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
// to stay conservative where the host distance bends the frame.
constexpr float CONFORM_FACTOR = 0.7f;
// The scale of a conform block's children's distances at a point. Where
// the host distance places them and bends their frame (it parts from the
// depth under the frame's plane by more than the fold: over a curved host,
// a bump, a wall's foot) the conform factor keeps them conservative.
// Elsewhere their frame is the plane's own: on a flat host, where the host
// distance is that depth, above the block's top and past the fold, where the
// depth places them as plain nodes. Their distances are true there, and a
// later block that stands on them reads a true host: at the factor it would
// read heights 0.7 of the real ones, and stretch its children by 1/0.7.
inline float conform_scale(float sigma, bool bent) { return bent ? CONFORM_FACTOR * sigma : sigma; }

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

// Where a conform enter I places its block's children by the host distance
// h (frame units) at q, the point in its frame: where h exceeds the depth
// q.z by at most the fold v3.z, widened by the sag v3.y · (x² + y²), and up
// to the block's top v3.w; elsewhere the depth places them. The sag holds
// across the children's footprint: x² + y² counts up to its corners' (v4.x;
// 0: no bound), so that far to the side a curved host does not place them
// on it. The depth they see there, z: h, but never more than the lower band
// (head word c, float bits; 0: none) above the depth. A host that bends away
// under the frame (a ball) only raises h above the depth; one well below it
// measures to a face rising beside the frame (a recess wall, an earlier
// part's side), which would lift the children up to the block's top. And
// whether h bends their frame: past the fold, where the sag widens it.
struct ConformFollow {
  bool bent = false;
  float z = 0.0f;
};
inline ConformFollow conform_follow(const Instr& I, const glm::vec3& q, float h) {
  const float lift = h - q.z;
  const float r2 = q.x * q.x + q.y * q.y;
  const float across = I.v4.x > 0.0f && I.v4.x < r2 ? I.v4.x : r2;
  const bool follows = lift <= I.v3.z + I.v3.y * across && q.z <= I.v3.w;
  const float least = q.z + std::bit_cast<float>(I.c);
  const float z = !follows ? q.z : I.c == 0 || h >= least ? h : least;
  return {follows && lift > I.v3.z, z};
}

// A Bound's threshold at a cull floor (both in its own units): v0.w, which
// keeps a later conform block's host exact at floors up to a few mm, grown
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
