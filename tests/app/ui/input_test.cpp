// The key queue: which presses a shortcut takes, and what reaches the widgets.
#include <gtest/gtest.h>

#include "app/ui/headless_gui.h"
#include "support/key_modifiers.h"
#include "ui/input.h"

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace kvx::ui {
namespace {


// One row of the modifier table: the modifiers held with the press, the modifiers the shortcut
// asks for, and whether consume_key should take the press.
struct MatchCase {
  const char* what;
  Modifiers held;
  Modifiers required;
  bool matches;
};

TEST(InputQueue, ModifierRules) {
  // Extra Shift or Alt is ignored, but Ctrl must agree: held without being required fails, and
  // required without being held fails. Every required modifier must also be held.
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
    // A match removes the press from the queue, and a miss leaves it there for the widgets.
    EXPECT_EQ(q.keys().empty(), c.matches) << c.what;
  }
}

TEST(InputQueue, TakesEveryMatchingPressOnceButNoReleaseOrOtherKey) {
  InputQueue q;
  q.push_key(static_cast<int>(Key::S), true, false, CTRL);
  q.push_key(static_cast<int>(Key::S), true, true, CTRL);  // auto-repeat
  q.push_key(static_cast<int>(Key::S), false, false, CTRL);
  q.push_key(static_cast<int>(Key::D), true, false, CTRL);
  // One call takes both the first press and its auto-repeat. The release and the other key stay
  // behind, in their order.
  EXPECT_TRUE(q.consume_key(CTRL, Key::S));
  ASSERT_EQ(q.keys().size(), 2u);
  EXPECT_FALSE(q.keys()[0].pressed);
  EXPECT_EQ(q.keys()[1].key, Key::D);
  // No matching press is left, so a second call takes nothing.
  EXPECT_FALSE(q.consume_key(CTRL, Key::S));
}

// Ctrl fits a Ctrl+Shift press, so the Shift form has to be tested first, or the plain rule would
// take it.
TEST(InputQueue, ShiftFormTestedFirstTakesTheEventFromThePlainForm) {
  InputQueue q;
  q.push_key(static_cast<int>(Key::S), true, false, CTRL_SHIFT);
  EXPECT_TRUE(q.consume_key(CTRL_SHIFT, Key::S));
  EXPECT_FALSE(q.consume_key(CTRL, Key::S));
}

// A Keypad 7 press answers a request for the top-row 7.
TEST(InputQueue, KeypadDigitsAreDigitKeys) {
  InputQueue q;
  q.push_key(static_cast<int>(Key::Keypad7), true, false, NONE);
  EXPECT_TRUE(q.consume_key(NONE, Key::Num7));
}

// What each frame hands to the toolkit when a burst of input arrives within
// one (slow) frame: one line per frame, in the form the toolkit sees it.
std::string frame_view(ImGuiIO& io, const InputQueue& q, size_t chars_before) {
  // Writes the toolkit's view of one frame as tokens in this order: Ctrl, held keys out of A, B,
  // Backspace and Left Ctrl, the characters added this frame, the button, pointer x and the wheel.
  std::string s;
  if (io.KeyCtrl) s += "ctrl ";
  for (int k : {static_cast<int>(Key::A), static_cast<int>(Key::B), static_cast<int>(Key::Backspace),
                static_cast<int>(Key::LeftControl)})
    if (io.KeysDown[k]) s += k == static_cast<int>(Key::Backspace) ? "bksp " : k == static_cast<int>(Key::LeftControl) ? "lctrl " : std::string(1, static_cast<char>(k)) + " ";
  // Only characters added since this frame's feed are listed, since earlier ones can still sit in
  // io's queue.
  for (int i = static_cast<int>(chars_before); i < io.InputQueueCharacters.Size; ++i)
    s += "'" + std::string(1, static_cast<char>(io.InputQueueCharacters[i])) + "' ";
  if (io.MouseDown[0]) s += "down ";
  // A position at or below -1e30 is the toolkit's mark for no pointer, so @ appears only after a
  // position was fed.
  if (io.MousePos.x > -1e30f) s += "@" + std::to_string(static_cast<int>(io.MousePos.x)) + " ";
  if (io.MouseWheel != 0) s += "wheel " + std::to_string(static_cast<int>(io.MouseWheel)) + " ";
  (void)q;
  if (!s.empty()) s.pop_back();
  return s;
}

TEST(InputQueue, ABurstWithinOneFrameIsShownInOrderOverTheNextFrames) {
  using Clock = std::chrono::steady_clock;
  const auto t0 = Clock::now();
  constexpr int A = static_cast<int>(Key::A), B = static_cast<int>(Key::B), BKSP = static_cast<int>(Key::Backspace),
                LCTRL = static_cast<int>(Key::LeftControl);
  struct Case {
    const char* what;
    std::function<void(InputQueue&)> burst;
    std::vector<std::string> frames;  // what each frame shows
  };
  const Case cases[] = {
      {"quick typing: the keys' releases wait, the characters do not",
       [](InputQueue& q) {
         // Both presses and both characters reach the first frame, while the two releases wait for
         // the second, which then shows no held key.
         q.push_key(A, true, false, NONE), q.push_char('a'), q.push_key(A, false, false, NONE);
         q.push_key(B, true, false, NONE), q.push_char('b'), q.push_key(B, false, false, NONE);
       },
       {"A B 'a' 'b'", ""}},
      {"Ctrl+A released before the frame: A is seen with Ctrl held",
       [](InputQueue& q) {
         // The first frame ends before A's release, so Ctrl, A and Left Ctrl are seen held
         // together, and B waits a frame.
         q.push_key(LCTRL, true, false, NONE), q.push_key(A, true, false, CTRL);
         q.push_key(A, false, false, CTRL), q.push_key(LCTRL, false, false, CTRL);
         q.push_key(B, true, false, NONE), q.push_char('b'), q.push_key(B, false, false, NONE);
       },
       {"ctrl A lctrl", "B 'b'", ""}},
      {"a character typed after an editing key comes after it",
       [](InputQueue& q) {
         // 'a' shares a frame with the Backspace press, and 'b' comes after the release in the
         // next frame.
         q.push_char('a'), q.push_key(BKSP, true, false, NONE), q.push_key(BKSP, false, false, NONE);
         q.push_char('b');
       },
       {"bksp 'a'", "'b'", ""}},
      {"a click: down in one frame, up in the next, where it happened",
       [&](InputQueue& q) {
         q.push_pointer_move(10, 10);
         // Down and up at one spot are split over two frames so that the toolkit sees a click, and
         // the move to 300 waits for a third frame.
         q.push_pointer_button(0, true, 20, 5, NONE, t0), q.push_pointer_button(0, false, 20, 5, NONE, t0);
         q.push_pointer_move(300, 5);
       },
       {"down @20", "@20", "@300"}},
      {"a short drag: pressed at the start, moved while held, released at the end",
       [&](InputQueue& q) {
         // The press frame shows 20, and the moves while held are gathered into one frame ending
         // at 60, before the release.
         q.push_pointer_button(0, true, 20, 5, NONE, t0), q.push_pointer_move(40, 5);
         q.push_pointer_move(60, 5), q.push_pointer_button(0, false, 60, 5, NONE, t0);
       },
       {"down @20", "down @60", "@60"}},
      {"typing, then a click: the characters go to the field that had the keyboard",
       [&](InputQueue& q) {
         // The click ends the frame of 'a'. No release was pushed, so the button stays down when
         // 'b' arrives.
         q.push_char('a'), q.push_pointer_button(0, true, 20, 5, NONE, t0), q.push_char('b');
       },
       {"'a'", "down @20", "'b' down @20"}},
      {"the wheel turns where the pointer was, and after the click before it",
       [&](InputQueue& q) {
         q.push_pointer_move(10, 5), q.push_pointer_wheel(1), q.push_pointer_move(300, 5);
         q.push_pointer_button(0, true, 300, 5, NONE, t0), q.push_pointer_button(0, false, 300, 5, NONE, t0);
         // Each wheel turn keeps the pointer position that came before it, so -2 lands at 300
         // after the click.
         q.push_pointer_wheel(-2);
       },
       {"@10 wheel 1", "down @300", "@300", "@300 wheel -2"}},
      {"a close request or a drop waits for the input before it and is a frame of its own",
       [](InputQueue& q) {
         // Each window event gets a frame to itself, between the characters around it.
         q.push_char('a'), q.push_close_request(), q.push_char('b');
         q.push_dropped_files({"one.kvx", "two.kvx"}), q.push_char('c');
       },
       {"'a'", "close", "'b'", "drop one.kvx two.kvx", "'c'"}},
  };
  for (const Case& c : cases) {
    test::HeadlessGui gui;
    ImGuiIO& io = gui.io();
    InputQueue q;
    c.burst(q);
    std::vector<std::string> seen;
    for (size_t i = 0; i < c.frames.size(); ++i) {
      // io keeps its character queue across these feeds, so its size is noted before each feed.
      const int chars_before = io.InputQueueCharacters.Size;
      // The wheel is reset for each frame; otherwise a turn would show again in later frames.
      io.MouseWheel = 0;
      std::string window_event;
      // The window event is taken before the feed, as HeadlessGui::frame does, and it labels that
      // frame.
      if (std::optional<WindowEvent> e = q.take_window_event()) {
        window_event = "close";
        if (const auto* d = std::get_if<DroppedFiles>(&*e)) {
          window_event = "drop";
          for (const auto& p : d->paths) window_event += " " + p.string();
        }
      }
      // Moves the next frame's share of the queue into io.
      q.feed(io);
      const std::string shown = frame_view(io, q, static_cast<size_t>(chars_before));
      seen.push_back(window_event.empty() ? shown : shown.empty() ? window_event : window_event + " " + shown);
    }
    EXPECT_EQ(seen, c.frames) << c.what;
    // Every case ends with the queue drained, so the listed frames account for the whole burst.
    EXPECT_TRUE(q.empty()) << c.what;
  }
}

// A shortcut sees only the presses of the frame that takes them, so a key
// typed before it reaches the widgets first.
TEST(InputQueue, ShortcutsSeeOnlyWhatTheFrameTakes) {
  InputQueue q;
  q.push_key(static_cast<int>(Key::X), true, false, NONE);
  q.push_char('x');
  q.push_key(static_cast<int>(Key::LeftControl), true, false, NONE);
  q.push_key(static_cast<int>(Key::G), true, false, CTRL);
  EXPECT_FALSE(q.consume_key(CTRL, Key::G));  // the 'x' comes first
  test::HeadlessGui gui;
  q.feed(gui.io());
  // The first feed stops once X and 'x' are in, before Left Ctrl, so Ctrl is not yet held there.
  EXPECT_EQ(gui.io().InputQueueCharacters.Size, 1);
  EXPECT_FALSE(gui.io().KeyCtrl);
  EXPECT_TRUE(q.consume_key(CTRL, Key::G));  // the next frame
  q.feed(gui.io());
  EXPECT_TRUE(gui.io().KeyCtrl);
}

// A field holds the keyboard in the first frame: "00" typed and Enter, then
// 0 again, all within that frame. The second 0's press waits behind its
// release and reaches the input after the Enter that ended the edit; it was
// typed into the field, so no later frame takes it. The 0 pressed after the
// Enter was not, and a later frame takes it.
TEST(InputQueue, PressesTypedWhileAFieldHeldTheKeyboardAreNeverShortcuts) {
  constexpr int ZERO = static_cast<int>(Key::Num0), ENTER = static_cast<int>(Key::Enter);
  InputQueue q;
  for (int i = 0; i < 2; ++i) q.push_key(ZERO, true, false, NONE), q.push_char('0'), q.push_key(ZERO, false, false, NONE);
  q.push_key(ENTER, true, false, NONE), q.push_key(ENTER, false, false, NONE);
  q.push_key(ZERO, true, false, NONE), q.push_key(ZERO, false, false, NONE);
  test::HeadlessGui gui;
  q.mark_typed();  // the first frame: the field holds the keyboard
  // Once the frame is marked typed, none of its presses are offered to shortcuts.
  EXPECT_FALSE(q.consume_key(NONE, Key::Num0));
  q.feed(gui.io());
  int shortcuts = 0;
  // Eight frames are more than enough to drain this queue.
  for (int frame = 0; frame < 8 && !q.empty(); ++frame) {
    shortcuts += q.consume_key(NONE, Key::Num0) ? 1 : 0;
    q.feed(gui.io());
  }
  EXPECT_TRUE(q.empty());
  // Only the press after Enter counts as a shortcut.
  EXPECT_EQ(shortcuts, 1);
}

}  // namespace
}  // namespace kvx::ui

namespace kvx::ui {
namespace {

// The shortcuts run before the layout: they must see the text field that the
// previous frame left focused.
TEST(TextFocus, AFocusedTextFieldIsSeenBetweenFrames) {
  // Focus is read through static calls after a frame has ended, the way the shortcuts read it
  // before the next layout.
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
  // Two frames let the field get its rectangle before it is clicked.
  gui.frame(layout);
  EXPECT_FALSE(Frame::text_input_focused());
  gui.pointer(centre, true);
  // The press and the release come in separate frames, which gives the field the keyboard.
  gui.frame(layout);
  gui.pointer(centre, false);
  gui.frame(layout);
  EXPECT_TRUE(Frame::text_input_focused());
  EXPECT_FALSE(Frame::pointer_button_held());
  // Escape reaches the field (no shortcut took it) and ends the editing.
  gui.frame(layout, [](Frame& f) { f.input.push_key(static_cast<int>(Key::Escape), true, false, {}); });
  // Escape is fed in one frame, and the field's loss of focus is checked after one more.
  gui.frame(layout);
  EXPECT_FALSE(Frame::text_input_focused());
}

}  // namespace
}  // namespace kvx::ui
