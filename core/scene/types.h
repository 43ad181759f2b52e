/*
 * Plain value records for a scene document, with defaults. Document keeps the top-level node list,
 * a separate component list and the environment settings. Node trees nest through the Group kind,
 * whose children vector holds further Node values. Each tagged record wraps a std::variant, and
 * the variant's index is the number kind() or mode() reports. Node::as and children() give typed
 * access to that variant.
 */
#pragma once
// The document records: every scene is a Document holding trees of Node.
// Plain values with their defaults; copies are deep (the default copy is).
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

namespace kvx {

using NodeId = uint64_t;

// The default x = y = z = 0, w = 1 is the identity rotation when w is the scalar part, so a
// default Transform adds no base rotation.
struct Quat {
  float x = 0, y = 0, z = 0, w = 1;
};

// Each enumerator has an explicit value, so its number stays fixed even if the list is reordered.
enum class CsgOp : uint8_t { Union = 0, Subtract = 1, Intersect = 2, Inset = 3 };
enum class BlendMode : uint8_t { Smooth = 0, Chamfer = 1 };
enum class TextureKind : uint8_t {
  None = 0, Wood = 1, WoodPlanks = 2, BrushedMetal = 3, CarbonWeave = 4, Concrete = 5, Checker = 6, Knurled = 7
};
enum class SphereMode : uint8_t { UvSphere = 0, Icosphere = 1 };

// Payloads of the tagged records live in their own namespaces (a nested struct
// with member defaults cannot sit in a std::variant of its enclosing class).
namespace shape {
struct Sphere { float radius = 0; };
struct Box { glm::vec3 size{0}; };
struct RoundBox { glm::vec3 size{0}; float radius = 0; };
struct Cylinder { float radius = 0, height = 0; };
struct Capsule { float radius = 0, height = 0; };
struct Torus { float major = 0, minor = 0; };
struct Cone { float radius = 0, height = 0; };
struct Ellipsoid { glm::vec3 radii{0}; };
struct Plane {};
struct Prism { uint32_t sides = 6; float across_flats = 0, height = 0; };
}  // namespace shape

// Geometry of a primitive; the variant index is the shape kind.
struct Shape {
  using Sphere = shape::Sphere;
  using Box = shape::Box;
  using RoundBox = shape::RoundBox;
  using Cylinder = shape::Cylinder;
  using Capsule = shape::Capsule;
  using Torus = shape::Torus;
  using Cone = shape::Cone;
  using Ellipsoid = shape::Ellipsoid;
  using Plane = shape::Plane;
  using Prism = shape::Prism;
  using Variant = std::variant<Sphere, Box, RoundBox, Cylinder, Capsule, Torus, Cone, Ellipsoid, Plane, Prism>;
  // These enumerators must follow the order of Variant, because kind() returns the raw index. For
  // example, RoundBox is alternative 2, so kind() gives 2 == kRoundBox. A new shape needs an entry
  // in both lists, in the same place, and a matching kShapeKindCount.
  enum Kind : uint32_t { kSphere, kBox, kRoundBox, kCylinder, kCapsule, kTorus, kCone, kEllipsoid, kPlane, kPrism };

  Variant v;
  // A default Shape holds its first alternative, a Sphere of radius 0, so kind() returns kSphere.
  uint32_t kind() const { return static_cast<uint32_t>(v.index()); }
};
// Kept equal by hand to the number of alternatives in Shape::Variant, which is 10.
constexpr int kShapeKindCount = 10;

namespace array_mode {
struct None {};
struct Linear { uint32_t count = 1; glm::vec3 step{0}; };
struct Grid { uint32_t count_x = 1, count_y = 1; float step_x = 0, step_y = 0; };
struct Radial { uint32_t count = 1; float radius = 0, angle = 360; bool align = false; };
}  // namespace array_mode

// Repetition of a node; the variant index is the mode number.
struct ArrayMode {
  using None = array_mode::None;
  using Linear = array_mode::Linear;
  using Grid = array_mode::Grid;
  using Radial = array_mode::Radial;
  using Variant = std::variant<None, Linear, Grid, Radial>;

  Variant v;
  uint32_t mode() const { return static_cast<uint32_t>(v.index()); }
  // True only for index 0, which is also the default, since std::variant default-constructs its
  // first alternative.
  bool is_none() const { return v.index() == 0; }
};

struct Transform {
  glm::vec3 translation{0};
  glm::vec3 rotation_deg{0};
  float scale = 1;
  Quat base_rotation{};
};

struct Modifiers {
  float round = 0;
  float shell = 0;
};

struct Material {
  float metallic = 0;
  float roughness = 0.45f;
  float translucency = 0;
  float emission = 0;
  float transparency = 0;
  float clearcoat = 0;
  float clearcoat_roughness = 0.08f;
  float scratches = 0;
  TextureKind texture = TextureKind::None;
  float texture_scale = 1.0f;
  float texture_strength = 0.65f;
  float texture_roughness_var = 0.25f;
};

struct SurfaceGrid {
  bool enabled = false;
  SphereMode sphere_mode = SphereMode::UvSphere;
  uint32_t segments = 16;
  uint32_t rings = 8;
  uint32_t ico_subdiv = 2;
  glm::uvec3 box_cuts{4, 4, 4};
  glm::vec3 box_offset{0, 0, 0};
};

struct Environment {
  glm::vec3 sky_top{0.11f, 0.12f, 0.14f};
  glm::vec3 sky_bottom{0.035f, 0.037f, 0.042f};
  bool fog = false;
  float fog_distance = 600;
  glm::vec3 fog_color{0.16f, 0.17f, 0.2f};
  float fog_height_falloff = 0;
  bool light_follows_camera = true;
  float light_azimuth = 135;
  float light_elevation = 50;
  float light_intensity = 1;
  float ambient = 1;
  float exposure = 1;
  bool studio_reflections = true;
};

// Group stores std::vector<Node> before Node is complete; std::vector accepts an incomplete
// element type here.
struct Node;

namespace node_kind {
struct Primitive { Shape shape; };
struct Group { std::vector<Node> children; };
struct Instance { NodeId component = 0; };
struct Text {
  std::string text;
  std::string font;
  float size = 0, depth = 0, bevel = 0;
};
struct Relief {
  std::string image_path;
  glm::vec2 size{0};
  float depth = 0, base = 0;
  bool invert = false;
  float contrast = 1;
  uint32_t smooth = 0;
  float fade_edges = 0;
};
struct Decal {
  std::string image_path;
  glm::vec2 size{0};
  float depth = 0, opacity = 1;
};
}  // namespace node_kind

// What a node is, with its payload.
struct NodeKind {
  using Primitive = node_kind::Primitive;
  using Group = node_kind::Group;
  using Instance = node_kind::Instance;
  using Text = node_kind::Text;
  using Relief = node_kind::Relief;
  using Decal = node_kind::Decal;
  using Variant = std::variant<Primitive, Group, Instance, Text, Relief, Decal>;

  // A default NodeKind holds a Primitive, so a default Node is a zero-radius sphere primitive.
  Variant v;
};

struct Node {
  NodeId id = 0;
  std::string name;
  NodeKind kind;
  CsgOp op = CsgOp::Union;
  float blend = 0;
  BlendMode blend_mode = BlendMode::Smooth;
  float color_bleed = 1.0f;
  bool keep_host_color = false;
  Transform transform;
  Modifiers modifiers;
  glm::vec3 color{0.7f, 0.7f, 0.7f};
  Material material;
  ArrayMode array;
  SurfaceGrid surface_grid;
  bool visible = true;
  bool locked = false;
  bool expanded = true;
  std::optional<std::string> source;

  // Typed access to the kind's payload; null when the node is of another kind.
  template <class K> K* as() { return std::get_if<K>(&kind.v); }
  // get_if returns null when the variant holds another kind. The pointer aims into kind.v, so it
  // dangles once kind.v is reassigned or the node's vector reallocates or erases it.
  template <class K> const K* as() const { return std::get_if<K>(&kind.v); }
  bool is_group() const { return std::holds_alternative<NodeKind::Group>(kind.v); }
  // Null only for non-groups; a group with no children gives a non-null pointer to an empty
  // vector, so callers must check both.
  std::vector<Node>* children() { auto* g = as<NodeKind::Group>(); return g ? &g->children : nullptr; }
  const std::vector<Node>* children() const { auto* g = as<NodeKind::Group>(); return g ? &g->children : nullptr; }
};

struct Document {
  std::vector<Node> nodes;
  NodeId next_id = 1;
  std::vector<Node> components;
  Environment environment;
};

}  // namespace kvx
