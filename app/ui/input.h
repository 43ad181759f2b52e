#pragma once
// The keyboard input of one frame as plain records. The shell collects the
// events; shortcuts take theirs out before any widget is laid out, and what is
// left is handed to Dear ImGui when the frame's layout begins.
#include <cstdint>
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

struct Modifiers {
  bool ctrl = false, shift = false, alt = false, super = false;
};

struct KeyEvent {
  Key key = Key::Space;  // the digit key for a keypad digit
  int code = 0;          // the key as the keyboard sent it (fed to the widgets)
  bool pressed = true;   // false for a release; an auto-repeat counts as a press
  bool repeat = false;
  Modifiers mods;        // held when the event happened
};

// Points Dear ImGui's navigation keys at these codes (the GLFW backend does the
// same; a window-less context needs it too).
void set_key_map(ImGuiIO& io);

// The same key as the shortcuts see it: keypad digits count as digit keys.
Key logical_key(int code);

struct InputQueue {
  std::vector<KeyEvent> keys;      // in arrival order
  std::vector<uint32_t> chars;     // typed characters, in arrival order
  Modifiers mods;                  // held now

  void push_key(int code, bool pressed, bool repeat, Modifiers m);

  // Removes every press of `key` whose modifiers fit: the required ones are
  // held, extra Shift and Alt are ignored, and Ctrl held without being required
  // never fits. True when at least one press was removed.
  bool consume_key(Modifiers required, Key key);

  // Hands the remaining events to Dear ImGui's key state. A key pressed and
  // released within the same batch would never be seen as down, so its release
  // (and what follows for that key) is left in the queue for the next frame;
  // everything else is removed.
  void feed(ImGuiIO& io);
};

}  // namespace kvx::ui
