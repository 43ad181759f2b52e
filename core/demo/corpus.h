#pragma once
// The scenes every mesh must come out closed on: each catalogue part on the
// plate of its preview picture, the built-in scenes (the stress grid at 64
// primitives) and seeded random scenes snapped to the voxel.
#include <cstdint>
#include <string>
#include <vector>

#include "scene/types.h"

namespace kvx {

struct CorpusScene {
  std::string name;
  Document doc;
};

// The export presets the corpus runs at, coarse to fine (millimetres).
inline constexpr float CORPUS_VOXELS[4] = {1.0f, 0.3f, 0.15f, 0.08f};

// Grid positions the corpus also runs at, in voxels the grid is moved down
// by from the scene box's own (shifted_grid): whole voxels move the bricks'
// borders, halves and quarters put faces on a whole millimetre off or onto
// grid planes, and (1/8, 5/8, 1/8) is where a catalogue plate once folded.
inline constexpr float CORPUS_SHIFTS[5][3] = {
    {0.0f, 0.0f, 0.0f}, {1.0f, 2.0f, 3.0f}, {0.5f, 0.5f, 0.5f}, {0.25f, 0.75f, 0.5f}, {0.125f, 0.625f, 0.125f}};

// The corpus for one voxel size (the random scenes snap to it): parts,
// built-in scenes, then random_count random scenes with seeds 1, 2, ...
std::vector<CorpusScene> mesh_corpus(float voxel, uint32_t random_count);

}  // namespace kvx
