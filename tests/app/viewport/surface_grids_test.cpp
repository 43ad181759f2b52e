// Which primitives get a guide-grid record in a frame, and how.
#include <gtest/gtest.h>

#include <vector>

#include "core/ir/scene_builder.h"
#include "scene/tree.h"
#include "viewport/surface_grids.h"

namespace kvx {
namespace {

struct Scene {
  Document doc;
  NodeId sphere = 0, box = 0, plane = 0, group = 0, in_group = 0, in_component = 0, instance = 0;
  Program program;

  // Builds a sphere at x = 10, a box, a plane, a group raised by 7 holding a sphere at y = 5, and
  // an instance of a component whose definition holds one sphere, then compiles once, so `program`
  // knows only the nodes present here.
  Scene() {
    Node s = test::sphere(doc, 5, {10, 0, 0});
    sphere = s.id;
    Node b = test::box(doc, {4, 4, 4});
    box = b.id;
    Node pl = new_primitive_node(doc, Shape{Shape::Plane{}});
    plane = pl.id;
    Node inner = test::sphere(doc, 2, {0, 5, 0});
    in_group = inner.id;
    Node g = test::group(doc, {std::move(inner)});
    g.transform.translation = {0, 0, 7};
    group = g.id;
    Node def_prim = test::sphere(doc, 1);
    in_component = def_prim.id;
    Node def = test::group(doc, {std::move(def_prim)});
    const NodeId comp = def.id;
    // The definition goes into `components`, not `nodes`, and the tests expect its sphere never to
    // get a grid of its own.
    doc.components.push_back(std::move(def));
    Node inst = test::instance(doc, comp);
    instance = inst.id;
    doc.nodes.push_back(std::move(s));
    doc.nodes.push_back(std::move(b));
    doc.nodes.push_back(std::move(pl));
    doc.nodes.push_back(std::move(g));
    doc.nodes.push_back(std::move(inst));
    program = test::compiled(doc);
  }

  Node& node(NodeId id) {
    // Throws instead of returning null, so a wrong id stops the test with an error rather than a
    // null dereference.
    if (Node* n = find_mut(doc, id)) return *n;
    throw std::runtime_error("no node");
  }

  // Walks the top-level nodes from an identity world transform; `show_all` asks for every
  // primitive that has a grid, and `sel` marks the one to highlight.
  std::vector<SurfaceGridGpu> collect(bool show_all, std::optional<NodeId> sel) const {
    std::vector<SurfaceGridGpu> out;
    collect_surface_grids(doc.nodes, Affine::identity(), program, show_all, sel, out);
    return out;
  }
};

TEST(SurfaceGrids, OnlyTheSelectedPrimitiveByDefault) {
  Scene s;
  EXPECT_TRUE(s.collect(false, std::nullopt).empty());
  auto grids = s.collect(false, s.sphere);
  ASSERT_EQ(grids.size(), 1u);
  const PrimRange r = s.program.node_prims.at(s.sphere);
  EXPECT_EQ(grids[0].info[0], r.start);
  EXPECT_EQ(grids[0].info[1], r.end);
  EXPECT_EQ(grids[0].info[3], 1u);  // highlighted
  EXPECT_FLOAT_EQ(grids[0].grid_b[3], 0.92f);
  // The inverse's first row carries the x translation: a sphere at x = 10 maps back by -10.
  EXPECT_FLOAT_EQ(grids[0].inv0[3], -10.0f);  // world-to-local: the sphere sits at x = 10
  // A selected Plane has no grid; so does a selected group or instance.
  EXPECT_TRUE(s.collect(false, s.plane).empty());
  EXPECT_TRUE(s.collect(false, s.group).empty());
  EXPECT_TRUE(s.collect(false, s.instance).empty());
}

TEST(SurfaceGrids, ShowAllAndEnabledGridsInDocumentOrder) {
  Scene s;
  auto all = s.collect(true, s.box);
  // Sphere, box, the sphere inside the group; not the plane, not the component's sphere.
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].info[2], uint32_t(GridKind::UvSphere));
  EXPECT_EQ(all[1].info[2], uint32_t(GridKind::Box));
  EXPECT_EQ(all[1].info[3], 1u);
  EXPECT_FLOAT_EQ(all[1].grid_b[3], 0.92f);
  EXPECT_EQ(all[0].info[3], 0u);
  EXPECT_FLOAT_EQ(all[0].grid_b[3], 0.78f);
  // The inner sphere's world offset is (0, 5, 7), from 7 for the group plus 5 for the sphere
  // itself, so the inverse's rows end in -7 for z and -5 for y.
  EXPECT_FLOAT_EQ(all[2].inv2[3], -7.0f);  // placed through its group
  EXPECT_FLOAT_EQ(all[2].inv1[3], -5.0f);

  s.node(s.in_group).surface_grid.enabled = true;
  auto enabled = s.collect(false, std::nullopt);
  ASSERT_EQ(enabled.size(), 1u);
  EXPECT_EQ(enabled[0].info[0], s.program.node_prims.at(s.in_group).start);
}

TEST(SurfaceGrids, HiddenGroupsHideEvenTheSelection) {
  Scene s;
  s.node(s.group).visible = false;
  const auto grids = s.collect(true, s.in_group);
  // The selected sphere sits in the hidden group, so no remaining grid is highlighted.
  ASSERT_EQ(grids.size(), 2u);  // the sphere and the box remain
  for (const auto& g : grids) EXPECT_EQ(g.info[3], 0u);
  s.node(s.sphere).visible = false;
  EXPECT_TRUE(s.collect(false, s.sphere).empty());
}

TEST(SurfaceGrids, NodesTheProgramDidNotCompileGetNone) {
  Scene s;
  Node added = test::sphere(s.doc, 3);
  const NodeId id = added.id;
  s.doc.nodes.push_back(std::move(added));  // added after the last compile
  // The program has no prim range for this node, so even selecting it yields nothing.
  EXPECT_TRUE(s.collect(false, id).empty());
  // Still three grids: the same sphere, box and grouped sphere as before, without the new sphere.
  EXPECT_EQ(s.collect(true, std::nullopt).size(), 3u);
}

}  // namespace
}  // namespace kvx
