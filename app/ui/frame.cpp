/*
 * Carries one frame between the shell and Dear ImGui. take_window_event moves the shell's window
 * event into the frame's fields, and begin_gui and end_gui bracket the layout. The static queries
 * read the current context's active widget and popup stack, and panel memory is turned into
 * "key=value" lines and back. Paint callbacks are owned by paints_ for the frame's lifetime while
 * their addresses go into the draw list; prepare_paint_callbacks runs before the render pass and
 * paint_trampoline inside it. A file-level record of the submenu last closed by close_popup links
 * that method to submenu_held.
 */
#include "ui/frame.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include <imgui_internal.h>

namespace kvx::ui {

// Sections' open states are told from sizes by this prefix.
constexpr std::string_view OPEN_PREFIX = "open:";

std::string panel_memory_text(const PanelMemory& m) {
  std::ostringstream o;
  // Sizes come first, then section states, each in key order because both are std::map.
  for (const auto& [id, v] : m.sizes) o << id << '=' << v << '\n';
  for (const auto& [title, open] : m.open) o << OPEN_PREFIX << title << '=' << (open ? 1 : 0) << '\n';
  return o.str();
}

void read_panel_memory_text(std::string_view text, PanelMemory& m) {
  std::istringstream in{std::string(text)};
  std::string line;
  while (std::getline(in, line)) {
    // Splitting at the last '=' lets an id or title contain '=' itself: "open:a=b=1" gives title
    // "a=b" and value "1". A line starting with '=' has an empty key and is skipped.
    auto eq = line.rfind('=');
    if (eq == std::string::npos || eq == 0) continue;
    if (line.starts_with(OPEN_PREFIX)) {
      const std::string value = line.substr(eq + 1);
      // A title must not be empty, so "open:=1" is dropped, and only the values 0 and 1 are taken.
      if (eq > OPEN_PREFIX.size() && (value == "0" || value == "1"))
        m.open[line.substr(OPEN_PREFIX.size(), eq - OPEN_PREFIX.size())] = value == "1";
      continue;
    }
    // std::stof throws on text that is not a number or is out of range, and the empty catch drops
    // that line. It also reads a leading number, so "side=12abc" stores 12.
    try {
      float v = std::stof(line.substr(eq + 1));
      // Only finite sizes between 0 and 100000 (both excluded) are kept: "left=250" stores 250,
      // "left=-3" and "left=inf" are skipped.
      if (std::isfinite(v) && v > 0 && v < 100000) m.sizes[line.substr(0, eq)] = v;
    } catch (...) {
    }
  }
}

void Frame::take_window_event() {
  std::optional<WindowEvent> e = input.take_window_event();
  if (!e) return;
  // Any event other than dropped files counts as a close request.
  if (auto* files = std::get_if<DroppedFiles>(&*e)) dropped_files = std::move(files->paths);
  else close_requested = true;
}

bool Frame::text_input_focused() {
  ImGuiContext* g = ImGui::GetCurrentContext();
  // The text field's edit state carries the ID of the field last edited, so it matches the active
  // ID only while that field is being typed into.
  return g && g->ActiveId != 0 && g->ActiveId == g->InputTextState.ID;
}

void Frame::repaint_while_dimming() {
  // DimBgRatio stays below 1 while the fade is still running.
  if (GImGui && GImGui->DimBgRatio < 1.0f) request_repaint();
}

void Frame::end_active_widget() {
  ImGuiContext* g = ImGui::GetCurrentContext();
  if (g && g->ActiveId != 0) ImGui::ClearActiveID();
}

bool Frame::active_widget_changed() {
  const ImGuiContext* g = ImGui::GetCurrentContext();
  return g && g->ActiveId != g->ActiveIdPreviousFrame;
}

bool Frame::new_active_widget_edited() {
  const ImGuiContext* g = ImGui::GetCurrentContext();
  // g is used without a null check because active_widget_changed already returns false when there
  // is no context.
  return active_widget_changed() && g->ActiveId != 0 && g->ActiveIdHasBeenEditedBefore;
}

bool Frame::popup_open() {
  ImGuiContext* g = ImGui::GetCurrentContext();
  if (!g) return false;
  // One the layout no longer shows (its owner went away) holds nothing.
  for (const ImGuiPopupData& p : g->OpenPopupStack)
    if (p.Window && p.Window->Active) return true;
  return false;
}

namespace {

// The submenu Escape closed last, and where the pointer was then.
struct ClosedSubmenu {
  ImGuiID id = 0;
  ImVec2 pointer;
};
ClosedSubmenu g_closed_submenu;

}  // namespace

void Frame::close_popup() {
  ImGuiContext* g = ImGui::GetCurrentContext();
  if (!g || g->OpenPopupStack.empty()) return;
  const ImGuiPopupData& innermost = g->OpenPopupStack.back();
  // A modal is left open, so Escape never ends a dialog.
  if (innermost.Window && (innermost.Window->Flags & ImGuiWindowFlags_Modal)) return;
  // A submenu opens while the pointer rests on its entry: it would open
  // again at once.
  if (innermost.Window && (innermost.Window->Flags & ImGuiWindowFlags_ChildMenu))
    g_closed_submenu = {innermost.PopupId, g->IO.MousePos};
  // The level Size - 1 removes only the innermost popup; true restores focus to the window beneath
  // it.
  ImGui::ClosePopupToLevel(g->OpenPopupStack.Size - 1, true);
}

bool Frame::submenu_held(ImGuiID id) {
  const ImGuiContext* g = ImGui::GetCurrentContext();
  if (!g || g_closed_submenu.id == 0) return false;
  // Only resting holds it: a move or a click (even on its entry) lets go.
  const ImVec2 p = g->IO.MousePos;
  bool clicked = false;
  for (bool c : g->IO.MouseClicked) clicked = clicked || c;
  // The record is cleared on any click or any change of pointer position, so a submenu is held
  // only while the pointer stays exactly still.
  if (clicked || p.x != g_closed_submenu.pointer.x || p.y != g_closed_submenu.pointer.y) g_closed_submenu = {};
  return g_closed_submenu.id == id;
}

bool Frame::pointer_button_held() {
  if (!ImGui::GetCurrentContext()) return false;
  const ImGuiIO& io = ImGui::GetIO();
  for (int i = 0; i < 5; ++i)
    if (io.MouseDown[i]) return true;
  return false;
}

Texture Frame::make_texture(std::string name, const Image& image) const {
  if (textures) return ui::make_texture(*textures, std::move(name), image);
  static HeadlessTextures stand_in;
  return ui::make_texture(stand_in.service(), std::move(name), image);
}

void Frame::begin_gui() {
  if (gui_begun_) return;
  input.feed(ImGui::GetIO());
  ImGui::NewFrame();
  gui_begun_ = true;
  // The free rectangle starts as the whole screen in every layout; panels shrink it.
  free_ = screen_rect();
}

void Frame::end_gui() {
  // A layout is begun if none was, so Render always follows NewFrame.
  if (!gui_begun_) begin_gui();
  // A grid shown for the first time fits its columns to their content over the
  // next frames; until then its labels are cut, so those frames follow at once.
  ImGuiContext& g = *GImGui;
  // Only tables drawn in this frame are checked, and the scan stops once a repaint has been
  // requested.
  for (int n = 0; n < g.Tables.GetMapSize() && !requests.repaint; ++n)
    if (const ImGuiTable* t = g.Tables.TryGetMapData(n); t && t->LastFrameActive == g.FrameCount)
      for (const ImGuiTableColumn& c : t->Columns)
        if (c.AutoFitQueue != 0) {
          request_repaint();
          break;
        }
  ImGui::Render();
}

ImRect Frame::screen_rect() const {
  const ImGuiIO& io = ImGui::GetIO();
  return ImRect(ImVec2(0, 0), io.DisplaySize);
}

void Frame::request_repaint_after(Clock::duration d) {
  // The shortest delay asked for during the frame wins: 200 ms and then 50 ms keeps 50 ms.
  if (!requests.repaint_after || d < *requests.repaint_after) requests.repaint_after = d;
}

// Runs one paint callback from inside the renderer's draw loop. The rectangle
// is cut to the command's clip rectangle and turned into framebuffer pixels.
static void paint_trampoline(const ImDrawList*, const ImDrawCmd* cmd) {
  auto* p = static_cast<Frame::PendingPaint*>(cmd->UserCallbackData);
  ImDrawData* dd = ImGui::GetDrawData();
  if (!p || !dd || !p->callback.paint) return;
  // The paint rectangle is cut to the clip rectangle; if nothing is left, no paint runs.
  ImVec2 lo(std::max(p->min.x, cmd->ClipRect.x), std::max(p->min.y, cmd->ClipRect.y));
  ImVec2 hi(std::min(p->max.x, cmd->ClipRect.z), std::min(p->max.y, cmd->ClipRect.w));
  if (hi.x <= lo.x || hi.y <= lo.y) return;
  const ImVec2 s = dd->FramebufferScale, o = dd->DisplayPos;
  PaintRect r;
  // Each edge is rounded before the width is taken, so neighbouring rectangles share pixel edges:
  // at scale 2, lo.x 10.3 gives 21 and hi.x 20.6 gives 41, a width of 20.
  r.x = static_cast<int>(std::lround((lo.x - o.x) * s.x));
  r.y = static_cast<int>(std::lround((lo.y - o.y) * s.y));
  r.width = static_cast<int>(std::lround((hi.x - o.x) * s.x)) - r.x;
  r.height = static_cast<int>(std::lround((hi.y - o.y) * s.y)) - r.y;
  r.framebuffer_width = static_cast<int>(std::lround(dd->DisplaySize.x * s.x));
  r.framebuffer_height = static_cast<int>(std::lround(dd->DisplaySize.y * s.y));
  // The horizontal scale stands for both axes.
  r.pixels_per_point = s.x;
  static CallbackResources none;
  p->callback.paint(r, p->resources ? *p->resources : none);
}

void Frame::add_paint_callback(ImDrawList* list, ImVec2 min, ImVec2 max, PaintCallback cb) {
  auto p = std::make_unique<PendingPaint>();
  p->callback = std::move(cb);
  p->min = min;
  p->max = max;
  p->resources = resources;
  list->AddCallback(&paint_trampoline, p.get());
  // Resetting the render state after the callback gives the draw commands that follow the
  // renderer's own state again.
  list->AddCallback(ImDrawCallback_ResetRenderState, nullptr);
  // A unique_ptr keeps the record at a fixed address when the vector grows, because the draw list
  // holds that address.
  paints_.push_back(std::move(p));
}

void Frame::prepare_paint_callbacks() {
  static CallbackResources none;
  for (auto& p : paints_)
    if (p->callback.prepare) p->callback.prepare(resources ? *resources : none);
}

}  // namespace kvx::ui
