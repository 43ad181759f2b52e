#pragma once
// The main window's panel layout, as Dear ImGui 1.86 lacks it: panels are added
// in order and each takes its strip of the space still free (top and bottom
// strips fit their content's height, side panels have a width the user drags),
// and the central panel fills what is left.
#include <functional>
#include <string>

#include <imgui.h>

#include "ui/frame.h"

namespace kvx::ui {

constexpr float PANEL_MIN_HEIGHT = 20.0f;
constexpr float SPLITTER_WIDTH = 5.0f;

// A strip along the top of the free space. With menu_bar the panel is exactly
// one menu bar high and the body lays out a menu bar (BeginMenuBar/EndMenuBar).
void top_panel(Frame& f, const char* id, const std::function<void()>& body, bool menu_bar = false);
// A strip along the bottom of the free space.
void bottom_panel(Frame& f, const char* id, const std::function<void()>& body);

struct SidePanel {
  const char* id;
  float default_width;
  float min_width;
  // Width that must stay free beside the panel (the minimum widths of the
  // panels added after it); the panel never takes it, whatever its remembered
  // or dragged width, so panels never cover each other.
  float keep_free = SPLITTER_WIDTH;
};
// Side panels, resizable by dragging their inner edge.
void left_panel(Frame& f, const SidePanel& p, const std::function<void()>& body);
void right_panel(Frame& f, const SidePanel& p, const std::function<void()>& body);
// The rest of the free space.
void central_panel(Frame& f, const char* id, const std::function<void()>& body, ImVec2 padding = ImVec2(0, 0));

// A collapsible section header. Its open state is remembered by title in the
// panel memory (and so from run to run); the first time a title is shown it
// starts as `default_open`. Without a memory the toolkit remembers it for the
// run. True while open.
bool collapsing_section(PanelMemory* memory, const char* title, bool default_open);

// The width a side panel asks for (its default until the user drags it).
float side_panel_width(const Frame& f, const SidePanel& p);
// The width it gets out of `free_width`: the asked width within [min_width,
// free_width - keep_free]; when even the minimum does not fit, what is left.
float side_panel_fit(const SidePanel& p, float asked, float free_width);

}  // namespace kvx::ui
