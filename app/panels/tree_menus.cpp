// The tab row's icon buttons and the right-click menus of the tree. Each entry
// only queues its Action; the applier checks locks and use and words refusals.
#include <algorithm>

#include "panels/scene_tree.h"
#include "ui/widgets.h"

namespace kvx {

void outliner_buttons_ui(const Document& doc, std::optional<NodeId> selection, std::vector<Action>& actions) {
  const bool enabled = selection && std::none_of(doc.components.begin(), doc.components.end(),
                                                 [&](const Node& root) { return root.id == *selection; });
  struct Button {
    const char* id;
    ui::Icon icon;
    const char* hover;
  };
  static const Button buttons[] = {
      {"##delete", ui::Icon::Wastebasket, "Delete (Del)"},
      {"##duplicate", ui::Icon::TwoSquares, "Duplicate (Ctrl+D)"},
      {"##group", ui::Icon::Folder, "Group (Ctrl+G)"},
  };
  // Right to left from the row's right edge: the first button sits at the edge.
  // When the tabs leave no room for all three, they go to a row of their own.
  const float spacing = ImGui::GetStyle().ItemSpacing.x;
  const float all = std::size(buttons) * (ui::icon_only_button_width() + spacing) - spacing;
  float x = ImGui::GetWindowContentRegionMax().x;
  ImGui::SameLine();
  const bool own_row = ImGui::GetCursorPosX() + all > x;
  if (own_row) ImGui::NewLine();
  ImGui::BeginDisabled(!enabled);
  for (size_t i = 0; i < std::size(buttons); ++i) {
    x -= ui::icon_only_button_width();
    if (i > 0 || !own_row) ImGui::SameLine();
    ImGui::SetCursorPosX(x);
    const bool fired = ui::icon_only_button(buttons[i].id, buttons[i].icon);
    ui::item_tooltip(buttons[i].hover);
    x -= spacing;
    if (!fired || !selection) continue;
    const NodeId id = *selection;
    if (i == 0) actions.push_back({Action::Delete{id}});
    if (i == 1) actions.push_back({Action::Duplicate{id}});
    if (i == 2) actions.push_back({Action::Group{id}});
  }
  ImGui::EndDisabled();
}

void node_context_menu(std::vector<Action>& actions, const Node& node) {
  const NodeId id = node.id;
  if (ImGui::MenuItem("Duplicate")) actions.push_back({Action::Duplicate{id}});
  if (ImGui::MenuItem("Group")) actions.push_back({Action::Group{id}});
  if (node.is_group() && ImGui::MenuItem("Ungroup")) actions.push_back({Action::Ungroup{id}});
  if (ImGui::MenuItem("Set Orientation as Standard (0\u00B0)")) actions.push_back({Action::SetOrientationStandard{id}});
  if (node.as<NodeKind::Instance>()) {
    if (ImGui::MenuItem("Make Unique")) actions.push_back({Action::MakeUnique{id}});
  } else if (ImGui::MenuItem("Make Component")) {
    actions.push_back({Action::MakeComponent{id}});
  }
  if (ImGui::MenuItem("Frame")) actions.push_back({Action::Frame{id}});
  ImGui::Separator();
  if (ImGui::MenuItem("Delete")) actions.push_back({Action::Delete{id}});
}

void component_context_menu(std::vector<Action>& actions, const Node& root, size_t instance_count) {
  if (ImGui::MenuItem("Place on Surface"))
    actions.push_back({Action::StartPlacing{PlaceTarget{PlaceTarget::Component{root.id}}}});
  if (instance_count == 0 && ImGui::MenuItem("Delete Unused Component"))
    actions.push_back({Action::DeleteUnusedComponent{root.id}});
}

}  // namespace kvx
