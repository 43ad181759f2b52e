#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include <glm/common.hpp>
#include <glm/geometric.hpp>

#include "mesh/builder.h"
#include "mesh/grid.h"
#include "mesh/open_edges.h"
#include "mesh/thin_hollows.h"
#include "test_fields.h"

namespace kvx {
namespace {

// A block with a dome-shaped slit in it, `gap` mm thick, that comes out
// through the block's underside all round: air open to the outside, like
// the air a part leaves under its body in a curved host. The grid's planes
// sample the slit in rings of air corners with solid above and below.
struct DomeSlit : test::WithAttributes<DomeSlit> {
  float gap = 0.2f;
  float distance(const glm::vec3& p) const {
    test::Box block;
    block.half = {10.0f, 10.0f, 5.0f};
    const float shell = std::fabs(glm::length(p - glm::vec3(0.0f, 0.0f, -8.0f)) - 10.0f) - 0.5f * gap;
    return std::fmax(block.distance(p), -shell);
  }
};

// The same block with a ball of air `r` mm in radius sealed in it.
struct WithBubble : test::WithAttributes<WithBubble> {
  DomeSlit slit;
  glm::vec3 at{4.0f, 4.0f, 3.0f};
  float r = 1.0f;
  float distance(const glm::vec3& p) const { return std::fmax(slit.distance(p), r - glm::length(p - at)); }
};

// Meshed where the grid falls at a few phases, the slit leaves no hollow:
// without the fill each plane it crosses closed a ring of it into one. A
// ball-shaped hollow two voxels across in the same block stays.
TEST(ThinHollows, ASlitOpenToTheOutsideLeavesNoHollowAndABubbleStays) {
  for (const float voxel : {1.0f, 0.7f})
    for (const float phase : {0.0f, 0.3f}) {
      SCOPED_TRACE(testing::Message() << voxel << " mm, grid moved by " << phase);
      const Aabb box{glm::vec3(-11.0f + phase), glm::vec3(11.0f)};
      auto g = grid_for_box(box, voxel);
      ASSERT_TRUE(g.ok());
      MeshProgress progress;
      MeshStats stats;
      auto m = build_mesh_on_grid(DomeSlit{}, *g, MeshFlags{}, progress, &stats);
      ASSERT_TRUE(m.ok());
      EXPECT_GT(stats.hollows_filled, 0u);
      const WeldedCheck w = check_welded(*m);
      EXPECT_EQ(w.inward_shells, 0u);
      EXPECT_EQ(w.bad_edges, 0u);
      EXPECT_EQ(count_open_edges(*m), 0u);
      for (uint32_t i : m->indices) ASSERT_LT(i, m->positions.size());
      EXPECT_EQ(m->normals.size(), m->positions.size());

      WithBubble bubbled;
      bubbled.r = voxel;
      auto b = build_mesh_on_grid(bubbled, *g, MeshFlags{}, progress, &stats);
      ASSERT_TRUE(b.ok());
      EXPECT_EQ(check_welded(*b).inward_shells, 1u);
    }
}

// An axis-aligned box's twelve triangles, wound outwards, or inwards as a
// hollow's walls seen from the solid around it.
void add_box(Mesh& m, glm::vec3 lo, glm::vec3 hi, bool hollow) {
  const uint32_t base = static_cast<uint32_t>(m.positions.size());
  for (int i = 0; i < 8; ++i)
    m.positions.push_back({i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z});
  const uint32_t quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
  for (const auto& q : quads) {
    const uint32_t t[6] = {q[0], q[1], q[2], q[0], q[2], q[3]};
    for (int k = 0; k < 6; ++k) m.indices.push_back(base + t[hollow ? 5 - k : k]);
  }
}

// In a block meshed at 1 mm: a hollow 0.3 mm thick goes with its vertices,
// and the rest keeps its order; a cube-shaped hollow a voxel across stays,
// and so does a thin hollow with a speck of solid inside it, which would
// otherwise float in the block.
TEST(ThinHollows, OnlyThinHollowsWithNothingInsideGo) {
  Mesh m;
  add_box(m, glm::vec3(-10.0f), glm::vec3(10.0f), false);
  add_box(m, {-4.0f, -4.0f, 1.0f}, {4.0f, 4.0f, 1.3f}, true);    // thin
  add_box(m, {2.0f, 2.0f, -6.0f}, {3.0f, 3.0f, -5.0f}, true);    // a voxel across
  add_box(m, {-6.0f, -6.0f, 5.0f}, {6.0f, 6.0f, 5.5f}, true);    // thin, round a speck
  add_box(m, {0.0f, 0.0f, 5.1f}, {0.2f, 0.2f, 5.3f}, false);     // the speck
  m.normals.assign(m.positions.size(), glm::vec3(0.0f, 0.0f, 1.0f));
  std::vector<glm::vec3> kept = m.positions;
  kept.erase(kept.begin() + 8, kept.begin() + 16);

  const FilledHollows filled = fill_thin_hollows(m, 1.0f);
  EXPECT_EQ(filled.hollows, 1u);
  EXPECT_NEAR(filled.volume, 8.0 * 8.0 * 0.3, 1e-3);
  EXPECT_EQ(m.positions, kept);
  EXPECT_EQ(m.normals.size(), kept.size());
  ASSERT_EQ(m.indices.size(), 4u * 36u);
  for (uint32_t i : m.indices) ASSERT_LT(i, m.positions.size());
  EXPECT_EQ(check_welded(m).inward_shells, 2u);
  EXPECT_EQ(count_open_edges(m), 0u);

  // At a finer voxel nothing here is thin.
  Mesh again;
  add_box(again, glm::vec3(-10.0f), glm::vec3(10.0f), false);
  add_box(again, {-4.0f, -4.0f, 1.0f}, {4.0f, 4.0f, 1.3f}, true);
  EXPECT_EQ(fill_thin_hollows(again, 0.3f).hollows, 0u);
  EXPECT_EQ(again.indices.size(), 2u * 36u);
}

}  // namespace
}  // namespace kvx
