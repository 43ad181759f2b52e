/*
 * Compares scene values field by field with exact ==, and copies them. Floats are never compared
 * with a tolerance, so a NaN field makes a value unequal even to itself. Variant-holding types are
 * first compared by alternative index; only then is the same alternative read from both sides.
 * node_eq and nodes_eq recurse into each other through Group children, so two nodes are equal only
 * if their whole subtrees match in order. The clone functions are plain copies that keep every id.
 */
#include "scene/equality.h"

namespace kvx {

namespace {
// Exact component equality: 0.1f and 0.1000001f differ, while -0.0f equals 0.0f.
bool v3(const glm::vec3& a, const glm::vec3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }
bool v2(const glm::vec2& a, const glm::vec2& b) { return a.x == b.x && a.y == b.y; }
}  // namespace

bool shape_eq(const Shape& a, const Shape& b) {
  // The index check must come first: it guarantees the std::get on b below names the alternative b
  // actually holds, so it cannot throw.
  if (a.v.index() != b.v.index()) return false;
  return std::visit(
      [&](const auto& x) -> bool {
        using T = std::decay_t<decltype(x)>;
        const T& y = std::get<T>(b.v);
        // Each alternative compares only its own parameters, and any two Planes are equal. The
        // final else catches every alternative not named here; such an alternative must have
        // sides, across_flats and height or this will not compile.
        if constexpr (std::is_same_v<T, Shape::Sphere>) return x.radius == y.radius;
        else if constexpr (std::is_same_v<T, Shape::Box>) return v3(x.size, y.size);
        else if constexpr (std::is_same_v<T, Shape::RoundBox>) return v3(x.size, y.size) && x.radius == y.radius;
        else if constexpr (std::is_same_v<T, Shape::Cylinder> || std::is_same_v<T, Shape::Capsule> ||
                           std::is_same_v<T, Shape::Cone>)
          return x.radius == y.radius && x.height == y.height;
        else if constexpr (std::is_same_v<T, Shape::Torus>) return x.major == y.major && x.minor == y.minor;
        else if constexpr (std::is_same_v<T, Shape::Ellipsoid>) return v3(x.radii, y.radii);
        else if constexpr (std::is_same_v<T, Shape::Plane>) return true;
        else return x.sides == y.sides && x.across_flats == y.across_flats && x.height == y.height;
      },
      a.v);
}

bool array_mode_eq(const ArrayMode& a, const ArrayMode& b) {
  // As in shape_eq, a matching index makes the std::get on b below valid.
  if (a.v.index() != b.v.index()) return false;
  return std::visit(
      [&](const auto& x) -> bool {
        using T = std::decay_t<decltype(x)>;
        const T& y = std::get<T>(b.v);
        // None carries no data, so any two Nones are equal; the last branch covers the remaining
        // array kind.
        if constexpr (std::is_same_v<T, ArrayMode::None>) return true;
        else if constexpr (std::is_same_v<T, ArrayMode::Linear>) return x.count == y.count && v3(x.step, y.step);
        else if constexpr (std::is_same_v<T, ArrayMode::Grid>)
          return x.count_x == y.count_x && x.count_y == y.count_y && x.step_x == y.step_x && x.step_y == y.step_y;
        else return x.count == y.count && x.radius == y.radius && x.angle == y.angle && x.align == y.align;
      },
      a.v);
}

bool transform_eq(const Transform& a, const Transform& b) {
  // Rotations are compared as stored numbers, not as orientations: 0° and 360° about an axis
  // differ, and so do two base_rotation values with opposite-signed components.
  return v3(a.translation, b.translation) && v3(a.rotation_deg, b.rotation_deg) && a.scale == b.scale &&
         a.base_rotation.x == b.base_rotation.x && a.base_rotation.y == b.base_rotation.y &&
         a.base_rotation.z == b.base_rotation.z && a.base_rotation.w == b.base_rotation.w;
}

// Only round and shell are compared, so any other Modifiers field is ignored by equality.
bool modifiers_eq(const Modifiers& a, const Modifiers& b) { return a.round == b.round && a.shell == b.shell; }

bool material_eq(const Material& a, const Material& b) {
  return a.metallic == b.metallic && a.roughness == b.roughness && a.translucency == b.translucency &&
         a.emission == b.emission && a.transparency == b.transparency && a.clearcoat == b.clearcoat &&
         a.clearcoat_roughness == b.clearcoat_roughness && a.scratches == b.scratches && a.texture == b.texture &&
         a.texture_scale == b.texture_scale && a.texture_strength == b.texture_strength &&
         a.texture_roughness_var == b.texture_roughness_var;
}

bool surface_grid_eq(const SurfaceGrid& a, const SurfaceGrid& b) {
  return a.enabled == b.enabled && a.sphere_mode == b.sphere_mode && a.segments == b.segments && a.rings == b.rings &&
         a.ico_subdiv == b.ico_subdiv && a.box_cuts == b.box_cuts && v3(a.box_offset, b.box_offset);
}

bool environment_eq(const Environment& a, const Environment& b) {
  return v3(a.sky_top, b.sky_top) && v3(a.sky_bottom, b.sky_bottom) && a.fog == b.fog &&
         a.fog_distance == b.fog_distance && v3(a.fog_color, b.fog_color) &&
         a.fog_height_falloff == b.fog_height_falloff && a.light_follows_camera == b.light_follows_camera &&
         a.light_azimuth == b.light_azimuth && a.light_elevation == b.light_elevation &&
         a.light_intensity == b.light_intensity && a.ambient == b.ambient && a.exposure == b.exposure &&
         a.studio_reflections == b.studio_reflections;
}

// The Group branch calls nodes_eq, so comparing two groups walks both child trees in full.
bool node_kind_eq(const NodeKind& a, const NodeKind& b) {
  if (a.v.index() != b.v.index()) return false;
  return std::visit(
      [&](const auto& x) -> bool {
        using T = std::decay_t<decltype(x)>;
        const T& y = std::get<T>(b.v);
        if constexpr (std::is_same_v<T, NodeKind::Primitive>) return shape_eq(x.shape, y.shape);
        else if constexpr (std::is_same_v<T, NodeKind::Group>) return nodes_eq(x.children, y.children);
        else if constexpr (std::is_same_v<T, NodeKind::Instance>) return x.component == y.component;
        else if constexpr (std::is_same_v<T, NodeKind::Text>)
          return x.text == y.text && x.font == y.font && x.size == y.size && x.depth == y.depth && x.bevel == y.bevel;
        else if constexpr (std::is_same_v<T, NodeKind::Relief>)
          return x.image_path == y.image_path && v2(x.size, y.size) && x.depth == y.depth && x.base == y.base &&
                 x.invert == y.invert && x.contrast == y.contrast && x.smooth == y.smooth &&
                 x.fade_edges == y.fade_edges;
        else
          return x.image_path == y.image_path && v2(x.size, y.size) && x.depth == y.depth && x.opacity == y.opacity;
      },
      a.v);
}

// The id and view-state flags such as expanded and locked are compared too. A clone given fresh
// ids therefore never equals its source, and toggling expanded alone makes two nodes unequal. Two
// absent sources compare equal.
bool node_eq(const Node& a, const Node& b) {
  return a.id == b.id && a.op == b.op && a.blend == b.blend && a.blend_mode == b.blend_mode &&
         a.color_bleed == b.color_bleed && a.keep_host_color == b.keep_host_color && a.visible == b.visible &&
         a.locked == b.locked && a.expanded == b.expanded && v3(a.color, b.color) && a.name == b.name &&
         transform_eq(a.transform, b.transform) && modifiers_eq(a.modifiers, b.modifiers) &&
         material_eq(a.material, b.material) && array_mode_eq(a.array, b.array) &&
         surface_grid_eq(a.surface_grid, b.surface_grid) && a.source == b.source && node_kind_eq(a.kind, b.kind);
}

bool nodes_eq(const std::vector<Node>& a, const std::vector<Node>& b) {
  // Order matters: the same nodes in a different order are unequal.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (!node_eq(a[i], b[i])) return false;
  return true;
}

// next_id is compared too, so two documents whose trees match but whose id counters differ are
// unequal.
bool document_eq(const Document& a, const Document& b) {
  return a.next_id == b.next_id && environment_eq(a.environment, b.environment) && nodes_eq(a.nodes, b.nodes) &&
         nodes_eq(a.components, b.components);
}

// The copy keeps every id and the source, so putting it next to its original duplicates ids.
// make_unique calls assign_fresh_ids on the copy and resets its source for this reason.
Node clone_node(const Node& n) { return n; }
std::vector<Node> clone_nodes(const std::vector<Node>& list) { return list; }
Document clone_document(const Document& d) { return d; }

}  // namespace kvx
