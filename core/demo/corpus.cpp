#include "demo/corpus.h"

#include <string>

#include "demo/random_scene.h"
#include "demo/scenes.h"
#include "parts/parts.h"

namespace kvx {

std::vector<CorpusScene> mesh_corpus(float voxel, uint32_t random_count) {
  std::vector<CorpusScene> out;
  for (const Part& part : PARTS) out.push_back({"part " + std::string(part.id), part_plate_scene(part.id).doc});
  out.push_back({"texture", texture_scene()});
  out.push_back({"grid", grid_scene()});
  out.push_back({"curved", curved_scene()});
  out.push_back({"media", media_scene()});
  out.push_back({"insets", inset_scene()});
  out.push_back({"showcase", showcase_scene()});
  out.push_back({"stress 64", stress_scene(64)});
  for (uint32_t seed = 1; seed <= random_count; ++seed)
    out.push_back({"random " + std::to_string(seed), random_scene(seed, voxel)});
  return out;
}

}  // namespace kvx
