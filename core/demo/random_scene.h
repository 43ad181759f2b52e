#pragma once
// Seeded random scenes for the mesher's closed-mesh checks: primitives of every
// kind, smooth and chamfer blends, subtractions and intersections, inset
// catalogue parts and arrays, with positions and sizes on multiples of a unit
// (the voxel) so that flat faces fall exactly on grid planes.
#include <cstdint>

#include "scene/types.h"

namespace kvx {

// The same seed and unit give the same document everywhere.
Document random_scene(uint32_t seed, float unit);

}  // namespace kvx
