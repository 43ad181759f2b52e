#pragma once
// The whole program's frame without a window, with clicks on menu titles, menu
// items and toolbar buttons found by moving the pointer until the item is
// hovered (a disabled item is never hovered, so it is never found).
#include <imgui.h>
#include <imgui_internal.h>

#include "app/driver/driver_fixture.h"

namespace kvx::test {

class MenusTest : public DriverTest {
 protected:
  // The active window of that name (menus reuse names, so the search is by
  // name among the windows drawn this frame).
  static ImGuiWindow* active_window(const char* name) {
    for (ImGuiWindow* w : GImGui->Windows)
      if (w->Active && std::string_view(w->Name) == name) return w;
    return nullptr;
  }

  // Id of `label` drawn directly in `window` (after PushID(index) when given;
  // a menu bar pushes its own id first).
  static ImGuiID item_id(ImGuiWindow* w, const char* label, std::optional<int> index = std::nullopt,
                         bool in_menu_bar = false) {
    ImGuiID seed = w->ID;
    if (in_menu_bar) seed = ImHashStr("##menubar", 0, seed);
    if (index) seed = ImHashData(&*index, sizeof(int), seed);
    return ImHashStr(label, 0, seed);
  }

  // Moves the pointer over the points `at(k)` until the item is hovered, then
  // clicks it. False when it never is.
  template <class At>
  bool click_where(ImGuiID id, int steps, At at) {
    for (int k = 0; k < steps; ++k) {
      const ImVec2 p = at(k);
      gui.pointer(p, false);
      frame();
      if (GImGui->HoveredId != id) continue;
      if (GImGui->HoveredIdDisabled) return false;  // shown but disabled
      gui.pointer(p, true);
      frame();
      gui.pointer(p, false);
      frame();
      frame();  // what the click closed is gone
      return true;
    }
    return false;
  }

  // An item of a vertical list (a menu): searched down the window's left side.
  bool click_in_list(const char* window, const char* label, std::optional<int> index = std::nullopt) {
    ImGuiWindow* w = active_window(window);
    if (!w) return false;
    const ImGuiID id = item_id(w, label, index);
    const float x = w->Pos.x + 12, y0 = w->Pos.y + 1;
    const int steps = static_cast<int>(w->Size.y / 3);
    return click_where(id, steps, [&](int k) { return ImVec2(x, y0 + 3.0f * k); });
  }

  // An item of a horizontal row (the menu bar, the toolbar).
  bool click_in_bar(const char* window, const char* label, std::optional<int> index = std::nullopt,
                    bool in_menu_bar = false) {
    ImGuiWindow* w = active_window(window);
    if (!w) return false;
    const ImGuiID id = item_id(w, label, index, in_menu_bar);
    const float y = w->Pos.y + w->Size.y * 0.5f;
    const int steps = static_cast<int>(w->Size.x / 4);
    return click_where(id, steps, [&](int k) { return ImVec2(w->Pos.x + 2 + 4.0f * k, y); });
  }

  // An item anywhere in a window: searched row by row in columns 24 points apart.
  bool click_in_area(const char* window, const char* label, std::optional<int> index = std::nullopt) {
    ImGuiWindow* w = active_window(window);
    if (!w) return false;
    const ImGuiID id = item_id(w, label, index);
    const int columns = static_cast<int>(w->Size.x / 24), rows = static_cast<int>(w->Size.y / 4);
    return click_where(id, columns * rows, [&](int k) {
      return ImVec2(w->Pos.x + 8 + 24.0f * static_cast<float>(k / rows), w->Pos.y + 2 + 4.0f * static_cast<float>(k % rows));
    });
  }

  // Rests the pointer on an item of a list (opens a submenu).
  bool hover_in_list(const char* window, const char* label) {
    ImGuiWindow* w = active_window(window);
    if (!w) return false;
    const ImGuiID id = item_id(w, label);
    for (float y = w->Pos.y + 1; y < w->Pos.y + w->Size.y; y += 3) {
      gui.pointer(ImVec2(w->Pos.x + 12, y), false);
      frame();
      if (GImGui->HoveredId != id) continue;
      for (int i = 0; i < 10; ++i) frame();  // submenus open after a short rest
      return true;
    }
    return false;
  }

  // The name of the open popup (not a menu or tooltip), or null.
  static const char* open_popup() {
    for (ImGuiWindow* win : GImGui->Windows)
      if (win->Active && (win->Flags & ImGuiWindowFlags_Popup) && !(win->Flags & ImGuiWindowFlags_ChildMenu) &&
          !(win->Flags & ImGuiWindowFlags_Modal))
        return win->Name;
    return nullptr;
  }

  // Opens a menu of the menu bar; its items are then in the window open_menu().
  bool open_menu(const char* title) {
    frame();
    return click_in_bar("top_panel", title, std::nullopt, /*in_menu_bar=*/true);
  }
  static const char* open_menu_window() { return "##Menu_00"; }
  static bool menu_open() { return active_window("##Menu_00") != nullptr; }
  bool click_menu_item(const char* label) { return click_in_list(open_menu_window(), label); }

  // Clicks on an empty spot of the status bar: open menus and popups close.
  void away() {
    const ImVec2 spot(4, gui.io().DisplaySize.y - 4);
    gui.pointer(spot, false);
    frame();
    gui.pointer(spot, true);
    frame();
    gui.pointer(ImVec2(-100, -100), false);
    frame();
  }
};

}  // namespace kvx::test
