#include "ui/input.h"

#include <algorithm>

#include <imgui.h>
#include <imgui_internal.h>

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

namespace {

bool is_modifier_key(int code) {
  return code >= static_cast<int>(Key::LeftShift) && code <= static_cast<int>(Key::RightSuper);
}

// The modifiers held after a modifier key went down or up.
Modifiers after_modifier_key(int code, bool pressed, Modifiers m) {
  switch (static_cast<Key>(code)) {
    case Key::LeftShift: case Key::RightShift: m.shift = pressed; break;
    case Key::LeftControl: case Key::RightControl: m.ctrl = pressed; break;
    case Key::LeftAlt: case Key::RightAlt: m.alt = pressed; break;
    default: m.super = pressed; break;
  }
  return m;
}

bool is_window_event(const InputEvent& e) {
  return std::holds_alternative<CloseRequest>(e) || std::holds_alternative<DroppedFiles>(e);
}

// A press that only types: the toolkit acts on its character, not on the key,
// so its key state may wait for a later frame without changing anything.
// Editing and navigation keys, and any key pressed with Ctrl, Alt or Super,
// are commands whose order against the characters and each other counts.
bool types_only(const KeyEvent& e) {
  if (e.mods.ctrl || e.mods.alt || e.mods.super) return false;
  const Key k = static_cast<Key>(e.code);
  if (k == Key::Space) return true;
  if (k >= Key::Escape && k <= Key::End) return false;
  return k != Key::KeypadEnter;
}

// Dear ImGui moves the keyboard focus that a Tab or Shift+Tab asked for at the
// start of the next frame, and the field it lands on opens then and ignores
// the characters and the editing keys of the frame in which it opens.
bool focus_moves_this_frame() {
  const ImGuiContext* g = GImGui;
  return g && (g->NavMoveSubmitted || g->NavMoveForwardToNextFrame || g->NavNextActivateId != 0);
}

}  // namespace

void InputQueue::push_key(int code, bool pressed, bool repeat, Modifiers m) {
  if (is_modifier_key(code)) m = after_modifier_key(code, pressed, m);
  events.push_back(KeyEvent{logical_key(code), code, pressed, repeat, m});
}

void InputQueue::push_char(uint32_t code_point) { events.push_back(CharEvent{code_point}); }

void InputQueue::push_pointer_move(float x, float y) { events.push_back(PointerMove{x, y}); }

void InputQueue::push_pointer_button(int button, bool pressed, float x, float y, Modifiers m,
                                     std::chrono::steady_clock::time_point at) {
  if (button < 0 || button >= POINTER_BUTTONS) return;
  events.push_back(PointerButton{button, pressed, x, y, m, at});
}

void InputQueue::push_pointer_wheel(float y, float x) { events.push_back(PointerWheel{y, x}); }

void InputQueue::push_close_request() { events.push_back(CloseRequest{}); }

void InputQueue::push_dropped_files(std::vector<std::filesystem::path> paths) {
  events.push_back(DroppedFiles{std::move(paths)});
}

std::optional<WindowEvent> InputQueue::take_window_event() {
  if (events.empty() || !is_window_event(events.front())) return std::nullopt;
  WindowEvent taken = std::holds_alternative<CloseRequest>(events.front())
                          ? WindowEvent{CloseRequest{}}
                          : WindowEvent{std::move(std::get<DroppedFiles>(events.front()))};
  events.erase(events.begin());
  plan_.emplace();  // nothing else this frame
  planned_mods_ = mods;
  return taken;
}

std::vector<KeyEvent> InputQueue::keys() const {
  std::vector<KeyEvent> out;
  for (const InputEvent& e : events)
    if (auto* k = std::get_if<KeyEvent>(&e)) out.push_back(*k);
  return out;
}

std::vector<KeyEvent> InputQueue::keys_this_frame() {
  if (!plan_) make_plan();
  std::vector<KeyEvent> out;
  for (size_t i = 0; i < plan_->size(); ++i)
    if (auto* k = std::get_if<KeyEvent>(&events[i]); k && (*plan_)[i]) out.push_back(*k);
  return out;
}

// The frame takes events in order until one it cannot show as it happened;
// that one and everything after it wait. A key's own later events may also
// wait while unrelated events go on (its release after a quick press), where
// the toolkit cannot tell the difference.
//
// In a frame that opens a field by the keyboard, what is typed after the Tab
// waits for the next frame, which the field takes: characters and editing keys
// given to the frame that opens it would be lost. Key releases still go past
// the waiting characters, so no key is seen held over a slow frame (the
// toolkit repeats such a key: a Tab would move on a second time).
void InputQueue::make_plan() {
  std::vector<uint8_t> take;
  Modifiers m = mods;
  bool depends_on_mods = false;  // characters, command keys or buttons taken
  bool command_key = false;      // an editing key or a key with Ctrl/Alt/Super went down
  bool button = false;           // a pointer button changed
  const bool focus_moves = focus_moves_this_frame();
  bool typing_waits = false;      // characters held for the next frame (focus_moves)
  uint8_t held = held_buttons_;   // buttons down before the event
  bool dragged = false;           // the pointer moved while a button was held
  bool wheel = false;             // the wheel turned where the pointer is
  // Per key: whether this frame changes it (and how), or leaves its events for later.
  constexpr uint8_t PRESSED = 1, RELEASED = 2;
  std::vector<uint8_t> changed(KEY_CODE_LIMIT, 0), waiting(KEY_CODE_LIMIT, 0);
  // Takes modifiers an event was made with, when nothing taken depends on the old ones.
  auto adopt = [&](Modifiers em) {
    if (em == m) return true;
    if (depends_on_mods) return false;
    m = em;
    return true;
  };
  for (const InputEvent& ev : events) {
    if (button) break;  // a click is laid out before anything that came after it
    if (is_window_event(ev)) break;  // it waits for a frame of its own
    bool cut = false, later = false;
    if (const auto* k = std::get_if<KeyEvent>(&ev)) {
      const bool known = k->code >= 0 && k->code < KEY_CODE_LIMIT;
      const size_t c = known ? static_cast<size_t>(k->code) : 0;
      if (typing_waits && (k->pressed || is_modifier_key(k->code))) {
        cut = true;  // after the waiting characters
      } else if (!known) {
        // never fed; taken so that it does not hold anything up
      } else if (is_modifier_key(k->code)) {
        if (changed[c] || waiting[c] || !adopt(k->mods)) cut = true;
        else changed[c] = k->pressed ? PRESSED : RELEASED;
      } else if (k->pressed && k->repeat && changed[c] != RELEASED && !waiting[c]) {
        // the key is down already: nothing changes for the toolkit
      } else if (k->pressed && !types_only(*k)) {
        if (focus_moves || command_key || changed[c] || waiting[c] || !adopt(k->mods)) cut = true;
        else changed[c] = PRESSED, command_key = depends_on_mods = true;
      } else if (changed[c] || waiting[c]) {
        later = true;
        waiting[c] = 1;
      } else {
        changed[c] = k->pressed ? PRESSED : RELEASED;
      }
    } else if (std::holds_alternative<CharEvent>(ev)) {
      // The toolkit types the characters before it looks at the keys.
      if (command_key) cut = true;
      else if (focus_moves) later = typing_waits = true;
      else depends_on_mods = true;
    } else if (typing_waits) {
      cut = true;  // the pointer after the waiting characters
    } else if (std::holds_alternative<PointerMove>(ev)) {
      // The toolkit turns the wheel at the frame's last pointer position.
      if (wheel) cut = true;
      else if (held) dragged = true;
    } else if (std::holds_alternative<PointerWheel>(ev)) {
      wheel = true;
    } else if (const auto* b = std::get_if<PointerButton>(&ev)) {
      // A release after a move while held waits, so the move is seen held.
      if (dragged || depends_on_mods || !adopt(b->mods)) cut = true;
      else button = true;
    }
    if (cut) break;
    take.push_back(later ? 0 : 1);
  }
  plan_ = std::move(take);
  planned_mods_ = m;
}

static bool fits(Modifiers required, Modifiers held) {
  if (required.ctrl != held.ctrl) return false;
  if (required.shift && !held.shift) return false;
  if (required.alt && !held.alt) return false;
  if (required.super && !held.super) return false;
  return true;
}

bool InputQueue::consume_key(Modifiers required, Key key) {
  if (!plan_) make_plan();
  const std::vector<uint8_t>& plan = *plan_;
  std::vector<InputEvent> kept;
  std::vector<uint8_t> kept_plan;
  bool any = false;
  for (size_t i = 0; i < events.size(); ++i) {
    const auto* k = std::get_if<KeyEvent>(&events[i]);
    const bool this_frame = i < plan.size() && plan[i];
    if (this_frame && k && k->pressed && !k->typed && k->key == key && fits(required, k->mods)) {
      any = true;
      continue;
    }
    if (i < plan.size()) kept_plan.push_back(plan[i]);
    kept.push_back(std::move(events[i]));
  }
  events = std::move(kept);
  plan_ = std::move(kept_plan);
  return any;
}

void InputQueue::mark_typed() {
  if (!plan_) make_plan();
  const std::vector<uint8_t>& plan = *plan_;
  size_t end = plan.size();
  while (end > 0 && !plan[end - 1]) --end;
  for (size_t i = 0; i < end; ++i)
    if (auto* k = std::get_if<KeyEvent>(&events[i])) k->typed = true;
}

void InputQueue::feed(ImGuiIO& io) {
  if (!plan_) make_plan();
  const std::vector<uint8_t> plan = std::move(*plan_);
  plan_.reset();
  mods = planned_mods_;
  io.KeyCtrl = mods.ctrl;
  io.KeyShift = mods.shift;
  io.KeyAlt = mods.alt;
  io.KeySuper = mods.super;
  std::vector<InputEvent> rest;
  for (size_t i = 0; i < events.size(); ++i) {
    InputEvent& ev = events[i];
    if (i >= plan.size() || !plan[i]) {
      rest.push_back(std::move(ev));
      continue;
    }
    if (const auto* k = std::get_if<KeyEvent>(&ev)) {
      if (k->code >= 0 && k->code < KEY_CODE_LIMIT) io.KeysDown[k->code] = k->pressed;
    } else if (const auto* c = std::get_if<CharEvent>(&ev)) {
      io.AddInputCharacter(c->code_point);
    } else if (const auto* p = std::get_if<PointerMove>(&ev)) {
      io.MousePos = ImVec2(p->x, p->y);
    } else if (const auto* w = std::get_if<PointerWheel>(&ev)) {
      io.MouseWheel += w->y;
      io.MouseWheelH += w->x;
    } else if (const auto* b = std::get_if<PointerButton>(&ev)) {
      io.MousePos = ImVec2(b->x, b->y);
      io.MouseDown[b->button] = b->pressed;
      const uint8_t bit = static_cast<uint8_t>(1u << b->button);
      held_buttons_ = b->pressed ? (held_buttons_ | bit) : (held_buttons_ & ~bit);
      if (b->pressed) {
        // The toolkit compares its own clock at the two clicks; set the first
        // click's time so that the gap it sees is the gap between the presses.
        std::optional<std::chrono::steady_clock::time_point>& last = last_press_[static_cast<size_t>(b->button)];
        if (last && GImGui) {
          const double gap = std::chrono::duration<double>(b->at - *last).count();
          io.MouseClickedTime[b->button] = GImGui->Time + static_cast<double>(io.DeltaTime) - gap;
        }
        last = b->at;
      }
    }
  }
  events = std::move(rest);
}

}  // namespace kvx::ui
