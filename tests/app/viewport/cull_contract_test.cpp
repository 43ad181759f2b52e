// The culling contract on scenes built the way a user builds them: wherever
// the value of the program with every bound removed lies within the cull
// floor, the compiled program gives its bits, whole and through the region
// programs cut from it. Random scenes from a seeded generator hold every
// shape (the ellipsoid too), every operation with smooth and chamfered
// blends, rounding and shells, arrays, moved, turned and scaled groups, and
// inset parts dropped through the placing code (catalogue parts and the
// document's own components) on plates, over their edges, on the sides of
// curved hosts, on one another and stacked, some blended with their host.
// Floors run from 0.0001 mm to 130 mm, those of the march, picking and the
// mesher and those of occlusion and shadows: every program is exact at each.
#include <gtest/gtest.h>

#include <glm/geometric.hpp>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/ir/scene_builder.h"
#include "eval/eval.h"
#include "eval/region.h"
#include "ir/compile.h"
#include "parts/parts.h"
#include "scene/factories.h"
#include "scene/tree.h"
#include "viewport/placing.h"

namespace kvx {
namespace {

constexpr std::array<float, 12> kFloors{0.0001f, 0.001f, 0.01f, 0.1f, 0.5f, 1.0f, 2.0f, 4.0f, 10.0f, 30.0f, 60.0f, 130.0f};

// Where a drop lands: the host's extent for rays at its edges.
struct Host {
  float half = 30.0f;  // half width of what the rays aim at
  float top = 0.0f;    // world z the downward rays start above
};

// The scenes of the first kind hold primitives, groups and dropped parts;
// the wide kind also text, reliefs and decals, tori, rounded and shelled
// groups that hold the host with its cuts and the parts dropped on it,
// chains of smooth and chamfered blends, and nesting five levels deep. The
// nested kind drops the user's own blended groups inset on flat and curved
// hosts: components and inset groups scaled 0.2 to 3 that hold groups blended
// two and three levels deep, smooth and chamfered, some cutting, some holding
// instances of the components dropped before, stacked on one another. The
// enclosed kind puts a curved host (a plate at times) in a rounded or
// shelled group that holds the parts dropped on it, some of whose children
// intersect the host (their blocks have no test), beside small rounded
// groups holding a ball and an inset ring that reaches past its side, and
// small shapes far off.
enum class Kinds { First, Wide, Nested, Enclosed };

class SceneGen {
 public:
  explicit SceneGen(uint32_t seed, Kinds kinds = Kinds::First)
      : rng_(seed), wide_(kinds == Kinds::Wide), nested_(kinds == Kinds::Nested), enclosed_(kinds == Kinds::Enclosed) {}

  Document scene() {
    doc_ = Document{};
    components_.clear();
    nested_components_.clear();
    host_ = Host{};
    enclosure_.reset();
    if (enclosed_) {
      enclosed();
      return std::move(doc_);
    }
    host();
    if (nested_) {
      if (coin(0.3f)) top().push_back(plain(2));
      for (uint32_t i = pick(1, 4); i > 0; --i) nested_drop();
      if (coin(0.3f)) top().push_back(inset_group());
      return std::move(doc_);
    }
    for (uint32_t i = pick(0, 2); i > 0; --i) top().push_back(plain(wide_ && coin(0.3f) ? 5 : 2));
    for (uint32_t i = coin(0.15f) ? 0 : pick(1, 4); i > 0; --i) drop();
    if (coin(0.3f)) top().push_back(inset_group());
    if (wide_ && coin(0.3f)) top().push_back(cut_into_host());
    return std::move(doc_);
  }

 private:
  std::mt19937 rng_;
  bool wide_ = false, nested_ = false, enclosed_ = false;
  Document doc_;
  std::vector<NodeId> components_;
  std::vector<NodeId> nested_components_;  // the nested kind's, which later ones may hold
  Host host_;
  std::vector<glm::vec2> dropped_at_;
  // Where the scene's own nodes go: the top level, or the shelled or rounded
  // group that holds the host.
  std::optional<NodeId> enclosure_;

  std::vector<Node>& top() {
    if (enclosure_)
      if (Node* g = find_mut(doc_, *enclosure_)) return *g->children();
    return doc_.nodes;
  }

  uint32_t pick(uint32_t lo, uint32_t hi) { return std::uniform_int_distribution<uint32_t>(lo, hi)(rng_); }
  float uni(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng_); }
  bool coin(float p = 0.5f) { return uni(0, 1) < p; }
  glm::vec3 vec(float e) { return {uni(-e, e), uni(-e, e), uni(-e, e)}; }

  Shape shape() { return test::random_shape(rng_); }

  void combine(Node& n, bool first) {
    const CsgOp ops[] = {CsgOp::Union, CsgOp::Union, CsgOp::Union, CsgOp::Subtract, CsgOp::Subtract, CsgOp::Intersect};
    n.op = first ? CsgOp::Union : ops[pick(0, 5)];
    n.blend = coin(0.4f) ? 0.0f : uni(0.2f, 6);
    n.blend_mode = coin(0.35f) ? BlendMode::Chamfer : BlendMode::Smooth;
  }

  void modify(Node& n) {
    if (coin(0.2f)) n.modifiers.round = uni(0.1f, 1.5f);
    if (coin(0.1f)) n.modifiers.shell = uni(0.3f, 1.5f);
  }

  // Text, a relief or a decal, as the Add menu makes them, resized.
  Node media() {
    switch (pick(0, 2)) {
      case 0: {
        Node n = new_text_node(doc_);
        auto* t = n.as<NodeKind::Text>();
        const char* texts[] = {"KESTROVA", "Ag", "O", "IL 7"};
        t->text = texts[pick(0, 3)];
        t->size = uni(4, 20);
        t->depth = uni(0.5f, 6);
        t->bevel = coin() ? 0.0f : uni(0.05f, 1.5f);
        return n;
      }
      case 1: {
        Node n = new_relief_node(doc_, "");
        auto* r = n.as<NodeKind::Relief>();
        r->size = {uni(6, 30), uni(6, 30)};
        r->depth = uni(0.5f, 6);
        r->base = uni(0.2f, 3);
        return n;
      }
      default: {
        Node n = new_decal_node(doc_, "");
        auto* d = n.as<NodeKind::Decal>();
        d->size = {uni(4, 20), uni(4, 20)};
        return n;
      }
    }
  }

  void arrayed(Node& n, float step) {
    if (!coin(0.2f)) return;
    switch (pick(0, 2)) {
      case 0: n.array = ArrayMode{ArrayMode::Linear{pick(2, 4), {uni(-step, step), uni(-step, step), 0}}}; break;
      case 1: n.array = ArrayMode{ArrayMode::Grid{pick(1, 3), pick(2, 3), uni(2, step), uni(2, step)}}; break;
      default: n.array = ArrayMode{ArrayMode::Radial{pick(2, 6), uni(2, step), uni(90, 360), coin()}}; break;
    }
  }

  // A shape or a small group of them, anywhere near the host. Deep ones
  // nest a group in most levels and chain blends along their lists.
  Node plain(int depth, bool first = false, float spread = 24) {
    Node n;
    const bool deep = depth > 2;
    if (depth > 0 && coin(deep ? 0.8f : 0.3f)) {
      n = new_group_node(doc_);
      const uint32_t kids = wide_ ? pick(1, deep ? 5 : 3) : pick(1, 3);
      const float chain = wide_ && coin(0.4f) ? uni(2, 12) : 0.0f;
      for (uint32_t i = 0; i < kids; ++i) {
        Node c = plain(depth - 1, i == 0, 8);
        if (chain > 0.0f && i > 0) {
          c.blend = chain;
          c.blend_mode = coin(0.4f) ? BlendMode::Chamfer : BlendMode::Smooth;
        }
        n.children()->push_back(std::move(c));
      }
      if (coin(0.4f)) n.transform.scale = uni(0.4f, 2.2f);
    } else if (wide_ && coin(0.15f)) {
      n = media();
    } else {
      n = new_primitive_node(doc_, shape());
    }
    n.transform.translation = vec(spread);
    if (coin(0.6f)) n.transform.rotation_deg = vec(180);
    combine(n, first);
    modify(n);
    arrayed(n, 10);
    return n;
  }

  // A pocket, slot or engraving cut into the host where parts may stand.
  Node cut_into_host() {
    Node n = coin(0.7f) ? new_primitive_node(doc_, shape()) : media();
    const float e = host_.half;
    n.transform.translation = {uni(-e, e), uni(-e, e), uni(-3, 2)};
    if (coin(0.4f)) n.transform.rotation_deg = vec(30);
    n.op = coin(0.8f) ? CsgOp::Subtract : CsgOp::Union;
    n.blend = coin(0.5f) ? 0.0f : uni(0.3f, 6);
    n.blend_mode = coin(0.3f) ? BlendMode::Chamfer : BlendMode::Smooth;
    return n;
  }

  // The enclosed kind: a rounded or shelled group holding a curved host and
  // what is dropped on it, a few of its parts' children intersecting the
  // host; small rounded groups each holding a ball and an inset ring of
  // boxes reaching past the ball's side; small shapes far off.
  void enclosed() {
    const uint32_t kinds[] = {0, 2, 2, 3};  // a plate, a ball, a cylinder or a torus
    const float t = uni(2, 12);
    Node h = host_node(kinds[pick(0, 3)], t);
    Node g = new_group_node(doc_);
    if (coin(0.7f)) g.modifiers.round = uni(0.2f, 4);
    if (coin(0.5f) || g.modifiers.round == 0.0f) g.modifiers.shell = uni(0.3f, 3);
    if (coin(0.3f)) g.transform.rotation_deg = vec(180);
    if (coin(0.3f)) g.transform.scale = uni(0.5f, 1.8f);
    enclosure_ = g.id;
    h.transform.translation /= g.transform.scale;
    host_.half *= g.transform.scale;
    g.children()->push_back(std::move(h));
    doc_.nodes.push_back(std::move(g));
    for (uint32_t i = pick(1, 3); i > 0; --i) drop(coin(0.35f) ? std::optional<NodeId>(intersecting()) : std::nullopt);
    if (coin(0.3f)) top().push_back(inset_group(coin(0.5f)));
    for (uint32_t i = coin(0.5f) ? pick(1, 2) : 0; i > 0; --i) doc_.nodes.push_back(ringed_ball());
    if (coin(0.5f)) {
      Node far = new_primitive_node(doc_, shape());
      far.transform.translation = glm::vec3{uni(40, 80), 0, 0} * (coin() ? 1.0f : -1.0f) + vec(10);
      doc_.nodes.push_back(std::move(far));
    }
  }

  // A component whose last child intersects its host: its block changes the
  // host everywhere, so it has no test.
  NodeId intersecting() {
    Node root = new_group_node(doc_);
    Node c = new_primitive_node(doc_, shape());
    c.transform.translation = {uni(-2, 2), uni(-2, 2), uni(-1, 2)};
    root.children()->push_back(std::move(c));
    Node cut = new_primitive_node(doc_, Shape{Shape::Sphere{uni(4, 40)}});
    cut.op = CsgOp::Intersect;
    cut.blend = coin(0.5f) ? 0.0f : uni(0.3f, 4);
    root.children()->push_back(std::move(cut));
    doc_.components.push_back(std::move(root));
    return doc_.components.back().id;
  }

  // A small ball in a rounded group, and inset on its top a component's
  // ring of boxes whose radius reaches past the ball's side.
  Node ringed_ball() {
    const float r = uni(2, 7);
    Node tick = new_primitive_node(doc_, Shape{Shape::Box{{uni(0.5f, 2), uni(0.3f, 1), uni(0.3f, 1.5f)}}});
    tick.transform.translation = {0, 0, uni(-0.5f, 0.2f)};
    tick.array = ArrayMode{ArrayMode::Radial{pick(4, 16), r * uni(1.2f, 2.5f), 360, coin(0.7f)}};
    Node root = new_group_node(doc_);
    root.children()->push_back(std::move(tick));
    doc_.components.push_back(std::move(root));
    Node ring = new_instance_node(doc_, doc_.components.back().id);
    ring.op = CsgOp::Inset;
    ring.transform.translation = {uni(-0.4f, 0.4f) * r, uni(-0.4f, 0.4f) * r, r * uni(0.8f, 1.0f)};
    if (coin(0.3f)) ring.transform.scale = uni(0.5f, 2);
    Node g = new_group_node(doc_);
    g.children()->push_back(new_primitive_node(doc_, Shape{Shape::Sphere{r}}));
    g.children()->push_back(std::move(ring));
    g.modifiers.round = uni(0.3f, 3.5f);
    if (coin(0.3f)) g.modifiers.shell = uni(0.3f, 1.5f);
    g.transform.translation = {uni(-30, 30), uni(-30, 30), uni(-10, 20)};
    if (coin(0.5f)) {
      g.blend = uni(0.5f, 6);
      g.blend_mode = coin(0.3f) ? BlendMode::Chamfer : BlendMode::Smooth;
    }
    return g;
  }

  // A host of kind `which` (0 and 1 a plate, 2 a ball, 3 a cylinder or a
  // torus, any other a turned box), `t` thick where it is a plate.
  Node host_node(uint32_t which, float t) {
    Node h;
    switch (which) {
      case 0:
      case 1: {
        const float w = uni(20, 70);
        h = new_primitive_node(doc_, coin() ? Shape{Shape::Box{{w, w * uni(0.5f, 1), t}}}
                                            : Shape{Shape::RoundBox{{w, w, t}, uni(0.1f, 0.45f * t)}});
        h.transform.translation = {0, 0, -0.5f * t};
        host_.half = 0.5f * w;
        break;
      }
      case 2: {
        const float r = uni(8, 42);
        h = new_primitive_node(doc_, Shape{Shape::Sphere{r}});
        h.transform.translation = {0, 0, -r};
        host_.half = r;
        break;
      }
      case 3: {
        const float r = uni(8, 30);
        if ((wide_ || nested_ || enclosed_) && coin(0.4f)) {
          const float tube = uni(3, 0.45f * r);
          h = new_primitive_node(doc_, Shape{Shape::Torus{r, tube}});
          h.transform.translation = {0, 0, -tube};
          host_.half = r + tube;
          break;
        }
        h = new_primitive_node(doc_, Shape{Shape::Cylinder{r, t * 2}});
        h.transform.translation = {0, 0, -t};
        if (coin()) h.transform.rotation_deg = {90, 0, 0};
        host_.half = r;
        break;
      }
      default: {
        h = new_primitive_node(doc_, Shape{Shape::Box{{uni(30, 80), uni(20, 56), uni(6, 18)}}});
        h.transform.rotation_deg = vec(180);
        host_.half = 30;
        break;
      }
    }
    return h;
  }

  // What every drop stands on first: a plate, a curved solid or a turned
  // box, at top level or in a moved, turned or scaled group.
  void host() {
    const float t = uni(1.5f, 12);
    Node h = host_node(pick(0, 4), t);
    modify(h);
    if (wide_ && coin(0.4f)) {
      // An enclosure: a rounded or shelled group that holds the host, its
      // cuts and what is dropped on it.
      Node g = new_group_node(doc_);
      if (coin(0.7f)) g.modifiers.shell = uni(0.4f, 4);
      if (coin(0.4f)) g.modifiers.round = uni(0.2f, 2);
      if (coin(0.3f)) g.transform.rotation_deg = vec(180);
      if (coin(0.3f)) g.transform.scale = uni(0.5f, 1.8f);
      if (coin(0.3f)) {
        g.blend = uni(0.5f, 8);
        g.blend_mode = coin(0.3f) ? BlendMode::Chamfer : BlendMode::Smooth;
      }
      enclosure_ = g.id;
      h.transform.translation /= g.transform.scale;
      host_.half *= g.transform.scale;
      g.children()->push_back(std::move(h));
      if (coin(0.5f)) g.children()->push_back(cut_into_host());
      doc_.nodes.push_back(std::move(g));
      return;
    }
    if (coin(0.35f)) {
      Node g = new_group_node(doc_);
      g.transform.scale = coin() ? uni(0.5f, 2) : 1.5f;
      if (coin()) g.transform.rotation_deg = vec(20);
      g.transform.translation = vec(3);
      h.transform.translation /= g.transform.scale;
      g.children()->push_back(std::move(h));
      host_.half *= g.transform.scale;
      doc_.nodes.push_back(std::move(g));
    } else {
      doc_.nodes.push_back(std::move(h));
    }
  }

  // A component of the document: a few shapes, some cutting into the host.
  NodeId component() {
    if (!components_.empty() && coin(0.3f)) return components_[pick(0, static_cast<uint32_t>(components_.size() - 1))];
    Node root = new_group_node(doc_);
    const uint32_t kids = pick(1, 3);
    for (uint32_t i = 0; i < kids; ++i) {
      Node c = wide_ && coin(0.15f) ? media() : new_primitive_node(doc_, shape());
      c.transform.translation = {uni(-3, 3), uni(-3, 3), uni(-2, 3)};
      if (coin(0.4f)) c.transform.rotation_deg = vec(180);
      combine(c, i == 0 && coin(0.7f));
      if (c.op == CsgOp::Intersect && coin(0.7f)) c.op = CsgOp::Subtract;
      modify(c);
      root.children()->push_back(std::move(c));
    }
    if (coin(0.3f)) root.transform.scale = uni(0.5f, 1.5f);
    components_.push_back(root.id);
    doc_.components.push_back(std::move(root));
    return components_.back();
  }

  // An inset group placed by hand, as a user moves one onto a face; its
  // last child may intersect the host.
  Node inset_group(bool intersects = false) {
    Node g = new_group_node(doc_);
    const uint32_t kids = pick(1, 2);
    for (uint32_t i = 0; i < kids; ++i) {
      Node c = new_primitive_node(doc_, shape());
      c.transform.translation = vec(3);
      combine(c, i == 0);
      g.children()->push_back(std::move(c));
    }
    if (intersects) {
      Node c = new_primitive_node(doc_, Shape{Shape::Sphere{uni(4, 30)}});
      c.op = CsgOp::Intersect;
      g.children()->push_back(std::move(c));
    }
    g.op = CsgOp::Inset;
    g.blend = coin(0.6f) ? uni(1, 12) : 0.0f;
    g.blend_mode = coin(0.3f) ? BlendMode::Chamfer : BlendMode::Smooth;
    g.transform.translation = vec(host_.half);
    g.transform.rotation_deg = vec(60);
    if (coin(0.3f)) g.transform.scale = uni(0.5f, 2);
    return g;
  }

  // A drop the way the viewport makes one: the first hit of a ray, the new
  // instance right after the node hit; of `what` when given.
  void drop(std::optional<NodeId> what = std::nullopt) {
    auto program = compile_document(doc_);
    if (!program.ok()) return;
    const auto at = surface_under_ray(*program, doc_, drop_ray(), false, 1.0f);
    if (!at) return;
    PlaceTarget target{PlaceTarget::Component{what ? *what : component()}};
    if (!what && coin(0.2f)) target = PlaceTarget{PlaceTarget::Part{std::string(PARTS[pick(0, kPartCount - 1)].id)}};
    const auto placed = place_instance(doc_, target, *at);
    if (!placed) return;
    dropped_at_.push_back({at->point.x, at->point.y});
    Node* n = find_mut(doc_, placed->id);
    if (!n) return;
    // Then set in the properties: inset, blended with the host, arrayed.
    n->op = CsgOp::Inset;
    if (coin(0.35f)) {
      n->blend = uni(0.3f, 12);
      n->blend_mode = coin(0.3f) ? BlendMode::Chamfer : BlendMode::Smooth;
    }
    if (coin(0.15f)) n->transform.scale = uni(0.5f, 1.8f);
    if (coin(0.15f)) n->array = ArrayMode{ArrayMode::Linear{pick(2, 4), {uni(3, 9), uni(-2, 2), 0}}};
  }

  // Where a drop's ray comes from: above the host, over its edge, over an
  // earlier drop, or from the side.
  Ray drop_ray() {
    const float e = host_.half;
    Ray ray{{0, 0, 90}, {0, 0, -1}};
    // Wide scenes stack more: parts with cuts dropped on one another over a
    // curved host read a host that an earlier part's children shaped.
    const uint32_t where = wide_ && !dropped_at_.empty() && coin(0.3f) ? 6 : pick(0, 9);
    if (where < 4) {  // anywhere on top
      ray.origin = {uni(-e, e), uni(-e, e), 90};
    } else if (where < 6) {  // over an edge: a little inside or outside it
      const float x = (coin() ? 1.0f : -1.0f) * (e + uni(-12, 3));
      ray.origin = coin() ? glm::vec3{x, uni(-e, e), 90} : glm::vec3{uni(-e, e), x, 90};
    } else if (where < 8 && !dropped_at_.empty()) {  // on an earlier part, or stacked on it
      const glm::vec2 at = dropped_at_[pick(0, static_cast<uint32_t>(dropped_at_.size() - 1))];
      ray.origin = {at.x + (coin(0.5f) ? 0.0f : uni(-4, 4)), at.y + (coin(0.5f) ? 0.0f : uni(-4, 4)), 90};
    } else {  // from the side, or tilted
      const float a = uni(0, 6.2831853f);
      const glm::vec3 dir = glm::normalize(glm::vec3{-std::cos(a), -std::sin(a), uni(-0.9f, 0.2f)});
      ray = Ray{-dir * 120.0f + glm::vec3{0, 0, uni(-e, 2)}, dir};
    }
    return ray;
  }

  // A group of shapes and smaller groups, `depth` levels deep, each list a
  // chain of smooth or chamfered blends with some cuts.
  Node blended(int depth) {
    Node g = new_group_node(doc_);
    const uint32_t kids = pick(2, 3);
    const float chain = uni(0.5f, 8);
    for (uint32_t i = 0; i < kids; ++i) {
      Node c = depth > 1 && coin(0.6f) ? blended(depth - 1) : new_primitive_node(doc_, shape());
      c.transform.translation = vec(4);
      if (coin(0.4f)) c.transform.rotation_deg = vec(180);
      if (c.children() && coin(0.4f)) c.transform.scale = uni(0.5f, 2);
      if (i > 0) {
        c.op = coin(0.7f) ? CsgOp::Union : coin(0.8f) ? CsgOp::Subtract : CsgOp::Intersect;
        c.blend = coin(0.85f) ? chain * uni(0.5f, 1.5f) : 0.0f;
        c.blend_mode = coin(0.4f) ? BlendMode::Chamfer : BlendMode::Smooth;
      }
      if (coin(0.15f)) c.modifiers.round = uni(0.1f, 1);
      g.children()->push_back(std::move(c));
    }
    return g;
  }

  // What a nested drop holds: blended groups, or instances of the components
  // dropped before, each meeting the host by union or cut.
  void nested_children(Node& group) {
    if (coin(0.25f)) {  // a pocket or hole: one shape cut from the host
      Node c = new_primitive_node(doc_, shape());
      c.transform.translation = {uni(-2, 2), uni(-2, 2), uni(-3, 1)};
      c.op = CsgOp::Subtract;
      c.blend = coin(0.5f) ? uni(0.3f, 4) : 0.0f;
      group.children()->push_back(std::move(c));
      return;
    }
    const uint32_t kids = pick(1, 2);
    for (uint32_t i = 0; i < kids; ++i) {
      const uint32_t earlier = static_cast<uint32_t>(nested_components_.size());
      Node c = earlier > 0 && coin(0.25f) ? new_instance_node(doc_, nested_components_[pick(0, earlier - 1)])
                                          : blended(static_cast<int>(pick(2, 3)));
      c.transform.translation = vec(3);
      if (coin(0.3f)) c.transform.rotation_deg = vec(180);
      c.op = coin(0.7f) ? CsgOp::Union : CsgOp::Subtract;
      c.blend = coin(0.5f) ? uni(0.3f, 6) : 0.0f;
      c.blend_mode = coin(0.3f) ? BlendMode::Chamfer : BlendMode::Smooth;
      group.children()->push_back(std::move(c));
    }
  }

  // A user's own blended group dropped inset as a component, or as an inset
  // group of the same make in its place, at a scale from 0.2 to 3.
  void nested_drop() {
    Node root = new_group_node(doc_);
    nested_children(root);
    if (coin(0.3f)) root.transform.scale = uni(0.5f, 1.5f);
    const NodeId component = root.id;
    doc_.components.push_back(std::move(root));
    nested_components_.push_back(component);
    auto program = compile_document(doc_);
    if (!program.ok()) return;
    const auto at = surface_under_ray(*program, doc_, drop_ray(), false, 1.0f);
    if (!at) return;
    const auto placed = place_instance(doc_, PlaceTarget{PlaceTarget::Component{component}}, *at);
    if (!placed) return;
    dropped_at_.push_back({at->point.x, at->point.y});
    Node* n = find_mut(doc_, placed->id);
    if (!n) return;
    n->op = CsgOp::Inset;
    n->transform.scale = coin(0.85f) ? std::exp(uni(std::log(0.2f), std::log(3.0f))) : 1.0f;
    if (coin(0.3f)) {
      n->blend = uni(0.3f, 8);
      n->blend_mode = coin(0.3f) ? BlendMode::Chamfer : BlendMode::Smooth;
    }
    if (coin(0.15f)) n->array = ArrayMode{ArrayMode::Linear{pick(2, 3), {uni(3, 9), uni(-2, 2), 0}}};
    if (coin(0.4f)) {
      Node g = new_group_node(doc_);
      nested_children(g);
      g.transform = n->transform;
      g.op = n->op;
      g.blend = n->blend;
      g.blend_mode = n->blend_mode;
      g.array = n->array;
      *find_mut(doc_, placed->id) = std::move(g);
    }
  }

};

bool same_bits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

struct Tally {
  size_t compared = 0, differ = 0, signs = 0, sign_differ = 0, region_differ = 0, outside_range = 0;
  float worst = 0.0f;  // the largest difference within the floor
  int reported = 0;
  void report(const std::string& what) {
    if (++reported <= 12) ADD_FAILURE() << what;
  }
};

std::string where(uint32_t seed, const glm::vec3& q, float floor) {
  return "scene " + std::to_string(seed) + " at (" + std::to_string(q.x) + ", " + std::to_string(q.y) + ", " +
         std::to_string(q.z) + ") floor " + std::to_string(floor);
}

// Where check_scene takes its points: about the boxes the program tests and
// over the whole scene, or about one place.
struct Around {
  glm::vec3 centre{0}, half{0};
  int points = 220;
};

void check_scene(uint32_t seed, const Document& doc, Tally& t, const std::optional<Around>& around = std::nullopt) {
  auto compiled = compile_document(doc);
  if (!compiled.ok()) return;
  const Program& p = *compiled;
  const Program ref = test::without_bounds(p);
  std::mt19937 rng(seed * 7919u + 1u);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  std::uniform_real_distribution<float> u01(0.0f, 1.0f);
  std::vector<std::pair<glm::vec3, glm::vec3>> boxes;
  glm::vec3 sc{0}, sh{60};
  if (around) {
    sc = around->centre;
    sh = around->half;
  } else {
    for (const Instr& in : p.code)
      if (in.op == static_cast<uint32_t>(Op::Bound))
        boxes.push_back({{in.v0.x, in.v0.y, in.v0.z}, {in.v1.x, in.v1.y, in.v1.z}});
    if (p.bounds.kind == BoundsKind::Finite) {
      sc = (p.bounds.min + p.bounds.max) * 0.5f;
      sh = glm::min((p.bounds.max - p.bounds.min) * 0.5f, glm::vec3(150.0f)) + glm::vec3(20.0f);
    }
  }
  RegionProgram region;
  for (int k = 0; k < (around ? around->points : 220); ++k) {
    glm::vec3 q;
    if (!boxes.empty() && k % 2 == 0) {
      const auto& [c, h] = boxes[std::uniform_int_distribution<size_t>(0, boxes.size() - 1)(rng)];
      q = c + glm::vec3(u(rng), u(rng), u(rng)) * (glm::min(h, glm::vec3(150.0f)) + glm::vec3(6.0f));
    } else {
      q = sc + glm::vec3(u(rng), u(rng), u(rng)) * sh;
    }
    // Most points are taken onto the surface and then off it by a distance
    // from a micrometre to a few millimetres.
    if (k % 4 != 3) {
      for (int step = 0; step < 2; ++step) {
        const float d = eval_distance(ref, q, 0.0f);
        const float e = 1e-3f;
        const glm::vec3 g{eval_distance(ref, q + glm::vec3(e, 0, 0), 0.0f) - eval_distance(ref, q - glm::vec3(e, 0, 0), 0.0f),
                          eval_distance(ref, q + glm::vec3(0, e, 0), 0.0f) - eval_distance(ref, q - glm::vec3(0, e, 0), 0.0f),
                          eval_distance(ref, q + glm::vec3(0, 0, e), 0.0f) - eval_distance(ref, q - glm::vec3(0, 0, e), 0.0f)};
        const float len = glm::length(g);
        if (!(len > 1e-6f) || !std::isfinite(d)) break;
        q -= g / len * d;
      }
      q += glm::normalize(glm::vec3(u(rng), u(rng), u(rng)) + glm::vec3(1e-3f)) * std::pow(10.0f, -4.0f + 4.5f * u01(rng));
    }
    const float exact = eval_distance(ref, q, 0.0f);
    for (const float floor : kFloors) {
      const float got = eval_distance(p, q, floor);
      if (std::fabs(exact) < floor) {
        ++t.compared;
        if (!same_bits(got, exact)) {
          ++t.differ;
          t.worst = std::fmax(t.worst, std::fabs(got - exact));
          t.report(where(seed, q, floor) + ": " + std::to_string(got) + ", with no bounds " + std::to_string(exact));
        }
      }
      ++t.signs;
      if ((got < 0.0f) != (exact < 0.0f)) {
        ++t.sign_differ;
        t.report(where(seed, q, floor) + ": " + std::to_string(got) + " on the other side of the surface than " +
                 std::to_string(exact));
      }
      // A region program about the point gives the bits of the whole one.
      if (k % 3 != 0) continue;
      const glm::vec3 half{std::pow(10.0f, -1.0f + 2.3f * u01(rng)), std::pow(10.0f, -1.0f + 2.3f * u01(rng)),
                           std::pow(10.0f, -1.0f + 2.3f * u01(rng))};
      const glm::vec3 c = q + half * glm::vec3(u(rng), u(rng), u(rng));
      const Aabb box{c - half, c + half};
      if (k % 2) specialise_for_box(p, p.code, box, floor, region);
      else specialise_for_box(p, p.code, box, FloorRange{floor * 0.5f, floor}, region);
      const float r = eval_distance(p, region.code, q, floor);
      if (!same_bits(r, got)) {
        ++t.region_differ;
        t.report(where(seed, q, floor) + ": region program " + std::to_string(r) + ", whole " + std::to_string(got));
      }
      if (!(got >= region.range.lo && got <= region.range.hi)) {
        ++t.outside_range;
        t.report(where(seed, q, floor) + ": " + std::to_string(got) + " outside the region's range " +
                 std::to_string(region.range.lo) + " .. " + std::to_string(region.range.hi));
      }
    }
  }
}

// Seeds 1 to 400 of each kind. By hand, more: KVX_CULL_SEEDS=from-to.
std::pair<uint32_t, uint32_t> seeds() {
  uint32_t from = 1, to = 400;
  if (const char* e = std::getenv("KVX_CULL_SEEDS")) std::sscanf(e, "%u-%u", &from, &to);
  return {from, to};
}

// The seeds in eight blocks of consecutive seeds, a test each, so that the
// blocks spread over the suite's runners.
constexpr uint32_t kSeedBlocks = 8;

void check_seeds(Kinds kinds, uint32_t block) {
  Tally t;
  const auto [first, last] = seeds();
  const uint32_t count = last - first + 1;
  const uint32_t from = first + count * block / kSeedBlocks, to = first + count * (block + 1) / kSeedBlocks - 1;
  if (from > to) GTEST_SKIP() << "fewer seeds than blocks";
  for (uint32_t seed = from; seed <= to; ++seed) check_scene(seed, SceneGen(seed, kinds).scene(), t);
  EXPECT_EQ(t.differ, 0u) << "of " << t.compared << " values within the floor";
  EXPECT_EQ(t.sign_differ, 0u) << "of " << t.signs << " values";
  EXPECT_EQ(t.region_differ, 0u);
  EXPECT_EQ(t.outside_range, 0u);
  EXPECT_GT(t.compared, 50u * (to - from + 1));
  std::cout << "[ culled ] seeds " << from << "-" << to << ": " << t.compared << " values within the floor, "
            << t.differ << " differ (worst " << t.worst << " mm); " << t.sign_differ << " of " << t.signs
            << " on the other side\n";
}

// The test's last name is the block's number.
class CullContractSeeds : public testing::TestWithParam<uint32_t> {};

INSTANTIATE_TEST_SUITE_P(Blocks, CullContractSeeds, testing::Range(0u, kSeedBlocks));

TEST_P(CullContractSeeds, RandomScenesGiveTheValueOfTheProgramWithoutBounds) {
  check_seeds(Kinds::First, GetParam());
}

TEST_P(CullContractSeeds, WideRandomScenesGiveTheValueOfTheProgramWithoutBounds) {
  check_seeds(Kinds::Wide, GetParam());
}

TEST_P(CullContractSeeds, NestedBlendsInsetGiveTheValueOfTheProgramWithoutBounds) {
  check_seeds(Kinds::Nested, GetParam());
}

TEST_P(CullContractSeeds, EnclosedPartsOnCurvedHostsGiveTheValueOfTheProgramWithoutBounds) {
  check_seeds(Kinds::Enclosed, GetParam());
}

// Generated scenes past the suite's count that once broke the contract:
// 999, a blended array of boxes standing in for the host of an array of inset
// parts whose copies each blend with what the earlier copies leave (the
// host's change reaches the surface through all three blends, not one);
// 1495, a rounded union cut from a plate with no inset part, culled at a
// floor of 1 mm beyond its threshold but within the floor plus its rounding;
// 4224 and 5793, inset parts whose frame lies below their host's surface,
// whose box was taken up from their children's depth by as much though,
// where the host distance does not place them, they stand at that depth;
// 4628, 4900 and 5945, intersections of shapes that do not meet, rounded or
// blended on, whose box was their boxes' (empty) overlap, so that the box of
// their group held only what was united with them; 4250 and 4343, region
// programs that kept a union's later operand alone, whose idle test then
// read the value below the operand cut away. Of the wide kind: 1158, 1182 and
// 1967, parts dropped over a host's edge, whose map carries their children on
// down the host's slope past its side, below the band their block's box held
// (1.86 mm inside that box's reach at the conform factor, 3.43 stood in).
TEST(CullContract, ScenesThatOnceStrayedKeepTheValue) {
  struct Seed {
    uint32_t seed;
    Kinds kinds;
  };
  for (const auto& [seed, kinds] : {Seed{999u, Kinds::First}, Seed{1495u, Kinds::First}, Seed{4224u, Kinds::First},
                                    Seed{4250u, Kinds::First}, Seed{4343u, Kinds::First}, Seed{4628u, Kinds::First},
                                    Seed{4900u, Kinds::First}, Seed{5793u, Kinds::First}, Seed{5945u, Kinds::First},
                                    Seed{1158u, Kinds::Wide}, Seed{1182u, Kinds::Wide}, Seed{1967u, Kinds::Wide}}) {
    Tally t;
    check_scene(seed, SceneGen(seed, kinds).scene(), t);
    EXPECT_GT(t.compared, 500u) << "scene " << seed;
    EXPECT_EQ(t.differ, 0u) << "scene " << seed << ": of " << t.compared << " values within the floor";
    EXPECT_EQ(t.region_differ, 0u) << "scene " << seed;
    EXPECT_EQ(t.outside_range, 0u) << "scene " << seed;
  }
}

// An inset group blended into a turned box, beside which the surface moved
// with the floor (−1.62 for −0.00067 at floors of 0.0001 and 0.001): about
// that point, every floor gives the value of the program without bounds.
TEST(CullContract, ABlendedInsetGroupKeepsTheSurfaceAtEveryFloor) {
  Document doc;
  Node host = new_primitive_node(doc, Shape{Shape::Box{{80, 56, 18}}});
  host.transform.rotation_deg = {157.6f, 41.3f, 106.5f};
  doc.nodes.push_back(std::move(host));
  Node part = new_primitive_node(doc, Shape{Shape::Box{{10.07f, 2.44f, 5.61f}}});
  part.transform.translation = {-2.63f, -1.44f, -0.31f};
  part.blend = 12;
  Node group = new_group_node(doc);
  group.op = CsgOp::Inset;
  group.transform.translation = {-11.96f, 40.78f, -15.05f};
  group.transform.rotation_deg = {-22.4f, -41.3f, -8.5f};
  group.children()->push_back(std::move(part));
  doc.nodes.push_back(std::move(group));
  auto compiled = compile_document(doc);
  ASSERT_TRUE(compiled.ok());
  const Program ref = test::without_bounds(*compiled);
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  int differ = 0;
  for (int k = 0; k < 2000; ++k) {
    const glm::vec3 q = glm::vec3{-19.5446f, 42.2940f, -17.0356f} + glm::vec3(u(rng), u(rng), u(rng)) * (k < 1000 ? 0.05f : 4.0f);
    const float exact = eval_distance(ref, q, 0.0f);
    for (const float floor : kFloors) {
      const float got = eval_distance(*compiled, q, floor);
      if (std::fabs(exact) < floor && !same_bits(got, exact) && ++differ <= 3)
        ADD_FAILURE() << where(0, q, floor) << ": " << got << ", with no bounds " << exact;
    }
  }
  EXPECT_EQ(differ, 0);
}


// A part or a component dropped straight down at (x, y) as the viewport
// drops it, then set inset.
void drop_at(Document& doc, const PlaceTarget& target, glm::vec2 at) {
  auto program = compile_document(doc);
  ASSERT_TRUE(program.ok());
  const auto hit = surface_under_ray(*program, doc, Ray{{at.x, at.y, 200.0f}, {0.0f, 0.0f, -1.0f}}, false, 1.0f);
  ASSERT_TRUE(hit);
  const auto placed = place_instance(doc, target, *hit);
  ASSERT_TRUE(placed);
  find_mut(doc, placed->id)->op = CsgOp::Inset;
}

void expect_exact_around(const Document& doc, const Around& around) {
  Tally t;
  check_scene(1, doc, t, around);
  EXPECT_EQ(t.differ, 0u) << "of " << t.compared << " values within the floor";
  EXPECT_EQ(t.sign_differ, 0u);
  EXPECT_EQ(t.region_differ, 0u);
  EXPECT_EQ(t.outside_range, 0u);
  EXPECT_GT(t.compared, static_cast<size_t>(around.points));
}

// A shelled enclosure with a switch bank dropped on its top: the shell's
// |d| − t turns the pocket's cuts inside out, so a cut's stand-in, which
// changes values only deep inside the box, came out on the walls the shell
// builds around the pocket. The pocket keeps a floor of the shell's 2 mm at
// every floor, and every value about it is the program's with no bounds.
TEST(CullContract, AShelledEnclosureKeepsTheWallsOfAPartDroppedOnIt) {
  Document doc;
  Node enclosure = new_group_node(doc);
  enclosure.modifiers.shell = 2;
  enclosure.children()->push_back(new_primitive_node(doc, Shape{Shape::Box{{60, 40, 20}}}));
  doc.nodes.push_back(std::move(enclosure));
  drop_at(doc, PlaceTarget{PlaceTarget::Part{"triple_tactile_btns"}}, {0, 0});
  auto program = compile_document(doc);
  ASSERT_TRUE(program.ok());
  for (float z = 4.55f; z < 6.5f; z += 0.1f)
    for (const float floor : kFloors) EXPECT_LT(eval_distance(*program, {0, 0, z}, floor), 0.0f) << z << " " << floor;
  expect_exact_around(doc, {{0, 0, 7}, {8, 14, 5}, 600});
}

// A part with a pocket dropped on a ball, and a cone cut dropped on the
// part: where a floor of 1 or 3 mm lets the cone's block run below its box,
// it read a host whose pocket had been stood in for, and the cut vanished.
TEST(CullContract, ACutDroppedOnAPartOnABallStaysAtEveryFloor) {
  Document doc;
  Node ball = new_primitive_node(doc, Shape{Shape::Sphere{27.9f}});
  ball.transform.scale = 1.159f;
  doc.nodes.push_back(std::move(ball));
  auto component = [&](std::vector<Node> children) {
    Node root = new_group_node(doc);
    for (Node& c : children) root.children()->push_back(std::move(c));
    doc.components.push_back(std::move(root));
    return doc.components.back().id;
  };
  Node rim = new_primitive_node(doc, Shape{Shape::RoundBox{{15.4f, 15.4f, 3.2f}, 1}});
  Node well = new_primitive_node(doc, Shape{Shape::RoundBox{{13.4f, 13.4f, 4.4f}, 1}});
  well.op = CsgOp::Subtract;
  const NodeId tray = component({std::move(rim), std::move(well)});
  drop_at(doc, PlaceTarget{PlaceTarget::Component{tray}}, {1.40667558f, -14.8299971f});
  Node cone = new_primitive_node(doc, Shape{Shape::Cone{4.0f, 4.5f}});
  cone.op = CsgOp::Subtract;
  const NodeId cut = component({std::move(cone)});
  drop_at(doc, PlaceTarget{PlaceTarget::Component{cut}}, {5.12637424f, -11.255209f});
  auto program = compile_document(doc);
  ASSERT_TRUE(program.ok());
  const Program ref = test::without_bounds(*program);
  const glm::vec3 q{3.26182f, -9.71866f, 24.4585f};  // on the cone's cut, below its block's box
  const float exact = eval_distance(ref, q, 0.0f);
  for (const float floor : kFloors) {
    const float got = eval_distance(*program, q, floor);
    if (std::fabs(exact) < floor) {
      EXPECT_TRUE(same_bits(got, exact)) << "floor " << floor << ": " << got << " for " << exact;
    }
    EXPECT_LT(got, 0.0f) << "floor " << floor;
  }
  expect_exact_around(doc, {{5.1f, -11.3f, 25}, {7, 7, 6}, 1500});
}

}  // namespace
}  // namespace kvx
