/*
 * Checks the Add commands of the shell: which shape each primitive index adds, where a new node
 * goes in the tree and in space, what a new text node starts with, and how relief and decal nodes
 * are named from the picture picked in a file dialog. Each test drives the app through the
 * fixture's run with Action values, then reads app.document and app.selection. New ids come from
 * the document's running counter, so the expected ids follow the order of the runs.
 */
#include "scene/equality.h"
#include "scene/factories.h"
#include "shell_fixture.h"

namespace kvx::test {
namespace {

class AddCommandsTest : public ShellTest {};

TEST_F(AddCommandsTest, ShapeDefaultsByIndex) {
  // Indices 10 and 11 expect a plane, and so does SIZE_MAX below, so any index past the listed
  // shapes falls back to a plane.
  const Shape want[] = {
      {Shape::Sphere{10}},           {Shape::Box{{20, 20, 20}}}, {Shape::RoundBox{{20, 20, 20}, 2}},
      {Shape::Cylinder{10, 20}},     {Shape::Capsule{6, 24}},    {Shape::Torus{10, 3}},
      {Shape::Cone{10, 20}},         {Shape::Ellipsoid{{14, 9, 7}}}, {Shape::Plane{}},
      {Shape::Prism{6, 17, 10}},     {Shape::Plane{}},           {Shape::Plane{}},
  };
  // The index is streamed into the failure message so a mismatch names the entry that failed.
  for (size_t i = 0; i < std::size(want); ++i) EXPECT_TRUE(shape_eq(add_shape_default(i), want[i])) << i;
  EXPECT_TRUE(shape_eq(add_shape_default(SIZE_MAX), Shape{Shape::Plane{}}));
  // Index 12 is past the table, so this adds a plane; in the empty document it takes id 1, is
  // named "Plane 1" and becomes the selection.
  run({Action::AddPrimitive{12}});
  ASSERT_EQ(app.document.nodes.size(), 1u);
  EXPECT_EQ(app.document.nodes[0].name, "Plane 1");
  EXPECT_EQ(app.selection, 1u);
}

TEST_F(AddCommandsTest, PlacementNextToTheSelectionInFrontOfTheCamera) {
  Document& d = app.document;
  d.nodes.push_back(prim(d, "Box", {Shape::Box{{1, 1, 1}}}));  // 1
  Node g = group_of(d, "G", {});                                // 2
  g.transform.translation = {100, 0, 0};
  d.nodes.push_back(std::move(g));
  d.nodes.push_back(prim(d, "Last"));  // 3
  // The expected position {12, -4, 0} is this target with each coordinate rounded to the nearest
  // whole unit: 12.4 to 12, -3.5 to -4, 0.49 to 0.
  app.settings.camera.target = {12.4f, -3.5f, 0.49f};

  app.selection = 1;
  run({Action::AddPrimitive{0}});  // right after the box, top level
  // The new node takes id 4 from the counter and is inserted just after the selected box, not at
  // the end.
  EXPECT_EQ(ids(d.nodes), (std::vector<NodeId>{1, 4, 2, 3}));
  EXPECT_EQ(d.nodes[1].transform.translation, glm::vec3(12, -4, 0));
  EXPECT_EQ(app.selection, 4u);

  app.selection = 2;
  run({Action::AddPrimitive{1}});  // appended inside the group, in its frame
  const Node& inside = node(2).children()->back();
  EXPECT_EQ(inside.id, 5u);
  // -88 is 12 - 100: the group's translation is taken off, so the node keeps the same world
  // position in the group's frame.
  EXPECT_EQ(inside.transform.translation, glm::vec3(-88, -4, 0));

  app.selection = 5;  // a node inside the group: right after it, same frame
  run({Action::AddText{}});
  EXPECT_EQ(ids(*node(2).children()), (std::vector<NodeId>{5, 6}));
  EXPECT_EQ(node(6).transform.translation, glm::vec3(-88, -4, 0));

  app.selection.reset();
  // With nothing selected the group goes to the end of the top level, still at the rounded camera
  // target.
  run({Action::AddGroup{}});  // end of the top level
  EXPECT_EQ(d.nodes.back().id, 7u);
  EXPECT_TRUE(d.nodes.back().is_group());
  EXPECT_EQ(d.nodes.back().transform.translation, glm::vec3(12, -4, 0));

  // A definition root that is not a group sends the node to the end of the top level.
  Node root = prim(d, "Root");
  NodeId rid = root.id;
  d.components.push_back(std::move(root));
  app.selection = rid;
  // The selection moves to the new node, so its id is also the selection afterwards.
  run({Action::AddPrimitive{0}});
  EXPECT_EQ(d.nodes.back().id, app.selection);
}

TEST_F(AddCommandsTest, TextNode) {
  Node n = new_text_node(app.document);
  // The id comes from next_id, which is then advanced: 1 in an empty document, leaving 2.
  EXPECT_EQ(n.id, 1u);
  EXPECT_EQ(app.document.next_id, 2u);
  EXPECT_EQ(n.name, "Text \"KESTROVA\"");
  const auto* t = n.as<NodeKind::Text>();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->text, "KESTROVA");
  EXPECT_EQ(t->font, "Segoe UI Bold");
  EXPECT_EQ(t->size, 16.0f);
  EXPECT_EQ(t->depth, 4.0f);
  EXPECT_EQ(t->bevel, 0.4f);
  EXPECT_EQ(n.color, glm::vec3(0.92f, 0.74f, 0.28f));
  EXPECT_EQ(n.material.metallic, 0.85f);
  EXPECT_EQ(n.material.roughness, 0.22f);
  EXPECT_EQ(n.material.clearcoat_roughness, 0.08f);
}

TEST_F(AddCommandsTest, ReliefAndDecalNamesFromThePicture) {
  // Answers are used in order, one per dialog: the first two commands are cancelled and fall back
  // to built-in names and an empty image path.
  dialogs->answers = {std::nullopt, std::nullopt, std::filesystem::path("/pics/logo.final.png"),
                      std::filesystem::path("/pics/stamp.jpg")};
  run({Action::AddRelief{}});
  run({Action::AddDecal{}});
  run({Action::AddDecal{}});
  run({Action::AddRelief{}});
  const auto& n = app.document.nodes;
  ASSERT_EQ(n.size(), 4u);
  EXPECT_EQ(n[0].name, "Relief Stamp");
  EXPECT_EQ(n[0].as<NodeKind::Relief>()->image_path, "");
  EXPECT_EQ(n[1].name, "Decal: Decal");
  // Only the last extension is cut from the file name, so logo.final.png gives "logo.final";
  // decals get a "Decal: " prefix, while reliefs take the bare name.
  EXPECT_EQ(n[2].name, "Decal: logo.final");
  EXPECT_EQ(n[2].as<NodeKind::Decal>()->image_path, "/pics/logo.final.png");
  EXPECT_EQ(n[2].color, NODE_PALETTE[3]);
  const auto* decal = n[2].as<NodeKind::Decal>();
  EXPECT_EQ(decal->size, glm::vec2(16, 16));
  EXPECT_EQ(decal->depth, 6.0f);
  EXPECT_EQ(decal->opacity, 1.0f);
  EXPECT_TRUE(material_eq(n[2].material, Material{}));
  EXPECT_EQ(n[3].name, "stamp");
  const auto* r = n[3].as<NodeKind::Relief>();
  EXPECT_EQ(r->size, glm::vec2(24, 24));
  EXPECT_EQ(r->depth, 4.0f);
  EXPECT_EQ(r->base, 1.5f);
  EXPECT_FALSE(r->invert);
  EXPECT_EQ(n[3].color, glm::vec3(0.68f, 0.7f, 0.74f));
  EXPECT_EQ(n[3].material.roughness, 0.3f);
  EXPECT_EQ(r->contrast, 1.2f);
  EXPECT_EQ(r->smooth, 1u);
  EXPECT_EQ(r->fade_edges, 0.08f);
  EXPECT_EQ(n[3].material.metallic, 0.75f);
  // Every command opens a dialog, including the cancelled ones, and reliefs and decals use
  // differently named filters.
  ASSERT_EQ(dialogs->opened.size(), 4u);
  EXPECT_EQ(dialogs->opened[0].filter.name, "Images (PNG, JPG, WebP, BMP)");
  EXPECT_EQ(dialogs->opened[1].filter.name, "Decal Images (PNG, JPG, WebP, BMP)");
  EXPECT_EQ(dialogs->opened[1].filter.extensions,
            (std::vector<std::string>{"png", "jpg", "jpeg", "webp", "bmp"}));
}

}  // namespace
}  // namespace kvx::test
