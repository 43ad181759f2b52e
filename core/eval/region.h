#pragma once
// Programs cut down to one box of space. Inside a box, many instructions of a
// long program give the same result at every point: a block whose culling box
// is farther than its threshold from the whole box is always culled (its body
// never runs), one that is nearer is never culled (its test does nothing), and
// a blend whose one operand stays at least the blend radius above the other
// everywhere in the box yields that other operand whole. The region program
// keeps only what can make a difference there, so at every point of the box
// it gives the distance bits of the program it was made from, in fewer steps.
//
// Bounds of the distance over the box come with it: from the box distances of
// culled blocks, and for the shapes whose distance grows by at most the
// distance moved (all but the ellipsoid and the sampled fields) from their
// value at the box's centre. A bound that cannot be shown is infinite.
#include <cmath>
#include <limits>
#include <span>
#include <vector>

#include "eval/eval.h"
#include "ir/program.h"

namespace kvx {

// lo ≤ d ≤ hi for the distance d at every point of a box.
struct DistanceRange {
  float lo = -std::numeric_limits<float>::infinity();
  float hi = std::numeric_limits<float>::infinity();

  bool all_outside() const { return lo >= 0.0f; }  // no distance below 0 (inside) anywhere
  bool all_inside() const { return hi < 0.0f; }
};

struct RegionProgram {
  std::vector<Instr> code;
  DistanceRange range;  // of the whole program's distance over the box
};

// What the region program serves: eval_distance alone, or eval_floor's whole
// hits (colour, material and prim id as well).
enum class RegionUse { Distances, Hits };

// Cuts `code` down to `box` for evaluations with `floor`: the code of
// `prog`, or a region program made from it with the same floor and use for a
// box that holds `box`. Code it cannot follow (a malformed program) is kept
// whole.
void specialise_for_box(const Program& prog, std::span<const Instr> code, const Aabb& box, float floor,
                        RegionProgram& out, RegionUse use = RegionUse::Distances);

// The cull floors an evaluation inside the box may use: every floor from lo
// to hi (0 ≤ lo ≤ hi). A block is cut only when it is culled (or never
// culled) at every one of them; the tests that depend on the floor stay.
struct FloorRange {
  float lo = 0.0f, hi = 0.0f;
};
void specialise_for_box(const Program& prog, std::span<const Instr> code, const Aabb& box, FloorRange floors,
                        RegionProgram& out, RegionUse use = RegionUse::Distances);

}  // namespace kvx
