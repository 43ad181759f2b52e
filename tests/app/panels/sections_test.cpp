// The sections' editors: stored values clamped as soon as they are shown, kind
// and mode switches with their defaults, and the rows that come and go.
#include <gtest/gtest.h>

#include <cmath>

#include "app/panels/panel_fixture.h"
#include <glm/geometric.hpp>

#include "scene/transform.h"

namespace kvx {
namespace {

using test::PanelTest;

// Returns a mutable reference to the node's shape alternative S, so tests can read it or write it.
// std::get throws if the node holds another shape.
template <class S>
S& shape_of(Node& n) {
  return std::get<S>(n.as<NodeKind::Primitive>()->shape.v);
}

// Drawing a section clamps the values it shows in place, without any edit. Radius 0 becomes 0.01,
// blend -3 becomes 0, scale 0 becomes 0.001. Values in rows that are not drawn keep their
// out-of-range values.
TEST_F(PanelTest, ShowingASectionClampsStoredValuesIntoTheirRanges) {
  Document& d = app.document;
  Node sphere = new_primitive_node(d, {Shape::Sphere{0}});
  sphere.blend = -3;
  sphere.transform.translation = {-150000, 5, 200000};
  sphere.transform.scale = 0;
  sphere.array = ArrayMode{ArrayMode::Radial{0, -4, 0, false}};
  sphere.surface_grid.enabled = true;  // opens the section
  sphere.surface_grid.rings = 1;       // UV sphere: 2 to 32
  sphere.material.roughness = 0.01f;
  sphere.material.emission = 8;
  sphere.material.metallic = 0.337f;
  sphere.material.texture_scale = 20;  // hidden without a texture: kept
  sphere.material.clearcoat_roughness = 0.001f;  // hidden without coat or scratches: kept
  sphere.modifiers.round = -2;  // Modifiers is closed: kept
  const NodeId s = add(std::move(sphere));
  frames(2);
  Node& n = node(s);
  EXPECT_EQ(shape_of<Shape::Sphere>(n).radius, 0.01f);
  EXPECT_EQ(n.blend, 0.0f);
  // Each translation axis clamps to ±100000 on its own, and the in-range 5 is kept.
  EXPECT_EQ(n.transform.translation, glm::vec3(-100000, 5, 100000));
  EXPECT_EQ(n.transform.scale, 0.001f);
  const auto& radial = std::get<ArrayMode::Radial>(n.array.v);
  // The radial count rises from 0 to 1, the negative radius rises to 0, and an angle of 0 becomes
  // 1.
  EXPECT_EQ(radial.count, 1u);
  EXPECT_EQ(radial.radius, 0.0f);
  EXPECT_EQ(radial.angle, 1.0f);
  EXPECT_EQ(n.surface_grid.rings, 2u);
  // Material sliders clamp and round: roughness 0.01 rises to 0.04, emission 8 falls to 5, and
  // metallic 0.337 rounds to 0.34.
  EXPECT_EQ(n.material.roughness, 0.04f);
  EXPECT_EQ(n.material.emission, 5.0f);
  EXPECT_EQ(n.material.metallic, 0.34f);
  EXPECT_EQ(n.material.texture_scale, 20.0f);
  EXPECT_EQ(n.material.clearcoat_roughness, 0.001f);
  EXPECT_EQ(n.modifiers.round, -2.0f);
  EXPECT_EQ(n.color_bleed, 1.0f);  // its row is hidden at blend 0

  // Shown: the texture sliders, the film slider and the Modifiers.
  n.material.texture = TextureKind::Wood;
  n.material.scratches = 0.2f;
  frames(1);
  // A texture and nonzero scratches make those rows appear in the next frame, which clamps texture
  // scale 20 to 12 and clearcoat roughness 0.001 to 0.02.
  EXPECT_EQ(n.material.texture_scale, 12.0f);
  EXPECT_EQ(n.material.clearcoat_roughness, 0.02f);
  // Clicking the Modifiers header opens it, and drawing its rows raises round from -2 to 0.
  ASSERT_TRUE(click({"Modifiers"}));
  EXPECT_EQ(node(s).modifiers.round, 0.0f);
}

TEST_F(PanelTest, ShowingKindSectionsClampsTheirValues) {
  Document& d = app.document;
  Node text = new_text_node(d);
  auto& t = std::get<NodeKind::Text>(text.kind.v);
  t.size = 0.5f;
  t.depth = -1;
  t.bevel = 0;
  Node relief = new_primitive_node(d, {Shape::Sphere{1}});
  relief.kind.v = NodeKind::Relief{"", {0.5f, 6000}, 0, 0, false, 9, 20, 0.9f};
  Node decal = new_primitive_node(d, {Shape::Sphere{1}});
  decal.kind.v = NodeKind::Decal{"", {0.4f, 0.5f}, 0, 2};
  Node box = new_primitive_node(d, {Shape::Box{{40, 10, 0.5f}}});
  box.surface_grid.enabled = true;
  box.surface_grid.box_offset = {100, -100, 5};
  box.surface_grid.box_cuts = {0, 40, 5};
  Node cyl = new_primitive_node(d, {Shape::Cylinder{5, 10}});
  cyl.surface_grid.enabled = true;
  cyl.surface_grid.rings = 1;  // cylinders accept 1
  Node ico = new_primitive_node(d, {Shape::Ellipsoid{{3, 2, 1}}});
  ico.surface_grid.enabled = true;
  ico.surface_grid.sphere_mode = SphereMode::Icosphere;
  ico.surface_grid.ico_subdiv = 9;
  const NodeId ids[] = {add(std::move(text)), add(std::move(relief)), add(std::move(decal)),
                        add(std::move(box)), add(std::move(cyl)), add(std::move(ico))};
  // Only the selected node's sections are drawn, so each node is selected and drawn for two frames
  // in turn.
  for (NodeId id : ids) {
    app.selection = id;
    frames(2);
  }
  const auto& tt = *node(ids[0]).as<NodeKind::Text>();
  // Text size 0.5 rises to 1 and depth -1 to 0.2; a bevel of 0 is in range.
  EXPECT_EQ(tt.size, 1.0f);
  EXPECT_EQ(tt.depth, 0.2f);
  EXPECT_EQ(tt.bevel, 0.0f);
  const auto& r = *node(ids[1]).as<NodeKind::Relief>();
  // Relief width 0.5 rises to 1 and height 6000 falls to 5000. Depth and base 0 rise to 0.1,
  // contrast 9 falls to 4, smooth 20 to 8 and fade 0.9 to 0.45.
  EXPECT_EQ(r.size, glm::vec2(1, 5000));
  EXPECT_EQ(r.depth, 0.1f);
  EXPECT_EQ(r.base, 0.1f);
  EXPECT_EQ(r.contrast, 4.0f);
  EXPECT_EQ(r.smooth, 8u);
  EXPECT_EQ(r.fade_edges, 0.45f);
  const auto& dc = *node(ids[2]).as<NodeKind::Decal>();
  // The decal's own lower bound on size is 0.5, so 0.4 rises to 0.5. Depth 0 rises to 0.5 and
  // opacity 2 falls to 1.
  EXPECT_EQ(dc.size, glm::vec2(0.5f, 0.5f));
  EXPECT_EQ(dc.depth, 0.5f);
  EXPECT_EQ(dc.opacity, 1.0f);
  // Each offset axis within ± its size, at least ± 1 mm.
  EXPECT_EQ(node(ids[3]).surface_grid.box_offset, glm::vec3(40, -10, 1));
  // Cuts clamp to 1 to 32 per axis: 0 gives 1, 40 gives 32 and 5 stays.
  EXPECT_EQ(node(ids[3]).surface_grid.box_cuts, glm::uvec3(1, 32, 5));
  EXPECT_EQ(node(ids[4]).surface_grid.rings, 1u);
  // A level of 9 falls to 5, the highest icosphere level.
  EXPECT_EQ(node(ids[5]).surface_grid.ico_subdiv, 5u);
}

// ---- Combine ----

TEST_F(PanelTest, CombineRowsFollowTheBlendAndTheOperation) {
  const NodeId id = add_shape({Shape::Sphere{10}});
  node(id).color_bleed = 0.5f;
  frames(2);
  // The bleed row shows only while blend is above zero. Hiding it again at blend 0 keeps the
  // stored 0.5.
  EXPECT_FALSE(shows("Color / Tex Bleed"));
  EXPECT_FALSE(shows("Cut Walls"));
  ASSERT_TRUE(type_into({"Combine", "combine_grid", "blend", "##v"}, "2"));
  EXPECT_EQ(node(id).blend, 2.0f);
  EXPECT_TRUE(shows("Color / Tex Bleed"));
  ASSERT_TRUE(type_into({"Combine", "combine_grid", "blend", "##v"}, "0"));
  EXPECT_FALSE(shows("Color / Tex Bleed"));
  EXPECT_EQ(node(id).color_bleed, 0.5f);

  // Subtract shows Cut Walls and exactly one Keep host row; no Cut color row is ever drawn.
  ASSERT_TRUE(click({"Combine", "\u2212 Subtract"}));
  EXPECT_EQ(node(id).op, CsgOp::Subtract);
  ASSERT_TRUE(click({"Combine", "combine_grid", "Keep host color"}));
  EXPECT_TRUE(node(id).keep_host_color);
  // One row for the one setting.
  const std::string text = shown_text();
  const size_t row = text.find("Keep host");
  EXPECT_NE(text.find("Cut Walls"), std::string::npos);
  ASSERT_NE(row, std::string::npos) << text;
  EXPECT_EQ(text.find("Keep host", row + 1), std::string::npos) << text;
  EXPECT_EQ(text.find("Cut color"), std::string::npos) << text;
  ASSERT_TRUE(click({"Combine", "combine_grid", "Keep host color"}));
  EXPECT_FALSE(node(id).keep_host_color);
  // The third click turns the flag back on, so the switch to Inset shows it survives a change of
  // operation.
  ASSERT_TRUE(click({"Combine", "combine_grid", "Keep host color"}));

  ASSERT_TRUE(click({"Combine", "\u25e9 Inset"}));
  EXPECT_EQ(node(id).op, CsgOp::Inset);
  // Inset hides Cut Walls but keeps keep_host_color as it was.
  EXPECT_FALSE(shows("Cut Walls"));
  EXPECT_TRUE(node(id).keep_host_color);

  ASSERT_TRUE(click({"Combine", "combine_grid", "Chamfer (45\u00b0)"}));
  EXPECT_EQ(node(id).blend_mode, BlendMode::Chamfer);
}

// The default scene's sphere already uses Union, Smooth and Sphere. Clicking those chosen options
// adds no undo step, while switching to Intersect adds exactly one.
TEST_F(PanelTest, ClickingTheChosenOptionIsNoEdit) {
  test::FakeClock clock;
  run_whole_app(clock);
  app.selection = (*app.document.nodes.front().children())[1].id;
  frames(3);
  const size_t steps = app.history.undo.size();
  ASSERT_TRUE(click({"Combine", "+ Union"}));
  ASSERT_TRUE(click({"Combine", "combine_grid", "Smooth"}));
  ASSERT_TRUE(choose({"Shape", "shape_grid", "##shape_kind"}, "Sphere"));
  frames(2);
  EXPECT_EQ(app.history.undo.size(), steps);
  ASSERT_TRUE(click({"Combine", "\u2229 Intersect"}));
  frames(2);
  EXPECT_EQ(app.history.undo.size(), steps + 1);
}

// ---- Shape ----

TEST_F(PanelTest, AKindSwitchStartsFromTheKindsDefaults) {
  // Choosing the current kind, Box, keeps its size. Other kinds start from their own defaults
  // instead of converting the old size: sphere radius 10, a rounded box of 20 with radius 2, and a
  // prism with 6 sides, 17 across flats and height 10.
  const NodeId id = add_shape({Shape::Box{{30, 10, 5}}});
  frames(2);
  const std::initializer_list<test::IdPart> combo = {"Shape", "shape_grid", "##shape_kind"};
  ASSERT_TRUE(choose(combo, "Box"));
  EXPECT_EQ(shape_of<Shape::Box>(node(id)).size, glm::vec3(30, 10, 5));

  ASSERT_TRUE(choose(combo, "Sphere"));
  EXPECT_EQ(shape_of<Shape::Sphere>(node(id)).radius, 10.0f);
  ASSERT_TRUE(choose(combo, "Rounded Box"));
  EXPECT_EQ(shape_of<Shape::RoundBox>(node(id)).size, glm::vec3(20));
  EXPECT_EQ(shape_of<Shape::RoundBox>(node(id)).radius, 2.0f);
  // The new kind's editors are there in the same frame as the switch.
  EXPECT_TRUE(exists({"Shape", "shape_grid", "corner_radius", "##v"}));
  ASSERT_TRUE(choose(combo, "Prism (n-gon)"));
  const auto& p = shape_of<Shape::Prism>(node(id));
  EXPECT_EQ(p.sides, 6u);
  EXPECT_EQ(p.across_flats, 17.0f);
  EXPECT_EQ(p.height, 10.0f);
  // A plane has help text in place of dimension editors and no Surface Grid section.
  ASSERT_TRUE(choose(combo, "Plane (half-space)"));
  EXPECT_EQ(node(id).as<NodeKind::Primitive>()->shape.kind(), uint32_t(Shape::kPlane));
  EXPECT_TRUE(shows("Solid below the local XY plane.\nUse with Subtract / Intersect."));
  EXPECT_FALSE(exists({"Surface Grid"}));
}

TEST_F(PanelTest, TheKindListHasPrismBeforePlane) {
  add_shape({Shape::Sphere{3}});
  frames(2);
  ASSERT_TRUE(click({"Shape", "shape_grid", "##shape_kind"}));
  frames(2);
  ImGuiWindow* popup = combo_window();
  ASSERT_NE(popup, nullptr);
  // Popup item IDs are the item labels hashed with the popup window's ID as seed, so the rows can
  // be found by label and compared by their top y.
  auto prism = rect_of(popup, ImHashStr("Prism (n-gon)", 0, popup->ID));
  auto plane = rect_of(popup, ImHashStr("Plane (half-space)", 0, popup->ID));
  auto ellipsoid = rect_of(popup, ImHashStr("Ellipsoid", 0, popup->ID));
  ASSERT_TRUE(prism && plane && ellipsoid);
  EXPECT_LT(ellipsoid->Min.y, prism->Min.y);
  EXPECT_LT(prism->Min.y, plane->Min.y);
}

TEST_F(PanelTest, CornerRadiusAcceptsZeroWhereOtherDimensionsStopAtAHundredth) {
  const NodeId id = add_shape({Shape::RoundBox{{20, 20, 20}, 2}});
  frames(2);
  // The corner radius accepts 0, while size y clamps to 0.01.
  ASSERT_TRUE(type_into({"Shape", "shape_grid", "corner_radius", "##v"}, "0"));
  ASSERT_TRUE(type_into({"Shape", "shape_grid", "Size", "y", "##v"}, "0"));
  EXPECT_EQ(shape_of<Shape::RoundBox>(node(id)).radius, 0.0f);
  EXPECT_EQ(shape_of<Shape::RoundBox>(node(id)).size, glm::vec3(20, 0.01f, 20));
  // No rule between dimensions: a corner radius beyond half the size stays.
  ASSERT_TRUE(type_into({"Shape", "shape_grid", "corner_radius", "##v"}, "50"));
  EXPECT_EQ(shape_of<Shape::RoundBox>(node(id)).radius, 50.0f);
}

// ---- 3D text, relief, decal ----

TEST_F(PanelTest, TextFieldsAndFontList) {
  Node t = new_text_node(app.document);
  std::get<NodeKind::Text>(t.kind.v).font = "Comic Sans";
  const NodeId id = add(std::move(t));
  frames(2);
  auto& text = *node(id).as<NodeKind::Text>();
  // A font that is not in the list still shows as the combo's current text.
  EXPECT_TRUE(shows("Comic Sans"));
  ASSERT_TRUE(type_into({"3D Text", "text_grid", "##text"}, "HELLO"));
  EXPECT_EQ(text.text, "HELLO");
  ASSERT_TRUE(choose({"3D Text", "text_grid", "##text_font"}, "Impact"));
  EXPECT_EQ(text.font, "Impact");
  ASSERT_TRUE(type_into({"3D Text", "text_grid", "size", "##v"}, "0.5"));
  // A typed text size of 0.5 is clamped to the minimum of 1.
  EXPECT_EQ(text.size, 1.0f);
  ASSERT_TRUE(type_into({"3D Text", "text_grid", "bevel", "##v"}, "0"));
  EXPECT_EQ(text.bevel, 0.0f);
}

// A relief and a decal with empty picture paths.
class PictureTest : public PanelTest {
 protected:
  NodeId relief = 0, decal = 0;
  // Adds a relief and a decal with empty image paths but does not select either. Tests select one
  // and run frames before using its section.
  void SetUp() override {
    PanelTest::SetUp();
    Node r = new_primitive_node(app.document, {Shape::Sphere{1}});
    r.kind.v = NodeKind::Relief{"", {40, 40}, 2, 1, false, 1, 1, 0.1f};
    Node dc = new_primitive_node(app.document, {Shape::Sphere{1}});
    dc.kind.v = NodeKind::Decal{"", {40, 40}, 5, 1};
    relief = add(std::move(r));
    decal = add(std::move(dc));
  }
};

// The caption is the last part of the path, and a trailing slash is ignored, so "/home/u/pics/"
// gives "pics". An empty path, "/" and "/a/.." give the fallback text instead.
TEST(PictureCaption, LastComponentOrTheBuiltInName) {
  EXPECT_EQ(picture_caption("", "(built-in emblem)"), "(built-in emblem)");
  EXPECT_EQ(picture_caption("/home/u/pics/logo.png", "x"), "logo.png");
  EXPECT_EQ(picture_caption("logo.png", "x"), "logo.png");
  EXPECT_EQ(picture_caption("/home/u/pics/", "x"), "pics");
  EXPECT_EQ(picture_caption("/", "(built-in target)"), "(built-in target)");
  EXPECT_EQ(picture_caption("/a/..", "(b)"), "(b)");
}

// With no answer queued, the fake dialog records the request and returns nothing, and the path
// stays empty. The first request uses the image filter and no start folder. A queued answer is
// then stored as the path and shown by its file name.
TEST_F(PictureTest, ButtonsAskWithTheImageFilterAndKeepACancel) {

  app.selection = relief;
  frames(2);
  EXPECT_TRUE(shows("(built-in emblem)"));
  ASSERT_TRUE(click({"Photo / Alpha Relief", "Load Photo / Alpha\u2026"}));  // cancelled
  ASSERT_EQ(dialogs->opened.size(), 1u);
  EXPECT_EQ(dialogs->opened[0].filter.name, "Images (PNG, JPG, WebP, BMP)");
  EXPECT_EQ(dialogs->opened[0].filter.extensions, (std::vector<std::string>{"png", "jpg", "jpeg", "webp", "bmp"}));
  EXPECT_FALSE(dialogs->opened[0].start_folder);
  EXPECT_EQ(node(relief).as<NodeKind::Relief>()->image_path, "");
  dialogs->answers.push_back(std::filesystem::path("/pics/stamp.png"));
  ASSERT_TRUE(click({"Photo / Alpha Relief", "Load Photo / Alpha\u2026"}));
  EXPECT_EQ(node(relief).as<NodeKind::Relief>()->image_path, "/pics/stamp.png");
  EXPECT_TRUE(shows("stamp.png"));

  app.selection = decal;
  frames(2);
  EXPECT_TRUE(shows("(built-in target)"));
  dialogs->answers.push_back(std::filesystem::path("/pics/label.webp"));
  ASSERT_TRUE(click({"Surface Decal", "Load Decal Image\u2026"}));
  EXPECT_EQ(dialogs->opened.back().filter.name, "Images (PNG, JPG, WebP, BMP)");
  EXPECT_EQ(node(decal).as<NodeKind::Decal>()->image_path, "/pics/label.webp");
}

TEST_F(PictureTest, SizesHaveTheirOwnLowerBounds) {
  app.selection = relief;
  frames(2);
  // Relief size clamps to at least 1 wide and at most 5000 high.
  ASSERT_TRUE(type_into({"Photo / Alpha Relief", "relief_grid", "w", "##v"}, "0.5"));
  ASSERT_TRUE(type_into({"Photo / Alpha Relief", "relief_grid", "h", "##v"}, "6000"));
  EXPECT_EQ(node(relief).as<NodeKind::Relief>()->size, glm::vec2(1, 5000));
  ASSERT_TRUE(click({"Photo / Alpha Relief", "relief_grid", "Invert dark \u2194 light"}));
  EXPECT_TRUE(node(relief).as<NodeKind::Relief>()->invert);
  app.selection = decal;
  frames(2);
  ASSERT_TRUE(type_into({"Surface Decal", "decal_grid", "w", "##v"}, "0.5"));
  ASSERT_TRUE(type_into({"Surface Decal", "decal_grid", "h", "##v"}, "6000"));
  // Decal width stops at its own lower bound of 0.5, and height at 5000.
  EXPECT_EQ(node(decal).as<NodeKind::Decal>()->size, glm::vec2(0.5f, 5000));
}

// ---- Transform ----

TEST_F(PanelTest, OrientationButtons) {
  const NodeId id = add_shape({Shape::Box{{40, 10, 5}}});
  Transform& t = node(id).transform;
  t.translation = {1, 2, 3};
  t.rotation_deg = {90, 0, 0};
  t.scale = 2;
  frames(2);
  // Set orientation moves rotation_deg into base_rotation. The angles read zero, but each of the
  // matrix's three axes stays within 1e-5 of where it was.
  const Affine before = transform_matrix(t);
  ASSERT_TRUE(click({"Transform", "Set orientation as standard (0\u00b0)"}));
  EXPECT_EQ(t.rotation_deg, glm::vec3(0));
  const Affine after = transform_matrix(t);
  // The x, y and z axis members are indexed through &after.x, so c steps over the three basis
  // columns.
  for (int c = 0; c < 3; ++c) {
    EXPECT_NEAR(glm::length((&after.x)[c] - (&before.x)[c]), 0.0f, 1e-5f);
  }
  EXPECT_EQ(t.translation, glm::vec3(1, 2, 3));
  EXPECT_EQ(t.scale, 2.0f);
  const Quat base = t.base_rotation;
  // With rotation_deg already zero, Reset rotation leaves the base unchanged. Later it clears new
  // angles and still keeps the base; only Reset all restores the identity base, zero translation
  // and scale 1.
  ASSERT_TRUE(click({"Transform", "Reset rotation"}));
  EXPECT_EQ(t.base_rotation.x, base.x);
  EXPECT_EQ(t.base_rotation.w, base.w);
  t.rotation_deg = {10, 20, 30};
  frames(1);
  ASSERT_TRUE(click({"Transform", "Reset rotation"}));
  EXPECT_EQ(t.rotation_deg, glm::vec3(0));
  EXPECT_EQ(t.base_rotation.x, base.x);
  ASSERT_TRUE(click({"Transform", "Reset all"}));
  EXPECT_EQ(t.translation, glm::vec3(0));
  EXPECT_EQ(t.scale, 1.0f);
  EXPECT_EQ(t.base_rotation.x, 0.0f);
  EXPECT_EQ(t.base_rotation.w, 1.0f);
}

// A base quaternion of all zeros has length zero. Folding must still yield w 1 and x 0, and it
// clears rotation_deg.
TEST(FoldRotation, ABaseOfLengthZeroBecomesTheIdentity) {
  Transform t;
  t.rotation_deg = {0, 45, 0};
  t.base_rotation = {0, 0, 0, 0};
  fold_rotation_into_base(t);
  EXPECT_EQ(t.rotation_deg, glm::vec3(0));
  EXPECT_EQ(t.base_rotation.w, 1.0f);
  EXPECT_EQ(t.base_rotation.x, 0.0f);
}

// ---- Array ----

TEST_F(PanelTest, ModeSwitchesWriteTheDefaultsOfTheNewMode) {
  // Each mode switch writes the new mode's defaults: Grid 3 by 3 with step 15, Linear 4 with step
  // 15 along x, Radial 6 at radius 15 over 360 degrees, aligned. Typed counts clamp: grid count_x
  // 100 becomes 64 and linear count 0 becomes 1.
  const NodeId id = add_shape({Shape::Sphere{3}});
  node(id).array = ArrayMode{ArrayMode::Linear{10, {1, 2, 3}}};
  frames(2);
  ASSERT_TRUE(click({"Array / Repeat", "Grid"}));
  const auto& g = std::get<ArrayMode::Grid>(node(id).array.v);
  EXPECT_EQ(g.count_x, 3u);
  EXPECT_EQ(g.count_y, 3u);
  EXPECT_EQ(g.step_x, 15.0f);
  EXPECT_EQ(g.step_y, 15.0f);
  ASSERT_TRUE(type_into({"Array / Repeat", "array_grid", "count_x", "##v"}, "100"));
  EXPECT_EQ(std::get<ArrayMode::Grid>(node(id).array.v).count_x, 64u);
  ASSERT_TRUE(click({"Array / Repeat", "Linear"}));
  const auto& l = std::get<ArrayMode::Linear>(node(id).array.v);
  EXPECT_EQ(l.count, 4u);
  EXPECT_EQ(l.step, glm::vec3(15, 0, 0));
  ASSERT_TRUE(type_into({"Array / Repeat", "array_grid", "count", "##v"}, "0"));
  EXPECT_EQ(std::get<ArrayMode::Linear>(node(id).array.v).count, 1u);
  ASSERT_TRUE(click({"Array / Repeat", "None"}));
  EXPECT_TRUE(node(id).array.is_none());
  ASSERT_TRUE(click({"Array / Repeat", "Radial"}));
  const auto& r = std::get<ArrayMode::Radial>(node(id).array.v);
  EXPECT_EQ(r.count, 6u);
  EXPECT_EQ(r.radius, 15.0f);
  EXPECT_EQ(r.angle, 360.0f);
  EXPECT_TRUE(r.align);
  // Clicking the radial mode again must not write its defaults over the current values.
  ASSERT_TRUE(click({"Array / Repeat", "Radial"}));  // the chosen mode: nothing changes
  EXPECT_EQ(std::get<ArrayMode::Radial>(node(id).array.v).count, 6u);
}

// ---- Surface grid ----

TEST(IcoTriangles, CountsByLevel) {
  // Triangle count is 20 × 4^(level - 1) for levels 1 to 5, so level 3 gives 20 × 16 = 320. Level
  // 0 counts as 1, and anything above 5 counts as 5.
  const std::pair<uint32_t, uint32_t> cases[] = {{0, 20}, {1, 20}, {2, 80}, {3, 320}, {4, 1280}, {5, 5120}, {9, 5120}};
  for (const auto& [level, tris] : cases) EXPECT_EQ(ico_triangle_count(level), tris) << level;
}

TEST_F(PanelTest, SphereGridRowsFollowTheProjection) {
  const NodeId id = add_shape({Shape::Sphere{10}});
  node(id).surface_grid.enabled = true;
  frames(2);
  EXPECT_TRUE(exists({"Surface Grid", "sphere_grid", "segments", "##v"}));
  // Icosphere mode drops the segments row and shows the triangle count for the current level.
  ASSERT_TRUE(click({"Surface Grid", "Icosphere"}));
  EXPECT_EQ(node(id).surface_grid.sphere_mode, SphereMode::Icosphere);
  EXPECT_FALSE(exists({"Surface Grid", "sphere_grid", "segments", "##v"}));
  EXPECT_TRUE(shows("(80 tris)"));
  node(id).surface_grid.ico_subdiv = 0;
  // Drawing the section clamps ico_subdiv 0 to 1, so the caption reads 20.
  EXPECT_TRUE(shows("(20 tris)"));
  EXPECT_EQ(node(id).surface_grid.ico_subdiv, 1u);
  ASSERT_TRUE(type_into({"Surface Grid", "sphere_grid", "ico_subdiv", "##v"}, "5"));
  EXPECT_TRUE(shows("(5120 tris)"));
}

// The preset buttons set all three cuts at once. Reset offset zeroes only the offset and keeps the
// cuts and the enabled flag. A typed x offset of -90 clamps to -40, the box's x size.
TEST_F(PanelTest, BoxGridButtons) {
  const NodeId id = add_shape({Shape::Box{{40, 10, 0.5f}}});
  SurfaceGrid& g = node(id).surface_grid;
  g.enabled = true;
  g.box_cuts = {1, 7, 30};
  g.box_offset = {3, 4, 0.5f};
  frames(2);
  ASSERT_TRUE(click({"Surface Grid", "4\u00d74\u00d74"}));
  EXPECT_EQ(g.box_cuts, glm::uvec3(4));
  ASSERT_TRUE(click({"Surface Grid", "8\u00d78\u00d78"}));
  EXPECT_EQ(g.box_cuts, glm::uvec3(8));
  ASSERT_TRUE(click({"Surface Grid", "Reset offset"}));
  EXPECT_EQ(g.box_offset, glm::vec3(0));
  EXPECT_EQ(g.box_cuts, glm::uvec3(8));
  EXPECT_TRUE(g.enabled);
  ASSERT_TRUE(type_into({"Surface Grid", "box_grid", "offset", "x", "##v"}, "-90"));
  EXPECT_EQ(g.box_offset.x, -40.0f);
}

}  // namespace
}  // namespace kvx
