// Clicks and drags in the orthographic view at any zoom: a part placed on a
// face stands on it as in perspective, a click picks and the eyedropper takes
// the surface under the pointer, and gizmo handles follow the pointer.
#include <gtest/gtest.h>

#include <cmath>

#include <glm/geometric.hpp>

#include "ir/compile.h"
#include "scene/factories.h"
#include "scene/transform.h"
#include "scene/tree.h"
#include "viewport/gizmo.h"
#include "viewport/placing.h"
#include "viewport/viewport.h"

namespace kvx {
namespace {

const ViewRect kView{{0, 0}, {1200, 800}};

void compile(App& app) {
  auto r = compile_document(app.document);
  ASSERT_TRUE(r.ok());
  app.program = std::make_shared<const Program>(std::move(r.value()));
}

glm::vec2 screen(const Camera& c, const glm::vec3& p) { return *project_to_screen(c, kView, p); }

// The start-up scene with a Toggle Switch placed by a click on p: the new
// node's world frame, none when nothing was placed.
std::optional<Affine> toggle_switch_placed_at(const Camera& camera, const glm::vec3& p) {
  App app;
  app.document = default_scene();
  compile(app);
  app.placing = PlaceTarget{PlaceTarget::Part{"toggle_switch"}};
  PlacingInput in;
  in.camera = camera;
  in.viewport = kView;
  in.pointer = screen(camera, p);
  in.primary_clicked = true;
  placing_frame(app, in);
  if (!app.selection) return std::nullopt;
  return world_matrix(app.document, *app.selection);
}

TEST(OrthographicPointer, APartPlacedOnAFaceStandsOnItAtEveryZoomAsInPerspective) {
  const glm::vec3 face(20, -4, 9);  // the start-up Body's +X face
  const auto seen = toggle_switch_placed_at(Camera{}, face);
  ASSERT_TRUE(seen);
  EXPECT_NEAR(glm::length(seen->z - glm::vec3(1, 0, 0)), 0.0f, 1e-3f);  // standing on the face's normal

  struct Case {
    float distance;
    bool on_face;  // the view's middle on the face (zoomed in there), else the start-up target
  };
  for (const Case c : {Case{140, false}, Case{0.05f, true}, Case{2, true}, Case{1500, true}, Case{9000, false}}) {
    SCOPED_TRACE(testing::Message() << "distance " << c.distance);
    Camera camera;
    camera.ortho = true;
    camera.distance = c.distance;
    if (c.on_face) camera.target = face;
    const auto placed = toggle_switch_placed_at(camera, face);
    ASSERT_TRUE(placed);
    EXPECT_NEAR(placed->t.x, 20.0f, 0.01f);
    EXPECT_NEAR(glm::length(placed->t - face), 0.0f, 0.01f);
    // The same frame as in perspective.
    for (const auto& [a, b] : {std::pair{placed->x, seen->x}, {placed->y, seen->y}, {placed->z, seen->z}})
      EXPECT_NEAR(glm::length(a - b), 0.0f, 1e-3f);
  }
}

// Two boxes seen along −X: the Crate's face at x = 0 and, 0.1 mm beside the
// pointer, the Ledge standing 0.3 mm out of it. At the closest zoom a click on
// the Crate takes the Crate.
struct LedgeScene {
  App app;
  NodeId crate = 0, ledge = 0;
  Camera camera;
  glm::vec3 under{0, -0.05f, 0};  // on the Crate's face

  LedgeScene() {
    Document& doc = app.document;
    Node crate_node = new_primitive_node(doc, Shape{Shape::Box{{10, 10, 10}}});
    crate_node.name = "Crate";
    crate_node.color = {0.2f, 0.3f, 0.9f};
    crate_node.transform.translation = {-5, -5, 0};
    Node ledge_node = new_primitive_node(doc, Shape{Shape::Box{{10.3f, 10, 10}}});
    ledge_node.name = "Ledge";
    ledge_node.color = {0.9f, 0.1f, 0.1f};
    ledge_node.transform.translation = {-4.85f, 5.05f, 0};
    crate = crate_node.id;
    ledge = ledge_node.id;
    doc.nodes.push_back(std::move(crate_node));
    doc.nodes.push_back(std::move(ledge_node));
    camera.ortho = true;
    camera.yaw = 0;
    camera.pitch = 0;
    camera.target = under;
  }
};

TEST(OrthographicPointer, ClicksAndTheEyedropperTakeTheSurfaceUnderThePointerAtTheClosestZoom) {
  for (const float distance : {NAV_MIN_DISTANCE, 1.0f, 140.0f}) {
    SCOPED_TRACE(testing::Message() << "distance " << distance);
    LedgeScene s;
    s.camera.distance = distance;
    s.app.settings.camera = s.camera;
    compile(s.app);
    ViewportFrame vf;
    vf.rect = kView;
    vf.pointer.interact_pos = screen(s.camera, s.under);
    EXPECT_EQ(click_target(s.app, vf), s.crate);
    vf.pointer.interact_pos = screen(s.camera, s.under + glm::vec3(0.3f, 0.15f, 0));
    EXPECT_EQ(click_target(s.app, vf), s.ledge);

    s.app.eyedropper = true;
    EyedropperInput in;
    in.camera = s.camera;
    in.viewport = kView;
    in.primary_clicked = true;
    in.click = screen(s.camera, s.under);
    eyedropper_frame(s.app, in);
    ASSERT_TRUE(s.app.copied_material);
    EXPECT_EQ(s.app.copied_material->color, glm::vec3(0.2f, 0.3f, 0.9f));
  }
}

// An axis drag and a free drag of the translate gizmo by a quarter of the
// handle's length move the node by that much, to 1 % of it, at every zoom.
TEST(OrthographicPointer, GizmoDragsFollowThePointerAtEveryZoom) {
  for (const float distance : {NAV_MIN_DISTANCE, 1.0f, 140.0f, 5000.0f}) {
    for (const bool free : {false, true}) {
      SCOPED_TRACE(testing::Message() << "distance " << distance << (free ? " free" : " X axis"));
      Document doc;
      Node box = new_primitive_node(doc, Shape{Shape::Box{{10, 10, 10}}});
      box.transform.translation = {2, -1, 3};
      const NodeId id = box.id;
      doc.nodes.push_back(std::move(box));
      std::optional<GizmoDrag> drag;
      std::optional<uint64_t> hover;
      GizmoInput in;
      in.viewport = kView;
      in.camera.ortho = true;
      in.camera.pitch = 30 * kDegToRad;
      in.camera.target = {2, -1, 3};
      in.camera.distance = distance;
      auto frame = [&](const glm::vec2& p, bool started) {
        in.pointer = p;
        in.interaction = p;
        in.drag_started = started;
        in.dragged = in.primary_down = true;
        gizmo_frame(doc, id, true, drag, hover, in);
      };
      const glm::vec3 p0 = world_matrix(doc, id).t;
      const float len = 95.0f * pixel_world_size(in.camera, kView, p0);
      const glm::vec3 grab = free ? p0 : p0 + 0.6f * len * glm::vec3(1, 0, 0);
      const glm::vec3 step = free ? 0.25f * len * camera_frame(in.camera).up : 0.25f * len * glm::vec3(1, 0, 0);
      frame(screen(in.camera, grab), true);
      ASSERT_TRUE(drag);
      frame(screen(in.camera, grab + step), false);
      EXPECT_NEAR(glm::length(world_matrix(doc, id).t - (p0 + step)), 0.0f, 0.01f * glm::length(step));
    }
  }
}

}  // namespace
}  // namespace kvx
