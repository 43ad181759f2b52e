// The named looks of the material preset menu and the texture names.
#include "panels/properties.h"

namespace kvx {

// Indexed by TextureKind's numeric value: texture_kind_items casts each index k to TextureKind, so
// this order must follow the enum.
const std::array<std::string_view, 8> TEXTURE_NAMES = {
    "None (Solid)", "Wood Grain", "Wood Planks / Barrel", "Brushed Metal",
    "Carbon Weave", "Concrete / Stone", "Checker", "Diamond Knurl"};

namespace {

using T = TextureKind;

// metallic, roughness, translucency, emission, transparency, clearcoat,
// clearcoat roughness, scratches, texture, scale, strength, roughness variation
constexpr Material look(float metallic, float roughness, float translucency, float emission, float transparency,
                        float clearcoat, float clearcoat_roughness, float scratches, T texture = T::None,
                        float scale = 1.0f, float strength = 0.65f, float roughness_var = 0.25f) {
  // The arguments go into Material in this order. Without a texture, the last three keep their
  // defaults: scale 1, strength 0.65, roughness variation 0.25.
  return Material{metallic,  roughness, translucency, emission, transparency, clearcoat, clearcoat_roughness,
                  scratches, texture,   scale,        strength, roughness_var};
}

// A preset with this empty colour leaves the object's colour as it is when applied, and changes
// only the material.
constexpr std::optional<glm::vec3> kept = std::nullopt;

}  // namespace

// Each entry is a name, an optional colour and a material. For example, "Gold" sets the colour to
// (1, 0.71, 0.29) with metallic 1 and roughness 0.18. "Plastic" changes only the material, with
// roughness 0.45.
const std::array<MaterialPreset, 18> MATERIAL_PRESETS = {{
    {"Plastic", kept, look(0, 0.45f, 0, 0, 0, 0, 0.08f, 0)},
    {"Glossy Car Paint", kept, look(0.2f, 0.35f, 0, 0, 0, 1, 0.04f, 0)},
    {"Matte Coated", kept, look(0, 0.65f, 0, 0, 0, 0.7f, 0.55f, 0)},
    {"Rubber", kept, look(0, 0.9f, 0, 0, 0, 0, 0.5f, 0)},
    {"Polished Metal", kept, look(1, 0.12f, 0, 0, 0, 0, 0.08f, 0)},
    {"Scratched Metal", glm::vec3(0.62f, 0.64f, 0.68f), look(1, 0.32f, 0, 0, 0, 0.5f, 0.15f, 0.75f)},
    {"Gold", glm::vec3(1, 0.71f, 0.29f), look(1, 0.18f, 0, 0, 0, 0.2f, 0.06f, 0)},
    {"Oak Wood", glm::vec3(0.52f, 0.31f, 0.14f), look(0, 0.58f, 0, 0, 0, 0.15f, 0.22f, 0, T::Wood, 1, 0.72f, 0.3f)},
    {"Barrel Planks", glm::vec3(0.46f, 0.26f, 0.12f),
     look(0, 0.66f, 0, 0, 0, 0.08f, 0.35f, 0, T::WoodPlanks, 1, 0.8f, 0.35f)},
    {"Brushed Steel", glm::vec3(0.66f, 0.69f, 0.73f),
     look(1, 0.28f, 0, 0, 0, 0.1f, 0.15f, 0, T::BrushedMetal, 1.5f, 0.45f, 0.25f)},
    {"Carbon Fiber", glm::vec3(0.16f, 0.17f, 0.19f),
     look(0.15f, 0.32f, 0, 0, 0, 0.85f, 0.06f, 0, T::CarbonWeave, 1.6f, 0.75f, 0.35f)},
    {"Concrete", glm::vec3(0.48f, 0.49f, 0.47f), look(0, 0.88f, 0, 0, 0, 0, 0.5f, 0, T::Concrete, 1.2f, 0.6f, 0.2f)},
    {"Clear Glass", glm::vec3(0.92f, 0.97f, 1), look(0, 0.04f, 0, 0, 0.92f, 0.8f, 0.03f, 0)},
    {"Tinted Acrylic", glm::vec3(0.2f, 0.65f, 0.95f), look(0, 0.08f, 0.15f, 0, 0.78f, 0.6f, 0.05f, 0)},
    {"Frosted Glass", glm::vec3(0.85f, 0.92f, 0.96f), look(0, 0.38f, 0.25f, 0, 0.65f, 0.3f, 0.35f, 0)},
    {"Wax / Skin", kept, look(0, 0.5f, 0.8f, 0, 0, 0.15f, 0.25f, 0)},
    {"Jade", glm::vec3(0.25f, 0.62f, 0.42f), look(0, 0.2f, 0.65f, 0, 0.15f, 0.5f, 0.12f, 0)},
    {"Glowing", kept, look(0, 0.4f, 0, 2.2f, 0, 0, 0.1f, 0)},
}};

// The whole material is replaced, texture and its scale included. The colour is replaced only when
// the preset carries one.
void apply_material_preset(const MaterialPreset& preset, glm::vec3& color, Material& material) {
  material = preset.material;
  if (preset.color) color = *preset.color;
}

}  // namespace kvx
