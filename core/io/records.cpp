/*
 * Converts between the JSON value tree and the scene document types. Each read_* function fills a
 * default-constructed local through a table of Field entries (key, required flag, and a lambda
 * writing into that local) handed to read_record or to the tagged-enum helpers. The result is
 * moved or copied into `out` only when every member was read. Enums are stored by name through the
 * tables at the top, which the readers search and the writers index by enum value. Shape and
 * ArrayMode carry their tag as a member or as the first array element. NodeKind is a one-member
 * object whose key names the kind. The write_* functions emit the same records through
 * json::Writer in object form.
 */
#include "io/records.h"

#include <cmath>
#include <fmt/format.h>

namespace kvx::io {

using json::Value;

// A name's position in its table is the enum's code. enum_field casts the found index to the enum,
// and the writers index by the enum value, so reordering a table changes what stored files mean.
const std::string_view kCsgOpNames[4] = {"Union", "Subtract", "Intersect", "Inset"};
const std::string_view kBlendModeNames[2] = {"Smooth", "Chamfer"};
const std::string_view kTextureKindNames[8] = {"None",        "Wood",     "WoodPlanks", "BrushedMetal",
                                               "CarbonWeave", "Concrete", "Checker",    "Knurled"};
const std::string_view kSphereModeNames[2] = {"UvSphere", "Icosphere"};
const std::string_view kShapeNames[10] = {"Sphere", "Box",   "RoundBox",  "Cylinder", "Capsule",
                                          "Torus",  "Cone",  "Ellipsoid", "Plane",    "Prism"};
const std::string_view kArrayModeNames[4] = {"None", "Linear", "Grid", "Radial"};
const std::string_view kNodeKindNames[6] = {"Primitive", "Group", "Instance", "Text", "Relief", "Decal"};

namespace {

// Expected-form and too-long texts handed to read_f32s and read_u32s for their error messages.
constexpr std::string_view kSeq3 = "a sequence of 3 f32 values";
constexpr std::string_view kArr3 = "an array of length 3";
constexpr std::string_view kFewer = "fewer elements in array";
constexpr std::string_view kSeq2 = "a sequence of 2 f32 values";

// Field readers for the common forms.
Field f32_field(std::string_view key, bool required, float& out) {
  return {key, required, [&out](const Value& v) { return read_f32(v, out); }};
}
Field u32_field(std::string_view key, bool required, uint32_t& out) {
  return {key, required, [&out](const Value& v) { return read_u32(v, out); }};
}
Field bool_field(std::string_view key, bool required, bool& out) {
  return {key, required, [&out](const Value& v) { return read_bool(v, out); }};
}
Field string_field(std::string_view key, bool required, std::string& out) {
  return {key, required, [&out](const Value& v) { return read_string(v, out); }};
}
Field vec3_field(std::string_view key, bool required, glm::vec3& out, std::string_view expected,
                 std::string_view too_long) {
  return {key, required, [&out, expected, too_long](const Value& v) {
            return read_f32s(v, &out.x, 3, expected, too_long);
          }};
}
// `names` is captured by reference, which holds because every table passed in is one of the
// namespace-level arrays above.
template <class E, size_t N>
Field enum_field(std::string_view key, bool required, E& out, const std::string_view (&names)[N]) {
  return {key, required, [&out, &names](const Value& v) -> DErr {
            int code = 0;
            KVX_TRY(read_unit_enum(v, names, code));
            out = static_cast<E>(code);
            return {};
          }};
}

// ---- internally tagged enums (Shape, ArrayMode) ----

std::string variant_length_text(std::string_view en, std::string_view var, size_t n) {
  // For example, ("Shape", "Cylinder", 2) gives "struct variant Shape::Cylinder with 2 elements".
  // The "s" is dropped only when n is 1.
  return fmt::format("struct variant {}::{} with {} element{}", en, var, n, n == 1 ? "" : "s");
}
std::string in_sequence_text(size_t n) { return fmt::format("{} element{} in sequence", n, n == 1 ? "" : "s"); }

// Decodes the variant's fields from the members of the object (object form) or
// from the elements after the tag (array form).
DErr read_tagged_fields(const Value& v, std::string_view tag_key, std::string_view en, std::string_view var,
                        std::span<const Field> fields) {
  // Every field of a variant is required.
  if (auto* o = v.as_object()) return read_object_fields(*o, fields, tag_key);
  // Reached only after read_tag succeeded, so `v` is an array here and holds at least the tag;
  // `size() - 1` cannot wrap.
  const json::Array& a = *v.as_array();
  size_t given = a.size() - 1;
  // Fields are matched by position after the tag. For ["Cylinder", 1.0], given is 1, so at i = 1
  // the read stops with invalid_length(1, "struct variant Shape::Cylinder with 2 elements").
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i >= given) return invalid_length(given, variant_length_text(en, var, fields.size()));
    KVX_TRY(fields[i].read(a[i + 1]));
  }
  // Extra elements are rejected after all fields were read. ["Sphere", 1, 2] gives
  // invalid_length(2, "1 element in sequence").
  if (given > fields.size()) return invalid_length(given, in_sequence_text(fields.size()));
  return {};
}

// Finds the tag of an internally tagged enum and answers its variant index.
DErr read_tag(const Value& v, std::string_view tag_key, std::string_view en, std::span<const std::string_view> names,
              int& index) {
  const Value* tag = nullptr;
  // In object form the tag may be any member. In array form it must be the first element.
  if (auto* o = v.as_object()) {
    auto it = o->find(tag_key);
    if (it != o->end()) tag = &it->second;
  } else if (auto* a = v.as_array()) {
    if (!a->empty()) tag = &a->front();
  } else {
    return invalid_type(v, fmt::format("internally tagged enum {}", en));
  }
  // Both an object without the tag key and an empty array end here.
  if (!tag) return missing_field(tag_key);
  const std::string* name = tag->as_string();
  if (!name) return invalid_type(*tag, "variant identifier");
  // Linear search; `index` is the position in `names`, which read_shape and read_array_mode switch
  // on.
  for (size_t i = 0; i < names.size(); ++i) {
    if (names[i] == *name) {
      index = static_cast<int>(i);
      return {};
    }
  }
  return unknown_variant(*name, names);
}

void write_vec3_member(json::Writer& w, std::string_view key, const glm::vec3& v) {
  w.key(key);
  w.vec3(v);
}

}  // namespace

// Reads into the local `t` and copies it to `out` only after every field was read, so a failure
// leaves `out` unchanged. The same pattern holds for each reader below.
DErr read_transform(const Value& v, Transform& out) {
  Transform t;
  // base_rotation is optional and is read as four floats in the order x, y, z, w, the order
  // write_transform writes them.
  Field fields[] = {
      vec3_field("translation", true, t.translation, kSeq3, kFewer),
      vec3_field("rotation_deg", true, t.rotation_deg, kSeq3, kFewer),
      f32_field("scale", true, t.scale),
      {"base_rotation", false,
       [&t](const Value& x) { return read_f32s(x, &t.base_rotation.x, 4, "a sequence of 4 f32 values", kFewer); }},
  };
  KVX_TRY(read_record(v, "struct Transform", "struct Transform with 4 elements", fields));
  out = t;
  return {};
}

// Both members are required.
DErr read_modifiers(const Value& v, Modifiers& out) {
  Modifiers m;
  Field fields[] = {f32_field("round", true, m.round), f32_field("shell", true, m.shell)};
  KVX_TRY(read_record(v, "struct Modifiers", "struct Modifiers with 2 elements", fields));
  out = m;
  return {};
}

// Every member is optional. A missing one keeps the value a default-constructed Material holds, so
// files without newer members still load.
DErr read_material(const Value& v, Material& out) {
  Material m;
  Field fields[] = {
      f32_field("metallic", false, m.metallic),
      f32_field("roughness", false, m.roughness),
      f32_field("translucency", false, m.translucency),
      f32_field("emission", false, m.emission),
      f32_field("transparency", false, m.transparency),
      f32_field("clearcoat", false, m.clearcoat),
      f32_field("clearcoat_roughness", false, m.clearcoat_roughness),
      f32_field("scratches", false, m.scratches),
      enum_field("texture", false, m.texture, kTextureKindNames),
      f32_field("texture_scale", false, m.texture_scale),
      f32_field("texture_strength", false, m.texture_strength),
      f32_field("texture_roughness_var", false, m.texture_roughness_var),
  };
  KVX_TRY(read_record(v, "struct Material", "struct Material with 12 elements", fields));
  out = m;
  return {};
}

// All optional, as in read_material. box_cuts is read as three u32 values into the components from
// x onward.
DErr read_surface_grid(const Value& v, SurfaceGrid& out) {
  SurfaceGrid g;
  Field fields[] = {
      bool_field("enabled", false, g.enabled),
      enum_field("sphere_mode", false, g.sphere_mode, kSphereModeNames),
      u32_field("segments", false, g.segments),
      u32_field("rings", false, g.rings),
      u32_field("ico_subdiv", false, g.ico_subdiv),
      {"box_cuts", false, [&g](const Value& x) { return read_u32s(x, &g.box_cuts.x, 3, kArr3, kFewer); }},
      vec3_field("box_offset", false, g.box_offset, kArr3, kFewer),
  };
  KVX_TRY(read_record(v, "struct SurfaceGrid", "struct SurfaceGrid with 7 elements", fields));
  out = g;
  return {};
}

// All optional, so a document without some environment settings keeps the default ones.
DErr read_environment(const Value& v, Environment& out) {
  Environment e;
  Field fields[] = {
      vec3_field("sky_top", false, e.sky_top, kArr3, kFewer),
      vec3_field("sky_bottom", false, e.sky_bottom, kArr3, kFewer),
      bool_field("fog", false, e.fog),
      f32_field("fog_distance", false, e.fog_distance),
      vec3_field("fog_color", false, e.fog_color, kArr3, kFewer),
      f32_field("fog_height_falloff", false, e.fog_height_falloff),
      bool_field("light_follows_camera", false, e.light_follows_camera),
      f32_field("light_azimuth", false, e.light_azimuth),
      f32_field("light_elevation", false, e.light_elevation),
      f32_field("light_intensity", false, e.light_intensity),
      f32_field("ambient", false, e.ambient),
      f32_field("exposure", false, e.exposure),
      bool_field("studio_reflections", false, e.studio_reflections),
  };
  KVX_TRY(read_record(v, "struct Environment", "struct Environment with 13 elements", fields));
  out = e;
  return {};
}

// Finds the variant by its "type" tag, then reads that variant's fields in object or array form.
// Every field of a variant is required.
DErr read_shape(const Value& v, Shape& out) {
  int kind = 0;
  KVX_TRY(read_tag(v, "type", "Shape", kShapeNames, kind));
  // `var` supplies the variant name in the length error texts.
  std::string_view var = kShapeNames[kind];
  // The Field lambdas write into `s`, and `s` is copied into out.v only after the read succeeded.
  // An invalid shape therefore never replaces the current one.
  auto fields_of = [&](auto& s, std::initializer_list<Field> fl) -> DErr {
    KVX_TRY(read_tagged_fields(v, "type", "Shape", var, std::span<const Field>(fl.begin(), fl.size())));
    out.v = s;
    return {};
  };
  // `kind` is a position in kShapeNames, so each Shape::k* constant must equal its name's position
  // for the right variant to be built.
  switch (kind) {
    case Shape::kSphere: {
      Shape::Sphere s;
      return fields_of(s, {f32_field("radius", true, s.radius)});
    }
    case Shape::kBox: {
      Shape::Box s;
      return fields_of(s, {vec3_field("size", true, s.size, kSeq3, "3 elements in sequence")});
    }
    case Shape::kRoundBox: {
      Shape::RoundBox s;
      return fields_of(s, {vec3_field("size", true, s.size, kSeq3, "3 elements in sequence"),
                           f32_field("radius", true, s.radius)});
    }
    case Shape::kCylinder: {
      Shape::Cylinder s;
      return fields_of(s, {f32_field("radius", true, s.radius), f32_field("height", true, s.height)});
    }
    case Shape::kCapsule: {
      Shape::Capsule s;
      return fields_of(s, {f32_field("radius", true, s.radius), f32_field("height", true, s.height)});
    }
    case Shape::kTorus: {
      Shape::Torus s;
      return fields_of(s, {f32_field("major", true, s.major), f32_field("minor", true, s.minor)});
    }
    case Shape::kCone: {
      Shape::Cone s;
      return fields_of(s, {f32_field("radius", true, s.radius), f32_field("height", true, s.height)});
    }
    case Shape::kEllipsoid: {
      Shape::Ellipsoid s;
      return fields_of(s, {vec3_field("radii", true, s.radii, kSeq3, "3 elements in sequence")});
    }
    // Plane has no fields; ["Plane"] and {"type": "Plane"} are its only valid forms.
    case Shape::kPlane: {
      Shape::Plane s;
      return fields_of(s, {});
    }
    // Only index 9, Prism, can reach here, since read_tag returns positions 0 to 9.
    default: {
      Shape::Prism s;
      return fields_of(s, {u32_field("sides", true, s.sides), f32_field("across_flats", true, s.across_flats),
                           f32_field("height", true, s.height)});
    }
  }
}

// The same scheme as read_shape, keyed by "mode". The case numbers are positions in
// kArrayModeNames, and index 3, Radial, takes the default branch.
DErr read_array_mode(const Value& v, ArrayMode& out) {
  int mode = 0;
  KVX_TRY(read_tag(v, "mode", "ArrayMode", kArrayModeNames, mode));
  std::string_view var = kArrayModeNames[mode];
  auto fields_of = [&](auto& a, std::initializer_list<Field> fl) -> DErr {
    KVX_TRY(read_tagged_fields(v, "mode", "ArrayMode", var, std::span<const Field>(fl.begin(), fl.size())));
    out.v = a;
    return {};
  };
  switch (mode) {
    case 0: {
      ArrayMode::None a;
      return fields_of(a, {});
    }
    case 1: {
      ArrayMode::Linear a;
      return fields_of(a, {u32_field("count", true, a.count),
                           vec3_field("step", true, a.step, kSeq3, "3 elements in sequence")});
    }
    case 2: {
      ArrayMode::Grid a;
      return fields_of(a, {u32_field("count_x", true, a.count_x), u32_field("count_y", true, a.count_y),
                           f32_field("step_x", true, a.step_x), f32_field("step_y", true, a.step_y)});
    }
    default: {
      ArrayMode::Radial a;
      return fields_of(a, {u32_field("count", true, a.count), f32_field("radius", true, a.radius),
                           f32_field("angle", true, a.angle), bool_field("align", true, a.align)});
    }
  }
}

// NodeKind is stored with the kind's name as the key and its content as the value. read_enum_name
// yields the name and, when present, the content.
DErr read_node_kind(const Value& v, NodeKind& out) {
  std::string_view name;
  const Value* content = nullptr;
  KVX_TRY(read_enum_name(v, name, content));
  int index = -1;
  // No early exit; the names are distinct, so at most one index matches.
  for (int i = 0; i < 6; ++i)
    if (kNodeKindNames[i] == name) index = i;
  if (index < 0) return unknown_variant(name, kNodeKindNames);
  // No content means the kind was given by name alone. The error says a unit variant was found
  // where Primitive expects a newtype variant and the other kinds a struct variant.
  if (!content) return invalid_type_text("unit variant", index == 0 ? "newtype variant" : "struct variant");
  // A Primitive's content is the shape record itself, with no wrapping object.
  if (index == 0) {
    NodeKind::Primitive p;
    KVX_TRY(read_shape(*content, p.shape));
    out.v = std::move(p);
    return {};
  }
  // Every other kind needs an object of named members.
  if (!content->as_object()) return invalid_type(*content, "struct variant");
  auto fields_of = [&](auto& k, std::initializer_list<Field> fl) -> DErr {
    KVX_TRY(read_record(*content, "struct variant", "struct variant",
                        std::span<const Field>(fl.begin(), fl.size())));
    out.v = std::move(k);
    return {};
  };

  switch (index) {
    case 1: {
      NodeKind::Group g;
      // Recursion through read_node_list and read_node. A tree from json::parse is at most 127
      // levels deep, which bounds it.
      return fields_of(g, {{"children", true, [&g](const Value& x) { return read_node_list(x, g.children); }}});
    }
    case 2: {
      NodeKind::Instance i;
      // The component id is read as stored. It is not matched against the document's components
      // here.
      return fields_of(i, {{"component", true, [&i](const Value& x) { return read_u64(x, i.component); }}});
    }
    case 3: {
      NodeKind::Text t;
      return fields_of(t, {string_field("text", true, t.text), string_field("font", true, t.font),
                           f32_field("size", true, t.size), f32_field("depth", true, t.depth),
                           f32_field("bevel", true, t.bevel)});
    }
    case 4: {
      NodeKind::Relief r;
      return fields_of(r, {string_field("image_path", true, r.image_path),
                           {"size", true, [&r](const Value& x) { return read_f32s(x, &r.size.x, 2, kSeq2, kFewer); }},
                           f32_field("depth", true, r.depth), f32_field("base", true, r.base),
                           bool_field("invert", true, r.invert), f32_field("contrast", true, r.contrast),
                           u32_field("smooth", true, r.smooth), f32_field("fade_edges", true, r.fade_edges)});
    }
    default: {
      NodeKind::Decal d;
      return fields_of(d, {string_field("image_path", true, d.image_path),
                           {"size", true, [&d](const Value& x) { return read_f32s(x, &d.size.x, 2, kSeq2, kFewer); }},
                           f32_field("depth", true, d.depth), f32_field("opacity", true, d.opacity)});
    }
  }
}

// Ten of the 18 members are required. Optional ones that are missing keep the values of a
// default-constructed Node.
DErr read_node(const Value& v, Node& out) {
  Node n;
  Field fields[] = {
      {"id", true, [&n](const Value& x) { return read_u64(x, n.id); }},
      string_field("name", true, n.name),
      {"kind", true, [&n](const Value& x) { return read_node_kind(x, n.kind); }},
      enum_field("op", true, n.op, kCsgOpNames),
      f32_field("blend", true, n.blend),
      enum_field("blend_mode", false, n.blend_mode, kBlendModeNames),
      f32_field("color_bleed", false, n.color_bleed),
      bool_field("keep_host_color", false, n.keep_host_color),
      {"transform", true, [&n](const Value& x) { return read_transform(x, n.transform); }},
      {"modifiers", true, [&n](const Value& x) { return read_modifiers(x, n.modifiers); }},
      vec3_field("color", true, n.color, kArr3, kFewer),
      {"material", false, [&n](const Value& x) { return read_material(x, n.material); }},
      {"array", false, [&n](const Value& x) { return read_array_mode(x, n.array); }},
      {"surface_grid", false, [&n](const Value& x) { return read_surface_grid(x, n.surface_grid); }},
      bool_field("visible", true, n.visible),
      bool_field("locked", true, n.locked),
      bool_field("expanded", false, n.expanded),
      {"source", false,
       [&n](const Value& x) -> DErr {
         // An explicit null clears `source`. An absent member leaves it as the default Node holds
         // it.
         if (x.is_null()) {
           n.source.reset();
           return {};
         }
         std::string s;
         KVX_TRY(read_string(x, s));
         n.source = std::move(s);
         return {};
       }},
  };
  KVX_TRY(read_record(v, "struct Node", "struct Node with 18 elements", fields));
  out = std::move(n);
  return {};
}

DErr read_node_list(const Value& v, std::vector<Node>& out) {
  const json::Array* a = v.as_array();
  if (!a) return invalid_type(v, "a sequence");
  std::vector<Node> list;
  // One slot per element; if a node fails, the partly filled list is dropped.
  list.reserve(a->size());
  for (const Value& e : *a) {
    Node n;
    KVX_TRY(read_node(e, n));
    list.push_back(std::move(n));
  }
  // `out` is replaced only when every element was read, so one bad node rejects the whole list.
  out = std::move(list);
  return {};
}

// Only nodes and next_id are required. A document without "components" or "environment" keeps
// their defaults.
DErr read_document(const Value& v, Document& out) {
  Document d;
  Field fields[] = {
      {"nodes", true, [&d](const Value& x) { return read_node_list(x, d.nodes); }},
      {"next_id", true, [&d](const Value& x) { return read_u64(x, d.next_id); }},
      {"components", false, [&d](const Value& x) { return read_node_list(x, d.components); }},
      {"environment", false, [&d](const Value& x) { return read_environment(x, d.environment); }},
  };
  KVX_TRY(read_record(v, "struct Document", "struct Document with 4 elements", fields));
  out = std::move(d);
  return {};
}

// ---- writers ----

void write_transform(json::Writer& w, const Transform& t) {
  w.begin_object();
  write_vec3_member(w, "translation", t.translation);
  write_vec3_member(w, "rotation_deg", t.rotation_deg);
  w.key("scale").f32(t.scale);
  const Quat& q = t.base_rotation;
  // Each component may differ from the identity quaternion (0, 0, 0, 1) by up to 1e-6. With w =
  // 0.9999995, |w - 1| is 5e-7, so the member is omitted.
  constexpr float eps = 1e-6f;
  bool identity = std::fabs(q.x) <= eps && std::fabs(q.y) <= eps && std::fabs(q.z) <= eps && std::fabs(q.w - 1.0f) <= eps;
  // Omitted near the identity. The reader then keeps Transform's default base_rotation.
  if (!identity) {
    w.key("base_rotation").begin_array();
    w.f32(q.x);
    w.f32(q.y);
    w.f32(q.z);
    w.f32(q.w);
    w.end_array();
  }
  w.end_object();
}

void write_modifiers(json::Writer& w, const Modifiers& m) {
  w.begin_object();
  w.key("round").f32(m.round);
  w.key("shell").f32(m.shell);
  w.end_object();
}

void write_material(json::Writer& w, const Material& m) {
  w.begin_object();
  w.key("metallic").f32(m.metallic);
  w.key("roughness").f32(m.roughness);
  w.key("translucency").f32(m.translucency);
  w.key("emission").f32(m.emission);
  w.key("transparency").f32(m.transparency);
  w.key("clearcoat").f32(m.clearcoat);
  w.key("clearcoat_roughness").f32(m.clearcoat_roughness);
  w.key("scratches").f32(m.scratches);
  // The mask keeps the index inside the 8-name table. The masks of 1 and 3 below do the same for
  // the 2- and 4-name tables.
  w.key("texture").str(kTextureKindNames[static_cast<int>(m.texture) & 7]);
  w.key("texture_scale").f32(m.texture_scale);
  w.key("texture_strength").f32(m.texture_strength);
  w.key("texture_roughness_var").f32(m.texture_roughness_var);
  w.end_object();
}

void write_surface_grid(json::Writer& w, const SurfaceGrid& g) {
  w.begin_object();
  w.key("enabled").boolean(g.enabled);
  w.key("sphere_mode").str(kSphereModeNames[static_cast<int>(g.sphere_mode) & 1]);
  // u32 values are written through u64, which the reader's read_u32 and read_u32s take back.
  w.key("segments").u64(g.segments);
  w.key("rings").u64(g.rings);
  w.key("ico_subdiv").u64(g.ico_subdiv);
  w.key("box_cuts").begin_array();
  w.u64(g.box_cuts.x);
  w.u64(g.box_cuts.y);
  w.u64(g.box_cuts.z);
  w.end_array();
  write_vec3_member(w, "box_offset", g.box_offset);
  w.end_object();
}

void write_environment(json::Writer& w, const Environment& e) {
  w.begin_object();
  write_vec3_member(w, "sky_top", e.sky_top);
  write_vec3_member(w, "sky_bottom", e.sky_bottom);
  w.key("fog").boolean(e.fog);
  w.key("fog_distance").f32(e.fog_distance);
  write_vec3_member(w, "fog_color", e.fog_color);
  w.key("fog_height_falloff").f32(e.fog_height_falloff);
  w.key("light_follows_camera").boolean(e.light_follows_camera);
  w.key("light_azimuth").f32(e.light_azimuth);
  w.key("light_elevation").f32(e.light_elevation);
  w.key("light_intensity").f32(e.light_intensity);
  w.key("ambient").f32(e.ambient);
  w.key("exposure").f32(e.exposure);
  w.key("studio_reflections").boolean(e.studio_reflections);
  w.end_object();
}

// Always writes the object form, with "type" as the first member and the variant's fields after
// it. Plane writes only the tag.
void write_shape(json::Writer& w, const Shape& s) {
  w.begin_object();
  w.key("type").str(kShapeNames[s.kind()]);
  std::visit(
      [&](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, Shape::Sphere>) {
          w.key("radius").f32(x.radius);
        } else if constexpr (std::is_same_v<T, Shape::Box>) {
          write_vec3_member(w, "size", x.size);
        } else if constexpr (std::is_same_v<T, Shape::RoundBox>) {
          write_vec3_member(w, "size", x.size);
          w.key("radius").f32(x.radius);
        } else if constexpr (std::is_same_v<T, Shape::Cylinder> || std::is_same_v<T, Shape::Capsule> ||
                             std::is_same_v<T, Shape::Cone>) {
          w.key("radius").f32(x.radius);
          w.key("height").f32(x.height);
        } else if constexpr (std::is_same_v<T, Shape::Torus>) {
          w.key("major").f32(x.major);
          w.key("minor").f32(x.minor);
        } else if constexpr (std::is_same_v<T, Shape::Ellipsoid>) {
          write_vec3_member(w, "radii", x.radii);
        } else if constexpr (std::is_same_v<T, Shape::Prism>) {
          w.key("sides").u64(x.sides);
          w.key("across_flats").f32(x.across_flats);
          w.key("height").f32(x.height);
        }
      },
      s.v);
  w.end_object();
}

// Object form with "mode" first. None writes only the tag.
void write_array_mode(json::Writer& w, const ArrayMode& a) {
  w.begin_object();
  w.key("mode").str(kArrayModeNames[a.mode()]);
  std::visit(
      [&](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, ArrayMode::Linear>) {
          w.key("count").u64(x.count);
          write_vec3_member(w, "step", x.step);
        } else if constexpr (std::is_same_v<T, ArrayMode::Grid>) {
          w.key("count_x").u64(x.count_x);
          w.key("count_y").u64(x.count_y);
          w.key("step_x").f32(x.step_x);
          w.key("step_y").f32(x.step_y);
        } else if constexpr (std::is_same_v<T, ArrayMode::Radial>) {
          w.key("count").u64(x.count);
          w.key("radius").f32(x.radius);
          w.key("angle").f32(x.angle);
          w.key("align").boolean(x.align);
        }
      },
      a.v);
  w.end_object();
}

// The alternative's index picks the key. The variant's alternatives must therefore stay in
// kNodeKindNames order for a written kind to read back as the same kind.
void write_node_kind(json::Writer& w, const NodeKind& k) {
  w.begin_object();
  w.key(kNodeKindNames[k.v.index()]);
  std::visit(
      [&](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, NodeKind::Primitive>) {
          // The shape object is the key's value, matching read_node_kind's Primitive case.
          write_shape(w, x.shape);
          return;
        } else {
          w.begin_object();
          if constexpr (std::is_same_v<T, NodeKind::Group>) {
            w.key("children").begin_array();
            // Children are full nodes, so each nested group adds depth that save_project checks
            // against the reader's limit.
            for (const Node& c : x.children) write_node(w, c);
            w.end_array();
          } else if constexpr (std::is_same_v<T, NodeKind::Instance>) {
            w.key("component").u64(x.component);
          } else if constexpr (std::is_same_v<T, NodeKind::Text>) {
            w.key("text").str(x.text);
            w.key("font").str(x.font);
            w.key("size").f32(x.size);
            w.key("depth").f32(x.depth);
            w.key("bevel").f32(x.bevel);
          } else if constexpr (std::is_same_v<T, NodeKind::Relief>) {
            w.key("image_path").str(x.image_path);
            w.key("size").vec2(x.size);
            w.key("depth").f32(x.depth);
            w.key("base").f32(x.base);
            w.key("invert").boolean(x.invert);
            w.key("contrast").f32(x.contrast);
            w.key("smooth").u64(x.smooth);
            w.key("fade_edges").f32(x.fade_edges);
          } else {
            w.key("image_path").str(x.image_path);
            w.key("size").vec2(x.size);
            w.key("depth").f32(x.depth);
            w.key("opacity").f32(x.opacity);
          }
          w.end_object();
        }
      },
      k.v);
  w.end_object();
}

// Every optional member is written except `source`, so a saved node carries its material, array
// and grid even at default values.
void write_node(json::Writer& w, const Node& n) {
  w.begin_object();
  w.key("id").u64(n.id);
  w.key("name").str(n.name);
  w.key("kind");
  write_node_kind(w, n.kind);
  w.key("op").str(kCsgOpNames[static_cast<int>(n.op) & 3]);
  w.key("blend").f32(n.blend);
  w.key("blend_mode").str(kBlendModeNames[static_cast<int>(n.blend_mode) & 1]);
  w.key("color_bleed").f32(n.color_bleed);
  w.key("keep_host_color").boolean(n.keep_host_color);
  w.key("transform");
  write_transform(w, n.transform);
  w.key("modifiers");
  write_modifiers(w, n.modifiers);
  write_vec3_member(w, "color", n.color);
  w.key("material");
  write_material(w, n.material);
  w.key("array");
  write_array_mode(w, n.array);
  w.key("surface_grid");
  write_surface_grid(w, n.surface_grid);
  w.key("visible").boolean(n.visible);
  w.key("locked").boolean(n.locked);
  w.key("expanded").boolean(n.expanded);
  // An empty `source` is omitted. The reader then keeps Node's default.
  if (n.source) w.key("source").str(*n.source);
  w.end_object();
}

// "components" is always written, as "[]" when empty, although the reader also accepts a document
// without it.
void write_document(json::Writer& w, const Document& d) {
  w.begin_object();
  w.key("nodes").begin_array();
  for (const Node& n : d.nodes) write_node(w, n);
  w.end_array();
  w.key("next_id").u64(d.next_id);
  w.key("components").begin_array();
  for (const Node& n : d.components) write_node(w, n);
  w.end_array();
  w.key("environment");
  write_environment(w, d.environment);
  w.end_object();
}

}  // namespace kvx::io
