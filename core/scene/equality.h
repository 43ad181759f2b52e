#pragma once
// Exact field-by-field equality and deep copies. Equality runs several times a
// frame (dirty marker, recompile, undo step, autosave): it never allocates and
// stops at the first difference. Floats compare as numbers (+0 == -0, NaN
// equals nothing).
#include <vector>

#include "scene/types.h"

namespace kvx {

bool shape_eq(const Shape& a, const Shape& b);
bool array_mode_eq(const ArrayMode& a, const ArrayMode& b);
bool transform_eq(const Transform& a, const Transform& b);
bool modifiers_eq(const Modifiers& a, const Modifiers& b);
bool material_eq(const Material& a, const Material& b);
bool surface_grid_eq(const SurfaceGrid& a, const SurfaceGrid& b);
bool environment_eq(const Environment& a, const Environment& b);
bool node_kind_eq(const NodeKind& a, const NodeKind& b);
bool node_eq(const Node& a, const Node& b);
bool nodes_eq(const std::vector<Node>& a, const std::vector<Node>& b);
bool document_eq(const Document& a, const Document& b);

Node clone_node(const Node& n);
std::vector<Node> clone_nodes(const std::vector<Node>& list);
Document clone_document(const Document& d);

}  // namespace kvx
