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
#include "viewport/placing.h"

namespace kvx {
namespace {

// Drops a catalogue part where a ray straight down through (x, y) first
// meets the scene, as a click with the part card does.
NodeId drop(Document& doc, std::string_view part, float x, float y) {
  auto program = compile_document(doc);
  EXPECT_TRUE(program.ok());
  if (!program.ok()) return 0;
  const auto at = surface_under_ray(*program, doc, Ray{{x, y, 60}, {0, 0, -1}}, false, 1.0f);
  EXPECT_TRUE(at && at->node) << "the ray misses the scene";
  if (!at) return 0;
  const auto placed = place_instance(doc, PlaceTarget{PlaceTarget::Part{std::string(part)}}, *at);
  EXPECT_TRUE(placed);
  return placed ? placed->id : 0;
}

std::vector<std::string_view> part_ids() {
  std::vector<std::string_view> out;
  for (const Part& part : PARTS) out.push_back(part.id);
  return out;
}

bool inside(const Bounds& b, const glm::vec3& p, float grow) {
  return p.x >= b.min.x - grow && p.y >= b.min.y - grow && p.z >= b.min.z - grow && p.x <= b.max.x + grow &&
         p.y <= b.max.y + grow && p.z <= b.max.z + grow;
}

bool inside_any(const std::vector<Bounds>& boxes, const glm::vec3& p, float grow) {
  for (const Bounds& b : boxes)
    if (inside(b, p, grow)) return true;
  return false;
}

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
    if (keep.distance(v) > -2.0f * voxel || inside_any(parts, v, 2.0f * voxel) || near(v)) continue;
    if (missing++ == 0) first = v;
  }
  return missing;
}

// Each catalogue part on its own, so that the cases spread over the suite's
// runners; the test's last name is the part's id.
class DroppedOnTextOrCurve : public testing::TestWithParam<std::string_view> {};

INSTANTIATE_TEST_SUITE_P(Catalogue, DroppedOnTextOrCurve, testing::ValuesIn(part_ids()),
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
    const NodeId id = drop(after, GetParam(), x, 0.3f);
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

}  // namespace
}  // namespace kvx
