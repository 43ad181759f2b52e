// The transform gizmo: which handle the pointer is on, drags in rotated
// parents, snapping, and the one undo step of a whole drag.
#include <gtest/gtest.h>

#include <cmath>

#include <glm/geometric.hpp>

#include "scene/factories.h"
#include "scene/transform.h"
#include "scene/tree.h"
#include "viewport/gizmo.h"

namespace kvx {
namespace {


// ---- Hover tests on screen geometry ----

TEST(GizmoHover, AxisWithinNinePointsStrictly) {
  const glm::vec2 o(100, 100);
  // The X handle runs 100 points right of the centre and the Y handle 100 points up; Z has no
  // screen end here.
  const std::array<std::optional<glm::vec2>, 3> ends{glm::vec2(200, 100), glm::vec2(100, 0), std::nullopt};
  // (150,109) is exactly 9 points from the X segment and misses, while 8.9 hits, so the hover
  // distance must be strictly below 9.
  EXPECT_EQ(pick_linear_handle(o, ends, {150, 109.0f}), std::nullopt);
  EXPECT_EQ(pick_linear_handle(o, ends, {150, 108.9f}), 0u);
  // The Y segment lies on x = 100, so x = 91.1 is 8.9 points away and hits, while 91.0 is 9 away
  // and misses.
  EXPECT_EQ(pick_linear_handle(o, ends, {91.1f, 40}), 1u);
  EXPECT_EQ(pick_linear_handle(o, ends, {91.0f, 40}), std::nullopt);
  // Beyond the end of the segment the distance is to its end point.
  EXPECT_EQ(pick_linear_handle(o, ends, {208.5f, 100}), 0u);
  // (208.5,100) is 8.5 from the X end (200,100) and hits; (209.5,100) is 9.5 from it and misses.
  EXPECT_EQ(pick_linear_handle(o, ends, {209.5f, 100}), std::nullopt);
  // Nearer of two axes wins.
  EXPECT_EQ(pick_linear_handle(o, ends, {112, 105}), 0u);
  // (112,105) is 5 from X and 12 from Y; (105,88) is 12 from X and 5 from Y. Both lie 13 from the
  // centre, so the centre's radius does not take them.
  EXPECT_EQ(pick_linear_handle(o, ends, {105, 88}), 1u);
}

TEST(GizmoHover, CentreOverridesAxesAndShortAxesCannotBeHovered) {
  const glm::vec2 o(100, 100);
  // X seen end-on: 8 points long; Y exactly 8.01.
  const std::array<std::optional<glm::vec2>, 3> ends{glm::vec2(108, 100), glm::vec2(100, 91.99f),
                                                     glm::vec2(100, 200)};
  EXPECT_EQ(pick_linear_handle(o, ends, {106, 100.5f}), GIZMO_FREE);  // within 10 of the centre
  // (118,100) is 18 from the centre, 10 from the X end and 18 from Z, so nothing is picked.
  EXPECT_EQ(pick_linear_handle(o, ends, {118, 100}), std::nullopt);  // near the short X only
  // (104,150) is 4 points from the Z segment and 50 from the centre, so Z is picked.
  EXPECT_EQ(pick_linear_handle(o, ends, {104, 150}), 2u);
  // This point lies on the X line but only 9.9 from the centre, so the centre handle takes it; at
  // exactly 10 it no longer does, as the next check shows.
  EXPECT_EQ(pick_linear_handle(o, ends, {109.9f, 100}), GIZMO_FREE);
  EXPECT_EQ(pick_linear_handle(o, ends, {100, 110.0f}), 2u);  // 10 from the centre is no longer the centre
}

TEST(GizmoHover, RingsShareTheBestDistanceAndTheViewRingComesLast) {
  Camera cam;
  cam.target = {0, 0, 0};
  const ViewRect vp{{0, 0}, {1200, 800}};
  const glm::vec3 centre(0);
  // This scales 95 by pixel_world_size at the centre, the same factor Rig::handle_length uses.
  const float len = 95.0f * pixel_world_size(cam, vp, centre);
  std::array<std::array<RingPoint, 65>, 3> rings{};
  // Ring i is the ring about axis i. Each ring holds 65 points, and each point has a screen
  // position and an in_front flag.
  for (int i = 0; i < 3; ++i) rings[i] = gizmo_rings(cam, vp, centre, i, len);
  const glm::vec2 o = *project_to_screen(cam, vp, centre);
  // On a point of the Z ring: Z, whatever other ring is near.
  EXPECT_EQ(pick_rotate_handle(o, rings, rings[2][5].screen), 2u);
  EXPECT_EQ(pick_rotate_handle(o, rings, rings[0][20].screen), 0u);
  // Far from every ring but on the view ring's radius.
  const glm::vec2 far_out = o + glm::vec2(0, -1) * (1.18f * 95.0f + 6.5f);
  // This guard checks that no axis-ring point lies within 9 points of far_out, so a pick there can
  // only come from the view ring.
  bool on_any_ring = false;
  for (auto& r : rings)
    for (auto& p : r) on_any_ring |= glm::length(p.screen - far_out) < 9.0f;
  ASSERT_FALSE(on_any_ring);
  EXPECT_EQ(pick_rotate_handle(o, rings, far_out), GIZMO_FREE);
  EXPECT_EQ(pick_rotate_handle(o, rings, o + glm::vec2(0, -1) * (1.18f * 95.0f + 7.5f)), std::nullopt);
  // Points behind the camera are never hovered.
  auto behind = rings;
  // With every Z point marked as behind the camera, a pointer resting on a Z point must no longer
  // pick Z.
  for (auto& p : behind[2]) p.in_front = false;
  EXPECT_NE(pick_rotate_handle(o, behind, rings[2][5].screen), 2u);
}

// ---- Whole frames over a document ----

// A document, a camera and the pointer of a user, frame by frame.
struct Rig {
  Document doc;
  std::optional<NodeId> selection;
  // This is kept across frames: gizmo_frame sets it on a press over a handle and clears it when
  // the drag ends.
  std::optional<GizmoDrag> drag;
  // This is the handle gizmo_frame last reported under the pointer: 0 to 2 are the axes, and
  // GIZMO_FREE is the centre or the view ring.
  std::optional<uint64_t> hover;
  GizmoInput in;

  // The camera aims at the origin over a 1200 × 800 viewport; every other input keeps its default.
  Rig() {
    in.camera.target = {0, 0, 0};
    in.viewport = {{0, 0}, {1200, 800}};
  }
  // One frame of input: the interaction point exists only while the button is down, and
  // drag_started marks only the press frame. The third argument to gizmo_frame says that the gizmo
  // is shown.
  GizmoOutcome frame(std::optional<glm::vec2> p, bool started, bool down) {
    in.pointer = p;
    in.interaction = down ? p : std::nullopt;
    in.drag_started = started;
    in.dragged = down;
    in.primary_down = down;
    return gizmo_frame(doc, selection, true, drag, hover, in);
  }
  GizmoOutcome hover_at(glm::vec2 p) { return frame(p, false, false); }
  GizmoOutcome press(glm::vec2 p) { return frame(p, true, true); }
  GizmoOutcome move(glm::vec2 p) { return frame(p, false, true); }
  GizmoOutcome release() { return frame(std::nullopt, false, false); }

  // This dereferences the projection, so pass only points that project onto the screen.
  glm::vec2 screen(const glm::vec3& p) const { return *project_to_screen(in.camera, in.viewport, p); }
  // This is the translation column of the node's world matrix, which is its world position.
  glm::vec3 world_of(NodeId id) const { return world_matrix(doc, id).t; }
  float handle_length(const glm::vec3& p) const { return 95.0f * pixel_world_size(in.camera, in.viewport, p); }
  const Transform& transform(NodeId id) const { return find(doc, id)->transform; }
  Node& find_node(NodeId id) { return *find_mut(doc, id); }
};

// Adds a box of size 10 at `at` to list. The id is read before the node is moved into the list.
NodeId add_box(Document& doc, std::vector<Node>& list, glm::vec3 at) {
  Node n = new_primitive_node(doc, Shape{Shape::Box{{10, 10, 10}}});
  n.transform.translation = at;
  const NodeId id = n.id;
  list.push_back(std::move(n));
  return id;
}

TEST(GizmoDrag, AxisDragInAGroupTurnedAboutZMovesAlongWorldX) {
  Rig r;
  Node group = new_group_node(r.doc);
  group.transform.rotation_deg = {0, 0, 90};
  group.transform.translation = {5, 0, 0};
  // Turning the local (10,0,0) by 90° about Z gives (0,10,0), and the group's (5,0,0) then puts
  // the box at world (5,10,0).
  const NodeId box = add_box(r.doc, *group.children(), {10, 0, 0});
  r.doc.nodes.push_back(std::move(group));
  r.selection = box;

  const glm::vec3 p0 = r.world_of(box);
  ASSERT_NEAR(glm::length(p0 - glm::vec3(5, 10, 0)), 0.0f, 1e-4f);
  const float len = r.handle_length(p0);
  // A point 0.6 of the handle length along world X lands on the X handle, so hover must report 0.
  r.hover_at(r.screen(p0 + 0.6f * len * glm::vec3(1, 0, 0)));
  ASSERT_EQ(r.hover, 0u);
  r.press(r.screen(p0 + 0.6f * len * glm::vec3(1, 0, 0)));
  ASSERT_TRUE(r.drag);
  // The pointer goes to the point 20 world units further along world X, and the box must follow by
  // 20 within 0.02.
  const auto out = r.move(r.screen(p0 + (0.6f * len + 20.0f) * glm::vec3(1, 0, 0)));
  EXPECT_TRUE(out.active);
  const glm::vec3 p1 = r.world_of(box);
  EXPECT_NEAR(p1.x - p0.x, 20.0f, 0.02f);
  EXPECT_NEAR(p1.y, p0.y, 1e-4f);
  EXPECT_NEAR(p1.z, p0.z, 1e-4f);
  // In the group's frame world +X is local −Y.
  EXPECT_NEAR(r.transform(box).translation.x, 10.0f, 1e-4f);
  // Local y must equal minus the world x travel, about −20, while local x keeps its 10.
  EXPECT_NEAR(r.transform(box).translation.y, -(p1.x - p0.x), 1e-4f);
  // Only the translation changed.
  EXPECT_EQ(r.transform(box).rotation_deg, glm::vec3(0));
  EXPECT_EQ(r.transform(box).scale, 1.0f);

  r.release();
  EXPECT_FALSE(r.drag);
  EXPECT_NEAR(r.world_of(box).x, p1.x, 1e-5f);  // the node keeps what the last frame wrote
}

TEST(GizmoDrag, SnappedTranslationRoundsOnlyTheDraggedWorldCoordinate) {
  // Axis 0 drags along X. 3 is what hover reports for a grab beside the centre, so here it is the
  // free handle.
  for (uint64_t axis : {0u, 3u}) {
    SCOPED_TRACE(axis);
    Rig r;
    Node group = new_group_node(r.doc);
    group.transform.rotation_deg = {0, 0, 30};
    group.transform.scale = 2;
    // A 30° turn and a scale of 2 make the world and local axes differ, so the rounding must
    // happen in world coordinates.
    const NodeId box = add_box(r.doc, *group.children(), {0.65f, 1.35f, 1.55f});
    r.doc.nodes.push_back(std::move(group));
    r.selection = box;
    r.in.snap = true;
    // With snapping on, world coordinates round to multiples of 5.
    r.in.grid_spacing = 5;
    const glm::vec3 p0 = r.world_of(box);
    // An offset of (3,2) points from the centre falls inside the centre's 10-point radius.
    const glm::vec2 grab = axis == 3 ? r.screen(p0) + glm::vec2(3, 2)
                                     : r.screen(p0 + 0.6f * r.handle_length(p0) * glm::vec3(1, 0, 0));
    r.hover_at(grab);
    ASSERT_EQ(r.hover, axis);
    r.press(grab);
    r.move(grab + glm::vec2(37, -23));
    const glm::vec3 p1 = r.world_of(box);
    EXPECT_NEAR(std::remainder(p1.x, 5.0f), 0.0f, 1e-4f);
    // The rounded x must differ from the start x, so the move was not swallowed by snapping.
    EXPECT_NE(std::round(p1.x), std::round(p0.x));
    // An axis drag leaves y and z exactly where they were, while a free drag rounds all three
    // world coordinates.
    if (axis == 0) {
      EXPECT_NEAR(p1.y, p0.y, 1e-4f);
      EXPECT_NEAR(p1.z, p0.z, 1e-4f);
    } else {
      EXPECT_NEAR(std::remainder(p1.y, 5.0f), 0.0f, 1e-4f);
      EXPECT_NEAR(std::remainder(p1.z, 5.0f), 0.0f, 1e-4f);
    }
  }
}

TEST(GizmoDrag, ScaleStartsAtFourPointsAndKeepsItsLimits) {
  Rig r;
  r.in.mode = GizmoMode::Scale;
  const NodeId box = add_box(r.doc, r.doc.nodes, {0, 0, 0});
  r.selection = box;
  const glm::vec2 o = r.screen({0, 0, 0});
  // A point 2 points right of the centre is on the centre handle.
  r.hover_at(o + glm::vec2(2, 0));
  ASSERT_EQ(r.hover, GIZMO_FREE);
  r.press(o + glm::vec2(2, 0));
  ASSERT_TRUE(r.drag);
  // The grab was only 2 points from the centre, yet the start distance is 4: closer grabs start at
  // 4 points, which keeps the ratio below from dividing by a tiny distance.
  EXPECT_EQ(r.drag->start_param, 4.0f);
  r.move(o + glm::vec2(40, 0));
  // 40 points / 4 points × start scale 1 = 10.
  EXPECT_FLOAT_EQ(r.transform(box).scale, 10.0f);
  r.move(o + glm::vec2(4000, 0));
  // 4000 / 4 = 1000, which is clamped to the upper limit of 100.
  EXPECT_FLOAT_EQ(r.transform(box).scale, 100.0f);
  r.move(o);
  // A distance of 0 would give a scale of 0, so the lower limit of 0.01 holds instead.
  EXPECT_FLOAT_EQ(r.transform(box).scale, 0.01f);
  r.release();

  // With snapping a start scale of 1 goes in steps of 0.1; grabbing an axis
  // end scales uniformly just the same.
  r.find_node(box).transform.scale = 1;
  r.in.snap = true;
  const glm::vec2 grab = r.screen(0.6f * r.handle_length({0, 0, 0}) * glm::vec3(1, 0, 0));
  r.hover_at(grab);
  ASSERT_EQ(r.hover, 0u);
  r.press(grab);
  // k scales the pointer's offset from the centre, so the raw scale is k. Then 1.26 and 1.34 snap
  // to 1.3, 1.36 and 1.44 snap to 1.4, and 0.5 stays as it is.
  for (auto [k, want] : {std::pair{1.26f, 1.3f}, {1.34f, 1.3f}, {1.36f, 1.4f}, {1.44f, 1.4f}, {0.5f, 0.5f}}) {
    r.move(o + k * (grab - o));
    EXPECT_FLOAT_EQ(r.transform(box).scale, want) << k;
  }
  r.release();
}

TEST(GizmoDrag, ScaleOfAMirroredNodeKeepsItsSign) {
  Rig r;
  r.in.mode = GizmoMode::Scale;
  const NodeId box = add_box(r.doc, r.doc.nodes, {0, 0, 0});
  r.find_node(box).transform.scale = -2;
  r.selection = box;
  const glm::vec2 o = r.screen({0, 0, 0});
  r.press(o + glm::vec2(5, 0));
  // 7.5 / 5 = 1.5, and 1.5 times the start of −2 gives −3: the ratio scales the magnitude and the
  // sign is kept.
  r.move(o + glm::vec2(7.5f, 0));
  EXPECT_FLOAT_EQ(r.transform(box).scale, -3.0f);
}

// The Z ring seen from above at a slant: the pointer moves along the ring.
TEST(GizmoDrag, SnappedRotationMovesInFifteenDegreeSteps) {
  Rig r;
  r.in.mode = GizmoMode::Rotate;
  r.in.camera.pitch = 60 * kDegToRad;
  Node group = new_group_node(r.doc);
  group.transform.rotation_deg = {0, 0, 90};
  // The group's 90° turn about Z carries the local (3,0,0) to world (0,3,0). Turns about world Z
  // therefore show up as local Z turns.
  const NodeId box = add_box(r.doc, *group.children(), {3, 0, 0});
  r.doc.nodes.push_back(std::move(group));
  r.selection = box;
  const glm::vec3 c = r.world_of(box);
  const float len = r.handle_length(c);
  // Gives the screen point at deg degrees on the Z ring round the box centre, with a radius of one
  // handle length.
  auto on_ring = [&](float deg) {
    return r.screen(c + len * glm::vec3(std::cos(deg * kDegToRad), std::sin(deg * kDegToRad), 0));
  };
  r.hover_at(on_ring(-60));
  ASSERT_EQ(r.hover, 2u);
  r.press(on_ring(-60));
  ASSERT_TRUE(r.drag);
  // Seen at a slant, the pointer ray meets the ring's plane, so a start point is recorded, unlike
  // the edge-on case further down.
  EXPECT_NE(r.drag->start_point, glm::vec3(0));
  r.move(on_ring(-60 + 33));
  EXPECT_NEAR(r.transform(box).rotation_deg.z, 33.0f, 0.05f);
  r.in.snap = true;
  // Angles round to the nearest multiple of 15: 44/15 ≈ 2.93 gives 45, 52/15 ≈ 3.47 gives 45,
  // 53/15 ≈ 3.53 gives 60, and −8/15 ≈ −0.53 gives −15.
  for (auto [turn, want] : {std::pair{44.0f, 45.0f}, {52.0f, 45.0f}, {53.0f, 60.0f}, {-8.0f, -15.0f}}) {
    r.move(on_ring(-60 + turn));
    EXPECT_EQ(r.transform(box).rotation_deg, glm::vec3(0, 0, want)) << turn;
  }
  // The node turned about world Z through its own position: it stays put.
  EXPECT_NEAR(glm::length(r.world_of(box) - c), 0.0f, 1e-4f);
}

TEST(GizmoDrag, ViewRingTurnsAboutTheViewingDirectionAndKeepsTheBaseRotation) {
  Rig r;
  r.in.mode = GizmoMode::Rotate;
  Node group = new_group_node(r.doc);
  group.transform.rotation_deg = {20, -35, 70};
  const NodeId box = add_box(r.doc, *group.children(), {4, 2, 1});
  // The box is reached through the group's children before the group is moved into the document.
  // The 90° base rotation about Y lets the test check that a view-ring drag leaves base_rotation
  // alone.
  find_node_mut(*group.children(), box)->transform.base_rotation = quat_from_euler_deg({0, 90, 0});
  find_node_mut(*group.children(), box)->transform.rotation_deg = {10, 20, 30};
  r.doc.nodes.push_back(std::move(group));
  r.selection = box;
  const Affine before = world_matrix(r.doc, box);
  const Quat base = r.transform(box).base_rotation;
  const glm::vec2 o = r.screen(before.t);
  const float ring = 1.18f * 95.0f;
  // The view ring straight above the centre (no axis ring passes there for this camera).
  const glm::vec2 grab = o + glm::vec2(0, -ring - 3);
  r.hover_at(grab);
  ASSERT_EQ(r.hover, GIZMO_FREE);
  r.press(grab);
  r.move(o + glm::vec2(ring, 0));  // a quarter turn clockwise on screen
  const Affine after = world_matrix(r.doc, box);
  const glm::vec3 f = camera_frame(r.in.camera).forward;
  // The world rotation changed by a turn about the viewing direction: the
  // node's axes turned by the same angle about f, which itself stays.
  const glm::vec3 ax0 = glm::normalize(before.x), ax1 = glm::normalize(after.x);
  EXPECT_NEAR(glm::dot(ax0, f), glm::dot(ax1, f), 1e-4f);
  // A quaternion with a half-angle of 0.7853982 (π/4) about f is a 90° turn, the quarter turn that
  // the pointer made.
  const Affine expect = rotation_matrix(quat_normalize({f.x * std::sin(0.7853982f), f.y * std::sin(0.7853982f),
                                                        f.z * std::sin(0.7853982f), std::cos(0.7853982f)}));
  // Each axis column of the world matrix from before, turned by that quaternion, must match the
  // same column after the drag.
  for (const auto& [b, a] : {std::pair{before.x, after.x}, {before.y, after.y}, {before.z, after.z}})
    EXPECT_NEAR(glm::length(expect.apply_dir(b) - a), 0.0f, 2e-3f);
  // The check is exact: every component of base_rotation must stay as it was.
  EXPECT_EQ(r.transform(box).base_rotation.x, base.x);
  EXPECT_EQ(r.transform(box).base_rotation.y, base.y);
  EXPECT_EQ(r.transform(box).base_rotation.z, base.z);
  EXPECT_EQ(r.transform(box).base_rotation.w, base.w);
}

TEST(GizmoDrag, EdgeOnRingTurnsByHorizontalTravel) {
  Rig r;
  r.in.mode = GizmoMode::Rotate;
  r.in.camera.pitch = 0;  // the Z ring is seen edge-on
  const NodeId box = add_box(r.doc, r.doc.nodes, {0, 0, 0});
  r.selection = box;
  const float len = r.handle_length({0, 0, 0});
  const glm::vec2 grab = r.screen(len * glm::vec3(std::cos(45 * kDegToRad), std::sin(45 * kDegToRad), 0));
  r.hover_at(grab);
  ASSERT_EQ(r.hover, 2u);
  r.press(grab);
  ASSERT_TRUE(r.drag);
  // When the ring is seen edge-on, no ring-plane point is recorded and start_point stays zero.
  EXPECT_EQ(r.drag->start_point, glm::vec3(0));
  r.move(grab + glm::vec2(30, 40));
  // Only the 30 points of horizontal travel count, at 0.01 radian per point, which gives 0.3 rad
  // about Z; the 40 vertical points add nothing.
  EXPECT_NEAR(r.transform(box).rotation_deg.z, 0.3f / kDegToRad, 1e-3f);
}

// Where the pointer ray gives no position, or the parent frame cannot be
// inverted, the node shows its start transform: nothing non-finite is written.
TEST(GizmoDrag, NoPositionOrADegenerateParentGivesTheStartTransform) {
  GizmoInput in;
  in.viewport = {{0, 0}, {1200, 800}};
  const CameraFrame f = camera_frame(in.camera);
  // The drag is built by hand: it starts on the free handle, from translation (1,2,3) and rotation
  // (4,5,6).
  GizmoDrag d;
  d.start.translation = {1, 2, 3};
  d.start.rotation_deg = {4, 5, 6};
  d.axis = GIZMO_FREE;
  const glm::vec2 p(600, 400);
  // The view plane behind the eye: no hit.
  d.centre = f.eye - 10.0f * f.forward;
  Transform t = dragged_transform(d, in, p, p, p);
  EXPECT_EQ(t.translation, d.start.translation);
  // A parent frame of scale 0.
  d.centre = in.camera.target;
  d.start_point = in.camera.target;
  d.parent.x = d.parent.y = d.parent.z = glm::vec3(0);
  // Zeroing the parent's axes makes its frame singular, so a 30-point move must still leave the
  // start translation.
  t = dragged_transform(d, in, p, p, p + glm::vec2(30, 0));
  EXPECT_EQ(t.translation, d.start.translation);
  in.mode = GizmoMode::Rotate;
  d.start_point = {1, 0, 0};
  // In Rotate mode with the same singular parent, every rotation angle must stay finite.
  t = dragged_transform(d, in, p, p, p + glm::vec2(30, 0));
  EXPECT_TRUE(std::isfinite(t.rotation_deg.x) && std::isfinite(t.rotation_deg.y) && std::isfinite(t.rotation_deg.z));
}

TEST(GizmoFrame, HiddenLockedOrMissingNodesShowNothing) {
  Rig r;
  const NodeId box = add_box(r.doc, r.doc.nodes, {0, 0, 0});
  r.selection = box;
  const glm::vec2 o = r.screen({0, 0, 0});
  // The pointer on the centre of a visible, unlocked selection gives an active outcome with
  // shapes.
  EXPECT_TRUE(r.hover_at(o).active);
  EXPECT_FALSE(r.hover_at(o).shapes.empty());
  r.find_node(box).locked = true;
  // A locked node refuses the press and starts no drag.
  EXPECT_FALSE(r.press(o).active);
  EXPECT_FALSE(r.drag);
  r.find_node(box).locked = false;
  r.find_node(box).visible = false;
  EXPECT_TRUE(r.press(o).shapes.empty());
  r.selection = 999;
  EXPECT_TRUE(r.hover_at(o).shapes.empty());
  // Not shown (placing or the eyedropper): drag and hover are cleared.
  r.selection = box;
  r.find_node(box).visible = true;
  r.hover_at(o);
  ASSERT_TRUE(r.hover);
  // Passing false as the third argument means the gizmo is not shown this frame.
  const auto out = gizmo_frame(r.doc, r.selection, false, r.drag, r.hover, r.in);
  EXPECT_FALSE(out.active);
  EXPECT_FALSE(r.hover);
}

TEST(GizmoFrame, ADragEndsWithTheButtonOrAModeChange) {
  Rig r;
  const NodeId box = add_box(r.doc, r.doc.nodes, {0, 0, 0});
  r.selection = box;
  const glm::vec2 o = r.screen({0, 0, 0});
  r.press(o);
  ASSERT_TRUE(r.drag);
  r.move(o + glm::vec2(20, 0));
  const Transform moved = r.transform(box);
  EXPECT_NE(moved.translation, glm::vec3(0));
  // Changing the mode while the button is held ends the drag on the next frame.
  r.in.mode = GizmoMode::Scale;
  r.move(o + glm::vec2(60, 0));
  EXPECT_FALSE(r.drag);
  // The translation written before the mode change stays, and the 60-point move is not applied as
  // a scale.
  EXPECT_EQ(r.transform(box).translation, moved.translation);
  EXPECT_EQ(r.transform(box).scale, 1.0f);
}

TEST(GizmoFrame, NodeInAComponentDefinitionIsDraggedWhereItsFirstInstanceStands) {
  Rig r;
  Node root = new_group_node(r.doc);
  const NodeId inner = add_box(r.doc, *root.children(), {1, 0, 0});
  const NodeId comp = root.id;
  // The group becomes a component definition. The instance at (0,20,0) places the inner box at
  // world (1,20,0).
  r.doc.components.push_back(std::move(root));
  Node inst = new_instance_node(r.doc, comp);
  inst.transform.translation = {0, 20, 0};
  r.doc.nodes.push_back(std::move(inst));
  r.selection = inner;
  const glm::vec3 p0(1, 20, 0);
  const float len = r.handle_length(p0);
  // A point half a handle length up world Z lands on the Z handle.
  const glm::vec2 grab = r.screen(p0 + 0.5f * len * glm::vec3(0, 0, 1));
  r.hover_at(grab);
  ASSERT_EQ(r.hover, 2u);
  r.press(grab);
  r.move(r.screen(p0 + (0.5f * len + 7) * glm::vec3(0, 0, 1)));
  // The instance has no turn and no scale, so the 7 world units of travel appear unchanged in
  // local z.
  EXPECT_NEAR(r.transform(inner).translation.z, 7.0f, 0.01f);
  EXPECT_NEAR(r.transform(inner).translation.x, 1.0f, 1e-4f);
}

TEST(GizmoFrame, DrawsHandlesInTheActiveColour) {
  Rig r;
  const NodeId box = add_box(r.doc, r.doc.nodes, {0, 0, 0});
  r.selection = box;
  const glm::vec2 grab = r.screen(0.6f * r.handle_length({0, 0, 0}) * glm::vec3(0, 1, 0));
  auto out = r.hover_at(grab);
  // Three lines with three arrow heads, then the centre circle.
  ASSERT_EQ(out.shapes.size(), 7u);
  // The shapes alternate between line and head for each axis: X at 0 and 1, Y at 2 and 3, Z at 4
  // and 5. The hovered Y takes the active colour and width 3.
  EXPECT_EQ(std::get<OverlayLine>(out.shapes[0]).color, GIZMO_AXIS_COLORS[0]);
  EXPECT_EQ(std::get<OverlayLine>(out.shapes[2]).color, GIZMO_ACTIVE_COLOR);
  EXPECT_EQ(std::get<OverlayLine>(out.shapes[2]).width, 3.0f);
  EXPECT_EQ(std::get<OverlayTriangle>(out.shapes[3]).color, GIZMO_ACTIVE_COLOR);
  const auto& centre = std::get<OverlayCircle>(out.shapes[6]);
  EXPECT_EQ(centre.radius, 6.0f);
  EXPECT_EQ(*centre.fill, (Rgba{255, 255, 255, 89}));
  r.in.mode = GizmoMode::Scale;
  out = r.hover_at(r.screen({0, 0, 0}));
  // In Scale mode the heads become 9 × 9 squares.
  EXPECT_EQ(std::get<OverlayRect>(out.shapes[1]).max - std::get<OverlayRect>(out.shapes[1]).min, glm::vec2(9, 9));
  EXPECT_EQ(*std::get<OverlayCircle>(out.shapes[6]).fill, (Rgba{255, 210, 60, 89}));
  r.in.mode = GizmoMode::Rotate;
  out = r.hover_at(r.screen({0, 0, 0}));
  const auto& view_ring = std::get<OverlayCircle>(out.shapes.back());
  // The view ring has a radius of 1.18 × 95 = 112.1 points and is drawn last, without a fill.
  EXPECT_FLOAT_EQ(view_ring.radius, 112.1f);
  EXPECT_FALSE(view_ring.fill);
}

// The history commits only while no pointer button is held, so a whole drag
// becomes one undo step.
TEST(GizmoFrame, AWholeDragIsOneUndoStep) {
  App app;
  app.document = Document{};
  const NodeId box = add_box(app.document, app.document.nodes, {0, 0, 0});
  app.selection = box;
  app.history.clear(app.document);
  const size_t steps = app.history.undo.size();
  Rig r;
  GizmoInput in = r.in;
  const glm::vec2 o = *project_to_screen(in.camera, in.viewport, {0, 0, 0});
  // Six held frames move the pointer 10 points further right each time, and only the first sets
  // drag_started.
  for (int i = 0; i <= 5; ++i) {
    in.pointer = in.interaction = o + glm::vec2(10.0f * i, 0);
    in.drag_started = i == 0;
    in.dragged = in.primary_down = true;
    gizmo_frame(app, in);
    // Each held frame is committed with input_quiet false.
    commit_undo_step(app, /*input_quiet=*/false);
  }
  in.dragged = in.primary_down = false;
  in.interaction.reset();
  gizmo_frame(app, in);
  // After the release frame, a quiet commit records the whole drag, so one new undo step appears
  // and one undo returns the box to the origin.
  commit_undo_step(app, true);
  EXPECT_EQ(app.history.undo.size(), steps + 1);
  undo(app);
  EXPECT_EQ(find(app.document, box)->transform.translation, glm::vec3(0));
}

}  // namespace
}  // namespace kvx
