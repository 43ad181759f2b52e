#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <glm/common.hpp>
#include <glm/geometric.hpp>

#include "demo/hollows.h"
#include "ir/compile.h"
#include "mesh/builder.h"
#include "mesh/grid.h"
#include "mesh/open_edges.h"
#include "mesh/program_field.h"
#include "mesh/thin_hollows.h"
#include "scene/factories.h"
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

// A block with a pocket open at the top, spanned by a dome-shaped skin of
// solid `skin` mm thick that meets the pocket's walls all round: the floor a
// bore leaves under a part's body, bent with a curved host.
struct DomeSkin : test::WithAttributes<DomeSkin> {
  float skin = 0.2f;
  float distance(const glm::vec3& p) const {
    test::Box block, pocket;
    block.half = {10.0f, 10.0f, 5.0f};
    pocket.c = {0.0f, 0.0f, 3.0f};
    pocket.half = {8.0f, 8.0f, 6.0f};
    const float dome = std::fabs(glm::length(p - glm::vec3(0.0f, 0.0f, -12.0f)) - 14.0f) - 0.5f * skin;
    return std::fmin(std::fmax(block.distance(p), -pocket.distance(p)), std::fmax(dome, pocket.distance(p)));
  }
};

// A plate `thick` mm thick and 6 mm across, alone in the air.
struct LonePlate : test::WithAttributes<LonePlate> {
  float thick = 0.3f;
  float distance(const glm::vec3& p) const {
    test::Box plate;
    plate.half = {3.0f, 3.0f, 0.5f * thick};
    return plate.distance(p);
  }
};

// The pieces of solid of a mesh under 1 mm³ that stand on their own.
int crumbs_of(const Mesh& m) {
  int out = 0;
  for (const MeshPiece& p : check_welded(m).pieces) out += p.volume > 0.0 && p.volume < 1.0;
  return out;
}

// Meshed where the grid falls at a few phases, a skin a fifth of a voxel
// thick bent across a pocket leaves no crumb: without the fill each grid
// plane it crosses shows an island of it on its own. A plate as thin, alone,
// stays wherever the grid shows it.
TEST(ThinHollows, ABentSkinLeavesNoCrumbAndALoneThinPlateStays) {
  constexpr float kVoxel = 1.0f;
  int shown = 0, plates = 0;
  for (const float phase : {0.0f, 0.13f, 0.3f, 0.55f, 0.8f}) {
    SCOPED_TRACE(testing::Message() << "grid moved by " << phase);
    auto g = grid_for_box(Aabb{glm::vec3(-11.0f + phase), glm::vec3(11.0f)}, kVoxel);
    ASSERT_TRUE(g.ok());
    MeshFlags all;
    all.fill_thin_hollows = false;
    MeshProgress progress;
    MeshStats stats;
    auto raw = build_mesh_on_grid(DomeSkin{}, *g, all, progress);
    auto kept = build_mesh_on_grid(DomeSkin{}, *g, MeshFlags{}, progress, &stats);
    ASSERT_TRUE(raw.ok() && kept.ok());
    shown += crumbs_of(*raw);
    EXPECT_EQ(crumbs_of(*kept), 0);
    EXPECT_GE(stats.crumbs_dropped, static_cast<uint64_t>(crumbs_of(*raw)));
    EXPECT_EQ(count_open_edges(*kept), 0u);

    auto plate = build_mesh_on_grid(LonePlate{}, *g, all, progress);
    auto plate_kept = build_mesh_on_grid(LonePlate{}, *g, MeshFlags{}, progress);
    EXPECT_EQ(plate.ok(), plate_kept.ok());
    plates += plate.ok();
    if (plate.ok() && plate_kept.ok()) {
      EXPECT_EQ(plate_kept->indices, plate->indices);
    }
  }
  EXPECT_GT(shown, 0) << "the skin never came apart: the fixture shows nothing";
  EXPECT_GT(plates, 0) << "the grid never showed the plate";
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

// A block 20 mm across with boxes of air cut into it and specks of solid
// left in those: the field of a hand-made mesh.
struct Pockets {
  std::vector<test::Box> air, specks;
  float distance(const glm::vec3& p) const {
    test::Box block;
    block.half = glm::vec3(10.0f);
    float d = block.distance(p);
    for (const test::Box& a : air) d = std::fmax(d, -a.distance(p));
    for (const test::Box& s : specks) d = std::fmin(d, s.distance(p));
    return d;
  }
  void add(std::vector<test::Box>& to, glm::vec3 lo, glm::vec3 hi) {
    test::Box b;
    b.c = 0.5f * (lo + hi);
    b.half = 0.5f * (hi - lo);
    to.push_back(b);
  }
  FieldNear near() const {
    return [this](const Aabb&) -> DistanceAt { return [this](const glm::vec3& p) { return distance(p); }; };
  }
};

// In a block meshed at 1 mm: a hollow 0.3 mm thick goes with its vertices,
// and the rest keeps its order; a cube-shaped hollow 1.5 voxels across
// stays, and so does a gap 0.1 mm thick round a solid core, which would
// otherwise float in the block. A speck 0.2 mm across in a thin hollow, the
// block's solid a tenth of a millimetre from it, is a crumb of what the
// grid cannot show, and goes with its hollow; the same speck in the middle
// of a pocket three voxels across, no solid within a voxel of it, is a body
// of its own and stays with its pocket.
TEST(ThinHollows, OnlyThinHollowsAndCrumbsWithNothingInsideGo) {
  Mesh m;
  Pockets field;
  struct Piece {
    glm::vec3 lo, hi;
    bool air, goes;
  };
  const Piece pieces[] = {{{-4.0f, -4.0f, 1.0f}, {4.0f, 4.0f, 1.3f}, true, true},        // thin
                          {{2.0f, 2.0f, -6.0f}, {3.5f, 3.5f, -4.5f}, true, false},       // 1.5 voxels across
                          {{-8.0f, -8.0f, 3.0f}, {-4.0f, -4.0f, 7.0f}, true, false},     // a thin gap round
                          {{-7.9f, -7.9f, 3.1f}, {-4.1f, -4.1f, 6.9f}, false, false},    // the core
                          {{-6.0f, 4.0f, 5.0f}, {6.0f, 8.0f, 5.5f}, true, true},         // thin, round
                          {{0.0f, 6.0f, 5.1f}, {0.2f, 6.2f, 5.3f}, false, true},         // a speck
                          {{4.0f, -8.0f, -8.0f}, {7.0f, -5.0f, -5.0f}, true, false},     // a pocket round
                          {{5.4f, -6.6f, -6.6f}, {5.6f, -6.4f, -6.4f}, false, false}};  // a speck
  add_box(m, glm::vec3(-10.0f), glm::vec3(10.0f), false);
  std::vector<glm::vec3> kept = m.positions;
  double hollow_volume = 0.0, crumb_volume = 0.0;
  for (const Piece& p : pieces) {
    add_box(m, p.lo, p.hi, p.air);
    field.add(p.air ? field.air : field.specks, p.lo, p.hi);
    const glm::vec3 size = p.hi - p.lo;
    if (p.goes) (p.air ? hollow_volume : crumb_volume) += double{size.x} * size.y * size.z;
    if (!p.goes) kept.insert(kept.end(), m.positions.end() - 8, m.positions.end());
  }
  m.normals.assign(m.positions.size(), glm::vec3(0.0f, 0.0f, 1.0f));

  const FilledHollows filled = fill_thin_hollows(m, VoxelGrid{glm::vec3(0.0f), 1.0f}, field.near());
  EXPECT_EQ(filled.hollows, 2u);
  EXPECT_NEAR(filled.volume, hollow_volume, 1e-3);
  EXPECT_EQ(filled.crumbs, 1u);
  EXPECT_NEAR(filled.crumb_volume, crumb_volume, 1e-4);
  EXPECT_EQ(m.positions, kept);
  EXPECT_EQ(m.normals.size(), kept.size());
  ASSERT_EQ(m.indices.size(), 6u * 36u);
  for (uint32_t i : m.indices) ASSERT_LT(i, m.positions.size());
  EXPECT_EQ(check_welded(m).inward_shells, 3u);
  EXPECT_EQ(count_open_edges(m), 0u);

  // At a finer voxel the thin one is 1.5 voxels thick and stays.
  Mesh again;
  add_box(again, glm::vec3(-10.0f), glm::vec3(10.0f), false);
  add_box(again, pieces[0].lo, pieces[0].hi, true);
  EXPECT_EQ(fill_thin_hollows(again, VoxelGrid{glm::vec3(0.0f), 0.2f}, field.near()).hollows, 0u);
  EXPECT_EQ(again.indices.size(), 2u * 36u);
}

// A sealed slab of air goes when the deepest the field reads in it, half
// its thickness, lies a 128th of a voxel below 0.38 voxel, and stays a
// 128th above, at Draft and at Normal, wherever its middle falls between
// the planes of the lattice the fill reads (on one, or a 32nd, a 16th or a
// tenth of a voxel off): the climb from the lattice finds the middle.
// Moving the limit by that much fails here.
TEST(ThinHollows, AHollowGoesOnlyBelowTheDepthLimit) {
  for (const float voxel : {1.0f, 0.3f})
    for (const float phase : {0.0f, 1.0f / 32.0f, 1.0f / 16.0f, 0.1f})
      for (const float off : {-1.0f / 128.0f, 1.0f / 128.0f}) {
        const float half = (0.38f + off) * voxel;
        SCOPED_TRACE(testing::Message() << "a slab " << 2.0f * half << " mm thick at " << voxel << " mm, "
                                        << phase << " voxel off the lattice");
        const VoxelGrid grid{glm::vec3(-11.0f), voxel};
        const float mid = grid.origin.z + (12.0f + phase) * voxel;
        const glm::vec3 lo{-4.0f, -4.0f, mid - half}, hi{4.0f, 4.0f, mid + half};
        Pockets field;
        field.add(field.air, lo, hi);
        Mesh m;
        add_box(m, glm::vec3(-10.0f), glm::vec3(10.0f), false);
        add_box(m, lo, hi, true);
        m.normals.assign(m.positions.size(), glm::vec3(0.0f, 0.0f, 1.0f));
        EXPECT_EQ(fill_thin_hollows(m, grid, field.near()).hollows, off < 0.0f ? 1u : 0u);
      }
}

// The air the hollows of a mesh enclose, mm³, and how many there are.
struct Cavity {
  uint64_t hollows = 0;
  double volume = 0.0;
};
Cavity cavity_of(const Mesh& m) {
  Cavity c;
  for (const MeshPiece& p : check_welded(m).pieces)
    if (p.volume < 0.0) {
      ++c.hollows;
      c.volume -= p.volume;
    }
  return c;
}

// The mesh of a document over its export grid moved down by `shift` voxels.
Result<Mesh, MeshError> mesh_shifted(const Document& doc, float voxel, glm::vec3 shift, bool fill = true) {
  auto program = compile_document(doc);
  EXPECT_TRUE(program.ok());
  auto grid = grid_dims(*program, voxel);
  EXPECT_TRUE(grid.ok());
  const ProgramField field{&*program, ATTRIBUTE_FLOOR_VOXELS * voxel, true};
  MeshFlags flags;
  flags.fill_thin_hollows = fill;
  MeshProgress progress;
  return build_mesh_on_grid(field, shifted_grid(*grid, shift), flags, progress);
}

// What an export keeps of a document's sealed air, at each grid position:
// one cavity of its volume (within CAVITY_VOLUME_SLACK), every hollow the
// grid shows, or none of them.
enum class Keeps { Cavity, AllShown, Nothing };

void expect_kept(const Document& doc, float voxel, Keeps keeps, double cavity = 0.0) {
  for (const auto& s : CAVITY_SHIFTS) {
    SCOPED_TRACE(testing::Message() << "at " << voxel << " mm, grid moved by (" << s[0] << ", " << s[1] << ", "
                                    << s[2] << ") voxel");
    auto m = mesh_shifted(doc, voxel, {s[0], s[1], s[2]});
    ASSERT_TRUE(m.ok()) << m.error().message();
    const Cavity c = cavity_of(*m);
    if (keeps == Keeps::Cavity) {
      EXPECT_EQ(c.hollows, 1u);
      EXPECT_NEAR(c.volume, cavity, CAVITY_VOLUME_SLACK * cavity);
      continue;
    }
    auto shown = mesh_shifted(doc, voxel, {s[0], s[1], s[2]}, false);
    ASSERT_TRUE(shown.ok()) << shown.error().message();
    const Cavity all = cavity_of(*shown);
    EXPECT_GT(all.hollows, 0u) << "the grid shows nothing here";
    EXPECT_EQ(c.hollows, keeps == Keeps::AllShown ? all.hollows : 0u);
  }
}

Node shape_node(Document& doc, Shape shape, glm::vec3 turn, float shell) {
  Node n = new_primitive_node(doc, std::move(shape));
  n.transform.rotation_deg = turn;
  n.modifiers.shell = shell;
  return n;
}

// A block 40 mm across with a sealed channel `across` mm wide along its
// diagonal: turned −45° about x, then 35.26° about y.
Document block_with_slant_channel(float across) {
  Document d;
  d.nodes.push_back(shape_node(d, Shape{Shape::Box{glm::vec3(40.0f)}}, glm::vec3(0.0f), 0.0f));
  Node channel = shape_node(d, Shape{Shape::Cylinder{0.5f * across, 50.0f}}, {-45.0f, 35.26439f, 0.0f}, 0.0f);
  channel.op = CsgOp::Subtract;
  d.nodes.push_back(std::move(channel));
  return d;
}

// Sealed cavities a few voxels across that lie at a slant or curve round:
// measured by their volume over their box's largest face, all read thinner
// than three quarters of a voxel, and exports filled them. Every hollow the
// grid shows of a slant channel 1.2 voxels across stays too, and a slit 0.6
// voxel thick bent as the air under a part on a ball, open below, leaves
// none: those hold the fill's limit from both sides (at a quarter voxel the
// slit's rings stay, at one voxel the channel goes).
TEST(ThinHollows, ShelledBodiesAndASlantChannelKeepTheirCavities) {
  struct Case {
    const char* name;
    Document doc;
    double cavity;
    std::vector<float> voxels;
    Keeps keeps = Keeps::Cavity;
  };
  std::vector<Case> cases;
  {
    Document d;
    d.nodes.push_back(shape_node(d, Shape{Shape::Torus{30.0f, 1.5f}}, glm::vec3(0.0f), 0.5f));
    cases.push_back({"a ring 2 mm across in a torus lying flat", std::move(d), 2.0 * M_PI * M_PI * 30.0, {0.3f}});
  }
  {
    Document d;
    d.nodes.push_back(shape_node(d, Shape{Shape::Box{{40.0f, 6.0f, 6.0f}}}, {0.0f, 0.0f, 45.0f}, 1.0f));
    cases.push_back({"a bar turned 45° about z", std::move(d), 38.0 * 4.0 * 4.0, {1.0f, 0.3f}});
  }
  {
    Document d;
    d.nodes.push_back(shape_node(d, Shape{Shape::Cylinder{3.0f, 40.0f}}, {0.0f, 45.0f, 0.0f}, 1.0f));
    cases.push_back({"a pipe turned 45° about y", std::move(d), M_PI * 4.0 * 38.0, {1.0f, 0.3f}});
  }
  cases.push_back(
      {"a channel 2 mm across along a block's diagonal", block_with_slant_channel(2.0f), M_PI * 50.0, {1.0f, 0.3f}});
  {
    Document d;
    d.nodes.push_back(shape_node(d, Shape{Shape::Capsule{1.5f, 20.0f}}, {45.0f, 0.0f, 0.0f}, 0.5f));
    cases.push_back({"a capsule turned 45°", std::move(d), M_PI * 17.0 + 4.0 / 3.0 * M_PI, {0.3f}});
  }
  // The grid shows this channel in pieces, each its own hollow.
  cases.push_back({"a channel 1.2 voxels across along a block's diagonal", block_with_slant_channel(1.2f), 0.0,
                   {1.0f}, Keeps::AllShown});
  for (const float voxel : {1.0f, 0.3f}) {
    // The block 20 × 20 × 10 mm less a dome of air 0.6 voxel thick, a ball's
    // shell of radius 10 whose centre lies 8 mm under the block's middle.
    Document d;
    d.nodes.push_back(shape_node(d, Shape{Shape::Box{{20.0f, 20.0f, 10.0f}}}, glm::vec3(0.0f), 0.0f));
    Node slit = shape_node(d, Shape{Shape::Sphere{10.0f + 0.3f * voxel}}, glm::vec3(0.0f), 0.6f * voxel);
    slit.transform.translation = {0.0f, 0.0f, -8.0f};
    slit.op = CsgOp::Subtract;
    d.nodes.push_back(std::move(slit));
    cases.push_back({"a bent slit 0.6 voxel thick open below", std::move(d), 0.0, {voxel}, Keeps::Nothing});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const float voxel : c.voxels) expect_kept(c.doc, voxel, c.keeps, c.cavity);
  }
}

// Bars, pipes, rings, tori, capsules and plates with walls 1 to 6 voxels
// thick and blocks with a channel, each turned at random, at Draft and at
// Normal wherever the grid falls: every one keeps its one cavity.
TEST(ThinHollows, BodiesTurnedAtRandomKeepTheirCavity) {
  for (uint32_t seed = 1; seed <= 70; ++seed) {
    const float voxel = seed % 2 ? 1.0f : 0.3f;
    const CavityBody body = cavity_body(seed, voxel);
    SCOPED_TRACE(body.name);
    const glm::vec3 shift(CAVITY_SHIFTS[seed % 4][0], CAVITY_SHIFTS[seed % 4][1], CAVITY_SHIFTS[seed % 4][2]);
    auto m = mesh_shifted(body.doc, voxel, shift);
    ASSERT_TRUE(m.ok()) << m.error().message();
    const Cavity c = cavity_of(*m);
    EXPECT_EQ(c.hollows, 1u);
    EXPECT_NEAR(c.volume, body.cavity, CAVITY_VOLUME_SLACK * body.cavity);
  }
}

// A plate 30 × 30 × 6 mm with a sealed gap 26 × 26 mm across, 1.2 or 0.9
// voxels thick, its middle an eighth or a quarter of a voxel above the
// plate's, exported at Draft and at Normal: each keeps its gap, one hollow
// of about its volume. The fill read its lattice at fixed points of space,
// and the gap 1.2 voxels thick went or stayed as it moved by an eighth of a
// voxel.
TEST(ThinHollows, APlateKeepsItsSealedGapWhereverItSits) {
  for (const float voxel : {1.0f, 0.3f})
    for (const float thick : {1.2f, 0.9f})
      for (const float up : {0.125f, 0.25f}) {
        SCOPED_TRACE(testing::Message() << "a gap " << thick << " voxel thick, " << up << " voxel up, at " << voxel
                                        << " mm");
        Document d;
        Node plate = new_primitive_node(d, Shape{Shape::Box{{30.0f, 30.0f, 6.0f}}});
        plate.transform.translation = {0.0f, 0.0f, 3.0f};
        d.nodes.push_back(std::move(plate));
        Node gap = new_primitive_node(d, Shape{Shape::Box{{26.0f, 26.0f, thick * voxel}}});
        gap.transform.translation = {0.0f, 0.0f, 3.0f + up * voxel};
        gap.op = CsgOp::Subtract;
        d.nodes.push_back(std::move(gap));
        auto m = mesh_shifted(d, voxel, glm::vec3(0.0f));
        ASSERT_TRUE(m.ok()) << m.error().message();
        const Cavity c = cavity_of(*m);
        EXPECT_EQ(c.hollows, 1u);
        const double field = 26.0 * 26.0 * thick * voxel;
        EXPECT_NEAR(c.volume, field, CAVITY_VOLUME_SLACK * field);
      }
}

// Sealed slabs of air 0.8 to 1.5 voxels thick and channels 1.2 to 1.4
// voxels across in a block lying square or turned, their middles moved by
// sixteenths of a voxel, at four grid positions: every hollow the grid shows
// of them stays, at Draft. The suite runs a quarter of the sweep's offsets,
// each at every grid position; bench/mesh_bench --gaps runs all of it, at
// Normal too. The fill read its lattice at fixed points and took the
// deepest of them for the air's depth: it filled gaps up to 1.25 voxels
// thick, and all of 0.8 and 0.9.
TEST(ThinHollows, SealedGapsKeepEveryHollowTheGridShows) {
  constexpr float kVoxel = 1.0f;
  uint64_t shown = 0;
  for (const SealedGap& g : sealed_gap_sweep()) {
    if ((g.offset + static_cast<int>(std::lround(g.across * 10.0f))) % 4 != 0) continue;
    SCOPED_TRACE(sealed_gap_name(g));
    for (const auto& s : CAVITY_SHIFTS) {
      SCOPED_TRACE(testing::Message() << "grid moved by (" << s[0] << ", " << s[1] << ", " << s[2] << ") voxel");
      const GapMesh m = mesh_sealed_gap(g, kVoxel, {s[0], s[1], s[2]});
      ASSERT_TRUE(m.meshed);
      EXPECT_EQ(m.kept, m.shown);
      shown += m.shown > 0 ? 1 : 0;
    }
  }
  EXPECT_GT(shown, 300u);
}

// Sealed balls of air 1 to 1.6 voxels across, wherever a grid corner falls
// in them: every one the grid shows stays, however small and off its centre
// the hollow it shows (the climb from it finds the centre). A ball under a
// voxel across is never shown, the mesher closes a lone corner in it, so
// these are the smallest balls the fill sees. Once a hollow went where its
// lattice inside read less than half a voxel: a ball 1.5 voxels across,
// shown as a hollow a tenth of its size, went with it.
TEST(ThinHollows, BallsOfAirTheGridShowsStay) {
  constexpr float kVoxel = 1.0f;
  uint64_t shown = 0;
  for (const float across : {0.9f, 1.0f, 1.1f, 1.2f, 1.44f, 1.6f})
    for (uint32_t i = 0; i < 24; ++i) {
      // The ball's centre off the block's middle by sixteenths of a voxel.
      const glm::vec3 off = glm::vec3((i * 5) % 16, (i * 11 + 3) % 16, (i * 7 + 9) % 16) / 16.0f;
      SCOPED_TRACE(testing::Message() << "a ball " << across << " voxels across, (" << off.x << ", " << off.y << ", "
                                      << off.z << ") voxel off");
      Document d;
      d.nodes.push_back(new_primitive_node(d, Shape{Shape::Box{glm::vec3(6.0f * kVoxel)}}));
      Node ball = new_primitive_node(d, Shape{Shape::Sphere{0.5f * across * kVoxel}});
      ball.transform.translation = off * kVoxel;
      ball.op = CsgOp::Subtract;
      d.nodes.push_back(std::move(ball));
      auto all = mesh_shifted(d, kVoxel, glm::vec3(0.0f), false);
      auto kept = mesh_shifted(d, kVoxel, glm::vec3(0.0f));
      ASSERT_TRUE(all.ok() && kept.ok());
      const uint64_t hollows = cavity_of(*all).hollows;
      if (across < 1.0f) {
        EXPECT_EQ(hollows, 0u);
      }
      EXPECT_EQ(cavity_of(*kept).hollows, hollows);
      shown += hollows;
    }
  EXPECT_GT(shown, 60u);
  // A ball 1.5 voxels across in a block 20 mm across, at Draft.
  Document d;
  d.nodes.push_back(new_primitive_node(d, Shape{Shape::Box{glm::vec3(20.0f)}}));
  Node ball = new_primitive_node(d, Shape{Shape::Sphere{0.75f}});
  ball.transform.translation = {5.62001f, -4.41855f, 5.51494f};
  ball.op = CsgOp::Subtract;
  d.nodes.push_back(std::move(ball));
  auto m = mesh_shifted(d, 1.0f, glm::vec3(0.0f));
  ASSERT_TRUE(m.ok());
  EXPECT_EQ(cavity_of(*m).hollows, 1u);
}

}  // namespace
}  // namespace kvx
