// Catalogue parts dropped the way the viewport drops them where the surface
// under them is not a plain face: on raised 3D text, whose letters stand as
// steps over the plate, and on a ball and a cylinder, directly and on a dial
// dropped there first. A part bends with a surface only where that surface
// curves under all of its footprint, alike on both sides; over a step
// anywhere under it (a letter's side, the edge of the dial it stands on) it
// stands flat in its own frame. Either way it acts only around itself.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <string_view>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include <glm/common.hpp>
#include <glm/geometric.hpp>
#include <glm/vec3.hpp>

#include "eval/eval.h"
#include "ir/bounds.h"
#include "ir/compile.h"
#include "mesh/grid.h"
#include "mesh/mesh.h"
#include "parts/parts.h"
#include "scene/factories.h"
#include "scene/transform.h"
#include "scene/tree.h"
#include "support/boxed_export.h"
#include "support/drop_part.h"

namespace kvx {
namespace {

// The largest blend of an instance and its parts: a part blended into what
// it stands on shapes a fillet that reaches that far beyond its own box.
float blend_reach(const Document& doc, NodeId id) {
  const Node* node = find(doc, id);
  if (!node || !node->as<NodeKind::Instance>()) return 0.0f;
  float reach = 0.0f;
  auto walk = [&](const Node& n, auto&& self) -> void {
    reach = std::fmax(reach, n.blend);
    if (const auto* children = n.children())
      for (const Node& c : *children) self(c, self);
  };
  for (const Node& root : doc.components)
    if (root.id == node->as<NodeKind::Instance>()->component) walk(root, walk);
  return std::fmax(node->blend, reach * glm::length(world_matrix(doc, id).apply_dir({1.0f, 0.0f, 0.0f})));
}

// The plate of the text demo: a rounded box 120 × 60 × 10 with its top at
// z = 0, and the default text on it (its letters' tops at z = 2).
Document plate_with_text() {
  Document doc;
  Node plate = new_primitive_node(doc, Shape{Shape::RoundBox{{120, 60, 10}, 1}});
  plate.transform.translation = {0, 0, -5};
  doc.nodes.push_back(std::move(plate));
  doc.nodes.push_back(new_text_node(doc));
  return doc;
}

// How many vertices of `a` within `keep` (away from its faces) and outside
// the parts' boxes (grown by two voxels) have no vertex of `b` within `tol`:
// meshed over one grid, the same field there gives the same vertices, up to
// the last bits of the samples (the programs cut to a block differ in their
// order of arithmetic). A part that reaches outside its box moves the
// surface there by a good part of a voxel.
int vertices_missing(const Mesh& a, const Mesh& b, const test::Box& keep, const std::vector<Bounds>& parts,
                     float voxel, glm::vec3& first) {
  const float tol = 0.01f * voxel;
  auto cell = [&](const glm::vec3& v) { return glm::ivec3(glm::floor(v / tol)); };
  auto key = [](const glm::ivec3& c) {
    return (static_cast<uint64_t>(static_cast<uint32_t>(c.x)) * 73856093u) ^
           (static_cast<uint64_t>(static_cast<uint32_t>(c.y)) * 19349663u) ^
           (static_cast<uint64_t>(static_cast<uint32_t>(c.z)) * 83492791u);
  };
  std::unordered_multimap<uint64_t, glm::vec3> others;
  for (const glm::vec3& v : b.positions) others.emplace(key(cell(v)), v);
  auto near = [&](const glm::vec3& v) {
    const glm::ivec3 c = cell(v);
    for (int dz = -1; dz <= 1; ++dz)
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          const auto range = others.equal_range(key(c + glm::ivec3(dx, dy, dz)));
          for (auto it = range.first; it != range.second; ++it)
            if (glm::length(it->second - v) <= tol) return true;
        }
    return false;
  };
  int missing = 0;
  for (const glm::vec3& v : a.positions) {
    if (keep.distance(v) > -2.0f * voxel || test::inside_any(parts, v, 2.0f * voxel) || near(v)) continue;
    if (missing++ == 0) first = v;
  }
  return missing;
}

// Each catalogue part on its own, so that the cases spread over the suite's
// runners; the test's last name is the part's id.
class DroppedOnTextOrCurve : public testing::TestWithParam<std::string_view> {};

INSTANTIATE_TEST_SUITE_P(Catalogue, DroppedOnTextOrCurve, testing::ValuesIn(test::part_ids()),
                         [](const auto& info) { return std::string(info.param); });

// Dropped at a row of points across a letter (on its top, over its edges and
// on the plate between the letters), the part changes nothing outside its
// own box: meshed at the fine preset around it, the export with the part has
// every vertex of the export without it there, and no other. A part that
// followed the plate two millimetres below the letters' top cut the plate
// outside its box, and the letters showed through it.
TEST_P(DroppedOnTextOrCurve, OnRaisedTextActsOnlyWithinItsBox) {
  constexpr float kVoxel = 0.3f;
  for (const float x : {-3.0f, -1.5f, 0.0f, 1.5f, 3.0f}) {
    SCOPED_TRACE(testing::Message() << "dropped at (" << x << ", 0.3)");
    const Document before = plate_with_text();
    Document after = before;
    const NodeId id = test::drop_part(after, GetParam(), x, 0.3f);
    ASSERT_NE(id, 0u);
    std::vector<Bounds> parts = test::own_boxes(after, id);
    ASSERT_FALSE(parts.empty());
    const float fillet = blend_reach(after, id);
    for (Bounds& b : parts) b = Bounds::finite(b.min - glm::vec3(fillet), b.max + glm::vec3(fillet));
    auto with = compile_document(after);
    auto without = compile_document(before);
    ASSERT_TRUE(with.ok() && without.ok());
    auto grid = grid_dims(*with, kVoxel);
    ASSERT_TRUE(grid.ok());
    const test::Box keep = test::grown_box(parts, 2.0f + 2.0f * kVoxel);
    auto a = test::mesh_in_box(*with, *grid, keep);
    auto b = test::mesh_in_box(*without, *grid, keep);
    ASSERT_TRUE(a.ok() && b.ok());
    glm::vec3 first{0.0f};
    int missing = vertices_missing(*a, *b, keep, parts, kVoxel, first);
    EXPECT_EQ(missing, 0) << "the part moved the surface outside its box, first at (" << first.x << ", " << first.y
                          << ", " << first.z << ")";
    missing = vertices_missing(*b, *a, keep, parts, kVoxel, first);
    EXPECT_EQ(missing, 0) << "the part took surface away outside its box, first at (" << first.x << ", " << first.y
                          << ", " << first.z << ")";
  }
}


// A ball of radius 20 or a cylinder of radius 15 (its axis along y), each
// with its top at z = 0.
Document curved_host(bool ball) {
  Document doc;
  Node host = ball ? new_primitive_node(doc, Shape{Shape::Sphere{20}})
                   : new_primitive_node(doc, Shape{Shape::Cylinder{15, 60}});
  if (ball) {
    host.transform.translation = {0, 0, -20};
  } else {
    host.transform.translation = {0, 0, -15};
    host.transform.rotation_deg = {90, 0, 0};
  }
  doc.nodes.push_back(std::move(host));
  return doc;
}

// The height of the first solid straight down through (x, y) from `from`,
// to a hundredth of a millimetre; -BIG where there is none above `to`. The
// distance is exact within the floor (farther off a bound may stand in).
float top_at(const Program& p, float x, float y, float from, float to) {
  float z = from;
  while (z > to) {
    const float d = eval_distance(p, {x, y, z}, 0.05f);
    if (d < 0.005f) return z;
    z -= std::fmax(d, 0.005f);
  }
  return -BIG;
}

// The highest solid over a side of a box's footprint, on columns 0.25 mm
// apart, and the column where it stands.
struct SideTop {
  float z = -BIG;
  glm::vec2 at{0.0f};
};
struct FootprintSide {
  const char* name;
  glm::vec2 lo, hi;  // of the box's half size from its centre, in x and y
};
constexpr FootprintSide kSides[] = {{"east side", {0.5f, -0.9f}, {0.95f, 0.9f}},
                                    {"west side", {-0.95f, -0.9f}, {-0.5f, 0.9f}},
                                    {"north side", {-0.9f, 0.5f}, {0.9f, 0.95f}},
                                    {"south side", {-0.9f, -0.95f}, {0.9f, -0.5f}}};

SideTop top_over(const Program& p, const Bounds& box, const FootprintSide& side) {
  const glm::vec3 centre = bounds_centre(box), half = bounds_half_size(box);
  SideTop top;
  for (float u = side.lo.x; u <= side.hi.x + 1e-4f; u += 0.25f / half.x)
    for (float v = side.lo.y; v <= side.hi.y + 1e-4f; v += 0.25f / half.y) {
      const glm::vec2 at{centre.x + u * half.x, centre.y + v * half.y};
      const float z = top_at(p, at.x, at.y, box.max.z + 1.0f, box.min.z - 1.0f);
      if (z > top.z) top = {z, at};
    }
  return top;
}

// A part dropped last: its boxes, and the document compiled as it is and
// with that part as plain nodes (the parts under it stay as they are).
struct DroppedLast {
  std::vector<Bounds> parts;
  std::optional<Program> inset, plain;
};

DroppedLast compile_dropped(const Document& doc, NodeId id) {
  DroppedLast out;
  out.parts = test::own_boxes(doc, id);
  auto inset = compile_document(doc);
  auto plain = compile_document(test::as_plain_nodes(doc, id));
  EXPECT_TRUE(inset.ok() && plain.ok());
  if (inset.ok() && plain.ok()) {
    out.inset = std::move(*inset);
    out.plain = std::move(*plain);
  }
  return out;
}

// Dropped straight down on the top of a ball and of a cylinder, a part
// bends as the surface under it curves: over each side of its footprint its
// top sinks below the plain part's by the host's sag there, the drop of a
// circle of the host's radius (less at the top's height above it, where the
// host's distance measures from a larger circle), on one side as on the
// other. At the export presets it leaves no hollow the plain part lacks,
// meshed around it over the inset export's grid: the air most parts leave
// under their body in the host's cut, a tenth of a millimetre to a few,
// bends with them, and where it crosses the grid's planes each plane samples
// it in rings with solid above and below. Sealed into hollows a fraction of
// a voxel thick, eleven parts left them on a ball or a cylinder.
TEST_P(DroppedOnTextOrCurve, OnABallOrCylinderBendsWithTheSurface) {
  for (const bool ball : {true, false}) {
    SCOPED_TRACE(ball ? "on a ball" : "on a cylinder");
    Document doc = curved_host(ball);
    const NodeId id = test::drop_part(doc, GetParam(), 0.0f, 0.0f);
    ASSERT_NE(id, 0u);
    const DroppedLast c = compile_dropped(doc, id);
    ASSERT_TRUE(c.inset && c.plain);
    ASSERT_EQ(c.parts.size(), 1u);
    const std::vector<Bounds>& parts = c.parts;
    const Program &inset = *c.inset, &plain = *c.plain;
    const float radius = ball ? 20.0f : 15.0f;
    // The drop of a circle of radius r at the column (x, y) (the cylinder's
    // axis runs along y), below its top.
    auto sag = [&](glm::vec2 q, float r) {
      const float r2 = ball ? q.x * q.x + q.y * q.y : q.x * q.x;
      return r - std::sqrt(std::fmax(r * r - r2, 0.0f));
    };
    for (const FootprintSide& side : kSides) {
      SCOPED_TRACE(side.name);
      const SideTop reference = top_over(plain, parts[0], side);
      ASSERT_GT(reference.z, -BIG);
      const float lower = reference.z - top_at(inset, reference.at.x, reference.at.y, parts[0].max.z + 1.0f,
                                               parts[0].min.z - 1.0f);
      if (find(doc, id)->op != CsgOp::Inset) {
        // A part joined to the host rather than set into it (a standoff)
        // stands flat in its frame anywhere.
        EXPECT_NEAR(lower, 0.0f, 0.1f);
      } else {
        // Where the plain part's top lies flush with the host's top, it may
        // be the host's own surface, which stays.
        const float height = reference.z + sag(reference.at, radius);  // above the host under it
        const float least = reference.z <= 0.05f ? 0.0f : 0.8f * sag(reference.at, radius + height);
        EXPECT_GE(lower, least - 0.05f);
        EXPECT_LE(lower, 1.1f * sag(reference.at, radius) + 0.05f);
      }
    }
    // A hollow of the part's own (the aviation connector's, under its
    // collar) bends with it, down by up to the sag at the footprint's corner.
    const float bend = sag(glm::max(glm::abs(glm::vec2(parts[0].min)), glm::abs(glm::vec2(parts[0].max))), radius);
    for (const float voxel : {1.0f, 0.3f}) {
      SCOPED_TRACE(testing::Message() << "meshed at " << voxel << " mm");
      const auto both = test::mesh_inset_and_plain(inset, plain, voxel,
                                                   test::grown_box(parts, 2.0f + 2.0f * voxel), 0.05);
      ASSERT_TRUE(both);
      test::expect_hollows_within(both->inset.hollows, both->plain.hollows, voxel + bend);
    }
  }
}

// A torus of major radius 30 and tube radius 12 lying flat, the top of its
// tube at z = 0: under a part dropped on that top the surface curves two
// ways at once, across the tube and along the ring.
Document torus_host() {
  Document doc;
  Node host = new_primitive_node(doc, Shape{Shape::Torus{30, 12}});
  host.transform.translation = {0, 0, -12};
  doc.nodes.push_back(std::move(host));
  return doc;
}

// Dropped straight down on the top of a torus's tube, directly and on a
// dial dropped there first, a part leaves no hollow at the export presets
// that the same part as plain nodes lacks, meshed around it over the inset
// export's grid. A hollow of the part's own bends with it, down by up to
// the tube's sag at the footprint's corner.
TEST_P(DroppedOnTextOrCurve, OnATorusLeavesNoHollowThePlainPartLacks) {
  for (const bool on_dial : {false, true}) {
    SCOPED_TRACE(on_dial ? "on a dial on a torus" : "on a torus");
    Document doc = torus_host();
    if (on_dial) {
      ASSERT_NE(test::drop_part(doc, "rotary_knob", 30.0f, 0.0f), 0u);
    }
    const NodeId id = test::drop_part(doc, GetParam(), on_dial ? 30.5f : 30.0f, on_dial ? 0.3f : 0.0f);
    ASSERT_NE(id, 0u);
    const DroppedLast c = compile_dropped(doc, id);
    ASSERT_TRUE(c.inset && c.plain);
    ASSERT_FALSE(c.parts.empty());
    const glm::vec2 corner = glm::max(glm::abs(glm::vec2(c.parts[0].min) - glm::vec2(30.0f, 0.0f)),
                                      glm::abs(glm::vec2(c.parts[0].max) - glm::vec2(30.0f, 0.0f)));
    const float bend = on_dial ? 0.0f : 12.0f - std::sqrt(std::fmax(144.0f - glm::dot(corner, corner), 0.0f));
    for (const float voxel : {1.0f, 0.3f}) {
      SCOPED_TRACE(testing::Message() << "meshed at " << voxel << " mm");
      const auto both = test::mesh_inset_and_plain(*c.inset, *c.plain, voxel,
                                                   test::grown_box(c.parts, 2.0f + 2.0f * voxel), 0.05);
      ASSERT_TRUE(both);
      test::expect_hollows_within(both->inset.hollows, both->plain.hollows, voxel + bend);
    }
  }
}

// Dropped on the knob of a dial on a ball or a cylinder, a part keeps to the
// same part as plain nodes on that dial: over each side of its footprint it
// tops out where that part does, on both sides alike, and at the export
// presets it leaves no hollow that part lacks, meshed around it over the
// inset export's grid. (A part on a dial on a ball once bent down by 1.1 mm
// on one side and 0.5 on the other; the dial's voids under its recess came
// with every part dropped on it.)
TEST_P(DroppedOnTextOrCurve, OnADialOnACurveKeepsToThePlainPart) {
  for (const bool ball : {true, false}) {
    SCOPED_TRACE(ball ? "on a dial on a ball" : "on a dial on a cylinder");
    Document doc = curved_host(ball);
    ASSERT_NE(test::drop_part(doc, "rotary_knob", 0.0f, 0.0f), 0u);
    const NodeId id = test::drop_part(doc, GetParam(), 0.5f, 0.3f);
    ASSERT_NE(id, 0u);
    const DroppedLast c = compile_dropped(doc, id);
    ASSERT_TRUE(c.inset && c.plain);
    ASSERT_FALSE(c.parts.empty());
    const std::vector<Bounds>& parts = c.parts;
    const Program &inset = *c.inset, &plain = *c.plain;
    for (const FootprintSide& side : kSides)
      EXPECT_NEAR(top_over(inset, parts[0], side).z, top_over(plain, parts[0], side).z, 0.1f) << side.name;
    for (const float voxel : {1.0f, 0.3f}) {
      SCOPED_TRACE(testing::Message() << "meshed at " << voxel << " mm");
      const auto both = test::mesh_inset_and_plain(inset, plain, voxel,
                                                   test::grown_box(parts, 2.0f + 2.0f * voxel), 0.05);
      ASSERT_TRUE(both);
      test::expect_hollows_within(both->inset.hollows, both->plain.hollows, voxel);
    }
  }
}

// A Knurled Rotary Dial dropped on the top of a ball, exported at Normal:
// its rounding in the bent knob is the dial's own, and it leaves no hollow
// the flat plain dial lacks. Rounded at the wrong scale, it left five closed
// voids under its recess, 29.5 mm³.
TEST(DroppedOnACurve, ADialOnABallLeavesNoVoidAtNormal) {
  constexpr float kVoxel = 0.3f;
  Document doc = curved_host(true);
  const NodeId id = test::drop_part(doc, "rotary_knob", 0.0f, 0.0f);
  ASSERT_NE(id, 0u);
  auto inset = compile_document(doc);
  auto plain = compile_document(test::as_plain_nodes(doc));
  ASSERT_TRUE(inset.ok() && plain.ok());
  const auto both = test::mesh_inset_and_plain(*inset, *plain, kVoxel,
                                               test::grown_box(test::own_boxes(doc, id), 2.0f + 2.0f * kVoxel), 0.05);
  ASSERT_TRUE(both);
  EXPECT_TRUE(both->plain.hollows.empty());
  for (const Bounds& h : both->inset.hollows)
    ADD_FAILURE() << "a void, (" << h.min.x << ", " << h.min.y << ", " << h.min.z << ")..(" << h.max.x << ", "
                  << h.max.y << ", " << h.max.z << ")";
}

// A D-Sub dropped on the knob of a dial that was dropped on a ball (off its
// top, as in the viewport) or on a cylinder: the knob ends in an edge under
// the D-Sub's ends, so the D-Sub stands flat in its own frame, as the same
// part does as plain nodes on that dial, on both sides alike. It once bent
// down by 1.1 mm on one side and 0.5 on the other, and topped 1.2 mm under
// the plain parts.
TEST(DroppedOnACurve, APartOnADialOnACurveStandsFlatAlikeOnBothSides) {
  struct Case {
    const char* name;
    bool ball;
    glm::vec2 dial, part;
  } const cases[] = {{"on a ball", true, {8.0f, 0.0f}, {8.5f, 0.3f}},
                     {"on a cylinder", false, {0.0f, 4.0f}, {0.5f, 4.3f}}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Document doc = curved_host(k.ball);
    ASSERT_NE(test::drop_part(doc, "rotary_knob", k.dial.x, k.dial.y), 0u);
    const NodeId id = test::drop_part(doc, "dsub_connector", k.part.x, k.part.y);
    ASSERT_NE(id, 0u);
    const DroppedLast c = compile_dropped(doc, id);
    ASSERT_TRUE(c.inset && c.plain);
    ASSERT_EQ(c.parts.size(), 1u);
    for (const FootprintSide& side : kSides)
      EXPECT_NEAR(top_over(*c.inset, c.parts[0], side).z, top_over(*c.plain, c.parts[0], side).z, 0.05f)
          << side.name;
  }
}

}  // namespace
}  // namespace kvx
