// The File menu and its "Open Recent" submenu. New, Open and the recent files
// pass through the unsaved-changes guard; Save and Save As never do.
#include <imgui.h>

#include "menus/menus.h"
#include "ui/elide.h"
#include "ui/text.h"
#include "ui/widgets.h"

namespace kvx {

void file_menu_ui(App& app) {
  if (ImGui::MenuItem("New", "Ctrl+N")) request_file_action(app, FileAction{FileAction::New{}});
  if (ImGui::MenuItem("Open\u2026", "Ctrl+O")) request_file_action(app, FileAction{FileAction::Open{}});
  if (ui::begin_submenu("Open Recent")) {
    recent_files_menu_ui(app);
    ImGui::EndMenu();
  }
  ImGui::Separator();
  if (ImGui::MenuItem("Save", "Ctrl+S")) app.save_document();
  if (ImGui::MenuItem("Save As\u2026", "Ctrl+Shift+S")) app.save_document_as();
  ImGui::Separator();
  if (ImGui::MenuItem("Export Mesh\u2026", "Ctrl+E")) app.show_export = true;
  ImGui::Separator();
  // Like the window's close button: with unsaved changes the prompt asks first.
  if (ImGui::MenuItem("Quit")) request_file_action(app, FileAction{FileAction::Quit{}});
}

void recent_files_menu_ui(App& app) {
  if (app.settings.recent.empty()) {
    ui::weak_text("No recent files");
    return;
  }
  // A successful open reorders the list; this frame draws the list it started with.
  const std::vector<std::filesystem::path> recent = app.settings.recent;
  for (size_t i = 0; i < recent.size(); ++i) {
    // The path is shown as text; the item's id is its place in the list.
    // A path too long for the window keeps its end (the file name).
    const std::string whole = ui::bounded_text(path_text(recent[i]));
    const ImGuiStyle& st = ImGui::GetStyle();
    const float room =
        ImGui::GetIO().DisplaySize.x - 2.0f * (st.WindowPadding.x + st.DisplaySafeAreaPadding.x + st.ItemSpacing.x);
    const std::string label = ui::ellipsize_front(whole, room);
    ImGui::PushID(static_cast<int>(i));
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    const bool clicked = ImGui::Selectable("##recent", false, 0, ImVec2(ui::text_width(label), 0));
    ui::draw_text(ImGui::GetWindowDrawList(), ImGui::GetFont(), ImGui::GetFontSize(), pos,
                  ImGui::GetColorU32(ImGuiCol_Text), label);
    if (label.size() != whole.size()) ui::item_tooltip(whole.c_str());
    ImGui::PopID();
    if (clicked) request_file_action(app, FileAction{FileAction::Open{recent[i]}});
  }
}

}  // namespace kvx
