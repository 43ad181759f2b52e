#pragma once
// New nodes from nothing, and the start-up document.
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "scene/types.h"

namespace kvx {

extern const std::array<std::string_view, kShapeKindCount> SHAPE_LABELS;
extern const std::array<glm::vec3, 8> NODE_PALETTE;

// The next id from the document's counter. The counter never hands out 0 and
// never an id already in use: past the top of the range it wraps to the lowest
// free ids (only a crafted file gets there).
NodeId take_id(Document& doc);

Node new_primitive_node(Document& doc, Shape shape);
Node new_group_node(Document& doc);
Node new_instance_node(Document& doc, NodeId component);

// The shape each index of the Add menu builds; other indices a Plane.
Shape add_shape_default(size_t index);
Node new_text_node(Document& doc);
// A relief or decal node for a picture ("" for the built-in emblem or target),
// named after the picture's file.
Node new_relief_node(Document& doc, const std::string& image_path);
Node new_decal_node(Document& doc, const std::string& image_path);

Document default_scene();

}  // namespace kvx
