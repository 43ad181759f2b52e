// Closed meshes on every scene: the corpus (catalogue parts on their plates,
// the built-in scenes, random scenes snapped to the voxel) at the coarse export
// presets, as a slicer reads the file (vertices welded by position); the finer
// presets run in bench/mesh_bench --corpus. Then the faults the corpus found,
// each on a small fixture.
#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>

#include <glm/geometric.hpp>

#include "demo/corpus.h"
#include "ir/compile.h"
#include "mesh/builder.h"
#include "mesh/mesh.h"
#include "mesh/open_edges.h"
#include "mesh/program_field.h"
#include "mesh/weld.h"
#include "scene/factories.h"
#include "mesh_pieces.h"
#include "test_fields.h"

namespace kvx {
namespace {

using test::mesh_pieces;
using test::Piece;
using test::signed_volume;

constexpr uint32_t RANDOM_SCENES = 8;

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

// Pieces that lie wholly in the eight cells around one grid corner: a hollow
// or a speck the grid cannot show (vertices stay strictly inside their cells,
// so a piece around two or more corners reaches beyond those cells).
uint64_t single_corner_pieces(const Mesh& m, const VoxelGrid& g) {
  uint64_t n = 0;
  for (const Piece& p : mesh_pieces(m)) {
    bool around_one = true;
    for (int a = 0; a < 3; ++a) {
      const float k = std::round((0.5f * (p.lo[a] + p.hi[a]) - g.origin[a]) / g.voxel);
      const float c = k * g.voxel + g.origin[a];
      around_one = around_one && p.lo[a] > c - g.voxel && p.hi[a] < c + g.voxel;
    }
    n += around_one ? 1 : 0;
  }
  return n;
}

// Through programs cut down per block of bricks, or (reference) the whole
// program at every sample.
Result<Mesh, MeshError> mesh_document(const Document& doc, float voxel, bool reference = false) {
  auto program = compile_document(doc);
  if (!program.ok()) return err(MeshError::empty());
  ExportSettings settings;
  settings.voxel_size = voxel;
  MeshProgress progress;
  return reference ? build_mesh_reference(*program, settings, progress) : build_mesh(*program, settings, progress);
}

bool same_bits(const Mesh& a, const Mesh& b) {
  auto eq = [](const auto& x, const auto& y) {
    return x.size() == y.size() && (x.empty() || std::memcmp(x.data(), y.data(), x.size() * sizeof(x[0])) == 0);
  };
  return eq(a.positions, b.positions) && eq(a.normals, b.normals) && eq(a.colors, b.colors) &&
         eq(a.materials, b.materials) && eq(a.indices, b.indices);
}

// Closed, and no piece is a hollow or speck around a single grid corner. How
// many solid pieces a scene has is not known apart from the mesher (inset
// parts leave real hollows in their plates, and the random scenes' pieces
// overlap at random), so the count of pieces is not checked here; the
// fixtures below check it exactly.
TEST(MeshCorpus, EveryMeshIsClosedAtTheCoarsePresets) {
  for (const float voxel : {CORPUS_VOXELS[0], CORPUS_VOXELS[1]}) {
    for (const CorpusScene& scene : mesh_corpus(voxel, RANDOM_SCENES)) {
      SCOPED_TRACE(scene.name + " at " + std::to_string(voxel) + " mm");
      auto m = mesh_document(scene.doc, voxel);
      ASSERT_TRUE(m.ok()) << m.error().message();
      expect_closed(*m);
      auto program = compile_document(scene.doc);
      ASSERT_TRUE(program.ok());
      auto grid = grid_dims(*program, voxel);
      ASSERT_TRUE(grid.ok());
      EXPECT_EQ(single_corner_pieces(*m, *grid), 0u);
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

// Hollows and specks smaller than a cell around one grid corner: the grid
// cannot show them, and meshed as sampled each became a closed shell of its
// own, an inward-wound one for a hollow. A cutter that only touches the
// corner gives a distance of exactly 0 there. The corner takes its
// neighbours' side, and the mesh is the one without the feature, bit for
// bit. A hollow over two corners is shown and stays a shell of its own. The
// corner lies on a brick border, where its class depends on the neighbouring
// brick's samples.
TEST(MeshCorpus, FeaturesAroundOneGridCornerLeaveNoShellOfTheirOwn) {
  // A plate with a pocket open at the top: the features sit in the plate's
  // body under the pocket, or in the pocket's air, three cells from its walls.
  auto base = [] {
    Document doc;
    Node plate = new_primitive_node(doc, Shape{Shape::Box{{40, 40, 12}}});
    Node pocket = new_primitive_node(doc, Shape{Shape::Box{{20, 20, 8}}});
    pocket.transform.translation = {0, 0, 4};
    pocket.op = CsgOp::Subtract;
    doc.nodes.push_back(std::move(plate));
    doc.nodes.push_back(std::move(pocket));
    return doc;
  };
  const float voxel = 1.0f;
  Document plain_doc = base();
  auto plain_program = compile_document(plain_doc);
  ASSERT_TRUE(plain_program.ok());
  auto g = grid_dims(*plain_program, voxel);
  ASSERT_TRUE(g.ok());
  auto plain = mesh_document(plain_doc, voxel);
  ASSERT_TRUE(plain.ok());
  ASSERT_EQ(check_welded(*plain).shells, 1u);
  const uint32_t body_k = static_cast<uint32_t>(std::lround((-3.0f - g->origin.z) / voxel));
  const uint32_t air_k = static_cast<uint32_t>(std::lround((3.0f - g->origin.z) / voxel));

  enum class Kind { CutterTouching, Hollow, Speck, LongHollow };
  struct Case {
    const char* name;
    Kind kind;
    bool vanishes;
    uint64_t shells;
  } cases[] = {
      {"thin cutter touching the corner", Kind::CutterTouching, true, 1},
      {"hollow smaller than a cell", Kind::Hollow, true, 1},
      {"speck smaller than a cell", Kind::Speck, true, 1},
      {"hollow over two corners", Kind::LongHollow, false, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool in_air = c.kind == Kind::Speck;
    const uint32_t ck[3] = {BRICK_CELLS, BRICK_CELLS, in_air ? air_k : body_k};
    const glm::vec3 at = corner_position(*g, ck[0], ck[1], ck[2]);
    Document doc = base();
    Node f = c.kind == Kind::CutterTouching ? new_primitive_node(doc, Shape{Shape::Box{{0.5f, 0.4f, 0.4f}}})
             : c.kind == Kind::LongHollow   ? new_primitive_node(doc, Shape{Shape::Box{{1.5f, 0.4f, 0.4f}}})
                                            : new_primitive_node(doc, Shape{Shape::Sphere{0.3f}});
    // The cutter's −x face passes through the corner; the long hollow's
    // covers the corner and the next one along x.
    f.transform.translation = at + glm::vec3(c.kind == Kind::CutterTouching ? 0.25f
                                             : c.kind == Kind::LongHollow   ? 0.5f
                                                                            : 0.0f,
                                             0.0f, 0.0f);
    f.op = in_air ? CsgOp::Union : CsgOp::Subtract;
    doc.nodes.push_back(std::move(f));

    // The fixture is what it says: the corner on one side, its six neighbours
    // on the other.
    auto program = compile_document(doc);
    ASSERT_TRUE(program.ok());
    auto fg = grid_dims(*program, voxel);
    ASSERT_TRUE(fg.ok());
    ASSERT_EQ(fg->origin, g->origin);
    const float d = eval_distance(*program, at, 0.0f);
    if (c.kind == Kind::CutterTouching) {
      EXPECT_EQ(d, 0.0f);
    }
    EXPECT_EQ(d < 0.0f, in_air);
    for (int a = 0; a < 3; ++a)
      for (const int s : {-1, 1}) {
        uint32_t n[3] = {ck[0], ck[1], ck[2]};
        n[a] = static_cast<uint32_t>(static_cast<int>(n[a]) + s);
        const bool next_to_long = c.kind == Kind::LongHollow && a == 0 && s == 1;
        EXPECT_EQ(eval_distance(*program, corner_position(*g, n[0], n[1], n[2]), 0.0f) < 0.0f,
                  in_air == next_to_long);
      }

    for (const int threads : {1, 4}) {
      std::optional<Result<Mesh, MeshError>> m;
      tbb::task_arena(threads).execute([&] { m = mesh_document(doc, voxel); });
      ASSERT_TRUE(m->ok());
      expect_closed(**m);
      EXPECT_EQ(check_welded(**m).shells, c.shells);
      EXPECT_EQ(single_corner_pieces(**m, *g), 0u);
      EXPECT_EQ(same_bits(**m, *plain), c.vanishes);
    }
    auto reference = mesh_document(doc, voxel, true);
    ASSERT_TRUE(reference.ok());
    auto fast = mesh_document(doc, voxel);
    EXPECT_TRUE(same_bits(*reference, *fast));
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
