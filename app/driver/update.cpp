// App::update: one frame, in its fixed order.
#include <imgui.h>

#include <algorithm>

#include "driver/driver.h"
#include "export/mesh_export.h"
#include "menus/menus.h"
#include "panels/panels.h"
#include "scene/equality.h"
#include "screenshot/screenshot.h"
#include "ui/panels.h"
#include "updater/updater.h"
#include "viewport/viewport.h"

namespace kvx {

namespace {

ImVec2 screen_centre() {
  const ImVec2 d = ImGui::GetIO().DisplaySize;
  return ImVec2(d.x * 0.5f, d.y * 0.5f);
}

// A floating window whose close button clears a copy of its open flag; the copy
// is written back afterwards. A default width keeps the width fixed and fits
// the height to the content.
template <class F>
void floating_window(const char* title, bool& show, ImGuiWindowFlags flags, float width, F&& body) {
  if (!show) return;
  bool open = true;
  ImGui::SetNextWindowPos(screen_centre(), ImGuiCond_FirstUseEver, ImVec2(0.5f, 0.5f));
  if (width > 0)
    ImGui::SetNextWindowSize(ImVec2(width, 0), (flags & ImGuiWindowFlags_NoResize) ? ImGuiCond_Always
                                                                                  : ImGuiCond_FirstUseEver);
  else
    flags |= ImGuiWindowFlags_AlwaysAutoResize;
  if (ImGui::Begin(title, &open, flags)) body();
  ImGui::End();
  if (!open) show = false;
}

void save_prompt(App& app, ui::Frame& f) {
  if (!app.pending_file_action) return;
  std::optional<SaveChoice> choice;
  const char* id = "Unsaved changes###save_prompt";
  if (!ImGui::IsPopupOpen(id)) ImGui::OpenPopup(id);
  ImGui::SetNextWindowPos(screen_centre(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  // Only the three buttons end it: no close button, Escape and outside clicks do nothing.
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                 ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings;
  if (ImGui::BeginPopupModal(id, nullptr, flags)) {
    f.repaint_while_dimming();
    save_prompt_ui(choice);
    if (choice) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
  }
  // Without an answer the prompt stays for the next frame.
  if (choice) answer_save_prompt(app, *choice);
}

// The edit still open as the layout begins, as it stands then: a widget that
// takes over from the one that made it may change its own value at once.
std::optional<Document> open_edit_at_layout(const App& app) {
  if (document_eq(app.document, app.history.current)) return std::nullopt;
  return clone_document(app.document);
}

// The widgets write the document in place while they are worked. When the one
// holding the pointer or the keyboard changed during the layout, the edit of
// the one before ends as its own undo step: as the document stands, or, when
// the new widget has already changed its value, as the layout found it.
void end_widget_edit(App& app, const std::optional<Document>& at_layout) {
  if (!ui::Frame::active_widget_changed()) return;
  if (!ui::Frame::new_active_widget_edited()) commit_edit(app);
  else if (at_layout) commit_edit_at(app, *at_layout);
}

}  // namespace

void App::update(ui::Frame& f) {
  // 1-2. Close request and dropped project files.
  handle_close_request(*this, f);
  handle_dropped_files(*this, f.dropped_files);
  // 3-4. Keyboard shortcuts take their keys before any widget; then job results.
  handle_shortcuts(*this, f);
  poll_jobs(*this, f);
  const std::optional<Document> open_edit = open_edit_at_layout(*this);

  // 5. Panels, each taking its strip of the space still free.
  f.begin_gui();
  ui::top_panel(f, "top_panel", [&] { top_panel_ui(*this); }, /*menu_bar=*/true);
  ui::top_panel(f, "toolbar_panel", [&] { toolbar_panel_ui(*this); });
  ui::bottom_panel(f, "status_panel", [&] { status_panel_ui(*this); });
  const std::optional<TimePoint> status_drawn = status ? std::optional(status->set_at) : std::nullopt;
  ui::left_panel(f, LEFT_PANEL, [&] { left_panel_ui(*this); });
  ui::right_panel(f, RIGHT_PANEL, [&] { right_panel_ui(*this, f.panels); });
  ui::central_panel(f, "central_panel", [&] { central_panel_ui(*this, f); });
  // A status message goes away after 8 s even when nothing else moves.
  if (status && status_visible(*status, now()))
    f.request_repaint_after(status->set_at + std::chrono::milliseconds(8050) - now());

  // 6-12. Windows.
  save_prompt(*this, f);
  export_window(*this, f);
  floating_window("Environment & Fog", show_environment, ImGuiWindowFlags_NoResize, 340.0f,
                  [&] { environment_window_ui(document.environment); });
  floating_window("Options", show_options, ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse, 380.0f,
                  [&] { options_window_ui(settings, show_news, updater); });
  news_window(*this, f);
  floating_window("Controls", show_controls, ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse, 0.0f,
                  [] { controls_window_ui(); });
  floating_window("About Kestrova", show_about, ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse, 0.0f,
                  [&] { about_window_ui(renderer_text); });

  // 13. An edit another widget took over from, queued commands, then the
  // program follows the document.
  end_widget_edit(*this, open_edit);
  apply_actions(*this);
  sync_program(*this);
  // 14-16. Undo step, autosave, title.
  commit_undo_step(*this, !ui::Frame::pointer_button_held() && !ui::Frame::text_input_focused());
  autosave_check(*this);
  // A message set after the status bar was drawn (the autosave check's comes
  // without any input) is drawn by the next frame, at once.
  if (status && status_drawn != status->set_at) f.request_repaint();
  // The frame in which the autosave falls due comes without input too.
  if (const std::optional<TimePoint> due = autosave_due(*this))
    f.request_repaint_after(std::max<Clock::duration>(*due - now(), Clock::duration::zero()));
  std::string title = window_title_text(*this);
  if (title != window_title) {
    f.set_title(title);
    window_title = std::move(title);
  }
  // 17. Screenshot test mode.
  screenshot_tick(*this, f);
}

}  // namespace kvx
