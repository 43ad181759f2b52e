/*
 * Checks how a compiled scene's bounds become a voxel grid and how that grid splits into bricks.
 * grid_dims pads the scene's box by two voxels on each side to give the origin and per-axis cell
 * counts. It raises a zero, negative or NaN voxel size to MIN_VOXEL_SIZE, and it fails with
 * TooLarge once an axis passes 4096 cells. The tests also cover an empty scene and the MeshError
 * texts, and brick_grid / brick_place use a grid whose last brick is partial.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "mesh/brick.h"
#include "mesh/grid.h"

namespace kvx {
namespace {

// A Program with only its overall bounds set, which is all grid_dims reads here.
Program program_with_box(glm::vec3 lo, glm::vec3 hi) {
  Program p;
  p.bounds = Bounds::finite(lo, hi);
  return p;
}

// A 10 mm extent at 0.3 mm rounds up to 34 cells, plus two voxels of margin on each side, giving
// 38; the origin sits 2 × 0.3 below the box.
TEST(GridDims, TenMillimetreBoxAtPointThree) {
  auto g = grid_dims(program_with_box({1, 2, 3}, {11, 12, 13}), 0.3f);
  ASSERT_TRUE(g.ok());
  EXPECT_EQ(g->nx, 38u);
  EXPECT_EQ(g->ny, 38u);
  EXPECT_EQ(g->nz, 38u);
  EXPECT_FLOAT_EQ(g->origin.x, 1.0f - 0.6f);
  EXPECT_FLOAT_EQ(g->origin.z, 3.0f - 0.6f);
  EXPECT_EQ(g->voxel, 0.3f);
}

TEST(GridDims, VoxelSizeIsRaisedToTheMinimum) {
  for (float v : {0.0f, -2.0f, std::numeric_limits<float>::quiet_NaN()}) {
    auto g = grid_dims(program_with_box({0, 0, 0}, {0, 0, 0}), v);
    ASSERT_TRUE(g.ok());
    EXPECT_EQ(g->voxel, MIN_VOXEL_SIZE);
    EXPECT_EQ(g->nx, 4u);  // a box of zero extent still gets the margin
  }
  // A 10 mm axis at the minimum voxel size needs more than 4096 cells, so the raised voxel size
  // alone does not make the grid fit.
  auto big = grid_dims(program_with_box({0, 0, 0}, {10, 1, 1}), 0.0f);
  ASSERT_FALSE(big.ok());
  EXPECT_EQ(big.error().kind, MeshError::Kind::TooLarge);
  EXPECT_GT(big.error().nx, 4096u);
}

TEST(GridDims, LargestAllowedAxisIs4096) {
  // (max + 2) − (min − 2) cells of 1 mm.
  auto ok = grid_dims(program_with_box({0, 0, 0}, {4092, 1, 1}), 1.0f);
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(ok->nx, 4096u);
  EXPECT_EQ(ok->ny, 5u);
  auto bad = grid_dims(program_with_box({0, 0, 0}, {1, 4093, 1}), 1.0f);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), MeshError::too_large(5, 4097, 5));
  EXPECT_EQ(bad.error().message(),
            "grid of 5\u00d74097\u00d75 voxels is too large (max 4096 per axis) \u2013 increase the voxel size");
}

// Infinite and empty node bounds add nothing, and with no finite box the scene counts as empty.
// The finite boxes join to x −2..4, y 0..6, z 0..1: origin (−4, −2, −2), and 6 + 4, 6 + 4, 1 + 4
// cells.
TEST(GridDims, AabbFromBoundsKinds) {
  Program empty;
  EXPECT_EQ(grid_dims(empty, 1.0f).error(), MeshError::empty());

  Program half_space;
  half_space.bounds = Bounds::infinite();
  half_space.node_bounds[1] = Bounds::infinite();
  EXPECT_EQ(grid_dims(half_space, 1.0f).error(), MeshError::empty());

  Program mixed = half_space;
  mixed.node_bounds[2] = Bounds::finite({0, 0, 0}, {4, 1, 1});
  mixed.node_bounds[3] = Bounds::finite({-2, 0, 0}, {1, 6, 1});
  mixed.node_bounds[4] = Bounds::empty();
  auto g = grid_dims(mixed, 1.0f);
  ASSERT_TRUE(g.ok());
  EXPECT_EQ(g->origin, glm::vec3(-4, -2, -2));
  EXPECT_EQ(g->nx, 10u);  // −2..4 plus margins
  EXPECT_EQ(g->ny, 10u);
  EXPECT_EQ(g->nz, 5u);
}

TEST(MeshErrorText, Messages) {
  EXPECT_EQ(MeshError::empty().message(), "the scene is empty");
  EXPECT_EQ(MeshError::cancelled().message(), "cancelled");
  EXPECT_EQ(MeshError::too_large(5000, 20, 20).message(),
            "grid of 5000×20×20 voxels is too large (max 4096 per axis) – increase the voxel size");
}

// With 16 per brick, as the j count and the offset 32 show, 37 cells need 3 bricks along x, and
// the last holds 37 − 32 = 5.
TEST(BrickGrid, PlacementOfThePartialLastBrick) {
  VoxelGrid g{{0, 0, 0}, 1.0f, 37, 16, 1};
  BrickGrid bg = brick_grid(g);
  EXPECT_EQ(bg.i, 3u);
  EXPECT_EQ(bg.j, 1u);
  EXPECT_EQ(bg.k, 1u);
  BrickPlace last = brick_place(g, bg, 2);
  EXPECT_EQ(last.first[0], 32u);
  EXPECT_EQ(last.size[0], 5u);
  EXPECT_EQ(last.size[1], 16u);
  EXPECT_EQ(last.size[2], 1u);
}

}  // namespace
}  // namespace kvx
