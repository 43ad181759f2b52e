// The Add menu: every command is queued; the applier builds, places and selects
// the node at the end of the frame.
#include <imgui.h>

#include "menus/menus.h"
#include "panels/properties.h"
#include "scene/factories.h"

namespace kvx {

void add_menu_ui(LeftTab& left_tab, std::vector<Action>& actions) {
  for (uint32_t shape : SHAPE_KIND_ORDER) {
    const std::string label(SHAPE_LABELS[shape]);
    if (ImGui::MenuItem(label.c_str())) actions.push_back(Action{Action::AddPrimitive{shape}});
  }
  ImGui::Separator();
  if (ImGui::MenuItem("Group")) actions.push_back(Action{Action::AddGroup{}});
  if (ImGui::MenuItem("3D Text")) actions.push_back(Action{Action::AddText{}});
  if (ImGui::MenuItem("Photo / Alpha Relief Stamp\u2026")) actions.push_back(Action{Action::AddRelief{}});
  if (ImGui::MenuItem("Surface Decal (Image)\u2026")) actions.push_back(Action{Action::AddDecal{}});
  if (ImGui::MenuItem("Parts Library\u2026")) left_tab = LeftTab::PartsLibrary;
}

}  // namespace kvx
