/*
 * Lays out the frame's panels by carving them, one call at a time, out of the frame's free
 * rectangle (`f.free_rect()`): top and bottom strips take height, side panels take width, and the
 * central panel takes what is left. Calls therefore run from the outside in, with the central
 * panel last. Strip heights and side widths live in `PanelMemory::sizes` under the panel id. Each
 * frame measures or drags a new value, stores it and asks for a repaint, so the layout settles one
 * frame later. Section open states live in `PanelMemory::open`, keyed by title.
 */
#include "ui/panels.h"

#include <algorithm>
#include <cmath>

#include <imgui_internal.h>

#include "ui/style.h"

namespace kvx::ui {

namespace {

// Panels are fixed rectangles placed every frame, so the toolkit neither moves, resizes, scrolls
// nor saves them.
constexpr ImGuiWindowFlags PANEL_FLAGS =
    ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
    ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoFocusOnAppearing |
    ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse;

const ImVec2 STRIP_PADDING(8.0f, 4.0f);
const ImVec2 SIDE_PADDING(8.0f, 8.0f);

// Gives the fallback both when the frame has no panel memory and when the id was never stored.
float remembered(const Frame& f, const char* id, float fallback) {
  if (!f.panels) return fallback;
  auto it = f.panels->sizes.find(id);
  return it == f.panels->sizes.end() ? fallback : it->second;
}

// A changed value means this frame was laid out with the old one, so another frame is requested to
// show the new size.
void remember(Frame& f, const char* id, float v) {
  if (!f.panels) return;
  float& slot = f.panels->sizes[id];
  if (slot != v) f.request_repaint();  // the layout settles in the next frame
  slot = v;
}

// Opens a panel window at a fixed rectangle with the panel fill behind it.
bool begin_panel_window(const char* id, ImVec2 pos, ImVec2 size, ImVec2 padding, ImGuiWindowFlags extra) {
  ImGui::SetNextWindowPos(pos, ImGuiCond_Always);
  ImGui::SetNextWindowSize(ImVec2(std::max(size.x, 1.0f), std::max(size.y, 1.0f)), ImGuiCond_Always);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, theme().panel_fill);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, padding);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  // The style's minimum window size would make thin strips overlap their neighbours.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1.0f, 1.0f));
  // Style values are read inside Begin, so they are popped right after it; the four pops match the
  // four pushed vars. Callers call End even when this returns false, as Dear ImGui requires.
  bool open = ImGui::Begin(id, nullptr, PANEL_FLAGS | extra);
  ImGui::PopStyleVar(4);
  ImGui::PopStyleColor();
  return open;
}

// Height the current window's content needs, with its padding.
float content_height() {
  ImGuiWindow* w = ImGui::GetCurrentWindow();
  // CursorMaxPos is the furthest point content reached, in screen space; minus the window's top it
  // includes the top padding, and the bottom padding is added after.
  float bottom = w->DC.CursorMaxPos.y - w->Pos.y;
  return bottom + w->WindowPadding.y;
}

// The thin line along one edge of the current panel window (top strips draw it
// at their bottom, bottom strips at their top).
void edge_line(bool bottom_edge) {
  ImGuiWindow* w = ImGui::GetCurrentWindow();
  ImRect r = w->Rect();
  float y = bottom_edge ? r.Max.y - 0.5f : r.Min.y + 0.5f;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // Clipping is not intersected with the current rect, so the line reaches the window's full width
  // past its padding.
  dl->PushClipRect(r.Min, r.Max, false);
  dl->AddLine(ImVec2(r.Min.x, y), ImVec2(r.Max.x, y), ImGui::GetColorU32(ImGuiCol_Separator));
  dl->PopClipRect();
}

void strip_panel(Frame& f, const char* id, const std::function<void()>& body, bool at_top, bool menu_bar) {
  ImRect& free = f.free_rect();
  // First-frame guess for a strip: one frame-high row plus the strip's vertical padding.
  const float fallback = ImGui::GetFrameHeight() + 2 * STRIP_PADDING.y;
  float h = menu_bar ? std::max(ImGui::GetFrameHeight(), PANEL_MIN_HEIGHT)
                     : std::max(remembered(f, id, fallback), PANEL_MIN_HEIGHT);
  // Never taller than the free height, and never negative when nothing is free.
  h = std::min(h, std::max(free.GetHeight(), 0.0f));
  ImVec2 pos(free.Min.x, at_top ? free.Min.y : free.Max.y - h);
  ImVec2 padding = menu_bar ? ImVec2(0, 0) : STRIP_PADDING;
  ImGuiWindowFlags extra = menu_bar ? ImGuiWindowFlags_MenuBar : 0;
  if (begin_panel_window(id, pos, ImVec2(free.GetWidth(), h), padding, extra)) {
    body();
    // The height measured now is used from the next frame on; a menu bar keeps the frame height
    // instead.
    if (!menu_bar) remember(f, id, std::max(content_height(), PANEL_MIN_HEIGHT));
    edge_line(at_top);
  }
  ImGui::End();
  if (at_top)
    free.Min.y += h;
  else
    free.Max.y -= h;
}

void side_panel(Frame& f, const SidePanel& p, const std::function<void()>& body, bool left) {
  ImRect& free = f.free_rect();
  // The width comes from memory before drawing, so a drag in this frame takes effect in the next
  // one.
  const float w = side_panel_fit(p, side_panel_width(f, p), free.GetWidth());
  const float h = free.GetHeight();
  ImVec2 pos(left ? free.Min.x : free.Max.x - w, free.Min.y);
  if (begin_panel_window(p.id, pos, ImVec2(w, h), ImVec2(0, 0), 0)) {
    auto splitter = [&] {
      ImGui::InvisibleButton("##resize", ImVec2(SPLITTER_WIDTH, std::max(h, 1.0f)));
      const bool active = ImGui::IsItemActive();
      if (active || ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
      if (active && ImGui::GetIO().MouseDelta.x != 0.0f) {
        // Dragging right widens a left panel and narrows a right one.
        float nw = w + (left ? ImGui::GetIO().MouseDelta.x : -ImGui::GetIO().MouseDelta.x);
        remember(f, p.id, std::round(side_panel_fit(p, nw, free.GetWidth())));
      }
      ImU32 col = ImGui::GetColorU32(active                  ? ImGuiCol_SeparatorActive
                                     : ImGui::IsItemHovered() ? ImGuiCol_SeparatorHovered
                                                              : ImGuiCol_Separator);
      ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
      float x = left ? b.x - 0.5f : a.x + 0.5f;
      ImGui::GetWindowDrawList()->AddLine(ImVec2(x, a.y), ImVec2(x, b.y), col, active ? 2.0f : 1.0f);
    };
    // A right panel has its splitter on its left edge, so the splitter comes before the content; a
    // left panel places it after.
    if (!left) {
      splitter();
      ImGui::SameLine(0, 0);
    }
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, SIDE_PADDING);
    // The content child leaves SPLITTER_WIDTH for the splitter beside it.
    ImGui::BeginChild("##content", ImVec2(w - SPLITTER_WIDTH, h), false, ImGuiWindowFlags_AlwaysUseWindowPadding);
    ImGui::PopStyleVar();
    body();
    ImGui::EndChild();
    if (left) {
      ImGui::SameLine(0, 0);
      splitter();
    }
  }
  ImGui::End();
  if (left)
    free.Min.x += w;
  else
    free.Max.x -= w;
}

}  // namespace

float side_panel_width(const Frame& f, const SidePanel& p) {
  // Only the minimum width applies here; side_panel_fit also caps the width by the free room.
  return std::max(remembered(f, p.id, p.default_width), p.min_width);
}

bool collapsing_section(PanelMemory* memory, const char* title, bool default_open) {
  bool open = default_open;
  if (memory) {
    auto it = memory->open.find(title);
    if (it == memory->open.end())
      memory->open.emplace(title, open);
    else
      open = it->second;
    // With memory, the stored state is forced every frame; without it, Dear ImGui sets the default
    // once and then tracks the state itself.
    ImGui::SetNextItemOpen(open, ImGuiCond_Always);
  } else {
    ImGui::SetNextItemOpen(open, ImGuiCond_Once);
  }
  const bool now = ImGui::CollapsingHeader(title);
  if (memory && now != open) memory->open[title] = now;
  return now;
}

float side_panel_fit(const SidePanel& p, float asked, float free_width) {
  // For example, free 800, keep_free 200, min 150 and a request of 700 give min(700, 600) = 600.
  // When free_width is below keep_free, `most` is 0 and the result is 0, even under min_width.
  const float most = std::max(free_width - p.keep_free, 0.0f);
  // fmax/fmin: a NaN width from a damaged store gives the minimum.
  return std::fmin(std::fmax(asked, p.min_width), most);
}

void top_panel(Frame& f, const char* id, const std::function<void()>& body, bool menu_bar) {
  strip_panel(f, id, body, true, menu_bar);
}

void bottom_panel(Frame& f, const char* id, const std::function<void()>& body) {
  strip_panel(f, id, body, false, false);
}

void left_panel(Frame& f, const SidePanel& p, const std::function<void()>& body) { side_panel(f, p, body, true); }

void right_panel(Frame& f, const SidePanel& p, const std::function<void()>& body) { side_panel(f, p, body, false); }

void central_panel(Frame& f, const char* id, const std::function<void()>& body, ImVec2 padding) {
  ImRect& free = f.free_rect();
  if (begin_panel_window(id, free.Min, free.GetSize(), padding, 0)) body();
  ImGui::End();
  // Leaves an empty free rectangle, so any panel added after this one gets no room.
  free.Min = free.Max;
}

}  // namespace kvx::ui
