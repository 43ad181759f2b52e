// The interpreter on programs from the compiler: the start-up scene behaves as
// its geometry says, and the distance-only path matches the full path bit for
// bit on scenes with every feature the compiler emits.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <glm/geometric.hpp>

#include "core/eval/compiled_scenes.h"
#include "core/ir/scene_builder.h"
#include "eval/eval.h"
#include "ir/compile.h"
#include "parts/parts.h"
#include "scene/factories.h"
#include "support/boxed_export.h"

namespace kvx {
namespace {

Program compile_ok(const Document& doc) {
  auto r = compile_document(doc);
  EXPECT_TRUE(r.ok());
  return r.ok() ? std::move(r).value() : Program{};
}

TEST(CompiledScenes, StartupSceneRaysNormalsAndBounds) {
  const Document doc = default_scene();
  const Program p = compile_ok(doc);
  const auto& kids = *doc.nodes[0].children();  // Body, Dome, Hole

  // From the front at z = 5 the ray meets the body's face at y = −20.
  auto front = raymarch(p, {0, -100, 5}, {0, 1, 0}, 1000);
  ASSERT_TRUE(front);
  EXPECT_NEAR(front->t, 80.0f, 1e-2f);
  ASSERT_LT(front->hit.prim, p.prim_nodes.size());
  EXPECT_EQ(p.prim_nodes[front->hit.prim], kids[0].id);
  EXPECT_EQ(front->hit.col, kids[0].color);
  const glm::vec3 n = calc_normal(p, glm::vec3(0, -100, 5) + front->t * glm::vec3(0, 1, 0), 1e-3f);
  EXPECT_NEAR(n.y, -1.0f, 1e-3f);

  // From above the ray meets the dome's top at z = 42.
  auto top = raymarch(p, {0, 0, 100}, {0, 0, -1}, 1000);
  ASSERT_TRUE(top);
  EXPECT_NEAR(top->t, 58.0f, 1e-2f);
  EXPECT_EQ(p.prim_nodes[top->hit.prim], kids[1].id);

  // Straight through the bore of the subtracted cylinder: nothing is hit.
  EXPECT_FALSE(raymarch(p, {0, -100, 20}, {0, 1, 0}, 1000));

  auto box = scene_bounds(p);
  ASSERT_TRUE(box);
  EXPECT_LE(box->min.x, -20.0f);
  EXPECT_GE(box->max.z, 42.0f);
}

TEST(CompiledScenes, DistancePathIsBitIdentical) {
  using namespace test;
  struct Case {
    const char* name;
    Document doc;
  };
  Case cases[] = {{"start-up", default_scene()},
                  {"textured", textured_document()},
                  {"arrays", arrays_document()},
                  {"text and relief", media_document()},
                  {"inset blocks and instances", inset_document()}};
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Program p = compile_ok(c.doc);
    auto box = scene_bounds(p);
    ASSERT_TRUE(box);
    std::mt19937 rng(17);
    std::uniform_real_distribution<float> u(-0.2f, 1.2f);
    const float floors[] = {0.0f, 0.0004f, 0.05f, 2.0f};
    int mismatches = 0, inside = 0;
    for (int i = 0; i < 3000; ++i) {
      const glm::vec3 at = box->min + (box->max - box->min) * glm::vec3(u(rng), u(rng), u(rng));
      const float floor = floors[i % 4];
      const float full = eval_floor(p, at, floor).d;
      const float fast = eval_distance(p, at, floor);
      mismatches += std::memcmp(&full, &fast, sizeof full) != 0;
      inside += full < 0;
    }
    EXPECT_EQ(mismatches, 0);
    EXPECT_GT(inside, 0);  // the samples reach into the solid, not only around it
  }
}

// An Inset part on a sphere, placed as the curved demo scene places it.
Document part_on_sphere(std::initializer_list<std::pair<const char*, glm::vec3>> parts) {
  Document d;
  d.nodes.push_back(test::sphere(d, 22, {0, 0, 22}));
  for (const auto& [id, dir] : parts) {
    Node inst = new_instance_node(d, insert_part(d, id).component);
    const glm::vec3 n = glm::normalize(dir);
    inst.transform = surface_frame(glm::vec3(0, 0, 22) + 22.0f * n, n);
    inst.op = CsgOp::Inset;
    d.nodes.push_back(std::move(inst));
  }
  return d;
}

// The array and the instance of the inset document, each copy's frame
// standing on the sphere: the first two copies over its top, the instance
// turned onto its side. (A frame that does not stand on its host holds its
// children as plain nodes.)
Document standing_insets() {
  Document d = test::inset_document();
  d.nodes[1].array = test::linear(2, {0, 8, 0});
  d.nodes[2].transform.rotation_deg = {0, 90, 0};
  return d;
}

// Inset children stand on the host's surface, wherever the host's box or an
// earlier inset's box passes close by: no solid is found farther above the
// host sphere than the children reach.
TEST(CompiledScenes, InsetsStayOnACurvedHost) {
  const glm::vec3 vent{0.45f, -0.55f, 0.7f}, plug{-0.55f, -0.75f, 0.35f};
  struct Case {
    const char* name;
    Document doc;
    glm::vec3 sphere_centre;
    float radius;
    glm::vec3 lo, hi;  // sampled box
    float reach;       // how far above the sphere the inset may stand
  };
  const glm::vec3 at_plug = glm::vec3(0, 0, 22) + 22.0f * glm::normalize(plug);
  const Case cases[] = {
      // The connector sits 5 mm from a face of the sphere's box.
      {"connector", part_on_sphere({{"aviation_connector", plug}}), {0, 0, 22}, 22, at_plug - 15.0f,
       at_plug + 15.0f, 1.0f},
      {"connector after a vent", part_on_sphere({{"diag_louver_vent", vent}, {"aviation_connector", plug}}),
       {0, 0, 22}, 22, at_plug - 15.0f, at_plug + 15.0f, 1.0f},
      // Each copy of an inset array is the host of the next one.
      {"inset array and instance", standing_insets(), {0, 0, 0}, 20, {-8, -8, -4}, {24, 24, 30}, 3.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Program p = compile_ok(c.doc);
    int stray = 0;
    float worst = 0;
    for (float x = c.lo.x; x <= c.hi.x; x += 0.5f)
      for (float y = c.lo.y; y <= c.hi.y; y += 0.5f)
        for (float z = c.lo.z; z <= c.hi.z; z += 0.5f) {
          const glm::vec3 q{x, y, z};
          const float above = glm::length(q - c.sphere_centre) - c.radius;
          if (above > c.reach && eval_distance(p, q, 0) < 0) {
            ++stray;
            worst = std::fmax(worst, above);
          }
        }
    EXPECT_EQ(stray, 0) << "solid up to " << worst << " mm above the host";
  }

  // The connector itself is still there: its collar on the surface beside
  // the open socket.
  const Program p = compile_ok(cases[0].doc);
  const glm::vec3 n = glm::normalize(plug), side = glm::normalize(glm::cross(n, glm::vec3(0, 0, 1)));
  const glm::vec3 collar = glm::vec3(0, 0, 22) + 22.0f * glm::normalize(at_plug + 7.2f * side - glm::vec3(0, 0, 22));
  EXPECT_LT(eval_distance(p, collar, 0), 0.0f);
  EXPECT_GT(eval_distance(p, at_plug, 0), 0.0f);
}


// A catalogue part dropped as the viewport drops it on the flat top of a
// plate at (x, 0): its frame standing on the face, with the catalogue's
// combine settings, after the plate.
Node dropped_on_top(Document& d, std::string_view id, float x) {
  const Part* part = find_part(id);
  EXPECT_NE(part, nullptr);
  Node inst = new_instance_node(d, insert_part(d, id).component);
  inst.transform = surface_frame({x, 0, 0}, {0, 0, 1});
  if (part) {
    inst.op = part->op;
    inst.blend = part->blend;
    inst.blend_mode = part->blend_mode;
  }
  return inst;
}

// Four copies of a part in a row at two thirds of its width on a 10 mm plate
// wide enough for the row, each copy of the array standing on those before
// it. `box`: the row's copies' boxes as plain nodes.
Document overlapping_copies(std::string_view id, std::vector<Bounds>& boxes) {
  Document probe;
  probe.nodes.push_back(test::box(probe, {40, 40, 10}, {0, 0, -5}));
  probe.nodes.push_back(dropped_on_top(probe, id, 0.0f));
  const std::vector<Bounds> one = test::own_boxes(probe, probe.nodes.back().id);
  EXPECT_EQ(one.size(), 1u);
  if (one.size() != 1) return probe;
  const float width = one[0].max.x - one[0].min.x, pitch = (2.0f / 3.0f) * width,
              plate = std::fmax(40.0f, 3.0f * pitch + 2.0f * width);
  Document d;
  Node top = new_primitive_node(d, Shape{Shape::RoundBox{{plate, plate, 10}, 1}});
  top.transform.translation = {0, 0, -5};
  d.nodes.push_back(std::move(top));
  Node row = dropped_on_top(d, id, -1.5f * pitch);
  row.array = test::linear(4, {pitch, 0, 0});
  d.nodes.push_back(std::move(row));
  boxes = test::own_boxes(d, d.nodes.back().id);
  return d;
}

// The highest solid in a box: rays straight down from its top, `step` apart.
float solid_top(const Program& p, const test::Box& box, float step) {
  const glm::vec3 lo = box.c - box.half, hi = box.c + box.half;
  float top = -BIG;
  for (float y = lo.y; y <= hi.y; y += step)
    for (float x = lo.x; x <= hi.x; x += step)
      if (const auto hit = raymarch(p, {x, y, hi.z}, {0, 0, -1}, hi.z - lo.z)) top = std::fmax(top, hi.z - hit->t);
  return top;
}

// Where a later copy of an inset array stands over an earlier one, the host
// distance below its frame measures the earlier copy's faces, well below its
// depth in places: there its children stand no more than the band above their
// depth. Followed to that distance, the torx bolts' row topped out 0.6 mm
// above the same bolts as plain nodes. The field's top over the row is the
// plain parts' within 0.2 mm (the turbine fans' row stands 0.14 mm higher).
// Each catalogue part is a test of its own, so that the parts spread over the
// suite's runners; the test's last name is the part's id.
class OverlappingInsetCopies : public testing::TestWithParam<std::string_view> {};

INSTANTIATE_TEST_SUITE_P(Catalogue, OverlappingInsetCopies, testing::ValuesIn(test::part_ids()),
                         [](const auto& info) { return std::string(info.param); });

TEST_P(OverlappingInsetCopies, TopOutWhereThePlainPartsDo) {
  std::vector<Bounds> boxes;
  const Document inset = overlapping_copies(GetParam(), boxes);
  ASSERT_EQ(boxes.size(), 4u);
  const Program a = compile_ok(inset), b = compile_ok(test::as_plain_nodes(inset));
  const test::Box over = test::grown_box(boxes, 1.0f);
  EXPECT_NEAR(solid_top(a, over, 0.2f), solid_top(b, over, 0.2f), 0.2f);
}

}  // namespace
}  // namespace kvx
