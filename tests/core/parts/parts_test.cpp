/*
 * Tests the part catalogue and part insertion. The catalogue tests check exact-id lookup into
 * PARTS and how its rows are laid out by category and CSG op. The tree test builds every part into
 * its own Document and flattens each tree with dump, which uses shape_text, array_text, op_text
 * and finish_text to turn each node into one pipe-separated line. It then compares those lines
 * with a text listing through same_line, which tolerates float formatting. Further tests cover id
 * allocation from next_id, reuse of component definitions by source in insert_part, and the
 * orientation surface_frame gives.
 */
#include "parts/parts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "scene/factories.h"
#include "scene/transform.h"

namespace kvx {
namespace {

// find_part returns a pointer into PARTS, so rows are checked by address. Matching is exact: a
// prefix, an extension, different case, a trailing space and the empty id all find nothing.
TEST(PartCatalogue, FindsExactIdsOnly) {
  struct Case {
    std::string_view id;
    int row;  // -1: none
  };
  const Case cases[] = {{"torx_bolt", 14},   {"m3_standoff", 21}, {"dsub_connector", 0}, {"", -1},
                        {"torx_bol", -1},    {"torx_bolts", -1},  {"Torx_bolt", -1},     {"torx_bolt ", -1},
                        {"m3_nut_trap", 20}, {"gear_socket", 17}};
  for (const Case& c : cases) {
    const Part* p = find_part(c.id);
    if (c.row < 0) {
      EXPECT_EQ(p, nullptr) << c.id;
    } else {
      EXPECT_EQ(p, &PARTS[c.row]) << c.id;
    }
  }
  const Part* standoff = find_part("m3_standoff");
  ASSERT_NE(standoff, nullptr);
  EXPECT_EQ(standoff->op, CsgOp::Union);
  EXPECT_EQ(standoff->blend, 1.5f);
}

TEST(PartCatalogue, CategoriesAreContiguousInOrder) {
  // Row counts per category, in PART_CATEGORIES order, add up to 22; the check after the loops
  // ties that sum to PARTS.size().
  const size_t expected[] = {4, 6, 4, 4, 4};
  size_t row = 0;
  for (size_t c = 0; c < PART_CATEGORIES.size(); ++c)
    for (size_t i = 0; i < expected[c]; ++i, ++row) EXPECT_EQ(PARTS[row].category, PART_CATEGORIES[c]) << row;
  EXPECT_EQ(row, PARTS.size());
  for (size_t i = 0; i < PARTS.size(); ++i) {
    // Rows 0 to 17 are Inset, 18 to 20 Subtract and 21 onward Union, which agrees with the lookup
    // cases above: row 17 gear_socket is Inset, row 20 m3_nut_trap is Subtract and row 21
    // m3_standoff is Union.
    const CsgOp op = i < 18 ? CsgOp::Inset : i < 21 ? CsgOp::Subtract : CsgOp::Union;
    EXPECT_EQ(PARTS[i].op, op) << PARTS[i].id;
    // Ids are checked pairwise against every earlier row, so any duplicate fails at its second
    // occurrence.
    for (size_t j = 0; j < i; ++j) EXPECT_NE(PARTS[i].id, PARTS[j].id);
  }
}

// ---- The trees, against a listing typed from the catalogue's tables ----------------

std::string num(float v) { return fmt::format("{}", v); }

// Groups print only "Group". A primitive prints its shape kind and sizes in num's shortest form.
// Shapes not listed here, such as Sphere, print "other".
std::string shape_text(const Node& n) {
  if (n.is_group()) return "Group";
  const Shape& s = n.as<NodeKind::Primitive>()->shape;
  return std::visit(
      [](const auto& v) -> std::string {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, Shape::RoundBox>)
          return fmt::format("RoundBox {} {} {} {}", num(v.size.x), num(v.size.y), num(v.size.z), num(v.radius));
        else if constexpr (std::is_same_v<T, Shape::Box>)
          return fmt::format("Box {} {} {}", num(v.size.x), num(v.size.y), num(v.size.z));
        else if constexpr (std::is_same_v<T, Shape::Cylinder>)
          return fmt::format("Cylinder {} {}", num(v.radius), num(v.height));
        else if constexpr (std::is_same_v<T, Shape::Cone>)
          return fmt::format("Cone {} {}", num(v.radius), num(v.height));
        else if constexpr (std::is_same_v<T, Shape::Prism>)
          return fmt::format("Prism {} {} {}", v.sides, num(v.across_flats), num(v.height));
        else if constexpr (std::is_same_v<T, Shape::Torus>)
          return fmt::format("Torus {} {}", num(v.major), num(v.minor));
        else if constexpr (std::is_same_v<T, Shape::Ellipsoid>)
          return fmt::format("Ellipsoid {} {} {}", num(v.radii.x), num(v.radii.y), num(v.radii.z));
        else
          return "other";
      },
      s.v);
}

// Only the active alternative is printed, and radial align is written as 1 or 0. A mode with no
// alternative matched prints "None".
std::string array_text(const ArrayMode& a) {
  if (auto* l = std::get_if<ArrayMode::Linear>(&a.v))
    return fmt::format("Linear {} {} {} {}", l->count, num(l->step.x), num(l->step.y), num(l->step.z));
  if (auto* g = std::get_if<ArrayMode::Grid>(&a.v))
    return fmt::format("Grid {} {} {} {}", g->count_x, g->count_y, num(g->step_x), num(g->step_y));
  if (auto* r = std::get_if<ArrayMode::Radial>(&a.v))
    return fmt::format("Radial {} {} {} {}", r->count, num(r->radius), num(r->angle), r->align ? 1 : 0);
  return "None";
}

// Names a node's material by matching it against named finishes. A non-default translucency,
// transparency, clearcoat, scratches or texture gives "other material" before any matching is
// tried. Colour and values are compared exactly, and the first matching entry wins. Order only
// matters between entries that share both colour and values.
std::string finish_text(const Node& n) {
  struct Finish {
    const char* name;
    glm::vec3 color;
    float metallic, roughness, emission;
  };
  // A default Material, used for the fields a finish leaves untouched and for the fields that must
  // stay at their defaults.
  const Material d;
  const Finish finishes[] = {
      {"dark metal", {0.075f, 0.08f, 0.09f}, 0.72f, 0.34f, 0},
      {"bright steel", {0.55f, 0.58f, 0.62f}, 0.92f, 0.24f, 0},
      {"matte black", {0.055f, 0.058f, 0.064f}, 0.15f, 0.55f, 0},
      {"cavity dark", {0.055f, 0.058f, 0.064f}, d.metallic, d.roughness, 0},
      {"gold contact", {0.95f, 0.72f, 0.26f}, 1.0f, 0.2f, 0},
      {"socket black", {0.02f, 0.02f, 0.025f}, d.metallic, d.roughness, 0},
      {"luminous cyan", {0.15f, 0.82f, 1.0f}, d.metallic, 0.22f, 2.6f},
      {"brass", {0.78f, 0.56f, 0.3f}, d.metallic, d.roughness, 0},
      {"steel grey", {0.55f, 0.58f, 0.62f}, d.metallic, d.roughness, 0},
      {"dark plain", {0.075f, 0.08f, 0.09f}, d.metallic, d.roughness, 0},
  };
  const Material& m = n.material;
  const bool rest_default = m.translucency == d.translucency && m.transparency == d.transparency &&
                            m.clearcoat == d.clearcoat && m.scratches == d.scratches && m.texture == d.texture;
  if (!rest_default) return "other material";
  for (const Finish& f : finishes)
    if (n.color == f.color && m.metallic == f.metallic && m.roughness == f.roughness && m.emission == f.emission)
      return f.name;
  // A node with default metallic, roughness and emission is named by its colour alone. A group in
  // 0.7 grey is "group grey". A non-group whose colour equals NODE_PALETTE[id % 8] is "palette",
  // so this name depends on the ids the build assigns.
  const bool plain = m.metallic == d.metallic && m.roughness == d.roughness && m.emission == d.emission;
  if (plain && n.is_group() && n.color == glm::vec3(0.7f)) return "group grey";
  if (plain && !n.is_group() && n.color == NODE_PALETTE[n.id % 8]) return "palette";
  return fmt::format("colour {} {} {}", num(n.color.x), num(n.color.y), num(n.color.z));
}

const char* op_text(CsgOp op) {
  switch (op) {
    case CsgOp::Union: return "Union";
    case CsgOp::Subtract: return "Subtract";
    case CsgOp::Intersect: return "Intersect";
    case CsgOp::Inset: return "Inset";
  }
  // Reached only for a value outside the four enumerators.
  return "?";
}

// Appends one line per node in pre-order, with depth as the first field. Fields are separated by
// '|' and the words inside a field by spaces. " keep" is appended to the op field when
// keep_host_color is set.
void dump(const Node& n, int depth, std::vector<std::string>& out) {
  const Transform& t = n.transform;
  out.push_back(fmt::format("{}|{}|{}|{} {} {}|{} {} {}|{}{}|{} {}|{}|{}|{}", depth, n.name, shape_text(n),
                            num(t.translation.x), num(t.translation.y), num(t.translation.z), num(t.rotation_deg.x),
                            num(t.rotation_deg.y), num(t.rotation_deg.z), op_text(n.op),
                            n.keep_host_color ? " keep" : "", num(n.blend),
                            n.blend_mode == BlendMode::Chamfer ? "Chamfer" : "Smooth", num(n.modifiers.round),
                            array_text(n.array), finish_text(n)));
  if (auto* kids = n.children())
    for (const Node& c : *kids) dump(c, depth + 1, out);
}

// Consecutive separators yield empty items. A trailing separator adds no item, because getline
// stops at end of input.
std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::stringstream ss(s);
  std::string item;
  while (std::getline(ss, item, sep)) out.push_back(item);
  return out;
}

// Words equal, numbers equal to single precision (3.3 + 0.6 need not print as 3.9).
bool same_line(const std::string& want, const std::string& got) {
  // Both lines are split on spaces and then on pipes into one flat word list, so field and word
  // boundaries count the same.
  std::vector<std::string> a = split(want, ' '), b = split(got, ' ');
  for (auto* v : {&a, &b}) {
    std::vector<std::string> words;
    for (const std::string& s : *v)
      for (const std::string& w : split(s, '|')) words.push_back(w);
    *v = words;
  }
  // A different word count fails before any value is compared.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] == b[i]) continue;
    char* ea = nullptr;
    char* eb = nullptr;
    const double x = std::strtod(a[i].c_str(), &ea), y = std::strtod(b[i].c_str(), &eb);
    // Each differing word must parse completely as a number. strtod on an empty word leaves the
    // end pointer at its terminating null, which would pass the end check, so empty words are
    // rejected explicitly.
    if (*ea || *eb || a[i].empty() || b[i].empty()) return false;
    // The tolerance is relative above magnitude 1 and absolute below it. For example, 3.9 against
    // 3.9000001 differs by about 1e-7, within 3.9e-6.
    if (std::fabs(x - y) > 1e-6 * std::fmax(1.0, std::fabs(x))) return false;
  }
  return true;
}

TEST(PartBuilders, EveryTreeMatchesTheCatalogueListing) {
  std::ifstream in(std::string(KVX_TEST_DATA) + "/parts/part_trees.txt");
  ASSERT_TRUE(in) << "missing listing";
  std::vector<std::string> want;
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) want.push_back(line);

  std::vector<std::string> got;
  // Each part adds a "part <id>" header line and then the dumps of its roots. A fresh Document per
  // part keeps its ids, and so its palette colours, the same whatever order the parts come in.
  for (const Part& p : PARTS) {
    got.push_back(fmt::format("part {}", p.id));
    Document doc;
    for (const Node& n : build_part(doc, p.id)) dump(n, 0, got);
  }
  // Equal counts are checked first, so the line-by-line pairing below cannot run past either list.
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) EXPECT_TRUE(same_line(want[i], got[i])) << want[i] << "\n" << got[i];
}

TEST(PartBuilders, IdsAreTakenInPreOrderAndUnknownIdsTakeNone) {
  Document doc;
  doc.next_id = 10;
  // Starting from next_id 10, ids go 10, 11 and 12 to the first three roots, 13 to the child of
  // the third and 14 to the fourth: pre-order. next_id ends one past the last id given out.
  std::vector<Node> turbine = build_part(doc, "turbine_fan_inset");
  ASSERT_EQ(turbine.size(), 4u);
  EXPECT_EQ(turbine[0].id, 10u);
  EXPECT_EQ(turbine[1].id, 11u);
  EXPECT_EQ(turbine[2].id, 12u);
  EXPECT_EQ(turbine[2].children()->at(0).id, 13u);
  EXPECT_EQ(turbine[2].children()->at(0).name, "Blade");
  EXPECT_EQ(turbine[3].id, 14u);
  EXPECT_EQ(doc.next_id, 15u);

  // Unknown and empty ids build nothing and consume no ids.
  EXPECT_TRUE(build_part(doc, "no_such_part").empty());
  EXPECT_TRUE(build_part(doc, "").empty());
  EXPECT_EQ(doc.next_id, 15u);
}

// ---- Insertion ------------------------------------------------------------------------

TEST(PartInsertion, ReusesTheDefinitionBySourceAndRebuildsAfterDeletion) {
  Document doc;
  const InsertedPart first = insert_part(doc, "torx_bolt");
  ASSERT_TRUE(first.found);
  ASSERT_EQ(doc.components.size(), 1u);
  const Node& def = doc.components[0];
  EXPECT_EQ(def.id, first.component);
  EXPECT_EQ(def.name, "Torx Security Bolt");
  EXPECT_EQ(def.source, std::optional<std::string>("torx_bolt"));
  EXPECT_EQ(def.children()->size(), 4u);
  EXPECT_EQ(doc.next_id, 6u);  // the group and its four nodes

  // Reuse is keyed on source, so renaming the definition does not stop the second insert from
  // finding it, and no new ids are taken.
  doc.components[0].name = "My bolt";
  const InsertedPart again = insert_part(doc, "torx_bolt");
  EXPECT_TRUE(again.found);
  EXPECT_EQ(again.component, first.component);
  EXPECT_EQ(doc.next_id, 6u);
  EXPECT_EQ(doc.components.size(), 1u);

  // Source matching is case-sensitive, like find_part; a miss adds no definition and takes no ids.
  EXPECT_FALSE(insert_part(doc, "TORX_BOLT").found);
  EXPECT_EQ(doc.components.size(), 1u);
  EXPECT_EQ(doc.next_id, 6u);

  // After the definitions are cleared the part is built again, and ids continue from 6 instead of
  // being reused.
  doc.components.clear();
  const InsertedPart fresh = insert_part(doc, "torx_bolt");
  EXPECT_TRUE(fresh.found);
  EXPECT_EQ(fresh.component, 6u);
}

TEST(PartInsertion, TheFirstOfTwoDefinitionsWithOneSourceWins) {
  Document doc;
  // The definition listed first wins even though the other one has the lower id.
  for (NodeId id : {5u, 3u}) {
    Node g = new_group_node(doc);
    g.id = id;
    g.source = "m3_nut_trap";
    doc.components.push_back(g);
  }
  EXPECT_EQ(insert_part(doc, "m3_nut_trap").component, 5u);
}

TEST(SurfaceFrame, StandsThePartAlongTheNormal) {
  struct Case {
    glm::vec3 normal;
    glm::vec3 expected_z;  // where the part's +Z points
  };
  // The part's +Z must follow the normalised normal. A zero or NaN normal falls back to +Z. For
  // (0.3, -0.4, 0.5) the length is sqrt(0.09 + 0.16 + 0.25) = sqrt(0.5). The last case lies close
  // to straight down.
  const Case cases[] = {
      {{0, 0, 1}, {0, 0, 1}},   {{0, 0, 5}, {0, 0, 1}},      {{0, 0, 0}, {0, 0, 1}},
      {{NAN, 0, 1}, {0, 0, 1}}, {{1, 0, 0}, {1, 0, 0}},      {{0, -1, 0}, {0, -1, 0}},
      {{0, 0, -1}, {0, 0, -1}}, {{0.3f, -0.4f, 0.5f}, glm::vec3(0.3f, -0.4f, 0.5f) / std::sqrt(0.5f)},
      {{0.01f, 0, -0.9999f}, glm::vec3(0.01f, 0, -0.9999f) / std::sqrt(0.0001f + 0.9999f * 0.9999f)},
  };
  const glm::vec3 hit(1, 2, 3);
  for (const Case& c : cases) {
    const Transform t = surface_frame(hit, c.normal);
    EXPECT_EQ(t.translation, hit);
    EXPECT_EQ(t.scale, 1.0f);
    const glm::vec3 z = transform_matrix(t).apply_dir({0, 0, 1});
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(z[i], c.expected_z[i], 1e-4) << c.normal.x << " " << c.normal.z;
  }
  EXPECT_EQ(surface_frame(hit, {0, 0, 1}).rotation_deg, glm::vec3(0));
  // A +X normal is reached by 90 degrees about Y. A -Y normal, checked below, is reached by 90
  // degrees about X.
  const glm::vec3 side = surface_frame(hit, {1, 0, 0}).rotation_deg;
  EXPECT_NEAR(side.x, 0, 1e-3);
  EXPECT_NEAR(side.y, 90, 1e-3);
  EXPECT_NEAR(side.z, 0, 1e-3);
  const glm::vec3 front = surface_frame(hit, {0, -1, 0}).rotation_deg;
  EXPECT_NEAR(front.x, 90, 1e-3);
  EXPECT_NEAR(front.y, 0, 1e-3);
  EXPECT_NEAR(front.z, 0, 1e-3);
}

}  // namespace
}  // namespace kvx
