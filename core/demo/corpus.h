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

// The corpus for one voxel size (the random scenes snap to it): parts,
// built-in scenes, then random_count random scenes with seeds 1, 2, ...
std::vector<CorpusScene> mesh_corpus(float voxel, uint32_t random_count);

}  // namespace kvx
