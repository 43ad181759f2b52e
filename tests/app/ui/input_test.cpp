// The key queue: which presses a shortcut takes, and what reaches the widgets.
#include <gtest/gtest.h>

#include "app/ui/headless_gui.h"
#include "ui/input.h"

#include <string>

namespace kvx::ui {
namespace {

constexpr Modifiers NONE{};
constexpr Modifiers CTRL{true, false, false, false};
constexpr Modifiers SHIFT{false, true, false, false};
constexpr Modifiers ALT{false, false, true, false};
constexpr Modifiers CTRL_SHIFT{true, true, false, false};

struct MatchCase {
  const char* what;
  Modifiers held;
  Modifiers required;
  bool matches;
};

TEST(InputQueue, ModifierRules) {
  const MatchCase cases[] = {
      {"plain key", NONE, NONE, true},
      {"extra Shift is ignored", SHIFT, NONE, true},
      {"extra Alt is ignored", ALT, NONE, true},
      {"Ctrl held but not required", CTRL, NONE, false},
      {"Ctrl required and held", CTRL, CTRL, true},
      {"Ctrl required, not held", NONE, CTRL, false},
      {"Ctrl+Shift fits Ctrl", CTRL_SHIFT, CTRL, true},
      {"Shift required, not held", CTRL, CTRL_SHIFT, false},
  };
  for (const auto& c : cases) {
    InputQueue q;
    q.push_key(static_cast<int>(Key::W), true, false, c.held);
    EXPECT_EQ(q.consume_key(c.required, Key::W), c.matches) << c.what;
    EXPECT_EQ(q.keys.empty(), c.matches) << c.what;
  }
}

TEST(InputQueue, TakesEveryMatchingPressOnceButNoReleaseOrOtherKey) {
  InputQueue q;
  q.push_key(static_cast<int>(Key::S), true, false, CTRL);
  q.push_key(static_cast<int>(Key::S), true, true, CTRL);  // auto-repeat
  q.push_key(static_cast<int>(Key::S), false, false, CTRL);
  q.push_key(static_cast<int>(Key::D), true, false, CTRL);
  EXPECT_TRUE(q.consume_key(CTRL, Key::S));
  ASSERT_EQ(q.keys.size(), 2u);
  EXPECT_FALSE(q.keys[0].pressed);
  EXPECT_EQ(q.keys[1].key, Key::D);
  EXPECT_FALSE(q.consume_key(CTRL, Key::S));
}

TEST(InputQueue, ShiftFormTestedFirstTakesTheEventFromThePlainForm) {
  InputQueue q;
  q.push_key(static_cast<int>(Key::S), true, false, CTRL_SHIFT);
  EXPECT_TRUE(q.consume_key(CTRL_SHIFT, Key::S));
  EXPECT_FALSE(q.consume_key(CTRL, Key::S));
}

TEST(InputQueue, KeypadDigitsAreDigitKeys) {
  InputQueue q;
  q.push_key(static_cast<int>(Key::Keypad7), true, false, NONE);
  EXPECT_TRUE(q.consume_key(NONE, Key::Num7));
}

TEST(InputQueue, FeedLeavesTakenKeysOutAndKeepsAQuickReleaseForTheNextFrame) {
  test::HeadlessGui gui;
  ImGuiIO& io = gui.io();
  InputQueue q;
  q.push_key(static_cast<int>(Key::A), true, false, NONE);
  q.push_key(static_cast<int>(Key::A), false, false, NONE);  // released within the same frame
  q.push_key(static_cast<int>(Key::W), true, false, NONE);   // taken by a shortcut
  q.push_key(static_cast<int>(Key::Delete), true, false, NONE);
  q.chars.push_back('a');
  ASSERT_TRUE(q.consume_key(NONE, Key::W));
  q.feed(io);
  EXPECT_TRUE(io.KeysDown[static_cast<int>(Key::A)]);
  EXPECT_FALSE(io.KeysDown[static_cast<int>(Key::W)]);
  EXPECT_TRUE(io.KeysDown[static_cast<int>(Key::Delete)]);
  ASSERT_EQ(io.InputQueueCharacters.Size, 1);
  ASSERT_EQ(q.keys.size(), 1u);
  EXPECT_FALSE(q.keys[0].pressed);
  EXPECT_TRUE(q.chars.empty());
  q.feed(io);  // next frame: the release arrives
  EXPECT_FALSE(io.KeysDown[static_cast<int>(Key::A)]);
  EXPECT_TRUE(q.keys.empty());
}

}  // namespace
}  // namespace kvx::ui

namespace kvx::ui {
namespace {

// The shortcuts run before the layout: they must see the text field that the
// previous frame left focused.
TEST(TextFocus, AFocusedTextFieldIsSeenBetweenFrames) {
  test::HeadlessGui gui;
  std::string text = "abc";
  ImVec2 centre;
  auto layout = [&](Frame& f) {
    f.begin_gui();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::Begin("w");
    ImGui::InputText("##field", text.data(), text.size() + 1);
    ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    centre = ImVec2((a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f);
    ImGui::End();
  };
  gui.frame(layout);
  gui.frame(layout);
  EXPECT_FALSE(Frame::text_input_focused());
  gui.pointer(centre, true);
  gui.frame(layout);
  gui.pointer(centre, false);
  gui.frame(layout);
  EXPECT_TRUE(Frame::text_input_focused());
  EXPECT_FALSE(Frame::pointer_button_held());
  // Escape reaches the field (no shortcut took it) and ends the editing.
  gui.frame(layout, [](Frame& f) { f.input.push_key(static_cast<int>(Key::Escape), true, false, {}); });
  gui.frame(layout);
  EXPECT_FALSE(Frame::text_input_focused());
}

}  // namespace
}  // namespace kvx::ui
