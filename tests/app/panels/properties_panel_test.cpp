// The panel around the sections: the hint without a selection, the sections
// each kind of selection gets, the component banner, the flags and the action
// buttons, and what a lock disables.
#include <gtest/gtest.h>

#include "app/panels/panel_fixture.h"

namespace kvx {
namespace {

using test::group_of;
using test::PanelTest;
using test::prim;

// shown_sections probes the titles in this order and the cases compare ordered vectors, so this
// order must match the order in which the panel lays out its sections.
constexpr Section ALL_SECTIONS[] = {Section::Combine,   Section::LinkedComponent, Section::Shape,
                                    Section::Text,      Section::Relief,          Section::Decal,
                                    Section::Transform, Section::Array,           Section::SurfaceGrid,
                                    Section::Modifiers, Section::Material};

// A scene with a component "Def" (a group "Sub" holding "Deep"), two instances
// of it in the scene, one inside another definition "Outer", and a locked
// group holding "Inner".
class SelectionTest : public PanelTest {
 protected:
  // These are zero until SetUp builds the scene.
  NodeId def = 0, sub = 0, deep = 0, inst = 0, inst2 = 0, outer = 0, nested_inst = 0, locked_group = 0, inner = 0;

  void SetUp() override {
    PanelTest::SetUp();
    Document& d = app.document;
    // Each id is read before its node is moved into a parent, because the local node is no longer
    // usable after the move.
    Node deep_n = prim(d, "Deep");
    deep = deep_n.id;
    Node sub_n = group_of(d, "Sub", {std::move(deep_n)});
    sub = sub_n.id;
    Node def_n = group_of(d, "Def", {std::move(sub_n)});
    def = def_n.id;
    // Def and Outer go into components, not nodes, so they are definitions. The instance inside
    // Outer therefore does not count among the scene's instances.
    d.components.push_back(std::move(def_n));
    Node nested = new_instance_node(d, def);
    nested_inst = nested.id;
    Node outer_n = group_of(d, "Outer", {std::move(nested)});
    outer = outer_n.id;
    d.components.push_back(std::move(outer_n));
    Node i1 = new_instance_node(d, def);
    inst = i1.id;
    Node i2 = new_instance_node(d, def);
    inst2 = i2.id;
    Node inner_n = prim(d, "Inner");
    inner = inner_n.id;
    Node lg = group_of(d, "Locked", {std::move(inner_n)});
    // Only the group is locked; Inner carries no lock of its own, so the tests below show the
    // effect of a locked ancestor.
    lg.locked = true;
    locked_group = lg.id;
    d.nodes.push_back(std::move(i1));
    d.nodes.push_back(std::move(lg));
    d.nodes.push_back(std::move(i2));
  }

  // The two frames let the panel redraw for the new selection before anything is probed.
  void select(NodeId id) {
    app.selection = id;
    frames(2);
  }
  // Each exists call draws a frame, so this draws one frame per section title.
  std::vector<Section> shown_sections() {
    std::vector<Section> out;
    for (Section s : ALL_SECTIONS)
      if (exists({section_title(s)})) out.push_back(s);
    return out;
  }
  // This looks only at the newest queued action and answers nullptr when the list is empty or the
  // newest action is of another kind.
  template <class A>
  const A* last_action() {
    if (app.actions.empty()) return nullptr;
    return std::get_if<A>(&app.actions.back().v);
  }
};

TEST_F(PanelTest, WithoutASelectionTheHintAndQuickStartAreShown) {
  add_shape({Shape::Sphere{10}});
  app.selection.reset();
  const std::string text = shown_text();
  EXPECT_NE(text.find("Properties"), std::string::npos);
  EXPECT_NE(text.find("Select a shape in the viewport or the scene tree."), std::string::npos);
  EXPECT_NE(text.find("Quick start"), std::string::npos);
  for (const char* line : {"\u2022 Add shapes from the toolbar", "\u2022 Each shape combines", "\u2022 Blend > 0",
                           "\u2022 Arrays repeat", "\u2022 Components keep copies linked",
                           "\u2022 File \u2192 Export Mesh writes STL"})
    EXPECT_NE(text.find(line), std::string::npos) << line;
  // Without a selection no node sections are drawn, so the scroll window is never made.
  EXPECT_EQ(scroll_window(), nullptr);
}

TEST_F(PanelTest, ASelectionThatNamesNoNodeShowsOnlyTheHeading) {
  add_shape({Shape::Sphere{10}});
  // 999 names no node in the document, so the panel drops even the hint and draws only its
  // heading.
  app.selection = 999;
  const std::string text = shown_text();
  EXPECT_NE(text.find("Properties"), std::string::npos);
  EXPECT_EQ(text.find("Select a shape"), std::string::npos);
  EXPECT_EQ(scroll_window(), nullptr);
}

TEST_F(SelectionTest, SectionsPerSelection) {
  using S = Section;
  // add_shape also selects each new node, but each case below selects its own node first.
  const NodeId plane = add_shape({Shape::Plane{}});
  const NodeId prism = add_shape({Shape::Prism{6, 17, 10}});
  struct Case {
    const char* what;
    NodeId id;
    std::vector<Section> sections;
  };
  // A definition root gets only Transform and Modifiers. Plane and prism get no Surface Grid. A
  // primitive under a locked group still gets every section it would have unlocked.
  const Case cases[] = {
      {"definition root (a group)", def, {S::Transform, S::Modifiers}},
      {"group inside a definition", sub, {S::Combine, S::Transform, S::Array, S::Modifiers}},
      {"primitive inside a definition", deep,
       {S::Combine, S::Shape, S::Transform, S::Array, S::SurfaceGrid, S::Modifiers, S::Material}},
      {"instance", inst, {S::Combine, S::LinkedComponent, S::Transform, S::Array, S::Modifiers}},
      {"instance inside a definition", nested_inst,
       {S::Combine, S::LinkedComponent, S::Transform, S::Array, S::Modifiers}},
      {"plane", plane, {S::Combine, S::Shape, S::Transform, S::Array, S::Modifiers, S::Material}},
      {"prism", prism, {S::Combine, S::Shape, S::Transform, S::Array, S::Modifiers, S::Material}},
      {"primitive under a locked group", inner,
       {S::Combine, S::Shape, S::Transform, S::Array, S::SurfaceGrid, S::Modifiers, S::Material}},
  };
  for (const Case& c : cases) {
    select(c.id);
    EXPECT_EQ(shown_sections(), c.sections) << c.what;
  }
}

TEST_F(SelectionTest, SectionsOfEveryNodeKind) {
  using S = Section;
  Document& d = app.document;
  Node text = new_text_node(d);
  Node relief = new_primitive_node(d, {Shape::Sphere{1}});
  // Only the kind is replaced, so the sphere shape stays. The Decal kind gets no Material section.
  relief.kind.v = NodeKind::Relief{};
  Node decal = new_primitive_node(d, {Shape::Sphere{1}});
  decal.kind.v = NodeKind::Decal{};
  const NodeId t = add(std::move(text)), r = add(std::move(relief)), dc = add(std::move(decal));
  select(t);
  EXPECT_EQ(shown_sections(), (std::vector<Section>{S::Combine, S::Text, S::Transform, S::Array, S::Modifiers,
                                                    S::Material}));
  select(r);
  EXPECT_EQ(shown_sections(), (std::vector<Section>{S::Combine, S::Relief, S::Transform, S::Array, S::Modifiers,
                                                    S::Material}));
  select(dc);
  EXPECT_EQ(shown_sections(),
            (std::vector<Section>{S::Combine, S::Decal, S::Transform, S::Array, S::Modifiers}));
  select(locked_group);
  EXPECT_EQ(shown_sections(), (std::vector<Section>{S::Combine, S::Transform, S::Array, S::Modifiers}));
}

// A definition root shows the definition banner and no Select Component Root button, flags or
// action buttons, but it can still be renamed.
TEST_F(SelectionTest, DefinitionRootHasTheBannerAndNoFlagsOrActions) {
  select(def);
  EXPECT_TRUE(shows("\u25c6 Component definition (all instances share this)"));
  EXPECT_FALSE(exists({"Select Component Root"}));
  for (const char* absent : {"Visible", "Locked", "Duplicate", "Make Component", "Delete", "Frame"})
    EXPECT_FALSE(exists({absent})) << absent;
  EXPECT_TRUE(exists({"##node_name"}));
}

TEST_F(SelectionTest, ANodeDeepInsideADefinitionSelectsItsRoot) {
  select(deep);
  EXPECT_TRUE(shows("\u25c6 Inside component (edits update all instances)"));
  EXPECT_FALSE(exists({"Make Component"}));
  // The button queues a Select of the definition root, not of the nearest group. Duplicate still
  // targets the node itself.
  ASSERT_TRUE(click({"Select Component Root"}));
  auto* a = last_action<Action::Select>();
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->id, def);
  ASSERT_TRUE(click({"Duplicate"}));
  ASSERT_NE(last_action<Action::Duplicate>(), nullptr);
  EXPECT_EQ(last_action<Action::Duplicate>()->id, deep);
}

TEST_F(SelectionTest, AnInstanceSummarisesItsComponentAndPushesItsCommands) {
  select(inst);
  // The instance inside "Outer" is not counted.
  EXPECT_TRUE(shows("\u25c6 Def (2 instances in scene)"));
  EXPECT_FALSE(exists({"Make Component"}));
  EXPECT_FALSE(shows("\u25c6 Inside component"));

  ASSERT_TRUE(click({"Linked Component", "Edit Component"}));
  ASSERT_NE(last_action<Action::EditComponent>(), nullptr);
  EXPECT_EQ(last_action<Action::EditComponent>()->id, def);
  ASSERT_TRUE(click({"Linked Component", "Place Another"}));
  auto* place = last_action<Action::StartPlacing>();
  ASSERT_NE(place, nullptr);
  auto* comp = std::get_if<PlaceTarget::Component>(&place->target.v);
  ASSERT_NE(comp, nullptr);
  EXPECT_EQ(comp->id, def);
  ASSERT_TRUE(click({"Linked Component", "Make Unique"}));
  ASSERT_NE(last_action<Action::MakeUnique>(), nullptr);
  EXPECT_EQ(last_action<Action::MakeUnique>()->id, inst);
  // Three clicks must queue exactly three actions, one per button, with nothing else queued.
  EXPECT_EQ(app.actions.size(), 3u);  // one each, nothing else
}

TEST_F(SelectionTest, AnInstanceInsideADefinitionHasBannerAndSummary) {
  select(nested_inst);
  const std::string text = shown_text();
  EXPECT_NE(text.find("\u25c6 Inside component"), std::string::npos);
  EXPECT_NE(text.find("\u25c6 Def (2 instances in scene)"), std::string::npos);
}

TEST_F(SelectionTest, AnInstanceOfAMissingComponentIsNamedMissing) {
  // 4242 is not the id of any component in the document, so the summary and selection_context both
  // name the component Missing.
  Node orphan = new_instance_node(app.document, 4242);
  const NodeId id = add(std::move(orphan));
  frames(2);
  EXPECT_TRUE(shows("\u25c6 Missing (1 instances in scene)"));
  EXPECT_EQ(selection_context(app.document, id).instance->name, "Missing");
}

// Under a locked group, renaming, changing the combine op and deleting have no effect, while
// Duplicate, Frame and the two flags still work.
TEST_F(SelectionTest, UnderALockedGroupOnlyTheFlagsDuplicateAndFrameWork) {
  select(inner);
  const std::string name = selected().name;
  // The result is not asserted; only the unchanged name matters.
  type_into({"##node_name"}, "renamed");
  EXPECT_EQ(selected().name, name);
  click({"Combine", "\u2212 Subtract"});
  EXPECT_EQ(selected().op, CsgOp::Union);
  click({"Delete"});
  // The Delete click queued nothing; the empty list also shows the earlier edits queued no
  // actions.
  EXPECT_TRUE(app.actions.empty());

  ASSERT_TRUE(click({"Duplicate"}));
  EXPECT_NE(last_action<Action::Duplicate>(), nullptr);
  ASSERT_TRUE(click({"Frame"}));
  ASSERT_NE(last_action<Action::Frame>(), nullptr);
  EXPECT_EQ(last_action<Action::Frame>()->id, inner);
  ASSERT_TRUE(click({"Visible"}));
  EXPECT_FALSE(selected().visible);
  ASSERT_TRUE(click({"Locked"}));
  // The click sets the node's own lock, so the node now shows Locked.
  EXPECT_TRUE(selected().locked);
}

TEST_F(SelectionTest, AnUnlockedNodeCanBeRenamedAndMadeAComponent) {
  const NodeId id = add_shape({Shape::Sphere{10}});
  frames(2);
  ASSERT_TRUE(type_into({"##node_name"}, "Ball"));
  EXPECT_EQ(node(id).name, "Ball");
  ASSERT_TRUE(click({"Make Component"}));
  ASSERT_NE(last_action<Action::MakeComponent>(), nullptr);
  ASSERT_TRUE(click({"Delete"}));
  ASSERT_NE(last_action<Action::Delete>(), nullptr);
  EXPECT_EQ(last_action<Action::Delete>()->id, id);
}

// Open state is stored per section title in gui.panels.open, starting from each section's default
// at its first showing.
TEST_F(PanelTest, SectionsStartOpenOrClosedAndKeepWhatTheUserChose) {
  const NodeId a = add_shape({Shape::Sphere{10}});
  const NodeId b = add_shape({Shape::Cylinder{5, 10}});
  node(b).surface_grid.enabled = true;
  node(b).array = ArrayMode{ArrayMode::Linear{2, {5, 0, 0}}};
  app.selection = a;
  frames(2);
  EXPECT_TRUE(exists({"Shape", "shape_grid", "radius", "##v"}));
  EXPECT_FALSE(exists({"Modifiers", "modifiers_grid", "round", "##v"}));
  EXPECT_FALSE(exists({"Surface Grid", "Show projected grid"}));
  EXPECT_FALSE(exists({"Array / Repeat", "Linear"}));

  ASSERT_TRUE(click({"Modifiers"}));
  EXPECT_TRUE(exists({"Modifiers", "modifiers_grid", "round", "##v"}));
  // The open state is kept with the panel memory, not with the node.
  EXPECT_TRUE(gui.panels.open.at("Modifiers"));  // kept with the panel memory, across runs
  // The state belongs to the title, not to the node, and is remembered from
  // the first showing on: b's defaults no longer apply.
  app.selection = b;
  frames(2);
  // b would open Surface Grid and Array by default, but those titles were already shown closed for
  // a and stay closed.
  EXPECT_TRUE(exists({"Modifiers", "modifiers_grid", "round", "##v"}));
  EXPECT_FALSE(exists({"Surface Grid", "Show projected grid"}));
  EXPECT_FALSE(exists({"Array / Repeat", "Linear"}));
}

TEST_F(PanelTest, ASectionStaysOpenWhenTheValueThatOpenedItChanges) {
  const NodeId id = add_shape({Shape::Sphere{3}});
  node(id).array = ArrayMode{ArrayMode::Linear{2, {5, 0, 0}}};
  frames(2);
  // Choosing None removes the array, but the section stays open because its open state was fixed
  // when it was first shown.
  ASSERT_TRUE(click({"Array / Repeat", "None"}));
  EXPECT_TRUE(node(id).array.is_none());
  EXPECT_TRUE(exists({"Array / Repeat", "Radial"}));
}

// With nothing remembered yet, an enabled surface grid and a radial array open their sections at
// first showing.
TEST_F(PanelTest, OpenByDefaultFollowsTheNodeWhileNothingIsRemembered) {
  const NodeId id = add_shape({Shape::Cylinder{5, 10}});
  node(id).surface_grid.enabled = true;
  node(id).array = ArrayMode{ArrayMode::Radial{}};
  frames(2);
  EXPECT_TRUE(exists({"Surface Grid", "Show projected grid"}));
  EXPECT_TRUE(exists({"Array / Repeat", "Linear"}));
}

}  // namespace
}  // namespace kvx
