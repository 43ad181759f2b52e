#pragma once
// Model records turned into instruction operands: the copies of an array, the
// shape operands of a Prim with the local box around the shape, and the
// packed surface-texture word.
#include <cstdint>
#include <optional>
#include <vector>

#include <glm/vec3.hpp>

#include "ir/program.h"
#include "scene/transform.h"
#include "scene/types.h"

namespace kvx {

// No array expands to more copies than this.
constexpr uint32_t MAX_ARRAY_INSTANCES = 512;

// How many copies the array makes: 1 for none, counts below 1 taken as 1, at
// most MAX_ARRAY_INSTANCES.
uint32_t array_copy_count(const ArrayMode& array);

// One transform per copy, in emission order, to apply after the node's own
// transform. Never empty.
std::vector<Affine> expand_array(const ArrayMode& array);

// The v3 operands of a Prim instruction for this shape.
Vec4 shape_params(const Shape& shape);

// Half extents of the box, centred on the local origin, that holds the shape;
// none for an unbounded shape (Plane).
std::optional<glm::vec3> shape_half_extents(const Shape& shape);

// The c operand of a Prim: kind | strength << 4 | scale << 12 | variation << 24,
// 0 for an untextured material.
uint32_t pack_texture(const Material& material);

}  // namespace kvx
