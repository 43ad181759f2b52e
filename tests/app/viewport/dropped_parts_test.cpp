// Catalogue parts dropped the way the viewport drops them (a ray straight
// down, its first hit, the normal there, the new instance right after the hit
// node or what shaped the surface there last) where their frame does not
// simply stand on a wide face: near and over the edge of a plate, on another
// part, and the showcase's bolts, whose frames stand on no face. Wherever it
// lands, a part acts only around its own place: outside its box the scene
// keeps the inside and outside it had without the part, the export has
// nothing below the plate or the part's own depth, no hollow outside the
// part, and no hole through the plate that the part does not cut itself.
// Standing on another inset part, in its recess or on earlier copies of its
// array, it keeps its size: its export is the one the same parts give as
// plain nodes meshed over the same grid.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "core/mesh/mesh_at.h"
#include "core/mesh/through_hole.h"
#include "demo/scenes.h"
#include "eval/eval.h"
#include "ir/bounds.h"
#include "ir/compile.h"
#include "mesh/mesh.h"
#include "parts/parts.h"
#include "scene/edits.h"
#include "scene/factories.h"
#include "scene/transform.h"
#include "scene/tree.h"
#include "support/boxed_export.h"
#include "support/drop_part.h"
#include "viewport/placing.h"

namespace kvx {
namespace {

constexpr float kPlateWidth = 40.0f;  // square, its top face at z = 0

Document plate(float thickness, float width = kPlateWidth) {
  Document doc;
  Node n = new_primitive_node(doc, Shape{Shape::RoundBox{{width, width, thickness}, 1}});
  n.transform.translation = {0, 0, -0.5f * thickness};
  doc.nodes.push_back(std::move(n));
  return doc;
}

struct Dropped {
  Document before, after;
  std::vector<Bounds> parts;  // the boxes of what was dropped last
  float bottom = 0.0f;        // of the plate
  float column = 0.0f;        // half width of the plate's inner column; 0: no through test
};

// Outside the parts' boxes (grown by 1 mm) the scene is solid exactly where
// it was before the drop: on a grid of 1 mm over the scene's box.
void expect_nothing_changes_away_from_the_parts(const Dropped& c) {
  auto before = compile_document(c.before);
  auto after = compile_document(c.after);
  ASSERT_TRUE(before.ok() && after.ok());
  const Bounds& box = after->bounds;
  ASSERT_EQ(box.kind, BoundsKind::Finite);
  int changed = 0;
  glm::vec3 first{0};
  for (float z = box.min.z - 1.63f; z <= box.max.z + 1.0f; z += 1.0f)
    for (float y = box.min.y - 1.37f; y <= box.max.y + 1.0f; y += 1.0f)
      for (float x = box.min.x - 1.21f; x <= box.max.x + 1.0f; x += 1.0f) {
        const glm::vec3 p{x, y, z};
        if (test::inside_any(c.parts, p, 1.0f)) continue;
        const float d0 = eval_distance(*before, p, 0.0f), d1 = eval_distance(*after, p, 0.0f);
        if (std::fabs(d0) < 0.05f || std::fabs(d1) < 0.05f || (d0 < 0.0f) == (d1 < 0.0f)) continue;
        if (changed++ == 0) first = p;
      }
  std::string boxes;
  for (const Bounds& b : c.parts)
    boxes += " (" + std::to_string(b.min.x) + ", " + std::to_string(b.min.y) + ", " + std::to_string(b.min.z) + ")..(" +
             std::to_string(b.max.x) + ", " + std::to_string(b.max.y) + ", " + std::to_string(b.max.z) + ")";
  EXPECT_EQ(changed, 0) << "solid changed away from the part, first at (" << first.x << ", " << first.y << ", "
                        << first.z << "); the parts' boxes" << boxes;
}

// The export at `voxel`: nothing below the plate or the parts' depth, every
// hollow within a part, no hole through the plate's inner column unless a
// part reaches below the plate.
void expect_export_keeps_to_the_parts(const Dropped& c, float voxel) {
  SCOPED_TRACE(testing::Message() << "meshed at " << voxel << " mm");
  auto program = compile_document(c.after);
  ASSERT_TRUE(program.ok());
  auto mesh = test::mesh_at(*program, voxel);
  ASSERT_TRUE(mesh.ok()) << mesh.error().message();

  float lowest = c.bottom;
  for (const Bounds& b : c.parts) lowest = std::fmin(lowest, b.min.z);
  float bottom = 0.0f;
  for (const glm::vec3& v : mesh->positions) bottom = std::fmin(bottom, v.z);
  EXPECT_GE(bottom, lowest - voxel) << "solid below the plate and the parts";

  for (const MeshPiece& piece : check_welded(*mesh).pieces) {
    if (piece.volume >= 0.0) continue;  // an outer shell
    const glm::vec3 mid = 0.5f * (piece.lo + piece.hi);
    bool within = false;
    for (const Bounds& b : c.parts)
      within = within || (test::inside(b, piece.lo, voxel) && test::inside(b, piece.hi, voxel));
    EXPECT_TRUE(within) << "a hollow outside the parts about (" << mid.x << ", " << mid.y << ", " << mid.z << ")";
  }

  if (c.column > 0.0f && !(lowest < c.bottom)) {
    EXPECT_FALSE(test::opens_through(*program, c.column, c.bottom, program->bounds.max.z + voxel, voxel))
        << "a hole through the plate";
  }
}

// The part dropped `from_edge` mm inside the edge of a plate (on its rounding
// at 0), so that it overhangs the edge by up to half its width.
Dropped near_edge(std::string_view part, float thickness, float from_edge) {
  Dropped c;
  c.before = plate(thickness);
  c.after = c.before;
  const NodeId id = test::drop_part(c.after, part, 0.5f * kPlateWidth - from_edge, 0.0f);
  c.parts = test::own_boxes(c.after, id);
  c.bottom = -thickness;
  c.column = 0.5f * kPlateWidth - 1.5f;
  return c;
}

// A Knurled Rotary Dial at the plate's centre, and the part dropped onto it
// off its axis, on the knob's rounded rim (beside it the recess cuts through
// a 3 mm plate).
Dropped on_the_dial(std::string_view part, float thickness) {
  Dropped c;
  c.before = plate(thickness);
  const NodeId dial = test::drop_part(c.before, "rotary_knob", 0.0f, 0.0f);
  c.after = c.before;
  const NodeId id = test::drop_part(c.after, part, 6.6f, 2.0f);
  c.parts = test::own_boxes(c.after, id);
  for (const Bounds& b : test::own_boxes(c.after, dial)) c.parts.push_back(b);
  c.bottom = -thickness;
  c.column = 0.5f * kPlateWidth - 1.5f;
  return c;
}

// From on the edge's rounding (a ray down its very edge would only graze the side)
// to a part's width inside.
constexpr float kEdgeOffsets[] = {0.5f, 2.0f, 4.0f, 6.0f, 8.0f, 12.0f};

// Each catalogue part on its own, so that the cases spread over the
// suite's runners; the test's last name is the part's id.
class DroppedPartActsOnlyAroundItself : public testing::TestWithParam<std::string_view> {};

INSTANTIATE_TEST_SUITE_P(Catalogue, DroppedPartActsOnlyAroundItself, testing::ValuesIn(test::part_ids()),
                         [](const auto& info) { return std::string(info.param); });

TEST_P(DroppedPartActsOnlyAroundItself, NearAPlateEdge) {
  for (const float thickness : {10.0f, 3.0f})
    for (const float from_edge : kEdgeOffsets) {
      SCOPED_TRACE(testing::Message() << GetParam() << " " << from_edge << " mm inside the edge of a " << thickness
                                      << " mm plate");
      const Dropped c = near_edge(GetParam(), thickness, from_edge);
      ASSERT_FALSE(c.parts.empty());
      expect_nothing_changes_away_from_the_parts(c);
      expect_export_keeps_to_the_parts(c, 1.0f);
    }
}

TEST_P(DroppedPartActsOnlyAroundItself, OnAnotherPart) {
  for (const float thickness : {10.0f, 3.0f}) {
    SCOPED_TRACE(testing::Message() << GetParam() << " on a dial on a " << thickness << " mm plate");
    const Dropped c = on_the_dial(GetParam(), thickness);
    ASSERT_GE(c.parts.size(), 2u);
    expect_nothing_changes_away_from_the_parts(c);
    expect_export_keeps_to_the_parts(c, 1.0f);
  }
}

// At the fine preset, the parts that overhung an edge or sat on another part
// worst: the dial, and the parts a 3 mm plate mirrored within 4 mm of an edge.
TEST(DroppedParts, FineExportsKeepToTheParts) {
  for (const char* part : {"rotary_knob", "ic_microchip", "toggle_switch", "slider_switch"}) {
    for (const float thickness : {10.0f, 3.0f})
      for (const float from_edge : {0.5f, 4.0f, 8.0f}) {
        SCOPED_TRACE(testing::Message() << part << " " << from_edge << " mm inside the edge of a " << thickness
                                        << " mm plate");
        expect_export_keeps_to_the_parts(near_edge(part, thickness, from_edge), 0.3f);
      }
  }
  SCOPED_TRACE("a dial on a dial");
  expect_export_keeps_to_the_parts(on_the_dial("rotary_knob", 10.0f), 0.3f);
}

// The showcase's six Torx bolts: their array's circle (radius 25) lies in
// the instance's own frame and scales with it (0.55), so they stand 13.75 mm
// from the axis, inside the Gold Hub (15 mm to its flats), not in the
// countersinks cut at 25 mm, and no face lies under their frames' origins.
// Hidden in the hub, they still act only within their own boxes.
TEST(DroppedParts, ShowcaseBoltsStayWithinTheHub) {
  Dropped c;
  c.after = showcase_scene();
  NodeId bolts = 0;
  for (const Node& n : c.after.nodes)
    if (n.op == CsgOp::Inset) bolts = n.id;
  ASSERT_NE(bolts, 0u);
  c.parts = test::own_boxes(c.after, bolts);
  ASSERT_EQ(c.parts.size(), 6u);
  for (const Bounds& b : c.parts) {
    const glm::vec3 centre = bounds_centre(b);
    EXPECT_NEAR(std::hypot(centre.x, centre.y), 25.0f * 0.55f, 0.01f);
  }
  c.before = c.after;
  ASSERT_TRUE(remove_node(c.before, bolts));
  c.bottom = 0.0f;  // the flange's
  expect_nothing_changes_away_from_the_parts(c);
  for (const float voxel : {1.0f, 0.3f}) expect_export_keeps_to_the_parts(c, voxel);
}


// Hollows smaller than kSliver are the mesher's slivers about thin blades
// and the rims of cutters, which the plain parts show as well, here or a
// little aside; a void the part leaves is larger.
constexpr double kSliver = 0.05;  // mm³

// How far beyond the dropped part's boxes the exports are meshed, besides two
// voxels: room for what the part does beside itself (a hollow under its rim,
// a lifted edge), while the cut the box makes stays clear of it.
constexpr float kAround = 2.0f;  // mm

// A part's size is read on a lattice this fine (mm). Its volumes may differ
// by this share and slack: where copies of an array overlap, the solid one
// copy adds on another is not quite the plain copies' (four D-Subs add 43.6
// mm³ where the plain ones add 40.3).
constexpr float kSizeStep = 0.25f;
constexpr double kSizeShare = 0.02, kSizeSlack = 4.0;  // mm³

// Against the same parts as plain nodes, the part dropped last (`dropped`,
// every copy of its array) keeps its size: its extent in all three axes and
// the solid it adds and takes away within its boxes, read from the field (a
// part that shrank or swelled sideways would still top out where the plain
// part does). Meshed at the export presets, every hollow of the inset parts
// about it lies where the plain parts have one too, and on a flat host they
// top out where the plain parts do. Only the part's neighbourhood is meshed,
// over the inset export's own grid (test::mesh_inset_and_plain), so that
// there both meshes are the exports' own.
void expect_export_as_plain_nodes(const Document& doc, NodeId dropped, bool flat = true) {
  const std::vector<Bounds> parts = test::own_boxes(doc, dropped);
  ASSERT_FALSE(parts.empty());
  auto inset_program = compile_document(doc);
  auto plain_program = compile_document(test::as_plain_nodes(doc));
  ASSERT_TRUE(inset_program.ok() && plain_program.ok());
  {
    // Its size: what it adds and takes away, read from the field around it
    // against the scene without it, in each form.
    Document without = doc;
    ASSERT_TRUE(remove_node(without, dropped));
    auto inset_without = compile_document(without);
    auto plain_without = compile_document(test::as_plain_nodes(without));
    ASSERT_TRUE(inset_without.ok() && plain_without.ok());
    const test::Box around = test::grown_box(parts, 1.0f);
    const test::PartEffect inset = test::part_effect(*inset_program, *inset_without, around, kSizeStep);
    const test::PartEffect plain = test::part_effect(*plain_program, *plain_without, around, kSizeStep);
    for (int a = 0; a < 3; ++a) {
      EXPECT_NEAR(inset.lo[a], plain.lo[a], kSizeStep) << "the part's extent from below along axis " << a;
      EXPECT_NEAR(inset.hi[a], plain.hi[a], kSizeStep) << "the part's extent from above along axis " << a;
    }
    EXPECT_NEAR(inset.body, plain.body, kSizeShare * plain.body + kSizeSlack) << "the solid the part adds, mm³";
    EXPECT_NEAR(inset.cut, plain.cut, kSizeShare * plain.cut + kSizeSlack) << "the solid the part takes away, mm³";
  }
  for (const float voxel : {1.0f, 0.3f}) {
    SCOPED_TRACE(testing::Message() << "meshed at " << voxel << " mm");
    const auto both = test::mesh_inset_and_plain(*inset_program, *plain_program, voxel,
                                                 test::grown_box(parts, kAround + 2.0f * voxel), kSliver);
    ASSERT_TRUE(both);
    if (flat) {
      EXPECT_NEAR(both->inset.top(), both->plain.top(), 0.3f) << "the parts' top";
    }
    test::expect_hollows_within(both->inset.hollows, both->plain.hollows, voxel);
  }
}

// A Knurled Rotary Dial at the centre of a plate.
Document plate_with_a_dial(float thickness) {
  Document doc = plate(thickness);
  test::drop_part(doc, "rotary_knob", 0.0f, 0.0f);
  return doc;
}

// Each catalogue part on its own, as above.
class DroppedPartKeepsItsSize : public testing::TestWithParam<std::string_view> {};

INSTANTIATE_TEST_SUITE_P(Catalogue, DroppedPartKeepsItsSize, testing::ValuesIn(test::part_ids()),
                         [](const auto& info) { return std::string(info.param); });

// Dropped on the knob top of a dial on a 10 mm plate, a part stands on the
// dial as on the plate, at its own size.
TEST_P(DroppedPartKeepsItsSize, OnAnInsetPart) {
  Document doc = plate_with_a_dial(10.0f);
  const NodeId id = test::drop_part(doc, GetParam(), 0.0f, 0.0f);
  ASSERT_NE(id, 0u);
  expect_export_as_plain_nodes(doc, id);
}

// Into the dial's recess, whose floor the plate keeps: the part goes in
// after the dial (which shaped that floor) and is not lifted to the plate's
// top beside it.
TEST_P(DroppedPartKeepsItsSize, InAnInsetPartsRecess) {
  Document doc = plate_with_a_dial(10.0f);
  const NodeId first = doc.nodes.back().id;
  const NodeId id = test::drop_part(doc, GetParam(), 7.9f, 0.0f);
  ASSERT_NE(id, 0u);
  ASSERT_EQ(doc.nodes.back().id, id);
  ASSERT_EQ(doc.nodes[doc.nodes.size() - 2].id, first);
  expect_export_as_plain_nodes(doc, id);
}

// On the floor of a groove 6 mm wide and 2 mm deep engraved across a 10 mm
// plate: under the part the floor meets the groove's walls, a step, and the
// part stands as the same part as plain nodes does, at its own size. (Bent
// toward the plate's top beside the groove, parts once differed from the
// plain part within their box by 10 to 268 mm³.)
TEST_P(DroppedPartKeepsItsSize, OnAnEngravedGroovesFloor) {
  Document doc = plate(10.0f);
  Node groove = new_primitive_node(doc, Shape{Shape::Box{{kPlateWidth, 6, 4}}});
  groove.op = CsgOp::Subtract;
  doc.nodes.push_back(std::move(groove));
  const NodeId id = test::drop_part(doc, GetParam(), 0.0f, 0.0f);
  ASSERT_NE(id, 0u);
  ASSERT_NEAR(world_matrix(doc, id).apply(glm::vec3(0.0f)).z, -2.0f, 1e-3f);
  expect_export_as_plain_nodes(doc, id);
}

// Four copies of a part in a row at two thirds of its width on a plate wide
// enough for the row, each copy of the array standing on those before it.
void expect_overlapping_copies_as_plain_nodes(std::string_view part, float thickness) {
  SCOPED_TRACE(testing::Message() << "four overlapping " << part << " on a " << thickness << " mm plate");
  Document doc = plate(thickness);
  const NodeId id = test::drop_part(doc, part, 0.0f, 0.0f);
  ASSERT_NE(id, 0u);
  const std::vector<Bounds> box = test::own_boxes(doc, id);
  ASSERT_EQ(box.size(), 1u);
  const float width = box[0].max.x - box[0].min.x, pitch = (2.0f / 3.0f) * width;
  doc = plate(thickness, std::fmax(kPlateWidth, 3.0f * pitch + 2.0f * width));
  const NodeId row = test::drop_part(doc, part, -1.5f * pitch, 0.0f);
  ASSERT_NE(row, 0u);
  find_mut(doc, row)->array.v = ArrayMode::Linear{4, {pitch, 0, 0}};
  expect_export_as_plain_nodes(doc, row);
}

TEST_P(DroppedPartKeepsItsSize, AsOverlappingArrayCopies) {
  expect_overlapping_copies_as_plain_nodes(GetParam(), 10.0f);
}

TEST_P(DroppedPartKeepsItsSize, AsOverlappingArrayCopiesOnAThinPlate) {
  expect_overlapping_copies_as_plain_nodes(GetParam(), 3.0f);
}

// A dial dropped on the front face of a 4 mm wall: behind the wall, where the
// depth under the dial's frame places its content as plain nodes, the field
// culling nothing (what occlusion and soft shadows read at their large
// floors) is the wall's own; a smaller one showed as a ring in the back face.
TEST(DroppedParts, BehindAThinWallTheFieldIsTheWalls) {
  constexpr float kWall = 4.0f;
  Document before;
  Node wall = new_primitive_node(before, Shape{Shape::RoundBox{{kPlateWidth, kWall, kPlateWidth}, 1}});
  before.nodes.push_back(std::move(wall));
  Document after = before;
  auto program = compile_document(after);
  ASSERT_TRUE(program.ok());
  const auto at = surface_under_ray(*program, after, Ray{{0, -60, 0}, {0, 1, 0}}, false, 1.0f);
  ASSERT_TRUE(at && at->node) << "the ray misses the wall";
  ASSERT_TRUE(place_instance(after, PlaceTarget{PlaceTarget::Part{"rotary_knob"}}, *at));

  auto p0 = compile_document(before);
  auto p1 = compile_document(after);
  ASSERT_TRUE(p0.ok() && p1.ok());
  int off = 0;
  float worst = 0.0f;
  glm::vec3 first{0};
  for (float back = 0.25f; back <= 8.0f; back += 0.5f)
    for (float z = -15.0f; z <= 15.0f; z += 0.5f)
      for (float x = -15.0f; x <= 15.0f; x += 0.5f) {
        const glm::vec3 p{x, 0.5f * kWall + back, z};
        const float d0 = eval_distance(*p0, p, BIG), d1 = eval_distance(*p1, p, BIG);
        if (std::fabs(d1 - d0) <= 1e-4f * (1.0f + std::fabs(d0))) continue;
        if (off++ == 0) first = p;
        worst = std::fmax(worst, std::fabs(d1 - d0));
      }
  EXPECT_EQ(off, 0) << "behind the wall the field differs from the wall's by up to " << worst << ", first at ("
                    << first.x << ", " << first.y << ", " << first.z << ")";
}

}  // namespace
}  // namespace kvx
