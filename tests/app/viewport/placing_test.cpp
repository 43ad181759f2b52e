// Placing instances on surfaces and the eyedropper: where a placement lands and
// how it stands, snapping, the drop of a part card, and the eyedropper's pick
// and apply with their status texts.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <string_view>

#include <glm/geometric.hpp>

#include "ir/compile.h"
#include "parts/parts.h"
#include "scene/equality.h"
#include "scene/factories.h"
#include "scene/transform.h"
#include "scene/tree.h"
#include "viewport/placing.h"

namespace kvx {
namespace {


Node box_node(Document& doc, std::string name, glm::vec3 size, glm::vec3 at) {
  Node n = new_primitive_node(doc, Shape{Shape::Box{size}});
  n.name = std::move(name);
  n.transform.translation = at;
  return n;
}

// A component definition "Widget" (a small sphere) in the document.
NodeId add_widget_component(Document& doc) {
  Node root = new_group_node(doc);
  root.name = "Widget";
  root.children()->push_back(new_primitive_node(doc, Shape{Shape::Sphere{2}}));
  const NodeId id = root.id;
  doc.components.push_back(std::move(root));
  return id;
}

// An App over a document, compiled, seen by a camera over a viewport.
struct PlaceRig {
  App app;
  PlacingInput in;

  PlaceRig() {
    app.document = Document{};
    in.viewport = {{0, 0}, {1200, 800}};
    in.camera.target = {0, 0, 0};
  }
  void compile() {
    auto r = compile_document(app.document);
    ASSERT_TRUE(r.ok());
    app.program = std::make_shared<const Program>(std::move(r.value()));
  }
  glm::vec2 screen(const glm::vec3& p) const { return *project_to_screen(in.camera, in.viewport, p); }
  std::vector<OverlayShape> hover(glm::vec2 p) {
    in.pointer = p;
    in.primary_clicked = in.secondary_clicked = false;
    in.dropped_part.reset();
    return placing_frame(app, in);
  }
  std::vector<OverlayShape> click(glm::vec2 p) {
    in.pointer = p;
    in.primary_clicked = true;
    in.secondary_clicked = false;
    in.dropped_part.reset();
    auto out = placing_frame(app, in);
    in.primary_clicked = false;
    return out;
  }
  std::vector<OverlayShape> drop(glm::vec2 p, std::string part) {
    in.pointer = p;
    in.primary_clicked = in.secondary_clicked = false;
    in.dropped_part = std::move(part);
    auto out = placing_frame(app, in);
    in.dropped_part.reset();
    return out;
  }
  std::string status() const { return app.status ? app.status->text : std::string(); }
};

const OverlayText* label_of(const std::vector<OverlayShape>& shapes) {
  for (const auto& s : shapes)
    if (auto* t = std::get_if<OverlayText>(&s)) return t;
  return nullptr;
}

// ---- Frames of placements ----

// The new node's frame in the world: its origin on the point, its +Z along the
// normal, unit scale, to 1e-4 mm whatever the groups above it.
void expect_stands_on(const Document& doc, NodeId id, const glm::vec3& point, const glm::vec3& normal) {
  const Affine w = world_matrix(doc, id);
  EXPECT_NEAR(glm::length(w.t - point), 0.0f, 1e-4f) << w.t.x << " " << w.t.y << " " << w.t.z;
  EXPECT_NEAR(glm::length(w.z - normal), 0.0f, 2e-5f);
  EXPECT_NEAR(glm::length(w.x), 1.0f, 2e-5f);
  EXPECT_NEAR(glm::dot(w.x, w.z), 0.0f, 2e-5f);
}

TEST(Placing, FramesOnRotatedSurfacesStandOnThePoint) {
  struct Case {
    glm::vec3 group_rot, group_at;
    float group_scale;
    glm::vec3 point, normal;
  };
  const glm::vec3 tilted = glm::normalize(glm::vec3(0.3f, -0.5f, 0.81f));
  const Case cases[] = {
      {{0, 0, 90}, {5, 0, 0}, 1, {12.5f, -3.25f, 24}, {0, 0, 1}},
      {{30, -45, 60}, {-7, 3, 11}, 2, {4.75f, 8.5f, -2.125f}, tilted},
      {{0, 180, 0}, {0, 0, 30}, 0.5f, {1, 2, 3}, {0, 0, -1}},
      {{-10, 80, 170}, {100, -200, 50}, 3.5f, {97.5f, -205.25f, 48}, glm::normalize(glm::vec3(-1, 0, 0.0001f))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "group rotation " << c.group_rot.x << "," << c.group_rot.y << ","
                                    << c.group_rot.z);
    Document doc;
    const NodeId widget = add_widget_component(doc);
    // The hit box sits two groups deep: an outer turned group and an inner one.
    Node outer = new_group_node(doc);
    outer.transform.rotation_deg = c.group_rot;
    outer.transform.translation = c.group_at;
    outer.transform.scale = c.group_scale;
    Node inner = new_group_node(doc);
    inner.transform.rotation_deg = {0, 15, 0};
    inner.transform.translation = {1, 1, 1};
    Node box = box_node(doc, "Box", {4, 4, 4}, {2, 0, 0});
    const NodeId box_id = box.id, inner_id = inner.id;
    inner.children()->push_back(std::move(box));
    inner.children()->push_back(box_node(doc, "After", {1, 1, 1}, {}));
    outer.children()->push_back(std::move(inner));
    doc.nodes.push_back(std::move(outer));

    SurfacePoint at{c.point, c.normal, box_id, std::nullopt};
    const auto placed = place_instance(doc, PlaceTarget{PlaceTarget::Component{widget}}, at);
    ASSERT_TRUE(placed);
    EXPECT_EQ(placed->name, "Widget");
    // Right after the hit box in its own list.
    EXPECT_EQ(locate(doc, placed->id), (NodeLocation{inner_id, 1}));
    expect_stands_on(doc, placed->id, c.point, c.normal);
    const Node& n = *find(doc, placed->id);
    EXPECT_EQ(n.as<NodeKind::Instance>()->component, widget);
    EXPECT_EQ(n.op, CsgOp::Union);
    EXPECT_EQ(n.blend, 0.0f);
    EXPECT_EQ(n.blend_mode, BlendMode::Smooth);
  }
}

TEST(Placing, ClickOnTheTopOfABoxPlacesAfterItAndKeepsPlacing) {
  PlaceRig r;
  const NodeId widget = add_widget_component(r.app.document);
  r.app.document.nodes.push_back(box_node(r.app.document, "Base", {20, 20, 20}, {0, 0, 14}));
  r.app.document.nodes.push_back(box_node(r.app.document, "Far", {2, 2, 2}, {100, 100, 0}));
  const NodeId base = r.app.document.nodes[0].id;
  r.compile();
  r.app.placing = PlaceTarget{PlaceTarget::Component{widget}};
  r.in.camera.pitch = 60 * kDegToRad;
  const glm::vec3 top(3, -2, 24);

  const auto ring = r.hover(r.screen(top));
  ASSERT_FALSE(ring.empty());
  EXPECT_EQ(r.app.document.nodes.size(), 2u);  // hovering places nothing
  EXPECT_EQ(std::get<OverlayLine>(ring[0]).color, PLACE_RING_COLOR);
  EXPECT_EQ(label_of(ring), nullptr);

  r.click(r.screen(top));
  ASSERT_EQ(r.app.document.nodes.size(), 3u);
  const Node& placed = r.app.document.nodes[1];
  EXPECT_EQ(r.app.document.nodes[0].id, base);
  EXPECT_EQ(r.app.selection, placed.id);
  EXPECT_TRUE(r.app.placing);
  EXPECT_EQ(r.status(), "Placed Widget (linked component \u2013 edit in Scene \u2192 Components to update all)");
  EXPECT_NEAR(placed.transform.translation.x, 3.0f, 0.05f);
  EXPECT_NEAR(placed.transform.translation.y, -2.0f, 0.05f);
  EXPECT_NEAR(placed.transform.translation.z, 24.0f, 0.05f);  // the march stops just short of the face
  EXPECT_NEAR(glm::length(placed.transform.rotation_deg), 0.0f, 0.05f);

  // An Alt click and a right click place nothing; the right click ends placing.
  r.in.alt = true;
  r.click(r.screen(top));
  r.in.alt = false;
  EXPECT_EQ(r.app.document.nodes.size(), 3u);
  r.in.pointer = r.screen(top);
  r.in.secondary_clicked = true;
  EXPECT_TRUE(placing_frame(r.app, r.in).empty());
  EXPECT_FALSE(r.app.placing);
  EXPECT_EQ(r.app.document.nodes.size(), 3u);
}

// A real hit on a face of a box inside a turned group: the instance stands on
// the hit point, along the face's normal.
TEST(Placing, HitOnABoxInARotatedGroupStandsOnTheHitPoint) {
  PlaceRig r;
  const NodeId widget = add_widget_component(r.app.document);
  Node group = new_group_node(r.app.document);
  group.transform.rotation_deg = {25, 0, 40};
  group.transform.translation = {0, 0, 5};
  group.children()->push_back(box_node(r.app.document, "Box", {30, 30, 10}, {0, 0, 0}));
  const NodeId group_id = group.id;
  r.app.document.nodes.push_back(std::move(group));
  r.compile();
  r.app.placing = PlaceTarget{PlaceTarget::Component{widget}};
  r.in.camera.pitch = 70 * kDegToRad;

  const Ray ray = pointer_ray(r.in.camera, r.in.viewport, r.screen({0, 0, 5}) + glm::vec2(20, 10), r.app.program->bounds);
  const auto at = surface_under_ray(*r.app.program, r.app.document, ray, false, 5);
  ASSERT_TRUE(at && at->node);
  const glm::vec3 face_normal = rotation_matrix(quat_from_euler_deg({25, 0, 40})).apply_dir({0, 0, 1});
  EXPECT_NEAR(glm::length(at->normal - face_normal), 0.0f, 2e-3f);

  r.click(r.screen({0, 0, 5}) + glm::vec2(20, 10));
  ASSERT_TRUE(r.app.selection);
  EXPECT_EQ(locate(r.app.document, *r.app.selection), (NodeLocation{group_id, 1}));
  expect_stands_on(r.app.document, *r.app.selection, at->point, at->normal);
}

// Where a later sibling shaped the surface the ray meets without owning its
// face (a cutter keeps its host's colour, so the hit is the host's), a part
// goes in after that sibling, not right after the node hit: placed before
// it, the cutter would cut the part, and an inset part would stand on the
// surface as it was before the cut. Beside the cut it goes right after the
// hit node.
TEST(Placing, APartGoesInAfterWhatShapedTheSurfaceItLandsOn) {
  const auto drop = [](Document& doc, std::string_view part, float x) -> std::optional<NodeLocation> {
    auto program = compile_document(doc);
    EXPECT_TRUE(program.ok());
    if (!program.ok()) return std::nullopt;
    const auto at = surface_under_ray(*program, doc, Ray{{x, 0, 60}, {0, 0, -1}}, false, 1.0f);
    EXPECT_TRUE(at && at->node);
    if (!at) return std::nullopt;
    const auto placed = place_instance(doc, PlaceTarget{PlaceTarget::Part{std::string(part)}}, *at);
    EXPECT_TRUE(placed);
    return placed ? locate(doc, placed->id) : std::nullopt;
  };

  // A pocket cut into a plate, then a box standing far away.
  Document doc;
  doc.nodes.push_back(box_node(doc, "Plate", {40, 40, 10}, {0, 0, -5}));
  Node pocket = box_node(doc, "Pocket", {10, 10, 6}, {10, 0, 0});
  pocket.op = CsgOp::Subtract;
  doc.nodes.push_back(std::move(pocket));
  doc.nodes.push_back(box_node(doc, "Far", {2, 2, 2}, {100, 100, 0}));
  EXPECT_EQ(drop(doc, "m3_standoff", 10.0f), (NodeLocation{std::nullopt, 2}));   // on the pocket's floor
  EXPECT_EQ(drop(doc, "m3_standoff", -10.0f), (NodeLocation{std::nullopt, 1}));  // on the plate beside it

  // The recess of a Knurled Rotary Dial dropped on a plate: its floor is the
  // plate's, shaped by the dial.
  Document dial;
  dial.nodes.push_back(box_node(dial, "Plate", {40, 40, 10}, {0, 0, -5}));
  ASSERT_EQ(drop(dial, "rotary_knob", 0.0f), (NodeLocation{std::nullopt, 1}));
  for (const Part& part : PARTS) {
    SCOPED_TRACE(part.id);
    Document doc = dial;
    EXPECT_EQ(drop(doc, part.id, 7.9f), (NodeLocation{std::nullopt, 2}));
  }
}

TEST(Placing, DropOnEmptyFloorPlacesAPartOnceAndEndsPlacing) {
  PlaceRig r;
  r.app.document.nodes.push_back(box_node(r.app.document, "Far", {2, 2, 2}, {300, 300, 0}));
  r.compile();
  r.app.placing = PlaceTarget{PlaceTarget::Component{12345}};
  const Part& part = PARTS[3];
  const glm::vec3 floor(-12.5f, 7.25f, 0);
  r.drop(r.screen(floor), std::string(part.id));
  ASSERT_EQ(r.app.document.nodes.size(), 2u);
  const Node& placed = r.app.document.nodes[1];  // at the end of the top level
  EXPECT_FALSE(r.app.placing);
  EXPECT_EQ(r.app.selection, placed.id);
  EXPECT_NEAR(placed.transform.translation.x, floor.x, 1e-2f);
  EXPECT_NEAR(placed.transform.translation.y, floor.y, 1e-2f);
  EXPECT_EQ(placed.transform.translation.z, 0.0f);
  EXPECT_EQ(placed.transform.rotation_deg, glm::vec3(0));
  EXPECT_EQ(placed.op, part.op);
  EXPECT_EQ(placed.blend, part.blend);
  EXPECT_EQ(placed.blend_mode, part.blend_mode);
  ASSERT_EQ(r.app.document.components.size(), 1u);
  const Node& def = r.app.document.components[0];
  EXPECT_EQ(placed.as<NodeKind::Instance>()->component, def.id);
  EXPECT_EQ(r.status(), placed_status_text(def.name));

  // The same part again reuses its definition.
  r.drop(r.screen(floor + glm::vec3(20, 0, 0)), std::string(part.id));
  EXPECT_EQ(r.app.document.components.size(), 1u);
  EXPECT_EQ(r.app.document.nodes.size(), 3u);
}

TEST(Placing, FailedTargetsAndMissedRaysPlaceNothing) {
  PlaceRig r;
  r.app.document.nodes.push_back(box_node(r.app.document, "Box", {10, 10, 10}, {0, 0, 5}));
  r.compile();
  const Document before = clone_document(r.app.document);
  // An unknown part: nothing placed, the drop still ends placing.
  r.app.placing = PlaceTarget{PlaceTarget::Part{"no-such-part"}};
  r.drop(r.screen({0, 0, 10}), "no-such-part");
  EXPECT_FALSE(r.app.placing);
  EXPECT_EQ(r.app.document.nodes.size(), 1u);
  EXPECT_TRUE(r.app.document.components.empty());
  // A missing component definition: nothing placed by a click.
  r.app.placing = PlaceTarget{PlaceTarget::Component{999}};
  r.click(r.screen({0, 0, 10}));
  EXPECT_EQ(r.app.document.nodes.size(), 1u);
  EXPECT_FALSE(r.app.selection);
  EXPECT_FALSE(r.app.status);
  // Looking up at the sky: no ring, no placement.
  r.app.placing = PlaceTarget{PlaceTarget::Part{std::string(PARTS[0].id)}};
  r.in.camera.pitch = -30 * kDegToRad;
  r.in.camera.target = {0, 0, 200};
  EXPECT_TRUE(r.click({600, 100}).empty());
  // A drop outside the viewport places nothing and leaves placing.
  r.in.camera = Camera{};
  EXPECT_TRUE(r.drop({1300, 100}, std::string(PARTS[0].id)).empty());
  EXPECT_TRUE(r.app.placing);
  EXPECT_EQ(r.app.document.nodes.size(), 1u);
  EXPECT_TRUE(r.app.document.components.empty());
  // The edges of the rectangle count as inside.
  EXPECT_FALSE(r.hover({1200, 800}).empty());
}

TEST(Placing, SnapsToTheFloorGridOrToTheSurfaceGrid) {
  PlaceRig r;
  r.app.document.nodes.push_back(box_node(r.app.document, "Box", {20, 20, 20}, {0, 0, 10}));
  Node plane_like = new_primitive_node(r.app.document, Shape{Shape::Prism{6, 10, 10}});
  plane_like.transform.translation = {60, 0, 5};
  r.app.document.nodes.push_back(std::move(plane_like));
  r.compile();
  r.in.snap = true;
  r.in.grid_spacing = 5;
  r.in.camera.pitch = 60 * kDegToRad;
  const auto& program = *r.app.program;
  auto under = [&](glm::vec3 p) {
    return surface_under_ray(program, r.app.document, pointer_ray(r.in.camera, r.in.viewport, r.screen(p), program.bounds), true, 5);
  };
  // The floor: x and y on the 5 mm grid, z = 0.
  auto at = under({-31.2f, 17.9f, 0});
  ASSERT_TRUE(at);
  EXPECT_FALSE(at->node);
  EXPECT_EQ(at->snap_label, "SNAP \u00b7 Floor 5 mm");
  EXPECT_EQ(at->point, glm::vec3(-30, 20, 0));
  // The box's own grid (4 cuts across 20 mm: lines every 5 mm).
  at = under({3.1f, -6.6f, 20});
  ASSERT_TRUE(at && at->node);
  EXPECT_EQ(at->snap_label, "SNAP \u00b7 Box Grid");
  EXPECT_NEAR(at->point.x, 5.0f, 1e-3f);
  EXPECT_NEAR(at->point.y, -5.0f, 1e-3f);
  EXPECT_NEAR(at->point.z, 20.0f, 1e-2f);
  // A prism has no surface grid: all three coordinates on the floor step.
  at = under({61.2f, 1.1f, 10});
  ASSERT_TRUE(at && at->node);
  EXPECT_EQ(at->snap_label, "SNAP \u00b7 Floor 5 mm");
  EXPECT_EQ(at->point, glm::vec3(60, 0, 10));

  // The ring turns cyan and shows the label beside the point.
  r.app.placing = PlaceTarget{PlaceTarget::Part{std::string(PARTS[0].id)}};
  const auto ring = r.hover(r.screen({3.1f, -6.6f, 20}));
  EXPECT_EQ(std::get<OverlayLine>(ring[0]).color, PLACE_RING_SNAP_COLOR);
  const OverlayText* label = label_of(ring);
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->text, "SNAP \u00b7 Box Grid");
  const glm::vec2 dot = r.screen(glm::vec3(5, -5, 20));
  EXPECT_NEAR(label->pos.x, dot.x + 10, 0.5f);
  EXPECT_NEAR(label->pos.y, dot.y - 16, 0.5f);
  EXPECT_EQ(label->size, 11.5f);
}

// A snap that is not finite (here the document's node moved to infinity after
// the program was compiled) is ignored in favour of the raw hit.
TEST(Placing, NonFiniteSnapKeepsTheRawHit) {
  PlaceRig r;
  r.app.document.nodes.push_back(box_node(r.app.document, "Box", {20, 20, 20}, {0, 0, 10}));
  r.compile();
  r.app.document.nodes[0].transform.translation.x = INFINITY;
  r.in.camera.pitch = 60 * kDegToRad;
  const Ray ray = pointer_ray(r.in.camera, r.in.viewport, r.screen({3.1f, -6.6f, 20}), r.app.program->bounds);
  const auto raw = surface_under_ray(*r.app.program, r.app.document, ray, false, 5);
  const auto snapped = surface_under_ray(*r.app.program, r.app.document, ray, true, 5);
  ASSERT_TRUE(raw && snapped);
  EXPECT_EQ(snapped->point, raw->point);
  EXPECT_EQ(snapped->normal, raw->normal);
  EXPECT_FALSE(snapped->snap_label);
}

// ---- Eyedropper ----

struct DropperDoc {
  Document doc;
  NodeId red = 0, wood = 0, group = 0, locked = 0;
  DropperDoc() {
    Node a = box_node(doc, "Red Block", {1, 1, 1}, {});
    a.color = {1, 0, 0};
    a.material.metallic = 0.25f;
    Node b = box_node(doc, "Crate", {1, 1, 1}, {});
    b.material.texture = TextureKind::Wood;
    b.material.roughness = 0.8f;
    Node g = new_group_node(doc);
    Node l = box_node(doc, "Locked", {1, 1, 1}, {});
    l.locked = true;
    red = a.id, wood = b.id, group = g.id, locked = l.id;
    doc.nodes = {std::move(a), std::move(b), std::move(g), std::move(l)};
  }
};

TEST(Eyedropper, PicksThenAppliesAndKeepsApplying) {
  DropperDoc d;
  std::optional<CopiedMaterial> copied;
  bool apply = false;
  auto text = eyedropper_click(d.doc, d.red, false, false, copied, apply);
  EXPECT_EQ(text, "Picked Red Block (None (Solid)) \u2013 click another object to apply");
  EXPECT_TRUE(apply);
  ASSERT_TRUE(copied);
  EXPECT_EQ(copied->name, "Red Block");
  EXPECT_EQ(copied->color, glm::vec3(1, 0, 0));

  text = eyedropper_click(d.doc, d.wood, false, false, copied, apply);
  EXPECT_EQ(text, "Applied Red Block (None (Solid)) to Crate");
  const Node& crate = *find(d.doc, d.wood);
  EXPECT_EQ(crate.color, glm::vec3(1, 0, 0));
  EXPECT_EQ(crate.material.metallic, 0.25f);
  EXPECT_EQ(crate.material.texture, TextureKind::None);  // the texture too
  EXPECT_EQ(crate.name, "Crate");
  EXPECT_EQ(eyedropper_click(d.doc, d.wood, false, false, copied, apply), "Applied Red Block (None (Solid)) to Crate");

  // Groups take nothing; a locked node takes nothing.
  EXPECT_FALSE(eyedropper_click(d.doc, d.group, false, false, copied, apply));
  const glm::vec3 locked_color = find(d.doc, d.locked)->color;
  EXPECT_FALSE(eyedropper_click(d.doc, d.locked, false, false, copied, apply));
  EXPECT_EQ(find(d.doc, d.locked)->color, locked_color);
  EXPECT_EQ(find(d.doc, d.locked)->material.metallic, 0.0f);
}

TEST(Eyedropper, AltPicksAnewAndShiftApplies) {
  DropperDoc d;
  find_mut(d.doc, d.wood)->material.texture = TextureKind::Wood;
  // Copied by the material section, the eyedropper just switched on.
  std::optional<CopiedMaterial> copied = CopiedMaterial{Material{}, {0, 0, 1}, "Blue"};
  bool apply = false;
  EXPECT_EQ(eyedropper_click(d.doc, d.red, false, true, copied, apply), "Applied Blue (None (Solid)) to Red Block");
  EXPECT_FALSE(apply);
  EXPECT_EQ(eyedropper_click(d.doc, d.wood, true, false, copied, apply),
            "Picked Crate (Wood Grain) \u2013 click another object to apply");
  EXPECT_TRUE(apply);
  EXPECT_EQ(eyedropper_click(d.doc, d.red, false, false, copied, apply), "Applied Crate (Wood Grain) to Red Block");
  EXPECT_EQ(find(d.doc, d.red)->material.texture, TextureKind::Wood);
  // Without anything copied even Shift picks; a group cannot be picked.
  std::optional<CopiedMaterial> none;
  bool apply2 = false;
  EXPECT_FALSE(eyedropper_click(d.doc, d.group, false, true, none, apply2));
  EXPECT_FALSE(none);
  EXPECT_TRUE(eyedropper_click(d.doc, d.red, false, true, none, apply2));
  EXPECT_TRUE(none);
}

TEST(Eyedropper, ClicksInTheViewport) {
  PlaceRig r;
  DropperDoc d;
  r.app.document = clone_document(d.doc);
  r.app.document.nodes[0].transform.translation = {-20, 0, 0};
  r.app.document.nodes[1].transform.translation = {20, 0, 0};
  for (auto* n : {&r.app.document.nodes[0], &r.app.document.nodes[1]})
    n->as<NodeKind::Primitive>()->shape = Shape{Shape::Box{{10, 10, 10}}};
  r.compile();
  r.app.eyedropper = true;
  EyedropperInput in;
  in.camera = r.in.camera;
  in.viewport = r.in.viewport;
  in.primary_clicked = true;
  // A click on the floor does nothing.
  in.click = r.screen({0, 40, 0});
  eyedropper_frame(r.app, in);
  EXPECT_FALSE(r.app.copied_material);
  in.click = r.screen({-20, 0, 5});
  eyedropper_frame(r.app, in);
  EXPECT_TRUE(r.app.eyedropper_apply);
  EXPECT_EQ(r.status(), "Picked Red Block (None (Solid)) \u2013 click another object to apply");
  in.click = r.screen({20, 0, 5});
  eyedropper_frame(r.app, in);
  EXPECT_EQ(r.status(), "Applied Red Block (None (Solid)) to Crate");
  EXPECT_EQ(r.app.document.nodes[1].color, glm::vec3(1, 0, 0));
  // A right click ends the mode.
  in.primary_clicked = false;
  in.secondary_clicked = true;
  eyedropper_frame(r.app, in);
  EXPECT_FALSE(r.app.eyedropper);
  EXPECT_FALSE(r.app.eyedropper_apply);
  EXPECT_TRUE(r.app.copied_material);
}

}  // namespace
}  // namespace kvx
