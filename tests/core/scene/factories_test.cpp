/*
 * Tests the node factories: a new primitive is named from its shape and its id, and its colour is
 * picked from NODE_PALETTE by id modulo 8. Groups and instances take ids from the same document
 * counter. Also checks the layout of the default scene, and how take_id behaves when the counter
 * starts at the largest id and that id is already used: the ids given out skip the top, zero and
 * any id in use.
 */
#include "scene/factories.h"

#include <gtest/gtest.h>

#include <limits>

#include "scene/equality.h"
#include "scene/tree.h"

namespace kvx {
namespace {

TEST(Factories, NamesAndPaletteFollowIds) {
  Document d;
  struct Case {
    Shape shape;
    const char* name;
  };
  // Each call takes the next id, so the numbers run 1 to 9 in call order whatever the shape; a
  // RoundBox is named "Rounded".
  Case cases[] = {{Shape{Shape::Sphere{1}}, "Sphere 1"},   {Shape{Shape::RoundBox{}}, "Rounded 2"},
                  {Shape{Shape::Plane{}}, "Plane 3"},      {Shape{Shape::Prism{}}, "Prism 4"},
                  {Shape{Shape::Box{}}, "Box 5"},          {Shape{Shape::Ellipsoid{}}, "Ellipsoid 6"},
                  {Shape{Shape::Cone{}}, "Cone 7"},        {Shape{Shape::Torus{}}, "Torus 8"},
                  {Shape{Shape::Capsule{}}, "Capsule 9"}};
  for (const Case& c : cases) {
    Node n = new_primitive_node(d, c.shape);
    EXPECT_EQ(n.name, c.name);
    EXPECT_EQ(n.color, NODE_PALETTE[n.id % 8]);
  }
  // Id 8 wraps to palette slot 0.
  EXPECT_EQ(NODE_PALETTE[8 % 8], glm::vec3(0.8f, 0.42f, 0.22f));
  // Nine ids were taken from 1, so the counter stands at 10.
  EXPECT_EQ(d.next_id, 10u);
}

TEST(Factories, GroupAndInstanceConsumeIds) {
  Document d;
  d.components.push_back(new_group_node(d));
  d.components[0].name = "Bracket";
  // The group took id 1; this instance takes id 2 and copies the name of component 1.
  Node first = new_instance_node(d, 1);
  // No component 77 exists: the instance still takes id 3, keeps 77 and falls back to the name
  // "Instance".
  Node missing = new_instance_node(d, 77);
  EXPECT_EQ(first.name, "Bracket");
  EXPECT_EQ(missing.name, "Instance");
  EXPECT_EQ(std::get<NodeKind::Instance>(missing.kind.v).component, 77u);
  Node p = new_primitive_node(d, Shape{Shape::Sphere{1}});
  EXPECT_EQ(p.id, 4u);
  EXPECT_EQ(p.color, NODE_PALETTE[4]);
}

// The children take ids 1 to 3 before their group, so the group is 4 and the counter ends at 5.
TEST(Factories, DefaultScene) {
  Document d = default_scene();
  ASSERT_EQ(d.nodes.size(), 1u);
  EXPECT_EQ(d.next_id, 5u);
  const Node& part = d.nodes[0];
  EXPECT_EQ(part.name, "Part");
  EXPECT_EQ(part.id, 4u);
  ASSERT_EQ(part.children()->size(), 3u);
  const Node& hole = (*part.children())[2];
  EXPECT_EQ(hole.name, "Hole");
  EXPECT_EQ(hole.id, 3u);
  EXPECT_EQ(hole.op, CsgOp::Subtract);
  EXPECT_EQ(hole.transform.rotation_deg, glm::vec3(90, 0, 0));
}

TEST(Factories, CounterAtTheTopNeverReissuesAnId) {
  constexpr NodeId top = std::numeric_limits<NodeId>::max();
  Document d;
  Node a = new_group_node(d);  // id 1
  a.id = top;
  d.nodes.push_back(a);
  Node b = new_group_node(d);  // id 2
  d.nodes.push_back(b);
  d.next_id = top;  // what loading such a file leaves
  // The counter sits on an id in use: it wraps past zero to 1, then skips 2 because a node holds
  // it.
  NodeId x = take_id(d), y = take_id(d), z = take_id(d);
  EXPECT_EQ(x, 1u);
  EXPECT_EQ(y, 3u);  // 2 is in use
  EXPECT_EQ(z, 4u);
  for (NodeId id : {x, y, z}) EXPECT_NE(id, 0u);
}

}  // namespace
}  // namespace kvx
