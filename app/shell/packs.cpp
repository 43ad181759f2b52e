// Inset packs: component definitions imported from a project file, and the
// selected node written out as a pack with one definition.
#include <unordered_map>

#include <fmt/format.h>

#include "io/project.h"
#include "scene/edits.h"
#include "scene/equality.h"
#include "scene/factories.h"
#include "scene/tree.h"
#include "shell/app.h"
#include "shell/commands.h"

namespace kvx {

namespace fs = std::filesystem;

namespace {

const FileFilter kPackFilter{"Kestrova Inset Pack", {"kvx"}};

}  // namespace

void import_pack(App& app) {
  auto path = app.ask_open_file({kPackFilter, std::nullopt});
  if (!path) return;
  auto pack = load_project(*path);
  if (!pack.ok()) {
    app.set_error_status(fmt::format("Could not import pack: {}", pack.error().message()));
    return;
  }
  Document& doc = app.document;
  size_t count = 0;
  if (!pack->components.empty()) {
    // Instances inside the pack that name one of its own definitions follow that
    // definition to its new id; other references are kept as they are.
    std::unordered_map<NodeId, NodeId> renamed;
    size_t first = doc.components.size();
    for (const Node& def : pack->components) {
      Node copy = clone_node(def);
      assign_fresh_ids(doc, copy);
      renamed.emplace(def.id, copy.id);
      doc.components.push_back(std::move(copy));
      ++count;
    }
    for (size_t i = first; i < doc.components.size(); ++i)
      visit_preorder(doc.components[i], [&](Node& n) {
        if (auto* inst = n.as<NodeKind::Instance>())
          if (auto it = renamed.find(inst->component); it != renamed.end()) inst->component = it->second;
      });
  } else if (!pack->nodes.empty()) {
    Node g = new_group_node(doc);
    std::string stem = path_text(path->stem());
    g.name = stem.empty() ? "Imported Inset" : stem;
    for (const Node& n : pack->nodes) {
      Node copy = clone_node(n);
      assign_fresh_ids(doc, copy);
      g.children()->push_back(std::move(copy));
    }
    doc.components.push_back(std::move(g));
    count = 1;
  }
  app.left_tab = LeftTab::Scene;
  app.set_status(fmt::format("Imported {} component(s) from {}", count, path_text(*path)));
}

void save_selection_as_pack(App& app) {
  if (!app.selection) return;
  const Node* sel = find(app.document, *app.selection);
  if (!sel) return;
  Node copy = clone_node(*sel);
  Document pack;
  Node root = new_group_node(pack);
  root.name = copy.name;
  std::vector<Node> kids;
  if (copy.is_group()) kids = std::move(*copy.children());
  else kids.push_back(std::move(copy));
  // The copies keep their ids, unless one would repeat the root's id.
  bool clash = false;
  for (const Node& k : kids) clash = clash || subtree_contains(k, root.id);
  if (clash)
    for (Node& k : kids) assign_fresh_ids(pack, k);
  *root.children() = std::move(kids);
  pack.components.push_back(std::move(root));
  pack.next_id = std::max(pack.next_id, max_node_id(pack) + 1);

  auto chosen = app.ask_save_file({kPackFilter, fmt::format("{}.kvx", plain_file_name(sel->name)), std::nullopt});
  if (!chosen) return;
  fs::path target = with_default_extension(*chosen, "kvx");
  auto saved = save_project(target, pack);
  if (saved.ok()) app.set_status(fmt::format("Saved inset pack to {}", path_text(target)));
  else app.set_error_status(fmt::format("Could not save pack: {}", saved.error().message()));
}

}  // namespace kvx
