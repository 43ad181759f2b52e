// The Edit menu: undo and redo at once, the node commands queued for the applier.
#include <imgui.h>

#include "menus/menus.h"
#include "scene/equality.h"
#include "scene/tree.h"

namespace kvx {

namespace {

bool undo_available(const Document& doc, const History& h) {
  return !h.undo.empty() || !document_eq(doc, h.current);
}

}  // namespace

EditMenuState edit_menu_state(const Document& doc, const History& history, std::optional<NodeId> selection) {
  EditMenuState s;
  s.undo = undo_available(doc, history);
  s.redo = !history.redo.empty();
  s.node_target = selection && !is_component_root(doc, *selection);
  if (s.node_target) {
    const Node* n = find_node(doc.nodes, *selection);
    if (!n) n = find_node(doc.components, *selection);
    s.target_is_group = n && n->is_group();
  }
  return s;
}

void edit_menu_ui(App& app) {
  // Each value is worked out just before its item, so an Undo clicked in this
  // frame already counts for Redo and for the node items.
  if (ImGui::MenuItem("Undo", "Ctrl+Z", false, undo_available(app.document, app.history))) undo(app);
  if (ImGui::MenuItem("Redo", "Ctrl+Y", false, !app.history.redo.empty())) redo(app);
  ImGui::Separator();
  const EditMenuState s = edit_menu_state(app.document, app.history, app.selection);
  const std::optional<NodeId> selection = app.selection;
  std::vector<Action>& actions = app.actions;
  auto item = [&](const char* label, const char* shortcut, bool enabled, auto make) {
    if (ImGui::MenuItem(label, shortcut, false, enabled)) actions.push_back(Action{make(*selection)});
  };
  item("Duplicate", "Ctrl+D", s.node_target, [](NodeId id) { return Action::Duplicate{id}; });
  item("Delete", "Del", s.node_target, [](NodeId id) { return Action::Delete{id}; });
  item("Group", "Ctrl+G", s.node_target, [](NodeId id) { return Action::Group{id}; });
  item("Ungroup", "Ctrl+Shift+G", s.target_is_group, [](NodeId id) { return Action::Ungroup{id}; });
  item("Set Orientation as Standard (0\u00b0)", nullptr, s.node_target,
       [](NodeId id) { return Action::SetOrientationStandard{id}; });
  item("Make Component", nullptr, s.node_target, [](NodeId id) { return Action::MakeComponent{id}; });
}

}  // namespace kvx
