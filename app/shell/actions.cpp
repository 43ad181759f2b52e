// The applier of the action queue and the commands on existing nodes.
#include <fmt/format.h>

#include <algorithm>

#include "scene/edits.h"
#include "scene/equality.h"
#include "scene/factories.h"
#include "scene/transform.h"
#include "scene/tree.h"
#include "shell/app.h"
#include "shell/commands.h"
#include "shell/framing.h"

namespace kvx {

namespace {

// Puts a node that was just removed back at its old place, exactly as it was.
// Used when an edit's own insertion is refused (only a document whose
// definitions already hold a cycle gets there), so nothing is ever lost.
std::vector<Node>& list_at(Document& doc, const NodeLocation& loc) {
  // With no parent this is the top-level list. A parent that cannot be found, or one without a
  // child list, also falls back to the top-level list.
  if (!loc.parent) return doc.nodes;
  Node* parent = find_mut(doc, *loc.parent);
  return parent && parent->children() ? *parent->children() : doc.nodes;
}

void put_back(Document& doc, Node node, const NodeLocation& loc) {
  std::vector<Node>* list = &list_at(doc, loc);
  // The index is clamped to the list size, so a shorter list takes the node at its end.
  list->insert(list->begin() + static_cast<std::ptrdiff_t>(std::min(loc.index, list->size())), std::move(node));
}

// Cycles Union → Subtract → Intersect → Inset → Union. Only groups and instances reach Inset;
// other nodes go from Intersect straight to Union. Locked or missing nodes are left unchanged.
void cycle_op(App& app, NodeId id) {
  if (is_locked(app.document, id)) return;
  Node* n = find_mut(app.document, id);
  if (!n) return;
  bool inset_allowed = n->is_group() || n->as<NodeKind::Instance>();
  switch (n->op) {
    case CsgOp::Union: n->op = CsgOp::Subtract; break;
    case CsgOp::Subtract: n->op = CsgOp::Intersect; break;
    case CsgOp::Intersect: n->op = inset_allowed ? CsgOp::Inset : CsgOp::Union; break;
    case CsgOp::Inset: n->op = CsgOp::Union; break;
  }
}

// The deep copy gets fresh ids and one " copy" suffix, so "Box copy" stays "Box copy". It goes
// right after its source among the source's siblings, or at top-level index 1 when the source
// cannot be located.
void duplicate(App& app, NodeId id) {
  Document& doc = app.document;
  const Node* src = find(doc, id);
  if (!src) return;
  Node copy = clone_node(*src);
  assign_fresh_ids(doc, copy);
  constexpr std::string_view suffix = " copy";
  if (!std::string_view(copy.name).ends_with(suffix)) copy.name += suffix;
  NodeLocation at{std::nullopt, 1};
  if (auto loc = locate(doc, id)) at = NodeLocation{loc->parent, loc->index + 1};
  NodeId copy_id = copy.id;
  insert_node(doc, std::move(copy), at);
  // The copy is selected even if the insertion was refused; apply_actions later clears a selection
  // whose node does not exist.
  app.selection = copy_id;
}

// Component roots are skipped without a message, while locked nodes are reported. After removal,
// the node now at the old index is selected. For example, removing index 2 of three siblings
// leaves two, so the last one (index 1) is selected; with no siblings left, the parent is
// selected.
void delete_node(App& app, NodeId id) {
  Document& doc = app.document;
  if (is_component_root(doc, id)) return;
  if (is_locked(doc, id)) {
    app.set_error_status("Node is locked");
    return;
  }
  auto loc = locate(doc, id);
  if (!remove_node(doc, id)) return;
  app.selection.reset();
  if (!loc) return;
  const std::vector<Node>* siblings = &doc.nodes;
  if (loc->parent) {
    const Node* parent = find(doc, *loc->parent);
    // A parent that cannot be found leaves no sibling list, and the parent's id is selected.
    siblings = parent ? parent->children() : nullptr;
  }
  if (siblings && loc->index < siblings->size()) app.selection = (*siblings)[loc->index].id;
  else if (siblings && !siblings->empty()) app.selection = siblings->back().id;
  else if (loc->parent) app.selection = loc->parent;
}

// The new group takes over the node's op and blend settings, and the node is reset to Union with
// blend 0. The group then combines with its siblings as the node did, while the node combines
// plainly inside it.
void group(App& app, NodeId id) {
  Document& doc = app.document;
  auto loc = locate(doc, id);
  if (!loc) return;
  auto removed = remove_node(doc, id);
  if (!removed) return;
  // The copy is taken before the node is moved into the group, so a refused insertion can restore
  // the node unchanged.
  Node original = clone_node(*removed);
  Node node = std::move(*removed);
  Node g = new_group_node(doc);
  g.op = node.op;
  g.blend_mode = node.blend_mode;
  g.blend = node.blend;
  node.op = CsgOp::Union;
  node.blend = 0;
  g.children()->push_back(std::move(node));
  NodeId gid = g.id;
  if (insert_node(doc, std::move(g), *loc)) app.selection = gid;
  else put_back(doc, std::move(original), *loc);
}

// Each child's transform is premultiplied by the group's, so its world placement stays the same.
// The first child inherits the group's op and blend settings, and the children fill the group's
// old index in order.
void ungroup(App& app, NodeId id) {
  Document& doc = app.document;
  const Node* found = find(doc, id);
  if (!found || !found->is_group()) return;
  // A copy is taken because removing the group invalidates found.
  Node group = clone_node(*found);
  auto loc = locate(doc, id);
  if (!loc) return;
  if (!remove_node(doc, id)) return;
  Affine g = transform_matrix(group.transform);
  const auto& kids = *group.children();
  size_t inserted = 0;
  for (size_t i = 0; i < kids.size(); ++i) {
    Node child = clone_node(kids[i]);
    child.transform = transform_from_matrix(g * transform_matrix(child.transform));
    if (i == 0) {
      child.op = group.op;
      child.blend = group.blend;
      child.blend_mode = group.blend_mode;
    }
    if (!insert_node(doc, std::move(child), NodeLocation{loc->parent, loc->index + i})) {
      // Undo the partial ungroup: the children inserted so far out, the group back in.
      std::vector<Node>& list = list_at(doc, *loc);
      auto from = list.begin() + static_cast<std::ptrdiff_t>(std::min(loc->index, list.size()));
      list.erase(from, from + static_cast<std::ptrdiff_t>(std::min(inserted, static_cast<size_t>(list.end() - from))));
      put_back(doc, std::move(group), *loc);
      return;
    }
    ++inserted;
  }
  // Selects the first child, or nothing for an empty group.
  app.selection = kids.empty() ? std::nullopt : std::optional<NodeId>(kids[0].id);
  // The group's round and shell modifiers are not carried over to the children, so the status line
  // reports their loss.
  if (group.modifiers.round > 0 || group.modifiers.shell > 0)
    app.set_status("Ungrouped \u2013 the group's round/shell modifiers were removed");
}

void set_orientation_standard(App& app, NodeId id) {
  if (is_locked(app.document, id)) {
    app.set_error_status("Node is locked");
    return;
  }
  Node* n = find_mut(app.document, id);
  if (!n) return;
  fold_rotation_into_base(n->transform);
  app.set_status("Orientation set as standard (0\u00b0, 0\u00b0, 0\u00b0)");
}

// The Scene tab is shown even if the node is missing. The component is expanded, and its first
// child is selected, or the node itself when it has no children.
void edit_component(App& app, NodeId id) {
  app.left_tab = LeftTab::Scene;
  Node* n = find_mut(app.document, id);
  if (!n) return;
  n->expanded = true;
  const auto* kids = n->children();
  app.selection = kids && !kids->empty() ? kids->front().id : n->id;
}

void delete_unused_component(App& app, NodeId id) {
  // Deletion is refused while instances still use the component. The selection is cleared only if
  // it was the deleted node.
  if (delete_component(app.document, id)) {
    if (app.selection == id) app.selection.reset();
    app.set_status("Deleted unused component");
  } else {
    app.set_error_status("Component is still used by instances in the scene");
  }
}

// std::visit needs an overload for every Action alternative, so each new action kind needs one
// here. The toggles silently ignore ids that cannot be found.
struct Apply {
  App& app;
  void operator()(const Action::Select& a) { app.selection = a.id; }
  void operator()(const Action::ToggleVisible& a) {
    if (Node* n = find_mut(app.document, a.id)) n->visible = !n->visible;
  }
  void operator()(const Action::ToggleLocked& a) {
    if (Node* n = find_mut(app.document, a.id)) n->locked = !n->locked;
  }
  void operator()(const Action::ToggleExpanded& a) {
    if (Node* n = find_mut(app.document, a.id)) n->expanded = !n->expanded;
  }
  void operator()(const Action::CycleOp& a) { cycle_op(app, a.id); }
  void operator()(const Action::MoveNode& a) {
    if (!move_node(app.document, a.node, a.parent, a.index))
      app.set_error_status("Can't move node there (would create a cycle)");
  }
  void operator()(const Action::Duplicate& a) { duplicate(app, a.id); }
  void operator()(const Action::Delete& a) { delete_node(app, a.id); }
  void operator()(const Action::Group& a) { group(app, a.id); }
  void operator()(const Action::Ungroup& a) { ungroup(app, a.id); }
  void operator()(const Action::SetOrientationStandard& a) { set_orientation_standard(app, a.id); }
  void operator()(const Action::MakeComponent& a) {
    // make_component returns the id of the instance that replaces the node, and that instance
    // becomes the selection.
    if (auto inst = make_component(app.document, a.id)) {
      app.selection = *inst;
      app.set_status("Created linked component (duplicate or stamp to reuse)");
    }
  }
  void operator()(const Action::MakeUnique& a) {
    if (auto g = make_unique(app.document, a.id)) {
      app.selection = *g;
      app.set_status("Unlinked instance into an independent group");
    }
  }
  void operator()(const Action::EditComponent& a) { edit_component(app, a.id); }
  void operator()(const Action::DeleteUnusedComponent& a) { delete_unused_component(app, a.id); }
  void operator()(const Action::StartPlacing& a) { app.placing = a.target; }
  void operator()(const Action::ImportPack&) { import_pack(app); }
  void operator()(const Action::SaveSelectionAsPack&) { save_selection_as_pack(app); }
  void operator()(const Action::AddPrimitive& a) { app.insert_new_node(new_primitive_node(app.document, add_shape_default(a.shape))); }
  void operator()(const Action::AddGroup&) { app.insert_new_node(new_group_node(app.document)); }
  void operator()(const Action::AddText&) { app.insert_new_node(new_text_node(app.document)); }
  void operator()(const Action::AddRelief&) { add_relief(app); }
  void operator()(const Action::AddDecal&) { add_decal(app); }
  void operator()(const Action::Frame& a) {
    // The program is compiled first so that framing measures the current document, not an outdated
    // compile.
    sync_program(app);
    if (a.id) frame_node(app, *a.id);
    else frame_scene(app);
  }
};

// Commands that leave the document and the selection as they are.
bool keeps_document(const Action& a) {
  // These two are exempt from committing the edit in progress.
  return std::holds_alternative<Action::Frame>(a.v) || std::holds_alternative<Action::StartPlacing>(a.v);
}

}  // namespace

void apply_actions(App& app) {
  // The queue is taken out and then cleared, because a moved-from vector's contents are
  // unspecified. Actions pushed while this batch runs wait for the next call.
  std::vector<Action> queue = std::move(app.actions);
  app.actions.clear();
  // Everything before the batch becomes one undo step, unless every queued action is Frame or
  // StartPlacing. An empty queue commits nothing.
  if (!std::all_of(queue.begin(), queue.end(), keeps_document)) commit_edit(app);
  for (const Action& a : queue) std::visit(Apply{app}, a.v);
  // A selection pointing at a node that was removed or never inserted is dropped here.
  if (app.selection && !find(app.document, *app.selection)) app.selection.reset();
}

}  // namespace kvx
