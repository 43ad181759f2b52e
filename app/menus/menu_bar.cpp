// The menu bar: five menu titles, each a toolkit menu whose body only hands the
// fields it edits to the menu's content function, and the update notice.
#include <fmt/format.h>
#include <imgui.h>

#include "menus/menus.h"
#include "ui/labels.h"
#include "ui/text.h"
#include "updater/updater.h"

namespace kvx {

void top_panel_ui(App& app) {
  if (!ImGui::BeginMenuBar()) return;
  menu_bar_ui(app);
  ImGui::EndMenuBar();
}

void menu_bar_ui(App& app) {
  if (ImGui::BeginMenu("File")) {
    file_menu_ui(app);
    ImGui::EndMenu();
  }
  if (ImGui::BeginMenu("Edit")) {
    edit_menu_ui(app);
    ImGui::EndMenu();
  }
  if (ImGui::BeginMenu("Add")) {
    add_menu_ui(app.left_tab, app.actions);
    ImGui::EndMenu();
  }
  if (ImGui::BeginMenu("View")) {
    view_menu_ui(app);
    ImGui::EndMenu();
  }
  if (ImGui::BeginMenu("Help")) {
    help_menu_ui(app);
    ImGui::EndMenu();
  }
  // Decided afresh every frame from the held manifest.
  if (const UpdateManifest* newer = is_newer_version(app.updater.manifest))
    update_notice_button(newer->version, app.show_news);
}

void update_notice_button(std::string_view version, bool& show_news) {
  // Drawn every frame while an update is offered: only a short start of the
  // server's version is measured and drawn.
  bool cut = false;
  const std::string label = fmt::format("\u2B06 Update v{} available", ui::short_label(version, &cut));
  const ImGuiStyle& st = ImGui::GetStyle();
  const float width = ui::label_size(label).x + 2 * st.FramePadding.x;
  // Right to left from the end of the bar.
  ImGui::SameLine(std::fmax(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - width));
  ImGui::PushStyleColor(ImGuiCol_Text, ui::rgba(255, 160, 40));
  if (ui::label_button("##update_notice", label)) show_news = true;
  ImGui::PopStyleColor();
  version_hover(cut, version);
}

}  // namespace kvx
