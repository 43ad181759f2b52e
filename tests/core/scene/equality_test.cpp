// Equality drives the unsaved marker, recompiles, undo steps and the autosave:
// every field must count, floats compare as numbers, copies share nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <type_traits>
#include <variant>

#include "build_nodes.h"
#include "record_fields.h"
#include "scene/equality.h"

namespace kvx {
namespace {

using testing::alternative_names;
using testing::group;
using testing::inst;
using testing::prim;
using testing::Record;
using testing::Tagged;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// One node of every kind, shape and array mode, inside a group at the top
// (every edit below also checks the walk into groups), with components.
Document sample_document() {
  Document d;
  std::vector<Node> children;
  NodeId id = 2;
  const Shape::Variant shapes[] = {
      Shape::Sphere{1}, Shape::Box{{2, 3, 4}}, Shape::RoundBox{{2, 3, 4}, 0.5f}, Shape::Cylinder{1, 2},
      Shape::Capsule{1, 3}, Shape::Torus{4, 1}, Shape::Cone{2, 5}, Shape::Ellipsoid{{1, 2, 3}},
      Shape::Plane{}, Shape::Prism{6, 17, 10}};
  static_assert(std::size(shapes) == std::variant_size_v<Shape::Variant>);
  const ArrayMode::Variant arrays[] = {ArrayMode::None{}, ArrayMode::Linear{3, {1, 2, 3}},
                                       ArrayMode::Grid{2, 3, 4, 5}, ArrayMode::Radial{6, 20, 360, false}};
  for (size_t i = 0; i < std::size(shapes); ++i) {
    Node n = prim(id++);
    n.kind.v = NodeKind::Primitive{Shape{shapes[i]}};
    n.array.v = arrays[i % std::size(arrays)];
    if (i % 2) n.source = "Hex Nut";
    children.push_back(std::move(n));
  }
  children.push_back(inst(id++, 90));
  Node text = prim(id++, "t");
  text.kind.v = NodeKind::Text{"KESTROVA", "Segoe UI Bold", 10, 3, 0.5f};
  children.push_back(std::move(text));
  Node relief = prim(id++, "r");
  relief.kind.v = NodeKind::Relief{"/pics/a.png", {24, 24}, 4, 1.5f, false, 1.2f, 1, 0.08f};
  children.push_back(std::move(relief));
  Node decal = prim(id++, "d");
  decal.kind.v = NodeKind::Decal{"/pics/b.png", {16, 16}, 6, 1};
  children.push_back(std::move(decal));
  children.push_back(group(id, {prim(id + 1)}));
  d.nodes.push_back(group(1, std::move(children)));
  d.components.push_back(group(90, {prim(91)}));
  d.next_id = 92;
  return d;
}

Node& child(Document& d, size_t i) { return (*d.nodes[0].children())[i]; }

// Every single-field edit of a value, generated from the record listings:
// each scalar (and each vector component) changed alone, each optional made
// absent or present, each variant switched to another alternative, each list
// shortened, lengthened and reordered. Every record on the way from the edited
// field up to the document is checked unequal by its own function.
template <class T>
using Emit = std::function<void(const std::string& what, const T& edited)>;

bool eq_of(const Shape& a, const Shape& b) { return shape_eq(a, b); }
bool eq_of(const ArrayMode& a, const ArrayMode& b) { return array_mode_eq(a, b); }
bool eq_of(const Transform& a, const Transform& b) { return transform_eq(a, b); }
bool eq_of(const Modifiers& a, const Modifiers& b) { return modifiers_eq(a, b); }
bool eq_of(const Material& a, const Material& b) { return material_eq(a, b); }
bool eq_of(const SurfaceGrid& a, const SurfaceGrid& b) { return surface_grid_eq(a, b); }
bool eq_of(const Environment& a, const Environment& b) { return environment_eq(a, b); }
bool eq_of(const NodeKind& a, const NodeKind& b) { return node_kind_eq(a, b); }
bool eq_of(const Node& a, const Node& b) { return node_eq(a, b); }
bool eq_of(const std::vector<Node>& a, const std::vector<Node>& b) { return nodes_eq(a, b); }
bool eq_of(const Document& a, const Document& b) { return document_eq(a, b); }

template <class T>
void edits(const T& v, const Emit<T>& emit);

// Passes an edit up, after checking it at this level when the level has its
// own equality function.
template <class T>
void emit_checked(const T& base, const std::string& what, const T& edited, const Emit<T>& emit) {
  if constexpr (requires { eq_of(base, edited); }) {
    EXPECT_FALSE(eq_of(base, edited)) << what;
    EXPECT_FALSE(eq_of(edited, base)) << what;
    EXPECT_TRUE(eq_of(edited, T(edited))) << what;
  }
  emit(what, edited);
}

template <class R>
void record_edits(const R& v, const Emit<R>& emit) {
  std::apply(
      [&](const auto&... m) {
        (edits<std::decay_t<decltype(v.*(m.ptr))>>(v.*(m.ptr),
                                                   [&](const std::string& what, const auto& field) {
                                                     R r = v;
                                                     r.*(m.ptr) = field;
                                                     emit_checked(v, std::string(".") + m.name + what, r, emit);
                                                   }),
         ...);
      },
      Record<R>::fields());
}

constexpr const char* kAxes[] = {".x", ".y", ".z", ".w"};

template <class T>
void edits(const T& v, const Emit<T>& emit) {
  if constexpr (std::is_same_v<T, float>) {
    const float e = v + 1.5f;
    ASSERT_NE(e, v);
    emit("", e);
  } else if constexpr (std::is_same_v<T, bool>) {
    emit("", !v);
  } else if constexpr (std::is_integral_v<T>) {
    emit("", static_cast<T>(v + 1));
  } else if constexpr (std::is_enum_v<T>) {
    emit("", static_cast<T>(static_cast<std::underlying_type_t<T>>(v) == 0 ? 1 : 0));
  } else if constexpr (std::is_same_v<T, std::string>) {
    emit("", v + "x");
  } else if constexpr (std::is_same_v<T, std::optional<std::string>>) {
    if (v) {
      emit("", *v + "x");
      emit(" absent", std::nullopt);
    } else {
      emit(" present", std::string());
    }
  } else if constexpr (requires { typename T::value_type; T::length(); }) {  // glm vectors
    for (int i = 0; i < T::length(); ++i)
      edits<typename T::value_type>(v[i], [&](const std::string& what, const typename T::value_type& c) {
        T w = v;
        w[i] = c;
        emit(kAxes[i] + what, w);
      });
  } else if constexpr (std::is_same_v<T, std::vector<Node>>) {
    for (size_t i = 0; i < v.size(); ++i)
      edits<Node>(v[i], [&](const std::string& what, const Node& n) {
        std::vector<Node> w = v;
        w[i] = n;
        emit_checked(v, "[" + std::to_string(i) + "]" + what, w, emit);
      });
    if (!v.empty()) {
      emit_checked(v, " one fewer", std::vector<Node>(v.begin(), v.end() - 1), emit);
      std::vector<Node> more = v;
      more.push_back(v.back());
      emit_checked(v, " one more", more, emit);
    }
    if (v.size() >= 2) {
      std::vector<Node> swapped = v;
      std::swap(swapped[0], swapped[1]);
      emit_checked(v, " reordered", swapped, emit);
    }
  } else if constexpr (Tagged<T>) {
    std::visit(
        [&](const auto& alt) {
          using A = std::decay_t<decltype(alt)>;
          const std::string name = std::string(" ") + alternative_names<T>()[v.v.index()];
          record_edits<A>(alt, [&](const std::string& what, const A& e) {
            T w = v;
            w.v = e;
            emit_checked(v, name + what, w, emit);
          });
        },
        v.v);
    T other;  // the first alternative, or the second for the first
    if (v.v.index() == 0) other.v.template emplace<1>();
    emit_checked(v, " another kind", other, emit);
  } else {
    record_edits<T>(v, emit);
  }
}

TEST(Equality, EverySingleFieldEditCounts) {
  const Document base = sample_document();
  ASSERT_TRUE(document_eq(base, sample_document()));
  ASSERT_TRUE(document_eq(base, clone_document(base)));
  std::set<std::string> rows;
  edits<Document>(base, [&](const std::string& what, const Document& d) {
    EXPECT_TRUE(rows.insert(what).second) << "twice: " << what;
    EXPECT_FALSE(document_eq(base, d)) << what;
  });
  // The generation reaches the deep fields: a few of them by name.
  for (const char* want : {".nodes[0].kind Group.children[2].kind Primitive.shape RoundBox.size.z",
                           ".nodes[0].kind Group.children[2].array Grid.step_y",
                           ".nodes[0].kind Group.children[14].kind Group.children[0].material.scratches",
                           ".components[0].kind Group.children[0].surface_grid.ico_subdiv",
                           ".nodes[0].kind Group.children[1].source absent", ".environment.fog_color.z", ".next_id"})
    EXPECT_TRUE(rows.count(want)) << want;
  EXPECT_GT(rows.size(), 1000u);
}

TEST(Equality, FloatsCompareAsNumbers) {
  Document d = sample_document();
  child(d, 0).blend = -0.0f;
  Document plus = clone_document(d);
  child(plus, 0).blend = 0.0f;
  EXPECT_TRUE(document_eq(d, plus));
  // A NaN anywhere makes a document unequal to its own copy.
  for (auto put_nan : std::initializer_list<std::function<void(Document&)>>{
           [](Document& x) { child(x, 0).blend = kNaN; },
           [](Document& x) { child(x, 12).as<NodeKind::Relief>()->contrast = kNaN; },
           [](Document& x) { x.environment.exposure = kNaN; },
           [](Document& x) { x.components[0].transform.base_rotation.w = kNaN; }}) {
    Document n = sample_document();
    put_nan(n);
    EXPECT_FALSE(document_eq(n, clone_document(n)));
  }
}

TEST(Equality, SourceListsAndInstances) {
  // An absent source differs from a present empty one.
  Node a = prim(2), b = prim(2);
  b.source = "";
  EXPECT_FALSE(node_eq(a, b));
  a.source = "";
  EXPECT_TRUE(node_eq(a, b));
  // The same children in another order.
  Document d = sample_document();
  Document swapped = clone_document(d);
  std::swap(child(swapped, 0), child(swapped, 1));
  EXPECT_FALSE(document_eq(d, swapped));
  // A child more or less.
  Document fewer = clone_document(d);
  fewer.nodes[0].children()->pop_back();
  EXPECT_FALSE(document_eq(d, fewer));
  // Instances compare by component id; the definitions are told apart by the
  // document's component list.
  Document other = clone_document(d);
  other.components[0].children()->at(0).name = "changed";
  EXPECT_TRUE(node_eq(child(d, 10), child(other, 10)));
  EXPECT_FALSE(document_eq(d, other));
}

TEST(Equality, CopiesShareNothing) {
  const Document d = sample_document();
  Document copy = clone_document(d);
  EXPECT_TRUE(document_eq(copy, d));
  child(copy, 11).as<NodeKind::Text>()->text = "changed";
  std::get<Shape::Sphere>(child(copy, 0).as<NodeKind::Primitive>()->shape.v).radius = 5;
  copy.components[0].children()->clear();
  EXPECT_TRUE(document_eq(d, sample_document()));
  EXPECT_FALSE(document_eq(copy, d));
}

}  // namespace
}  // namespace kvx
