#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include <cmath>
#include <thread>

#include "mesh/builder.h"
#include "mesh/open_edges.h"
#include "mesh/winding.h"
#include "test_fields.h"

namespace kvx {
namespace {

using test::Box;
using test::Sphere;

template <class F>
Result<Mesh, MeshError> mesh_field(const F& f, const Aabb& box, float voxel, MeshFlags flags = {},
                                   MeshProgress* progress = nullptr, MeshStats* stats = nullptr) {
  auto g = grid_for_box(box, voxel);
  if (!g.ok()) return err(g.error());
  MeshProgress local;
  return build_mesh_on_grid(f, *g, flags, progress ? *progress : local, stats);
}

// Signed volume by the divergence theorem; positive for outward winding.
double mesh_volume(const Mesh& m) {
  double v = 0;
  for (size_t t = 0; t + 2 < m.indices.size(); t += 3) {
    glm::dvec3 a = m.positions[m.indices[t]], b = m.positions[m.indices[t + 1]], c = m.positions[m.indices[t + 2]];
    v += glm::dot(a, glm::cross(b, c)) / 6.0;
  }
  return v;
}

void expect_invariants(const Mesh& m) {
  EXPECT_EQ(m.indices.size() % 6, 0u);
  EXPECT_EQ(m.normals.size(), m.positions.size());
  EXPECT_EQ(m.colors.size(), m.positions.size());
  EXPECT_EQ(m.materials.size(), m.positions.size());
  for (uint32_t i : m.indices) ASSERT_LT(i, m.positions.size());
}

Sphere sphere10() {
  Sphere s;
  s.c = {0.3f, -0.2f, 0.1f};
  s.r = 10.0f;
  return s;
}
Aabb box_of(const Sphere& s) { return {s.c - s.r, s.c + s.r}; }

TEST(BuildMesh, SphereIsWatertightWithTheRightVolume) {
  Sphere s = sphere10();
  MeshProgress progress;
  MeshStats stats;
  auto m = mesh_field(s, box_of(s), 0.3f, MeshFlags{}, &progress, &stats);
  ASSERT_TRUE(m.ok()) << m.error().message();
  expect_invariants(*m);
  EXPECT_EQ(count_open_edges(*m), 0u);
  const double exact = 4.0 / 3.0 * M_PI * 1000.0;
  // Vertices sit on the surface up to a small part of a voxel: the volume is
  // off by much less than area × voxel.
  EXPECT_NEAR(mesh_volume(*m), exact, 4.0 * M_PI * 100.0 * 0.3 * 0.05);
  for (size_t i = 0; i < m->positions.size(); ++i) {
    EXPECT_NEAR(s.distance(m->positions[i]), 0.0f, 0.01f);
    glm::vec3 out = glm::normalize(m->positions[i] - s.c);
    EXPECT_GT(glm::dot(m->normals[i], out), 0.999f);
  }
  // 71 cells per axis: 5 × 5 × 5 bricks; the inside and the far corners are skipped.
  EXPECT_EQ(stats.bricks, 125u);
  EXPECT_GT(stats.bricks_skipped, 0u);
  EXPECT_EQ(progress.total.load(), 251u);
  EXPECT_EQ(progress.done.load(), 251u);
}

template <class F>
void expect_same_bits_on_any_thread_count(const F& f, const Aabb& box, MeshFlags flags) {
  Result<Mesh, MeshError> one = err(MeshError::empty()), many = err(MeshError::empty());
  tbb::task_arena single(1);
  single.execute([&] { one = mesh_field(f, box, 0.3f, flags); });
  tbb::task_arena wide(std::max(4u, std::thread::hardware_concurrency()));
  wide.execute([&] { many = mesh_field(f, box, 0.3f, flags); });
  ASSERT_TRUE(one.ok() && many.ok());
  EXPECT_TRUE(test::same_bits(*one, *many));
  EXPECT_EQ(count_open_edges(*one), 0u);
}

TEST(BuildMesh, SameBitsForOneAndManyThreads) {
  Sphere s = sphere10();
  for (MeshFlags flags : {MeshFlags{true, false}, MeshFlags{false, true}})
    expect_same_bits_on_any_thread_count(s, box_of(s), flags);
  // Also when re-runs fill in bricks the skip test dropped.
  test::Overstated<Sphere> over;
  over.inner = s;
  expect_same_bits_on_any_thread_count(over, box_of(s), MeshFlags{});
}

TEST(BuildMesh, CubeTrianglesFaceOutwards) {
  Box box;
  box.c = {1.0f, 2.0f, 3.0f};
  box.half = {4.1f, 3.3f, 2.7f};
  auto m = mesh_field(box, Aabb{box.c - box.half, box.c + box.half}, 0.25f);
  ASSERT_TRUE(m.ok());
  expect_invariants(*m);
  EXPECT_EQ(count_open_edges(*m), 0u);
  size_t outward = 0, tris = m->indices.size() / 3;
  for (size_t t = 0; t < tris; ++t) {
    glm::vec3 a = m->positions[m->indices[3 * t]], b = m->positions[m->indices[3 * t + 1]],
              c = m->positions[m->indices[3 * t + 2]];
    glm::vec3 n = glm::cross(b - a, c - a);
    glm::vec3 centroid = (a + b + c) / 3.0f;
    if (glm::dot(n, centroid - box.c) > 0) ++outward;
  }
  EXPECT_EQ(outward, tris);
  // Sharp edges survive: the volume is the box's to a fraction of a percent.
  EXPECT_NEAR(mesh_volume(*m), 8.0 * 4.1 * 3.3 * 2.7, 0.002 * 8.0 * 4.1 * 3.3 * 2.7);
}

TEST(BuildMesh, QuadSplitTakesTheShorterDiagonalAndAOnATie) {
  // A flat surface on a grid of whole millimetres: every quad of the plane
  // is an exact square, so both diagonals tie and each quad splits along a–c.
  // (The half-space reaches past the grid; its caps on the grid's faces are
  // left out.)
  test::Plane flat;
  flat.offset = 3.5f;
  auto flat_mesh = mesh_field(flat, Aabb{{0, 0, 0}, {20, 20, 7}}, 1.0f);
  ASSERT_TRUE(flat_mesh.ok());
  const auto& fi = flat_mesh->indices;
  size_t flat_quads = 0;
  for (size_t q = 0; q < fi.size(); q += 6) {
    bool on_plane = true;
    for (int k = 0; k < 6; ++k) on_plane = on_plane && flat_mesh->positions[fi[q + k]].z == 3.5f;
    if (!on_plane) continue;
    ++flat_quads;
    ASSERT_EQ(fi[q], fi[q + 3]);      // (a, P, c), (a, c, Q)
    ASSERT_EQ(fi[q + 2], fi[q + 4]);
  }
  EXPECT_GT(flat_quads, 300u);
  // A sphere has both kinds; the split edge is never the longer diagonal.
  Sphere s = sphere10();
  auto m = mesh_field(s, box_of(s), 0.3f);
  ASSERT_TRUE(m.ok());
  size_t along_bd = 0;
  const auto& idx = m->indices;
  auto pos = [&](size_t k) { return m->positions[idx[k]]; };
  for (size_t q = 0; q < idx.size(); q += 6) {
    if (idx[q + 1] == idx[q + 3] && idx[q + 2] == idx[q + 5]) {
      ++along_bd;  // (a, P, Q), (P, c, Q): P–Q is the b–d diagonal, a and c the others
      EXPECT_LT(glm::length(pos(q + 1) - pos(q + 2)), glm::length(pos(q) - pos(q + 4)));
    } else {
      ASSERT_EQ(idx[q], idx[q + 3]);
      EXPECT_LE(glm::length(pos(q) - pos(q + 2)), glm::length(pos(q + 1) - pos(q + 5)) * 1.000001f);
    }
  }
  EXPECT_GT(along_bd, 0u);
  EXPECT_LT(along_bd, idx.size() / 6);
}

TEST(BuildMesh, RerunsCloseHolesLeftByTheSkipTest) {
  test::Overstated<Sphere> f;
  f.inner = sphere10();
  f.factor = 8.0f;
  MeshStats stats;
  auto m = mesh_field(f, box_of(f.inner), 0.3f, MeshFlags{}, nullptr, &stats);
  ASSERT_TRUE(m.ok());
  EXPECT_GT(stats.bricks_rerun, 0u);
  EXPECT_EQ(count_open_edges(*m), 0u);
  MeshStats exact_stats;
  auto exact = mesh_field(f.inner, box_of(f.inner), 0.3f, MeshFlags{}, nullptr, &exact_stats);
  EXPECT_EQ(m->indices.size(), exact->indices.size());
}

TEST(BuildMesh, OneBrickGridCountsThreeSteps) {
  Sphere s;
  s.r = 1.0f;
  MeshProgress p;
  auto m = mesh_field(s, box_of(s), 0.5f, MeshFlags{}, &p);
  ASSERT_TRUE(m.ok());
  EXPECT_EQ(p.total.load(), 3u);
  EXPECT_EQ(p.done.load(), 3u);
  EXPECT_EQ(count_open_edges(*m), 0u);
}

TEST(BuildMesh, NoSurfaceIsAFailure) {
  // A sphere far smaller than a voxel: no corner is inside.
  Sphere s;
  s.c = {0.5f, 0.5f, 0.5f};
  s.r = 0.01f;
  Aabb box{{0.49f, 0.49f, 0.49f}, {0.51f, 0.51f, 0.51f}};
  auto m = mesh_field(s, box, 1.0f);
  ASSERT_FALSE(m.ok());
  EXPECT_EQ(m.error(), MeshError::no_surface());
}

TEST(BuildMesh, CancelBeforeStartStillCountsEveryBrick) {
  Sphere s = sphere10();
  MeshProgress p;
  p.cancel = true;
  auto m = mesh_field(s, box_of(s), 0.3f, MeshFlags{}, &p);
  ASSERT_FALSE(m.ok());
  EXPECT_EQ(m.error().message(), "cancelled");
  EXPECT_EQ(p.done.load(), 125u);
  EXPECT_EQ(p.total.load(), 251u);
}

TEST(BuildMesh, CancelDuringTheFirstPass) {
  MeshProgress p;
  std::atomic<uint64_t> count{0};
  test::CancelAfter<Sphere> f;
  f.inner = sphere10();
  f.cancel = &p.cancel;
  f.count = &count;
  f.limit = 20000;
  auto m = mesh_field(f, box_of(f.inner), 0.3f, MeshFlags{}, &p);
  ASSERT_FALSE(m.ok());
  EXPECT_EQ(m.error(), MeshError::cancelled());
  EXPECT_EQ(p.done.load(), 125u);
  // Far fewer evaluations than a full run.
  EXPECT_LT(count.load(), 200000u);
}

TEST(BuildMesh, CancelDuringAttributesStillReturnsTheMesh) {
  std::atomic<uint64_t> count{0};
  test::CancelAfter<Sphere> f;
  f.inner = sphere10();
  f.count = &count;
  f.limit = ~uint64_t{0};
  MeshProgress first;
  f.cancel = &first.cancel;
  auto full = mesh_field(f, box_of(f.inner), 0.3f, MeshFlags{}, &first);
  ASSERT_TRUE(full.ok());
  // The test field's attributes take four evaluations per vertex, all after
  // the brick passes: raise cancel on the first of them.
  const uint64_t brick_evaluations = count.load() - 4 * full->positions.size();
  MeshProgress late;
  f.cancel = &late.cancel;
  f.limit = brick_evaluations + 1;
  count = 0;
  auto m = mesh_field(f, box_of(f.inner), 0.3f, MeshFlags{}, &late);
  ASSERT_TRUE(m.ok());
  EXPECT_TRUE(late.cancel.load());
  EXPECT_EQ(late.done.load(), late.total.load());
  EXPECT_TRUE(test::same_bits(*m, *full));
}

// Meshes on the unit grid of 16³ cells from the origin, on one thread or many.
template <class F>
Result<Mesh, MeshError> mesh_unit_grid(const F& f, int threads = 0) {
  const VoxelGrid g{{0, 0, 0}, 1.0f, 16, 16, 16};
  MeshProgress p;
  if (threads == 0) return build_mesh_on_grid(f, g, MeshFlags{}, p);
  Result<Mesh, MeshError> out = err(MeshError::empty());
  tbb::task_arena arena(threads);
  arena.execute([&] { out = build_mesh_on_grid(f, g, MeshFlags{}, p); });
  return out;
}

// Closed as an STL reader sees it: every edge on welded positions joins two
// triangles, and no triangle collapses or is a sliver (on the unit grid).
void expect_closed_for_slicers(const Mesh& m, const char* what) {
  EXPECT_EQ(count_open_edges(m), 0u) << what;
  const WeldedCheck w = check_welded(m);
  EXPECT_EQ(w.bad_edges, 0u) << what;
  EXPECT_EQ(w.collapsed_triangles, 0u) << what;
  EXPECT_EQ(w.zero_area_triangles, 0u) << what;
  EXPECT_EQ(count_thin_triangles(m, 1e-4), 0u) << what;
  for (uint32_t i : m.indices) ASSERT_LT(i, m.positions.size()) << what;
  EXPECT_EQ(m.indices.size() % 3, 0u) << what;
}

// FNV-1a over every lane of the mesh.
uint64_t mesh_hash(const Mesh& m) {
  uint64_t h = 1469598103934665603ull;
  auto add = [&](const void* p, size_t n) {
    const auto* b = static_cast<const unsigned char*>(p);
    for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
  };
  add(m.positions.data(), m.positions.size() * sizeof(glm::vec3));
  add(m.normals.data(), m.normals.size() * sizeof(glm::vec3));
  add(m.colors.data(), m.colors.size() * sizeof(glm::vec3));
  add(m.materials.data(), m.materials.size() * sizeof(glm::vec4));
  add(m.indices.data(), m.indices.size() * sizeof(uint32_t));
  return h;
}

TEST(BuildMeshDefects, MeshesWithoutDefectsKeepTheirBits) {
  // A sphere and a box have neither cells of several pieces nor faces two
  // sheets cross, no quad that folds, bends sharply or holds a sliver, and
  // no corner where solids touch: none of the fans and settled corners
  // reach them, so they keep their bits. (The values changed when vertices
  // that the cell clamp put on a face moved a 256th of the voxel inside the
  // cell, and for the box when the corners on its faces that lie on grid
  // planes came to count inside, and with averaged vertices when a quad's
  // split came to keep within its edge's part of each face; for the box
  // again when an edge that runs along a face from such a corner came to
  // cross where the face ends, and where that face's plane parallels
  // another crossing's, to take the plane of the face it leaves through; and
  // again when that face's normal came to be sampled off the plane of the
  // face it ran along.)
  Sphere s = sphere10();
  Box b;
  b.c = {1.0f, 2.0f, 3.0f};
  b.half = {4.1f, 3.3f, 2.7f};
  struct Case {
    MeshFlags flags;
    uint64_t sphere, box;
  } cases[] = {{{true, false}, 0x649418db25c9c63aull, 0x4500fed37d20aeb9ull},
               {{false, true}, 0xf521a5645c50bafbull, 0x1d86728f87b2c76aull}};
  for (const Case& c : cases) {
    auto ms = mesh_field(s, box_of(s), 0.3f, c.flags);
    auto mb = mesh_field(b, Aabb{b.c - b.half, b.c + b.half}, 0.25f, c.flags);
    ASSERT_TRUE(ms.ok() && mb.ok());
    EXPECT_EQ(mesh_hash(*ms), c.sphere) << c.flags.dual_contouring;
    EXPECT_EQ(mesh_hash(*mb), c.box) << c.flags.dual_contouring;
  }
}

TEST(BuildMeshDefects, EachPieceOfSurfaceInACellGetsItsOwnVertex) {
  // Two balls around the corners at the ends of a cell's diagonal share one
  // cell; at the ends of a face's diagonal they share two cells, and with one
  // vertex per cell the face between those cells joined four triangles.
  struct Case {
    const char* what;
    glm::vec3 b;
  } cases[] = {{"cell diagonal", {9, 9, 9}}, {"face diagonal", {9, 9, 8}}};
  for (const Case& c : cases) {
    // Each ball a rod over two corners, away from the other: the grid
    // settles a lone corner to its neighbours' side.
    test::TwoBalls f;
    f.a = {8, 8, 8};
    f.a_tail = {-1, 0, 0};
    f.b = c.b;
    f.b_tail = {1, 0, 0};
    auto m = mesh_unit_grid(f);
    ASSERT_TRUE(m.ok()) << c.what;
    expect_closed_for_slicers(*m, c.what);
    EXPECT_EQ(check_welded(*m).shells, 2u) << c.what;
    // The shared cells' pieces keep apart: no line through the mesh finds
    // the two shells overlapping.
    EXPECT_EQ(check_winding(*m, 0.1f).bad_lines, 0u) << c.what;
    // Twelve cells around each rod's two corners, one vertex each: the
    // shared cells hold one vertex per rod. Each vertex belongs to one rod:
    // three tangent planes meet 0.4·√3 from its axis.
    const VoxelGrid g{{0, 0, 0}, 1.0f, 16, 16, 16};
    auto brick = mesh_brick(f, g, brick_grid(g), 0, MeshFlags{}, true);
    ASSERT_TRUE(brick) << c.what;
    EXPECT_EQ(brick->vertices.size(), 24u) << c.what;
    for (const glm::vec3& p : brick->vertices)
      EXPECT_LT(std::fmin(test::TwoBalls::rod(p, f.a, f.a_tail), test::TwoBalls::rod(p, f.b, f.b_tail)), 0.75f)
          << c.what;
  }
}

TEST(BuildMeshDefects, RidgeThinnerThanACellAcrossSampleFaces) {
  // Each face the ridge runs across would be the edge of four triangles.
  test::DiagonalRidge f;
  auto one = mesh_unit_grid(f, 1);
  ASSERT_TRUE(one.ok());
  expect_closed_for_slicers(*one, "ridge");
  EXPECT_GT(one->triangle_count(), 100u);
  auto many = mesh_unit_grid(f, std::max(4, static_cast<int>(std::thread::hardware_concurrency())));
  ASSERT_TRUE(many.ok());
  EXPECT_TRUE(test::same_bits(*one, *many));
}

TEST(BuildMeshDefects, SurfaceOnASampleLineLeavesNoCollapsedTriangles) {
  test::ChannelOnGridLine f;
  const VoxelGrid g{{0, 0, 0}, 1.0f, 16, 16, 16};
  // The cells on both sides of the line would both put their vertex on it
  // (the line is where their sharp features meet); each keeps it inside its
  // own cell instead, a 256th of the voxel from the faces, so no two cells
  // share a position. The line's corners have distance 0 with the solid
  // below them: they count inside, and the cells are those above the line.
  auto brick = mesh_brick(f, g, brick_grid(g), 0, MeshFlags{}, true);
  ASSERT_TRUE(brick);
  ASSERT_GE(brick->cells[brick->cell_index(7, 5, 8)], 0);
  ASSERT_GE(brick->cells[brick->cell_index(8, 5, 8)], 0);
  const glm::vec3* left = &brick->vertices[static_cast<size_t>(brick->cells[brick->cell_index(7, 5, 8)])];
  const glm::vec3* right = &brick->vertices[static_cast<size_t>(brick->cells[brick->cell_index(8, 5, 8)])];
  EXPECT_LE(left->x, 8.0f - VERTEX_INSET);
  EXPECT_GE(right->x, 8.0f + VERTEX_INSET);
  EXPECT_EQ(left->z, 8.0f + VERTEX_INSET);
  EXPECT_EQ(right->z, 8.0f + VERTEX_INSET);

  auto one = mesh_unit_grid(f, 1);
  ASSERT_TRUE(one.ok());
  expect_closed_for_slicers(*one, "channel");
  for (const glm::vec3& p : one->positions) EXPECT_FALSE(p.x == 8.0f && p.z == 8.0f);
  auto many = mesh_unit_grid(f, std::max(4, static_cast<int>(std::thread::hardware_concurrency())));
  ASSERT_TRUE(many.ok());
  EXPECT_TRUE(test::same_bits(*one, *many));
  // Welding keeps the volume: the block minus its channel, a disc of radius 3
  // less the segment beyond the block's top 2.5 above the channel's axis.
  const double segment = 9.0 * std::acos(2.5 / 3.0) - 2.5 * std::sqrt(9.0 - 6.25);
  EXPECT_NEAR(mesh_volume(*one), 11.0 * (11.0 * 11.0 - (9.0 * M_PI - segment)), 11.0 * 11.0 * 6.0 * 0.01);
}

}  // namespace
}  // namespace kvx
