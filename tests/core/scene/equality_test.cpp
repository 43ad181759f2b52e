// Equality drives the unsaved marker, recompiles, undo steps and the autosave:
// every field must count, floats compare as numbers, copies share nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "build_nodes.h"
#include "scene/equality.h"

namespace kvx {
namespace {

using testing::group;
using testing::inst;
using testing::prim;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// A group at the top with one child of each kind; the edits below change the
// child `at` inside the group, so every case also checks the walk into groups.
Document sample() {
  Document d;
  Node text = prim(4, "t");
  text.kind.v = NodeKind::Text{"KESTROVA", "Segoe UI Bold", 10, 3, 0.5f};
  Node relief = prim(5, "r");
  relief.kind.v = NodeKind::Relief{"/pics/a.png", {24, 24}, 4, 1.5f, false, 1.2f, 1, 0.08f};
  Node decal = prim(6, "d");
  decal.kind.v = NodeKind::Decal{"/pics/b.png", {16, 16}, 6, 1};
  Node box = prim(7, "b");
  box.kind.v = NodeKind::Primitive{Shape{Shape::Prism{6, 17, 10}}};
  box.array.v = ArrayMode::Radial{6, 20, 360, false};
  d.nodes.push_back(group(1, {prim(2), inst(3, 9), std::move(text), std::move(relief), std::move(decal), std::move(box)}));
  d.components.push_back(group(9, {prim(10)}));
  d.next_id = 11;
  return d;
}

Node& child(Document& d, size_t i) { return (*d.nodes[0].children())[i]; }

struct Edit {
  const char* what;
  size_t at;  // which child of the group
  std::function<void(Node&)> change;
};

TEST(Equality, EveryNodeFieldCounts) {
  const Edit edits[] = {
      {"id", 0, [](Node& n) { n.id = 99; }},
      {"name", 0, [](Node& n) { n.name = "P2"; }},
      {"shape dimension", 0, [](Node& n) { std::get<Shape::Sphere>(n.as<NodeKind::Primitive>()->shape.v).radius = 2; }},
      {"shape kind", 0, [](Node& n) { n.as<NodeKind::Primitive>()->shape.v = Shape::Plane{}; }},
      {"prism sides", 5, [](Node& n) { std::get<Shape::Prism>(n.as<NodeKind::Primitive>()->shape.v).sides = 7; }},
      {"kind", 0, [](Node& n) { n.kind.v = NodeKind::Group{}; }},
      {"instance component", 1, [](Node& n) { n.as<NodeKind::Instance>()->component = 10; }},
      {"text", 2, [](Node& n) { n.as<NodeKind::Text>()->text = "kestrova"; }},
      {"text font", 2, [](Node& n) { n.as<NodeKind::Text>()->font = "Impact"; }},
      {"text bevel", 2, [](Node& n) { n.as<NodeKind::Text>()->bevel = 0.25f; }},
      {"relief path", 3, [](Node& n) { n.as<NodeKind::Relief>()->image_path = "/pics/A.png"; }},
      {"relief height", 3, [](Node& n) { n.as<NodeKind::Relief>()->size.y = 20; }},
      {"relief invert", 3, [](Node& n) { n.as<NodeKind::Relief>()->invert = true; }},
      {"relief smooth", 3, [](Node& n) { n.as<NodeKind::Relief>()->smooth = 2; }},
      {"relief fade", 3, [](Node& n) { n.as<NodeKind::Relief>()->fade_edges = 0; }},
      {"decal opacity", 4, [](Node& n) { n.as<NodeKind::Decal>()->opacity = 0.5f; }},
      {"decal depth", 4, [](Node& n) { n.as<NodeKind::Decal>()->depth = 5; }},
      {"op", 0, [](Node& n) { n.op = CsgOp::Inset; }},
      {"blend", 0, [](Node& n) { n.blend = 1; }},
      {"blend mode", 0, [](Node& n) { n.blend_mode = BlendMode::Chamfer; }},
      {"color bleed", 0, [](Node& n) { n.color_bleed = 0.5f; }},
      {"keep host color", 0, [](Node& n) { n.keep_host_color = true; }},
      {"translation", 0, [](Node& n) { n.transform.translation.z = 1; }},
      {"rotation", 0, [](Node& n) { n.transform.rotation_deg.y = 90; }},
      {"scale", 0, [](Node& n) { n.transform.scale = 2; }},
      {"base rotation", 0, [](Node& n) { n.transform.base_rotation = {0, 0, 0.70710677f, 0.70710677f}; }},
      {"round", 0, [](Node& n) { n.modifiers.round = 1; }},
      {"shell", 0, [](Node& n) { n.modifiers.shell = 1; }},
      {"color", 0, [](Node& n) { n.color.z = 0.1f; }},
      {"metallic", 0, [](Node& n) { n.material.metallic = 1; }},
      {"clearcoat roughness", 0, [](Node& n) { n.material.clearcoat_roughness = 0.5f; }},
      {"texture", 0, [](Node& n) { n.material.texture = TextureKind::Wood; }},
      {"texture roughness variation", 0, [](Node& n) { n.material.texture_roughness_var = 0; }},
      {"array mode", 0, [](Node& n) { n.array.v = ArrayMode::Linear{1, {0, 0, 0}}; }},
      {"array angle", 5, [](Node& n) { std::get<ArrayMode::Radial>(n.array.v).angle = 180; }},
      {"array align", 5, [](Node& n) { std::get<ArrayMode::Radial>(n.array.v).align = true; }},
      {"grid enabled", 0, [](Node& n) { n.surface_grid.enabled = true; }},
      {"grid sphere mode", 0, [](Node& n) { n.surface_grid.sphere_mode = SphereMode::Icosphere; }},
      {"grid box cuts", 0, [](Node& n) { n.surface_grid.box_cuts.z = 5; }},
      {"grid box offset", 0, [](Node& n) { n.surface_grid.box_offset.x = 0.5f; }},
      {"visible", 0, [](Node& n) { n.visible = false; }},
      {"locked", 0, [](Node& n) { n.locked = true; }},
      {"expanded", 0, [](Node& n) { n.expanded = false; }},
      {"source", 0, [](Node& n) { n.source = "Hex Nut"; }},
  };
  const Document base = sample();
  ASSERT_TRUE(document_eq(base, sample()));
  for (const Edit& e : edits) {
    SCOPED_TRACE(e.what);
    Document d = clone_document(base);
    e.change(child(d, e.at));
    const Node& before = (*base.nodes[0].children())[e.at];
    EXPECT_FALSE(node_eq(before, child(d, e.at)));
    EXPECT_FALSE(node_eq(base.nodes[0], d.nodes[0]));
    EXPECT_FALSE(document_eq(base, d));
    EXPECT_FALSE(document_eq(d, base));
  }
}

TEST(Equality, EveryDocumentFieldCounts) {
  const std::pair<const char*, std::function<void(Document&)>> edits[] = {
      {"next id", [](Document& d) { d.next_id = 12; }},
      {"a component", [](Document& d) { d.components[0].name = "C"; }},
      {"sky top", [](Document& d) { d.environment.sky_top.x = 0.2f; }},
      {"sky bottom", [](Document& d) { d.environment.sky_bottom.z = 0.2f; }},
      {"fog", [](Document& d) { d.environment.fog = true; }},
      {"fog distance", [](Document& d) { d.environment.fog_distance = 500; }},
      {"fog color", [](Document& d) { d.environment.fog_color.y = 0.5f; }},
      {"fog falloff", [](Document& d) { d.environment.fog_height_falloff = 0.1f; }},
      {"light follows camera", [](Document& d) { d.environment.light_follows_camera = false; }},
      {"light azimuth", [](Document& d) { d.environment.light_azimuth = 90; }},
      {"light elevation", [](Document& d) { d.environment.light_elevation = 10; }},
      {"light intensity", [](Document& d) { d.environment.light_intensity = 2; }},
      {"ambient", [](Document& d) { d.environment.ambient = 0.5f; }},
      {"exposure", [](Document& d) { d.environment.exposure = 1.5f; }},
      {"studio reflections", [](Document& d) { d.environment.studio_reflections = false; }},
  };
  const Document base = sample();
  for (const auto& [what, change] : edits) {
    SCOPED_TRACE(what);
    Document d = clone_document(base);
    change(d);
    EXPECT_FALSE(document_eq(base, d));
    EXPECT_TRUE(nodes_eq(base.nodes, d.nodes));  // nothing else changed
  }
}

TEST(Equality, FloatsCompareAsNumbers) {
  Document d = sample();
  child(d, 0).blend = -0.0f;
  Document plus = clone_document(d);
  child(plus, 0).blend = 0.0f;
  EXPECT_TRUE(document_eq(d, plus));
  // A NaN anywhere makes a document unequal to its own copy.
  for (auto put_nan : std::initializer_list<std::function<void(Document&)>>{
           [](Document& x) { child(x, 0).blend = kNaN; },
           [](Document& x) { child(x, 3).as<NodeKind::Relief>()->contrast = kNaN; },
           [](Document& x) { x.environment.exposure = kNaN; },
           [](Document& x) { x.components[0].transform.base_rotation.w = kNaN; }}) {
    Document n = sample();
    put_nan(n);
    EXPECT_FALSE(document_eq(n, clone_document(n)));
  }
}

TEST(Equality, SourceListsAndInstances) {
  // An absent source differs from a present empty one.
  Node a = prim(2), b = prim(2);
  b.source = "";
  EXPECT_FALSE(node_eq(a, b));
  a.source = "";
  EXPECT_TRUE(node_eq(a, b));
  // The same children in another order.
  Document d = sample();
  Document swapped = clone_document(d);
  std::swap(child(swapped, 0), child(swapped, 1));
  EXPECT_FALSE(document_eq(d, swapped));
  // A child more or less.
  Document fewer = clone_document(d);
  fewer.nodes[0].children()->pop_back();
  EXPECT_FALSE(document_eq(d, fewer));
  // Instances compare by component id; the definitions are told apart by the
  // document's component list.
  Document other = clone_document(d);
  other.components[0].children()->at(0).name = "changed";
  EXPECT_TRUE(node_eq(child(d, 1), child(other, 1)));
  EXPECT_FALSE(document_eq(d, other));
}

TEST(Equality, CopiesShareNothing) {
  const Document d = sample();
  Document copy = clone_document(d);
  EXPECT_TRUE(document_eq(copy, d));
  child(copy, 2).as<NodeKind::Text>()->text = "changed";
  std::get<Shape::Sphere>(child(copy, 0).as<NodeKind::Primitive>()->shape.v).radius = 5;
  copy.components[0].children()->clear();
  EXPECT_TRUE(document_eq(d, sample()));
  EXPECT_FALSE(document_eq(copy, d));
}

}  // namespace
}  // namespace kvx
