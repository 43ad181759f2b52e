// Closed meshes on every scene: the corpus (catalogue parts on their plates,
// the built-in scenes, random scenes snapped to the voxel) at the coarse export
// presets, as a slicer reads the file (vertices welded by position); the finer
// presets run in bench/mesh_bench --corpus. Then the faults the corpus found,
// each on a small fixture.
#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include <cstring>

#include <glm/geometric.hpp>

#include "demo/corpus.h"
#include "ir/compile.h"
#include "mesh/builder.h"
#include "mesh/mesh.h"
#include "mesh/open_edges.h"
#include "mesh/program_field.h"
#include "scene/factories.h"
#include "test_fields.h"

namespace kvx {
namespace {

constexpr uint32_t RANDOM_SCENES = 8;

double signed_volume(const Mesh& m) {
  double v = 0;
  for (size_t t = 0; t + 2 < m.indices.size(); t += 3) {
    const glm::dvec3 a = m.positions[m.indices[t]], b = m.positions[m.indices[t + 1]], c = m.positions[m.indices[t + 2]];
    v += glm::dot(a, glm::cross(b, c)) / 6.0;
  }
  return v;
}

// Closed, wound the same way throughout and outwards, no zero-area triangle.
void expect_closed(const Mesh& m) {
  const WeldedCheck w = check_welded(m);
  EXPECT_EQ(count_open_edges(m), 0u);
  EXPECT_EQ(w.bad_edges, 0u);
  EXPECT_EQ(w.zero_area_triangles, 0u);
  EXPECT_EQ(w.misoriented_edges, 0u);
  EXPECT_GE(w.shells, 1u);
  EXPECT_GT(signed_volume(m), 0.0);
}

Result<Mesh, MeshError> mesh_document(const Document& doc, float voxel) {
  auto program = compile_document(doc);
  if (!program.ok()) return err(MeshError::empty());
  ExportSettings settings;
  settings.voxel_size = voxel;
  MeshProgress progress;
  return build_mesh(*program, settings, progress);
}

bool same_bits(const Mesh& a, const Mesh& b) {
  auto eq = [](const auto& x, const auto& y) {
    return x.size() == y.size() && (x.empty() || std::memcmp(x.data(), y.data(), x.size() * sizeof(x[0])) == 0);
  };
  return eq(a.positions, b.positions) && eq(a.normals, b.normals) && eq(a.colors, b.colors) &&
         eq(a.materials, b.materials) && eq(a.indices, b.indices);
}

TEST(MeshCorpus, EveryMeshIsClosedAtTheCoarsePresets) {
  for (const float voxel : {CORPUS_VOXELS[0], CORPUS_VOXELS[1]}) {
    for (const CorpusScene& scene : mesh_corpus(voxel, RANDOM_SCENES)) {
      SCOPED_TRACE(scene.name + " at " + std::to_string(voxel) + " mm");
      auto m = mesh_document(scene.doc, voxel);
      ASSERT_TRUE(m.ok()) << m.error().message();
      expect_closed(*m);
    }
  }
}

TEST(MeshCorpus, OneThreadAndManyGiveTheSameBits) {
  const float voxel = CORPUS_VOXELS[0];
  for (const CorpusScene& scene : mesh_corpus(voxel, RANDOM_SCENES)) {
    SCOPED_TRACE(scene.name);
    std::optional<Result<Mesh, MeshError>> one, many;
    tbb::task_arena(1).execute([&] { one = mesh_document(scene.doc, voxel); });
    tbb::task_arena(4).execute([&] { many = mesh_document(scene.doc, voxel); });
    ASSERT_TRUE(one->ok() && many->ok());
    EXPECT_TRUE(same_bits(**one, **many));
  }
}

Result<Mesh, MeshError> mesh_doc_nodes(std::vector<Node> nodes, Document& doc, float voxel) {
  for (Node& n : nodes) doc.nodes.push_back(std::move(n));
  return mesh_document(doc, voxel);
}

// Solids that only touch, with the touching face on a grid plane: every corner
// there has distance 0 (outside), so the two sheets meet on the plane. Each
// solid is its own closed shell, not glued to the other along the plane.
TEST(MeshCorpus, SolidsTouchingOnAGridPlaneStayTwoClosedShells) {
  struct Case {
    const char* name;
    glm::vec3 second_at;
    uint64_t shells;
  } cases[] = {
      {"stacked", {0, 0, 4}, 2},
      {"side by side", {4, 0, 0}, 2},
      {"touching on an edge", {4, 0, 4}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Document doc;
    Node a = new_primitive_node(doc, Shape{Shape::Box{{4, 4, 4}}});
    Node b = new_primitive_node(doc, Shape{Shape::Box{{4, 4, 4}}});
    b.transform.translation = c.second_at;
    std::vector<Node> nodes;
    nodes.push_back(std::move(a));
    nodes.push_back(std::move(b));
    auto m = mesh_doc_nodes(std::move(nodes), doc, 1.0f);
    ASSERT_TRUE(m.ok());
    expect_closed(*m);
    EXPECT_EQ(check_welded(*m).shells, c.shells);
  }
}

// Solid that reaches past the grid (the scene box fell short) is closed by a
// cap on the grid's outer face, not left open.
TEST(MeshCorpus, SolidCutByTheGridIsCappedOnItsFace) {
  test::Sphere s;
  s.c = {0, 0, 0};
  s.r = 10;
  for (const Aabb box : {Aabb{{-10, -10, -4}, {10, 10, 10}}, Aabb{{-4, -4, -4}, {4, 4, 4}}}) {
    auto g = grid_for_box(box, 0.5f);
    ASSERT_TRUE(g.ok());
    MeshProgress progress;
    auto m = build_mesh_on_grid(s, *g, MeshFlags{}, progress);
    ASSERT_TRUE(m.ok());
    expect_closed(*m);
    EXPECT_EQ(check_welded(*m).shells, 1u);
  }
}

}  // namespace
}  // namespace kvx
