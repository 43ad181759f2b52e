#pragma once
// Panel contents laid out in one fixed window of a headless GUI, with pointer
// gestures that span the frames Dear ImGui needs, and the widget text of each
// frame captured through its log.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "app/ui/headless_gui.h"

namespace kvx::test {

class PanelGui {
 public:
  HeadlessGui gui;
  ImVec2 origin{20, 30};
  ImVec2 size{300, 900};
  ImVec2 padding{0, 0};
  float content_right = 0;  // right edge of the window's content region
  // Text the widgets of the window wrote in the last frame. Dear ImGui stops
  // the log when any other window (a menu, a hover text) ends, so what those
  // hold is not in it.
  std::string log;

  // One frame with `body` laid out in the window "panel".
  void frame(const std::function<void()>& body) {
    gui.frame([&](ui::Frame& f) {
      f.begin_gui();
      ImGui::SetNextWindowPos(origin);
      ImGui::SetNextWindowSize(size);
      ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, padding);
      ImGui::Begin("panel", nullptr,
                   ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove);
      ImGui::PopStyleVar();
      content_right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
      GImGui->LogBuffer.clear();
      ImGui::LogToBuffer();
      body();
      log = GImGui->LogBuffer.c_str();
      ImGui::LogFinish();
      ImGui::End();
    });
  }

  bool logged(const std::string& text) const { return log.find(text) != std::string::npos; }
};

// The pointer gestures, each ending with the pointer still and the buttons up.
// `frame` runs one frame of whatever the test lays out.
struct Pointer {
  HeadlessGui& gui;
  std::function<void()> frame;

  void move(ImVec2 p) {
    gui.io().MousePos = p;
    frame();
  }
  void button(int b, bool down) {
    gui.io().MouseDown[b] = down;
    frame();
  }
  void click(ImVec2 p, int b = 0) {
    move(p);
    button(b, true);
    button(b, false);
  }
  // Long enough that the next click is not the second of a double click.
  void pause() {
    const float dt = gui.io().DeltaTime;
    gui.io().DeltaTime = 1.0f;
    frame();
    gui.io().DeltaTime = dt;
  }
  void double_click(ImVec2 p) {
    click(p);
    button(0, true);
    button(0, false);
  }
  // Press at `from`, move past the drag threshold, hover `to` and release there.
  void drag(ImVec2 from, ImVec2 to) {
    move(from);
    button(0, true);
    gui.io().MousePos = ImVec2(from.x + 12, from.y + 1);
    frame();
    gui.io().MousePos = to;
    frame();
    frame();
    button(0, false);
    frame();
  }
};

}  // namespace kvx::test
