// Which sections a node gets, and whether each starts open.
#include "panels/properties.h"

namespace kvx {

const char* section_title(Section s) {
  switch (s) {
    case Section::Combine: return "Combine";
    case Section::LinkedComponent: return "Linked Component";
    case Section::Shape: return "Shape";
    case Section::Text: return "3D Text";
    case Section::Relief: return "Photo / Alpha Relief";
    case Section::Decal: return "Surface Decal";
    case Section::Transform: return "Transform";
    case Section::Array: return "Array / Repeat";
    case Section::SurfaceGrid: return "Surface Grid";
    case Section::Modifiers: return "Modifiers";
    case Section::Material: return "Material";
  }
  // Reached only when s holds a value outside the listed cases, which then gets an empty title.
  return "";
}

// Builds the list in display order. Combine and Array are left out for a definition root,
// Transform and Modifiers are always present, and each kind-specific section appears only when the
// node casts to that kind.
std::vector<Section> sections_for(const Node& node, bool is_definition_root) {
  const auto* prim = node.as<NodeKind::Primitive>();
  const bool is_instance = node.as<NodeKind::Instance>() != nullptr;
  // A primitive whose shape is a plane or prism gets no Surface Grid section; any other primitive
  // does.
  const bool has_grid =
      prim && prim->shape.kind() != Shape::kPlane && prim->shape.kind() != Shape::kPrism;
  // Material is offered for primitive, text and relief nodes.
  const bool has_material = prim || node.as<NodeKind::Text>() || node.as<NodeKind::Relief>();

  std::vector<Section> out;
  if (!is_definition_root) out.push_back(Section::Combine);
  if (is_instance) out.push_back(Section::LinkedComponent);
  if (prim) out.push_back(Section::Shape);
  if (node.as<NodeKind::Text>()) out.push_back(Section::Text);
  if (node.as<NodeKind::Relief>()) out.push_back(Section::Relief);
  if (node.as<NodeKind::Decal>()) out.push_back(Section::Decal);
  out.push_back(Section::Transform);
  if (!is_definition_root) out.push_back(Section::Array);
  if (has_grid) out.push_back(Section::SurfaceGrid);
  out.push_back(Section::Modifiers);
  if (has_material) out.push_back(Section::Material);
  return out;
}

// Array starts open only when the node has an array set, Surface Grid only when its grid is
// enabled, and Modifiers always starts closed.
bool section_open_by_default(Section s, const Node& node) {
  switch (s) {
    case Section::Array: return !node.array.is_none();
    case Section::SurfaceGrid: return node.surface_grid.enabled;
    case Section::Modifiers: return false;
    default: return true;
  }
}

}  // namespace kvx
