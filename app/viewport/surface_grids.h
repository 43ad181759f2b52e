#pragma once
// The guide grids drawn on the surfaces this frame: one record per visible
// primitive whose grid is wanted (all with the show-all setting, those with
// their grid enabled, and always the selected one).
#include <optional>
#include <vector>

#include "grid/grid.h"
#include "ir/program.h"
#include "scene/transform.h"
#include "scene/types.h"

namespace kvx {

// Appends the records of `nodes` (placed in `parent`) in depth-first document
// order. Hidden nodes hide everything below them; instances, text, reliefs and
// decals have none; a primitive the program did not compile gets none.
void collect_surface_grids(const std::vector<Node>& nodes, const Affine& parent, const Program& program,
                           bool show_all, std::optional<NodeId> selection, std::vector<SurfaceGridGpu>& out);

}  // namespace kvx
