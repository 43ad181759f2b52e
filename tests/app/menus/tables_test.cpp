// The menus' and windows' tables and the small rules behind their labels and
// enable states.
#include <gtest/gtest.h>

#include <cmath>

#include <fmt/format.h>

#include "app/shell/shell_fixture.h"
#include "menus/menus.h"
#include "panels/properties.h"
#include "scene/equality.h"

namespace kvx {
namespace {

using namespace std::chrono_literals;
using test::group_of;
using test::prim;

// ---- Edit menu -----------------------------------------------------------------

// A scene with a primitive and a group, and a component whose root is a group
// holding a group.
struct EditScene {
  Document doc;
  // Each id is taken just after its node is built, so the tests can name nodes without searching
  // the tree.
  NodeId sphere, group, component_root, inner_group;
  History history;
  EditScene() {
    doc.nodes.push_back(prim(doc, "Sphere"));
    sphere = doc.nodes.back().id;
    doc.nodes.push_back(group_of(doc, "Group", {prim(doc, "Box")}));
    group = doc.nodes.back().id;
    // The inner group is built on its own so its id is recorded before it is moved into the Knob
    // definition.
    Node inner = group_of(doc, "Inner", {prim(doc, "Bolt")});
    inner_group = inner.id;
    doc.components.push_back(group_of(doc, "Knob", {std::move(inner)}));
    component_root = doc.components.back().id;
    // Clearing the history makes this scene the committed baseline, so Undo starts disabled.
    history.clear(doc);
  }
};

TEST(EditMenu, NodeItemsFollowTheSelection) {
  EditScene s;
  struct Case {
    const char* what;
    std::optional<NodeId> selection;
    bool node_target, is_group;
  };
  // A component's root is excluded as a node target even though it is a group, while a group
  // nested inside a component counts. An id that names no node still counts as a node target but
  // not as a group, so existence is not checked for the first flag.
  const Case cases[] = {
      {"nothing selected", std::nullopt, false, false},
      {"a primitive", s.sphere, true, false},
      {"a group", s.group, true, true},
      {"a component's root, a group", s.component_root, false, false},
      {"a group inside a component", s.inner_group, true, true},
      {"an id that names nothing", NodeId{999}, true, false},
  };
  for (const Case& c : cases) {
    const EditMenuState st = edit_menu_state(s.doc, s.history, c.selection);
    EXPECT_EQ(st.node_target, c.node_target) << c.what;
    EXPECT_EQ(st.target_is_group, c.is_group) << c.what;
  }
}

TEST(EditMenu, UndoCountsAnUncommittedEditAndRedoFollowsTheStack) {
  EditScene s;
  EditMenuState st = edit_menu_state(s.doc, s.history, std::nullopt);
  EXPECT_FALSE(st.undo);
  EXPECT_FALSE(st.redo);

  // The rename is not a history step, yet Undo must be enabled because the document differs from
  // the committed state.
  s.doc.nodes[0].name = "Edited";  // not yet committed
  st = edit_menu_state(s.doc, s.history, std::nullopt);
  EXPECT_TRUE(st.undo);
  EXPECT_FALSE(st.redo);

  // Undoing drops the uncommitted rename and makes it the one redo step, so Undo turns off and
  // Redo on.
  s.history.undo_step(s.doc);  // drops the edit, which can be redone
  st = edit_menu_state(s.doc, s.history, std::nullopt);
  EXPECT_FALSE(st.undo);
  EXPECT_TRUE(st.redo);
}

// ---- Add menu and toolbar -----------------------------------------------------------

TEST(AddMenu, ShapesInMenuOrderWithThePrismBeforeThePlane) {
  const char* labels[] = {"Sphere", "Box",       "Rounded Box",   "Cylinder",          "Capsule",
                          "Torus",  "Cone",      "Ellipsoid",     "Prism (n-gon)",     "Plane (half-space)"};
  // The same loop checks that SHAPE_BUTTONS lists shapes in menu order, so the toolbar's button i
  // adds the same kind as menu row i.
  for (size_t i = 0; i < SHAPE_KIND_ORDER.size(); ++i) {
    EXPECT_EQ(SHAPE_LABELS[SHAPE_KIND_ORDER[i]], labels[i]);
    EXPECT_EQ(SHAPE_BUTTONS[i].shape, SHAPE_KIND_ORDER[i]);  // the toolbar uses the same order
  }
  // The order swaps kinds 8 and 9, putting the prism row before the plane row.
  EXPECT_EQ(SHAPE_KIND_ORDER[8], 9u);
  EXPECT_EQ(SHAPE_KIND_ORDER[9], 8u);
  // The button at position 4, the Capsule row, has its glyph pinned here.
  EXPECT_EQ(SHAPE_BUTTONS[4].glyph, "\U0001F48A");
}

TEST(Toolbar, EyedropperLabel) {
  EXPECT_EQ(eyedropper_label(false, false), "\U0001F9EA Pick");
  EXPECT_EQ(eyedropper_label(false, true), "\U0001F9EA Pick");
  EXPECT_EQ(eyedropper_label(true, false), "\U0001F9EA Pick");
  // Only when both arguments are true does the label switch to Apply.
  EXPECT_EQ(eyedropper_label(true, true), "\U0001F9EA Apply");
}

TEST(Toolbar, SwatchBytesFromLinearChannels) {
  // Above 1 clamps to 255, zero, negatives and NaN give 0, and 0.5 and 0.2 map to 186 and 122.
  const std::pair<float, int> cases[] = {{0.5f, 186}, {0.2f, 122}, {1.0f, 255}, {3.0f, 255},
                                         {0.0f, 0},   {-1.0f, 0},  {std::nanf(""), 0}};
  for (auto [linear, byte] : cases) EXPECT_EQ(swatch_byte(linear), byte) << linear;
}

TEST(Toolbar, GridSpacingLabelForAutomaticAndManualSpacing) {
  struct Case {
    bool automatic;
    float grid_size, distance;
    const char* label;
  };
  // In automatic mode the label follows camera distance as a power of ten, e.g. 140 gives 10 mm
  // and 1200 gives 100 mm, bounded to 0.1 and 10000 mm. In manual mode the stored size is shown,
  // clamped: 0.05 becomes 0.1 and 1500 becomes 1000, while 3.0004 prints as 3.
  const Case cases[] = {
      {true, 5, 140, "10 mm \u25BE"},     {true, 5, 1200, "100 mm \u25BE"},    {true, 5, 12, "1 mm \u25BE"},
      {true, 5, 0.5f, "0.1 mm \u25BE"},   {true, 5, 1.3e6f, "10000 mm \u25BE"}, {false, 5, 140, "5 mm \u25BE"},
      {false, 2.5f, 1, "2.5 mm \u25BE"},  {false, 0.25f, 1, "0.25 mm \u25BE"}, {false, 0.05f, 1, "0.1 mm \u25BE"},
      {false, 1500, 1, "1000 mm \u25BE"}, {false, 3.0004f, 1, "3 mm \u25BE"},
  };
  for (const Case& c : cases) {
    Settings s;
    s.grid_auto = c.automatic;
    s.grid_size = c.grid_size;
    s.camera.distance = c.distance;
    EXPECT_EQ(grid_spacing_label(s), c.label) << c.grid_size << " " << c.distance;
  }
}

TEST(GridPopup, PresetSelectedOnlyWithManualSpacingWithinATolerance) {
  // A gap of 0.0004 still matches the preset but 0.002 does not. Automatic spacing marks no preset
  // even for an exact value.
  EXPECT_TRUE(grid_preset_selected(5, 5.0004f, false));
  EXPECT_FALSE(grid_preset_selected(5, 5.002f, false));
  EXPECT_FALSE(grid_preset_selected(5, 5, true));
  EXPECT_EQ(GRID_SIZE_PRESETS, (std::array<float, 6>{0.5f, 1, 2, 5, 10, 25}));
}

// ---- View menu and camera popup --------------------------------------------------

TEST(ViewMenu, AntiAliasingLabelShowsAnyStoredCount) {
  // Counts that are not menu choices still print, e.g. 3 gives "(3×)".
  EXPECT_EQ(anti_aliasing_label(2), "Anti-Aliasing (2\u00d7)");
  EXPECT_EQ(anti_aliasing_label(3), "Anti-Aliasing (3\u00d7)");
  EXPECT_EQ(ANTI_ALIASING_CHOICES[0].label, "Off (1\u00d7, fastest)");
  EXPECT_EQ(ANTI_ALIASING_CHOICES[2].samples, 4);
}

TEST(CameraPopup, ViewLabelsAndTheAnglesTheyWrite) {
  struct Row {
    CameraView view;
    const char* label;
    float yaw, pitch;
  };
  // Front and Top share a yaw, and Bottom negates Top's pitch.
  const Row rows[] = {
      {CameraView::Front, "Front            (1)", -1.5707964f, 0.0f},
      {CameraView::Back, "Back        (Ctrl+1)", 1.5707964f, 0.0f},
      {CameraView::Right, "Right            (3)", 0.0f, 0.0f},
      {CameraView::Left, "Left        (Ctrl+3)", 3.1415927f, 0.0f},
      {CameraView::Top, "Top              (7)", -1.5707964f, 1.5706217f},
      {CameraView::Bottom, "Bottom      (Ctrl+7)", -1.5707964f, -1.5706217f},
      {CameraView::Isometric, "Isometric 3/4    (0)", -0.9599311f, 0.4886922f},
  };
  // The rows must match CAMERA_VIEW_ITEMS one for one and in order.
  ASSERT_EQ(std::size(rows), CAMERA_VIEW_ITEMS.size());
  for (size_t i = 0; i < CAMERA_VIEW_ITEMS.size(); ++i) {
    const Row& r = rows[i];
    EXPECT_EQ(CAMERA_VIEW_ITEMS[i].view, r.view);
    EXPECT_EQ(CAMERA_VIEW_ITEMS[i].label, r.label);
    // Every view label is exactly 20 bytes long.
    EXPECT_EQ(CAMERA_VIEW_ITEMS[i].label.size(), 20u) << r.label;
    Camera c;
    c.target = {1, 2, 3};
    c.distance = 77;
    c.fov_y = 0.5f;
    c.ortho = true;
    // Only yaw and pitch change; target, distance, fov and projection set above must survive.
    set_camera_view(c, r.view);
    EXPECT_EQ(c.yaw, r.yaw) << r.label;  // bit for bit: "Right" writes exactly 0
    EXPECT_EQ(c.pitch, r.pitch) << r.label;
    EXPECT_EQ(c.target, glm::vec3(1, 2, 3));
    EXPECT_EQ(c.distance, 77.0f);
    EXPECT_EQ(c.fov_y, 0.5f);
    EXPECT_TRUE(c.ortho);
  }
}

TEST(CameraPopup, ProjectionItemNamesWhatAClickSwitchesTo) {
  EXPECT_EQ(projection_item_label(false), "Orthographic     (5)");
  EXPECT_EQ(projection_item_label(true), "Perspective      (5)");
  // The projection label has the same 20-byte length as the view labels.
  EXPECT_EQ(projection_item_label(true).size(), 20u);
  EXPECT_EQ(FLIP_VIEW_LABEL, "Flip 180\u00b0        (9)");
}

// ---- Status bar -------------------------------------------------------------------

class StatusBarTest : public test::ShellTest {};

// Only the x and y channels of this color are compared below.
const ImVec4 RED = ImVec4(1.0f, 110 / 255.0f, 90 / 255.0f, 1.0f);

TEST_F(StatusBarTest, PriorityFromCompileErrorToMessage) {
  app.set_status("Saved model.kvx");
  app.placing = PlaceTarget{PlaceTarget::Part{"hex_bolt"}};
  app.eyedropper = true;
  app.compile_error = "scene nests too deep";
  // A compile error outranks the eyedropper, a placement and a plain message, and it is shown in
  // red.
  StatusText t = status_message(app, clock.t);
  EXPECT_EQ(t.text, "\u26A0 scene nests too deep");
  ASSERT_TRUE(t.color);
  EXPECT_EQ(t.color->x, RED.x);

  app.compile_error.reset();
  t = status_message(app, clock.t);
  EXPECT_EQ(t.text,
            "Eyedropper PICK \u2013 click any object to copy its color, PBR & texture (Shift+Click to apply \u00b7 "
            "Right-click/Esc to exit)");

  app.eyedropper = false;
  // `eyedropper_apply` alone produces no eyedropper text, so the placement text wins.
  app.eyedropper_apply = true;  // no eyedropper texts while it is off
  t = status_message(app, clock.t);
  EXPECT_EQ(t.text, "Placing hex_bolt \u2013 click any surface to drop (Right-click or Esc to stop)");

  // "hex_bolt" was shown as its id, whereas this part is shown by a display name.
  app.placing = PlaceTarget{PlaceTarget::Part{"m3_countersink"}};  // a catalogue part goes by its name
  EXPECT_EQ(status_message(app, clock.t).text,
            "Placing M3 Countersunk Hole \u2013 click any surface to drop (Right-click or Esc to stop)");

  app.placing.reset();
  // A plain message is still shown at 7.9 s with no color, and it is gone at 8 s.
  t = status_message(app, clock.t + 7900ms);
  EXPECT_EQ(t.text, "Saved model.kvx");
  EXPECT_FALSE(t.color);
  EXPECT_EQ(status_message(app, clock.t + 8s).text, "");
}

TEST_F(StatusBarTest, EyedropperApplyNamesTheCopiedMaterial) {
  app.eyedropper = true;
  app.eyedropper_apply = true;
  // In apply mode with no copied material, a PICK text is shown whose wording differs from pick
  // mode's.
  EXPECT_EQ(status_message(app, clock.t).text,
            "Eyedropper PICK \u2013 click any object to copy its color & texture (Right-click/Esc to exit)");
  Material m;
  m.texture = TextureKind::Wood;
  app.copied_material = CopiedMaterial{m, {1, 0, 0}, "Sphere 3"};
  // With a copied material, the text names the source object and the material's texture by its
  // display name.
  EXPECT_EQ(status_message(app, clock.t).text,
            "Eyedropper APPLY (Sphere 3 \u00b7 Wood Grain) \u2013 click any object to apply \u00b7 Alt+Click to pick "
            "another \u00b7 Right-click/Esc to exit");
}

TEST_F(StatusBarTest, PlacedComponentIsNamedByItsRootOrDefault) {
  Document& d = app.document;
  Node root = group_of(d, "Knob", {prim(d, "Cap")});
  const NodeId inner = root.children()->front().id;
  const NodeId id = root.id;
  d.components.push_back(std::move(root));
  app.placing = PlaceTarget{PlaceTarget::Component{id}};
  EXPECT_EQ(status_message(app, clock.t).text, "Placing Knob \u2013 click any surface to drop (Right-click or Esc to stop)");
  // A placement that names a non-root node falls back to the word "Component".
  app.placing = PlaceTarget{PlaceTarget::Component{inner}};  // only roots name a component
  EXPECT_EQ(status_message(app, clock.t).text,
            "Placing Component \u2013 click any surface to drop (Right-click or Esc to stop)");
}

TEST_F(StatusBarTest, ErrorMessagesAreRedUntilTheyExpire) {
  app.set_error_status("Node is locked");
  // An error message is still red at 5 s and expires at 8 s like a plain one.
  StatusText t = status_message(app, clock.t + 5s);
  ASSERT_TRUE(t.color);
  EXPECT_EQ(t.color->y, RED.y);
  EXPECT_EQ(status_message(app, clock.t + 8s).text, "");
}

TEST_F(StatusBarTest, CountsNodesOfTheSceneOnly) {
  EXPECT_EQ(status_counts_text(app), "0 nodes \u00b7 0 primitives \u00b7 0 instructions");
  Document& d = app.document;
  d.nodes.push_back(group_of(d, "Group", {prim(d, "A"), prim(d, "B")}));
  d.components.push_back(group_of(d, "Knob", {prim(d, "Cap")}));  // definitions are not counted
  // The program must be rebuilt before the counts can read its primitives and instructions.
  sync_program(app);
  const std::string counts = status_counts_text(app);
  // The group and its two primitives make 3 nodes. The Knob definition and its Cap are not
  // counted.
  EXPECT_EQ(counts.substr(0, counts.find(" \u00b7")), "3 nodes");
  EXPECT_EQ(counts, fmt::format("3 nodes \u00b7 {} primitives \u00b7 {} instructions", app.program->prim_nodes.size(),
                                app.program->code.size()));
  EXPECT_EQ(app.program->prim_nodes.size(), 2u);
}

// ---- Windows ----------------------------------------------------------------------

TEST(EnvironmentPresets, StudioDarkIsTheDefaultAndTheMoodyOnesFogWithAFixedLight) {
  EXPECT_EQ(ENVIRONMENT_PRESETS[0].name, "Studio Dark");
  // Preset 0 equals a default-built Environment, so choosing it restores the defaults.
  EXPECT_TRUE(environment_eq(ENVIRONMENT_PRESETS[0].environment, Environment{}));
  const Environment& bright = ENVIRONMENT_PRESETS[1].environment;
  EXPECT_EQ(ENVIRONMENT_PRESETS[1].name, "Bright Studio");
  EXPECT_EQ(bright.sky_top, glm::vec3(0.55f, 0.58f, 0.64f));
  EXPECT_EQ(bright.fog_distance, 800.0f);
  EXPECT_EQ(bright.light_intensity, 1.15f);
  EXPECT_FALSE(bright.fog);
  // Presets 2 and 3 both fog, use a light that does not follow the camera, and keep studio
  // reflections.
  for (size_t i : {2u, 3u}) {
    const Environment& e = ENVIRONMENT_PRESETS[i].environment;
    EXPECT_TRUE(e.fog) << i;
    EXPECT_FALSE(e.light_follows_camera) << i;
    EXPECT_TRUE(e.studio_reflections) << i;
  }
  const Environment& neon = ENVIRONMENT_PRESETS[3].environment;
  EXPECT_EQ(ENVIRONMENT_PRESETS[3].name, "Night Neon");
  EXPECT_EQ(neon.sky_bottom, glm::vec3(0.008f, 0.008f, 0.015f));
  EXPECT_EQ(neon.fog_height_falloff, 80.0f);
  EXPECT_EQ(neon.light_azimuth, 60.0f);
  EXPECT_EQ(neon.exposure, 1.15f);
  EXPECT_EQ(ENVIRONMENT_PRESETS[2].environment.fog_distance, 320.0f);
}

TEST(ControlsTable, FifteenRowsWithTheirSymbols) {
  ASSERT_EQ(CONTROLS.size(), 15u);
  EXPECT_EQ(CONTROLS[0].action, "Orbit");
  EXPECT_EQ(CONTROLS[14].action, "Change operation");
  std::string all;
  // The actions and bindings are joined into one string so that each symbol only has to appear
  // somewhere in the table.
  for (const ControlRow& r : CONTROLS) all += std::string(r.action) + std::string(r.binding);
  for (const char* symbol : {"\u2192", "\u2013", "\u00b0", "\u00d7", "\u2212", "\u2229"})
    EXPECT_NE(all.find(symbol), std::string::npos) << symbol;
}

}  // namespace
}  // namespace kvx
