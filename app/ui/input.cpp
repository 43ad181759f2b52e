#include "ui/input.h"

#include <algorithm>

#include <imgui.h>

namespace kvx::ui {

void set_key_map(ImGuiIO& io) {
  auto k = [](Key key) { return static_cast<int>(key); };
  io.KeyMap[ImGuiKey_Tab] = k(Key::Tab);
  io.KeyMap[ImGuiKey_LeftArrow] = k(Key::Left);
  io.KeyMap[ImGuiKey_RightArrow] = k(Key::Right);
  io.KeyMap[ImGuiKey_UpArrow] = k(Key::Up);
  io.KeyMap[ImGuiKey_DownArrow] = k(Key::Down);
  io.KeyMap[ImGuiKey_PageUp] = k(Key::PageUp);
  io.KeyMap[ImGuiKey_PageDown] = k(Key::PageDown);
  io.KeyMap[ImGuiKey_Home] = k(Key::Home);
  io.KeyMap[ImGuiKey_End] = k(Key::End);
  io.KeyMap[ImGuiKey_Insert] = k(Key::Insert);
  io.KeyMap[ImGuiKey_Delete] = k(Key::Delete);
  io.KeyMap[ImGuiKey_Backspace] = k(Key::Backspace);
  io.KeyMap[ImGuiKey_Space] = k(Key::Space);
  io.KeyMap[ImGuiKey_Enter] = k(Key::Enter);
  io.KeyMap[ImGuiKey_Escape] = k(Key::Escape);
  io.KeyMap[ImGuiKey_KeyPadEnter] = k(Key::KeypadEnter);
  io.KeyMap[ImGuiKey_A] = k(Key::A);
  io.KeyMap[ImGuiKey_C] = k(Key::C);
  io.KeyMap[ImGuiKey_V] = k(Key::V);
  io.KeyMap[ImGuiKey_X] = k(Key::X);
  io.KeyMap[ImGuiKey_Y] = k(Key::Y);
  io.KeyMap[ImGuiKey_Z] = k(Key::Z);
}

Key logical_key(int code) {
  if (code >= static_cast<int>(Key::Keypad0) && code <= static_cast<int>(Key::Keypad9))
    return static_cast<Key>(static_cast<int>(Key::Num0) + (code - static_cast<int>(Key::Keypad0)));
  return static_cast<Key>(code);
}

void InputQueue::push_key(int code, bool pressed, bool repeat, Modifiers m) {
  keys.push_back(KeyEvent{logical_key(code), code, pressed, repeat, m});
}

static bool fits(Modifiers required, Modifiers held) {
  if (required.ctrl != held.ctrl) return false;
  if (required.shift && !held.shift) return false;
  if (required.alt && !held.alt) return false;
  if (required.super && !held.super) return false;
  return true;
}

bool InputQueue::consume_key(Modifiers required, Key key) {
  auto matches = [&](const KeyEvent& e) { return e.pressed && e.key == key && fits(required, e.mods); };
  auto it = std::remove_if(keys.begin(), keys.end(), matches);
  bool any = it != keys.end();
  keys.erase(it, keys.end());
  return any;
}

void InputQueue::feed(ImGuiIO& io) {
  std::vector<KeyEvent> later;
  std::vector<bool> pressed_now(KEY_CODE_LIMIT, false), deferred(KEY_CODE_LIMIT, false);
  for (const KeyEvent& e : keys) {
    if (e.code < 0 || e.code >= KEY_CODE_LIMIT) continue;
    size_t k = static_cast<size_t>(e.code);
    if (deferred[k] || (!e.pressed && pressed_now[k])) {
      deferred[k] = true;
      later.push_back(e);
      continue;
    }
    io.KeysDown[k] = e.pressed;
    if (e.pressed) pressed_now[k] = true;
  }
  io.KeyCtrl = mods.ctrl;
  io.KeyShift = mods.shift;
  io.KeyAlt = mods.alt;
  io.KeySuper = mods.super;
  for (uint32_t c : chars) io.AddInputCharacter(c);
  chars.clear();
  keys = std::move(later);
}

}  // namespace kvx::ui
