#include <gtest/gtest.h>

#include "mesh/open_edges.h"

namespace kvx {
namespace {

Mesh with_indices(std::vector<uint32_t> idx) {
  Mesh m;
  m.positions.resize(8, glm::vec3(0.0f));
  m.indices = std::move(idx);
  return m;
}

TEST(OpenEdges, CountsEdgesNotSharedByExactlyTwoTriangles) {
  struct Case {
    const char* what;
    std::vector<uint32_t> indices;
    uint64_t open;
  } cases[] = {
      {"no triangles", {}, 0},
      {"one triangle", {0, 1, 2}, 3},
      {"two triangles sharing an edge", {0, 1, 2, 2, 1, 3}, 4},
      {"closed tetrahedron", {0, 2, 1, 0, 1, 3, 1, 2, 3, 0, 3, 2}, 0},
      {"trailing incomplete triangle ignored", {0, 2, 1, 0, 1, 3, 1, 2, 3, 0, 3, 2, 4, 5}, 0},
      {"edge shared by four triangles", {0, 1, 2, 1, 0, 3, 0, 1, 4, 1, 0, 5}, 9},
      {"same edge by index in both orders", {0, 1, 2, 1, 0, 2}, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(count_open_edges(with_indices(c.indices)), c.open) << c.what;
}

TEST(OpenEdges, VerticesAtOnePlaceDoNotCloseAnEdge) {
  // Two triangles along a seam whose vertices are duplicated: 6 open edges.
  Mesh m = with_indices({0, 1, 2, 3, 5, 4});
  m.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 0}, {1, 0, 0}, {1, -1, 0}};
  EXPECT_EQ(count_open_edges(m), 6u);
}

TEST(OpenEdges, LargeIndicesKeepTheirKeysApart) {
  const uint32_t big = 0xFFFFFFF0u;
  Mesh m = with_indices({big, big + 1, big + 2, big + 2, big + 1, 0});
  EXPECT_EQ(count_open_edges(m), 4u);
}

TEST(OpenEdges, WeldedCheckSeesTheMeshAsASlicerDoes) {
  // A closed tetrahedron whose vertex 0 is stored twice (4 is a copy at the
  // same place, −0 for +0): open by index, closed on welded positions.
  Mesh tet;
  tet.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {-0.0f, 0, 0}};
  tet.indices = {0, 2, 1, 4, 1, 3, 1, 2, 3, 0, 3, 2};
  EXPECT_EQ(count_open_edges(tet), 4u);
  WeldedCheck w = check_welded(tet);
  EXPECT_EQ(w.bad_edges, 0u);
  EXPECT_EQ(w.collapsed_triangles, 0u);

  // A triangle on two vertices at one place, and one on a line.
  Mesh flat;
  flat.positions = {{0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 1, 0}};
  flat.indices = {0, 1, 2, 0, 1, 3, 0, 1, 4};
  w = check_welded(flat);
  EXPECT_EQ(w.collapsed_triangles, 1u);
  EXPECT_EQ(w.zero_area_triangles, 2u);
  EXPECT_EQ(w.bad_edges, 4u);  // 0–1 joins the two kept triangles; their other four edges one each
}

// A closed tetrahedron wound outwards, and one far away wound the other way
// round (a hollow's wall seen from the solid around it).
TEST(OpenEdges, WeldedCheckCountsShellsAndHollows) {
  Mesh m;
  m.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {10, 0, 0}, {11, 0, 0}, {10, 1, 0}, {10, 0, 1}};
  m.indices = {0, 2, 1, 0, 1, 3, 1, 2, 3, 0, 3, 2, 4, 5, 6, 4, 7, 5, 5, 7, 6, 4, 6, 7};
  const WeldedCheck w = check_welded(m);
  EXPECT_EQ(w.bad_edges, 0u);
  EXPECT_EQ(w.misoriented_edges, 0u);
  EXPECT_EQ(w.shells, 2u);
  EXPECT_EQ(w.smallest_shell, 4u);
  EXPECT_EQ(w.inward_shells, 1u);
}

}  // namespace
}  // namespace kvx
