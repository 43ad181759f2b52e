// Closed meshes on every scene: the corpus (catalogue parts on their plates,
// the built-in scenes, random scenes snapped to the voxel) at the coarse export
// presets, as a slicer reads the file (vertices welded by position); the finer
// presets run in bench/mesh_bench --corpus. Then the faults the corpus found,
// each on a small fixture.
#include <gtest/gtest.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "demo/corpus.h"
#include "demo/hollows.h"
#include "demo/random_scene.h"
#include "demo/scenes.h"
#include "ir/compile.h"
#include "mesh/builder.h"
#include "mesh/crossings.h"
#include "mesh/mesh.h"
#include "mesh/open_edges.h"
#include "mesh/program_field.h"
#include "mesh/winding.h"
#include "scene/factories.h"
#include "support/boxed_export.h"
#include "test_fields.h"

namespace kvx {
namespace {

constexpr uint32_t RANDOM_SCENES = 8;

// Closed, wound the same way throughout and outwards, no triangle lower
// than a ten-thousandth of the voxel, and shells that neither overlap nor
// fold through themselves: the winding number is 0 or 1 along lines half a
// voxel apart, at sample points on them and over every stretch between
// crossings.
WeldedCheck expect_closed(const Mesh& m, float voxel) {
  const WeldedCheck w = check_welded(m);
  EXPECT_EQ(count_open_edges(m), 0u);
  EXPECT_EQ(w.bad_edges, 0u);
  EXPECT_EQ(w.zero_area_triangles, 0u);
  EXPECT_EQ(w.misoriented_edges, 0u);
  EXPECT_GE(w.shells, 1u);
  double volume = 0.0;
  for (const MeshPiece& p : w.pieces) volume += p.volume;
  EXPECT_GT(volume, 0.0);
  EXPECT_EQ(count_thin_triangles(m, 1e-4 * voxel), 0u);
  const WindingCheck winding = check_winding(m, 0.5f * voxel);
  EXPECT_EQ(winding.bad_points, 0u);
  EXPECT_EQ(winding.bad_lines, 0u) << "winding " << winding.winding << " on the line along " << "xyz"[winding.axis]
                                   << " at (" << winding.at[0] << ", " << winding.at[1] << ") from " << winding.from
                                   << " to " << winding.to;
  return w;
}

// Pieces that lie wholly in the eight cells around one grid corner whose
// feature is less than a voxel across: the corner is less than half a voxel
// from the surface and the field keeps its side along the gradient there for
// less than a voxel (walked in steps of a 64th of the voxel). The grid cannot
// show such a hollow or speck (vertices stay strictly inside their cells, so
// a piece around two or more corners reaches beyond those cells).
uint64_t small_single_corner_pieces(const std::vector<MeshPiece>& pieces, const VoxelGrid& g, const Program& program) {
  const auto d = [&](const glm::vec3& p) { return eval_distance(program, p, 0.0f); };
  uint64_t n = 0;
  for (const MeshPiece& p : pieces) {
    bool around_one = true;
    glm::vec3 corner;
    for (int a = 0; a < 3; ++a) {
      const float k = std::round((0.5f * (p.lo[a] + p.hi[a]) - g.origin[a]) / g.voxel);
      corner[a] = k * g.voxel + g.origin[a];
      around_one = around_one && p.lo[a] > corner[a] - g.voxel && p.hi[a] < corner[a] + g.voxel;
    }
    const float at = d(corner);
    if (!around_one || !(std::fabs(at) < LONE_FEATURE * g.voxel)) continue;
    const glm::vec3 along = tetra_normal(d, corner, 0.01f * g.voxel);
    const float step = g.voxel / 64.0f;
    int steps = 0;
    for (const float way : {1.0f, -1.0f})
      for (int i = 1; i <= 64 && (d(corner + (way * step * static_cast<float>(i)) * along) < 0.0f) == (at < 0.0f); ++i)
        ++steps;
    // The walk brackets the chord between steps and steps + 2 sixty-fourths
    // (the corner and the last step's part are not counted): only a chord
    // surely under a voxel is a speck; one of about a voxel is the mesher's to keep.
    n += steps + 2 <= 64 ? 1 : 0;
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

// The corpus scenes' names as test names (letters, digits and underscores),
// in corpus order.
std::vector<std::string> corpus_names() {
  std::vector<std::string> out;
  for (const CorpusScene& scene : mesh_corpus(CORPUS_VOXELS[0], RANDOM_SCENES)) {
    std::string name = scene.name;
    std::replace(name.begin(), name.end(), ' ', '_');
    out.push_back(std::move(name));
  }
  return out;
}

// One corpus scene a test, named as corpus_names names it, so that the
// scenes spread over the suite's runners.
class CorpusMesh : public testing::TestWithParam<std::string> {};
INSTANTIATE_TEST_SUITE_P(Corpus, CorpusMesh, testing::ValuesIn(corpus_names()),
                         [](const auto& info) { return info.param; });

// Closed, without slivers or shells that cross, and no piece is a hollow or
// speck less than a voxel across around a single grid corner. How
// many solid pieces a scene has is not known apart from the mesher (inset
// parts leave real hollows in their plates, and the random scenes' pieces
// overlap at random), so the count of pieces is not checked here; the
// fixtures below check it exactly.
void expect_closed_at(const std::string& name, float voxel) {
  const std::vector<CorpusScene> corpus = mesh_corpus(voxel, RANDOM_SCENES);
  const std::vector<std::string> names = corpus_names();
  const auto at = std::find(names.begin(), names.end(), name);
  ASSERT_NE(at, names.end());
  const CorpusScene& scene = corpus[static_cast<size_t>(at - names.begin())];
  SCOPED_TRACE(scene.name + " at " + std::to_string(voxel) + " mm");
  auto m = mesh_document(scene.doc, voxel);
  ASSERT_TRUE(m.ok()) << m.error().message();
  const WeldedCheck w = expect_closed(*m, voxel);
  auto program = compile_document(scene.doc);
  ASSERT_TRUE(program.ok());
  auto grid = grid_dims(*program, voxel);
  ASSERT_TRUE(grid.ok());
  EXPECT_EQ(small_single_corner_pieces(w.pieces, *grid, *program), 0u);
}

// The two coarse presets are tests of their own: the large scenes take
// seconds at each.
TEST_P(CorpusMesh, IsClosedAtTheDraftPreset) { expect_closed_at(GetParam(), CORPUS_VOXELS[0]); }

TEST_P(CorpusMesh, IsClosedAtTheNormalPreset) { expect_closed_at(GetParam(), CORPUS_VOXELS[1]); }

// What the closed-mesh checks found in a mesh, kept while meshes are built
// side by side and reported after (expect_sound).
struct Checked {
  bool meshed = false;
  uint64_t open = 0, bad = 0, thin = 0, crossing = 0, bad_lines = 0;
  glm::vec3 at{0.0f};  // near the first pair of triangles that meet
};
Checked check_mesh(const Result<Mesh, MeshError>& m, float voxel, bool winding) {
  Checked o;
  if (!m.ok()) return o;
  o.meshed = true;
  const WeldedCheck w = check_welded(*m);
  o.open = count_open_edges(*m);
  o.bad = w.bad_edges + w.zero_area_triangles + w.misoriented_edges;
  o.thin = count_thin_triangles(*m, 1e-4 * voxel);
  const CrossingCheck c = check_crossings(*m, voxel);
  o.crossing = c.crossing_pairs;
  o.at = c.at;
  if (winding) {
    const WindingCheck wn = check_winding(*m, 0.5f * voxel);
    o.bad_lines = wn.bad_lines + wn.bad_points;
  }
  return o;
}
void expect_sound(const Checked& o) {
  ASSERT_TRUE(o.meshed);
  EXPECT_EQ(o.open + o.bad + o.thin, 0u);
  EXPECT_EQ(o.crossing, 0u) << "near (" << o.at.x << ", " << o.at.y << ", " << o.at.z << ")";
  EXPECT_EQ(o.bad_lines, 0u);
}

// The corpus at the coarse preset with the grid moved (CORPUS_SHIFTS): by
// whole voxels, which moves the bricks' borders, and by fractions, which put
// other faces on grid planes. Closed, and no two triangles meet (decided
// exactly: folds a few micrometres across that lines half a voxel apart
// pass by). The scenes run side by side; the finer preset runs in
// bench/mesh_bench --corpus --shifts.
TEST(MeshCorpus, NoTrianglesMeetWhereverTheGridFalls) {
  const float voxel = CORPUS_VOXELS[0];
  const std::vector<CorpusScene> corpus = mesh_corpus(voxel, RANDOM_SCENES);
  constexpr size_t SHIFTS = std::size(CORPUS_SHIFTS) - 1;
  std::vector<Checked> out(corpus.size() * SHIFTS);
  tbb::parallel_for(size_t{0}, out.size(), [&](size_t i) {
    auto program = compile_document(corpus[i / SHIFTS].doc);
    if (!program.ok()) return;
    auto grid = grid_dims(*program, voxel);
    if (!grid.ok()) return;
    const float* shift = CORPUS_SHIFTS[1 + i % SHIFTS];
    const ProgramField field{&*program, ATTRIBUTE_FLOOR_VOXELS * voxel, true};
    MeshProgress progress;
    out[i] = check_mesh(
        build_mesh_on_grid(field, shifted_grid(*grid, {shift[0], shift[1], shift[2]}), MeshFlags{}, progress), voxel,
        false);
  });
  for (size_t i = 0; i < out.size(); ++i) {
    const float* shift = CORPUS_SHIFTS[1 + i % SHIFTS];
    SCOPED_TRACE(corpus[i / SHIFTS].name + " with the grid moved by (" + std::to_string(shift[0]) + ", " +
                 std::to_string(shift[1]) + ", " + std::to_string(shift[2]) + ") voxels");
    expect_sound(out[i]);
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

// A document of boxes and cylinders (size or radius and height, centre),
// unions or cuts without blends, in order.
struct Solid {
  enum Kind { Box, Cylinder } kind;
  glm::vec3 size;  // box: edge lengths; cylinder: radius, height
  glm::vec3 at;
  CsgOp op = CsgOp::Union;
};
Document solids_document(const std::vector<Solid>& solids) {
  Document doc;
  for (const Solid& s : solids) {
    Node n = s.kind == Solid::Box ? new_primitive_node(doc, Shape{Shape::Box{s.size}})
                                  : new_primitive_node(doc, Shape{Shape::Cylinder{s.size.x, s.size.y}});
    n.transform.translation = s.at;
    n.op = s.op;
    doc.nodes.push_back(std::move(n));
  }
  return doc;
}

// Solids that touch: on the shared face the distance is exactly 0, which
// counts as outside, so where the face lies on a grid plane each solid was a
// closed shell of its own, a hair from the other (and a voxel off a grid
// plane, one). Touching solids are one piece at every voxel; solids that
// touch along an edge only, or stand a voxel apart, stay two.
TEST(MeshCorpus, TouchingSolidsAreOnePieceWhereverTheGridFalls) {
  const Solid plate{Solid::Box, {20, 20, 4}, {0, 0, -2}};
  auto stack = [&] {
    Document doc = solids_document({plate});
    for (int i = -1; i <= 1; ++i)
      for (int j = -1; j <= 1; ++j) {
        Node n = new_primitive_node(doc, Shape{Shape::Box{{4, 4, 4}}});
        n.transform.translation = {4.0f * static_cast<float>(i), 4.0f * static_cast<float>(j), 2.0f};
        doc.nodes.push_back(std::move(n));
      }
    return doc;
  };
  const std::vector<float> every = {1.0f, 0.5f, 0.3f, 0.25f};
  struct Case {
    const char* name;
    Document doc;
    uint64_t pieces;
    std::vector<float> voxels;
  };
  std::vector<Case> cases;
  cases.push_back({"box on a plate", solids_document({plate, {Solid::Box, {4, 4, 4}, {0, 0, 2}}}), 1, every});
  cases.push_back({"cylinder boss on a plate", solids_document({plate, {Solid::Cylinder, {3, 4, 0}, {0, 0, 2}}}), 1,
                   every});
  cases.push_back({"two blocks side by side on a plate",
                   solids_document({plate, {Solid::Box, {6, 4, 3}, {-3, 0, 1.5f}}, {Solid::Box, {6, 4, 3}, {3, 0, 1.5f}}}),
                   1, every});
  cases.push_back({"three by three touching cubes on a plate", stack(), 1, every});
  // At 1 mm the grid starts at x = −12 and z = −16: the shared faces lie on
  // brick borders, where each brick reads the other's corners.
  cases.push_back({"blocks on a plate meeting on brick borders",
                   solids_document({{Solid::Box, {20, 20, 14}, {0, 0, -7}},
                                    {Solid::Box, {6, 4, 3}, {1, 0, 1.5f}},
                                    {Solid::Box, {6, 4, 3}, {7, 0, 1.5f}}}),
                   1, {1.0f}});
  // A strip of contact half a voxel wide, on a grid plane.
  cases.push_back({"cubes touching along a strip",
                   solids_document({{Solid::Box, {4, 4, 4}, {0, 0, 2}}, {Solid::Box, {4, 4, 4}, {3.5f, 0, 6}}}), 1,
                   {1.0f, 0.5f}});
  // The contact holds only where it lies on grid planes.
  cases.push_back({"cubes touching on an edge only",
                   solids_document({{Solid::Box, {4, 4, 4}, {0, 0, 0}}, {Solid::Box, {4, 4, 4}, {4, 0, 4}}}), 2,
                   {1.0f, 0.5f, 0.25f}});
  cases.push_back({"blocks a millimetre apart",
                   solids_document({{Solid::Box, {4, 4, 4}, {0, 0, 0}}, {Solid::Box, {4, 4, 4}, {5, 0, 0}}}), 2, every});
  for (const Case& c : cases)
    for (const float voxel : c.voxels) {
      SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(voxel) + " mm");
      auto m = mesh_document(c.doc, voxel);
      ASSERT_TRUE(m.ok());
      const WeldedCheck w = expect_closed(*m, voxel);
      EXPECT_EQ(w.shells, c.pieces);
      EXPECT_EQ(w.inward_shells, 0u);
      // Every brick settles a touching corner alike, on any thread count and
      // through programs cut down or whole.
      std::optional<Result<Mesh, MeshError>> one;
      tbb::task_arena(1).execute([&] { one = mesh_document(c.doc, voxel); });
      auto reference = mesh_document(c.doc, voxel, true);
      ASSERT_TRUE(one->ok() && reference.ok());
      EXPECT_TRUE(same_bits(**one, *m));
      EXPECT_TRUE(same_bits(*reference, *m));
    }
}

// The winding number at each point of a lattice of n × n points in the
// rectangle [lo, hi] at height z, counted along lines up z: the crossings
// above the point, entering −1 and leaving +1.
std::vector<int> windings_at_height(const Mesh& m, glm::dvec2 lo, glm::dvec2 hi, double z, int n) {
  std::vector<int> out(static_cast<size_t>(n) * static_cast<size_t>(n), 0);
  const auto orient = [](glm::dvec2 p, glm::dvec2 r, glm::dvec2 q) {
    return (r.x - p.x) * (q.y - p.y) - (r.y - p.y) * (q.x - p.x);
  };
  for (size_t t = 0; t + 2 < m.indices.size(); t += 3) {
    glm::dvec3 v[3];
    for (int k = 0; k < 3; ++k) v[k] = glm::dvec3(m.positions[m.indices[t + static_cast<size_t>(k)]]);
    const glm::dvec2 p[3] = {{v[0].x, v[0].y}, {v[1].x, v[1].y}, {v[2].x, v[2].y}};
    const double area = orient(p[0], p[1], p[2]);
    if (area == 0.0) continue;
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) {
        // Offset from the rectangle's grid of n by odd fractions, so that no
        // point lies on a side of a triangle.
        const glm::dvec2 q{lo.x + (hi.x - lo.x) * (i + 0.0131) / (n - 0.97),
                           lo.y + (hi.y - lo.y) * (j + 0.0173) / (n - 0.97)};
        double o[3];
        bool in = true;
        for (int k = 0; k < 3 && in; ++k) {
          o[k] = orient(p[k], p[(k + 1) % 3], q);
          in = o[k] != 0.0 && (o[k] > 0.0) == (area > 0.0);
        }
        if (!in) continue;
        const double at = (o[1] * v[0].z + o[2] * v[1].z + o[0] * v[2].z) / (o[0] + o[1] + o[2]);
        // Wound counter-clockwise from outside: facing up (positive area
        // seen from above) is where the line leaves the solid.
        if (at > z) out[static_cast<size_t>(i) * static_cast<size_t>(n) + static_cast<size_t>(j)] += area > 0.0 ? 1 : -1;
      }
  }
  return out;
}

// A box standing on a plate: its base corners left slits of air a few
// micrometres thick between box and plate, reaching up to a quarter voxel
// in from the box's sides, where the contact lay on a grid plane. The solid is
// one shell without hollows, and the winding number is 1 all over the
// contact, up to a 16th of a voxel from the box's sides (nearer, the sides'
// vertices, kept a 256th of a voxel inside their cells, leave the side
// a little wavy where it lies on a grid plane). At these voxels the plate's
// top and whole millimetres lie on grid planes; the box's corners on them,
// on them along one axis, or off them.
TEST(MeshCorpus, BoxOnAPlateLeavesNoSlitUnderItsCorners) {
  struct Case {
    const char* name;
    glm::vec2 at;
    float size;
  } cases[] = {
      {"corners on grid planes", {0.0f, 0.0f}, 4.0f},
      {"corners on grid planes along y only", {0.3f, 0.0f}, 4.0f},
      {"corners off grid planes", {0.15f, 0.35f}, 3.7f},
  };
  for (const Case& c : cases)
    for (const float voxel : {1.0f, 0.5f, 0.25f, 0.2f}) {
      SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(voxel) + " mm");
      auto m = mesh_document(solids_document({{Solid::Box, {10, 10, 2}, {0, 0, -1}},
                                              {Solid::Box, glm::vec3(c.size), {c.at.x, c.at.y, 0.5f * c.size}}}),
                             voxel);
      ASSERT_TRUE(m.ok());
      const WeldedCheck w = expect_closed(*m, voxel);
      EXPECT_EQ(w.shells, 1u);
      EXPECT_EQ(w.inward_shells, 0u);
      const double in = 0.5 * c.size - voxel / 16.0;
      const std::vector<int> wn = windings_at_height(*m, {c.at.x - in, c.at.y - in}, {c.at.x + in, c.at.y + in}, 0.0, 65);
      EXPECT_EQ(std::count(wn.begin(), wn.end(), 1), static_cast<std::ptrdiff_t>(wn.size()));
    }
}

// Plates, walls and pocket floors one and two voxels thick, their faces on
// grid planes or a quarter or half a voxel off them. On grid planes every
// corner of a one-voxel plate has distance 0 on a face; counted outside,
// the plate vanished. Each keeps its volume to within a small fraction of a
// voxel layer over its faces and is one piece, wherever the grid falls. A
// cube two voxels across at the scene's lowest corner sets the grid (it
// starts two voxels below the lowest point of the scene) and is a piece of
// its own.
TEST(MeshCorpus, FeaturesOneVoxelThickAreKeptWhereverTheGridFalls) {
  enum class Kind { Plate, Wall, PocketFloor };
  struct Feature {
    const char* name;
    Kind kind;
  } features[] = {{"plate", Kind::Plate}, {"wall", Kind::Wall}, {"pocket floor", Kind::PocketFloor}};
  for (const float voxel : {1.0f, 0.5f, 0.3f})
    for (const Feature& f : features)
      for (const float thick : {1.0f, 2.0f})
        for (const float off : {0.0f, 0.25f, 0.5f}) {
          SCOPED_TRACE(std::string(f.name) + " " + std::to_string(thick) + " voxels thick, " + std::to_string(off) +
                       " voxel off the grid, at " + std::to_string(voxel) + " mm");
          const float v = voxel, t = thick * voxel, o = off * voxel;
          std::vector<Solid> solids = {{Solid::Box, {2 * v, 2 * v, 2 * v}, {v, v, v}}};
          double volume = 8.0 * v * v * v, faces = 24.0 * v * v;
          switch (f.kind) {
            case Kind::Plate:  // 12 × 12 voxels, bottom 3 voxels up
              solids.push_back({Solid::Box, {12 * v, 12 * v, t}, {10 * v + o, 6 * v + o, 3 * v + o + 0.5f * t}});
              volume += 144.0 * v * v * t;
              faces += 2.0 * 144.0 * v * v + 48.0 * v * t;
              break;
            case Kind::Wall:  // 8 voxels high, 12 long, on a base 12 × 12 × 2 voxels
              solids.push_back({Solid::Box, {12 * v, 12 * v, 2 * v}, {10 * v, 6 * v, 4 * v}});
              solids.push_back({Solid::Box, {t, 12 * v, 8 * v}, {10 * v + o, 6 * v, 9 * v}});
              volume += 288.0 * v * v * v + 96.0 * v * v * t;
              faces += 2.0 * 144.0 * v * v + 96.0 * v * v + 2.0 * 96.0 * v * v;
              break;
            case Kind::PocketFloor:  // a block 12 × 12 × 6 voxels, a pocket 8 × 8 down to the floor
              solids.push_back({Solid::Box, {12 * v, 12 * v, 6 * v}, {10 * v, 6 * v, 6 * v + o}});
              solids.push_back({Solid::Box, {8 * v, 8 * v, 6 * v}, {10 * v, 6 * v, 3 * v + o + t + 3 * v},
                                CsgOp::Subtract});
              volume += 864.0 * v * v * v - 64.0 * v * v * (6.0 * v - t);
              faces += 2.0 * 144.0 * v * v + 288.0 * v * v + 32.0 * v * (6.0 * v - t);
              break;
          }
          auto m = mesh_document(solids_document(solids), voxel);
          ASSERT_TRUE(m.ok());
          const WeldedCheck w = expect_closed(*m, voxel);
          EXPECT_EQ(w.shells, 2u);
          EXPECT_EQ(w.inward_shells, 0u);
          double got = 0.0;
          for (const MeshPiece& p : w.pieces) got += p.volume;
          EXPECT_NEAR(got, volume, 0.05 * v * faces);
        }
}

// Plates and walls thinner than a voxel, a face on a grid plane or a
// quarter or half a voxel off one. With a face on a grid plane the corners
// there count inside, and the crossing on the edge from such a corner was
// the corner itself: the plate became a closed sheet a 128th of a voxel
// thick (0.5 mm at 1 mm: 1.2 of its 72 mm³), which a slicer reads as solid.
// Each keeps at least half its volume or vanishes, and no piece is thinner
// than a 16th of a voxel. A cube two voxels across sets the grid, as above.
TEST(MeshCorpus, FeaturesThinnerThanAVoxelKeepHalfTheirVolumeOrVanish) {
  for (const float voxel : {1.0f, 0.3f})
    for (const bool wall : {false, true})
      for (const float thick : {0.25f, 0.5f, 0.75f})
        for (const float off : {0.0f, 0.25f, 0.5f}) {
          SCOPED_TRACE(std::string(wall ? "wall " : "plate ") + std::to_string(thick) + " voxels thick, " +
                       std::to_string(off) + " voxel off the grid, at " + std::to_string(voxel) + " mm");
          const float v = voxel, t = thick * voxel, o = off * voxel;
          // 12 × 12 voxels, from 3 voxels up (a plate) or 10 voxels along x (a wall).
          const glm::vec3 size = wall ? glm::vec3(t, 12 * v, 12 * v) : glm::vec3(12 * v, 12 * v, t);
          const glm::vec3 at = wall ? glm::vec3(10 * v + o + 0.5f * t, 10 * v, 10 * v)
                                    : glm::vec3(10 * v, 10 * v, 3 * v + o + 0.5f * t);
          auto m = mesh_document(solids_document({{Solid::Box, {2 * v, 2 * v, 2 * v}, {v, v, v}}, {Solid::Box, size, at}}),
                                 voxel);
          ASSERT_TRUE(m.ok());
          const WeldedCheck w = expect_closed(*m, voxel);
          EXPECT_EQ(check_crossings(*m, voxel).crossing_pairs, 0u);
          double kept = 0.0;
          for (const MeshPiece& p : w.pieces) {
            EXPECT_GE(piece_thickness(p), v / 16.0);
            if (p.lo.x > 2.5f * v) kept += p.volume;
          }
          const double volume = 144.0 * v * v * t;
          EXPECT_TRUE(kept == 0.0 || kept >= 0.5 * volume) << kept << " of " << volume << " mm³ kept";
        }
}

// Hollows about a voxel across in a block (a cube, a ball, a long slot), their
// faces on grid planes or a quarter or half a voxel off them, and a ball and
// a capsule resting on a plate whose top lies on a grid plane or a little off
// it. Taking a corner on a face as the crossing closed such a hollow into a
// needle, and the air under a ball into a sealed slit. A hollow is kept with
// at least half its volume or vanishes; nothing else is hollow, and no piece
// is thinner than a 16th of a voxel. A cube two voxels across sets the grid.
TEST(MeshCorpus, HollowsAboutAVoxelAcrossAndContactsStayOpenOrVanish) {
  enum class Kind { HollowCube, HollowBall, Slot, Ball, StandingCapsule, LyingCapsule };
  struct Case {
    const char* name;
    Kind kind;
    std::vector<glm::vec3> offs;  // in voxels; a plate's top takes z
    float wall = 0.0f;            // around a hollow, in voxels; 0: the hollow lies in a block
  } cases[] = {
      {"hollow cube in a block", Kind::HollowCube, {{0, 0, 0}, {0.25f, 0.25f, 0.25f}, {0.5f, 0.5f, 0.5f}}},
      {"hollow ball in a block", Kind::HollowBall, {{0, 0, 0}, {0.25f, 0.25f, 0.25f}, {0.5f, 0.5f, 0.5f}}},
      {"slot in a block", Kind::Slot, {{0, 0, 0}, {0.25f, 0.25f, 0.25f}, {0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0}}},
      {"hollow cube with walls half a voxel thick", Kind::HollowCube, {{0, 0, 0}, {0.25f, 0.25f, 0.25f}}, 0.5f},
      {"hollow ball with walls half a voxel thick", Kind::HollowBall, {{0, 0, 0}, {0.25f, 0.25f, 0.25f}, {0.5f, 0.5f, 0.5f}}, 0.5f},
      {"slot with walls half a voxel thick", Kind::Slot, {{0, 0, 0}, {0.25f, 0.25f, 0.25f}, {0.5f, 0.5f, 0.5f}}, 0.5f},
      {"ball on a plate", Kind::Ball, {{0, 0, 0}, {0, 0, 1.0f / 32.0f}, {0, 0, 0.25f}}},
      {"standing capsule on a plate", Kind::StandingCapsule, {{0, 0, 0}, {0, 0, 1.0f / 32.0f}, {0, 0, 0.25f}}},
      {"lying capsule on a plate", Kind::LyingCapsule, {{0, 0, 0}, {0, 0, 1.0f / 32.0f}, {0, 0, 0.25f}}},
  };
  for (const float voxel : {1.0f, 0.3f})
    for (const Case& c : cases)
      for (const glm::vec3 off : c.offs) {
        SCOPED_TRACE(std::string(c.name) + " (" + std::to_string(off.x) + ", " + std::to_string(off.y) + ", " +
                     std::to_string(off.z) + ") voxel off the grid, at " + std::to_string(voxel) + " mm");
        const float v = voxel;
        const glm::vec3 o = off * voxel;
        Document doc = solids_document({{Solid::Box, {2 * v, 2 * v, 2 * v}, {v, v, v}}});
        const bool hollow = c.kind == Kind::HollowCube || c.kind == Kind::HollowBall || c.kind == Kind::Slot;
        double hollow_volume = 0.0;
        auto add = [&](Shape shape, glm::vec3 at, CsgOp op, glm::vec3 rotation = glm::vec3(0.0f)) {
          Node n = new_primitive_node(doc, std::move(shape));
          n.transform.translation = at;
          n.transform.rotation_deg = rotation;
          n.op = op;
          doc.nodes.push_back(std::move(n));
        };
        if (hollow) {
          // A block 12 × 12 × 8 voxels from 3 voxels up; the hollow's low
          // faces lie o above the planes through the corner at 9 voxels
          // along each axis.
          const glm::vec3 corner = glm::vec3(9 * v) + o;
          const float r = 0.625f * v, w2 = 2.0f * c.wall * v;
          if (c.wall == 0.0f) add(Shape{Shape::Box{{12 * v, 12 * v, 8 * v}}}, {10 * v, 10 * v, 7 * v}, CsgOp::Union);
          auto hollow_box = [&](glm::vec3 size) {
            const glm::vec3 at = corner + 0.5f * size;
            if (c.wall != 0.0f) add(Shape{Shape::Box{size + w2}}, at, CsgOp::Union);
            add(Shape{Shape::Box{size}}, at, CsgOp::Subtract);
            hollow_volume = double{size.x} * size.y * size.z;
          };
          switch (c.kind) {
            case Kind::HollowCube:
              hollow_box(glm::vec3(v));
              break;
            case Kind::HollowBall:
              if (c.wall != 0.0f) add(Shape{Shape::Sphere{r + 0.5f * w2}}, corner + r, CsgOp::Union);
              add(Shape{Shape::Sphere{r}}, corner + r, CsgOp::Subtract);
              hollow_volume = 4.0 / 3.0 * M_PI * r * r * r;
              break;
            default:  // a slot one voxel wide, 6 long and 3 high
              hollow_box({v, 6 * v, 3 * v});
              break;
          }
        } else {
          // A plate 16 × 16 × 2 voxels, its top o above the plane 5 voxels
          // up; the solid touches it over the corner line at 10 voxels.
          const float top = 5 * v + o.z;
          add(Shape{Shape::Box{{16 * v, 16 * v, 2 * v}}}, {10 * v, 10 * v, top - v}, CsgOp::Union);
          const float r = c.kind == Kind::Ball ? 2.5f * v : 1.5f * v;
          switch (c.kind) {
            case Kind::Ball:
              add(Shape{Shape::Sphere{r}}, {10 * v, 10 * v, top + r}, CsgOp::Union);
              break;
            case Kind::StandingCapsule:
              add(Shape{Shape::Capsule{r, 6 * v}}, {10 * v, 10 * v, top + 3 * v}, CsgOp::Union);
              break;
            default:
              add(Shape{Shape::Capsule{r, 8 * v}}, {10 * v, 10 * v, top + r}, CsgOp::Union, {90.0f, 0.0f, 0.0f});
              break;
          }
        }
        auto m = mesh_document(doc, voxel);
        ASSERT_TRUE(m.ok());
        const WeldedCheck w = expect_closed(*m, voxel);
        EXPECT_EQ(check_crossings(*m, voxel).crossing_pairs, 0u);
        double kept = 0.0;
        for (const MeshPiece& p : w.pieces) {
          EXPECT_GE(piece_thickness(p), v / 16.0) << "a piece of " << p.volume << " mm³ from (" << p.lo.x << ", "
                                                  << p.lo.y << ", " << p.lo.z << ") to (" << p.hi.x << ", " << p.hi.y
                                                  << ", " << p.hi.z << ")";
          if (p.volume < 0.0) kept -= p.volume;
        }
        EXPECT_LE(w.inward_shells, hollow ? 1u : 0u);
        EXPECT_TRUE(kept == 0.0 || kept >= 0.5 * hollow_volume) << kept << " of " << hollow_volume << " mm³ kept";
      }
}

// The worst cases of the hollows sweep (bench/mesh_bench --hollows): hollows
// about a voxel across in a block, around one or two grid corners. On an
// edge from the hollow's corner the field stays flat (the block's distance
// beyond the cut's box overstates the far end), and the crossing search crept
// a tenth of a voxel from the corner; a corner on a face counted outside took
// itself as the crossing on edges along the face (a sheet a 128th of a voxel
// thick); a ball's three tangent planes met far outside the cell and the
// clamped vertex sat in its corner. Each left a needle or speck. A ball
// resting on a plate half a voxel off the grid passes through two corners and
// the grid meets it nowhere else: it was a fin a 74th of a voxel thick. A
// capsule lying there sealed the air beside its contact line into a slit:
// on the faces beside the contact, the plate's and the capsule's corners
// (both on a face, counted inside) outweighed the air's and joined across
// them. Every mesh is closed and sound (judge_hollow), the same on
// one thread and many and through the whole program, and a ball pressed a
// 64th of a voxel into a plate leaves no shell of its own.
TEST(MeshCorpus, HollowsTheGridBarelyShowsKeepARealPartOrVanish) {
  const float h = 1.0f / 256.0f, q = 1.0f / 64.0f;
  const HollowCase cases[] = {
      {HollowKind::Cube, 1.0f, glm::vec3(-h)},
      {HollowKind::Cube, 1.0f, glm::vec3(0.25f)},
      {HollowKind::Cube, 1.0f, {0.0f, 0.25f, 0.5f}},
      {HollowKind::Cube, 1.25f, glm::vec3(q)},
      {HollowKind::Cube, 0.75f, glm::vec3(-q)},
      {HollowKind::Cube, 0.75f, glm::vec3(-h)},
      {HollowKind::Ball, 1.0f, glm::vec3(0.25f)},
      {HollowKind::Ball, 1.25f, glm::vec3(q)},
      {HollowKind::Ball, 1.5f, glm::vec3(h)},
      {HollowKind::Ball, 1.25f, {0.0f, 0.25f, 0.5f}},
      {HollowKind::Ball, 1.25f, {h, 0.5f, 0.0f}},
      {HollowKind::BallOnPlate, 1.25f, glm::vec3(0.0f), 0.0f, q},
      {HollowKind::BallOnPlate, 1.25f, {0.25f, 0.25f, q}, 0.0f, q},
      {HollowKind::BallOnPlate, 1.25f, {0.5f, 0.0f, 0.0f}},
      {HollowKind::LyingCapsule, 1.25f, {0.5f, 0.0f, 0.0f}},
  };
  for (const float voxel : {1.0f, 0.3f})
    for (const HollowCase& c : cases) {
      SCOPED_TRACE(hollow_case_name(c) + " at " + std::to_string(voxel) + " mm");
      const Document doc = hollow_document(c, voxel);
      auto m = mesh_document(doc, voxel);
      ASSERT_TRUE(m.ok());
      const HollowVerdict v = judge_hollow(c, *m, voxel);
      EXPECT_TRUE(v.sound()) << (v.closed ? "" : "not closed, ") << v.crossing_pairs << " crossing pairs, "
                             << v.inward_shells << " hollows, the thinnest piece " << v.thinnest << " voxel, "
                             << v.kept << " of " << v.volume << " mm³ of hollow kept";
      std::optional<Result<Mesh, MeshError>> one;
      tbb::task_arena(1).execute([&] { one = mesh_document(doc, voxel); });
      auto reference = mesh_document(doc, voxel, true);
      ASSERT_TRUE(one->ok() && reference.ok());
      EXPECT_TRUE(same_bits(**one, *m));
      EXPECT_TRUE(same_bits(*reference, *m));
    }
}

// Balls, discs, rods and slabs about a voxel across, solid or hollowed out of
// a block, whose surface passes through grid corners: the grid sees them at
// one corner or two, or at corners on an edge of a box between grid planes.
// Their crossings lay on the cells' faces, or crept from a corner along edges
// where a cut's field beyond its box overstates the distance, or a cell's
// vertex stood in for planes meeting far outside it at the crossings' mass
// point, a third of the way out, or for planes meeting near a lone corner
// inside a ball; each became a sheet or needle 1/250 to 1/25 of a voxel
// thick. Each keeps a real part of itself or vanishes.
TEST(MeshCorpus, FeaturesThroughAGridCornerKeepARealPartOrVanish) {
  struct Case {
    bool hollow;
    Shape shape;      // in voxels
    glm::vec3 at;     // voxels; the grid's corners lie at whole voxels
    bool lying = false;  // turned a quarter about x
  };
  const Case cases[] = {
      {false, Shape{Shape::Sphere{0.625f}}, {10.5f, 10.0f, 10.375f}},
      {true, Shape{Shape::Sphere{0.6f}}, {10.6f, 10.0f, 10.0f}},
      {true, Shape{Shape::Sphere{0.625f}}, {10.5f, 10.0f, 10.375f}},
      {true, Shape{Shape::Sphere{0.625f}}, {10.0f, 10.0f, 10.625f}},
      {true, Shape{Shape::Sphere{0.7f}}, {10.42f, 10.56f, 10.0f}},
      {true, Shape{Shape::Sphere{0.7f}}, {10.56f, 10.0f, 10.42f}},
      {false, Shape{Shape::Sphere{0.5625f}}, {10.0f, 10.375f, 10.625f}},
      {true, Shape{Shape::Sphere{0.5625f}}, {11.0f, 10.625f, 10.375f}},
      {false, Shape{Shape::Cylinder{0.5f, 0.75f}}, {11.0f, 10.5f, 10.375f}},
      {false, Shape{Shape::Cylinder{0.625f, 0.5f}}, {10.5f, 10.375f, 10.875f}},
      {false, Shape{Shape::Cylinder{0.5625f, 1.0f}}, {11.0f, 10.5f, 10.375f}, true},
      {true, Shape{Shape::Cylinder{0.625f, 1.0f}}, {10.0f, 10.625f, 10.0f}},
      {false, Shape{Shape::Box{{1.0f, 0.5f, 1.0f}}}, {10.0f, 10.125f, 10.5f}},
  };
  for (const float voxel : {1.0f, 0.3f})
    for (const Case& c : cases) {
      const float v = voxel;
      Shape shape = c.shape;
      std::visit(
          [&](auto& s) {
            using S = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<S, Shape::Sphere>) s.radius *= v;
            if constexpr (std::is_same_v<S, Shape::Cylinder>) {
              s.radius *= v;
              s.height *= v;
            }
            if constexpr (std::is_same_v<S, Shape::Box>) s.size *= v;
          },
          shape.v);
      SCOPED_TRACE(std::string(c.hollow ? "hollowed out" : "solid") + " at (" + std::to_string(c.at.x) + ", " +
                   std::to_string(c.at.y) + ", " + std::to_string(c.at.z) + ") voxels, at " + std::to_string(voxel) +
                   " mm");
      std::vector<Solid> solids{{Solid::Box, {2 * v, 2 * v, 2 * v}, {v, v, v}}};
      if (c.hollow) solids.push_back({Solid::Box, {12 * v, 12 * v, 12 * v}, {10 * v, 10 * v, 10 * v}});
      Document doc = solids_document(solids);
      Node n = new_primitive_node(doc, shape);
      n.transform.translation = c.at * v;
      if (c.lying) n.transform.rotation_deg = {90.0f, 0.0f, 0.0f};
      n.op = c.hollow ? CsgOp::Subtract : CsgOp::Union;
      doc.nodes.push_back(std::move(n));
      auto m = mesh_document(doc, voxel);
      ASSERT_TRUE(m.ok());
      const WeldedCheck w = expect_closed(*m, voxel);
      EXPECT_EQ(check_crossings(*m, voxel).crossing_pairs, 0u);
      for (const MeshPiece& p : w.pieces)
        EXPECT_GE(piece_thickness(p), v / 16.0) << "a piece of " << p.volume << " mm³ from (" << p.lo.x << ", "
                                                << p.lo.y << ", " << p.lo.z << ") to (" << p.hi.x << ", " << p.hi.y
                                                << ", " << p.hi.z << ")";
    }
}

// Hollows and specks less than a voxel across around one grid corner: the
// grid cannot show them, and meshed as sampled each became a closed shell of
// its own, an inward-wound one for a hollow. A cutter that only touches the
// corner gives a distance of exactly 0 there. The corner takes its
// neighbours' side, and the mesh is the one without the feature, bit for
// bit. A ball 1.9 voxels across is shown and stays a shell of its own, on a
// corner or half a voxel off it (on the corner it holds that corner alone;
// it used to vanish there), and so does a hollow ball 1.2 voxels across a
// quarter voxel off the corner, shown as a hollow smaller than itself: its
// air is deep enough to stay (thin_hollows.h). A hollow over two corners
// 0.4 voxels wide meshes into a hollow thinner than the grid shows, which is
// filled: the mesh is again the one without it.
// The corner lies on a brick border, where its class depends on the
// neighbouring brick's samples.
TEST(MeshCorpus, FeaturesLessThanAVoxelAcrossLeaveNoShellOfTheirOwn) {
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
    float radius;  // hollow and speck
    float off;     // the feature's centre from the corner along x, in voxels
    bool vanishes;
    uint64_t shells;
  } cases[] = {
      {"thin cutter touching the corner", Kind::CutterTouching, 0.0f, 0.25f, true, 1},
      {"hollow less than a voxel across", Kind::Hollow, 0.3f, 0.0f, true, 1},
      {"speck less than a voxel across", Kind::Speck, 0.3f, 0.0f, true, 1},
      {"hollow over two corners", Kind::LongHollow, 0.0f, 0.5f, true, 1},
      {"ball 1.9 voxels across on the corner", Kind::Speck, 0.95f, 0.0f, false, 2},
      {"ball 1.9 voxels across half a voxel off the corner", Kind::Speck, 0.95f, 0.5f, false, 2},
      {"hollow 1.9 voxels across on the corner", Kind::Hollow, 0.95f, 0.0f, false, 2},
      {"hollow 1.9 voxels across half a voxel off the corner", Kind::Hollow, 0.95f, 0.5f, false, 2},
      // A quarter voxel off the corner the corner is within half a voxel of
      // the surface of balls up to 1.5 voxels across: the size decides.
      {"ball 1.2 voxels across a quarter voxel off the corner", Kind::Speck, 0.6f, 0.25f, false, 2},
      {"hollow 1.2 voxels across a quarter voxel off the corner", Kind::Hollow, 0.6f, 0.25f, false, 2},
      {"ball 0.8 voxels across a quarter voxel off the corner", Kind::Speck, 0.4f, 0.25f, true, 1},
      {"hollow 0.8 voxels across a quarter voxel off the corner", Kind::Hollow, 0.4f, 0.25f, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool in_air = c.kind == Kind::Speck;
    const uint32_t ck[3] = {BRICK_CELLS, BRICK_CELLS, in_air ? air_k : body_k};
    const glm::vec3 at = corner_position(*g, ck[0], ck[1], ck[2]);
    Document doc = base();
    Node f = c.kind == Kind::CutterTouching ? new_primitive_node(doc, Shape{Shape::Box{{0.5f, 0.4f, 0.4f}}})
             : c.kind == Kind::LongHollow   ? new_primitive_node(doc, Shape{Shape::Box{{1.5f, 0.4f, 0.4f}}})
                                            : new_primitive_node(doc, Shape{Shape::Sphere{c.radius}});
    // The cutter's −x face passes through the corner; the long hollow's
    // covers the corner and the next one along x.
    f.transform.translation = at + glm::vec3(c.off * voxel, 0.0f, 0.0f);
    f.op = in_air ? CsgOp::Union : CsgOp::Subtract;
    doc.nodes.push_back(std::move(f));

    // The fixture is what it says: the corner on one side, its six neighbours
    // on the other (the next one along x too, when the feature spans two
    // corners).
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
    const bool two_corners = c.kind == Kind::LongHollow || c.off == 0.5f;
    for (int a = 0; a < 3; ++a)
      for (const int s : {-1, 1}) {
        uint32_t n[3] = {ck[0], ck[1], ck[2]};
        n[a] = static_cast<uint32_t>(static_cast<int>(n[a]) + s);
        const bool next_too = two_corners && c.kind != Kind::CutterTouching && a == 0 && s == 1;
        EXPECT_EQ(eval_distance(*program, corner_position(*g, n[0], n[1], n[2]), 0.0f) < 0.0f, in_air == next_too);
      }

    for (const int threads : {1, 4}) {
      std::optional<Result<Mesh, MeshError>> m;
      tbb::task_arena(threads).execute([&] { m = mesh_document(doc, voxel); });
      ASSERT_TRUE(m->ok());
      const WeldedCheck w = expect_closed(**m, voxel);
      EXPECT_EQ(w.shells, c.shells);
      EXPECT_EQ(small_single_corner_pieces(w.pieces, *g, *program), 0u);
      EXPECT_EQ(same_bits(**m, *plain), c.vanishes);
    }
    auto reference = mesh_document(doc, voxel, true);
    ASSERT_TRUE(reference.ok());
    auto fast = mesh_document(doc, voxel);
    EXPECT_TRUE(same_bits(*reference, *fast));
  }
}

// Features about a voxel across, where the mesh had slivers, shells that
// crossed or a surface that folded through itself: a strut along the cube
// diagonal through a plate (a collinear triangle on the plane a 256th of a
// voxel above the plate, 0.3 mm), a wall 0.9 voxels thick at 45° (a triangle
// of area 1e-14 mm²), the honeycomb vent on its plate (slivers at 0.3 mm;
// two solid shells overlapping at 0.15 mm), and the folds below. Winding 0
// or 1 along exact lines, not only at sample points.
TEST(MeshCorpus, FeaturesAboutAVoxelAcrossLeaveNoSliversNorCrossingShells) {
  auto strut = [](float diameter) {
    Document doc = solids_document({{Solid::Box, {6, 6, 1.2f}, {0, 0, 0}}});
    // From (−1.2, −1.2, −0.6) to (0.9, 0.9, 1.5): Rx(−45°)·Ry(35.26°) turns
    // z onto the cube diagonal.
    Node n = new_primitive_node(doc, Shape{Shape::Capsule{0.5f * diameter, 2.1f * std::sqrt(3.0f) + diameter}});
    n.transform.translation = {-0.15f, -0.15f, 0.45f};
    n.transform.rotation_deg = {-45.0f, 35.26439f, 0.0f};
    doc.nodes.push_back(std::move(n));
    return doc;
  };
  auto strut_at_60 = [] {
    Document doc = solids_document({{Solid::Box, {16, 16, 2}, {0, 0, -1}}});
    Node n = new_primitive_node(doc, Shape{Shape::Cylinder{0.875f, 10.0f}});
    n.transform.translation = {0.3f, 0.2f, 2.0f};
    n.transform.rotation_deg = {60.0f, 0.0f, 20.0f};
    doc.nodes.push_back(std::move(n));
    return doc;
  };
  auto wall = [](float voxel) {
    Document doc;
    Node n = new_primitive_node(doc, Shape{Shape::Box{{8, 0.9f * voxel, 3}}});
    n.transform.rotation_deg = {0, 0, 45};
    doc.nodes.push_back(std::move(n));
    return doc;
  };
  struct Case {
    const char* name;
    Document doc;
    float voxel;
    uint64_t shells = 0;  // 0: not counted
  };
  std::vector<Case> cases;
  cases.push_back({"strut 0.6 mm across", strut(0.6f), 0.3f});
  cases.push_back({"strut 1.2 mm across", strut(1.2f), 0.1f});
  cases.push_back({"wall at 45°", wall(0.3f), 0.3f});
  cases.push_back({"honeycomb vent", part_plate_scene("honeycomb_vent").doc, 0.3f});
  cases.push_back({"honeycomb vent", part_plate_scene("honeycomb_vent").doc, 0.15f});
  // Folds found along exact lines: a small box between a plate and a tall
  // one, its top crumpled half a voxel down into the solid (winding 2 over
  // 0.03 mm at 1 mm); a strut at 60° on a plate. Each is one solid: a shell
  // that parts from the rest is a fold closed off on its own.
  cases.push_back({"three boxes",
                   solids_document({{Solid::Box, {24, 24, 2}, {0, 0, -1}},
                                    {Solid::Box, {3, 3.5f, 1}, {3.5f, 2, 0.5f}},
                                    {Solid::Box, {3, 2, 4}, {6.5f, 3, 2}}}),
                   1.0f, 1});
  for (const float voxel : {1.0f, 0.5f, 0.3f}) cases.push_back({"strut at 60°", strut_at_60(), voxel, 1});
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(c.voxel) + " mm");
    auto m = mesh_document(c.doc, c.voxel);
    ASSERT_TRUE(m.ok());
    const WeldedCheck w = expect_closed(*m, c.voxel);
    if (c.shells != 0) {
      EXPECT_EQ(w.shells, c.shells);
    }
  }
}

// Folds of large scenes, each meshed in a box around it on the scene's own
// grid (the scene's field cut to the box by intersection: the same distance
// bits away from the box's faces and the same grid, so a fault of a large
// scene shows at a fraction of its cost) and checked along lines a 64th of
// a voxel apart:
// - where a blade's sharp edge meets a flat face at a steep angle (the
//   turbine fan on its plate at 0.08 mm), the vertices of the cells along the
//   edge lie almost on one line; a quad across the edge split along that
//   line left a triangle a few thousandths of a voxel high whose side the
//   wall above reached through (winding −1 over 6 nm). The other diagonal is
//   sound there (CAP_TRIANGLE_VOXELS). The field about the first place this
//   showed has changed since and no longer leaves such a triangle there; a
//   blade's edge at (−4.19, 0.34, −2.10) does: with the rule off, its quad
//   keeps a sliver under a ten-thousandth of a voxel high.
// - in the insets scene at 1 mm, two quads hold the segment between two
//   cells' vertices that meets their face 1.5 to 1.75 voxels from the corner
//   the sheet cuts off, and fold over each other there (winding 2): the
//   farthest a segment may stray before its side passes through a face
//   vertex (segment_strays).
// - where a solid meets a face lying on or near a grid plane, the surfaces
//   of two edges from one corner both pass within a 256th of a voxel of it,
//   and a quad's diagonal that crosses a third cell carried its triangle
//   over the face's other edge's part of it (split_strays): the aviation
//   connector's plate with the grid moved by (1/8, 5/8, 1/8) voxel (winding
//   2), a cylinder standing tangent to a pocket's wall by the pocket's
//   corner, the insets scene at 0.3 mm and at other grid positions.
// Each is also checked for triangles that meet.
TEST(MeshCorpus, FoldsOfLargeScenesStayAway) {
  struct Case {
    const char* name;
    Document doc;
    float voxel;
    glm::vec3 at;
    float half;
    glm::vec3 shift{0.0f};
  } cases[] = {
      {"turbine fan on its plate", part_plate_scene("turbine_fan_inset").doc, 0.08f, {3.744f, 2.9f, -5.068f}, 0.4f},
      {"turbine fan on its plate, a blade's edge", part_plate_scene("turbine_fan_inset").doc, 0.08f,
       {-4.19f, 0.342f, -2.102f}, 0.4f},
      {"insets", inset_scene(), 1.0f, {-41.34f, -6.345f, -0.749f}, 2.0f},
      {"aviation connector on its plate, the grid moved", part_plate_scene("aviation_connector").doc, 1.0f,
       {8.1f, 2.4f, -3.8f}, 1.5f, {0.125f, 0.625f, 0.125f}},
      {"cylinder tangent to a pocket's wall",
       solids_document({{Solid::Box, {28, 18, 2}, {0, 0, -1}},
                        {Solid::Box, {7.5f, 5, 3.5f}, {-0.5f, 5.5f, 0}, CsgOp::Subtract},
                        {Solid::Cylinder, {1.5f, 3.5f, 0}, {-3, 1.5f, 1.75f}}}),
       1.0f, {-4.24f, 3.0f, 0.0f}, 1.5f},
      {"insets, the grid moved", inset_scene(), 1.0f, {46.6f, -18.6f, -0.03f}, 1.5f, {0.125f, 0.625f, 0.125f}},
      {"insets at 0.3 mm", inset_scene(), 0.3f, {19.28f, -19.1f, -0.42f}, 0.6f},
      {"insets at 0.3 mm, the grid moved", inset_scene(), 0.3f, {-57.14f, -14.71f, -0.29f}, 0.6f,
       {0.25f, 0.75f, 0.5f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto program = compile_document(c.doc);
    ASSERT_TRUE(program.ok());
    auto dims = grid_dims(*program, c.voxel);
    ASSERT_TRUE(dims.ok());
    const VoxelGrid grid = shifted_grid(*dims, c.shift);
    test::Box box;
    box.c = c.at;
    box.half = glm::vec3(c.half);
    const test::BoxedProgramField field{ProgramField{&*program, ATTRIBUTE_FLOOR_VOXELS * c.voxel, false}, box};
    MeshProgress progress;
    auto m = build_mesh_on_grid(field, grid, MeshFlags{}, progress);
    ASSERT_TRUE(m.ok());
    expect_closed(*m, c.voxel);
    const CrossingCheck crossing = check_crossings(*m, c.voxel);
    EXPECT_EQ(crossing.crossing_pairs, 0u) << "near (" << crossing.at.x << ", " << crossing.at.y << ", "
                                           << crossing.at.z << ")";
    const WindingCheck fine = check_winding(*m, c.voxel / 64.0f);
    EXPECT_EQ(fine.bad_lines, 0u) << "winding " << fine.winding << " on the line along " << "xyz"[fine.axis]
                                  << " at (" << fine.at[0] << ", " << fine.at[1] << ") from " << fine.from << " to "
                                  << fine.to;
  }
}

// Small seeded scenes of solids touching, overlapping, blended and cut into
// a plate (contact_scene), on whole and half millimetres and off them, at
// a millimetre: closed, no triangles that meet, winding 0 or 1 along lines
// half a voxel apart. The scenes run side by side; a failure names the seed.
TEST(MeshCorpus, RandomScenesOfSolidsInContactNeverFold) {
  constexpr uint32_t SCENES = 300;
  const float voxel = 1.0f;
  std::vector<Checked> out(SCENES);
  tbb::parallel_for(uint32_t{0}, SCENES,
                    [&](uint32_t i) { out[i] = check_mesh(mesh_document(contact_scene(i + 1), voxel), voxel, true); });
  for (uint32_t i = 0; i < SCENES; ++i) {
    SCOPED_TRACE("contact scene " + std::to_string(i + 1));
    expect_sound(out[i]);
  }
}

// Random scene 127 at 0.3 mm: a solid stands on the plate with a face
// through a grid corner, and the corners around it on the plate's top hold a
// hair below 0 or exactly 0. Where the choice of which corners join across a
// face weighed such corners by the smallest float, the cells above and below
// the corner took it for different sides, and the mesh held two loose quads.
TEST(MeshCorpus, CornersOnTheSurfaceWeighAlikeWhateverHairTheyHold) {
  const float voxel = 0.3f;
  auto m = mesh_document(random_scene(127, voxel), voxel);
  ASSERT_TRUE(m.ok());
  expect_closed(*m, voxel);
  EXPECT_EQ(check_crossings(*m, voxel).crossing_pairs, 0u);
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
    EXPECT_EQ(expect_closed(*m, g->voxel).shells, 1u);
  }
}

// Every vertex of a body with cuts within the body's box and near its
// surface (vertex_stand), or where one is not.
void expect_on_body(const VertexStand& s) {
  EXPECT_LE(s.past_box, BODY_BOX_SLACK) << "a vertex at (" << s.past_at.x << ", " << s.past_at.y << ", "
                                        << s.past_at.z << ") lies past the body's box";
  EXPECT_LE(s.off_surface, BODY_SURFACE_VOXELS) << "a vertex at (" << s.off_at.x << ", " << s.off_at.y << ", "
                                                << s.off_at.z << ") lies off the surface";
}

// A recess cut into a face as users model one, by a box whose rim lies on
// the face and which reaches past it: a battery door's 1 mm recess in the
// bottom of a rounded box. With the bottom on a grid plane the recess's air
// lies over the cells under the bottom, and at the recess's corners those
// cells saw only the corners of their top face: each walked from there down
// through the air to its far side, a spike a voxel long at every corner of
// the recess in a mesh the export called watertight (its tip 0.996 mm below
// the bottom at 1 mm, 0.797 at 0.8, 0.498 at 0.5; at 0.3 the grid falls
// otherwise). Also the recess in the top, the body moved off the grid under
// it, a box with a deeper recess and a slot in an end face.
TEST(MeshCorpus, ARecessCutIntoAFaceLeavesNoSpike) {
  struct Case {
    const char* name;
    Shape body;
    glm::vec3 body_at, cut_size, cut_at;
    std::vector<float> voxels;
  };
  const Shape shell{Shape::RoundBox{{120, 45, 18}, 4}};
  const std::vector<float> coarse = {1.0f, 0.8f, 0.5f};
  const Case cases[] = {
      {"a recess in the bottom", shell, {0, 0, 9}, {50, 35, 2}, {-25, 0, 0}, coarse},
      {"a recess in the top", shell, {0, 0, 9}, {50, 35, 2}, {-25, 0, 18}, coarse},
      {"a recess in the bottom of a body off the grid", shell, {0.37f, 0.21f, 9.13f}, {50, 35, 2}, {-25, 0, 0},
       coarse},
      {"a box with a recess 3 mm deep", Shape{Shape::Box{{60, 40, 10}}}, {0, 0, 5}, {30, 20, 6}, {0, 0, 0}, coarse},
      {"a slot in an end face", shell, {0, 0, 9}, {4, 20, 6}, {60, 0, 9}, {0.8f, 0.5f}},
  };
  for (const Case& c : cases)
    for (const float voxel : c.voxels) {
      SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(voxel) + " mm");
      Document doc;
      Node body = new_primitive_node(doc, c.body);
      body.transform.translation = c.body_at;
      doc.nodes.push_back(std::move(body));
      Node cut = new_primitive_node(doc, Shape{Shape::Box{c.cut_size}});
      cut.transform.translation = c.cut_at;
      cut.op = CsgOp::Subtract;
      doc.nodes.push_back(std::move(cut));
      auto program = compile_document(doc);
      ASSERT_TRUE(program.ok());
      auto m = mesh_document(doc, voxel);
      ASSERT_TRUE(m.ok());
      EXPECT_EQ(count_open_edges(*m), 0u);
      EXPECT_EQ(check_welded(*m).shells, 1u);
      expect_on_body(vertex_stand(*m, *program, voxel));
    }
}

// Bodies with recesses, pockets and slots cut into their faces
// (recess_scene): walls and depths on the grid's planes and off them, the
// cutters reaching past their faces by 0 to 2 voxels, at the coarse presets
// and the voxels between. Closed, no triangles that meet, and every vertex
// within 0.05 mm of the body's box and near the surface. The scenes run side
// by side; a failure names the seed.
TEST(MeshCorpus, RecessesPocketsAndSlotsKeepToTheirBody) {
  constexpr uint32_t SCENES = 32;
  const float voxels[] = {1.0f, 0.8f, 0.5f, 0.3f};
  constexpr size_t VOXELS = std::size(voxels);
  struct Out {
    Checked checked;
    VertexStand stand;
  };
  std::vector<Out> out(SCENES * VOXELS);
  tbb::parallel_for(size_t{0}, out.size(), [&](size_t i) {
    const float voxel = voxels[i % VOXELS];
    const Document doc = recess_scene(static_cast<uint32_t>(i / VOXELS + 1), voxel);
    auto program = compile_document(doc);
    if (!program.ok()) return;
    const auto m = mesh_document(doc, voxel);
    out[i].checked = check_mesh(m, voxel, false);
    if (m.ok()) out[i].stand = vertex_stand(*m, *program, voxel);
  });
  for (size_t i = 0; i < out.size(); ++i) {
    SCOPED_TRACE("recess scene " + std::to_string(i / VOXELS + 1) + " at " + std::to_string(voxels[i % VOXELS]) +
                 " mm");
    expect_sound(out[i].checked);
    expect_on_body(out[i].stand);
  }
}

// How a document's export over its own grid, moved down by `shift` voxels,
// stands on the document's surface.
struct Stood {
  bool meshed = false;
  VertexStand stand;
};
Stood stand_of(const Document& doc, float voxel, glm::vec3 shift = glm::vec3(0.0f)) {
  Stood out;
  auto program = compile_document(doc);
  if (!program.ok()) return out;
  auto grid = grid_dims(*program, voxel);
  if (!grid.ok()) return out;
  const VoxelGrid g = shifted_grid(*grid, shift);
  const ProgramField field{&*program, ATTRIBUTE_FLOOR_VOXELS * voxel, true};
  MeshProgress progress;
  auto m = build_mesh_on_grid(field, g, MeshFlags{}, progress);
  if (!m.ok()) return out;
  out.meshed = true;
  out.stand = vertex_stand(*m, *program, voxel, &g);
  return out;
}

// Plain boxes on their own grid, their low faces on grid planes and their
// high faces a hair past one (0.0001 to 0.01 voxel) or well off it, at Draft
// and at Normal: every vertex a cell places within PLAIN_CELL_VOXELS of the
// box, the fan vertices within BODY_SURFACE_VOXELS. The samples of a
// crossing's normal straddled the face a hair from it, and tilted planes put
// a corner vertex up to three quarters of a voxel outside (a box 10.005 ×
// 8.25 × 6.88 at Draft: 0.734 mm past it).
TEST(MeshCorpus, PlainBoxesKeepTheirVerticesOnTheirFaces) {
  const float hairs[] = {0.0f, 0.0001f, 0.001f, 0.005f, 0.01f, 0.25f, 0.88f, 0.999f};
  const float heights[] = {0.0001f, 0.005f, 0.88f};
  struct Case {
    glm::vec3 size;  // mm
    float voxel;
  };
  std::vector<Case> cases = {{{10.005f, 8.25f, 6.88f}, 1.0f}};
  for (const float voxel : {1.0f, 0.3f})
    for (const float hx : hairs)
      for (const float hy : hairs)
        for (const float hz : heights) cases.push_back({glm::vec3(10.0f + hx, 8.0f + hy, 6.0f + hz) * voxel, voxel});
  std::vector<Stood> out(cases.size());
  tbb::parallel_for(size_t{0}, cases.size(), [&](size_t i) {
    Document doc;
    doc.nodes.push_back(new_primitive_node(doc, Shape{Shape::Box{cases[i].size}}));
    out[i] = stand_of(doc, cases[i].voxel);
  });
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(testing::Message() << "a box " << c.size.x << " × " << c.size.y << " × " << c.size.z << " at "
                                    << c.voxel << " mm");
    ASSERT_TRUE(out[i].meshed);
    const VertexStand& s = out[i].stand;
    EXPECT_LE(s.cell_off, PLAIN_CELL_VOXELS) << "a vertex at (" << s.cell_at.x << ", " << s.cell_at.y << ", "
                                             << s.cell_at.z << ") lies off the box";
    EXPECT_LE(s.off_surface, BODY_SURFACE_VOXELS) << "a vertex at (" << s.off_at.x << ", " << s.off_at.y << ", "
                                                  << s.off_at.z << ") lies off the box";
  }
}

// Cylinders standing on the plate, their base at z = 0 on a grid plane, at
// Draft and at Normal: every vertex a cell places within PLAIN_CELL_VOXELS of
// the surface, the rims' too. The normal of the side an edge of the base
// leaves through was sampled on the base's plane past the rim, where the
// samples below it read the culling box's distance: it pointed into the
// side, and a cylinder r 16 h 9 bulged 0.145 mm at its bottom rim at Draft.
TEST(MeshCorpus, CylindersStandingOnThePlateKeepTheirRims) {
  for (const float voxel : {1.0f, 0.3f})
    for (const float r : {5.0f, 8.0f, 12.0f, 16.0f, 20.0f})
      for (const float h : {5.0f, 9.0f}) {
        SCOPED_TRACE(testing::Message() << "a cylinder r " << r << " h " << h << " at " << voxel << " mm");
        Document doc;
        Node n = new_primitive_node(doc, Shape{Shape::Cylinder{r, h}});
        n.transform.translation = {0.0f, 0.0f, 0.5f * h};
        doc.nodes.push_back(std::move(n));
        const Stood stood = stand_of(doc, voxel);
        ASSERT_TRUE(stood.meshed);
        const VertexStand& s = stood.stand;
        EXPECT_LE(s.cell_off, PLAIN_CELL_VOXELS) << "a vertex at (" << s.cell_at.x << ", " << s.cell_at.y << ", "
                                                 << s.cell_at.z << ") lies off the cylinder";
        EXPECT_LE(s.off_surface, BODY_SURFACE_VOXELS);
      }
}

// Text engraved 2 mm into a plate, as the default text node makes it
// (bevelled), in words and sizes whose strokes meet at sharp corners, at
// the coarse presets and with the grid moved off the plate's: every vertex
// within BODY_SURFACE_VOXELS of the surface. Where two strokes meet, the
// planes of a cell's crossings met past the letters' bevelled corner, up to
// 0.89 voxel off it.
TEST(MeshCorpus, EngravedTextKeepsToTheSurface) {
  struct Case {
    const char* text;
    float size, voxel;
    bool moved;
  };
  const Case cases[] = {{"K8", 8, 0.8f, false},        {"K8", 8, 0.5f, true},        {"K8", 12, 0.8f, false},
                        {"K8", 16, 1.0f, true},        {"KESTROVA", 6, 0.5f, false}, {"KESTROVA", 6, 0.5f, true},
                        {"KESTROVA", 8, 0.8f, false},  {"KESTROVA", 16, 1.0f, false}, {"Ag", 12, 0.3f, true},
                        {"Ag", 16, 1.0f, false},       {"W%", 6, 0.5f, false},       {"W%", 8, 1.0f, true},
                        {"W%", 12, 0.8f, false},       {"W%", 16, 1.0f, true},       {"3D", 8, 1.0f, true},
                        {"3D", 8, 0.5f, true}};
  std::vector<Stood> out(std::size(cases));
  tbb::parallel_for(size_t{0}, out.size(), [&](size_t i) {
    const Case& c = cases[i];
    Document doc;
    Node plate = new_primitive_node(doc, Shape{Shape::Box{{90.0f, 30.0f, 10.0f}}});
    plate.transform.translation = {0.0f, 0.0f, -5.0f};
    doc.nodes.push_back(std::move(plate));
    Node text = new_text_node(doc);
    text.as<NodeKind::Text>()->text = c.text;
    text.as<NodeKind::Text>()->size = c.size;
    text.op = CsgOp::Subtract;
    doc.nodes.push_back(std::move(text));
    out[i] = stand_of(doc, c.voxel, c.moved ? glm::vec3(0.37f, 0.259f, 0.148f) : glm::vec3(0.0f));
  });
  for (size_t i = 0; i < out.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(testing::Message() << '"' << c.text << "\" " << c.size << " mm high at " << c.voxel << " mm"
                                    << (c.moved ? ", the grid moved" : ""));
    ASSERT_TRUE(out[i].meshed);
    const VertexStand& s = out[i].stand;
    EXPECT_LE(s.off_surface, BODY_SURFACE_VOXELS) << "a vertex at (" << s.off_at.x << ", " << s.off_at.y << ", "
                                                  << s.off_at.z << ") lies off the surface";
  }
}

}  // namespace
}  // namespace kvx
