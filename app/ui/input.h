#pragma once
// The input of one frame as plain records. The shell collects the events in
// the order they happened; shortcuts take theirs out before any widget is laid
// out, and the rest is handed to Dear ImGui when the frame's layout begins.
//
// Dear ImGui 1.86 sees the input as states (keys and buttons down, one pointer
// position, one set of modifiers per frame) plus the typed characters, so a
// frame can take only so much of what arrived: a key or button going down and
// up again, a click and the move after it, a Ctrl released after the key it
// modified, a character typed after an editing key, or after a Tab before the
// field it moves to has opened. The queue hands over the longest run of events
// that a frame shows as they happened and keeps the rest for the next frames,
// so nothing is lost or reordered however slow a frame is.
//
// The wheel, dropped files and the close request wait in the same queue: a
// close acts only once everything that came before it has been handed over,
// so what was typed first is in the document it judges.
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <variant>
#include <vector>

struct ImGuiIO;

namespace kvx::ui {

// Key codes are GLFW's (so the shell passes them through unchanged); only the
// keys the program names are listed, any other code still travels as a number.
enum class Key : int {
  Space = 32,
  Num0 = 48, Num1, Num2, Num3, Num4, Num5, Num6, Num7, Num8, Num9,
  A = 65, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
  Escape = 256, Enter, Tab, Backspace, Insert, Delete, Right, Left, Down, Up, PageUp, PageDown, Home, End,
  F1 = 290, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
  Keypad0 = 320, Keypad1, Keypad2, Keypad3, Keypad4, Keypad5, Keypad6, Keypad7, Keypad8, Keypad9,
  KeypadEnter = 335,
  LeftShift = 340, LeftControl, LeftAlt, LeftSuper, RightShift, RightControl, RightAlt, RightSuper,
};
constexpr int KEY_CODE_LIMIT = 512;  // Dear ImGui 1.86 keeps 512 key states
constexpr int POINTER_BUTTONS = 5;

struct Modifiers {
  bool ctrl = false, shift = false, alt = false, super = false;
  bool operator==(const Modifiers&) const = default;
};

struct KeyEvent {
  Key key = Key::Space;  // the digit key for a keypad digit
  int code = 0;          // the key as the keyboard sent it (fed to the widgets)
  bool pressed = true;   // false for a release; an auto-repeat counts as a press
  bool repeat = false;
  Modifiers mods;        // held with the event; for a modifier key, held after it
  bool typed = false;    // typed while a field or popup held the keyboard: never a shortcut
};

struct CharEvent {
  uint32_t code_point = 0;
};

// Pointer positions are in points; a position outside the window is
// NO_POINTER (the pointer left it).
constexpr float NO_POINTER = -3.4028235e38f;
struct PointerMove {
  float x = NO_POINTER, y = NO_POINTER;
};

struct PointerButton {
  int button = 0;  // 0 primary, 1 secondary, 2 middle, 3 and 4 extra
  bool pressed = true;
  float x = NO_POINTER, y = NO_POINTER;  // where the pointer was
  Modifiers mods;
  std::chrono::steady_clock::time_point at{};  // when it happened (double-clicks)
};

// Notches turned, vertical and horizontal; the pointer's place is where the
// moves before it left it.
struct PointerWheel {
  float y = 0, x = 0;
};

// The window was asked to close (its close button, the window manager).
struct CloseRequest {};

// Files dropped onto the window, in the order given.
struct DroppedFiles {
  std::vector<std::filesystem::path> paths;
};

using InputEvent = std::variant<KeyEvent, CharEvent, PointerMove, PointerButton, PointerWheel, CloseRequest,
                                DroppedFiles>;
// A close request or dropped files: what the application handles before the
// layout of the frame that takes it.
using WindowEvent = std::variant<CloseRequest, DroppedFiles>;

// Points Dear ImGui's navigation keys at these codes (the GLFW backend does the
// same; a window-less context needs it too).
void set_key_map(ImGuiIO& io);

// The same key as the shortcuts see it: keypad digits count as digit keys.
Key logical_key(int code);

class InputQueue {
 public:
  std::vector<InputEvent> events;  // in arrival order; what no frame has taken yet
  // The modifiers held when the frame begins; after feed(), the ones the frame
  // was laid out with. The shell carries it from frame to frame.
  Modifiers mods;

  void push_key(int code, bool pressed, bool repeat, Modifiers m);
  void push_char(uint32_t code_point);
  void push_pointer_move(float x, float y);
  void push_pointer_button(int button, bool pressed, float x, float y, Modifiers m,
                           std::chrono::steady_clock::time_point at);
  void push_pointer_wheel(float y, float x = 0);
  void push_close_request();
  void push_dropped_files(std::vector<std::filesystem::path> paths);

  // A window event is a frame of its own, taken once everything that came
  // before it has been: when the queue starts with one, it is removed and
  // answered, and this frame takes no other event.
  std::optional<WindowEvent> take_window_event();

  // The key events that are left, in order, and those of them this frame
  // hands to the widgets.
  std::vector<KeyEvent> keys() const;
  std::vector<KeyEvent> keys_this_frame();
  bool empty() const { return events.empty(); }

  // Removes every press of `key` this frame takes whose modifiers fit: the
  // required ones are held, extra Shift and Alt are ignored, and Ctrl held
  // without being required never fits. True when at least one press was
  // removed. Presses that wait for a later frame are left for that frame.
  bool consume_key(Modifiers required, Key key);

  // A field or popup holds the keyboard this frame: the key events the frame
  // takes were typed there, and so were those before the last of them that
  // wait for a later frame (a key pressed again before its release was shown
  // goes to the toolkit a frame or two after its character). consume_key
  // never takes them, in this frame or a later one, whoever holds the
  // keyboard by then.
  void mark_typed();

  // Hands this frame's events to Dear ImGui (key and button states, pointer
  // position, modifiers, characters) and keeps the rest for the next frame.
  // Pointer state is only touched by pointer events, so a caller may also set
  // it directly.
  void feed(ImGuiIO& io);

 private:
  // Which events of the first plan_->size() this frame takes (1) or leaves
  // for a later frame (0); worked out once per frame, on first use.
  std::optional<std::vector<uint8_t>> plan_;
  Modifiers planned_mods_;
  // When each button was last pressed: a double-click is told by the time
  // between the presses, not by the time between the frames that show them.
  std::array<std::optional<std::chrono::steady_clock::time_point>, POINTER_BUTTONS> last_press_;

  uint8_t held_buttons_ = 0;  // pointer buttons down, as fed

  void make_plan();
};

}  // namespace kvx::ui
