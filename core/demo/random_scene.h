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

// A small seeded body with recesses, pockets and slots cut into its faces,
// as users model them: a box cutter whose rim lies on the face and whose
// outer face reaches past it by 0 to 2 units. The body is a box or a
// rounded box with its lowest corner at the origin, and the scene's box is
// the body's: grid planes then lie on whole units from that corner, and the
// cutters' walls and depths lie on them or off them by a fraction, as the
// seed picks. A shallow recess, a deeper pocket or a long narrow slot (on a
// box, through the body) per face, on up to three faces, the cutters a unit
// apart; on a rounded box they keep to the faces' flat parts.
Document recess_scene(uint32_t seed, float unit);

}  // namespace kvx
