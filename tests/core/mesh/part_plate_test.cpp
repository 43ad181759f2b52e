// Every catalogue part on the plate of its preview picture, meshed at the
// coarse export presets as an export makes it. An inset part acts on the side
// of the plate it was dropped on only: nothing of it comes back below the
// plate, it opens no hole through the plate that it does not cut itself, and
// every hollow of the print lies within the part's own depth.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "demo/scenes.h"
#include "eval/region.h"
#include "ir/compile.h"
#include "mesh/mesh.h"
#include "mesh/program_field.h"
#include "core/mesh/mesh_at.h"
#include "core/mesh/through_hole.h"
#include "parts/parts.h"

namespace kvx {
namespace {

constexpr float kPlateBottom = -10.0f;  // the preview plate is 10 thick under z = 0

TEST(PartPlates, EveryPartStaysOnItsSideOfThePlate) {
  for (const float voxel : {1.0f, 0.3f}) {
    for (const Part& part : PARTS) {
      SCOPED_TRACE(std::string(part.id) + " at " + std::to_string(voxel) + " mm");
      const PartPlate plate = part_plate_scene(part.id);
      auto program = compile_document(plate.doc);
      ASSERT_TRUE(program.ok());
      auto mesh = test::mesh_at(*program, voxel);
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
      EXPECT_EQ(test::opens_through(*program, 0.5f * plate.plate_size - 1.5f, kPlateBottom, program->bounds.max.z + voxel, voxel),
                pierces);
    }
  }
}

}  // namespace
}  // namespace kvx
