#pragma once
// The parts library: the fixed catalogue of ready-made hard-surface parts, the
// node tree of each, and their insertion into a document as linked components.
//   catalogue.cpp   Part, PARTS, PART_CATEGORIES, find_part
//   builders.cpp    build_part and the two hole builders
//   insertion.cpp   insert_part, surface_frame
//   thumbnail.h     PartThumbnail, the preview picture the thumbnail thread sends
#include <array>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include <glm/vec3.hpp>

#include "scene/types.h"

namespace kvx {

// One catalogue entry. op, blend and blend_mode are given to every placed
// instance of the part, not to the part's own nodes.
struct Part {
  std::string_view id;  // stored as the `source` of the part's definition: never change one
  std::string_view name;
  std::string_view category;
  std::string_view description;
  float blend = 0;
  CsgOp op = CsgOp::Union;
  BlendMode blend_mode = BlendMode::Smooth;
};

inline constexpr size_t kPartCount = 22;
extern const std::array<Part, kPartCount> PARTS;
// The categories in catalogue order; the rows of each are contiguous in PARTS.
extern const std::array<std::string_view, 5> PART_CATEGORIES;

// The entry with exactly this id; none for any other text.
const Part* find_part(std::string_view id);

// The top-level nodes of the part's definition, ids taken from the document in
// pre-order; nothing (and no id taken) for an id outside the catalogue.
std::vector<Node> build_part(Document& doc, std::string_view id);
// "Bore" and "Countersink": cutters for a countersunk screw hole, reaching
// 0.5 mm above the surface.
std::vector<Node> countersunk_hole_nodes(Document& doc, float bore_radius, float head_radius, float head_depth,
                                         float bore_length);
// "Hex Pocket" and "Bore" of an M3 nut trap.
std::vector<Node> nut_trap_nodes(Document& doc);

// Makes sure the part exists as a component definition (the first definition
// whose source is the id is reused; otherwise one is built and appended) and
// answers its root id; found is false for an id outside the catalogue.
struct InsertedPart {
  bool found = false;
  NodeId component = 0;
};
InsertedPart insert_part(Document& doc, std::string_view id);

// The placement that stands a part on a surface point with its +Z along the
// normal (a zero or non-finite normal counts as +Z).
Transform surface_frame(const glm::vec3& hit, const glm::vec3& normal);

}  // namespace kvx
