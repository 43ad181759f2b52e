// Keys while a popup or menu is open, over the whole program's frames: the
// shortcuts that act on the selection and the single keys wait, Escape closes
// the popup, and the tree's context menu acts on the row it was opened on.
#include <gtest/gtest.h>

#include <optional>

#include "app/menus/menu_fixture.h"
#include "panels/properties.h"
#include "scene/equality.h"
#include "support/key_modifiers.h"

namespace kvx {
namespace {

using ui::Key;
using ui::Modifiers;

class OpenMenuKeysTest : public test::MenusTest {
 protected:
  NodeId body = 0, dome = 0;

  void SetUp() override {
    MenusTest::SetUp();
    const auto& kids = *app->document.nodes.front().children();
    body = kids[0].id;
    dome = kids[1].id;
    app->selection = body;
    frame();
    frame();
  }

  // A key with its modifier keys around it, arriving within one frame; frames
  // follow until all of it has been handed over.
  void press(Key k, Modifiers m = {}) {
    frame([&](ui::Frame& f) {
      if (m.ctrl) f.input.push_key(static_cast<int>(Key::LeftControl), true, false, {});
      f.input.push_key(static_cast<int>(k), true, false, m);
      if (!m.ctrl && k >= Key::A && k <= Key::Z) f.input.push_char(static_cast<uint32_t>(k) - 'A' + 'a');
      f.input.push_key(static_cast<int>(k), false, false, m);
      if (m.ctrl) f.input.push_key(static_cast<int>(Key::LeftControl), false, false, m);
    });
    for (int i = 0; i < 16 && gui.input_pending(); ++i) frame();
    frame();
  }

  // A point on the node's row of the scene tree, found by moving the pointer
  // down the middle of the tree until the row is hovered.
  std::optional<ImVec2> row_point(NodeId id) {
    ImGuiWindow* w = nullptr;
    for (ImGuiWindow* win : GImGui->Windows)
      if (win->Active && std::string_view(win->Name).find("##scene_scroll") != std::string_view::npos) w = win;
    if (!w) return std::nullopt;
    const void* key = node_id_key(id);
    const ImGuiID row = ImHashStr("##row", 0, ImHashData(&key, sizeof key, w->ID));
    for (float y = w->Pos.y + 1; y < w->Pos.y + w->Size.y; y += 3) {
      const ImVec2 p(w->Pos.x + w->Size.x * 0.5f, y);
      gui.pointer(p, false);
      frame();
      if (GImGui->HoveredId == row) return p;
    }
    return std::nullopt;
  }

  void right_click(ImVec2 p) {
    gui.pointer(p, false);
    frame();
    gui.io().MouseDown[1] = true;
    frame();
    gui.io().MouseDown[1] = false;
    frame();
    frame();  // a menu takes its size in the frame after it opens
  }
};

TEST_F(OpenMenuKeysTest, TheTreesContextMenuKeepsTheKeysFromTheSelection) {
  const std::optional<ImVec2> dome_row = row_point(dome);
  ASSERT_TRUE(dome_row);
  struct Case {
    const char* what;
    Key key;
    Modifiers mods;
  };
  const Case cases[] = {
      {"Delete", Key::Delete, {}}, {"X", Key::X, {}},          {"Ctrl+D", Key::D, CTRL},
      {"Ctrl+G", Key::G, CTRL},    {"H", Key::H, {}},          {"Escape", Key::Escape, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    right_click(*dome_row);
    ASSERT_NE(open_popup(), nullptr) << "the context menu is open";
    const Document before = clone_document(app->document);
    const size_t steps = app->history.undo.size();

    press(c.key, c.mods);
    EXPECT_TRUE(document_eq(app->document, before)) << "no node changed";
    EXPECT_EQ(app->history.undo.size(), steps);
    EXPECT_EQ(app->selection, std::optional<NodeId>(body)) << "the selection stays";
    if (c.key == Key::Escape) {
      EXPECT_EQ(open_popup(), nullptr) << "Escape closes the menu";
    } else {
      EXPECT_NE(open_popup(), nullptr) << "the menu stays open";
      press(Key::Escape);
      ASSERT_EQ(open_popup(), nullptr);
    }
  }

  // With the menu closed the keys act on the selection again.
  press(Key::H);
  EXPECT_FALSE(find(app->document, body)->visible);

  // The menu's own entries act on the row it was opened on.
  right_click(*dome_row);
  ASSERT_TRUE(click_in_list(open_popup(), "Delete"));
  EXPECT_EQ(find(app->document, dome), nullptr);
  EXPECT_NE(find(app->document, body), nullptr);
}

TEST_F(OpenMenuKeysTest, EscapeClosesAMenuOfTheMenuBarAndNothingElse) {
  ASSERT_TRUE(open_menu("File"));
  ASSERT_TRUE(menu_open());
  const Document before = clone_document(app->document);
  press(Key::Delete);
  EXPECT_TRUE(menu_open());
  EXPECT_TRUE(document_eq(app->document, before));
  press(Key::Escape);
  EXPECT_FALSE(menu_open());
  EXPECT_EQ(app->selection, std::optional<NodeId>(body)) << "Escape only closed the menu";
}

// A submenu opened by resting the pointer on its entry: Escape closes it and
// it stays closed while the pointer rests there; the next Escape closes the
// menu; moving the pointer over the entry again opens the submenu again.
TEST_F(OpenMenuKeysTest, EscapeClosesASubmenuThePointerRestsOn) {
  app->settings.recent = {"/nowhere/first.kvx"};
  ASSERT_TRUE(open_menu("File"));
  ASSERT_TRUE(hover_in_list(open_menu_window(), "Open Recent"));
  ASSERT_NE(active_window("##Menu_01"), nullptr);
  const ImVec2 resting = gui.io().MousePos;

  press(Key::Escape);
  for (int i = 0; i < 10; ++i) frame();  // longer than a submenu waits to open
  EXPECT_EQ(active_window("##Menu_01"), nullptr) << "the submenu stays closed";
  EXPECT_TRUE(menu_open()) << "the File menu stays";

  gui.pointer(ImVec2(resting.x + 3, resting.y), false);
  for (int i = 0; i < 10; ++i) frame();
  EXPECT_NE(active_window("##Menu_01"), nullptr) << "the pointer moved on the entry: the submenu opens";

  press(Key::Escape);
  EXPECT_EQ(active_window("##Menu_01"), nullptr);
  press(Key::Escape);
  EXPECT_FALSE(menu_open());
  EXPECT_EQ(app->selection, std::optional<NodeId>(body)) << "Escape only closed the menus";
}

// A submenu Escape closed opens again on a click on its entry, with the
// pointer still where it rested (only resting is held, not clicks).
TEST_F(OpenMenuKeysTest, AClickOpensASubmenuEscapeClosedWithoutMovingThePointer) {
  app->settings.recent = {"/nowhere/first.kvx"};
  const struct {
    const char* menu;
    const char* entry;
  } cases[] = {{"File", "Open Recent"}, {"View", "###anti_aliasing"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    ASSERT_TRUE(open_menu(c.menu));
    ASSERT_TRUE(hover_in_list(open_menu_window(), c.entry));
    ASSERT_NE(active_window("##Menu_01"), nullptr);
    const ImVec2 resting = gui.io().MousePos;
    press(Key::Escape);
    for (int i = 0; i < 10; ++i) frame();
    ASSERT_EQ(active_window("##Menu_01"), nullptr) << "closed, and held closed while the pointer rests";

    gui.pointer(resting, true);
    frame();
    gui.pointer(resting, false);
    for (int i = 0; i < 10; ++i) frame();
    EXPECT_EQ(gui.io().MousePos.x, resting.x);
    EXPECT_NE(active_window("##Menu_01"), nullptr) << "the click opened it";
    EXPECT_TRUE(menu_open());

    press(Key::Escape);
    press(Key::Escape);
    ASSERT_FALSE(menu_open());
  }
}

}  // namespace
}  // namespace kvx
