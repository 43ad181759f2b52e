// The premises the shortcuts' proof rests on (ir/shortcuts.h), each held by
// itself: for every step a test stands before (a primitive, text or relief,
// a rounding or a shell, a smooth or chamfered union, a cut, an
// intersection, an inset block with a map of its host and without one, a
// body that holds blocks, a component's instance at any scale), with its
// parameters drawn at random, the entry its body leaves is nowhere below
// what the prover assumes of the test's box: premise_least times the box
// distance, at the scale the stack's values take there. The entry is read
// off the program with no bounds, run to the end of the body.
#include <gtest/gtest.h>

#include <glm/geometric.hpp>

#include <cmath>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "core/ir/scene_builder.h"
#include "eval/eval.h"
#include "ir/compile.h"
#include "ir/shortcuts.h"
#include "scene/factories.h"

namespace kvx {
namespace premise {

bool is_op(const Instr& in, Op op) { return in.op == static_cast<uint32_t>(op); }
bool is_block_test(const Instr& in) {
  return is_op(in, Op::Bound) && in.a == static_cast<uint32_t>(BoundMode::ClampTop);
}

float box_distance(const Instr& test, const glm::vec3& p) {
  const glm::vec3 c{test.v0.x, test.v0.y, test.v0.z}, h{test.v1.x, test.v1.y, test.v1.z};
  return glm::length(glm::max(glm::abs(p - c) - h, glm::vec3(0.0f)));
}

// The conform enter whose block holds the instruction at `at`, if any.
const Instr* enclosing_enter(const Program& p, size_t at) {
  for (size_t j = at; j-- > 0;)
    if (is_op(p.code[j], Op::Conform)) return p.code[j].a == 1 ? &p.code[j] : nullptr;
  return nullptr;
}

// Where a test at `at` measures its box, and at what scale the values there
// come: in a block, the point its children see (on its map, if it has one).
struct Seen {
  glm::vec3 p;
  float scale = 1.0f;
};
Seen seen_at(const Program& p, size_t at, const glm::vec3& q) {
  const Instr* enter = enclosing_enter(p, at);
  if (!enter) return {q, 1.0f};
  const ConformPoint c = conform_point(*enter, q, p.fields.data(), p.fields.size());
  return {c.p, c.scale};
}

// The tests of a block's children: the tests inside its conform frames that
// no other such test holds.
std::vector<size_t> children_tests(const Program& p, size_t block) {
  std::vector<size_t> out;
  bool inside = false;
  for (size_t j = block + 1; j < p.code[block].b && j < p.code.size(); ++j) {
    const Instr& in = p.code[j];
    if (is_op(in, Op::Conform)) inside = in.a == 1;
    if (inside && is_op(in, Op::Bound) && !is_block_test(in)) {
      out.push_back(j);
      j = in.b - 1;
    }
  }
  return out;
}

// Points about a world box: anywhere within half its size and 2 mm more,
// and half of them within a few tenths of a millimetre of one of its faces.
glm::vec3 point_about(std::mt19937& rng, const glm::vec3& c, const glm::vec3& h) {
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  glm::vec3 q = c + glm::vec3(u(rng), u(rng), u(rng)) * (1.5f * h + glm::vec3(2.0f));
  if (u(rng) < 0.0f) {
    const int axis = static_cast<int>(3.0f * (0.5f + 0.4999f * u(rng)));
    q[axis] = c[axis] + (u(rng) < 0.0f ? -1.0f : 1.0f) * (h[axis] + 0.3f * (1.0f + u(rng)));
  }
  return q;
}

struct Tally {
  size_t checked = 0, below = 0;
  float worst = 0.0f;  // how far below, the most (world mm)
};

// The entry of the body ending at `end` at world point q, against the
// premise of the test at `at` whose box lies `bd` away at `scale`.
void check_entry(const Program& unbounded, const Program& p, size_t at, size_t end, const glm::vec3& q, float bd,
                 float scale, Tally& t, const std::string& what) {
  if (!(bd > 0.0f)) return;
  const float entry = eval_distance(unbounded, std::span<const Instr>(unbounded.code.data(), end), q, 0.0f);
  const float assumed = compiler::premise_least(p, at) * scale * bd;
  ++t.checked;
  // The rounding of the box distance against the shape's own value: the
  // tests' thresholds carry a thousandth of a millimetre for it.
  if (entry >= assumed - 1e-4f * (1.0f + assumed)) return;
  t.worst = std::fmax(t.worst, assumed - entry);
  if (++t.below <= 3)
    ADD_FAILURE() << what << ": the body of the test at " << at << " gives " << entry << " at (" << q.x << ", "
                  << q.y << ", " << q.z << "), its box's distance " << bd << " assumes " << assumed;
}

// Every test of the program, each at `points` points about its box: the
// entry of its body (of each of its children, for a block's test) is no
// less than the test assumes.
void check_program(const Program& p, int points, uint32_t seed, Tally& t, const std::string& what) {
  const Program unbounded = test::without_bounds(p);
  std::mt19937 rng(seed);
  for (size_t at = 0; at < p.code.size(); ++at) {
    const Instr& test = p.code[at];
    if (!is_op(test, Op::Bound) || test.b > p.code.size()) continue;
    if (is_block_test(test)) {
      // Its children each take the host on the stack: each child's entry.
      const glm::vec3 c{test.v0.x, test.v0.y, test.v0.z}, h{test.v1.x, test.v1.y, test.v1.z};
      for (const size_t child : children_tests(p, at))
        for (int k = 0; k < points; ++k) {
          const glm::vec3 q = point_about(rng, c, h);
          check_entry(unbounded, p, at, p.code[child].b, q, box_distance(test, q), 1.0f, t, what);
        }
      continue;
    }
    // An operand's test, or a list's first node's: its entry. In a block
    // its box lies in the block's frame: the points come about the block.
    glm::vec3 c{test.v0.x, test.v0.y, test.v0.z}, h{test.v1.x, test.v1.y, test.v1.z};
    if (enclosing_enter(p, at))
      for (size_t j = at; j-- > 0;)
        if (is_block_test(p.code[j]) && p.code[j].b > at) {
          c = {p.code[j].v0.x, p.code[j].v0.y, p.code[j].v0.z};
          h = {p.code[j].v1.x, p.code[j].v1.y, p.code[j].v1.z};
          break;
        }
    for (int k = 0; k < points; ++k) {
      const glm::vec3 q = point_about(rng, c, h);
      const Seen s = seen_at(p, at, q);
      check_entry(unbounded, p, at, test.b, q, box_distance(test, s.p), s.scale, t, what);
    }
  }
}

// Draws the parameters of a step's scenes.
class Draw {
 public:
  explicit Draw(uint32_t seed) : rng_(seed) {}

  float uni(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng_); }
  uint32_t pick(uint32_t lo, uint32_t hi) { return std::uniform_int_distribution<uint32_t>(lo, hi)(rng_); }
  bool coin(float p = 0.5f) { return uni(0, 1) < p; }
  glm::vec3 vec(float e) { return {uni(-e, e), uni(-e, e), uni(-e, e)}; }
  // Scales from 0.05 to 5, spread evenly in their logarithm.
  float scale() { return std::exp(uni(std::log(0.05f), std::log(5.0f))); }

  // A shape anywhere near the origin, turned or not. A box drawn flush with
  // one before it (the same box, moved along one axis by less than its
  // size) puts two surfaces at the same distance from a union's box.
  Node shape_node(Document& d, float spread = 6) {
    Node n = new_primitive_node(d, test::random_shape(rng_));
    n.transform.translation = vec(spread);
    if (coin(0.5f)) n.transform.rotation_deg = vec(180);
    if (coin(0.3f)) n.transform.scale = uni(0.3f, 3);
    return n;
  }
  Node flush_box(Document& d, const glm::vec3& size, const glm::vec3& at) {
    Node n = test::box(d, size, at);
    n.transform.translation[pick(0, 2)] += uni(-0.9f, 0.9f) * size.x;
    return n;
  }

  // The children of a list joined by `op` (all of them but the first), each
  // blended smooth or chamfered, or not at all.
  std::vector<Node> joined(Document& d, CsgOp op, uint32_t count) {
    std::vector<Node> kids;
    const glm::vec3 size{uni(1, 10), uni(1, 10), uni(1, 10)};
    const glm::vec3 at = vec(3);
    for (uint32_t i = 0; i < count; ++i) {
      Node c = i > 0 && coin(0.4f) ? flush_box(d, size, at) : i == 0 && coin(0.4f) ? test::box(d, size, at) : shape_node(d);
      if (i > 0) {
        c.op = op;
        c.blend = coin(0.2f) ? 0.0f : uni(0.2f, 10);
        c.blend_mode = coin(0.4f) ? BlendMode::Chamfer : BlendMode::Smooth;
      }
      kids.push_back(std::move(c));
    }
    if (coin(0.3f)) kids.push_back(test::decal(d, "", {uni(2, 12), uni(2, 12)}, uni(0.5f, 4)));
    return kids;
  }

  // A host that places an inset part by a map (a ball, a cylinder or a
  // torus, whose surfaces bend under it) or by none (a plate).
  Node host(Document& d, bool curved) {
    if (!curved) return test::box(d, {uni(40, 90), uni(40, 90), uni(2, 12)}, {0, 0, -6});
    switch (pick(0, 2)) {
      case 0: return test::sphere(d, uni(6, 40), {0, 0, -20});
      case 1: {
        Node n = new_primitive_node(d, Shape{Shape::Cylinder{uni(6, 30), uni(20, 60)}});
        n.transform.rotation_deg = {90, 0, 0};
        n.transform.translation = {0, 0, -20};
        return n;
      }
      default: {
        Node n = new_primitive_node(d, Shape{Shape::Torus{uni(15, 30), uni(5, 12)}});
        n.transform.translation = {0, 0, -20};
        return n;
      }
    }
  }

  // An inset group of a few shapes, some of them flush boxes, united with or
  // cut from the host, blended or not, placed at the host's top.
  Node inset_group(Document& d, float top) {
    Node g = test::group(d, {}, CsgOp::Inset);
    const glm::vec3 size{uni(1, 8), uni(1, 8), uni(0.5f, 4)};
    for (uint32_t i = pick(1, 3); i > 0; --i) {
      Node c = coin(0.5f) ? test::box(d, size, {uni(-2, 2), uni(-2, 2), uni(-1, 1.5f)}) : shape_node(d, 3);
      c.op = coin(0.7f) ? CsgOp::Union : CsgOp::Subtract;
      c.blend = coin(0.4f) ? 0.0f : uni(0.2f, 6);
      c.blend_mode = coin(0.4f) ? BlendMode::Chamfer : BlendMode::Smooth;
      if (coin(0.2f)) c.modifiers.round = uni(0.1f, 1.5f);
      g.children()->push_back(std::move(c));
    }
    g.transform.translation = {uni(-4, 4), uni(-4, 4), top};
    g.transform.scale = scale();
    return g;
  }

  // A small ball and, inset on its top, a ring of boxes that reaches far
  // past its side (a dial's ticks): the ring's outer faces are the body's.
  std::vector<Node> ringed_ball(Document& d) {
    const float r = uni(2, 6);
    Node tick = test::box(d, {uni(0.5f, 2), uni(0.3f, 1), uni(0.3f, 1.5f)}, {0, 0, uni(-0.5f, 0.2f)});
    tick.array = ArrayMode{ArrayMode::Radial{pick(3, 12), r * uni(1.2f, 2.5f), 360, coin(0.7f)}};
    Node ring = test::group(d, {std::move(tick)}, CsgOp::Inset);
    ring.transform.translation = {uni(-0.3f, 0.3f) * r, uni(-0.3f, 0.3f) * r, r * uni(0.8f, 1.0f)};
    if (coin(0.3f)) ring.transform.scale = uni(0.5f, 2);
    std::vector<Node> out;
    out.push_back(test::sphere(d, r));
    out.push_back(std::move(ring));
    return out;
  }

 private:
  std::mt19937 rng_;
};

// Each of `scenes` documents that `make` draws, checked through every test.
template <class Make>
Tally check_scenes(uint32_t seed, int scenes, int points, Make make) {
  Tally t;
  for (int s = 0; s < scenes; ++s) {
    Draw draw(seed * 1000u + static_cast<uint32_t>(s));
    Document d;
    make(draw, d);
    auto compiled = compile_document(d);
    if (!compiled.ok()) continue;
    check_program(*compiled, points, seed + static_cast<uint32_t>(s), t, "scene " + std::to_string(s));
  }
  return t;
}

void expect_held(const Tally& t, size_t at_least) {
  EXPECT_EQ(t.below, 0u) << "of " << t.checked << " entries, worst " << t.worst << " mm below";
  EXPECT_GT(t.checked, at_least);
}

TEST(Premises, EveryShapeGivesNoLessThanTheDistanceToItsBox) {
  expect_held(check_scenes(1, 120, 150, [](Draw& draw, Document& d) { d.nodes.push_back(draw.shape_node(d)); }), 5000);
}

TEST(Premises, TextAndReliefGiveNoLessThanTheDistanceToTheirBox) {
  expect_held(check_scenes(2, 40, 200, [](Draw& draw, Document& d) {
    Node n = draw.coin() ? test::text(d, draw.coin() ? "KESTROVA" : "Ag 7", draw.uni(0.2f, 20), draw.uni(0.05f, 6),
                                      draw.coin() ? 0.0f : draw.uni(0.05f, 2))
                         : test::relief(d, {draw.uni(0.3f, 30), draw.uni(0.3f, 30)}, draw.uni(0.02f, 6),
                                        draw.uni(0.05f, 3));
    n.transform.translation = draw.vec(5);
    if (draw.coin()) n.transform.rotation_deg = draw.vec(180);
    n.transform.scale = draw.uni(0.3f, 3);
    d.nodes.push_back(std::move(n));
  }), 3000);
}

// Rounded and shelled shapes and groups of shapes, a group's shell over its
// rounding: its box grows by the rounding's reach.
TEST(Premises, RoundingsAndShellsKeepTheirBoxesPremise) {
  expect_held(check_scenes(3, 80, 150, [](Draw& draw, Document& d) {
    Node n = draw.coin() ? draw.shape_node(d) : test::group(d, draw.joined(d, CsgOp::Union, draw.pick(1, 3)));
    if (draw.coin(0.8f)) n.modifiers.round = draw.uni(0.05f, 4);
    if (draw.coin(0.4f)) n.modifiers.shell = draw.uni(0.1f, 3);
    d.nodes.push_back(std::move(n));
  }), 5000);
}

TEST(Premises, SmoothAndChamferedUnionsKeepTheirBoxesPremise) {
  expect_held(check_scenes(4, 80, 150, [](Draw& draw, Document& d) {
    Node g = test::group(d, draw.joined(d, CsgOp::Union, draw.pick(2, 4)));
    if (draw.coin(0.3f)) g.transform.scale = draw.uni(0.3f, 3);
    d.nodes.push_back(std::move(g));
  }), 5000);
}

TEST(Premises, CutsAndIntersectionsKeepTheirBoxesPremise) {
  expect_held(check_scenes(5, 80, 150, [](Draw& draw, Document& d) {
    Node g = test::group(d, draw.joined(d, draw.coin() ? CsgOp::Subtract : CsgOp::Intersect, draw.pick(2, 3)));
    if (draw.coin(0.3f)) g.modifiers.round = draw.uni(0.1f, 2);
    d.nodes.push_back(std::move(g));
  }), 5000);
}

// An inset group on a plate (no map: its children stand as plain nodes in
// its frame) and on curved hosts (a map bends them), at scales 0.05 to 5:
// each child's entry against the block's test at the conform factor, and
// against its own test in the block's frame.
TEST(Premises, InsetBlocksWithAndWithoutAMapKeepTheirTestsPremise) {
  for (const bool curved : {false, true}) {
    SCOPED_TRACE(curved ? "curved host" : "plate");
    expect_held(check_scenes(curved ? 6 : 7, 60, 150, [curved](Draw& draw, Document& d) {
      d.nodes.push_back(draw.host(d, curved));
      d.nodes.push_back(draw.inset_group(d, 0.0f));
    }), 3000);
  }
}

// Groups that hold an inset part: rounded, shelled, united smooth or
// chamfered with more shapes, some whose part reaches past its host's side.
// Their values come at the conform factor of their boxes' distance, and
// every rounding and union over them reaches as far over that.
TEST(Premises, BodiesHoldingBlocksKeepTheirTestsPremise) {
  expect_held(check_scenes(8, 120, 150, [](Draw& draw, Document& d) {
    Node body = test::group(d, draw.coin() ? std::vector<Node>{draw.host(d, draw.coin(0.7f)), draw.inset_group(d, 0.0f)}
                                           : draw.ringed_ball(d));
    if (draw.coin(0.6f)) body.modifiers.round = draw.uni(0.2f, 4);
    if (draw.coin(0.3f)) body.modifiers.shell = draw.uni(0.2f, 3);
    body.transform.translation = draw.vec(4);
    std::vector<Node> list = {std::move(body)};
    for (Node& n : draw.joined(d, CsgOp::Union, draw.pick(1, 3))) {
      n.blend = draw.uni(0.5f, 10);
      list.push_back(std::move(n));
    }
    Node outer = test::group(d, std::move(list));
    if (draw.coin(0.4f)) outer.modifiers.round = draw.uni(0.2f, 3);
    d.nodes.push_back(std::move(outer));
  }), 5000);
}

// A component of blended shapes placed as an instance at scales 0.05 to 5,
// plain or inset on a curved host, directly or through a second component.
TEST(Premises, ComponentInstancesAtAnyScaleKeepTheirTestsPremise) {
  expect_held(check_scenes(9, 80, 150, [](Draw& draw, Document& d) {
    Node root = test::group(d, draw.joined(d, draw.coin(0.7f) ? CsgOp::Union : CsgOp::Subtract, draw.pick(1, 3)));
    root.transform.scale = draw.uni(0.5f, 2);
    if (draw.coin(0.3f)) root.modifiers.round = draw.uni(0.1f, 1.5f);
    NodeId component = test::add_component(d, std::move(root));
    if (draw.coin(0.3f)) {
      Node outer = test::group(d, {test::instance(d, component)});
      outer.children()->front().transform.scale = draw.scale();
      component = test::add_component(d, std::move(outer));
    }
    const bool inset = draw.coin();
    if (inset) d.nodes.push_back(draw.host(d, true));
    Node n = test::instance(d, component, inset ? CsgOp::Inset : CsgOp::Union);
    n.transform.scale = draw.scale();
    n.transform.translation = {draw.uni(-3, 3), draw.uni(-3, 3), 0};
    if (draw.coin()) n.transform.rotation_deg = draw.vec(40);
    d.nodes.push_back(std::move(n));
  }), 5000);
}

}  // namespace premise
}  // namespace kvx
