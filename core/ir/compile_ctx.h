#pragma once
// Internal to the compiler: the state of one compilation and the mutually
// recursive steps that walk lists, place nodes and emit each node's code.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <glm/vec2.hpp>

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
  // far above its children a conform block's box reaches.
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
  // CONFORM_FACTOR times its scale where a map of its host's surface places
  // them, by its scale elsewhere.
  float distance_scale = 1.0f;
  // The scale a list's blends take on top of `scale`: inside a conform block
  // its own, as its children stand in its frame at scale 1 and its
  // distances come at its scale; 1 elsewhere.
  float blend_scale = 1.0f;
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
  // The conform blocks entered so far: a body whose code saw this grow holds one.
  size_t blocks() const { return blocks_; }
  // How far past the box the last compiled node or list answered the
  // premise of its value reaches (ir/shortcuts.h): its test measures that
  // box grown by this, while the box it records and hands up keeps its own
  // extent (framing, exports and the scene's box do not move with it).
  float reach() const { return reach_; }
  void set_reach(float r) { reach_ = r; }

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
  // Appends a conform map's values to the pool at an offset that is a
  // multiple of CONFORM_MAP_ALIGN (zeros fill the gap); the offset, or
  // nothing once the field budget is spent.
  std::optional<uint32_t> append_map(const std::vector<float>& values);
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
  size_t depth_ = 0, max_depth_ = 0, visits_ = 0, blocks_ = 0;
  float reach_ = 0.0f;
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

// How a conform block's children stand on its host (see conform_side.cpp),
// as its enter carries it (ir/program.h): a map of the host's surface under
// their footprint, or none, and then they stand as plain nodes in the frame,
// lifted along its normal to where the host's surface lies over its origin.
struct ConformMap {
  std::vector<float> nodes;  // as the pool holds it (conform_map_values); empty: no map
  glm::vec2 lo{0.0f}, hi{0.0f};       // the map's corners in the frame's plane
  float band_lo = 0.0f, band_hi = 0.0f;  // the frame heights it places the children over
  bool ends = false;  // the children end under the map somewhere (an edge in it)
  float lift = 0.0f;  // without a map: the frame height of the host's surface over the origin
};
// The map for children with box `local` in `frame` (scale sigma), the host
// being what the code of their list, from `host_from` to `host_end`, leaves
// on top of the stack; `margin`, how far past their box (frame units) the
// band reaches, beyond where their blends act.
ConformMap conform_map(const Program& prog, size_t host_from, size_t host_end, const Affine& frame, float sigma,
                       const Bounds& local, float margin);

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
