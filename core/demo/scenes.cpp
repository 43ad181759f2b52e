/*
 * Builds the fixed demo documents: textured and surface-grid primitives, parts inset on a curved
 * sphere, media nodes on a plate, every inset catalogue part on one host, a lit showcase, grids of
 * primitives or spheres for load tests, and a single part on a plate. Each scene function starts
 * from an empty Document and pushes nodes whose factories take the document, so nodes are made and
 * pushed one after another into that same document. Most solids are placed so their lowest point
 * or top face sits at z = 0, with plates below it.
 */
#include "demo/scenes.h"

#include <algorithm>
#include <cmath>

#include "parts/parts.h"
#include "scene/factories.h"
#include "scene/tree.h"

namespace kvx {

namespace {

// Shared by every scene: a factory primitive given a display name, a position and a colour, with
// the rest left at the factory's defaults.
Node primitive(Document& doc, const char* name, Shape shape, glm::vec3 position, glm::vec3 color) {
  Node n = new_primitive_node(doc, std::move(shape));
  n.name = name;
  n.transform.translation = position;
  n.color = color;
  return n;
}

// A linked instance of a catalogue part (the definition reused or appended).
Node part_instance(Document& doc, std::string_view part_id) {
  const InsertedPart inserted = insert_part(doc, part_id);
  return new_instance_node(doc, inserted.component);
}

// The point of a sphere of radius 22 centred at (0, 0, 22) along a direction.
Transform on_blue_sphere(glm::vec3 direction) {
  // The direction is normalised first, so any non-zero length gives the same point; for example
  // (0, 0, 5) gives (0, 0, 44), the sphere's top, with the frame's normal straight up. The centre
  // and radius must match the Blue Sphere in curved_scene, or the parts float off or sink into it.
  const glm::vec3 n = direction / std::sqrt(direction.x * direction.x + direction.y * direction.y + direction.z * direction.z);
  return surface_frame(glm::vec3(0, 0, 22) + 22.0f * n, n);
}


}  // namespace

Document texture_scene() {
  Document doc;
  // Read as radius 13, height 32, centred at z = 16, the barrel stands on z = 0.
  Node barrel = primitive(doc, "Wooden Barrel", {Shape::Cylinder{13, 32}}, {-22, 0, 16}, {0.46f, 0.26f, 0.12f});
  barrel.material.roughness = 0.65f;
  barrel.material.texture = TextureKind::WoodPlanks;
  barrel.material.texture_strength = 0.85f;
  barrel.material.texture_roughness_var = 0.35f;
  doc.nodes.push_back(std::move(barrel));

  Node hoop = primitive(doc, "Iron Hoop Top", {Shape::Torus{13.1f, 0.9f}}, {-22, 0, 25}, {0.16f, 0.17f, 0.19f});
  hoop.blend = 1.2f;
  hoop.color_bleed = 0;
  hoop.material.metallic = 0.92f;
  hoop.material.roughness = 0.34f;
  hoop.material.texture = TextureKind::BrushedMetal;
  hoop.material.texture_scale = 1.4f;
  hoop.material.texture_strength = 0.5f;
  // The bottom hoop copies the top one's shape and material; fresh ids keep the copy from sharing
  // the original's identifiers.
  Node bottom = hoop;
  assign_fresh_ids(doc, bottom);
  bottom.name = "Iron Hoop Bottom";
  bottom.transform.translation = {-22, 0, 7};
  doc.nodes.push_back(std::move(hoop));
  doc.nodes.push_back(std::move(bottom));

  Node carbon = primitive(doc, "Carbon Sphere", {Shape::Sphere{13}}, {18, 0, 13}, {0.18f, 0.19f, 0.22f});
  carbon.material.metallic = 0.15f;
  carbon.material.roughness = 0.3f;
  carbon.material.clearcoat = 0.85f;
  carbon.material.clearcoat_roughness = 0.06f;
  carbon.material.texture = TextureKind::CarbonWeave;
  carbon.material.texture_scale = 1.4f;
  carbon.material.texture_strength = 0.85f;
  carbon.material.texture_roughness_var = 0.35f;
  doc.nodes.push_back(std::move(carbon));

  // The cap's top-of-sphere centre at z = 24 overlaps the carbon sphere, whose top is at z = 26,
  // and the blend of 4 rounds the join between them.
  Node cap = primitive(doc, "Gold Cap (0% Bleed)", {Shape::Sphere{8.5f}}, {18, 0, 24}, {0.95f, 0.72f, 0.28f});
  cap.blend = 4;
  cap.color_bleed = 0;
  cap.material.metallic = 1;
  cap.material.roughness = 0.18f;
  doc.nodes.push_back(std::move(cap));
  return doc;
}

Document grid_scene() {
  Document doc;
  // The three solids sit 35 apart along x; the spheres of radius 14 at z = 14 rest on z = 0.
  Node uv = primitive(doc, "UV Sphere", {Shape::Sphere{14}}, {-35, 0, 14}, {0.22f, 0.34f, 0.56f});
  uv.material.metallic = 0.1f;
  uv.material.roughness = 0.38f;
  uv.surface_grid.enabled = true;
  uv.surface_grid.sphere_mode = SphereMode::UvSphere;
  uv.surface_grid.segments = 16;
  uv.surface_grid.rings = 8;
  doc.nodes.push_back(std::move(uv));

  Node ico = primitive(doc, "Icosphere", {Shape::Sphere{14}}, {0, 0, 14}, {0.58f, 0.3f, 0.22f});
  ico.material.metallic = 0.15f;
  ico.material.roughness = 0.36f;
  ico.surface_grid.enabled = true;
  ico.surface_grid.sphere_mode = SphereMode::Icosphere;
  ico.surface_grid.ico_subdiv = 2;
  doc.nodes.push_back(std::move(ico));

  Node box = primitive(doc, "Loop-Cut Box", {Shape::Box{{26, 26, 24}}}, {35, 0, 12}, {0.26f, 0.44f, 0.34f});
  box.material.metallic = 0.1f;
  box.material.roughness = 0.42f;
  box.surface_grid.enabled = true;
  box.surface_grid.box_cuts = {4, 3, 4};
  box.surface_grid.box_offset = {2, 0, -1.5f};
  doc.nodes.push_back(std::move(box));
  return doc;
}

Document curved_scene() {
  Document doc;
  Node sphere = primitive(doc, "Blue Sphere", {Shape::Sphere{22}}, {0, 0, 22}, {0.06f, 0.14f, 0.85f});
  sphere.material.roughness = 0.14f;
  sphere.material.clearcoat = 0.9f;
  sphere.material.clearcoat_roughness = 0.04f;
  doc.nodes.push_back(std::move(sphere));

  Node vent = part_instance(doc, "diag_louver_vent");
  vent.transform = on_blue_sphere({0.45f, -0.55f, 0.7f});
  // Inset makes each part cut into and fill the sphere at its surface frame rather than simply
  // adding to it.
  vent.op = CsgOp::Inset;
  doc.nodes.push_back(std::move(vent));

  Node connector = part_instance(doc, "aviation_connector");
  connector.transform = on_blue_sphere({-0.55f, -0.75f, 0.35f});
  connector.op = CsgOp::Inset;
  doc.nodes.push_back(std::move(connector));
  return doc;
}

Document media_scene() {
  Document doc;
  // An 8-thick plate centred at z = -4 puts its top at z = 0, where the text, relief and decal are
  // placed.
  Node plate = primitive(doc, "Scratched Plate", {Shape::RoundBox{{90, 50, 8}, 1.5f}}, {0, 0, -4},
                         {0.22f, 0.24f, 0.28f});
  plate.material.metallic = 0.9f;
  plate.material.roughness = 0.28f;
  plate.material.clearcoat = 0.9f;
  plate.material.clearcoat_roughness = 0.06f;
  plate.material.scratches = 0.75f;
  doc.nodes.push_back(std::move(plate));

  Node text = new_text_node(doc);
  text.transform.translation = {0, -14, 2};
  text.blend = 0.5f;
  doc.nodes.push_back(std::move(text));

  // The relief and the decal are made with an empty source argument.
  Node relief = new_relief_node(doc, "");
  relief.name = "Emblem Relief";
  relief.transform.translation = {-24, 8, 0};
  relief.blend = 0.4f;
  doc.nodes.push_back(std::move(relief));

  Node orb = primitive(doc, "Glass Orb", {Shape::Sphere{11}}, {24, 8, 11}, {0.65f, 0.9f, 1});
  orb.material.roughness = 0.04f;
  orb.material.transparency = 0.9f;
  orb.material.clearcoat = 0.85f;
  orb.material.clearcoat_roughness = 0.03f;
  doc.nodes.push_back(std::move(orb));

  Node decal = new_decal_node(doc, "");
  decal.transform.translation = {0, 8, 0};
  doc.nodes.push_back(std::move(decal));
  return doc;
}

Document inset_scene() {
  Document doc;
  // The 12-thick host at z = -6 puts its top face at z = 0, where every part is placed.
  Node host = primitive(doc, "Host Plate", {Shape::RoundBox{{136, 112, 12}, 1.5f}}, {0, 0, -6},
                        {0.76f, 0.45f, 0.05f});
  host.material.roughness = 0.55f;
  doc.nodes.push_back(std::move(host));

  uint32_t i = 0;
  for (const Part& part : PARTS) {
    // Only parts whose own op is Inset are shown; others are skipped without advancing i, so the
    // grid has no gaps.
    if (part.op != CsgOp::Inset) continue;
    Node n = part_instance(doc, part.id);
    n.op = part.op;
    // Five columns 24.5 apart centred on x = 0 and rows stepping down from y = 36.75; for example
    // i = 7 gives column 2 (x = 0) and row 1 (y = 12.25).
    n.transform.translation = {static_cast<float>(static_cast<int>(i % 5) - 2) * 24.5f,
                               (1.5f - static_cast<float>(i / 5)) * 24.5f, 0};
    // This part alone is scaled down to fit its 24.5 cell.
    if (part.id == "turbine_fan_inset") n.transform.scale = 0.72f;
    doc.nodes.push_back(std::move(n));
    ++i;
  }
  return doc;
}

Document showcase_scene() {
  Document doc;
  doc.environment.sky_top = {0.14f, 0.17f, 0.22f};
  doc.environment.sky_bottom = {0.04f, 0.045f, 0.06f};
  doc.environment.fog = true;
  doc.environment.fog_distance = 480;
  doc.environment.fog_color = {0.1f, 0.12f, 0.16f};

  Node flange = primitive(doc, "Metal Flange", {Shape::Cylinder{34, 10}}, {0, 0, 5}, {0.82f, 0.84f, 0.88f});
  flange.material.metallic = 0.95f;
  flange.material.roughness = 0.18f;
  doc.nodes.push_back(std::move(flange));

  Node hub = primitive(doc, "Gold Hub", {Shape::Prism{6, 30, 18}}, {0, 0, 14}, {1, 0.72f, 0.28f});
  hub.blend = 3;
  hub.blend_mode = BlendMode::Chamfer;
  hub.material.metallic = 1;
  hub.material.roughness = 0.16f;
  doc.nodes.push_back(std::move(hub));

  Node ring = primitive(doc, "Jade Ring", {Shape::Torus{13, 4.5f}}, {0, 0, 26}, {0.22f, 0.68f, 0.45f});
  ring.blend = 1.5f;
  ring.material.roughness = 0.2f;
  ring.material.translucency = 0.85f;
  doc.nodes.push_back(std::move(ring));

  Node core = primitive(doc, "Glow Core", {Shape::Sphere{5.5f}}, {0, 0, 26}, {1, 0.55f, 0.15f});
  core.material.roughness = 0.4f;
  core.material.emission = 2.2f;
  doc.nodes.push_back(std::move(core));

  // The countersinks and the bolts share one radial array, six copies on a circle of 25, so each
  // bolt lands in its hole.
  const ArrayMode ring_of_six{ArrayMode::Radial{6, 25, 360, true}};
  Node holes = part_instance(doc, "m4_countersink");
  holes.name = "Bolt Circle (\u00d76)";
  // z = 10 is the top face of the flange, whose height of 10 is centred at z = 5.
  holes.transform.translation = {0, 0, 10};
  holes.op = CsgOp::Subtract;
  holes.keep_host_color = true;
  holes.array = ring_of_six;
  doc.nodes.push_back(std::move(holes));

  Node bolts = part_instance(doc, "torx_bolt");
  bolts.name = "Torx Bolts (\u00d76)";
  bolts.transform.translation = {0, 0, 10};
  bolts.transform.rotation_deg = {0, 0, 30};
  bolts.transform.scale = 0.55f;
  bolts.op = CsgOp::Inset;
  bolts.array = ring_of_six;
  doc.nodes.push_back(std::move(bolts));
  return doc;
}

Document stress_scene(uint64_t count) {
  // The count is capped at STRESS_LIMIT; side is the smallest square that holds n, and primitives
  // are grouped in 4 × 4 blocks of that square.
  const uint64_t n = std::min(count, STRESS_LIMIT);
  Document doc;
  const auto side = static_cast<uint64_t>(std::ceil(std::sqrt(static_cast<float>(n))));
  const uint64_t blocks = (side + 3) / 4;
  uint64_t k = 0;
  // For n = 20: side 5, blocks 2; the first group gets 16 primitives, the second the 4 in column
  // 4, and the last two groups are pushed empty because k has reached n. With n = 0 no group is
  // made.
  for (uint64_t br = 0; br < blocks; ++br) {
    for (uint64_t bc = 0; bc < blocks; ++bc) {
      Node group = new_group_node(doc);
      for (uint64_t r = 4 * br; r < 4 * br + 4 && r < side; ++r) {
        for (uint64_t c = 4 * bc; c < 4 * bc + 4 && c < side && k < n; ++c) {
          Node p = new_primitive_node(doc, add_shape_default(k % 8));
          // Every seventh primitive from k = 3 is subtracted and raised to z = 18 so its cut shows
          // on its neighbours.
          const bool cut = k % 7 == 3;
          p.transform.translation = {22.0f * static_cast<float>(c), 22.0f * static_cast<float>(r), cut ? 18.0f : 10.0f};
          p.transform.scale = 0.6f;
          p.blend = 3;
          if (cut) p.op = CsgOp::Subtract;
          group.children()->push_back(std::move(p));
          ++k;
        }
      }
      doc.nodes.push_back(std::move(group));
    }
  }
  return doc;
}

Document sphere_group_scene(uint64_t count) {
  // Unlike stress_scene, all spheres go into one group; with n = 0 the loop never runs, so a side
  // of 0 is never used as a divisor, and an empty group is still pushed.
  const uint64_t n = std::min(count, STRESS_LIMIT);
  Document doc;
  const auto side = static_cast<uint64_t>(std::ceil(std::sqrt(static_cast<float>(n))));
  Node group = new_group_node(doc);
  for (uint64_t k = 0; k < n; ++k) {
    Node p = new_primitive_node(doc, Shape{Shape::Sphere{6.0f}});
    p.transform.translation = {22.0f * static_cast<float>(k % side), 22.0f * static_cast<float>(k / side), 10.0f};
    group.children()->push_back(std::move(p));
  }
  doc.nodes.push_back(std::move(group));
  return doc;
}

PartPlate part_plate_scene(std::string_view part_id) {
  PartPlate out;
  const Part* part = find_part(part_id);
  // The turbine fan gets a wider plate; every other part gets 22.
  out.plate_size = part_id == "turbine_fan_inset" ? 32.0f : 22.0f;
  const float s = out.plate_size;
  Node plate = new_primitive_node(out.doc, Shape{Shape::RoundBox{{s, s, 10}, 1}});
  // The 10-thick plate centred at z = -5 puts its top at z = 0.
  plate.transform.translation = glm::vec3(0, 0, -5);
  plate.color = glm::vec3(0.76f, 0.46f, 0.06f);
  plate.material.roughness = 0.55f;
  out.doc.nodes.push_back(std::move(plate));
  // An unknown id returns the bare plate, with found left at its default.
  if (!part) return out;
  const InsertedPart inserted = insert_part(out.doc, part_id);
  // The instance takes the part's own op and blend, but is added only when insert_part also finds
  // the part; out.found follows find_part alone.
  if (inserted.found) {
    Node inst = new_instance_node(out.doc, inserted.component);
    inst.op = part->op;
    inst.blend = part->blend;
    inst.blend_mode = part->blend_mode;
    out.doc.nodes.push_back(std::move(inst));
  }
  out.found = true;
  return out;
}

}  // namespace kvx
