// The culling contract around inset blocks: a block is skipped only where
// that cannot change a value below the cull floor, so evaluating with any
// floor up to 2 mm (the march's and the mesher's, and shading's near by)
// gives, wherever the value lies within the floor, the bits of the
// evaluation that culls nothing. Checked on every scene of the mesh corpus
// that holds inset parts, at random points around each block and near each
// face of its box, and on small scenes whose boxes once held less than the
// distances they bound.
#include <gtest/gtest.h>

#include <glm/geometric.hpp>

#include <cmath>
#include <cstring>
#include <random>
#include <string_view>
#include <vector>

#include "demo/corpus.h"
#include "demo/scenes.h"
#include "eval/eval.h"
#include "core/ir/scene_builder.h"
#include "ir/compile.h"
#include "parts/parts.h"
#include "scene/factories.h"
#include "support/boxed_export.h"

namespace kvx {
namespace {

// Compares p's value at q, at each floor within which `exact` lies, with
// `exact` (what `reference` names), counting both.
template <size_t N>
void compare_within_floors(const Program& p, const glm::vec3& q, float exact, const float (&floors)[N],
                           const char* reference, size_t& compared, int& differ) {
  for (const float floor : floors) {
    if (!(std::fabs(exact) < floor)) continue;
    ++compared;
    const float got = eval_distance(p, q, floor);
    if (std::memcmp(&got, &exact, sizeof got) != 0 && ++differ <= 3)
      ADD_FAILURE() << "at (" << q.x << ", " << q.y << ", " << q.z << ") floor " << floor << ": " << got << ", "
                    << reference << " " << exact;
  }
}

TEST(CullFloor, InsetBlocksGiveTheSameValueWithinEveryFloor) {
  const float floors[] = {0.0f, 0.001f, 0.01f, 0.1f, 0.5f, 1.0f, 2.0f};
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  size_t blocks = 0, compared = 0;
  for (const CorpusScene& scene : mesh_corpus(CORPUS_VOXELS[0], 0)) {
    SCOPED_TRACE(scene.name);
    auto program = compile_document(scene.doc);
    ASSERT_TRUE(program.ok());
    const Program& p = *program;
    int differ = 0;
    for (const Instr& in : p.code) {
      if (in.op != static_cast<uint32_t>(Op::Bound) || in.a != static_cast<uint32_t>(BoundMode::ClampTop)) continue;
      ++blocks;
      const glm::vec3 c{in.v0.x, in.v0.y, in.v0.z}, h{in.v1.x, in.v1.y, in.v1.z};
      for (int k = 0; k < 600; ++k) {
        // Anywhere within 4 mm of the box, or within half a millimetre of one of its faces.
        glm::vec3 q = c + glm::vec3(u(rng), u(rng), u(rng)) * (h + glm::vec3(4.0f));
        if (k % 2) {
          const int axis = k % 3;
          q[axis] = c[axis] + (u(rng) < 0.0f ? -1.0f : 1.0f) * (h[axis] + 0.5f * u(rng));
        }
        compare_within_floors(p, q, eval_distance(p, q, BIG), floors, "culling nothing", compared, differ);
      }
    }
    EXPECT_EQ(differ, 0);
  }
  EXPECT_GT(blocks, 40u);  // the corpus holds inset parts
  EXPECT_GT(compared, 20000u);  // and most of the points lie within some floor
}

// Shading runs at larger floors: occlusion at about 6 % of the scene's
// diagonal (40 footprints at least) and soft shadows at the shadow ray's
// length, up to twelve times that. The demo scenes whose blocks stand on
// curved hosts and chamfered, blended ones give, at every floor up to
// there, the bits of the evaluation that culls nothing wherever the value
// lies within the floor.
TEST(CullFloor, CurvedHostsGiveTheSameValueAtShadingFloors) {
  struct Case {
    const char* name;
    Document doc;
  };
  const Case cases[] = {{"curved", curved_scene()}, {"showcase", showcase_scene()}, {"insets", inset_scene()}};
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto program = compile_document(c.doc);
    ASSERT_TRUE(program.ok());
    const Program& p = *program;
    ASSERT_EQ(p.bounds.kind, BoundsKind::Finite);
    const float occlusion = 0.06f * glm::length(p.bounds.max - p.bounds.min);
    const float floors[] = {2.5f, 3.0f, 4.0f, 6.0f, occlusion, 2.0f * occlusion, 4.0f * occlusion, 12.0f * occlusion};
    int differ = 0;
    float worst = 0.0f;
    size_t compared = 0;
    for (const Instr& in : p.code) {
      if (in.op != static_cast<uint32_t>(Op::Bound) || in.a != static_cast<uint32_t>(BoundMode::ClampTop)) continue;
      const glm::vec3 bc{in.v0.x, in.v0.y, in.v0.z}, h{in.v1.x, in.v1.y, in.v1.z};
      for (int k = 0; k < 1000; ++k) {
        const glm::vec3 q = bc + glm::vec3(u(rng), u(rng), u(rng)) * (h + glm::vec3(8.0f));
        const float exact = eval_distance(p, q, BIG);
        for (const float floor : floors) {
          if (!(std::fabs(exact) < floor)) continue;
          ++compared;
          const float got = eval_distance(p, q, floor);
          if (std::memcmp(&got, &exact, sizeof got) == 0) continue;
          worst = std::fmax(worst, std::fabs(got - exact));
          if (++differ <= 3)
            ADD_FAILURE() << "at (" << q.x << ", " << q.y << ", " << q.z << ") floor " << floor << ": " << got
                          << ", culling nothing " << exact;
        }
      }
    }
    EXPECT_EQ(differ, 0) << "worst " << worst << " mm";
    EXPECT_GT(compared, 2000u);
  }
}

// The stress scene's rows (shapes joined smooth 3 mm, 22 mm apart, some
// cut) at shading's floors: a test there stands in only beyond the floor and
// the blends after it. Beyond the larger of the floor and twice the largest
// blend (and 2 mm), a stand-in near a neighbour's surface moved values
// within occlusion's floor by up to half a millimetre.
TEST(CullFloor, RowsOfBlendedShapesKeepTheirValueAtShadingFloors) {
  const Program p = compile_document(stress_scene(64)).value();
  const Program unbounded = test::without_bounds(p);
  const float occlusion = 0.06f * glm::length(p.bounds.max - p.bounds.min);
  const float floors[] = {2.0f, 4.0f, 8.0f, occlusion, 4.0f * occlusion, 12.0f * occlusion};
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  size_t compared = 0;
  int differ = 0;
  for (int k = 0; k < 3000; ++k) {
    // About the rows, taken onto the surface, then off it by up to 8 mm.
    glm::vec3 q = p.bounds.min + (p.bounds.max - p.bounds.min) * glm::vec3(u(rng), u(rng), u(rng));
    for (int step = 0; step < 3; ++step) {
      const float d = eval_distance(unbounded, q, 0.0f), e = 1e-3f;
      const glm::vec3 g{eval_distance(unbounded, q + glm::vec3(e, 0, 0), 0.0f) -
                            eval_distance(unbounded, q - glm::vec3(e, 0, 0), 0.0f),
                        eval_distance(unbounded, q + glm::vec3(0, e, 0), 0.0f) -
                            eval_distance(unbounded, q - glm::vec3(0, e, 0), 0.0f),
                        eval_distance(unbounded, q + glm::vec3(0, 0, e), 0.0f) -
                            eval_distance(unbounded, q - glm::vec3(0, 0, e), 0.0f)};
      if (!(glm::length(g) > 1e-6f)) break;
      q -= glm::normalize(g) * d;
    }
    q += glm::normalize(glm::vec3(u(rng), u(rng), u(rng)) - glm::vec3(0.5f)) * (8.0f * u(rng));
    compare_within_floors(p, q, eval_distance(unbounded, q, 0.0f), floors, "with no bounds", compared, differ);
  }
  EXPECT_EQ(differ, 0);
  EXPECT_GT(compared, 10000u);
}

// A block, or an operand of a union or a cut, skipped because running it
// could not change the value below it gives the bits running it gives: the
// same points culling nothing, with that skip and without it (every test's
// mark cleared), for the whole value and the hit.
TEST(CullFloor, IdleBlocksGiveTheBitsRunningThemGives) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  size_t idle = 0;
  for (const CorpusScene& scene : mesh_corpus(CORPUS_VOXELS[0], 0)) {
    SCOPED_TRACE(scene.name);
    auto program = compile_document(scene.doc);
    ASSERT_TRUE(program.ok());
    const Program& p = *program;
    Program running = p;
    for (Instr& in : running.code)
      if (in.op == static_cast<uint32_t>(Op::Bound)) in.v1.w = 0.0f;
    int differ = 0;
    for (const Instr& in : p.code) {
      if (in.op != static_cast<uint32_t>(Op::Bound) || !(in.v1.w > 0.0f)) continue;
      ++idle;
      const glm::vec3 c{in.v0.x, in.v0.y, in.v0.z}, h{in.v1.x, in.v1.y, in.v1.z};
      for (int k = 0; k < 300; ++k) {
        const glm::vec3 q = c + glm::vec3(u(rng), u(rng), u(rng)) * (h + glm::vec3(6.0f));
        const float a = eval_distance(p, q, BIG), b = eval_distance(running, q, BIG);
        const Hit ha = eval_floor(p, q, BIG), hb = eval_floor(running, q, BIG);
        if ((std::memcmp(&a, &b, sizeof a) != 0 || ha.prim != hb.prim || ha.col != hb.col) && ++differ <= 3)
          ADD_FAILURE() << "at (" << q.x << ", " << q.y << ", " << q.z << "): " << a << ", running the block " << b;
      }
    }
    EXPECT_EQ(differ, 0);
  }
  EXPECT_GT(idle, 40u);  // most inset blocks may be skipped so
}


// Parts dropped side by side are tested together first. The row's test skips
// them only where each part's own test would, at every floor shading uses and
// where running them could not change the host: a row holding a part that
// cuts the host, one that intersects it (which changes the host everywhere,
// so it is never skipped for that), a blended one and an arrayed one.
TEST(CullFloor, ARowOfPartsIsSkippedOnlyWhereEachPartWould) {
  Document d;
  auto part = [&](float x, std::vector<Node> kids) {
    Node g = test::group(d, std::move(kids), CsgOp::Inset);
    g.transform.translation = {x, 0, 0};
    return g;
  };
  d.nodes.push_back(test::box(d, {130, 40, 10}, {0, 0, -5}));
  d.nodes.push_back(part(-50, {test::box(d, {8, 8, 4}, {0, 0, 2})}));
  d.nodes.push_back(part(-36, {test::sphere(d, 4, {0, 0, 2}), test::box(d, {5, 5, 6}, {0, 0, 0}, CsgOp::Subtract)}));
  d.nodes.push_back(part(-22, {test::box(d, {9, 9, 5}, {0, 0, 0}), test::sphere(d, 30, {0, 0, 0}, CsgOp::Intersect)}));
  d.nodes.push_back(part(-8, {test::sphere(d, 4, {0, 0, 1}, CsgOp::Union, 1.5f)}));
  Node arrayed = part(8, {test::box(d, {3, 3, 3}, {0, 0, 1.5f})});
  arrayed.array = test::linear(3, {5, 0, 0});
  d.nodes.push_back(arrayed);
  d.nodes.push_back(part(34, {test::box(d, {7, 7, 3}, {0, 0, 1.5f})}));
  d.nodes.push_back(part(48, {test::sphere(d, 3.5f, {0, 0, 1})}));
  const Program p = test::compiled(d);
  ASSERT_FALSE(p.code.empty());

  // The blocks a block test's body holds: a row's test holds several.
  auto is_block = [](const Instr& in) {
    return in.op == static_cast<uint32_t>(Op::Bound) && in.a == static_cast<uint32_t>(BoundMode::ClampTop);
  };
  size_t rows = 0;
  for (size_t pc = 0; pc < p.code.size(); ++pc) {
    if (!is_block(p.code[pc])) continue;
    size_t held = 0;
    for (size_t j = pc + 1; j < p.code[pc].b && j < p.code.size(); ++j) held += is_block(p.code[j]);
    rows += held >= 2;
  }
  ASSERT_GE(rows, 2u) << "the row's parts are not tested together";

  Program running = p;
  for (Instr& in : running.code)
    if (in.op == static_cast<uint32_t>(Op::Bound)) in.v1.w = 0.0f;
  const float floors[] = {0.5f, 2.0f, 4.0f, 12.0f, 30.0f, 60.0f};
  std::mt19937 rng(13);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  int differ = 0, idle_differ = 0;
  for (int k = 0; k < 20000; ++k) {
    const glm::vec3 q{75.0f * u(rng), 30.0f * u(rng), 5.0f + 20.0f * u(rng)};
    const float exact = eval_distance(p, q, BIG), running_exact = eval_distance(running, q, BIG);
    if (std::memcmp(&exact, &running_exact, sizeof exact) != 0 && ++idle_differ <= 3)
      ADD_FAILURE() << "at (" << q.x << ", " << q.y << ", " << q.z << "): " << exact << ", running every part "
                    << running_exact;
    for (const float floor : floors) {
      if (!(std::fabs(exact) < floor)) continue;
      const float got = eval_distance(p, q, floor);
      if (std::memcmp(&got, &exact, sizeof got) != 0 && ++differ <= 3)
        ADD_FAILURE() << "at (" << q.x << ", " << q.y << ", " << q.z << ") floor " << floor << ": " << got
                      << ", culling nothing " << exact;
    }
  }
  EXPECT_EQ(differ, 0);
  EXPECT_EQ(idle_differ, 0);
}

// How many values within each floor, on a grid of points in the plane
// y = 0.5 (`step` apart in z, eight times that in x), differ from the same
// program's with every bound removed; how many lay within a floor goes to
// `compared`.
int values_beside_the_unbounded(const Program& p, glm::vec2 x, glm::vec2 z, float step, size_t& compared) {
  const Program unbounded = test::without_bounds(p);
  const float floors[] = {0.01f, 0.1f, 0.5f, 2.0f, 10.0f};
  int differ = 0;
  for (float qx = x[0]; qx <= x[1]; qx += 8.0f * step)
    for (float qz = z[0]; qz <= z[1]; qz += step) {
      const glm::vec3 q{qx, 0.5f, qz};
      compare_within_floors(p, q, eval_distance(unbounded, q, 0.0f), floors, "with no bounds", compared, differ);
    }
  return differ;
}

// A part set 1.5 mm into a 4 mm plate: its frame's plane lies below the
// plate's top, so the host distance lifts every child it places, and the
// block's box was taken up from the children's depth by as much. Under the
// plate's middle the host distance measures to its bottom and the children
// stand at their depth, where a block poking out below the plate reached
// past the box, and a test that culled there gave the plate for the block.
TEST(CullFloor, APartSetIntoItsHostIsBoundedWhereItsChildrenStandAtTheirDepth) {
  Document d;
  Node part = test::group(d, {test::box(d, {6, 6, 4}, {0, 0, -1})}, CsgOp::Inset);
  part.transform.translation = {0, 0, -1.5f};
  d.nodes = {test::box(d, {40, 40, 4}, {0, 0, -2}), part};
  size_t compared = 0;
  EXPECT_EQ(values_beside_the_unbounded(test::compiled(d), {-4, 4}, {-5, -3}, 0.03125f, compared), 0);
  EXPECT_GT(compared, 100u);
}

// Two blocks that do not meet, intersected, united with a far one, rounded
// and cut with a blend from a plate just below them. Their intersection's
// distance is finite (about 4 mm between them), and the group's box held
// only the far block's when an intersection's box was its operands' overlap.
TEST(CullFloor, AnIntersectionOfShapesThatDoNotMeetIsCulledOnlyBeyondTheFloor) {
  Document d;
  Node apart = test::group(d,
                           {test::box(d, {4, 4, 4}, {4, 0, 5}), test::box(d, {4, 4, 4}, {-4, 0, 5}, CsgOp::Intersect),
                            test::box(d, {4, 4, 4}, {30, 0, 5})},
                           CsgOp::Subtract);
  apart.blend = 4;
  apart.modifiers.round = 1.5f;
  d.nodes = {test::box(d, {40, 40, 4}), apart};
  size_t compared = 0;
  EXPECT_EQ(values_beside_the_unbounded(test::compiled(d), {-6, 6}, {1, 4}, 0.0625f, compared), 0);
  EXPECT_GT(compared, 50u);
}


// Every value within each floor of `floors`, at random points in the box
// about `centre`, against the program with every bound removed; and the
// side of the surface everywhere. Answers how many differ.
template <size_t N>
int differences_about(const Program& p, const glm::vec3& centre, const glm::vec3& half, int points,
                      const float (&floors)[N], size_t& compared) {
  const Program unbounded = test::without_bounds(p);
  std::mt19937 rng(17);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  int differ = 0;
  for (int k = 0; k < points; ++k) {
    glm::vec3 q = centre + glm::vec3(u(rng), u(rng), u(rng)) * half;
    // Most of them onto the surface, then off it by up to 0.3 mm.
    for (int step = 0; step < (k % 4 == 3 ? 0 : 2); ++step) {
      const float d = eval_distance(unbounded, q, 0.0f);
      const glm::vec3 n = calc_normal(unbounded, q, 1e-3f);
      if (!std::isfinite(d)) break;
      q -= n * d;
    }
    if (k % 4 != 3) q += glm::vec3(u(rng), u(rng), u(rng)) * 0.3f;
    const float exact = eval_distance(unbounded, q, 0.0f);
    compare_within_floors(p, q, exact, floors, "with no bounds", compared, differ);
    for (const float floor : floors)
      if ((eval_distance(p, q, floor) < 0.0f) != (exact < 0.0f) && ++differ <= 3)
        ADD_FAILURE() << "at (" << q.x << ", " << q.y << ", " << q.z << ") floor " << floor << ": on the other side";
  }
  return differ;
}

Node cylinder(Document& d, float r, float h, CsgOp op = CsgOp::Union, float blend = 0) {
  Node n = new_primitive_node(d, Shape{Shape::Cylinder{r, h}});
  n.op = op;
  n.blend = blend;
  return n;
}

// An instance of `component` at `at`, combined by `op` with blend `blend`.
Node instance_at(Document& d, NodeId component, glm::vec3 at, float blend = 0, CsgOp op = CsgOp::Union) {
  Node n = test::instance(d, component, op);
  n.transform.translation = at;
  n.blend = blend;
  return n;
}

// The catalogue part `id` at `at`, combined by `op`.
Node part(Document& d, std::string_view id, glm::vec3 at, CsgOp op) {
  return instance_at(d, insert_part(d, id).component, at, 0, op);
}

// Scenes whose values once moved with the floor, or changed side: every
// value about the place, at every floor, is the program's with no bounds.
// - A turned group shelled 1.37 mm, a box and a countersunk screw cut from
//   it: the shell's |d| − t turned the cut's stand-in, which changes values
//   only deep inside, into a wall (0.245 for 0.397).
// - A relief blended into a cylinder beside an inset part, and one cut from
//   a cylinder with a blend of 12: the relief's slope, taken at 0.45, put its
//   value well under the distance to its box, and a test that skipped it by
//   that box moved the surface by 0.05 mm.
// - A relief beside a ring of six inset buttons: a relief's stand-in put a
//   point of its surface on the other side.
// - Smooth and chamfered blends of 12 about a tilted cylinder with an inset
//   ellipsoid: the blends after a stand-in add up, and a point 0.006 mm out
//   came 0.057 mm in.
TEST(CullFloor, ShellsReliefsAndChainedBlendsKeepEveryFloor) {
  struct Case {
    const char* name;
    Document doc;
    glm::vec3 centre, half;
  };
  std::vector<Case> cases;
  {
    Document d;
    Node g = test::group(d, {test::box(d, {40, 30, 16}), part(d, "m3_countersink", {5.16835737f, 4.45079327f, 8}, CsgOp::Subtract)});
    g.transform.rotation_deg = {-110.4f, -6.2f, -5.6f};
    g.modifiers.shell = 1.37f;
    d.nodes.push_back(std::move(g));
    cases.push_back({"shelled", std::move(d), {0, 0, 0}, {25, 25, 25}});
  }
  for (const bool cut : {false, true}) {
    Document d;
    d.nodes.push_back(cut ? cylinder(d, 30, 14) : cylinder(d, 32.26f, 13.92f));
    Node stamp = new_relief_node(d, "");
    stamp.transform.translation = cut ? glm::vec3{6.89114332f, 8.90158653f, 6.95231342f} : glm::vec3{3.03f, 28.77f, -5.84f};
    if (cut) {
      stamp.transform.scale = 0.32f;
      stamp.op = CsgOp::Subtract;
    }
    stamp.blend = cut ? 12.0f : 6.0f;
    const glm::vec3 at = stamp.transform.translation;
    d.nodes.push_back(std::move(stamp));
    Node inset = test::group(d, {cylinder(d, 3, 4)}, CsgOp::Inset);
    inset.transform.translation = {-20, cut ? 10.0f : 0.0f, cut ? 7.0f : 6.96f};
    d.nodes.push_back(std::move(inset));
    cases.push_back({cut ? "relief cut" : "relief", std::move(d), at, glm::vec3(12)});
  }
  {
    Document d;
    d.nodes.push_back(test::box(d, {80, 80, 10}));
    Node stamp = new_relief_node(d, "");
    stamp.transform.translation = {3.44557166f, 4.45079327f, 5};
    stamp.blend = 2.92847f;
    d.nodes.push_back(std::move(stamp));
    Node ring = part(d, "sq_bezel_button", {0, 0, 5}, CsgOp::Inset);
    ring.array = ArrayMode{ArrayMode::Radial{6, 24.0673f, 360, true}};
    d.nodes.push_back(std::move(ring));
    cases.push_back({"relief and ring", std::move(d), {0, 0, 5}, {32, 32, 8}});
  }
  {
    Document d;
    Node tilted = cylinder(d, 16.7350292f, 10.1310596f);
    tilted.transform.rotation_deg = {-66.3401184f, 71.7559586f, 0};
    d.nodes.push_back(std::move(tilted));
    d.nodes.push_back(test::sphere(d, 1.41558695f, {1.56703234f, -12.032937f, -9.97360134f}, CsgOp::Union, 12));
    d.nodes.push_back(test::sphere(d, 5.23525381f, {12.8663454f, -3.67305636f, 1.26263022f}, CsgOp::Union, 12));
    Node flat = new_primitive_node(d, Shape{Shape::Ellipsoid{{6, 4, 0.433967561f}}});
    flat.transform.rotation_deg = {-9.70303917f, -14.8420658f, 0};
    Node inset = test::group(d, {std::move(flat)}, CsgOp::Inset);
    inset.transform.translation = {9.01251793f, 9.36547089f, 9.34555149f};
    inset.transform.rotation_deg = {-4.05142307f, -42.2744446f, 0};
    d.nodes.push_back(std::move(inset));
    d.nodes.push_back(test::sphere(d, 2.87253881f, {-13.7472439f, -9.15210629f, 0.746304989f}, CsgOp::Union, 12));
    Node capsule = new_primitive_node(d, Shape{Shape::Capsule{3, 14}});
    capsule.transform.translation = {13.1856308f, 4.20427704f, -3.48058105f};
    capsule.transform.rotation_deg = {54.1184692f, 23.2692146f, 0};
    capsule.blend = 12;
    capsule.blend_mode = BlendMode::Chamfer;
    d.nodes.push_back(std::move(capsule));
    cases.push_back({"chained blends", std::move(d), {0, 0, 0}, {35, 35, 35}});
  }
  const float floors[] = {0.0001f, 0.001f, 0.01f, 0.1f, 0.5f, 1.0f, 2.0f, 4.0f, 10.0f, 30.0f};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    size_t compared = 0;
    EXPECT_EQ(differences_about(test::compiled(c.doc), c.centre, c.half, 3000, floors, compared), 0);
    EXPECT_GT(compared, 3000u);
  }
}

// An inset group whose children intersect its host changes the host
// everywhere, so it has no test; the program's other tests still keep every
// floor, as in any program with inset parts (0.23 mm off at a floor of 40).
TEST(CullFloor, AnInsetGroupIntersectingItsHostKeepsLargeFloors) {
  Document d;
  d.nodes.push_back(test::box(d, {60, 40, 10}));
  Node part = test::group(d, {cylinder(d, 4, 6, CsgOp::Union, 2), test::sphere(d, 40, {}, CsgOp::Intersect)},
                          CsgOp::Inset);
  part.transform.translation = {10, 5, 5};
  d.nodes.push_back(std::move(part));
  const Program p = test::compiled(d);
  const float floors[] = {0.01f, 10.0f, 40.0f, 80.0f};
  size_t compared = 0;
  EXPECT_EQ(differences_about(p, {0, 0, 0}, {90, 80, 80}, 40000, floors, compared), 0);
  EXPECT_GT(compared, 20000u);
}

// A box's own value and the distance to its box are one number rounded two
// ways: a few ulps apart where the point lies just beyond the floor. A
// stand-in taken there gave 0.0100021 for 0.0099983 at a floor of 0.01.
TEST(CullFloor, AStandInJustBeyondTheFloorKeepsTheShapesValue) {
  std::mt19937 rng(1);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  int differ = 0;
  size_t compared = 0;
  for (int scene = 0; scene < 10; ++scene) {
    Document d;
    const glm::vec3 at{300.0f * u(rng), 300.0f * u(rng), 300.0f * u(rng)};
    const glm::vec3 size{10 + 5 * u(rng), 10 + 5 * u(rng), 10 + 5 * u(rng)};
    d.nodes.push_back(test::box(d, size, at));
    d.nodes.push_back(test::sphere(d, 3, at + glm::vec3(0, 0, 40)));
    const Program p = test::compiled(d);
    const Program unbounded = test::without_bounds(p);
    const glm::vec3 half = 0.5f * size;
    for (int k = 0; k < 2000; ++k) {
      // Off a face by the floor, give or take a few ulps.
      const float floor = k % 2 ? 0.01f : 0.1f;
      glm::vec3 q = at + glm::vec3(u(rng), u(rng), u(rng)) * half;
      const int axis = k % 3;
      q[axis] = at[axis] + (u(rng) < 0.0f ? -1.0f : 1.0f) * (half[axis] + floor * (1.0f + 1e-4f * u(rng)));
      const float floors[] = {floor};
      compare_within_floors(p, q, eval_distance(unbounded, q, 0.0f), floors, "with no bounds", compared, differ);
    }
  }
  EXPECT_EQ(differ, 0);
  EXPECT_GT(compared, 2000u);
}

// A group of two balls joined smooth, inset on a host at a scale.
Document blended_pair_inset(bool ball, float scale, float blend) {
  Document d;
  d.nodes.push_back(ball ? test::sphere(d, 25) : test::box(d, {60, 60, 10}, {0, 0, 20}));
  Node pair = test::group(d, {test::sphere(d, 3, {-4, 0, 0}), test::sphere(d, 3, {4, 0, 0}, CsgOp::Union, blend)});
  Node inset = test::group(d, {std::move(pair)}, CsgOp::Inset);
  inset.transform.translation = {0, 0, 25};
  inset.transform.scale = scale;
  d.nodes.push_back(std::move(inset));
  return d;
}


// The user's own scenes that once lost a blend or a cut, each about the
// point where a value changed side: within a millimetre of it every value
// at every floor is the program's with no bounds, and the export at 0.3 mm
// holds the volume of the program with no bounds.
// - Two balls joined smooth in a group inset at 0.5 (and at 0.3 with a
//   blend of 12, on a ball and on a plate): the blend acts on world
//   distances, which in the block's units reach k over its scale, and the
//   group's box held k / 4 of them: its fillet lay below its box distance
//   (+0.149 for -0.037; 137 mm³ of the fillet missing from the export).
// - A component scaled 0.686 holding, two levels deep, instances of an
//   ellipsoid and a cylinder joined smooth 6, inset on a ball: the same.
// - A tray inset on a ball scaled 1.159, and an inset group holding a cone
//   cut placed into it: the cone's block, whose children lie below the host
//   surface, once placed them by a host from which the tray's stand-in had
//   taken its well (-1.23, the ball's value, for +0.0008).
// A scene and a point where its value once changed with the floor.
struct ExactCase {
  const char* name;
  Document doc;
  glm::vec3 at;
  bool exported = true;  // false: another case exports the same scene
};

// Within a millimetre of the case's point every value at every floor up to
// 130 mm is the program's with no bounds, on the same side of the surface,
// and the export at 0.3 mm holds the volume of the program with no bounds.
void expect_exact_about(const ExactCase& c) {
  SCOPED_TRACE(c.name);
  const float floors[] = {0.0001f, 0.001f, 0.01f, 0.05f, 0.1f, 0.3f, 0.5f, 1.0f,
                          2.0f,    4.0f,   10.0f, 20.0f, 30.0f, 60.0f, 80.0f, 130.0f};
  const Program p = test::compiled(c.doc);
  const Program unbounded = test::without_bounds(p);
  size_t compared = 0;
  int differ = 0, sides = 0;
  for (int i = 0; i < 11; ++i)
    for (int j = 0; j < 11; ++j)
      for (int k = 0; k < 11; ++k) {
        const glm::vec3 q = c.at + (glm::vec3(i, j, k) * 0.1f - glm::vec3(0.5f));
        const float exact = eval_distance(unbounded, q, 0.0f);
        compare_within_floors(p, q, exact, floors, "with no bounds", compared, differ);
        for (const float floor : floors) sides += (eval_distance(p, q, floor) < 0.0f) != (exact < 0.0f);
      }
  EXPECT_EQ(differ, 0);
  EXPECT_EQ(sides, 0) << "of " << 1331 * std::size(floors) << " values";
  if (!c.exported) return;
  ExportSettings settings;
  settings.voxel_size = 0.3f;
  MeshProgress progress, unbounded_progress;
  const auto mesh = build_mesh(p, settings, progress);
  const auto whole = build_mesh(unbounded, settings, unbounded_progress);
  ASSERT_TRUE(mesh.ok() && whole.ok());
  const double v = test::measure_solid(*mesh, 0.0).volume, w = test::measure_solid(*whole, 0.0).volume;
  EXPECT_NEAR(v, w, 0.0005 * w);
}

TEST(CullFloor, BlendsInScaledInsetPartsAndCutsOnPartsKeepEveryFloor) {
  using Case = ExactCase;
  std::vector<Case> cases;
  cases.push_back({"pair at 0.5 on a ball", blended_pair_inset(true, 0.5f, 6), {-0.3850838f, 1.660136f, 27.4106f}});
  cases.push_back({"pair at 0.3 on a ball", blended_pair_inset(true, 0.3f, 12), {0, -4, 27}});
  cases.push_back({"pair at 0.3 on a plate", blended_pair_inset(false, 0.3f, 12), {0, 0, 28.6f}});
  {
    Document d;
    d.nodes.push_back(test::sphere(d, 25, {0, 0, -25}));
    Node ellipsoid = new_primitive_node(d, Shape{Shape::Ellipsoid{{5, 3, 2}}});
    Node rod = cylinder(d, 1.5f, 8, CsgOp::Union, 6);
    rod.transform.translation = {2, 0, 1};
    rod.transform.rotation_deg = {90, 0, 0};
    const NodeId knob = test::add_component(d, test::group(d, {std::move(ellipsoid), std::move(rod)}));
    Node turned = instance_at(d, knob, {4, 0, 0});
    turned.transform.rotation_deg = {0, 0, 90};
    const NodeId pair = test::add_component(d, test::group(d, {instance_at(d, knob, {-4, 0, 0}), std::move(turned)}));
    Node panel = test::group(d, {instance_at(d, pair, {0, -6, 0}), instance_at(d, pair, {0, 6, 1}, 4)});
    panel.transform.scale = 0.686f;
    d.nodes.push_back(test::instance(d, test::add_component(d, std::move(panel)), CsgOp::Inset));
    cases.push_back({"nested components on a ball", std::move(d), {7.2f, -3.2f, -0.8f}});
  }
  {
    Document d;
    Node ball = test::sphere(d, 27.9f);
    ball.transform.scale = 1.159f;
    Node rim = new_primitive_node(d, Shape{Shape::RoundBox{{15.4f, 15.4f, 3.2f}, 1}});
    Node well = new_primitive_node(d, Shape{Shape::RoundBox{{13.4f, 13.4f, 4.4f}, 1}});
    well.op = CsgOp::Subtract;
    const NodeId tray_part = test::add_component(d, test::group(d, {std::move(rim), std::move(well)}));
    Node tray = test::instance(d, tray_part, CsgOp::Inset);
    tray.transform.translation = {-19.8077393f, -15.7560101f, 20.1252346f};
    tray.transform.rotation_deg = {38.049324f, -37.7770958f, 13.4570255f};
    Node cone = new_primitive_node(d, Shape{Shape::Cone{4.0f, 4.5f}});
    cone.op = CsgOp::Subtract;
    cone.transform.translation = {-1.762707f, -0.0973467827f, -2.62370539f};
    Node cut = test::group(d, {std::move(cone)}, CsgOp::Inset);
    cut.transform.translation = {-19.8375854f, -18.4643021f, 16.9926186f};
    cut.transform.rotation_deg = {56.0510635f, -46.9360123f, -32.9687042f};
    // Turned as a whole so that the cut comes where it was seen.
    Node turned = test::group(d, {std::move(ball), std::move(tray), std::move(cut)});
    turned.transform.base_rotation = {-0.639170527f, 0.703148723f, 0.111603782f, 0.290839344f};
    d.nodes.push_back(std::move(turned));
    cases.push_back({"cone cut into a tray on a ball", std::move(d), {20.80f, 18.69f, 1.37f}});
  }
  for (const Case& c : cases) expect_exact_about(c);
}

// Bodies that hold inset parts, whose values come at the conform factor of
// their boxes' distance:
// - a group rounded 3 mm holding a small ball and, inset, a ring of ticks
//   reaching far past the ball's side: its box grew by the rounding alone,
//   and its test culled where the rounded ticks lay up to 0.3 of the
//   rounding below its distance at that factor (+0.419, the box, for
//   −0.093; 43 mm³ of the ring missing from the export);
// - a group holding a ball and an inset group on its top whose sphere
//   intersects it, which has no test of its own, and a small ball far
//   beside it: the group's test lost its growth with the floor, and at
//   floors of 20 and 130 mm culled where the group's value lay within them
//   (21.0 for 19.25 above the part, 178.9 for 129.8 farther up).
TEST(BodiesHoldingInsetParts, KeepEveryFloor) {
  std::vector<ExactCase> cases;
  {
    Document d;
    Node ticks = test::box(d, {1.4f, 0.45f, 0.6f}, {0, 0, -0.15f});
    ticks.array = ArrayMode{ArrayMode::Radial{12, 9.6f, 360, true}};
    const NodeId ring = test::add_component(d, test::group(d, {std::move(ticks)}));
    Node body = test::group(d, {test::sphere(d, 4.724f), instance_at(d, ring, {1.3471f, -2.0839f, 4.4869f}, 0, CsgOp::Inset)});
    body.transform.translation = {0.0326f, -9.5472f, 6.9023f};
    body.modifiers.round = 3;
    d.nodes.push_back(std::move(body));
    cases.push_back({"rounded group holding a ring of ticks", std::move(d), {0.2343674f, 2.08813f, 13.70801f}});
  }
  {
    Document d;
    Node part = test::group(d, {test::box(d, {4, 4, 6}, {0, 0, 3}), test::sphere(d, 10, {}, CsgOp::Intersect)},
                            CsgOp::Inset);
    part.transform.translation = {0, 0, 20};
    d.nodes.push_back(test::group(d, {test::sphere(d, 20), std::move(part)}));
    d.nodes.push_back(test::sphere(d, 3, {60, 0, 0}));
    Document farther = d;
    cases.push_back({"block without a test", std::move(d), {0, 0, 53.5f}});
    cases.push_back({"block without a test, farther up", std::move(farther), {0, 0, 211}, false});
  }
  for (const ExactCase& c : cases) expect_exact_about(c);
}

// A list blended as the stress scene's rows are (each shape joined smooth 3),
// five balls: where the first ball's test stood in for it at twice the
// largest blend beyond the floor, the three blends after it carried the
// change into the floor (0.144991 for 0.14508 at a floor of 0.5; 1,499 of
// the values in a millimetre about that point). A test pads by the blends
// along its whole path to the result.
TEST(CullFloor, AListOfBlendedShapesPadsItsTestsByTheBlendsAfterThem) {
  Document d;
  const float r[] = {2.66809f, 1.00046f, 1.58702f, 1.74504f, 2.58707f};
  const glm::vec3 at[] = {{7.95496f, 3.52519f, 3.46046f},
                          {-5.95001f, -3.16268f, 3.99232f},
                          {-4.22258f, -6.52258f, -0.827354f},
                          {-1.79343f, -2.47103f, 1.35797f},
                          {6.96863f, 0.621068f, 2.77049f}};
  std::vector<Node> balls;
  for (int i = 0; i < 5; ++i) balls.push_back(test::sphere(d, r[i], at[i], CsgOp::Union, i ? 3.0f : 0.0f));
  d.nodes.push_back(test::group(d, std::move(balls)));
  const Program p = test::compiled(d);
  const Program unbounded = test::without_bounds(p);
  const float floors[] = {0.0001f, 0.01f, 0.1f, 0.5f, 1.0f, 2.0f};
  size_t compared = 0;
  int differ = 0;
  for (int i = 0; i < 11; ++i)
    for (int j = 0; j < 11; ++j)
      for (int k = 0; k < 11; ++k) {
        const glm::vec3 q = glm::vec3{-0.720073f, -3.89765f, 0.73176f} + (glm::vec3(i, j, k) * 0.1f - glm::vec3(0.5f));
        compare_within_floors(p, q, eval_distance(unbounded, q, 0.0f), floors, "with no bounds", compared, differ);
      }
  EXPECT_EQ(differ, 0);
  EXPECT_GT(compared, 4000u);
}

}  // namespace
}  // namespace kvx
