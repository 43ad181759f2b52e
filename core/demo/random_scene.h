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

// A small seeded scene of solids on a plate whose top lies at z = 0: boxes,
// cylinders, balls, capsules and cones standing on it, touching or
// overlapping each other, some cut into the plate as pockets, some blended,
// now and then a catalogue part; all placed on whole millimetres, on half
// millimetres or off both, as the seed picks. Small enough to mesh hundreds
// at a millimetre in seconds: where solids meet faces on grid planes is
// where meshes folded.
Document contact_scene(uint32_t seed);

}  // namespace kvx
