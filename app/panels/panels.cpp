#include "panels/panels.h"

#include <imgui.h>

namespace kvx {

void left_panel_ui(App& app) {
  // The tab row: the tab shown follows app.left_tab, which menus may also set.
  const float half = (ImGui::GetContentRegionAvail().x - ImGui::GetStyle().ItemSpacing.x) * 0.5f;
  if (ImGui::Selectable("Scene", app.left_tab == LeftTab::Scene, 0, ImVec2(half, 0))) app.left_tab = LeftTab::Scene;
  ImGui::SameLine();
  if (ImGui::Selectable("Parts Library", app.left_tab == LeftTab::PartsLibrary, 0, ImVec2(half, 0)))
    app.left_tab = LeftTab::PartsLibrary;
  ImGui::Separator();
  if (app.left_tab == LeftTab::Scene)
    ImGui::TextDisabled("The scene tree.");
  else
    ImGui::TextDisabled("The catalogue of parts.");
}

}  // namespace kvx
