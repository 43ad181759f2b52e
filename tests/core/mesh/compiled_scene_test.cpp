// The mesher on compiled documents: the interpreter's distance-only path, the
// per-vertex attributes, and the errors of empty or oversized scenes.
#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include <cmath>

#include <glm/geometric.hpp>

#include "eval/eval.h"
#include "ir/compile.h"
#include "mesh/open_edges.h"
#include "mesh/program_field.h"
#include "parts/parts.h"
#include "scene/factories.h"
#include "core/eval/compiled_scenes.h"
#include "core/ir/scene_builder.h"
#include "test_fields.h"

namespace kvx {
namespace {

Program compile(const Document& doc) {
  auto p = compile_document(doc);
  EXPECT_TRUE(p.ok());
  return std::move(p).value();
}

Document sphere_document() {
  Document doc;
  Node n = new_primitive_node(doc, Shape{Shape::Sphere{10}});
  n.transform.translation = {1, 2, 3};
  n.color = {0.2f, 0.5f, 0.9f};
  n.material.metallic = 0.7f;
  n.material.roughness = 0.2f;
  n.material.translucency = 0.3f;
  n.material.transparency = 0.6f;
  n.material.emission = 1.5f;
  doc.nodes.push_back(std::move(n));
  return doc;
}

// Distances from full evaluations: what the distance-only path must equal.
struct FullEvaluationField {
  const Program* program;
  float attribute_floor;
  float distance(const glm::vec3& p) const { return eval_floor(*program, p, 0.0f).d; }
  float distance_within(const glm::vec3& p, float floor) const { return eval_floor(*program, p, floor).d; }
  VertexAttributes attributes(const glm::vec3& p, float e) const {
    return ProgramField{program, attribute_floor}.attributes(p, e);
  }
};

TEST(MeshCompiledScene, SphereWithItsColourAndMaterial) {
  Program program = compile(sphere_document());
  ExportSettings settings;
  settings.voxel_size = 0.3f;
  MeshProgress progress;
  auto m = build_mesh(program, settings, progress);
  ASSERT_TRUE(m.ok()) << m.error().message();
  EXPECT_EQ(count_open_edges(*m), 0u);
  EXPECT_EQ(m->indices.size() % 6, 0u);
  EXPECT_EQ(progress.done.load(), progress.total.load());
  double volume = 0;
  for (size_t t = 0; t < m->indices.size(); t += 3) {
    glm::dvec3 a = m->positions[m->indices[t]], b = m->positions[m->indices[t + 1]],
               c = m->positions[m->indices[t + 2]];
    volume += glm::dot(a, glm::cross(b, c)) / 6.0;
  }
  EXPECT_NEAR(volume, 4.0 / 3.0 * M_PI * 1000.0, 4.0 * M_PI * 100.0 * 0.3 * 0.05);
  const glm::vec3 centre{1, 2, 3};
  for (size_t i = 0; i < m->positions.size(); ++i) {
    EXPECT_NEAR(glm::length(m->positions[i] - centre), 10.0f, 0.01f);
    // Where the sphere touches its culling box, normal samples beyond the box
    // read the box distance: a few degrees off there.
    EXPECT_GT(glm::dot(m->normals[i], glm::normalize(m->positions[i] - centre)), 0.99f);
    // Also at vertices a hair outside the sphere's culling box.
    EXPECT_EQ(m->colors[i], glm::vec3(0.2f, 0.5f, 0.9f));
    // Transmission is the larger of translucency and transparency.
    EXPECT_EQ(m->materials[i], glm::vec4(0.7f, 0.2f, 0.6f, 1.5f));
  }
}

// Two spheres of radius 5 at x = ±5, the second unioned with a 10 mm
// chamfer: the flat cut between them tops at 5·√3 = 8.66 mm, half the blend
// past the spheres. The export keeps that top at top level and in a group
// (whose box must reach that far, or culling flattens it).
TEST(MeshCompiledScene, AChamferedUnionKeepsItsTopInTheExport) {
  for (const bool grouped : {false, true}) {
    SCOPED_TRACE(grouped ? "in a group" : "at top level");
    Document doc;
    Node a = new_primitive_node(doc, Shape{Shape::Sphere{5}});
    a.transform.translation = {-5, 0, 0};
    Node b = new_primitive_node(doc, Shape{Shape::Sphere{5}});
    b.transform.translation = {5, 0, 0};
    b.blend = 10;
    b.blend_mode = BlendMode::Chamfer;
    if (grouped) {
      Node g = new_group_node(doc);
      g.children()->push_back(std::move(a));
      g.children()->push_back(std::move(b));
      doc.nodes.push_back(std::move(g));
    } else {
      doc.nodes.push_back(std::move(a));
      doc.nodes.push_back(std::move(b));
    }
    const Program program = compile(doc);
    ExportSettings settings;
    settings.voxel_size = 0.3f;
    MeshProgress progress;
    auto m = build_mesh(program, settings, progress);
    ASSERT_TRUE(m.ok()) << m.error().message();
    float top = -1e9f;
    for (const glm::vec3& v : m->positions) top = std::fmax(top, v.z);
    EXPECT_GE(top, 8.6f);
    EXPECT_LE(top, 8.7f);
    EXPECT_EQ(count_open_edges(*m), 0u);
  }
}

double signed_volume(const Mesh& m) {
  double volume = 0;
  for (size_t t = 0; t + 2 < m.indices.size(); t += 3) {
    const glm::dvec3 a = m.positions[m.indices[t]], b = m.positions[m.indices[t + 1]], c = m.positions[m.indices[t + 2]];
    volume += glm::dot(a, glm::cross(b, c)) / 6.0;
  }
  return volume;
}

// Hollowing an enclosure that carries catalogue parts: a switch bank dropped
// on the top of a box in a group shelled 2 mm. The export holds the walls
// its program defines, the same volume as the program's with every bound
// removed, with the pocket's floor the shell's 2 mm thick.
TEST(MeshCompiledScene, AShelledEnclosureExportsTheWallsItsProgramDefines) {
  Document doc;
  Node enclosure = new_group_node(doc);
  enclosure.modifiers.shell = 2;
  enclosure.children()->push_back(new_primitive_node(doc, Shape{Shape::Box{{60, 40, 20}}}));
  Node bank = new_instance_node(doc, insert_part(doc, "triple_tactile_btns").component);
  bank.transform = surface_frame({0, 0, 10}, {0, 0, 1});
  bank.op = CsgOp::Inset;
  enclosure.children()->push_back(std::move(bank));
  doc.nodes.push_back(std::move(enclosure));
  const Program program = compile(doc);
  const Program unbounded = test::without_bounds(program);
  ExportSettings settings;
  settings.voxel_size = 0.3f;
  MeshProgress progress, unbounded_progress;
  auto m = build_mesh(program, settings, progress);
  auto whole = build_mesh(unbounded, settings, unbounded_progress);
  ASSERT_TRUE(m.ok() && whole.ok());
  EXPECT_EQ(count_open_edges(*m), 0u);
  const double v = signed_volume(*m), w = signed_volume(*whole);
  EXPECT_NEAR(v, w, 0.0005 * w);
  // The pocket's floor along its axis, under the button's slit: solid from
  // 6.45 down to 4.45.
  for (float z = 4.55f; z < 6.4f; z += 0.1f) EXPECT_LT(eval_distance(program, {0, 0, z}, 0.0f), 0.0f) << z;
  EXPECT_GT(eval_distance(program, {0, 0, 6.5f}, 0.0f), 0.0f);
  EXPECT_GT(eval_distance(program, {0, 0, 4.35f}, 0.0f), 0.0f);
}

// The fast path (distance-only runs of programs cut down per block, brick
// and leaf, leaves skipped on bounds) against full evaluations of the whole
// program everywhere: the same bits, on one thread and on all.
TEST(MeshCompiledScene, FastPathGivesTheBitsOfFullEvaluations) {
  struct Case {
    const char* name;
    Document doc;
    float voxel;
  };
  const Case cases[] = {{"start-up", default_scene(), 0.5f},
                        {"textured", test::textured_document(), 0.15f},
                        {"arrays", test::arrays_document(), 0.3f},
                        {"inset", test::inset_document(), 0.4f},
                        {"media", test::media_document(), 0.25f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Program program = compile(c.doc);
    auto grid = grid_dims(program, c.voxel);
    ASSERT_TRUE(grid.ok());
    Result<Mesh, MeshError> single = err(MeshError::empty()), many = err(MeshError::empty()),
                            full = err(MeshError::empty());
    tbb::task_arena one(1);
    one.execute([&] {
      MeshProgress p;
      single = build_mesh_on_grid(ProgramField{&program, 1.0f}, *grid, MeshFlags{}, p);
    });
    MeshProgress p, q;
    many = build_mesh_on_grid(ProgramField{&program, 1.0f}, *grid, MeshFlags{}, p);
    full = build_mesh_on_grid(FullEvaluationField{&program, 1.0f}, *grid, MeshFlags{}, q);
    ASSERT_TRUE(single.ok() && many.ok() && full.ok());
    EXPECT_TRUE(test::same_bits(*single, *full));
    EXPECT_TRUE(test::same_bits(*many, *full));
    EXPECT_EQ(count_open_edges(*many), 0u);
    EXPECT_GT(many->triangle_count(), 2000u);
  }
}

TEST(MeshCompiledScene, EmptyAndOversizedScenesFailBeforeAnyWork) {
  MeshProgress progress;
  progress.done = 7;
  ExportSettings settings;
  auto empty = build_mesh(compile(Document{}), settings, progress);
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error().message(), "the scene is empty");

  Document half_space;
  half_space.nodes.push_back(new_primitive_node(half_space, Shape{Shape::Plane{}}));
  auto plane = build_mesh(compile(half_space), settings, progress);
  ASSERT_FALSE(plane.ok());
  EXPECT_EQ(plane.error(), MeshError::empty());

  settings.voxel_size = 0.001f;
  auto huge = build_mesh(compile(sphere_document()), settings, progress);
  ASSERT_FALSE(huge.ok());
  EXPECT_EQ(huge.error().kind, MeshError::Kind::TooLarge);
  EXPECT_EQ(huge.error().message(),
            "grid of 20004×20004×20004 voxels is too large (max 4096 per axis) – increase the voxel size");
  EXPECT_EQ(progress.done.load(), 7u);
  EXPECT_EQ(progress.total.load(), 0u);
}

TEST(MeshCompiledScene, CancelledRunSaysSo) {
  MeshProgress progress;
  progress.cancel = true;
  ExportSettings settings;
  auto m = build_mesh(compile(default_scene()), settings, progress);
  ASSERT_FALSE(m.ok());
  EXPECT_EQ(m.error().message(), "cancelled");
}

}  // namespace
}  // namespace kvx
