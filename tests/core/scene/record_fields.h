/*
 * Lists every record's members as (name, pointer-to-member) pairs in tuples, so that tests can
 * visit each field through std::apply without knowing its type. member_count finds a record's
 * field count by trying ever longer brace initialisers, and each listing is checked against that
 * count when it is compiled. The Tagged concept marks the three wrappers that each hold one
 * variant. alternative_names gives the label of each alternative, indexed by the variant's
 * index(). The edit generator in equality_test builds labels such as ".size.z" from these names.
 */
#pragma once
// Every member of every document record, by name, for tests that must reach
// each field. A member added to a record without being listed here fails to
// compile: each list's length is checked against the record's member count.
#include <array>
#include <cstddef>
#include <tuple>
#include <type_traits>

#include "scene/types.h"

namespace kvx::testing {

// Stands for a value of any type in an aggregate initialiser.
struct AnyMember {
  // Declared but never defined: it is only used inside requires-expressions, which are never
  // evaluated. Since it converts to any type, it can fill any member.
  template <class T>
  operator T() const;
};

// Members of an aggregate: the most initialisers it takes. (Nested records
// and vectors take an AnyMember whole, so no braces are elided.)
template <class T, class... A>
constexpr size_t member_count() {
  // Adds one AnyMember at a time while T{...} still compiles and returns the last count that did.
  // For Quat, T{} up to four AnyMembers compile and the fifth fails, which gives 4.
  if constexpr (requires { T{A{}..., AnyMember{}}; })
    return member_count<T, A..., AnyMember>();
  else
    return sizeof...(A);
}

// The name becomes the edit label, such as ".radius"; ptr reads and writes that field on a copy of
// the record.
template <class R, class M>
struct Member {
  const char* name;
  M R::*ptr;
};

template <class R, class... M>
constexpr auto members(Member<R, M>... m) {
  return std::make_tuple(m...);
}

// Records() is specialised for every record; a record without one has no
// listing, which fails to compile where it is used.
template <class R>
struct Record;

// The static_assert turns a listing that is shorter or longer than the record into a compile
// error, naming the record.
#define KVX_RECORD(R, ...)                                                                          \
  template <>                                                                                       \
  struct Record<R> {                                                                                \
    static constexpr auto fields() { return members<R>(__VA_ARGS__); }                               \
  };                                                                                                \
  static_assert(std::tuple_size_v<decltype(Record<R>::fields())> == member_count<R>(), #R ": a member is not listed")

// #m makes the label and decltype gives the member's declared type, so the pointer type always
// matches the field.
#define KVX_M(R, m) Member<R, decltype(R::m)>{#m, &R::m}

// Transform's base_rotation is a Quat, so it needs its own listing before the generator can step
// into its four components.
KVX_RECORD(Quat, KVX_M(Quat, x), KVX_M(Quat, y), KVX_M(Quat, z), KVX_M(Quat, w));
KVX_RECORD(shape::Sphere, KVX_M(shape::Sphere, radius));
KVX_RECORD(shape::Box, KVX_M(shape::Box, size));
KVX_RECORD(shape::RoundBox, KVX_M(shape::RoundBox, size), KVX_M(shape::RoundBox, radius));
KVX_RECORD(shape::Cylinder, KVX_M(shape::Cylinder, radius), KVX_M(shape::Cylinder, height));
KVX_RECORD(shape::Capsule, KVX_M(shape::Capsule, radius), KVX_M(shape::Capsule, height));
KVX_RECORD(shape::Torus, KVX_M(shape::Torus, major), KVX_M(shape::Torus, minor));
KVX_RECORD(shape::Cone, KVX_M(shape::Cone, radius), KVX_M(shape::Cone, height));
KVX_RECORD(shape::Ellipsoid, KVX_M(shape::Ellipsoid, radii));
// Written out by hand with an empty tuple, so a Plane has no field edits, only the switch to
// another kind; the assert fixes its member count at 0.
template <>
struct Record<shape::Plane> {
  static constexpr auto fields() { return std::tuple<>{}; }
  static_assert(member_count<shape::Plane>() == 0);
};
KVX_RECORD(shape::Prism, KVX_M(shape::Prism, sides), KVX_M(shape::Prism, across_flats),
           KVX_M(shape::Prism, height));
// Like Plane: no fields, and its count is fixed at 0.
template <>
struct Record<array_mode::None> {
  static constexpr auto fields() { return std::tuple<>{}; }
  static_assert(member_count<array_mode::None>() == 0);
};
KVX_RECORD(array_mode::Linear, KVX_M(array_mode::Linear, count), KVX_M(array_mode::Linear, step));
KVX_RECORD(array_mode::Grid, KVX_M(array_mode::Grid, count_x), KVX_M(array_mode::Grid, count_y),
           KVX_M(array_mode::Grid, step_x), KVX_M(array_mode::Grid, step_y));
KVX_RECORD(array_mode::Radial, KVX_M(array_mode::Radial, count), KVX_M(array_mode::Radial, radius),
           KVX_M(array_mode::Radial, angle), KVX_M(array_mode::Radial, align));
KVX_RECORD(Transform, KVX_M(Transform, translation), KVX_M(Transform, rotation_deg), KVX_M(Transform, scale),
           KVX_M(Transform, base_rotation));
KVX_RECORD(Modifiers, KVX_M(Modifiers, round), KVX_M(Modifiers, shell));
KVX_RECORD(Material, KVX_M(Material, metallic), KVX_M(Material, roughness), KVX_M(Material, translucency),
           KVX_M(Material, emission), KVX_M(Material, transparency), KVX_M(Material, clearcoat),
           KVX_M(Material, clearcoat_roughness), KVX_M(Material, scratches), KVX_M(Material, texture),
           KVX_M(Material, texture_scale), KVX_M(Material, texture_strength),
           KVX_M(Material, texture_roughness_var));
KVX_RECORD(SurfaceGrid, KVX_M(SurfaceGrid, enabled), KVX_M(SurfaceGrid, sphere_mode), KVX_M(SurfaceGrid, segments),
           KVX_M(SurfaceGrid, rings), KVX_M(SurfaceGrid, ico_subdiv), KVX_M(SurfaceGrid, box_cuts),
           KVX_M(SurfaceGrid, box_offset));
KVX_RECORD(Environment, KVX_M(Environment, sky_top), KVX_M(Environment, sky_bottom), KVX_M(Environment, fog),
           KVX_M(Environment, fog_distance), KVX_M(Environment, fog_color), KVX_M(Environment, fog_height_falloff),
           KVX_M(Environment, light_follows_camera), KVX_M(Environment, light_azimuth),
           KVX_M(Environment, light_elevation), KVX_M(Environment, light_intensity), KVX_M(Environment, ambient),
           KVX_M(Environment, exposure), KVX_M(Environment, studio_reflections));
KVX_RECORD(node_kind::Primitive, KVX_M(node_kind::Primitive, shape));
// children is a std::vector<Node>, which the generator treats as a list (edit each element, one
// fewer, one more, reordered) rather than as a record.
KVX_RECORD(node_kind::Group, KVX_M(node_kind::Group, children));
KVX_RECORD(node_kind::Instance, KVX_M(node_kind::Instance, component));
KVX_RECORD(node_kind::Text, KVX_M(node_kind::Text, text), KVX_M(node_kind::Text, font), KVX_M(node_kind::Text, size),
           KVX_M(node_kind::Text, depth), KVX_M(node_kind::Text, bevel));
KVX_RECORD(node_kind::Relief, KVX_M(node_kind::Relief, image_path), KVX_M(node_kind::Relief, size),
           KVX_M(node_kind::Relief, depth), KVX_M(node_kind::Relief, base), KVX_M(node_kind::Relief, invert),
           KVX_M(node_kind::Relief, contrast), KVX_M(node_kind::Relief, smooth),
           KVX_M(node_kind::Relief, fade_edges));
KVX_RECORD(node_kind::Decal, KVX_M(node_kind::Decal, image_path), KVX_M(node_kind::Decal, size),
           KVX_M(node_kind::Decal, depth), KVX_M(node_kind::Decal, opacity));
// All 18 Node members, so every one of them gets a single-field edit in the equality test.
KVX_RECORD(Node, KVX_M(Node, id), KVX_M(Node, name), KVX_M(Node, kind), KVX_M(Node, op), KVX_M(Node, blend),
           KVX_M(Node, blend_mode), KVX_M(Node, color_bleed), KVX_M(Node, keep_host_color), KVX_M(Node, transform),
           KVX_M(Node, modifiers), KVX_M(Node, color), KVX_M(Node, material), KVX_M(Node, array),
           KVX_M(Node, surface_grid), KVX_M(Node, visible), KVX_M(Node, locked), KVX_M(Node, expanded),
           KVX_M(Node, source));
// components holds the definitions that Instance nodes refer to by id.
KVX_RECORD(Document, KVX_M(Document, nodes), KVX_M(Document, next_id), KVX_M(Document, components),
           KVX_M(Document, environment));

#undef KVX_M
#undef KVX_RECORD

// The tagged records hold a single variant; their alternatives are records.
template <class T>
concept Tagged = std::is_same_v<T, Shape> || std::is_same_v<T, ArrayMode> || std::is_same_v<T, NodeKind>;
// Each wrapper has exactly one member, the variant v, which the generator reaches as v.v rather
// than through a listing.
static_assert(member_count<Shape>() == 1 && member_count<ArrayMode>() == 1 && member_count<NodeKind>() == 1);

// Names of the alternatives, in variant order.
template <class T>
constexpr auto alternative_names() {
  // The order must follow the variant's alternatives, because labels are looked up by index(). The
  // asserts below check only the counts, not the order.
  if constexpr (std::is_same_v<T, Shape>)
    return std::to_array<const char*>(
        {"Sphere", "Box", "RoundBox", "Cylinder", "Capsule", "Torus", "Cone", "Ellipsoid", "Plane", "Prism"});
  else if constexpr (std::is_same_v<T, ArrayMode>)
    return std::to_array<const char*>({"None", "Linear", "Grid", "Radial"});
  else
    return std::to_array<const char*>({"Primitive", "Group", "Instance", "Text", "Relief", "Decal"});
}
static_assert(alternative_names<Shape>().size() == std::variant_size_v<Shape::Variant>);
static_assert(alternative_names<ArrayMode>().size() == std::variant_size_v<ArrayMode::Variant>);
static_assert(alternative_names<NodeKind>().size() == std::variant_size_v<NodeKind::Variant>);

}  // namespace kvx::testing
