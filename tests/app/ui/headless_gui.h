#pragma once
// A Dear ImGui context without a window or renderer: frames are laid out and
// ended, never drawn. Pointer input is set by hand.
#include <imgui.h>
#include <imgui_internal.h>

#include <functional>

#include "ui/frame.h"
#include "ui/input.h"

namespace kvx::test {

class HeadlessGui {
 public:
  ui::PanelMemory panels;
  ui::HeadlessTextures textures;

  explicit HeadlessGui(ImVec2 display = ImVec2(1600, 960)) {
    ctx_ = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = display;
    io.DeltaTime = 1.0f / 60.0f;
    ui::set_key_map(io);
    io.Fonts->AddFontDefault();
    unsigned char* px = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsAlpha8(&px, &w, &h);
  }
  ~HeadlessGui() { ImGui::DestroyContext(ctx_); }
  HeadlessGui(const HeadlessGui&) = delete;
  HeadlessGui& operator=(const HeadlessGui&) = delete;

  ImGuiIO& io() { return ImGui::GetIO(); }

  // One frame: `fill` prepares the frame's input, `body` is the application's
  // update (it begins the layout itself, or the frame does).
  void frame(const std::function<void(ui::Frame&)>& body, const std::function<void(ui::Frame&)>& fill = {}) {
    last_ = ui::Frame{};
    // What the last frame could not take comes first, as the shell does it;
    // the held modifiers are what each frame's fill says.
    last_.input = carry_;
    last_.input.mods = {};
    last_.panels = &panels;
    last_.textures = &textures.service();
    last_.frame_seconds = io().DeltaTime;
    if (fill) fill(last_);
    last_.take_window_event();
    body(last_);
    last_.end_gui();
    carry_ = last_.input;
  }
  // Drops what earlier frames left unread.
  void forget_input() { carry_ = ui::InputQueue{}; }
  bool input_pending() const { return !carry_.empty(); }
  ui::Frame& last() { return last_; }

  // Pointer at a point, with the primary button up or down, for one frame each.
  void pointer(ImVec2 at, bool down) {
    io().MousePos = at;
    io().MouseDown[0] = down;
  }

  static ImGuiWindow* window(const char* name) { return ImGui::FindWindowByName(name); }
  static ImRect rect_of(const char* name) {
    ImGuiWindow* w = window(name);
    return w ? w->Rect() : ImRect();
  }

 private:
  ImGuiContext* ctx_ = nullptr;
  ui::Frame last_;
  ui::InputQueue carry_;
};

}  // namespace kvx::test
