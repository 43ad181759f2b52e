// The Material section: presets, the texture rows, the film row, and the
// clipboard row with the eyedropper.
#include <gtest/gtest.h>

#include "app/panels/panel_fixture.h"
#include "scene/equality.h"

namespace kvx {
namespace {

using test::PanelTest;

// These paths reach the preset combo, the texture combo and the texture scale field in the
// Material grid. id_of puts the scroll window's id and the selected node's key in front of them,
// so they find the widgets of whichever node is selected.
const std::initializer_list<test::IdPart> PRESET = {"Material", "material_grid", "##mat_preset"};
const std::initializer_list<test::IdPart> TEXTURE = {"Material", "material_grid", "##mat_tex"};
const std::initializer_list<test::IdPart> TEX_SCALE = {"Material", "material_grid", "texture_scale", "##field"};

// The first preset must equal a default-built Material and carry no colour. The inner loop starts
// past i, so each pair of names is compared once and any repeated name fails.
TEST(MaterialPresets, PlasticIsTheDefaultMaterialAndEveryNameIsUnique) {
  EXPECT_TRUE(material_eq(MATERIAL_PRESETS[0].material, Material{}));
  EXPECT_FALSE(MATERIAL_PRESETS[0].color);
  for (size_t i = 0; i < MATERIAL_PRESETS.size(); ++i)
    for (size_t j = i + 1; j < MATERIAL_PRESETS.size(); ++j)
      EXPECT_NE(MATERIAL_PRESETS[i].name, MATERIAL_PRESETS[j].name);
}

// A preset always replaces the whole material, but it changes the node's colour only when the
// preset carries one.
TEST_F(PanelTest, PresetsReplaceTheMaterialAndColourOnlyWhenTheyHaveOne) {
  const NodeId id = add_shape({Shape::Sphere{5}});
  Node& n = node(id);
  n.color = {1, 0, 0};
  n.material.texture_scale = 3;  // a value no preset has
  // The frames come first so the scroll window exists; without it id_of answers 0, rect_of gives
  // nothing and choose fails.
  frames(2);
  // Wax / Skin leaves the red colour alone, so it carries no colour. Its 0.8 translucency and the
  // reset of the scale from 3 to 1 show the material was swapped whole.
  ASSERT_TRUE(choose(PRESET, "Wax / Skin"));
  EXPECT_EQ(n.color, glm::vec3(1, 0, 0));
  EXPECT_EQ(n.material.translucency, 0.8f);
  EXPECT_EQ(n.material.texture_scale, 1.0f);  // the whole material is replaced
  // Gold carries a colour, so the node's colour changes along with the metallic value.
  ASSERT_TRUE(choose(PRESET, "Gold"));
  EXPECT_EQ(n.color, glm::vec3(1, 0.71f, 0.29f));
  EXPECT_EQ(n.material.metallic, 1.0f);
  EXPECT_TRUE(shows("Apply preset\u2026"));  // the closed combo never names a preset

  // The texture rows follow in the same frame as the preset.
  EXPECT_FALSE(exists(TEX_SCALE));
  // After Gold the texture is not Wood and the scale row is absent. Oak Wood sets a Wood texture,
  // and the next exists call already finds the row.
  ASSERT_TRUE(choose(PRESET, "Oak Wood"));
  EXPECT_EQ(n.material.texture, TextureKind::Wood);
  EXPECT_EQ(n.material.texture_strength, 0.72f);
  EXPECT_TRUE(exists(TEX_SCALE));
}

// Choosing a texture kind writes only the kind field, so scale, strength and roughness variation
// survive a trip through None.
TEST_F(PanelTest, SwitchingTheTextureKeepsItsParameters) {
  const NodeId id = add_shape({Shape::Sphere{5}});
  Material& m = node(id).material;
  m.texture = TextureKind::Wood;
  m.texture_scale = 2.5f;
  m.texture_strength = 0.3f;
  m.texture_roughness_var = 0.9f;
  frames(2);
  ASSERT_TRUE(choose(TEXTURE, "None (Solid)"));
  EXPECT_EQ(m.texture, TextureKind::None);
  // With no texture the scale row is hidden, though its value stays in the material.
  EXPECT_FALSE(exists(TEX_SCALE));
  ASSERT_TRUE(choose(TEXTURE, "Wood Grain"));
  EXPECT_EQ(m.texture, TextureKind::Wood);
  EXPECT_EQ(m.texture_scale, 2.5f);
  EXPECT_EQ(m.texture_strength, 0.3f);
  EXPECT_EQ(m.texture_roughness_var, 0.9f);
  // The caption Diamond Knurl maps to TextureKind::Knurled. Unlike the preset combo, the closed
  // texture combo names its current choice.
  ASSERT_TRUE(choose(TEXTURE, "Diamond Knurl"));
  EXPECT_EQ(m.texture, TextureKind::Knurled);
  EXPECT_TRUE(shows("Diamond Knurl"));
}

// The clearcoat roughness row depends on coat or scratches. It is absent on a default sphere,
// appears at clearcoat 0.3, goes at 0, and returns for a nonzero scratches value alone.
TEST_F(PanelTest, TheFilmRowShowsWithCoatOrScratches) {
  const NodeId id = add_shape({Shape::Sphere{5}});
  const std::initializer_list<test::IdPart> film = {"Material", "material_grid", "clearcoat_roughness", "##field"};
  frames(2);
  EXPECT_FALSE(exists(film));
  // type_into double-clicks the field, selects all with Ctrl+A and types, so "0.3" replaces the
  // old text rather than being added to it.
  ASSERT_TRUE(type_into({"Material", "material_grid", "clearcoat", "##field"}, "0.3"));
  EXPECT_EQ(node(id).material.clearcoat, 0.3f);
  EXPECT_TRUE(exists(film));
  ASSERT_TRUE(type_into({"Material", "material_grid", "clearcoat", "##field"}, "0"));
  EXPECT_FALSE(exists(film));
  ASSERT_TRUE(type_into({"Material", "material_grid", "scratches", "##field"}, "0.5"));
  EXPECT_TRUE(exists(film));
}

TEST_F(PanelTest, CopyOnOneNodeAndPasteOnAnother) {
  const NodeId a = add_shape({Shape::Sphere{5}});
  const NodeId b = add_shape({Shape::Box{{1, 2, 3}}});
  node(a).color = {0.1f, 0.2f, 0.3f};
  node(a).material.texture = TextureKind::Checker;
  node(a).material.emission = 1.5f;
  node(b).name = "B";
  const std::initializer_list<test::IdPart> copy = {"Material", "Copy", "##icon"};
  const std::initializer_list<test::IdPart> paste = {"Material", "Paste", "##icon"};

  app.selection = b;
  frames(2);
  // The Paste button is found, so click answers true. Emission staying 0 and copied_material
  // staying empty show the click did nothing.
  ASSERT_TRUE(click(paste));  // disabled: nothing copied yet
  EXPECT_EQ(node(b).material.emission, 0.0f);
  EXPECT_FALSE(app.copied_material);

  app.selection = a;
  frames(2);
  // Copy stores a snapshot that names its source node, and it does not turn the eyedropper on.
  ASSERT_TRUE(click(copy));
  ASSERT_TRUE(app.copied_material);
  EXPECT_EQ(app.copied_material->name, node(a).name);
  EXPECT_FALSE(app.eyedropper);

  app.selection = b;
  frames(2);
  // Paste takes the colour and the whole material from the snapshot but keeps b's own name. The
  // snapshot stays, so it can be pasted again.
  ASSERT_TRUE(click(paste));
  EXPECT_EQ(node(b).color, glm::vec3(0.1f, 0.2f, 0.3f));
  EXPECT_TRUE(material_eq(node(b).material, node(a).material));
  EXPECT_EQ(node(b).name, "B");
  EXPECT_TRUE(app.copied_material);
}

// Starting the eyedropper clears both the pending part placement and eyedropper_apply. Turning it
// off again does not bring the placement back.
TEST_F(PanelTest, TheEyedropperEndsPlacing) {
  add_shape({Shape::Sphere{5}});
  app.placing = PlaceTarget{PlaceTarget::Part{"knob"}};
  app.eyedropper_apply = true;
  frames(2);
  const std::initializer_list<test::IdPart> dropper = {"Material", "Eyedropper", "##icon"};
  ASSERT_TRUE(click(dropper));
  EXPECT_TRUE(app.eyedropper);
  EXPECT_FALSE(app.eyedropper_apply);
  EXPECT_FALSE(app.placing);
  ASSERT_TRUE(click(dropper));
  EXPECT_FALSE(app.eyedropper);
  EXPECT_FALSE(app.placing);
}

TEST_F(PanelTest, TheColourButtonChangesNothingByBeingShown) {
  const NodeId id = add_shape({Shape::Sphere{5}});
  // The many digits would show any rounding the colour widget wrote back during the three frames.
  node(id).color = {0.123456f, 0.5f, 0.987654f};
  frames(3);
  EXPECT_EQ(node(id).color, glm::vec3(0.123456f, 0.5f, 0.987654f));
  // The colour button's id nests "##ColorButton" under the grid's "##color" entry.
  EXPECT_TRUE(exists({"Material", "material_grid", "##color", "##ColorButton"}));
}

}  // namespace
}  // namespace kvx
