// The menus, the toolbar and the popups in the program's own frame, clicked
// as a user would.
#include <gtest/gtest.h>

#include "app/menus/menu_fixture.h"
#include "scene/equality.h"
#include "scene/tree.h"

namespace kvx {
namespace {

using test::MenusTest;

// True only for a primitive whose shape kind index equals `shape`. A null result from
// `as<NodeKind::Primitive>()` (a group or any other kind) gives false instead of being
// dereferenced.
bool is_prim(const Node& n, size_t shape) {
  const auto* p = n.as<NodeKind::Primitive>();
  return p && p->shape.kind() == shape;
}

// ---- Menu bar ----------------------------------------------------------------------

TEST_F(MenusTest, EditUndoActsAtOnceAndRedoIsOfferedInTheSameFrame) {
  edit("!");  // an edit not yet committed as an undo step
  // The committed state in `history.current` is what Undo must restore, since the "!" edit has not
  // been pushed as a step yet.
  const Document committed = clone_document(app->history.current);
  ASSERT_TRUE(open_menu("Edit"));
  // `click_menu_item` returns false for a disabled item, and the menu stays open, which the next
  // assertion relies on.
  EXPECT_FALSE(click_menu_item("Redo"));  // disabled: nothing to redo
  ASSERT_TRUE(menu_open());
  // Undo acts within this frame: the document equals the snapshot at once and the plain item
  // closes the menu.
  ASSERT_TRUE(click_menu_item("Undo"));
  EXPECT_TRUE(document_eq(app->document, committed));
  EXPECT_FALSE(menu_open());
  ASSERT_TRUE(open_menu("Edit"));
  // Undo moved the uncommitted edit onto the redo stack, so Redo is already enabled and brings the
  // trailing '!' back onto the first node's name.
  ASSERT_TRUE(click_menu_item("Redo"));
  EXPECT_EQ(app->document.nodes.front().name.back(), '!');
}

TEST_F(MenusTest, EditNodeItemsQueueCommandsOnlyForANodeTarget) {
  const size_t top = app->document.nodes.size();
  // Nothing selected: the node items are disabled.
  ASSERT_TRUE(open_menu("Edit"));
  EXPECT_FALSE(click_menu_item("Duplicate"));
  away();
  // A component definition's root is not a node target either, though it is a group.
  Document& d = app->document;
  // The definition goes into `components`, not `nodes`. Selecting its root must leave Ungroup and
  // Delete disabled, and the unchanged count of one afterwards shows Delete did nothing.
  d.components.push_back(test::group_of(d, "Knob", {test::prim(d, "Cap")}));
  app->selection = d.components.back().id;
  ASSERT_TRUE(open_menu("Edit"));
  EXPECT_FALSE(click_menu_item("Ungroup"));
  EXPECT_FALSE(click_menu_item("Delete"));
  EXPECT_EQ(app->document.components.size(), 1u);
  away();
  // A top-level node: Duplicate queues one copy, applied at the end of the frame.
  app->selection = app->document.nodes.front().id;
  ASSERT_TRUE(open_menu("Edit"));
  // The size grows by one and `actions` is empty right after the click, showing the queued
  // Duplicate was drained before the frame ended.
  ASSERT_TRUE(click_menu_item("Duplicate"));
  EXPECT_EQ(app->document.nodes.size(), top + 1);
  EXPECT_TRUE(app->actions.empty());
}

TEST_F(MenusTest, AddMenuQueuesTheShapeOfEachRowAndOpensThePartsLibrary) {
  const size_t top = app->document.nodes.size();
  app->selection.reset();
  ASSERT_TRUE(open_menu("Add"));
  // This row adds shape kind 9, because SHAPE_KIND_ORDER puts kind 9 at position 8. With no
  // selection the new node is appended at the end of the top level.
  ASSERT_TRUE(click_menu_item("Prism (n-gon)"));
  ASSERT_EQ(app->document.nodes.size(), top + 1);
  EXPECT_TRUE(is_prim(app->document.nodes.back(), 9));
  ASSERT_TRUE(open_menu("Add"));
  // The library item only switches the left tab; the node count stays at top + 1.
  ASSERT_TRUE(click_menu_item("Parts Library\u2026"));
  EXPECT_EQ(app->left_tab, LeftTab::PartsLibrary);
  EXPECT_EQ(app->document.nodes.size(), top + 1);  // no Action
}

TEST_F(MenusTest, FileNewRunsAtOnceOrWaitsBehindThePrompt) {
  ASSERT_TRUE(open_menu("File"));
  // With an empty document there is nothing to lose, so New runs immediately, sets the status text
  // and shows no prompt.
  ASSERT_TRUE(click_menu_item("New"));
  EXPECT_TRUE(app->document.nodes.empty());
  EXPECT_EQ(app->status->text, "New project");
  EXPECT_FALSE(prompt_shown());

  // One node now makes the document differ from the saved one.
  app->document.nodes.push_back(test::prim(app->document, "Ball"));
  ASSERT_TRUE(open_menu("File"));
  ASSERT_TRUE(click_menu_item("New"));
  // The document stays unchanged and New is stored as `pending_file_action`.
  EXPECT_EQ(app->document.nodes.size(), 1u);
  ASSERT_TRUE(app->pending_file_action);
  EXPECT_TRUE(std::holds_alternative<FileAction::New>(app->pending_file_action->v));
  // The unsaved-changes prompt appears only on the following frame.
  frame();
  EXPECT_TRUE(prompt_shown());
}

TEST_F(MenusTest, FileExportMeshSetsTheFlagAndSaveNeverPrompts) {
  // Starting from true separates "set" from "toggled": a toggle would have turned it off.
  app->show_export = true;
  ASSERT_TRUE(open_menu("File"));
  ASSERT_TRUE(click_menu_item("Export Mesh\u2026"));
  EXPECT_TRUE(app->show_export);  // set, not toggled
  app->show_export = false;
  // An edit makes the document dirty, so a prompting Save would show itself.
  edit();
  ASSERT_TRUE(open_menu("File"));
  // The fake dialogs record the save request in `saved`. Cancelling it leaves no pending action
  // and no prompt.
  ASSERT_TRUE(click_menu_item("Save"));  // untitled: the save dialog, cancelled
  EXPECT_EQ(dialogs->saved.size(), 1u);
  EXPECT_FALSE(app->pending_file_action);
  EXPECT_FALSE(prompt_shown());
}

TEST_F(MenusTest, RecentFilesListsPathsAndOpensTheStoredOne) {
  ASSERT_TRUE(open_menu("File"));
  // The submenu window opens even while the recent list is empty.
  ASSERT_TRUE(hover_in_list(open_menu_window(), "Open Recent"));
  ASSERT_NE(active_window("##Menu_01"), nullptr);
  away();

  // The second path contains printf conversions and ImGui's "##" id marker. Both must reach the
  // list and the status text literally; index 1 in the click below picks this entry.
  app->settings.recent = {"/nowhere/first.kvx", "/nowhere/%s %n ##second.kvx"};
  ASSERT_TRUE(open_menu("File"));
  ASSERT_TRUE(hover_in_list(open_menu_window(), "Open Recent"));
  ASSERT_TRUE(click_in_list("##Menu_01", "##recent", 1));
  // The file is missing: the open fails and says which path it tried.
  ASSERT_TRUE(app->status);
  EXPECT_TRUE(app->status->is_error);
  EXPECT_NE(app->status->text.find("/nowhere/%s %n ##second.kvx"), std::string::npos) << app->status->text;
  // A failed open keeps both entries in the recent list.
  EXPECT_EQ(app->settings.recent.size(), 2u);
}

TEST_F(MenusTest, ViewItemsWriteTheCameraAndCheckItemsKeepTheMenuOpen) {
  // Preset to orthographic to show that the Top view writes only yaw and pitch and leaves the
  // projection alone.
  app->settings.camera.ortho = true;
  ASSERT_TRUE(open_menu("View"));
  ASSERT_TRUE(click_menu_item("Top"));
  // These are the same angles the Top row of CAMERA_VIEW_ITEMS writes in tables_test.
  EXPECT_EQ(app->settings.camera.yaw, -1.5707964f);
  EXPECT_EQ(app->settings.camera.pitch, 1.5706217f);
  EXPECT_TRUE(app->settings.camera.ortho);
  EXPECT_FALSE(menu_open());

  ASSERT_TRUE(open_menu("View"));
  // A check item flips `settings.shadows` and keeps the menu open, unlike the plain items around
  // it.
  ASSERT_TRUE(click_menu_item("Soft shadows"));
  EXPECT_FALSE(app->settings.shadows);
  EXPECT_TRUE(menu_open());
  ASSERT_TRUE(click_menu_item("Frame Selected"));  // nothing selected: frames the whole scene
  EXPECT_FALSE(menu_open());

  // Preset true again, so the click must set the flag rather than toggle it.
  app->show_environment = true;
  ASSERT_TRUE(open_menu("View"));
  ASSERT_TRUE(click_menu_item("Environment & Fog\u2026"));
  EXPECT_TRUE(app->show_environment);
}

TEST_F(MenusTest, AntiAliasingSubmenuShowsAnyStoredValueAndWritesAChoice) {
  app->settings.aa_samples = 3;
  ASSERT_TRUE(open_menu("View"));
  ASSERT_TRUE(hover_in_list(open_menu_window(), "Anti-Aliasing (3\u00d7)###anti_aliasing"));
  ASSERT_TRUE(click_in_list("##Menu_01", "4\u00d7 Rotated-Grid SSAA"));
  EXPECT_EQ(app->settings.aa_samples, 4);
  EXPECT_TRUE(menu_open());  // a radio item leaves the menu open
}

TEST_F(MenusTest, HelpItemsOpenTheirWindows) {
  app->settings.update_url = " ";  // a blank address: no check starts, the window opens all the same
  // Each entry pairs a label with a pointer to a bool member of App. The flag is cleared before
  // each click so that only the click can set it. Both the news item and the update check open the
  // same `show_news` window.
  for (auto [label, flag] : {std::pair{"Controls\u2026", &App::show_controls}, {"About Kestrova", &App::show_about},
                             {"Info & News\u2026", &App::show_news}, {"Check for Updates\u2026", &App::show_news}}) {
    (*app).*flag = false;
    ASSERT_TRUE(open_menu("Help")) << label;
    ASSERT_TRUE(click_menu_item(label)) << label;
    EXPECT_TRUE((*app).*flag) << label;
  }
  // With a blank update address no check was started.
  EXPECT_FALSE(app->updater.checking);
  // One more frame is needed before the windows raised by the flags exist and can be looked up by
  // title.
  frame();
  EXPECT_TRUE(test::HeadlessGui::window("About Kestrova")->Active);
  EXPECT_TRUE(test::HeadlessGui::window("Controls")->Active);
}

// ---- Toolbar -------------------------------------------------------------------------

TEST_F(MenusTest, ToolbarShapeButtonsNineAndTenAddAPrismAndAPlane) {
  const size_t top = app->document.nodes.size();
  app->selection.reset();
  // The toolbar exists only after a frame has drawn it, so `click_in_bar` needs this first.
  frame();
  // Toolbar buttons follow SHAPE_KIND_ORDER: button 8 adds kind 9 and button 9 adds kind 8. The
  // nodes land in click order, as the two checks below confirm.
  ASSERT_TRUE(click_in_bar("toolbar_panel", "##shape", 8));
  ASSERT_TRUE(click_in_bar("toolbar_panel", "##shape", 9));
  ASSERT_EQ(app->document.nodes.size(), top + 2);
  EXPECT_TRUE(is_prim(app->document.nodes[top], 9));
  EXPECT_TRUE(is_prim(app->document.nodes[top + 1], 8));
}

TEST_F(MenusTest, ToolbarSwitchesWriteSettingsAndOnlyFogChangesTheDocument) {
  frame();
  ASSERT_TRUE(click_in_bar("toolbar_panel", "##shadows"));
  ASSERT_TRUE(click_in_bar("toolbar_panel", "##ortho"));
  ASSERT_TRUE(click_in_bar("toolbar_panel", "##rotate"));
  EXPECT_FALSE(app->settings.shadows);
  EXPECT_TRUE(app->settings.camera.ortho);
  EXPECT_EQ(app->settings.gizmo_mode, GizmoMode::Rotate);
  // Shadows, projection and gizmo mode live in settings, so the document still equals
  // `saved_document`.
  EXPECT_TRUE(document_eq(app->document, app->saved_document));
  // Fog is stored in `document.environment`, so it alone makes the document differ from the saved
  // copy.
  ASSERT_TRUE(click_in_bar("toolbar_panel", "##fog"));
  EXPECT_TRUE(app->document.environment.fog);
  EXPECT_FALSE(document_eq(app->document, app->saved_document));
}

TEST_F(MenusTest, ToolbarEyedropperAndSwatch) {
  // A part placement is active, and turning on the eyedropper must cancel it.
  app->placing = PlaceTarget{PlaceTarget::Part{"knob"}};
  frame();
  ASSERT_TRUE(click_in_bar("toolbar_panel", "##eyedropper"));
  EXPECT_TRUE(app->eyedropper);
  EXPECT_FALSE(app->placing);
  // A second click on the same button turns the eyedropper off.
  ASSERT_TRUE(click_in_bar("toolbar_panel", "##eyedropper"));
  EXPECT_FALSE(app->eyedropper);

  // With a copied material, the swatch button turns on the eyedropper in apply mode and also
  // cancels placing.
  app->copied_material = CopiedMaterial{{}, {0.5f, 0.2f, 1.0f}, "Sphere 3"};
  app->placing = PlaceTarget{PlaceTarget::Part{"knob"}};
  frame();
  ASSERT_TRUE(click_in_bar("toolbar_panel", "##copied_material"));
  EXPECT_TRUE(app->eyedropper);
  EXPECT_TRUE(app->eyedropper_apply);
  EXPECT_FALSE(app->placing);
}

TEST_F(MenusTest, ToolbarFrameQueuesTheWholeSceneEvenWithASelection) {
  app->selection = app->document.nodes.front().id;
  // The target is put far from any scene content, so any framing must move it.
  app->settings.camera.target = {500, 500, 500};
  frame();
  ASSERT_TRUE(click_in_bar("toolbar_panel", "##frame_all"));
  EXPECT_NE(app->settings.camera.target, glm::vec3(500, 500, 500));
  // Framing all leaves the selection as it was.
  EXPECT_EQ(app->selection, app->document.nodes.front().id);
}

TEST_F(MenusTest, ExportMeshButtonStandsAtTheRightEndOfTheToolbar) {
  frame();
  ASSERT_TRUE(click_in_bar("toolbar_panel", "##export_mesh"));
  EXPECT_TRUE(app->show_export);
  // The pointer found it within the last stretch of the bar.
  ImGuiWindow* bar = test::HeadlessGui::window("toolbar_panel");
  // The click point lies within 120 px of the bar's right edge.
  EXPECT_GT(gui.io().MousePos.x, bar->Pos.x + bar->Size.x - 120);
}

TEST_F(MenusTest, GridPopupPresetTurnsAutomaticSpacingOff) {
  app->settings.grid_auto = true;
  app->settings.grid_size = 2.0f;
  frame();
  // Automatic spacing starts on with a manual size of 2, so choosing a preset must both write the
  // size and switch automatic spacing off.
  ASSERT_TRUE(click_in_bar("toolbar_panel", "##grid_spacing"));
  ASSERT_NE(open_popup(), nullptr);
  // Index 4 of GRID_SIZE_PRESETS {0.5, 1, 2, 5, 10, 25} is 10.
  ASSERT_TRUE(click_in_area(open_popup(), "##preset", 4));  // "10 mm"
  EXPECT_EQ(app->settings.grid_size, 10.0f);
  EXPECT_FALSE(app->settings.grid_auto);
  EXPECT_NE(open_popup(), nullptr);  // the popup stays open
  // The popup stays open after a preset, so this check item can be clicked in the same popup to
  // turn automatic spacing back on.
  ASSERT_TRUE(click_in_area(open_popup(), "Auto floor spacing"));
  EXPECT_TRUE(app->settings.grid_auto);
}

TEST_F(MenusTest, CameraPopupViewsFlipAndProjection) {
  frame();
  ASSERT_TRUE(click_in_bar("toolbar_panel", "##camera"));
  ASSERT_NE(open_popup(), nullptr);
  ASSERT_TRUE(click_in_list(open_popup(), "Bottom      (Ctrl+7)"));
  // Bottom writes the negative of Top's pitch.
  EXPECT_EQ(app->settings.camera.pitch, -1.5706217f);
  EXPECT_EQ(open_popup(), nullptr);  // a click closes the popup
  const float yaw = app->settings.camera.yaw;
  // Each flip needs the popup reopened, because a click closes it.
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(click_in_bar("toolbar_panel", "##camera"));
    ASSERT_TRUE(click_in_list(open_popup(), "Flip 180\u00b0        (9)"));
  }
  // Two flips add two float pi values with no wrap back into a range, as the exact equality shows.
  EXPECT_EQ(app->settings.camera.yaw, yaw + 3.1415927f + 3.1415927f);
  ASSERT_TRUE(click_in_bar("toolbar_panel", "##camera"));
  // The item names the projection a click switches to. The camera is perspective here, so it reads
  // "Orthographic". The "###projection" suffix keeps the ImGui id fixed while that text changes.
  ASSERT_TRUE(click_in_list(open_popup(), "Orthographic     (5)###projection"));
  EXPECT_TRUE(app->settings.camera.ortho);
}

}  // namespace
}  // namespace kvx

namespace kvx {
namespace {

using test::MenusTest;

TEST_F(MenusTest, UpdateNoticeOnlyForANewerManifestAndItOpensInfoAndNews) {
  app->updater.manifest = UpdateManifest{"0.1.0", "", "", {}};
  frame();
  // A manifest at "0.1.0" is not treated as newer, so no notice is drawn to click.
  EXPECT_FALSE(click_in_bar("top_panel", "##update_notice", std::nullopt, true));
  app->updater.manifest = UpdateManifest{"0.2", "", "", {}};
  frame();
  // A manifest at "0.2" is newer, and the notice appears after one frame.
  ASSERT_TRUE(click_in_bar("top_panel", "##update_notice", std::nullopt, true));
  EXPECT_TRUE(app->show_news);
  // Clicking opens the news window but keeps the manifest, so the notice is still drawn next frame
  // and opens the window again after `show_news` is cleared.
  ASSERT_TRUE(app->updater.manifest);  // the notice stays
  app->show_news = false;
  frame();
  ASSERT_TRUE(click_in_bar("top_panel", "##update_notice", std::nullopt, true));
  EXPECT_TRUE(app->show_news);
}

}  // namespace
}  // namespace kvx
