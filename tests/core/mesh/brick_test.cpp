#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "mesh/brick.h"
#include "test_fields.h"

namespace kvx {
namespace {

using test::Box;
using test::Plane;
using test::Sphere;

// One brick of 16³ unit cells from the origin.
VoxelGrid unit_grid(uint32_t n = 16) { return VoxelGrid{{0, 0, 0}, 1.0f, n, n, n}; }

const glm::vec3* vertex_of_cell(const BrickResult& r, uint32_t x, uint32_t y, uint32_t z) {
  int32_t i = r.cells[r.cell_index(x, y, z)];
  return i < 0 ? nullptr : &r.vertices[static_cast<size_t>(i)];
}

TEST(DualContouring, BoxCornerVertexSitsOnTheCorner) {
  Box box;
  box.c = {0.0f, 0.0f, 0.0f};
  box.half = {5.3f, 6.45f, 7.2f};  // upper corner (5.3, 6.45, 7.2) inside cell (13, 14, 15) of a shifted grid
  VoxelGrid g{{-8.0f, -8.0f, -8.0f}, 1.0f, 16, 16, 16};
  auto r = mesh_brick(box, g, brick_grid(g), 0, MeshFlags{true, false}, true);
  ASSERT_TRUE(r);
  const glm::vec3* v = vertex_of_cell(*r, 13, 14, 15);
  ASSERT_NE(v, nullptr);
  EXPECT_NEAR(v->x, 5.3f, 1e-4f);
  EXPECT_NEAR(v->y, 6.45f, 1e-4f);
  EXPECT_NEAR(v->z, 7.2f, 1e-4f);

  // The averaged vertex of the same cell rounds the corner off.
  auto avg = mesh_brick(box, g, brick_grid(g), 0, MeshFlags{false, false}, true);
  const glm::vec3* a = vertex_of_cell(*avg, 13, 14, 15);
  ASSERT_NE(a, nullptr);
  EXPECT_GT(glm::length(*a - glm::vec3(5.3f, 6.45f, 7.2f)), 0.1f);
}

TEST(DualContouring, VerticesStayInsideTheirCells) {
  // Three faces meet at their common corner.
  glm::vec3 pts[3] = {{0.5f, 0.0f, 0.0f}, {0.0f, 0.5f, 0.0f}, {0.0f, 0.0f, 0.5f}};
  glm::vec3 nrm[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  glm::vec3 v = qef_vertex(pts, nrm, 3);
  EXPECT_NEAR(v.x, 0.5f, 1e-6f);
  EXPECT_NEAR(v.y, 0.5f, 1e-6f);
  EXPECT_NEAR(v.z, 0.5f, 1e-6f);

  Box box;
  box.half = {4.5f, 4.5f, 4.5f};
  // The solve may land beyond a cell near edges; the vertex is clamped back.
  VoxelGrid g{{-9.0f, -9.0f, -9.0f}, 2.0f, 9, 9, 9};
  auto r = mesh_brick(box, g, brick_grid(g), 0, MeshFlags{true, false}, true);
  ASSERT_TRUE(r);
  for (uint32_t z = 0; z < 9; ++z)
    for (uint32_t y = 0; y < 9; ++y)
      for (uint32_t x = 0; x < 9; ++x) {
        const glm::vec3* v2 = vertex_of_cell(*r, x, y, z);
        if (!v2) continue;
        glm::vec3 lo = corner_position(g, x, y, z);
        EXPECT_TRUE(v2->x >= lo.x && v2->x <= lo.x + 2.0f && v2->y >= lo.y && v2->y <= lo.y + 2.0f &&
                    v2->z >= lo.z && v2->z <= lo.z + 2.0f);
      }
}

TEST(DualContouring, FlatSurfaceGivesTheMassPoint) {
  Plane plane;
  plane.n = glm::normalize(glm::vec3(0.3f, -0.2f, 1.0f));
  plane.offset = 8.3f;
  VoxelGrid g = unit_grid();
  auto r = mesh_brick(plane, g, brick_grid(g), 0, MeshFlags{true, false}, true);
  ASSERT_TRUE(r);
  int checked = 0;
  for (uint32_t z = 0; z < 16; ++z)
    for (uint32_t y = 0; y < 16; ++y)
      for (uint32_t x = 0; x < 16; ++x) {
        const glm::vec3* v = vertex_of_cell(*r, x, y, z);
        if (!v) continue;
        // Mean of the exact edge crossings of the cell.
        glm::vec3 lo = corner_position(g, x, y, z), sum{0.0f};
        int n = 0;
        for (const CellEdge& e : CELL_EDGES) {
          glm::vec3 pa = lo + corner_offset(e.a), pb = lo + corner_offset(e.b);
          float da = plane.distance(pa), db = plane.distance(pb);
          if ((da < 0) == (db < 0)) continue;
          sum += pa + (pb - pa) * (da / (da - db));
          ++n;
        }
        glm::vec3 m = sum / static_cast<float>(n);
        EXPECT_NEAR(v->x, m.x, 1e-4f);
        EXPECT_NEAR(v->y, m.y, 1e-4f);
        EXPECT_NEAR(v->z, m.z, 1e-4f);
        EXPECT_NEAR(plane.distance(*v), 0.0f, 1e-4f);
        ++checked;
      }
  EXPECT_GT(checked, 100);
}

TEST(BrickMesher, UniformBricksGiveNothingEvenWhenForced) {
  VoxelGrid g = unit_grid();
  Sphere far;
  far.c = {100, 100, 100};
  far.r = 1;
  BrickCounters k;
  EXPECT_FALSE(mesh_brick(far, g, brick_grid(g), 0, MeshFlags{}, true, &k));
  EXPECT_FALSE(k.skipped);
  EXPECT_EQ(k.evaluations, 17u * 17u * 17u);
  Sphere all_inside;
  all_inside.c = {8, 8, 8};
  all_inside.r = 100;
  EXPECT_FALSE(mesh_brick(all_inside, g, brick_grid(g), 0, MeshFlags{}, true));

  BrickCounters skip;
  EXPECT_FALSE(mesh_brick(far, g, brick_grid(g), 0, MeshFlags{}, false, &skip));
  EXPECT_TRUE(skip.skipped);
  EXPECT_EQ(skip.evaluations, 1u);
}

struct NanField {
  float distance(const glm::vec3&) const { return std::numeric_limits<float>::quiet_NaN(); }
};

TEST(BrickMesher, NanCentreKeepsTheBrickAndNanCornersAreOutside) {
  VoxelGrid g = unit_grid(4);
  BrickCounters k;
  EXPECT_FALSE(mesh_brick(NanField{}, g, brick_grid(g), 0, MeshFlags{}, false, &k));
  EXPECT_FALSE(k.skipped);
  EXPECT_EQ(k.evaluations, 1u + 5u * 5u * 5u);

  // Inside below x = 2.5, NaN above: the NaN corners are outside, so the cells
  // at x = 2 hold the surface, and dual-contouring vertices stay in their cells.
  struct HalfNan {
    float distance(const glm::vec3& p) const { return p.x > 2.5f ? std::numeric_limits<float>::quiet_NaN() : -1.0f; }
  };
  auto r = mesh_brick(HalfNan{}, g, brick_grid(g), 0, MeshFlags{}, false);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->vertices.size(), 16u);
  for (uint32_t z = 0; z < 4; ++z)
    for (uint32_t y = 0; y < 4; ++y) {
      const glm::vec3* v = vertex_of_cell(*r, 2, y, z);
      ASSERT_NE(v, nullptr);
      EXPECT_TRUE(v->x >= 2.0f && v->x <= 3.0f && v->y >= y && v->y <= y + 1.0f && v->z >= z && v->z <= z + 1.0f)
          << v->x << " " << v->y << " " << v->z;
    }
}

TEST(BrickMesher, SingleInsideCornerAveragesThreeEdgePoints) {
  // A thin rod over corners (1, 1, 1) and (1, 1, 2): of cell (0, 0, 0) only
  // corner 7 is inside. (A sphere around the corner alone would be a speck
  // the grid cannot show.)
  test::TwoBalls s;
  s.a = {1.0f, 1.0f, 1.0f};
  s.b = {1.0f, 1.0f, 2.0f};
  VoxelGrid g{{0, 0, 0}, 1.0f, 2, 2, 3};
  auto r = mesh_brick(s, g, brick_grid(g), 0, MeshFlags{false, false}, true);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->vertices.size(), 12u);  // the twelve cells around the two corners
  // Cell (0, 0, 0) has its corner 7 inside; crossings at 0.6 along three edges.
  const glm::vec3* v = vertex_of_cell(*r, 0, 0, 0);
  ASSERT_NE(v, nullptr);
  // Mean of (0.6,1,1), (1,0.6,1), (1,1,0.6) with t from the linear interpolation.
  float d_in = s.distance({1, 1, 1}), d_out = s.distance({0, 1, 1});
  float t = d_out / (d_out - d_in);
  float expect_xy = (t + 1.0f + 1.0f) / 3.0f;
  EXPECT_NEAR(v->x, expect_xy, 1e-6f);
  EXPECT_NEAR(v->y, expect_xy, 1e-6f);
  EXPECT_NEAR(v->z, expect_xy, 1e-6f);
}

TEST(BrickMesher, ProjectionPullsAveragedVerticesOntoTheSurface) {
  Sphere s;
  s.c = {8.1f, 7.9f, 8.05f};
  s.r = 5.3f;
  VoxelGrid g = unit_grid();
  auto plain = mesh_brick(s, g, brick_grid(g), 0, MeshFlags{false, false}, true);
  BrickCounters k;
  auto proj = mesh_brick(s, g, brick_grid(g), 0, MeshFlags{false, true}, true, &k);
  ASSERT_TRUE(plain && proj);
  ASSERT_EQ(plain->vertices.size(), proj->vertices.size());
  float worst_plain = 0, worst_proj = 0;
  for (size_t i = 0; i < plain->vertices.size(); ++i) {
    worst_plain = std::fmax(worst_plain, std::fabs(s.distance(plain->vertices[i])));
    worst_proj = std::fmax(worst_proj, std::fabs(s.distance(proj->vertices[i])));
  }
  // Vertices whose nearest surface point lies beyond their cell stay clamped.
  EXPECT_GT(worst_plain, 0.02f);
  EXPECT_LT(worst_proj, 0.01f);
  EXPECT_LT(worst_proj, worst_plain / 4);
  // Two Newton steps of five evaluations per vertex, always both.
  EXPECT_EQ(k.evaluations, 17u * 17u * 17u + 10u * proj->vertices.size());
}

TEST(BrickMesher, LastBrickOfA37CellAxis) {
  Plane plane;
  plane.n = {1, 0, 0};
  plane.offset = 34.5f;
  VoxelGrid g{{0, 0, 0}, 1.0f, 37, 4, 4};
  auto r = mesh_brick(plane, g, brick_grid(g), 2, MeshFlags{}, true);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->size[0], 5u);
  EXPECT_EQ(r->first_cell[0], 32u);
  EXPECT_EQ(r->samples.size(), 6u * 5u * 5u);
  EXPECT_EQ(r->cells.size(), 5u * 4u * 4u);
  EXPECT_EQ(r->vertices.size(), 16u);  // the cells x = 34 (local 2)
  EXPECT_NE(vertex_of_cell(*r, 2, 3, 3), nullptr);
  EXPECT_EQ(r->samples[r->corner_index(5, 0, 0)], plane.distance({37, 0, 0}));
}

// Every cell with several pieces of surface, for every way its alternating
// faces can be joined: each pair of pieces gets a plane, each piece's centre
// lies well inside its side, and (but for the interlocking configurations)
// each crossing edge of a piece lies on its side, touching the plane at one
// end at most, so points kept off the edge's ends keep off the plane.
TEST(DualContouring, PiecesOfACellKeepToRegionsThatNeverMeet) {
  int cells = 0, interlocking = 0;
  for (int mask = 0; mask < 256; ++mask) {
    const uint8_t m = static_cast<uint8_t>(mask);
    int alternating[6], na = 0;
    for (int f = 0; f < 6; ++f) {
      const uint8_t* c = CELL_FACES[f].corner;
      const bool i0 = (m >> c[0]) & 1, i1 = (m >> c[1]) & 1, i2 = (m >> c[2]) & 1, i3 = (m >> c[3]) & 1;
      if (i0 == i2 && i1 == i3 && i0 != i1) alternating[na++] = f;
    }
    for (int choice = 0; choice < (1 << na); ++choice) {
      uint8_t joins = 0;
      for (int k = 0; k < na; ++k)
        if ((choice >> k) & 1) joins |= static_cast<uint8_t>(1u << alternating[k]);
      int8_t comp[12];
      const int pieces = cell_components(m, joins, comp);
      if (pieces < 2) continue;
      ++cells;
      PieceRegions r;
      piece_regions(m, joins, r);
      ASSERT_EQ(r.pieces, pieces);
      bool apart = true;
      for (int p = 0; p < pieces; ++p) {
        ASSERT_EQ(r.planes[p], pieces - 1) << mask << " " << int{joins};
        for (int k = 0; k < r.planes[p]; ++k) {
          EXPECT_LE(r.plane[p][k].at(r.centre[p]), -0.25f) << mask << " " << int{joins};
          for (int e = 0; e < 12; ++e) {
            if (comp[e] != p) continue;
            const float a = r.plane[p][k].at(corner_offset(CELL_EDGES[e].a)),
                        b = r.plane[p][k].at(corner_offset(CELL_EDGES[e].b));
            apart = apart && a <= 0.0f && b <= 0.0f && (a < 0.0f || b < 0.0f);
          }
        }
      }
      // Four corners of one side on a tetrahedron, two pairs of them joined
      // across opposite faces.
      const bool tetrahedral = mask == 0x69 || mask == 0x96;
      if (!apart) {
        ++interlocking;
        EXPECT_TRUE(tetrahedral) << mask << " " << int{joins};
      }
    }
  }
  EXPECT_EQ(cells, 316);
  EXPECT_EQ(interlocking, 12);
}

// A point pulled into a region moves towards the centre just far enough.
TEST(DualContouring, PullInsideStopsAtTheMargin) {
  const CellPlane planes[2] = {{{1, 1, 1}, 1.5f}, {{-1, 0, 0}, 0.0f}};
  const glm::vec3 c{0.2f, 0.2f, 0.2f};
  EXPECT_EQ(pull_inside(glm::vec3(0.3f, 0.3f, 0.3f), c, planes, 2, 0.01f), glm::vec3(0.3f, 0.3f, 0.3f));
  const glm::vec3 p = pull_inside(glm::vec3(0.9f, 0.9f, 0.9f), c, planes, 2, 0.01f);
  EXPECT_NEAR(planes[0].at(p), -0.01f, 1e-5f);
  EXPECT_NEAR(p.x, p.y, 1e-6f);
}

TEST(TetraNormal, UnnormalisableGradientGivesUp) {
  EXPECT_EQ(tetra_normal_from(1, 1, 1, 1), glm::vec3(0, 0, 1));
  float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(tetra_normal_from(nan, 0, 0, 0), glm::vec3(0, 0, 1));
  float inf = std::numeric_limits<float>::infinity();
  EXPECT_EQ(tetra_normal_from(inf, 0, 0, 0), glm::vec3(0, 0, 1));
  glm::vec3 n = tetra_normal_from(1, -1, -1, 1);  // pure +x
  EXPECT_EQ(n, glm::vec3(1, 0, 0));
}

}  // namespace
}  // namespace kvx
