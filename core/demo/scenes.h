#pragma once
// The built-in scenes: those a screenshot run shows (procedural textures,
// surface grids, parts on a curved surface, relief, decal, text and glass,
// the catalogue's inset parts, a composed showcase, a stress grid of N
// primitives) and a catalogue part on the plate of its preview picture. Each
// builder yields a fresh document.
#include <cstdint>
#include <string_view>

#include "scene/types.h"

namespace kvx {

enum class DemoScene : uint8_t { Texture, Grid, Curved, Media, Insets, Showcase, Stress };

// The stress scene holds at most this many primitives; a larger count builds this many.
constexpr uint64_t STRESS_LIMIT = 100000;

Document texture_scene();
Document grid_scene();
Document curved_scene();
Document media_scene();
Document inset_scene();
Document showcase_scene();
Document stress_scene(uint64_t count);
// One group of `count` spheres (at most STRESS_LIMIT) of radius 6 on a
// square grid of 22 mm pitch: the longest program a block can hold, with no
// smaller block to skip, so every step of a ray walks all of it.
Document sphere_group_scene(uint64_t count);

// A rounded plate whose top face is z = 0 (half side plate_size) with the part
// dropped at the origin as a linked instance carrying the catalogue's op and
// blend, as a card drop makes it. found is false (the plate alone) for an id
// outside the catalogue.
struct PartPlate {
  Document doc;
  float plate_size = 22;
  bool found = false;
};
PartPlate part_plate_scene(std::string_view part_id);

}  // namespace kvx
