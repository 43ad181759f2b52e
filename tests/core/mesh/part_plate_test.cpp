// Every catalogue part on the plate of its preview picture, meshed at the
// coarse export presets as an export makes it. An inset part acts on the side
// of the plate it was dropped on only: nothing of it comes back below the
// plate, it opens no hole through the plate that it does not cut itself, and
// every hollow of the print lies within the part's own depth.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <string>
#include <vector>

#include "demo/scenes.h"
#include "eval/region.h"
#include "ir/compile.h"
#include "mesh/mesh.h"
#include "mesh/program_field.h"
#include "parts/parts.h"

namespace kvx {
namespace {

constexpr float kPlateBottom = -10.0f;  // the preview plate is 10 thick under z = 0

// From above the plate to below it through empty space inside the plate's
// edges: the field sampled on a grid of `voxel` over the plate's inner
// column, flooded from its top layer.
bool opens_through(const Program& p, float half_width, float top, float voxel) {
  const float x0 = -half_width, z0 = kPlateBottom - 2.0f * voxel;
  const int n = static_cast<int>(std::floor(2.0f * half_width / voxel)) + 1;
  const int layers = static_cast<int>(std::floor((top - z0) / voxel)) + 1;
  std::vector<uint8_t> open(static_cast<size_t>(n) * n * layers), reached(open.size());
  auto at = [&](int i, int j, int k) { return (static_cast<size_t>(k) * n + j) * n + i; };
  RegionProgram layer;
  for (int k = 0; k < layers; ++k) {
    const float z = z0 + voxel * static_cast<float>(k);
    specialise_for_box(p, p.code, Aabb{{x0, x0, z}, {x0 + voxel * static_cast<float>(n - 1), x0 + voxel * static_cast<float>(n - 1), z}},
                       0.0f, layer);
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) {
        const glm::vec3 q{x0 + voxel * static_cast<float>(i), x0 + voxel * static_cast<float>(j), z};
        open[at(i, j, k)] = eval_distance(p, layer.code, q, 0.0f) > 0.0f;
      }
  }
  std::deque<size_t> queue;
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i)
      if (open[at(i, j, layers - 1)]) {
        reached[at(i, j, layers - 1)] = 1;
        queue.push_back(at(i, j, layers - 1));
      }
  while (!queue.empty()) {
    const size_t c = queue.front();
    queue.pop_front();
    const int i = static_cast<int>(c % n), j = static_cast<int>(c / n % n), k = static_cast<int>(c / n / n);
    if (k == 0) return true;
    const int steps[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (const auto& s : steps) {
      const int a = i + s[0], b = j + s[1], l = k + s[2];
      if (a < 0 || b < 0 || l < 0 || a >= n || b >= n || l >= layers) continue;
      const size_t t = at(a, b, l);
      if (open[t] && !reached[t]) {
        reached[t] = 1;
        queue.push_back(t);
      }
    }
  }
  return false;
}

TEST(PartPlates, EveryPartStaysOnItsSideOfThePlate) {
  for (const float voxel : {1.0f, 0.3f}) {
    for (const Part& part : PARTS) {
      SCOPED_TRACE(std::string(part.id) + " at " + std::to_string(voxel) + " mm");
      const PartPlate plate = part_plate_scene(part.id);
      auto program = compile_document(plate.doc);
      ASSERT_TRUE(program.ok());
      ExportSettings settings;
      settings.voxel_size = voxel;
      MeshProgress progress;
      auto mesh = build_mesh(*program, settings, progress);
      ASSERT_TRUE(mesh.ok()) << mesh.error().message();

      // The part's own depth: the boxes of its nodes, in the frame of the
      // plate's top face.
      float lo = 0.0f, hi = 0.0f;
      for (const Node& root : plate.doc.components)
        for (const Node& n : *root.children()) {
          const auto it = program->node_bounds.find(n.id);
          ASSERT_NE(it, program->node_bounds.end());
          lo = std::fmin(lo, it->second.min.z);
          hi = std::fmax(hi, it->second.max.z);
        }

      float bottom = 0.0f;
      for (const glm::vec3& v : mesh->positions) bottom = std::fmin(bottom, v.z);
      EXPECT_GE(bottom, kPlateBottom - voxel) << "solid below the plate";

      for (const MeshPiece& piece : check_welded(*mesh).pieces) {
        if (piece.volume >= 0.0) continue;  // an outer shell
        EXPECT_GE(piece.lo.z, lo - voxel) << "a hollow below the part";
        EXPECT_LE(piece.hi.z, hi + voxel) << "a hollow above the part";
      }

      // Holes through the plate only from parts that reach through it.
      const bool pierces = lo < kPlateBottom;
      EXPECT_EQ(opens_through(*program, 0.5f * plate.plate_size - 1.5f, program->bounds.max.z + voxel, voxel), pierces);
    }
  }
}

}  // namespace
}  // namespace kvx
