/*
 * Exercises the two inset-pack actions by queuing them through the fixture's run() with scripted
 * dialog answers, and by writing packs to a temporary folder. Import turns a pack's components
 * into definitions numbered above the document's ids. When the pack has no components, its
 * top-level nodes become one definition instead. Saving writes the selected node as one definition
 * whose ids restart at 1.
 */
#include <algorithm>
#include <fstream>

#include "io/project.h"
#include "scene/equality.h"
#include "shell_fixture.h"
#include "support/temp_dir.h"

namespace kvx::test {
namespace {

namespace fs = std::filesystem;

class PacksTest : public ShellTest {
 protected:
  TempDir dir;
  // Saves d as a project file in the temporary folder and returns the path, ready to queue as a
  // dialog answer. It uses EXPECT rather than ASSERT because gtest's fatal assertions cannot be
  // used in a function that returns a value.
  fs::path write_pack(const std::string& name, const Document& d) {
    fs::path p = dir / name;
    EXPECT_TRUE(save_project(p, d).ok());
    return p;
  }
};

// The pack has no components, so its two top-level nodes become one definition named after the
// file's stem. The import also switches the left tab back to the scene.
TEST_F(PacksTest, ImportTopLevelNodesAsOneDefinition) {
  Document pack;
  pack.nodes.push_back(prim(pack, "Bolt"));
  pack.nodes.push_back(prim(pack, "Nut"));
  app.document = default_scene();  // ids up to 4
  dialogs->answers = {write_pack("bolts.kvx", pack)};
  app.left_tab = LeftTab::PartsLibrary;
  run({Action::ImportPack{}});
  ASSERT_EQ(app.document.components.size(), 1u);
  const Node& def = app.document.components[0];
  EXPECT_EQ(def.name, "bolts");
  // default_scene uses ids 1 to 4, so the definition takes 5 and Bolt and Nut take 6 and 7, in
  // order.
  EXPECT_EQ(def.id, 5u);
  EXPECT_EQ(ids(*def.children()), (std::vector<NodeId>{6, 7}));
  EXPECT_EQ(app.left_tab, LeftTab::Scene);
  EXPECT_EQ(status_text(), "Imported 1 component(s) from " + (dir / "bolts.kvx").string());
  EXPECT_EQ(dialogs->opened[0].filter.name, "Kestrova Inset Pack");
}

TEST_F(PacksTest, ImportRenumbersDefinitionsAndTheirInnerReferences) {
  Document pack;
  // Pack ids: A is 1, its child a is 2 and B is 3; B's two instances are 4 and 5.
  Node a = group_of(pack, "A", {});  // 1
  a.children()->push_back(prim(pack, "a"));
  Node b = group_of(pack, "B", {});  // 3
  b.children()->push_back(new_instance_node(pack, 1));   // names A of the pack
  b.children()->push_back(new_instance_node(pack, 77));  // names nothing in the pack
  pack.components.push_back(std::move(a));
  pack.components.push_back(std::move(b));
  pack.nodes.push_back(prim(pack, "ignored"));
  app.document = default_scene();
  dialogs->answers = {write_pack("p.kvx", pack)};
  run({Action::ImportPack{}});
  ASSERT_EQ(app.document.components.size(), 2u);
  const Node& na = app.document.components[0];
  const Node& nb = app.document.components[1];
  // Numbering continues after the document's 4: A becomes 5 and its child a becomes 6, so B
  // becomes 7.
  EXPECT_EQ(na.id, 5u);
  EXPECT_EQ(nb.id, 7u);
  // The reference to pack id 1 follows A to its new id 5. The reference to 77 names no pack
  // component and is left as it was.
  EXPECT_EQ(nb.children()->at(0).as<NodeKind::Instance>()->component, na.id);
  EXPECT_EQ(nb.children()->at(1).as<NodeKind::Instance>()->component, 77u);
  // The pack has components, so its top-level node is not added; only default_scene's own node
  // remains.
  EXPECT_EQ(app.document.nodes.size(), 1u);
  EXPECT_EQ(status_text(), "Imported 2 component(s) from " + (dir / "p.kvx").string());
}

// A cancel leaves the status unset. A file that is not a project gives an error status. An empty
// pack imports zero components and still reports success.
TEST_F(PacksTest, ImportFailuresAndCancel) {
  run({Action::ImportPack{}});  // cancelled
  EXPECT_FALSE(app.status);
  std::ofstream(dir / "bad.kvx") << "[]";
  dialogs->answers = {dir / "bad.kvx"};
  run({Action::ImportPack{}});
  EXPECT_EQ(status_text(), "Could not import pack: not a Kestrova project file");
  EXPECT_TRUE(status_is_error());
  dialogs->answers = {write_pack("empty.kvx", Document{})};
  run({Action::ImportPack{}});
  EXPECT_EQ(status_text(), "Imported 0 component(s) from " + (dir / "empty.kvx").string());
}

// The dialog answer has no extension, so the file that is written and reported is out.kvx. The
// suggested name comes from the selected node.
TEST_F(PacksTest, SaveSelectionWritesOneDefinition) {
  Document& d = app.document;
  d.nodes.push_back(prim(d, "Spacer"));                     // 1
  d.nodes.push_back(prim(d, "Bolt", {Shape::Box{{2, 2, 2}}}));  // 2
  d.nodes.back().transform.translation = {3, 0, 0};
  app.selection = 2;
  dialogs->answers = {dir / "out"};
  run({Action::SaveSelectionAsPack{}});
  ASSERT_EQ(dialogs->saved.size(), 1u);
  EXPECT_EQ(dialogs->saved[0].file_name, "Bolt.kvx");
  EXPECT_EQ(dialogs->saved[0].filter.name, "Kestrova Inset Pack");
  EXPECT_EQ(status_text(), "Saved inset pack to " + (dir / "out.kvx").string());
  auto pack = load_project(dir / "out.kvx");
  ASSERT_TRUE(pack.ok());
  EXPECT_TRUE(pack->nodes.empty());
  ASSERT_EQ(pack->components.size(), 1u);
  // The pack's ids restart at 1: the definition root is 1 and the copied Bolt below it is 2, with
  // its translation kept. next_id is therefore 3.
  const Node& root = pack->components[0];
  EXPECT_EQ(root.id, 1u);
  EXPECT_EQ(root.name, "Bolt");
  ASSERT_EQ(root.children()->size(), 1u);
  EXPECT_EQ(root.children()->at(0).id, 2u);
  EXPECT_EQ(root.children()->at(0).transform.translation, glm::vec3(3, 0, 0));
  EXPECT_EQ(pack->next_id, 3u);
}

TEST_F(PacksTest, SuggestedFileNameIsAPlainName) {
  // The node's name may hold anything; the dialog is offered one file name in
  // no other folder, never hidden.
  const std::pair<std::string, std::string> cases[] = {
      {"../evil/name", "___evil_name.kvx"},
      {".hidden", "_hidden.kvx"},
      {"a\\b", "a_b.kvx"},
      {"line\nbreak", "line_break.kvx"},
      {"Bolt M4.5 x 20", "Bolt M4.5 x 20.kvx"},
      {"Écrou", "Écrou.kvx"},
      {"", "Untitled.kvx"},
  };
  // No answer is queued, so each dialog is cancelled, but the suggested name is still recorded.
  // For example, ../evil/name gives ___evil_name.kvx, while the inner dot of Bolt M4.5 x 20 stays.
  for (const auto& [name, suggested] : cases) {
    app.document.nodes.push_back(prim(app.document, name));
    app.selection = app.document.nodes.back().id;
    run({Action::SaveSelectionAsPack{}});
    ASSERT_FALSE(dialogs->saved.empty());
    EXPECT_EQ(dialogs->saved.back().file_name, suggested) << name;
  }
}

TEST_F(PacksTest, SavedPackNeverRepeatsTheRootId) {
  Document& d = app.document;
  Node solo = prim(d, "Solo");          // 1: the pack root's id
  Node g = group_of(d, "G", {});         // 2
  g.children()->push_back(std::move(solo));
  g.children()->push_back(prim(d, "b"));  // 3
  d.nodes.push_back(std::move(g));
  // Document ids are Solo 1, G 2 and b 3. Selecting Solo brings in a node whose id equals the pack
  // root's 1; selecting G saves a node that has children.
  for (NodeId selected : {NodeId{1}, NodeId{2}}) {
    app.selection = selected;
    dialogs->answers = {dir / "p.kvx"};
    run({Action::SaveSelectionAsPack{}});
    auto pack = load_project(dir / "p.kvx");
    ASSERT_TRUE(pack.ok());
    std::vector<NodeId> all;
    visit_preorder(pack->components[0], [&](const Node& n) { all.push_back(n.id); });
    std::sort(all.begin(), all.end());
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end()) << selected;
    // next_id must lie above every id in the pack, so that a node added later cannot reuse one.
    EXPECT_GT(pack->next_id, all.back());
  }
  // The group's children were copied, not the group itself.
  EXPECT_EQ(load_project(dir / "p.kvx")->components[0].children()->size(), 2u);
}

// With no selection, no dialog opens. With a selection but no answer, the save is cancelled and no
// status is set. A path in a folder that does not exist fails with an error status.
TEST_F(PacksTest, SaveCancelAndFailure) {
  app.document.nodes.push_back(prim(app.document, "X"));
  run({Action::SaveSelectionAsPack{}});  // no selection: no dialog
  EXPECT_TRUE(dialogs->saved.empty());
  app.selection = 1;
  run({Action::SaveSelectionAsPack{}});  // cancelled
  EXPECT_FALSE(app.status);
  dialogs->answers = {dir / "missing/folder/x.kvx"};
  run({Action::SaveSelectionAsPack{}});
  EXPECT_TRUE(status_text().starts_with("Could not save pack: "));
  EXPECT_TRUE(status_is_error());
}

}  // namespace
}  // namespace kvx::test
