// Reading and writing the stored records: accepted forms, defaults and the exact
// error texts a user sees when a file does not decode.
#include "io/records.h"

#include <gtest/gtest.h>

#include <cmath>

#include "io/json_value.h"
#include "scene/equality.h"
#include "scene/factories.h"

namespace kvx::io {
namespace {

// Parses JSON text and records a failed parse as a non-fatal test failure that names the text. The
// test then continues with a default json::Value, so one bad literal does not stop the other rows
// of a table.
json::Value parse_ok(const std::string& text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v.ok()) << text;
  return v.ok() ? std::move(v).value() : json::Value{};
}

// Decodes the text into a value-initialised T with the given reader and reduces the outcome to one
// string. That string is the reader's error text, or "ok" when the returned DErr is empty, so
// success and failure rows share one column.
template <class T, class F>
std::string read_error(F read, const std::string& text) {
  T out{};
  DErr e = read(parse_ok(text), out);
  return e ? *e : "ok";
}

// The object-form members for the transform, modifiers and kind keys. Each is a complete key-value
// pair without braces, so node_with can splice it between other members.
const char* kT = R"("transform": {"translation": [0,0,0], "rotation_deg": [0,0,0], "scale": 1})";
const char* kM = R"("modifiers": {"round": 0, "shell": 0})";
const char* kK = R"("kind": {"Primitive": {"type": "Sphere", "radius": 5}})";

// A node object with the ten required keys plus `extra` members.
std::string node_with(const std::string& extra, bool with_id = true) {
  // The required keys come in a fixed order and any extra members come last. With with_id false
  // only id is dropped, so "missing field `id`" shows that id is checked even when every other
  // required key is present.
  std::string s = "{";
  if (with_id) s += R"("id": 1, )";
  s += R"("name": "Body", )" + std::string(kK) + R"(, "op": "Union", "blend": 0, )" + kT + ", " + kM +
       R"(, "color": [1, 0.5, 0], "visible": true, "locked": false)";
  if (!extra.empty()) s += ", " + extra;
  return s + "}";
}

// One table row: the input text and the exact text the reader must return, or "ok" where decoding
// must succeed.
struct ErrCase {
  std::string text;
  std::string error;
};

TEST(NodeRecord, ErrorsNameTheFirstProblem) {
  // K and T are the kind and transform values on their own, for array-form nodes whose fields are
  // given by position rather than by key.
  const std::string K = R"({"Primitive": {"type": "Sphere", "radius": 5}})";
  const std::string T = R"({"translation": [0,0,0], "rotation_deg": [0,0,0], "scale": 1})";
  // A wrongly typed member is reported before any missing key, as with {"blend": "2", "id": 1}. Of
  // two wrong members, the earlier in the text is named. Integers for u64 must have no fraction,
  // so 1.0 is refused. In array form the reported length is the number of elements supplied,
  // against 18 fields. Each element is decoded at its position before the length is judged, so T
  // in the blend_mode slot fails as a variant. A nineteenth element is refused.
  ErrCase cases[] = {
      {"5", "invalid type: integer `5`, expected struct Node"},
      {R"({"name": "x"})", "missing field `id`"},
      {node_with("", false), "missing field `id`"},
      {R"({"blend": "2", "id": 1})", "invalid type: string \"2\", expected f32"},
      // The offending string is quoted with backslash escapes.
      {R"({"blend": "a\"b\\\n\u0001"})", R"(invalid type: string "a\"b\\\n\u{1}", expected f32)"},
      {R"({"blend": 1e-7, "id": "x"})", "invalid type: string \"x\", expected u64"},
      {R"({"id": 2.5e300})", "invalid type: floating point `2.5e+300`, expected u64"},
      {node_with(R"("expanded": null)"), "invalid type: null, expected a boolean"},
      {node_with(R"("blend_mode": null)"), "invalid type: null, expected string or map"},
      {node_with(R"("color_bleed": "x", "visible": 3)"), "invalid type: string \"x\", expected f32"},
      {node_with(R"("source": 5)"), "invalid type: integer `5`, expected a string"},
      {R"({"id": -1})", "invalid value: integer `-1`, expected u64"},
      {R"({"id": 1.0})", "invalid type: floating point `1.0`, expected u64"},
      {R"({"op": {"Subtract": 0}})", "invalid type: integer `0`, expected unit"},
      {R"({"op": {"Subtract": null, "Union": null}})", "invalid value: map, expected map with a single key"},
      {R"({"op": {}})", "invalid value: map, expected map with a single key"},
      {R"({"op": "subtract"})", "unknown variant `subtract`, expected one of `Union`, `Subtract`, `Intersect`, `Inset`"},
      {R"({"op": 1})", "invalid type: integer `1`, expected string or map"},
      {R"({"blend_mode": "Round"})", "unknown variant `Round`, expected `Smooth` or `Chamfer`"},
      {R"({"color": [1, 2]})", "invalid length 2, expected an array of length 3"},
      {R"({"color": [1, 2, 3, 4]})", "invalid length 4, expected fewer elements in array"},
      {R"({"color": {"r": 1}})", "invalid type: map, expected an array of length 3"},
      // Array form: positions, not counts, for a missing required field.
      {"[1, \"Body\", " + K + ", \"Union\", 0]", "invalid length 8, expected struct Node with 18 elements"},
      {"[1, \"Body\", " + K + ", \"Union\", 0, \"Smooth\", 1, false, " + T +
           R"(, {"round": 0, "shell": 0}, [1,1,1]])",
       "invalid length 14, expected struct Node with 18 elements"},
      {"[1, \"Body\", " + K + ", \"Union\", 0, " + T + "]", "invalid value: map, expected map with a single key"},
      {"[1, \"Body\", " + K + ", \"Union\", 0, \"Smooth\", 1, false, " + T +
           R"(, {"round": 0, "shell": 0}, [1,1,1], {}, {"mode": "None"}, {}, true, false, true, null, 5])",
       "invalid length 19, expected fewer elements in array"},
  };
  // Streams the input text into the failure message so a mismatched row can be found in the table.
  for (const ErrCase& c : cases) EXPECT_EQ(read_error<Node>(read_node, c.text), c.error) << c.text;
}

TEST(NodeRecord, DefaultsAndSource) {
  Node n;
  // read_node returns an empty DErr on success, so ASSERT_FALSE means the node decoded. The
  // members node_with leaves out then take the defaults checked below.
  ASSERT_FALSE(read_node(parse_ok(node_with("")), n));
  EXPECT_EQ(n.blend_mode, BlendMode::Smooth);
  EXPECT_EQ(n.color_bleed, 1.0f);
  EXPECT_TRUE(n.expanded);
  EXPECT_FALSE(n.source);
  EXPECT_TRUE(material_eq(n.material, Material{}));
  // Unknown keys are skipped whatever their value, and key matching is case-sensitive, so "Name":
  // 5 does not clash with the required "name". An explicit null source reads as no source.
  ASSERT_FALSE(read_node(parse_ok(node_with(R"("source": null, "comment": {"x": [1]}, "Name": 5)")), n));
  EXPECT_FALSE(n.source);
  // An empty string is a present source, distinct from the absent one that null or a missing key
  // gives.
  ASSERT_FALSE(read_node(parse_ok(node_with(R"("source": "")")), n));
  ASSERT_TRUE(n.source);
  EXPECT_EQ(*n.source, "");
  // The map form {"Subtract": null} names a unit variant. A negative blend and a color_bleed of 3
  // are kept as written, with no clamping on read.
  ASSERT_FALSE(read_node(parse_ok(node_with(R"("op": {"Subtract": null}, "blend": -2, "color_bleed": 3)")), n));
  EXPECT_EQ(n.op, CsgOp::Subtract);
  EXPECT_EQ(n.blend, -2.0f);
  EXPECT_EQ(n.color_bleed, 3.0f);

  // The array form of the first sixteen fields is complete.
  std::string arr = R"([7, "A", {"Group": {"children": []}}, "Inset", 0, "Chamfer", 0.5, true, )" +
                    std::string(R"({"translation": [1,2,3], "rotation_deg": [0,0,0], "scale": 2})") +
                    R"(, [2, 0], [0.1, 0.2, 0.3], {}, {"mode": "None"}, {}, false, true])";
  // Sixteen elements decode by position, and the two fields past them keep their defaults.
  // Modifiers takes its own array form, so [2, 0] gives round 2, and the fifteenth element, false,
  // sets visible.
  ASSERT_FALSE(read_node(parse_ok(arr), n));
  EXPECT_EQ(n.id, 7u);
  EXPECT_EQ(n.op, CsgOp::Inset);
  EXPECT_EQ(n.modifiers.round, 2.0f);
  EXPECT_TRUE(n.expanded);
  EXPECT_FALSE(n.visible);
}

TEST(NodeKindRecord, Errors) {
  ErrCase cases[] = {
      {R"({"Group": {}})", "missing field `children`"},
      {R"({"Group": []})", "invalid type: sequence, expected struct variant"},
      {R"({"Group": null})", "invalid type: null, expected struct variant"},
      {R"("Group")", "invalid type: unit variant, expected struct variant"},
      {R"("Primitive")", "invalid type: unit variant, expected newtype variant"},
      {R"({"Primitive": null})", "invalid type: null, expected internally tagged enum Shape"},
      {R"({})", "invalid value: map, expected map with a single key"},
      {R"({"Group": {"children": []}, "Instance": {"component": 3}})",
       "invalid value: map, expected map with a single key"},
      {"null", "invalid type: null, expected string or map"},
      {R"({"group": 5})",
       "unknown variant `group`, expected one of `Primitive`, `Group`, `Instance`, `Text`, `Relief`, `Decal`"},
      {R"({"Instance": {"component": -1}})", "invalid value: integer `-1`, expected u64"},
      {R"({"Instance": {"component": 7.0}})", "invalid type: floating point `7.0`, expected u64"},
      {R"({"Text": {"text": "", "font": "F", "size": 1, "depth": 1}})", "missing field `bevel`"},
      {R"({"Text": {"text": "", "font": "F", "size": "10", "depth": 1, "bevel": 0}})",
       "invalid type: string \"10\", expected f32"},
      {R"({"Relief": {"size": [1, 1]}})", "missing field `image_path`"},
      {R"({"Relief": {"smooth": 2.5}})", "invalid type: floating point `2.5`, expected u32"},
      {R"({"Relief": {"size": [40]}})", "invalid length 1, expected a sequence of 2 f32 values"},
      {R"({"Relief": {"size": [40, 30, 2]}})", "invalid length 3, expected fewer elements in array"},
      {R"({"Relief": {"size": 40}})", "invalid type: integer `40`, expected a sequence of 2 f32 values"},
      {R"({"Relief": {"invert": 1}})", "invalid type: integer `1`, expected a boolean"},
      {R"({"Group": {"children": {}}})", "invalid type: map, expected a sequence"},
      {R"({"Group": {"children": [5]}})", "invalid type: integer `5`, expected struct Node"},
  };
  // Kinds are externally tagged: a map with exactly one variant key, or a bare name for a unit
  // variant, which every kind here refuses. Primitive holds an internally tagged Shape, so its
  // null fails as that enum.
  for (const ErrCase& c : cases) EXPECT_EQ(read_error<NodeKind>(read_node_kind, c.text), c.error) << c.text;

  NodeKind k;
  // A key the Instance variant does not know, "note", is skipped.
  ASSERT_FALSE(read_node_kind(parse_ok(R"({"Instance": {"component": 7, "note": "x"}})"), k));
  // std::get throws if the decoded kind is another variant, which fails the test.
  EXPECT_EQ(std::get<NodeKind::Instance>(k.v).component, 7u);
  // Decal accepts an empty image path, and an opacity above 1 is kept as written.
  ASSERT_FALSE(read_node_kind(parse_ok(R"({"Decal": {"image_path": "", "size": [1, 2], "depth": 1, "opacity": 1.7}})"), k));
  EXPECT_EQ(std::get<NodeKind::Decal>(k.v).opacity, 1.7f);
}

TEST(ShapeAndArrayRecords, FormsAndErrors) {
  // Shape is tagged by its "type" member, which may come after the fields, and members that belong
  // to other shapes, like radius on a Plane, are ignored. In array form the first element is the
  // variant name and the rest fill fields by position. The lengths in the errors count only those
  // fields, so ["Sphere", 1, 2] has 2 against 1.
  ErrCase cases[] = {
      {R"({"radius": 10, "type": "Sphere"})", "ok"},
      {R"({"type": "Sphere", "radius": 10, "size": [1, 2, 3], "note": "x"})", "ok"},
      {R"({"type": "Plane", "radius": 5})", "ok"},
      {R"(["Plane"])", "ok"},
      {R"(["Plane", 5])", "invalid length 1, expected 0 elements in sequence"},
      {R"(["Cylinder", 5, 20])", "ok"},
      {R"(["Cylinder", 5])", "invalid length 1, expected struct variant Shape::Cylinder with 2 elements"},
      {R"(["Cylinder", 5, 20, 1])", "invalid length 3, expected 2 elements in sequence"},
      {R"(["Sphere", 1, 2])", "invalid length 2, expected 1 element in sequence"},
      {R"(["Prism"])", "invalid length 0, expected struct variant Shape::Prism with 3 elements"},
      {R"({"type": "sphere", "radius": 1})",
       "unknown variant `sphere`, expected one of `Sphere`, `Box`, `RoundBox`, `Cylinder`, `Capsule`, `Torus`, "
       "`Cone`, `Ellipsoid`, `Plane`, `Prism`"},
      {R"({"type": 0})", "invalid type: integer `0`, expected variant identifier"},
      {R"({"radius": 1})", "missing field `type`"},
      {R"([])", "missing field `type`"},
      {R"("Sphere")", "invalid type: string \"Sphere\", expected internally tagged enum Shape"},
      {R"({"type": "Torus", "major": 10})", "missing field `minor`"},
      {R"({"type": "Torus", "minor": "3"})", "invalid type: string \"3\", expected f32"},
      {R"({"type": "Prism", "sides": 6.0, "across_flats": 1, "height": 1})",
       "invalid type: floating point `6.0`, expected u32"},
      {R"({"type": "Prism", "sides": -1, "across_flats": 1, "height": 1})",
       "invalid value: integer `-1`, expected u32"},
      {R"({"type": "Prism", "sides": 4294967296, "across_flats": 1, "height": 1})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"type": "Box", "size": [1, 2]})", "invalid length 2, expected a sequence of 3 f32 values"},
      {R"({"type": "Box", "size": [1, 2, 3, 4]})", "invalid length 4, expected 3 elements in sequence"},
      {R"({"type": "Box", "size": [1, "2", 3]})", "invalid type: string \"2\", expected f32"},
  };
  // The Prism rows show that sides must be a whole u32: 6.0, -1 and 4294967296 (2^32, one past the
  // largest u32) all fail.
  for (const ErrCase& c : cases) EXPECT_EQ(read_error<Shape>(read_shape, c.text), c.error) << c.text;

  // ArrayMode is tagged by "mode" in the same way. A Linear count of 0 decodes, and a bool field
  // given 1 is refused rather than taken as true.
  ErrCase arrays[] = {
      {R"({"mode": "Radial", "count": 6, "radius": 20, "angle": 360, "align": 1})",
       "invalid type: integer `1`, expected a boolean"},
      {R"({"mode": "Linear", "count": 0, "step": [10, 0, 0]})", "ok"},
      {"null", "invalid type: null, expected internally tagged enum ArrayMode"},
      {R"(["Grid", 1, 2])", "invalid length 2, expected struct variant ArrayMode::Grid with 4 elements"},
      {R"({"mode": "Spiral"})", "unknown variant `Spiral`, expected one of `None`, `Linear`, `Grid`, `Radial`"},
  };
  for (const ErrCase& c : arrays) EXPECT_EQ(read_error<ArrayMode>(read_array_mode, c.text), c.error) << c.text;

  Shape s;
  // 1e39 is past the largest finite float, about 3.4e38, so the f32 conversion gives infinity
  // instead of an error.
  ASSERT_FALSE(read_shape(parse_ok(R"({"type": "Sphere", "radius": 1e39})"), s));
  EXPECT_TRUE(std::isinf(std::get<Shape::Sphere>(s.v).radius));
}

TEST(SmallRecords, FormsAndErrors) {
  // Holds the reader as a std::function so rows for five record types share one table; each lambda
  // below binds one reader to read_error.
  struct Case {
    std::function<std::string(const std::string&)> read;
    std::string text, error;
  };
  auto tr = [](const std::string& t) { return read_error<Transform>(read_transform, t); };
  auto mo = [](const std::string& t) { return read_error<Modifiers>(read_modifiers, t); };
  auto ma = [](const std::string& t) { return read_error<Material>(read_material, t); };
  auto sg = [](const std::string& t) { return read_error<SurfaceGrid>(read_surface_grid, t); };
  auto en = [](const std::string& t) { return read_error<Environment>(read_environment, t); };
  // Every Material field has a default, so {} and [] decode, and Environment in array form may
  // stop after its first element. An array of fourteen plain numbers fails on the first element,
  // which must be an array of three.
  Case cases[] = {
      {tr, "{}", "missing field `translation`"},
      {tr, R"({"scale": 1, "translation": [0,0,0]})", "missing field `rotation_deg`"},
      {tr, R"({"translation": [0,0]})", "invalid length 2, expected a sequence of 3 f32 values"},
      {tr, R"([[0,0,0], [0,0,0]])", "invalid length 2, expected struct Transform with 4 elements"},
      {tr, "5", "invalid type: integer `5`, expected struct Transform"},
      {mo, "{}", "missing field `round`"},
      {mo, "[2, 0]", "ok"},
      {mo, "[2]", "invalid length 1, expected struct Modifiers with 2 elements"},
      {ma, "{}", "ok"},
      {ma, "[]", "ok"},
      {ma, R"({"texture": "wood"})",
       "unknown variant `wood`, expected one of `None`, `Wood`, `WoodPlanks`, `BrushedMetal`, `CarbonWeave`, "
       "`Concrete`, `Checker`, `Knurled`"},
      {ma, R"({"texture": {}})", "invalid value: map, expected map with a single key"},
      {ma, R"({"texture": 1})", "invalid type: integer `1`, expected string or map"},
      {ma, R"({"texture_scale": null})", "invalid type: null, expected f32"},
      {sg, R"({"segments": 16.0})", "invalid type: floating point `16.0`, expected u32"},
      {sg, R"({"box_cuts": [1, 2]})", "invalid length 2, expected an array of length 3"},
      {sg, R"({"sphere_mode": "Ico"})", "unknown variant `Ico`, expected `UvSphere` or `Icosphere`"},
      {en, "[[0.2, 0.2, 0.2]]", "ok"},
      {en, "[1,1,1,1,1,1,1,1,1,1,1,1,1,1]", "invalid type: integer `1`, expected an array of length 3"},
      {en, R"({"sky_top": [1, 1]})", "invalid length 2, expected an array of length 3"},
      {en, "null", "invalid type: null, expected struct Environment"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.read(c.text), c.error) << c.text;

  Material m;
  // The map form {"Wood": null} selects the unit variant Wood of the texture.
  ASSERT_FALSE(read_material(parse_ok(R"({"texture": {"Wood": null}, "texture_scale": 2})"), m));
  EXPECT_EQ(m.texture, TextureKind::Wood);
  EXPECT_EQ(m.texture_scale, 2.0f);
  Environment e;
  // A one-element array sets only sky_top; fog_distance keeps its default of 600.
  ASSERT_FALSE(read_environment(parse_ok("[[0.2, 0.2, 0.2]]"), e));
  EXPECT_EQ(e.sky_top, glm::vec3(0.2f));
  EXPECT_EQ(e.fog_distance, 600.0f);
  // Fourteen elements: the first is decoded and fails before the length is judged;
  // with valid elements the length error is reported.
  std::string fourteen = "[[1,1,1],[1,1,1],false,1,[1,1,1],0,true,1,1,1,1,1,true,5]";
  EXPECT_EQ(en(fourteen), "invalid length 14, expected fewer elements in array");
}

// The writer omits base_rotation when the quaternion lies close enough to the identity {0, 0, 0,
// 1}. The rows put that cutoff between an offset of 5e-7 and one of 2e-6 in a single component.
TEST(Writers, BaseRotationIsLeftOutNearIdentity) {
  struct Case {
    Quat q;
    bool written;
  } cases[] = {{{0, 0, 0, 1}, false}, {{0, 0, 0.0000005f, 1}, false}, {{0, 0, 0.000002f, 1}, true},
               {{0, 0, 0, 0.9999995f}, false}, {{0.7071068f, 0, 0, 0.7071068f}, true}};
  for (const Case& c : cases) {
    Transform t;
    t.base_rotation = c.q;
    json::Writer w;
    write_transform(w, t);
    // Whether the key was written is judged from the output text alone.
    EXPECT_EQ(w.text().find("base_rotation") != std::string::npos, c.written);
    Transform back;
    ASSERT_FALSE(read_transform(parse_ok(w.text()), back));
    // An omitted rotation reads back as the default, so a near-identity rotation becomes exact
    // identity after a round trip. A written rotation must come back equal.
    if (!c.written) EXPECT_TRUE(transform_eq(back, Transform{}));
    else EXPECT_TRUE(transform_eq(back, t));
  }
}

// Builds one node per shape kind, plus text, relief, decal and instance kinds with arrays, a
// material, a grid mode and a source. It checks that writing each node and reading it back gives
// an equal node.
TEST(Writers, EveryKindRoundTrips) {
  Document d;
  std::vector<Node> nodes;
  // The switch is indexed by position up to kShapeKindCount, and index 9 or any index past it
  // falls to Prism.
  for (int k = 0; k < kShapeKindCount; ++k) {
    Shape s;
    switch (k) {
      case 0: s.v = Shape::Sphere{2.5f}; break;
      case 1: s.v = Shape::Box{{1, 2, 3}}; break;
      case 2: s.v = Shape::RoundBox{{1, 2, 3}, 0.25f}; break;
      case 3: s.v = Shape::Cylinder{1, 2}; break;
      case 4: s.v = Shape::Capsule{1, 5}; break;
      case 5: s.v = Shape::Torus{10, 3}; break;
      case 6: s.v = Shape::Cone{4, 9}; break;
      case 7: s.v = Shape::Ellipsoid{{14, 9, 7}}; break;
      case 8: s.v = Shape::Plane{}; break;
      default: s.v = Shape::Prism{6, 17, 10}; break;
    }
    nodes.push_back(new_primitive_node(d, s));
  }
  Node text = new_group_node(d);
  // The text holds a quote, a non-ASCII letter and a newline, so the writer's escaping must be
  // undone exactly by the reader.
  text.kind.v = NodeKind::Text{"KESTROVA \"é\"\n", "Segoe UI Bold", 16, 4, 0.4f};
  nodes.push_back(text);
  Node relief = new_group_node(d);
  // The image path contains a space.
  relief.kind.v = NodeKind::Relief{"/tmp/a b.png", {40, 30}, 2, 1, true, 1.5f, 3, 0.1f};
  relief.array.v = ArrayMode::Radial{8, 30, 360, true};
  relief.source = "hex-nut";
  nodes.push_back(relief);
  Node decal = new_group_node(d);
  decal.kind.v = NodeKind::Decal{"", {20, 10}, 5, 0.8f};
  decal.array.v = ArrayMode::Grid{2, 3, 10, -5};
  nodes.push_back(decal);
  Node inst = new_instance_node(d, 99);
  inst.array.v = ArrayMode::Linear{4, {1, 0, -0.0f}};
  inst.material.texture = TextureKind::Knurled;
  inst.surface_grid.sphere_mode = SphereMode::Icosphere;
  nodes.push_back(inst);
  Node group = new_group_node(d);
  *group.children() = nodes;
  for (const Node& n : nodes) {
    json::Writer w;
    write_node(w, n);
    Node back;
    // On failure the written text is printed with the message.
    ASSERT_FALSE(read_node(parse_ok(w.text()), back)) << w.text();
    EXPECT_TRUE(node_eq(back, n)) << w.text();
  }
}

}  // namespace
}  // namespace kvx::io
