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
