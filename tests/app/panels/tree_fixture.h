#pragma once
// The scene tree laid out alone in a headless GUI at a known place, with the
// actions it asks for collected across frames.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "app/panels/describe_action.h"
#include "app/panels/tree_gui.h"
#include "app/shell/shell_fixture.h"
#include "panels/scene_tree.h"

namespace kvx::test {

using Seq = std::vector<std::string>;

// Lines of logged widget text, without indentation and empty lines.
inline std::vector<std::string> log_lines(const std::string& log) {
  std::vector<std::string> out;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    line.erase(0, line.find_first_not_of(' '));
    if (!line.empty()) out.push_back(line);
  }
  return out;
}

// The tree laid out at a known place: rows start at the window's top-left
// corner, full width, 22 points each.
class TreeTest : public ::testing::Test {
 protected:
  test::PanelGui panel;
  test::Pointer pointer{panel.gui, [this] { frame(); }};
  Document doc;
  std::optional<NodeId> selection;
  std::vector<Action> actions;  // everything the tree asked for since the last take()

  void SetUp() override { frame(); }
  void frame() {
    panel.frame([&] {
      OutlinerState state{selection, {}};
      scene_outliner_ui(doc, state);
      actions.insert(actions.end(), state.actions.begin(), state.actions.end());
    });
  }
  Seq take() {
    Seq s = describe(actions);
    actions.clear();
    return s;
  }

  float left() const { return panel.origin.x; }
  float right() const { return panel.content_right; }
  // A point on row `row` (counted from 0), `dx` from the left edge (negative:
  // from the right edge), at fraction `t` of its height.
  ImVec2 at(size_t row, float dx, float t = 0.5f) const {
    return ImVec2(dx >= 0 ? left() + dx : right() + dx, panel.origin.y + TREE_ROW_HEIGHT * (row + t));
  }
  // The x offset from the left edge of a point `dx` into a row's contents at a depth.
  static float in_row(size_t depth, float dx) { return 4.0f + TREE_INDENT * depth + dx; }

  // The entries of the open popup menu, top to bottom, found by moving the
  // pointer down through it; `labels` are the entries it may hold.
  Seq menu_entries(const Seq& labels) {
    Seq out;
    if (GImGui->OpenPopupStack.Size == 0) return out;
    ImGuiWindow* menu = GImGui->OpenPopupStack.back().Window;
    frame();  // a menu takes its size in the frame after it opens
    for (float y = menu->Pos.y + 1; y < menu->Pos.y + menu->Size.y; y += 3) {
      pointer.move(ImVec2(menu->Pos.x + 12, y));
      for (const std::string& l : labels)
        if (GImGui->HoveredId == menu->GetIDNoKeepAlive(l.c_str()) && (out.empty() || out.back() != l))
          out.push_back(l);
    }
    return out;
  }
};

}  // namespace kvx::test
