#pragma once
// Where the evaluator may take a shortcut, decided here and nowhere else: how
// far beyond the cull floor a bound's stand-in must lie so that the program
// still gives the value of the same program with no bounds (its bits wherever
// that value lies within the floor, its sign everywhere), which tests may
// also skip a body as idle, and which inset blocks and bodies holding them
// get a test at all. The interpreter, the shader, the region cutter and the
// cost model only read what these rules write into the instructions
// (ir/program.h).
//
// The proof. A culled body's stand-in and the body's own value are both at
// least the box distance (every shape and field gives no less than the
// distance to its box), so they can differ only where both lie above the
// cull level U. A subtraction turns such a pair over: then both lie below −L.
// So a difference is a band, "both ≥ U or both ≤ −L", and each step between
// the entry and the program's result moves the two levels by what it is:
// - a union with blend k takes U down by k (a smooth or chamfered blend of
//   two values within k of each other stays above the lower one less k at
//   the band's edge; beyond it the other operand comes out whole);
// - an intersection, or a subtraction from the entry, takes L down by k;
// - the entry subtracted from a value turns the band over: U' = L, L' = U − k;
// - rounding by r takes U down by r (L gains, which the proof does not use);
// - a shell of thickness t, |d + t/2| − t/2, is not monotone: it folds the
//   lower band up, U' = min(U, L − t), and leaves no lower band;
// - an inset block is the steps of its children's unions, cuts and
//   intersections with the host, one after another: its children stand on a
//   map of the host's surface that the compiler measured, and read nothing
//   of the host's value (a step that read it to place them would not be
//   monotone, and could prove nothing of what a stand-in below it changes).
// The smaller of U and L never grows along the path, so every level stays
// above the floor when the last one does, which is what each step's bound
// needs. Each step is a max-plus matrix on the losses (u, l) = (T − U, T − L)
// at the cull level T; a path is their product.
//
// The premises. The proof rests on one claim of every step: wherever the
// distance bd from the point to the box its test measures is above 0, the
// value the step leaves is at least `least` · bd, `least` being the world mm
// that a unit of the box's frame is worth at the least in the step's values
// (premise_least reads it off a compiled test). Each step keeps it as
// follows, and its box grows where the rule below says, nowhere else:
// - a primitive, a text or a relief gives no less than the distance to its
//   box (a relief takes that distance where its slope's estimate falls
//   below it); a decal gives no value at all;
// - rounding by r lowers every value by r: the box grows by rounding_reach
//   (in a conform block r is in the frame's units and comes at the block's
//   scale, as its shapes' distances do: it reaches r of them, and is taken
//   as far as the conform factor would reach at scale 1, which the map of
//   the block's host is measured under);
// - a shell, |d + t/2| − t/2, leaves every value above 0 as it is;
// - a smooth union lies at most k/4 below the lesser of its operands; a
//   chamfer's flat cut, (a + b − k)·√½, stays above a box grown by k/2
//   wherever that box's distance is above 0: the box of the two grows by
//   union_reach;
// - a cut lies above its host, and keeps its host's box; an intersection
//   lies above both operands, and keeps the smaller box;
// - an inset block's children stand in its frame at CONFORM_FACTOR times its
//   scale where a map of the host places them, at its scale where none
//   does, each no nearer than its own box there: the block's test measures
//   its box at BLOCK_LEAST (tested_distance); where they join the host, its
//   box grows by their unions' reach;
// - a body that holds an inset block (a group or an instance whose
//   children do) holds their values too: its least is BLOCK_LEAST, so its
//   roundings and unions grow its box by their reach at that share, and its
//   test's threshold grows with the floor over it (bound_body_with_blocks).
// A component instance is its definition's root placed at the instance's
// scale: the same steps, in world mm.
#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>
#include <vector>

#include "ir/program.h"
#include "scene/types.h"

namespace kvx::compiler {

// A path's effect on the losses: u' = max(uu + u, ul + l), l' = max(lu + u,
// ll + l), −inf where a level does not reach the other.
struct Path {
  static constexpr float NONE = -std::numeric_limits<float>::infinity();
  float uu = 0.0f, ul = NONE, lu = NONE, ll = 0.0f;
};

// The path that `first` and then `rest` make.
Path then(const Path& first, const Path& rest);

// A Csg step of blend k (world mm): for the operand it takes (the top entry)
// or for the value it takes it with (the entry below).
enum class Side { Operand, Host };
Path csg_step(CsgOp op, Side side, float k);
// A Modify: rounding r, then a shell of thickness t (world mm).
Path modify_step(float round, float shell);

// The least share of the box distance that a block's children give, and
// that the tests of blocks and of bodies holding them assume.
constexpr float BLOCK_LEAST = CONFORM_FACTOR;
// What a body gives at the least per unit of its box distance (world mm):
// in a conform block its children's `distance_scale`; elsewhere 1, or
// BLOCK_LEAST once it holds a block.
float body_least(bool holds_blocks, float distance_scale, bool in_conform);
// How far a box grows (in its frame's units) so that its body keeps the
// premise at `least` through a rounding of r ...
float rounding_reach(float r, float least);
// ... and through a union of blend k world mm, smooth or chamfered.
float union_reach(float k, BlendMode mode, float least);
// The premise the compiled test at `at` rests on: its body's entry is at
// least this times its box distance at the scale the stack's values take
// there (1 outside a block, the block's own inside it).
float premise_least(const Program& prog, size_t at);

// How far beyond the floor (world mm) a stand-in of this mode must lie for
// its change to stay out of the floor at the result, given the path from the
// entry it stands in for to the result. A conform block's stand-in
// (ClampTop) takes the place of its children's cuts as well as their
// unions: its band starts on both sides.
float stand_in_padding(const Path& to_result, BoundMode mode);

// A bound's threshold and padding in its own units (world mm divided by the
// smallest scale its stand-in takes there): the padding, plus a margin for
// the rounding of the box distance against the shape's own value.
float bound_padding(float padding_world, float units);

// Lets the test at `at` of an operand also skip it where it cannot change
// the value it is combined with (test_idle): a union or a cut that keeps the
// other operand whole beyond the blend k, taking an operand that holds no
// inset block.
void mark_operand_idle(Program& prog, size_t at, CsgOp op, BlendMode mode, float k);
// An operand's test whose body the region cutter keeps alone, the value it
// was combined with cut away: its idle mark read that value, so it runs
// wherever it is not culled.
void keep_operand_alone(Instr& test);

// Whether an inset block's test may stand in for it (clamp the host to its
// box distance) and skip it: not when a child intersects the host, which
// changes the host everywhere, however far from the box.
bool block_stands_in(const std::vector<Node>* children);

// Lets a block's test at `at` skip it where its children cannot change the
// host (test_idle); blend: the largest its children meet the host with.
void mark_idle_skip(Program& prog, std::optional<size_t> at, float blend);
// Whether the body of the bound at `at` holds an inset block.
bool body_holds_blocks(const Program& prog, size_t at);
// A test whose body holds inset blocks: widened to hold their boxes.
void bound_body_with_blocks(Program& prog, std::optional<size_t> at);
// The test at `run` of blocks that follow one another, whose own tests start
// at `starts`: it culls and idles only where each of theirs would.
void mark_run_test(Program& prog, size_t run, const std::vector<size_t>& starts);

// Once the program stands: a program without inset blocks keeps no growth;
// every test's growth is packed for the shader.
void finish_bounds(Program& prog);

}  // namespace kvx::compiler
