#pragma once
// Box algebra of the compiler: boxes of Empty, Finite and Infinite kind are
// combined the way their nodes combine.
#include <glm/vec3.hpp>

#include "ir/program.h"
#include "scene/transform.h"
#include "scene/types.h"

namespace kvx {

glm::vec3 bounds_centre(const Bounds& b);
glm::vec3 bounds_half_size(const Bounds& b);

// Union where Empty is neutral and Infinite absorbs; no growth.
Bounds bounds_union(const Bounds& a, const Bounds& b);

// A Finite box grown by g on every side; other kinds unchanged.
Bounds bounds_grown(const Bounds& b, float g);

// The running box r of a node list combined with the next node's box b by
// that node's operation (Inset counts as Union). A Finite union result grows
// to cover the blend k (world mm) by its reach at `least` world mm a unit of
// the boxes' frame (union_reach, ir/shortcuts.h). Subtract and intersect
// never grow; an intersection keeps the smaller of the two boxes (a box's
// distance stays below the distance of what it holds, which their overlap's
// does not).
Bounds combine_bounds(const Bounds& r, const Bounds& b, CsgOp op, float k, BlendMode mode = BlendMode::Smooth,
                      float least = 1.0f);

// The world box around a local box of half sizes h placed by m, centred on
// `centre` (the image of the local box's centre): half sizes |m|·h, with every
// entry of m's linear part made absolute.
Bounds placed_box(const glm::vec3& centre, const Affine& m, const glm::vec3& h);

}  // namespace kvx
