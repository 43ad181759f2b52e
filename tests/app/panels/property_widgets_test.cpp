// The shared number editors: clamping when shown, typed and dragged values,
// non-finite input, and the short number text.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/panels/panel_fixture.h"
#include "panels/property_widgets.h"

namespace kvx {
namespace {

using test::PanelTest;

TEST(FormatNumber, WholeNumbersTwoDecimalsAndSpecialValues) {
  const std::pair<float, const char*> cases[] = {
      {5.0f, "5"},     {4.9995f, "5"},      {0.5f, "0.5"},         {2.25f, "2.25"},
      {10.004f, "10"}, {-2.0f, "-2"},       {12.25f, "12.25"},     {-0.0004f, "0"},
      {3.0e9f, "2147483647"}, {-3.0e9f, "-2147483648"}, {1.2f, "1.2"},
      {std::numeric_limits<float>::quiet_NaN(), "NaN"}, {std::numeric_limits<float>::infinity(), "inf"},
      {-std::numeric_limits<float>::infinity(), "-inf"},
  };
  // Streaming v into the expectation puts the failing input into the test output.
  for (const auto& [v, text] : cases) EXPECT_EQ(format_number(v), text) << v;
}

TEST(SliderRule, ClampsAndRoundsToTwoDecimals) {
  EXPECT_EQ(slider_rule(0.337f, 0, 1), 0.34f);
  EXPECT_EQ(slider_rule(0.01f, 0.04f, 1), 0.04f);
  EXPECT_EQ(slider_rule(8.0f, 0, 5), 5.0f);
  EXPECT_EQ(slider_rule(0.125f, 0, 1), 0.13f);  // halves away from zero
  // NaN compares false with both bounds and comes out as the lower bound, 0.2, not as NaN.
  EXPECT_EQ(slider_rule(std::numeric_limits<float>::quiet_NaN(), 0.2f, 4), 0.2f);
  // Positive infinity clamps to the upper bound rather than staying infinite.
  EXPECT_EQ(slider_rule(std::numeric_limits<float>::infinity(), 0, 1), 1.0f);
  // Stable: a kept value is kept again.
  for (float v : {0.04f, 0.34f, 0.45f, 0.02f, 0.1f, 11.99f})
    EXPECT_EQ(slider_rule(slider_rule(v, 0.02f, 12), 0.02f, 12), slider_rule(v, 0.02f, 12));
}

// Reads the radius of a node whose primitive shape is a Sphere. std::get throws
// std::bad_variant_access for any other shape, so use it only on nodes made with Shape::Sphere.
float radius_of(const Node& n) { return std::get<Shape::Sphere>(n.as<NodeKind::Primitive>()->shape.v).radius; }

// ID path of the radius editor: the Shape section, its shape_grid table, the radius field and its
// inner "##v" widget. type_into, drag, click_in and rect_of all locate the widget by this path.
const std::initializer_list<test::IdPart> RADIUS = {"Shape", "shape_grid", "radius", "##v"};

// Typed lengths clamp to [0.01, 100000] and keep three decimals. So 250000 gives 100000, while -5,
// 0.0004 and 1e-30 all give 0.01, and 3.14159 gives 3.142.
TEST_F(PanelTest, TypedLengthsAreClampedToTheirRange) {
  const NodeId id = add_shape({Shape::Sphere{10}});
  frames(2);
  const std::pair<const char*, float> cases[] = {
      {"25", 25.0f}, {"250000", 100000.0f}, {"-5", 0.01f}, {"0.0004", 0.01f}, {"3.14159", 3.142f}, {"1e-30", 0.01f},
  };
  for (const auto& [typed, expect] : cases) {
    // ASSERT ends the test if the widget was not found, since every later expectation would read
    // an unedited radius.
    ASSERT_TRUE(type_into(RADIUS, typed));
    EXPECT_EQ(radius_of(node(id)), expect) << typed;
  }
}

// Text that overflows float (1e39, 1e400) or does not read as a plain number is rejected, and the
// radius stays at 10 rather than being clamped to 100000.
TEST_F(PanelTest, ATypedNumberBeyondSinglePrecisionLeavesTheOldValue) {
  const NodeId id = add_shape({Shape::Sphere{10}});
  frames(2);
  for (const char* typed : {"1e39", "-1e39", "1e400", "*1e300"}) {
    ASSERT_TRUE(type_into(RADIUS, typed));
    EXPECT_EQ(radius_of(node(id)), 10.0f) << typed;
  }
  // Typed one key at a time: "1e3" already stands as 1000, then "1e39" goes
  // back to the value from before the typing began.
  ASSERT_TRUE(click_in(scroll_window(), id_of(RADIUS), 2));
  for (const char* keys : {"1", "e", "3"})
    frame([&](ui::Frame& f) { f.input.push_char(static_cast<unsigned char>(keys[0])); });
  // "1e3" already parses, so the live edit has written 1000 before any Enter.
  EXPECT_EQ(radius_of(node(id)), 1000.0f);
  frame([](ui::Frame& f) { f.input.push_char('9'); });
  // The extra '9' makes "1e39", which overflows float, so the node goes back to 10, the value from
  // before typing began, not the last good 1000.
  EXPECT_EQ(radius_of(node(id)), 10.0f);
  // Enter is pressed and released in separate frames, and one more frame follows so the field lets
  // go before the radius is read.
  frame([](ui::Frame& f) { f.input.push_key(static_cast<int>(ui::Key::Enter), true, false, {}); });
  frame([](ui::Frame& f) { f.input.push_key(static_cast<int>(ui::Key::Enter), false, false, {}); });
  frame();
  EXPECT_EQ(radius_of(node(id)), 10.0f);
  EXPECT_TRUE(std::isfinite(radius_of(node(id))));
}

TEST_F(PanelTest, TypedCountsAndSliderValuesFollowTheirRules) {
  const NodeId prism = add_shape({Shape::Prism{6, 17, 10}});
  frames(2);
  const std::initializer_list<test::IdPart> sides = {"Shape", "shape_grid", "sides", "##v"};
  auto sides_of = [&] { return std::get<Shape::Prism>(node(prism).as<NodeKind::Primitive>()->shape.v).sides; };
  const std::pair<const char*, uint32_t> count_cases[] = {{"2", 3}, {"100", 64}, {"7.6", 8}, {"1e39", 8}, {"12", 12}};
  for (const auto& [typed, expect] : count_cases) {
    ASSERT_TRUE(type_into(sides, typed));
    EXPECT_EQ(sides_of(), expect) << typed;
  }

  // A slider's number field is named "##field", not "##v". Typed text goes through the slider rule
  // on [0, 1]: 0.337 gives 0.34, 7 gives 1, -1 gives 0 and 0.125 gives 0.13. 1e39 keeps the
  // previous 0.5.
  const std::initializer_list<test::IdPart> metallic = {"Material", "material_grid", "metallic", "##field"};
  const std::pair<const char*, float> slider_cases[] = {
      {"0.337", 0.34f}, {"7", 1.0f}, {"-1", 0.0f}, {"0.5", 0.5f}, {"1e39", 0.5f}, {"0.125", 0.13f}};
  for (const auto& [typed, expect] : slider_cases) {
    ASSERT_TRUE(type_into(metallic, typed));
    EXPECT_EQ(node(prism).material.metallic, expect) << typed;
  }
}

// From radius 10, a 40 pixel drag must land between 12 and 14, a speed of 0.05 to 0.1 per pixel. A
// drag far past either bound stops exactly on it.
TEST_F(PanelTest, DraggingChangesTheValueBySpeedAndStopsAtTheRange) {
  const NodeId id = add_shape({Shape::Sphere{10}});
  frames(2);
  ASSERT_TRUE(drag(RADIUS, 40));
  const float dragged = radius_of(node(id));
  EXPECT_GT(dragged, 12.0f);
  EXPECT_LE(dragged, 14.0f);
  // Far beyond the lower bound: stops at it.
  ASSERT_TRUE(drag(RADIUS, -2000));
  EXPECT_EQ(radius_of(node(id)), 0.01f);
  // The radius is written straight into the node so that the 2000 pixel drag starts just under the
  // upper bound and is sure to cross it.
  std::get<Shape::Sphere>(node(id).as<NodeKind::Primitive>()->shape.v).radius = 99999.9f;
  ASSERT_TRUE(drag(RADIUS, 2000));
  EXPECT_EQ(radius_of(node(id)), 100000.0f);
}

// Upward (negative dy) or rightward movement raises the value, and downward or leftward movement
// lowers it. The diagonal (+20, +20) goes right and down, so the two cancel and the radius stays
// within 0.3 of 10.
TEST_F(PanelTest, MovingUpOrRightIncreasesADraggedValue) {
  const NodeId id = add_shape({Shape::Sphere{10}});
  frames(2);
  // dx, dy (down is positive), the direction of the change.
  const struct {
    float dx, dy;
    int sign;
  } cases[] = {{0, -40, +1}, {0, 40, -1}, {40, 0, +1}, {-40, 0, -1}, {20, 20, 0}};
  for (const auto& c : cases) {
    // Each case starts again from radius 10, and a frame runs so the editor shows that value
    // before the drag begins.
    std::get<Shape::Sphere>(node(id).as<NodeKind::Primitive>()->shape.v).radius = 10.0f;
    frame();
    ASSERT_TRUE(drag(RADIUS, c.dx, c.dy));
    const float r = radius_of(node(id));
    if (c.sign > 0) {
      EXPECT_GT(r, 12.0f) << c.dx << ", " << c.dy;
    }
    if (c.sign < 0) {
      EXPECT_LT(r, 8.0f) << c.dx << ", " << c.dy;
    }
    if (c.sign == 0) {
      EXPECT_NEAR(r, 10.0f, 0.3f) << c.dx << ", " << c.dy;
    }
  }
  // Counts and the number fields of sliders follow the same rule.
  const NodeId prism = add_shape({Shape::Prism{6, 17, 10}});
  frames(2);
  // sides starts at 6, so an upward 40 pixel drag on the count must raise it above 6.
  ASSERT_TRUE(drag({"Shape", "shape_grid", "sides", "##v"}, 0, -40));
  EXPECT_GT(std::get<Shape::Prism>(node(prism).as<NodeKind::Primitive>()->shape.v).sides, 6u);
  ASSERT_TRUE(drag({"Material", "material_grid", "metallic", "##field"}, 0, -40));
  EXPECT_GT(node(prism).material.metallic, 0.0f);
}

// A single click with no movement focuses the field for typing. Ctrl+A then selects the old text,
// so the typed characters replace it instead of appending to it.
TEST_F(PanelTest, AClickWithoutMovingStartsTyping) {
  const NodeId id = add_shape({Shape::Prism{6, 17, 10}});
  frames(2);
  auto type_after_one_click = [&](std::initializer_list<test::IdPart> path, const char* text) {
    ASSERT_TRUE(click_in(scroll_window(), id_of(path), 1));
    frame([&](ui::Frame& f) {
      // Ctrl is given both in the key event and in the frame's modifier state, so A goes down
      // while Ctrl is held.
      f.input.push_key(static_cast<int>(ui::Key::A), true, false, {.ctrl = true});
      f.input.mods.ctrl = true;
    });
    frame([&](ui::Frame& f) {
      // A is released and the text typed one frame after the select-all, so the characters replace
      // the selected text.
      f.input.push_key(static_cast<int>(ui::Key::A), false, false, {});
      for (const char* c = text; *c; ++c) f.input.push_char(static_cast<unsigned char>(*c));
    });
    frame([](ui::Frame& f) { f.input.push_key(static_cast<int>(ui::Key::Enter), true, false, {}); });
    frame([](ui::Frame& f) { f.input.push_key(static_cast<int>(ui::Key::Enter), false, false, {}); });
    frame();
  };
  auto prism = [&] { return std::get<Shape::Prism>(node(id).as<NodeKind::Primitive>()->shape.v); };
  // One field of each kind is checked: a length, a count and a slider's number field.
  type_after_one_click({"Shape", "shape_grid", "across_flats", "##v"}, "21.5");
  EXPECT_EQ(prism().across_flats, 21.5f);
  type_after_one_click({"Shape", "shape_grid", "sides", "##v"}, "9");
  EXPECT_EQ(prism().sides, 9u);
  type_after_one_click({"Material", "material_grid", "roughness", "##field"}, "0.7");
  EXPECT_EQ(node(id).material.roughness, 0.7f);
}

// The whole program's frame: an edit becomes an undo step once the pointer is
// up and no field holds the keyboard.
class UndoStepTest : public PanelTest {
 protected:
  // Fake clock passed to run_whole_app.
  test::FakeClock clock;
  NodeId dome = 0;
  // Runs the whole app, selects the sphere of the default scene and draws three frames, so its
  // sections are on screen before a test starts. The default scene's first node must have at least
  // two children.
  void SetUp() override {
    PanelTest::SetUp();
    run_whole_app(clock);
    dome = (*app.document.nodes.front().children())[1].id;  // the default scene's sphere
    app.selection = dome;
    frames(3);
  }
};

// The drag uses raw pointer events: hover the field's center, press, then make six 10 pixel moves
// right with the button held. No undo step may appear while the button is down, and exactly one
// appears on release.
TEST_F(UndoStepTest, ADragIsOneUndoStepCommittedWhenItEnds) {
  const size_t steps = app.history.undo.size();
  const float before = radius_of(node(dome));
  auto r = rect_of(scroll_window(), id_of(RADIUS));
  ASSERT_TRUE(r);
  const ImVec2 p = r->GetCenter();
  gui.pointer(p, false);
  frame();
  gui.pointer(p, true);
  frame();
  for (int i = 1; i <= 6; ++i) {
    gui.pointer(ImVec2(p.x + 10.0f * i, p.y), true);
    frame();
    EXPECT_EQ(app.history.undo.size(), steps) << "committed while the button is held";
  }
  EXPECT_GT(radius_of(node(dome)), before);
  gui.pointer(ImVec2(p.x + 60, p.y), false);
  frame();
  EXPECT_EQ(app.history.undo.size(), steps + 1);
  // Two more frames add nothing, so releasing commits exactly once.
  frames(2);
  EXPECT_EQ(app.history.undo.size(), steps + 1);
  // One undo restores the radius from before the first move, so all six moves were merged into
  // that single step.
  app.history.undo_step(app.document);
  EXPECT_EQ(radius_of(node(dome)), before);
}

// Each typed character changes the radius live without adding an undo step. The one step appears
// only after Enter is pressed, released and a further frame has run.
TEST_F(UndoStepTest, TypingIsOneUndoStepCommittedWhenTheFieldLetsGo) {
  const size_t steps = app.history.undo.size();
  ASSERT_TRUE(click_in(scroll_window(), id_of(RADIUS), 2));
  for (char c : std::string("12.5")) {
    frame([&](ui::Frame& f) { f.input.push_char(static_cast<unsigned char>(c)); });
    EXPECT_EQ(app.history.undo.size(), steps);
  }
  EXPECT_EQ(radius_of(node(dome)), 12.5f);
  frame([](ui::Frame& f) { f.input.push_key(static_cast<int>(ui::Key::Enter), true, false, {}); });
  frame([](ui::Frame& f) { f.input.push_key(static_cast<int>(ui::Key::Enter), false, false, {}); });
  frame();
  EXPECT_EQ(app.history.undo.size(), steps + 1);
}

}  // namespace
}  // namespace kvx
