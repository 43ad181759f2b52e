/*
 * Walks the node tree depth-first, composing each node's transform onto its parent's, and packs a
 * guide-grid record for each wanted primitive, using the instruction range the program recorded
 * for that node; nodes with children recurse with their world transform, and hidden ones are
 * skipped with everything below.
 */
#include "viewport/surface_grids.h"

namespace kvx {

void collect_surface_grids(const std::vector<Node>& nodes, const Affine& parent, const Program& program,
                           bool show_all, std::optional<NodeId> selection, std::vector<SurfaceGridGpu>& out) {
  for (const Node& node : nodes) {
    if (!node.visible) continue;
    const Affine world = parent * transform_matrix(node.transform);
    if (const auto* prim = node.as<NodeKind::Primitive>()) {
      const bool selected = selection && *selection == node.id;
      // The selected primitive gets a grid even with show_all off and its own grid disabled.
      if (!(show_all || node.surface_grid.enabled || selected)) continue;
      auto range = program.node_prims.find(node.id);
      if (range == program.node_prims.end()) continue;
      // When pack_surface_grid gives no record, nothing is appended.
      if (auto g = pack_surface_grid(world, range->second.start, range->second.end, prim->shape, node.surface_grid,
                                     selected, selected ? 0.92f : 0.78f))
        out.push_back(*g);
    } else if (const auto* kids = node.children()) {
      collect_surface_grids(*kids, world, program, show_all, selection, out);
    }
  }
}

}  // namespace kvx
