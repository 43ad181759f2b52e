#pragma once
// An export's mesh within a box of space, at a fraction of the whole
// export's cost: the scene's field cut to the box by intersection and meshed
// over the whole export's grid, so that inside the box, away from its faces,
// the mesh is the export's own bit for bit (the same corners, the same
// samples). For judging what a part does to its neighbourhood: the document
// with the inset part against the same parts as plain nodes, both over the
// inset export's grid and cut to one box, then measured there.
#include <cmath>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <tbb/parallel_for.h>

#include <glm/common.hpp>
#include <glm/geometric.hpp>
#include <glm/vec3.hpp>

#include "base/result.h"
#include "core/mesh/test_fields.h"
#include "eval/eval.h"
#include "eval/region.h"
#include "ir/bounds.h"
#include "ir/compile.h"
#include "ir/operands.h"
#include "ir/program.h"
#include "mesh/builder.h"
#include "mesh/grid.h"
#include "mesh/open_edges.h"
#include "mesh/program_field.h"
#include "mesh/records.h"
#include "parts/parts.h"
#include "scene/factories.h"
#include "scene/transform.h"
#include "scene/tree.h"

namespace kvx::test {

// The range of a field intersected with the box `keep` over the block `box`,
// from the field's own range there: at least the gap between block and box,
// and at most the larger of the field's bound and the box's distance at the
// block's farthest corner (a box's distance is convex).
inline DistanceRange boxed_range(const DistanceRange& r, const Box& keep, const Aabb& box) {
  const glm::vec3 gaps = glm::max(glm::abs(0.5f * (box.min + box.max) - keep.c) - 0.5f * (box.max - box.min) - keep.half,
                                  glm::vec3(0.0f));
  const float gap = glm::length(gaps);
  float far = -BIG;
  for (int c = 0; c < 8; ++c)
    far = std::fmax(far, keep.distance({(c & 1) ? box.max.x : box.min.x, (c & 2) ? box.max.y : box.min.y,
                                        (c & 4) ? box.max.z : box.min.z}));
  return {gap > 0.0f ? std::fmax(r.lo, gap) : r.lo, std::fmax(r.hi, far)};
}

// The compiled scene cut down to a block of space (ProgramRegion) and
// intersected with the box `keep`.
struct BoxedRegion {
  ProgramRegion inner;
  Box keep;
  DistanceRange span;

  float distance(const glm::vec3& p) const { return std::fmax(inner.distance(p), keep.distance(p)); }
  float whole_distance(const glm::vec3& p) const { return std::fmax(inner.whole_distance(p), keep.distance(p)); }
  float distance_within(const glm::vec3& p, float floor) const {
    return std::fmax(inner.distance_within(p, floor), keep.distance(p));
  }
  DistanceRange range() const { return span; }
  BoxedRegion region(const Aabb& box) const {
    BoxedRegion r;
    cut_to(box, r);
    return r;
  }
  void cut_to(const Aabb& box, BoxedRegion& out) const {
    inner.cut_to(box, out.inner);
    out.keep = keep;
    out.span = boxed_range(out.inner.range(), keep, box);
  }
};

// The compiled scene as an export meshes it, intersected with the box
// `keep`: the same distance bits away from the box's faces. With the
// field's cut programs (ProgramField::cut_programs) it is cut per block of
// bricks as an export is; without, every sample runs the whole program.
// The attributes are the scene's own: the box only closes the solid where
// it cuts it.
struct BoxedProgramField {
  ProgramField field;
  Box keep;

  float distance(const glm::vec3& p) const { return std::fmax(field.distance(p), keep.distance(p)); }
  float distance_within(const glm::vec3& p, float floor) const {
    return std::fmax(field.distance_within(p, floor), keep.distance(p));
  }
  bool regions() const { return field.regions(); }
  BoxedRegion region(const Aabb& box) const {
    BoxedRegion r{field.region(box), keep, {}};
    r.span = boxed_range(r.inner.range(), keep, box);
    return r;
  }
  VertexAttributes attributes(const glm::vec3& p, float e) const { return field.attributes(p, e); }
  ProgramAttributeRegion attribute_region(const Aabb& box) const { return field.attribute_region(box); }
};

// `program` meshed over `grid` as an export does, within `keep` only
// (boxed_export.cpp: the mesher is compiled there once, optimised as the
// library is, not in each test source at the tests' own level).
Result<Mesh, MeshError> mesh_in_box(const Program& program, const VoxelGrid& grid, const Box& keep);

// What a mesh cut to a box holds: its vertices' box (where the solid meets
// the box's faces, those faces), the solid's volume in the box, and its
// hollows, pieces that enclose more than `sliver` mm³ of air.
struct BoxedSolid {
  glm::vec3 lo{BIG}, hi{-BIG};
  double volume = 0.0;
  std::vector<Bounds> hollows;
  float top() const { return hi.z; }
};

inline BoxedSolid measure_solid(const Mesh& mesh, double sliver) {
  BoxedSolid out;
  for (const glm::vec3& v : mesh.positions) {
    out.lo = glm::min(out.lo, v);
    out.hi = glm::max(out.hi, v);
  }
  for (const MeshPiece& piece : check_welded(mesh).pieces) {
    out.volume += piece.volume;
    if (piece.volume < -sliver) out.hollows.push_back(Bounds::finite(piece.lo, piece.hi));
  }
  return out;
}

// A document with inset parts and the same parts as plain nodes (as_plain_nodes),
// each meshed within one box over the grid the inset document's export uses
// at `voxel`: the grid's phase follows the scene box, and the inset blocks'
// boxes reach deeper than the plain parts', so over their own grids the two
// would sit a fraction of a voxel apart, and the parts' thinnest gaps (0.2–0.3
// mm under a housing or beside it) would close into hollows or open, and
// their thin tops rise or fall by up to a voxel, in either version alike.
struct InsetAndPlain {
  BoxedSolid inset, plain;
};

inline std::optional<InsetAndPlain> mesh_inset_and_plain(const Program& inset, const Program& plain, float voxel,
                                                         const Box& keep, double sliver) {
  auto grid = grid_dims(inset, voxel);
  if (!grid.ok()) return std::nullopt;
  auto a = mesh_in_box(inset, *grid, keep);
  auto b = mesh_in_box(plain, *grid, keep);
  if (!a.ok() || !b.ok()) return std::nullopt;
  return InsetAndPlain{measure_solid(*a, sliver), measure_solid(*b, sliver)};
}

// The same document with every inset instance's parts as plain nodes: each
// child of its component, for every copy of its array, placed at the top
// level where the instance puts it, in the instance's order, so that its
// cutters cut what stands before it as the inset part's do. With `only`,
// that instance alone: the parts it stands on stay as they are.
inline Document as_plain_nodes(const Document& doc, NodeId only = 0) {
  Document plain = doc;
  plain.nodes.clear();
  for (const Node& n : doc.nodes) {
    const auto* inst = n.as<NodeKind::Instance>();
    const Node* root = nullptr;
    for (const Node& r : doc.components)
      if (inst && r.id == inst->component) root = &r;
    if (n.op != CsgOp::Inset || !root || !root->children() || (only != 0 && n.id != only)) {
      plain.nodes.push_back(n);
      continue;
    }
    for (const Affine& copy : expand_array(n.array))
      for (const Node& child : *root->children()) {
        Node c = child;
        c.transform = transform_from_matrix(transform_matrix(n.transform) * copy * transform_matrix(root->transform) *
                                            transform_matrix(child.transform));
        if (c.op == CsgOp::Inset) c.op = CsgOp::Union;
        plain.nodes.push_back(std::move(c));
      }
  }
  return plain;
}

// The world boxes an instance's parts (its cutters too) fill as plain nodes
// where it stands, one for every copy of its array: each child of the
// component compiled alone, in the component root's frame.
inline std::vector<Bounds> own_boxes(const Document& doc, NodeId id) {
  const Node* node = find(doc, id);
  if (!node || !node->as<NodeKind::Instance>()) return {};
  const Node* root = nullptr;
  for (const Node& r : doc.components)
    if (r.id == node->as<NodeKind::Instance>()->component) root = &r;
  if (!root || !root->children()) return {};
  Bounds local;
  for (const Node& child : *root->children()) {
    Document alone;
    Node group = new_group_node(alone);
    group.transform = root->transform;
    Node c = child;
    c.op = CsgOp::Union;
    group.children()->push_back(std::move(c));
    alone.nodes = {std::move(group)};
    auto program = compile_document(alone);
    if (program.ok()) local = bounds_union(local, program->bounds);
  }
  if (local.kind != BoundsKind::Finite) return {};
  const Affine world = world_matrix(doc, id);
  std::vector<Bounds> out;
  for (const Affine& copy : expand_array(node->array)) {
    const Affine m = world * copy;
    out.push_back(placed_box(m.apply(bounds_centre(local)), m, bounds_half_size(local)));
  }
  return out;
}

// Whether `p` lies within `b` grown by `grow` on every side, or within any
// of `boxes` so grown.
inline bool inside(const Bounds& b, const glm::vec3& p, float grow) {
  return p.x >= b.min.x - grow && p.y >= b.min.y - grow && p.z >= b.min.z - grow && p.x <= b.max.x + grow &&
         p.y <= b.max.y + grow && p.z <= b.max.z + grow;
}

inline bool inside_any(const std::vector<Bounds>& boxes, const glm::vec3& p, float grow) {
  for (const Bounds& b : boxes)
    if (inside(b, p, grow)) return true;
  return false;
}

// Every hollow of an export with inset parts lies within one of the export
// with plain parts' hollows, grown by `grow`: each that does not is a hollow
// the plain parts lack, and a failure.
inline void expect_hollows_within(const std::vector<Bounds>& inset, const std::vector<Bounds>& plain, float grow) {
  for (const Bounds& h : inset) {
    bool shared = false;
    for (const Bounds& r : plain) shared = shared || (inside(r, h.min, grow) && inside(r, h.max, grow));
    EXPECT_TRUE(shared) << "a hollow the plain parts lack, (" << h.min.x << ", " << h.min.y << ", " << h.min.z
                        << ")..(" << h.max.x << ", " << h.max.y << ", " << h.max.z << ")";
  }
}

// The catalogue's part ids in its order, as the names of tests that take
// one part each.
inline std::vector<std::string_view> part_ids() {
  std::vector<std::string_view> out;
  for (const Part& part : PARTS) out.push_back(part.id);
  return out;
}

// The box around boxes, grown by `margin` on every side.
inline Box grown_box(const std::vector<Bounds>& boxes, float margin) {
  glm::vec3 lo(BIG), hi(-BIG);
  for (const Bounds& b : boxes) {
    lo = glm::min(lo, b.min);
    hi = glm::max(hi, b.max);
  }
  Box out;
  out.c = 0.5f * (lo + hi);
  out.half = 0.5f * (hi - lo) + glm::vec3(margin);
  return out;
}

// A lattice's offset from a box's corner, in steps: off the round heights
// where parts have flat faces, whose points would read as solid or air by
// the last bit of the distance.
inline const glm::vec3 kOffLattice{0.3183f, 0.2718f, 0.1414f};

// What a part does to a scene, read from the field on a lattice `step` mm
// apart over `box`: the points solid with it and air without it (its body),
// and the other way round (its cut). Their box, the part's extent in all
// three axes, and their volumes. Both scenes are read through their fields
// cut to the box, as an export's are.
struct PartEffect {
  glm::vec3 lo{BIG}, hi{-BIG};
  double body = 0.0, cut = 0.0;  // mm³
};

inline PartEffect part_effect(const Program& with, const Program& without, const Box& box, float step) {
  const ProgramField a{&with, 0.0f}, b{&without, 0.0f};
  const glm::vec3 corner = box.c - box.half;
  const glm::ivec3 n = glm::ivec3(glm::floor(2.0f * box.half / step - kOffLattice)) + 1;
  // Blocks of the lattice, read side by side, each through both fields cut
  // to it; a block where each field is surely air or surely solid
  // throughout, alike in both, holds nothing the part does.
  constexpr int B = 8;
  struct Block {
    glm::ivec3 lo, hi;                 // lattice indices, hi past the end
    glm::vec3 first{BIG}, last{-BIG};  // the box of its points the part changes
    uint64_t body = 0, cut = 0;        // how many of them it fills and clears
  };
  std::vector<Block> blocks;
  for (int bk = 0; bk < n.z; bk += B)
    for (int bj = 0; bj < n.y; bj += B)
      for (int bi = 0; bi < n.x; bi += B) blocks.push_back({{bi, bj, bk}, glm::min(glm::ivec3(bi, bj, bk) + B, n)});
  tbb::parallel_for(size_t{0}, blocks.size(), [&](size_t at) {
    Block& k = blocks[at];
    const Aabb space{corner + step * (glm::vec3(k.lo) + kOffLattice), corner + step * (glm::vec3(k.hi - 1) + kOffLattice)};
    const auto ra = a.region(space), rb = b.region(space);
    const DistanceRange ka = ra.range(), kb = rb.range();
    if ((ka.all_outside() && kb.all_outside()) || (ka.all_inside() && kb.all_inside())) return;
    for (int z = k.lo.z; z < k.hi.z; ++z)
      for (int y = k.lo.y; y < k.hi.y; ++y)
        for (int x = k.lo.x; x < k.hi.x; ++x) {
          const glm::vec3 p = corner + step * (glm::vec3(x, y, z) + kOffLattice);
          const bool in_with = ra.distance(p) < 0.0f, in_without = rb.distance(p) < 0.0f;
          if (in_with == in_without) continue;
          ++(in_with ? k.body : k.cut);
          k.first = glm::min(k.first, p);
          k.last = glm::max(k.last, p);
        }
  });
  PartEffect out;
  uint64_t body = 0, cut = 0;
  for (const Block& k : blocks) {
    out.lo = glm::min(out.lo, k.first);
    out.hi = glm::max(out.hi, k.last);
    body += k.body;
    cut += k.cut;
  }
  const double cell = double{step} * step * step;
  out.body = static_cast<double>(body) * cell;
  out.cut = static_cast<double>(cut) * cell;
  return out;
}

}  // namespace kvx::test
