// The gizmo, placing and part drops as the whole program runs them: frames of
// App::update in a headless GUI, the pointer moved and pressed as a user does.
#include <gtest/gtest.h>

#include "app/driver/driver_fixture.h"
#include "history/history.h"
#include "scene/transform.h"
#include "scene/tree.h"
#include "viewport/camera.h"

namespace kvx {
namespace {

class ViewportToolsTest : public test::DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    app->settings.grid_snap = false;
    frame();
    frame();
  }

  ViewRect viewport() const {
    const ImRect r = test::HeadlessGui::rect_of("central_panel");
    return {{r.Min.x, r.Min.y}, {r.GetWidth(), r.GetHeight()}};
  }
  ImVec2 screen(const glm::vec3& p) const {
    const auto s = project_to_screen(app->settings.camera, viewport(), p);
    EXPECT_TRUE(s);
    return s ? ImVec2(s->x, s->y) : ImVec2(-100, -100);
  }
  NodeId node_named(const std::string& name) const {
    const Node& part = app->document.nodes.at(0);
    for (const Node& n : *part.children())
      if (n.name == name) return n.id;
    ADD_FAILURE() << "no node " << name;
    return NodeId{};
  }
  // Press at `from`, move to `to` in a few frames with the button held, release.
  void drag(ImVec2 from, ImVec2 to) {
    gui.pointer(from, false);
    frame();
    gui.pointer(from, true);
    frame();
    for (int i = 1; i <= 4; ++i) {
      gui.pointer(ImVec2(from.x + (to.x - from.x) * i / 4, from.y + (to.y - from.y) * i / 4), true);
      frame();
    }
    gui.pointer(to, false);
    frame();
    frame();
  }
  void click(ImVec2 at) {
    gui.pointer(at, false);
    frame();
    gui.pointer(at, true);
    frame();
    gui.pointer(at, false);
    frame();
  }
};

TEST_F(ViewportToolsTest, TheXHandleMovesTheNodeAndOneUndoTakesTheWholeDragBack) {
  const NodeId body = node_named("Body");
  app->selection = body;
  frame();
  const Transform start = find(app->document, body)->transform;
  const glm::vec3 centre = world_matrix(app->document, body).t;
  // Press half-way along the X handle and pull along it.
  const ImVec2 o = screen(centre), on_x = screen(centre + glm::vec3(1, 0, 0));
  const glm::vec2 dir = glm::normalize(glm::vec2(on_x.x - o.x, on_x.y - o.y));
  const ImVec2 from(o.x + dir.x * 50, o.y + dir.y * 50), to(from.x + dir.x * 120, from.y + dir.y * 120);
  drag(from, to);
  const Transform& moved = find(app->document, body)->transform;
  EXPECT_GT(moved.translation.x, start.translation.x + 5);
  EXPECT_FLOAT_EQ(moved.translation.y, start.translation.y);
  EXPECT_FLOAT_EQ(moved.translation.z, start.translation.z);
  EXPECT_EQ(app->selection, body);  // the press on the handle selected nothing else
  EXPECT_FALSE(app->gizmo_drag);

  undo(*app);
  EXPECT_EQ(find(app->document, body)->transform.translation, start.translation);
}

TEST_F(ViewportToolsTest, PlacingClicksDropInstancesOnTheFaceAndKeepPlacing) {
  const NodeId body = node_named("Body");
  // A point on the box's +X face (the box is 40 wide, its centre 12 up).
  const glm::vec3 face = world_matrix(app->document, body).apply({20, 5, -4});
  app->placing = PlaceTarget{PlaceTarget::Part{"rotary_knob"}};
  click(screen(face));
  ASSERT_TRUE(app->selection);
  const Node* placed = find(app->document, *app->selection);
  ASSERT_NE(placed, nullptr);
  EXPECT_NE(placed->as<NodeKind::Instance>(), nullptr);
  const glm::vec3 at = world_matrix(app->document, *app->selection).t;
  // On the face; the march stops a hair in front of it, which along a slanted
  // ray moves the point a little within the face.
  EXPECT_NEAR(at.x, face.x, 0.02f);
  EXPECT_NEAR(glm::distance(at, face), 0.0f, 0.5f);
  // Its +Z stands on the face's normal.
  const glm::vec3 up = world_matrix(app->document, *app->selection).apply_dir({0, 0, 1});
  EXPECT_NEAR(up.x, 1.0f, 1e-4);
  EXPECT_TRUE(app->placing);
  ASSERT_TRUE(app->status);
  EXPECT_NE(app->status->text.find("Placed "), std::string::npos) << app->status->text;

  // A right click ends placing without placing.
  const size_t children = app->document.nodes[0].children()->size();
  gui.io().MousePos = screen(face);
  gui.io().MouseDown[1] = true;
  frame();
  gui.io().MouseDown[1] = false;
  frame();
  EXPECT_FALSE(app->placing);
  EXPECT_EQ(app->document.nodes[0].children()->size(), children);
}

TEST_F(ViewportToolsTest, ACardReleasedOverTheViewportPlacesOnceAndEndsPlacing) {
  app->left_tab = LeftTab::PartsLibrary;
  frame();
  frame();
  // The card of a part, found by moving the pointer over the left panel.
  ImGuiWindow* grid = nullptr;
  for (ImGuiWindow* w : GImGui->Windows)
    if (std::string_view(w->Name).find("##parts_scroll") != std::string_view::npos && w->Active) grid = w;
  ASSERT_NE(grid, nullptr);
  const ImGuiID card = grid->GetIDNoKeepAlive("##card_toggle_switch");
  std::optional<ImVec2> at;
  for (float y = grid->Pos.y + 4; !at && y < grid->Pos.y + grid->Size.y; y += 6)
    for (float x = grid->Pos.x + 4; !at && x < grid->Pos.x + grid->Size.x; x += 20) {
      gui.pointer(ImVec2(x, y), false);
      frame();
      if (GImGui->HoveredId == card) at = ImVec2(x, y);
    }
  ASSERT_TRUE(at);
  const size_t top_level = app->document.nodes.size();
  // Released on the empty floor near the bottom of the view.
  const ViewRect v = viewport();
  drag(*at, ImVec2(v.min.x + v.size.x * 0.5f, v.min.y + v.size.y * 0.92f));
  ASSERT_EQ(app->document.nodes.size(), top_level + 1);
  const NodeId placed = app->document.nodes.back().id;
  EXPECT_EQ(app->selection, placed);
  EXPECT_NEAR(world_matrix(app->document, placed).t.z, 0.0f, 1e-4);
  EXPECT_FALSE(app->placing);
  // Nothing more is placed in later frames.
  frame();
  frame();
  EXPECT_EQ(app->document.nodes.size(), top_level + 1);
}

}  // namespace
}  // namespace kvx
