#pragma once
// Internal to the compiler: the state of one compilation and the mutually
// recursive steps that walk lists, place nodes and emit each node's code.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "ir/compile.h"
#include "ir/program.h"
#include "ir/shortcuts.h"
#include "scene/transform.h"
#include "scene/types.h"

namespace kvx::compiler {

// Where and how a node list or node is placed, handed down every call.
struct Placement {
  Affine world;              // frame the node is placed in (see each function)
  float scale = 1.0f;        // accumulated uniform scale of that frame
  // The blends and roundings of the lists above, accumulated (mm): sets how
  // high a conform block's children follow their host, and how far out they
  // reach over it.
  float padding = 0.0f;
  // From the entry the node pushes to the program's result: what the
  // shortcuts of its bounds must prove their stand-ins through.
  Path path;
  bool in_instance = false;  // inside a component compiled for an Instance
  NodeId owner = 0;          // while in_instance: the outermost Instance's id
  uint32_t instance_depth = 0;
  // Inside a conform block: a nested Inset compiles as Union, because the
  // leave of an inner block would drop the outer block's frame for the rest
  // of the outer block.
  bool in_conform = false;
  // World millimetres per unit of the distances the node's code computes
  // before they are scaled, at the least: a conform block scales its
  // children's, and the roundings and shells of their Modify, by
  // CONFORM_FACTOR times its scale where its host bends their frame, by its
  // scale elsewhere.
  float distance_scale = 1.0f;
};

struct PictureSlot {
  uint32_t offset = 0, w = 0, h = 0;
};

class CompileCtx {
 public:
  CompileCtx(const Document& doc, const CompileLimits& limits);

  Program prog;

  bool stopped() const { return error_.has_value(); }
  const std::optional<CompileError>& error() const { return error_; }
  size_t max_depth() const { return max_depth_; }

  // Appends an instruction and mirrors its effect on the stack depth. Returns
  // its index, or nothing once the instruction budget is spent.
  std::optional<size_t> emit(const Instr& ins);
  // Turns a placeholder into a Bound over box b when b is Finite; the jump
  // target is the current end of the code. `threshold`: how far beyond the
  // floor, in the bound's units, its box must lie (bound_padding).
  void fill_bound(std::optional<size_t> at, BoundMode mode, const Bounds& b, float threshold);
  // Counts one node looked at; false once the visit budget is spent.
  bool visit();
  // The next prim id, mapped to `node`.
  uint32_t new_prim(NodeId node);
  // Appends a field (w, h, samples) to the pool; its offset, or nothing once
  // the field budget is spent.
  std::optional<uint32_t> append_field(const FieldGrid& g);
  // The picture of a decal path, stored once per program.
  std::optional<PictureSlot> decal_picture(const std::string& path);
  bool add_decal(const DecalGpu& d);
  // The first component definition root with this id.
  const Node* component(NodeId id) const;

  void record_node(NodeId id, uint32_t prim_start, const Bounds& b);

 private:
  void fail(CompileError::Kind kind, size_t count, size_t limit);

  CompileLimits limits_;
  std::unordered_map<NodeId, const Node*> components_;
  std::unordered_map<std::string, PictureSlot> decal_images_;
  size_t depth_ = 0, max_depth_ = 0, visits_ = 0;
  std::optional<CompileError> error_;
};

// The combined box of the list, none when no node of it was compiled.
// p.world is the list's frame.
std::optional<Bounds> compile_children(CompileCtx& ctx, const std::vector<Node>& list, const Placement& p);
// p.world is the parent's frame; the node's transform and array apply on top.
Bounds compile_placed_node(CompileCtx& ctx, const Node& node, const Placement& p, BoundMode mode);
// p.world is the node's own world matrix (transform and array copy included),
// p.scale its accumulated scale. Emits code that pushes exactly one entry.
Bounds compile_node(CompileCtx& ctx, const Node& node, const Placement& p);
// Adds a Decal node's GPU records and box; nothing for other kinds.
void compile_decal(CompileCtx& ctx, const Node& node, const Affine& parent_world);

// How a conform block's children follow its host (see conform_side.cpp), as
// the block's enter instruction carries it: by the host distance where that
// exceeds the depth under the frame's plane by at most fold + sag · (x² + y²),
// never higher than lower above that depth, by that depth elsewhere; z_lo,
// the lowest depth the children then reach, for the block's box. The default follows the host distance everywhere; a
// fold of −inf never does (the children stand as plain nodes in the frame),
// and then the host code needs no exactness for the block.
struct ConformSide {
  float sag = 0.0f;
  float fold = std::numeric_limits<float>::infinity();
  float z_lo = -std::numeric_limits<float>::infinity();
  bool follows_host = true;
  float lower = -std::numeric_limits<float>::infinity();
  float reach2 = 0.0f;  // the footprint's corners' x² + y² (see conform_follow); 0: no bound
};
// The side for children with box `local` in `frame` (scale sigma), the host
// being what the code of their list, from `host_from` to `host_end`, leaves
// on top of the stack.
ConformSide conform_side(const Program& prog, size_t host_from, size_t host_end, const Affine& frame, float sigma,
                         const Bounds& local);

// The largest host distance (world mm) anywhere in `region`, the host as above.
float host_height(const Program& prog, size_t host_from, size_t host_end, const Bounds& region);

// An instruction of this op with every operand 0.
inline Instr make(Op op) {
  Instr i;
  i.op = static_cast<uint32_t>(op);
  return i;
}

// v0..v2 := the world-to-local rows of the placement m.
void set_rows(Instr& ins, const Affine& m);
// Csg combining the node just compiled with what lies below it.
void emit_csg(CompileCtx& ctx, const Node& node, CsgOp op, float k);

}  // namespace kvx::compiler
