#include "ir/compile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>

#include <glm/geometric.hpp>

#include "eval/eval.h"
#include "ir/listing.h"
#include "scene_builder.h"

namespace kvx {
namespace {

using namespace test;

std::string lines(std::initializer_list<const char*> ls) {
  std::string out;
  for (const char* l : ls) {
    if (!out.empty()) out += '\n';
    out += l;
  }
  return out;
}

// A test's threshold: the padding its stand-in needs and the margin for the
// box distance's rounding, as far up as the packed word holds it.
void expect_threshold(const Instr& in, float padding) {
  EXPECT_GE(in.v0.w, padding + 0.001f);
  EXPECT_LE(in.v0.w, (padding + 0.001f) * (1.0f + 1.0f / 64.0f));
}

size_t count_op(const Program& p, Op op) {
  return std::count_if(p.code.begin(), p.code.end(), [&](const Instr& i) { return i.op == uint32_t(op); });
}

TEST(Compile, BlendedGroupGivesTheNineInstructions) {
  Document d;
  Node a = sphere(d, 1);
  Node b = sphere(d, 1, {1, 0, 0}, CsgOp::Union, 6);
  Node c = sphere(d, 1, {0, 1, 0}, CsgOp::Subtract, 2);
  NodeId ga = a.id, gb = b.id, gc = c.id;
  d.nodes.push_back(group(d, {a, b, c}));
  Program p = compiled(d);
  // Thresholds: how far beyond the floor a stand-in's change still reaches
  // the result. A's and B's through B's blend of 6 (the cut after them only
  // raises what lies outside); C's is turned over by its cut and comes out
  // inside by at most that cut's blend of 2.
  EXPECT_EQ(listing(p), lines({
                            "0: Bound PushDistance -> 9 threshold 0.0010070801 box (-2.5, -2.5, -2.5)..(3.5, 2.5, 2.5)",
                            "1: Bound PushDistance -> 3 threshold 6.03125 box (-1, -1, -1)..(1, 1, 1)",
                            "2: Prim Sphere prim 0 (1, 0, 0, 0)",
                            "3: Bound PushDistance -> 5 threshold 6.03125 box (0, -1, -1)..(2, 1, 1)",
                            "4: Prim Sphere prim 1 (1, 0, 0, 0)",
                            "5: Csg Union Smooth k 6 bleed 1",
                            "6: Bound PushBig -> 8 threshold 2.015625 box (-1, 0, -1)..(1, 2, 1)",
                            "7: Prim Sphere prim 2 (1, 0, 0, 0)",
                            "8: Csg Subtract Smooth k 2 bleed 1",
                        }));
  EXPECT_EQ(p.max_depth, 2u);
  // The group's box: A and B grown by a quarter of B's blend; C cuts, so it adds nothing.
  expect_box(p.bounds, {-2.5f, -2.5f, -2.5f}, {3.5f, 2.5f, 2.5f});
  EXPECT_EQ(p.prim_nodes, (std::vector<NodeId>{ga, gb, gc}));
  EXPECT_EQ(p.node_prims.at(d.nodes[0].id).start, 0u);
  EXPECT_EQ(p.node_prims.at(d.nodes[0].id).end, 3u);
  EXPECT_EQ(p.node_prims.at(gc).start, 2u);
  expect_box(p.node_bounds.at(gc), {-1, 0, -1}, {1, 2, 1});
}

TEST(Compile, InsetGroupBecomesConformBlockOverTheHost) {
  Document d;
  Node host = box(d, {20, 20, 10});
  Node cut = sphere(d, 2, {0, 0, 0}, CsgOp::Subtract);
  Node inset = group(d, {cut}, CsgOp::Inset);
  inset.transform.translation = {0, 0, 5};
  NodeId inset_id = inset.id;
  d.nodes = {host, inset};
  Program p = compiled(d);
  // The host is flat under the frame: the cutter stands as a plain node in
  // it, and the block reads no host distance, so the host's box culls at
  // its own threshold. The block's box reaches from the cutter's depth to a
  // quarter of its width above its top.
  EXPECT_EQ(listing(p), lines({
                            "0: Bound PushDistance -> 2 threshold 0.001 box (-10, -10, -5)..(10, 10, 5)",
                            "1: Prim Box prim 0 (20, 20, 10, 0)",
                            "2: Bound ClampTop -> 8 threshold 0.001 box (-2, -2, 3)..(2, 2, 7.5)",
                            "3: Conform enter scale 1",
                            "4: Bound PushBig -> 6 threshold 0.001 box (-2, -2, -2)..(2, 2, 2)",
                            "5: Prim Sphere prim 1 (2, 0, 0, 0)",
                            "6: Csg Subtract Smooth k 0 bleed 1",
                            "7: Conform leave",
                        }));
  // The enter maps world points into the block's frame.
  EXPECT_EQ(p.code[3].v2.w, -5.0f);
  EXPECT_EQ(p.max_depth, 2u);
  // The block's box (pocket depth below the surface, a little above) joins the scene box.
  expect_box(p.node_bounds.at(inset_id), {-2, -2, 1.3000002f}, {2, 2, 7.5f});
  expect_box(p.bounds, {-10, -10, -5}, {10, 10, 7.5f});
}

// The map of the host's surface under a block's frame, for a pocket cutter
// of radius 4 (half width e = 4) reaching 3 below the frame.
struct MapUnderFrame {
  bool made = false;
  float lo = 0, hi = 0;  // the band
  std::vector<ConformMapNode> nodes;
  uint32_t w = 0, h = 0;
};

MapUnderFrame map_under(const Program& p) {
  MapUnderFrame out;
  const auto at = std::find_if(p.code.begin(), p.code.end(),
                               [](const Instr& i) { return i.op == uint32_t(Op::Conform) && i.a == 1; });
  if (at == p.code.end() || at->c == 0) return out;
  out.made = true;
  out.lo = at->v3.y;
  out.hi = at->v3.z;
  const uint32_t o = at->c - 1;
  out.w = static_cast<uint32_t>(p.fields[o]);
  out.h = static_cast<uint32_t>(p.fields[o + 1]);
  // Each node as the map gives it there.
  for (uint32_t j = 0; j < out.h; ++j)
    for (uint32_t i = 0; i < out.w; ++i)
      out.nodes.push_back(sample_conform_map(p.fields.data(), p.fields.size(), o,
                                             static_cast<float>(i) / static_cast<float>(out.w - 1),
                                             static_cast<float>(j) / static_cast<float>(out.h - 1)));
  return out;
}

// Whether a block places its children by a map is decided by the host under
// its frame: a ball bends them, and then each node holds the ball's surface,
// its tilt and the heights along its normal; a flat plate, a frame that stands on nothing
// or across a ball's side, and a raised bar like a letter of raised text (a
// step, not a curve) leave them plain.
TEST(Compile, ConformMapFollowsTheHostUnderTheFrame) {
  for (const char* host : {"plate", "ball", "far below", "ball side", "raised bar"}) {
    SCOPED_TRACE(host);
    const std::string h = host;
    Document d;
    Node hn = h == "ball" ? sphere(d, 20, {0, 0, -20})
              : h == "ball side" ? sphere(d, 20, {-20, 0, 0})
              : h == "raised bar" ? group(d, {box(d, {40, 40, 10}, {0, 0, -7}), box(d, {6, 40, 2}, {0, 0, -1})})
                                  : box(d, {40, 40, 10}, {0, 0, h == "far below" ? -45.0f : -5.0f});
    Node cut = sphere(d, 4, {0, 0, 1}, CsgOp::Subtract);
    d.nodes = {hn, group(d, {cut}, CsgOp::Inset)};
    const Program p = compiled(d);
    const MapUnderFrame m = map_under(p);
    EXPECT_EQ(m.made, h == "ball");
    if (!m.made) continue;
    // The map spans the cutter's footprint, x and y in ±4, 20 cells across.
    ASSERT_EQ(m.w, 21u);
    ASSERT_EQ(m.h, 21u);
    for (uint32_t j = 0; j < m.h; ++j)
      for (uint32_t i = 0; i < m.w; ++i) {
        const float x = -4 + 0.4f * i, y = -4 + 0.4f * j, r2 = x * x + y * y;
        const ConformMapNode& n = m.nodes[j * m.w + i];
        EXPECT_NEAR(n.s, std::sqrt(400 - r2) - 20, 1e-3f);
        EXPECT_NEAR(n.a, std::sqrt(400 - r2) / 20, 1e-3f);
        // The height along the normal it gives over the cutter's depth and
        // top is the ball's own.
        for (const float w : {-3.0f / n.a, -1.5f / n.a, 2.5f / n.a, 5.0f / n.a})
          EXPECT_NEAR(conform_height(w, n), glm::length(glm::vec3(x, y, n.s + w + 20)) - 20, 0.01f) << w;
        EXPECT_LT(n.edge, -1e6f);  // the ball is under all of it
      }
    // The band holds the cutter, from 3 below the surface at its corners.
    EXPECT_LT(m.lo, -3 - (20 - std::sqrt(400 - 32.0f)));
    EXPECT_GT(m.hi, 5);
  }
}

// A map starts at a whole texel of four floats, where the shader reads it,
// whatever the pool holds before it: after a relief's field the cutter on a
// ball stands on its map as it does with nothing before it.
TEST(Compile, AMapAfterAFieldStartsAtAWholeTexel) {
  auto scene = [](bool with_relief) {
    Document d;
    Node plate = relief(d, {6, 6}, 1, 1);
    plate.transform.translation = {100, 0, 0};
    Node ball = sphere(d, 20, {0, 0, -20});
    Node cut = sphere(d, 4, {0, 0, 1}, CsgOp::Subtract);
    d.nodes = {ball, group(d, {cut}, CsgOp::Inset)};
    if (with_relief) d.nodes.insert(d.nodes.begin(), plate);
    return compiled(d);
  };
  const Program plain = scene(false), after = scene(true);
  const auto enter = std::find_if(after.code.begin(), after.code.end(),
                                  [](const Instr& i) { return i.op == uint32_t(Op::Conform) && i.a == 1; });
  ASSERT_NE(enter, after.code.end());
  ASSERT_NE(enter->c, 0u);
  EXPECT_NE(enter->c - 1, 0u);  // the field lies before it
  EXPECT_EQ((enter->c - 1) % CONFORM_MAP_ALIGN, 0u);
  for (const glm::vec3 at : {glm::vec3(0, 0, -2), glm::vec3(2.5f, 1, -1), glm::vec3(-3, -2.5f, 0.5f)})
    EXPECT_EQ(eval_distance(after, at, 0), eval_distance(plain, at, 0)) << at.x << " " << at.y << " " << at.z;
}

// A pocket cut beside the frame (an earlier part's), its side and floor
// under the cutter's footprint: a step, not a curve, and the children stand
// as plain nodes in the frame, with no band to bend them toward it. So
// does a shallow groove's floor under a part whose footprint spans its
// walls. A rounded bump no higher than a crease (a fillet left by an earlier
// part's rim) is no step: the map follows it.
TEST(Compile, APocketBesideTheFrameIsAStep) {
  struct Case {
    float wall, floor;  // the pocket's side (x) and floor (z)
  };
  for (const Case& c : {Case{2.2f, -1.5f}, Case{2.5f, -2.0f}, Case{2.1f, -2.5f}, Case{2.2f, -0.5f}, Case{3.0f, -1.0f},
                        Case{3.0f, -3.0f}}) {
    SCOPED_TRACE(testing::Message() << "a pocket from x " << c.wall << " down to z " << c.floor);
    Document d;
    Node plate = box(d, {40, 40, 10}, {0, 0, -5});
    Node pocket = box(d, {10, 40, 10}, {c.wall + 5, 0, c.floor + 5}, CsgOp::Subtract);
    Node cut = sphere(d, 4, {0, 0, 1}, CsgOp::Subtract);
    d.nodes = {plate, pocket, group(d, {cut}, CsgOp::Inset)};
    EXPECT_FALSE(map_under(compiled(d)).made);
  }
  Document d;
  Node plate = box(d, {40, 40, 10}, {0, 0, -5});
  Node bump = sphere(d, 20, {0, 0, -20.1f}, CsgOp::Union, 1);
  Node cut = sphere(d, 4, {0, 0, 1}, CsgOp::Subtract);
  d.nodes = {plate, bump, group(d, {cut}, CsgOp::Inset)};
  EXPECT_TRUE(map_under(compiled(d)).made);
}

TEST(Compile, InsetInstanceArrayGuardsEachCopyInTheComponentFrame) {
  Document d;
  Node cut = sphere(d, 1, {}, CsgOp::Subtract);
  NodeId cut_id = cut.id;
  Node root = group(d, {cut});
  root.transform.scale = 2;  // the component's own scale joins the block scale
  d.components.push_back(root);
  Node inset = instance(d, root.id, CsgOp::Inset);
  inset.array = linear(2, {10, 0, 0});
  NodeId inset_id = inset.id;
  d.nodes = {box(d, {40, 20, 10}), inset};
  Program p = compiled(d);
  std::vector<std::string> ops;
  for (const Instr& i : p.code) {
    std::string t = instr_text(i);
    ops.push_back(t.substr(0, t.find(' ', t.find(' ') + 1)));  // the first two words
  }
  EXPECT_EQ(ops, (std::vector<std::string>{"Bound PushDistance", "Prim Box", "Bound ClampTop", "Bound ClampTop",
                                           "Conform enter", "Bound PushBig", "Prim Sphere", "Csg Subtract",
                                           "Conform leave", "Bound ClampTop", "Conform enter", "Bound PushBig",
                                           "Prim Sphere", "Csg Subtract", "Conform leave"}));
  EXPECT_EQ(p.code[2].b, 15u);  // the whole block
  EXPECT_EQ(p.code[3].b, 9u);   // the first copy
  EXPECT_EQ(p.code[9].b, 15u);  // the second copy
  EXPECT_EQ(p.code[4].v3.x, 2.0f);
  EXPECT_EQ(p.code[10].v0.w, -5.0f);  // second copy: x = 10 in world is the frame's origin (scale 2)
  EXPECT_EQ(p.prim_nodes, (std::vector<NodeId>{d.nodes[0].id, inset_id, inset_id}));
  EXPECT_EQ(p.node_prims.at(inset_id).start, 1u);
  EXPECT_EQ(p.node_prims.at(inset_id).end, 3u);
  // The cut's box is recorded in the block's local frame.
  expect_box(p.node_bounds.at(cut_id), {-1, -1, -1}, {1, 1, 1});
}

TEST(Compile, DecalOfAnInsetComponentSitsWhereThePlainInstancePutsIt) {
  Document d;
  Node root = group(d, {decal(d, "")});
  root.transform.translation = {0, 0, 3};
  d.components.push_back(root);
  Node plain = instance(d, root.id);
  plain.transform.translation = {7, 0, 0};
  d.nodes = {plain};
  DecalGpu want = compiled(d).decals.at(0);

  Node inset = plain;
  inset.op = CsgOp::Inset;
  d.nodes = {box(d, {40, 20, 10}), inset};
  DecalGpu got = compiled(d).decals.at(0);
  EXPECT_EQ(got.inv0[3], want.inv0[3]);
  EXPECT_EQ(got.inv2[3], want.inv2[3]);
  EXPECT_EQ(want.inv2[3], -3.0f);
}

TEST(Compile, CsgCarriesModeKeepAndClampedBleed) {
  struct Case {
    CsgOp op;
    BlendMode mode;
    float blend, bleed;
    bool keep;
    uint32_t a, b, c;
    float k, bleed_out;
  };
  const Case cases[] = {
      {CsgOp::Union, BlendMode::Chamfer, 2, 0.3f, false, 0, 1, 0, 2, 0.3f},
      {CsgOp::Subtract, BlendMode::Smooth, -1, 2, true, 1, 0, 1, 0, 1},
      {CsgOp::Intersect, BlendMode::Chamfer, 1, -0.5f, true, 2, 1, 1, 1, 0},
      {CsgOp::Inset, BlendMode::Smooth, 4, 0.5f, true, 0, 0, 1, 4, 0.5f},  // an Inset primitive unites
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.op));
    Document d;
    Node n = sphere(d, 1, {}, c.op, c.blend);
    n.blend_mode = c.mode;
    n.color_bleed = c.bleed;
    n.keep_host_color = c.keep;
    Node host = group(d, {sphere(d, 1), n});
    host.transform.scale = 0.5f;  // k is in world millimetres
    d.nodes = {host};
    const Instr csg = compiled(d).code.back();
    ASSERT_EQ(csg.op, uint32_t(Op::Csg));
    EXPECT_EQ(csg.a, c.a);
    EXPECT_EQ(csg.b, c.b);
    EXPECT_EQ(csg.c, c.c);
    EXPECT_EQ(csg.v0.x, c.k * 0.5f);
    EXPECT_EQ(csg.v0.y, c.bleed_out);
  }
}

TEST(Compile, ConformBlockPaddingAndBoxFollowTheBlockScale) {
  Document d;
  Node cut = sphere(d, 1, {}, CsgOp::Subtract, 1);
  NodeId cut_id = cut.id;
  Node inset = group(d, {cut}, CsgOp::Inset);
  inset.transform.translation = {0, 0, 5};
  inset.transform.scale = 2;
  inset.blend = 3;  // counts in the list's padding, but no Csg follows the block
  NodeId inset_id = inset.id;
  d.nodes = {box(d, {40, 40, 10}), inset};
  Program p = compiled(d);
  ASSERT_EQ(p.code.size(), 8u);
  EXPECT_EQ(instr_text(p.code[3]), "Conform enter scale 2");
  EXPECT_EQ(p.code[2].a, uint32_t(BoundMode::ClampTop));
  // The block's stand-in takes the place of its cut, whose blend of 2
  // (1 · σ) carries a change of the host through.
  EXPECT_EQ(p.code[2].v0.w, 2.001f);
  // Inside, in the units of the children's distances, which come at 0.7 σ:
  // the cut's blend, 2 / 1.4.
  EXPECT_NEAR(p.code[4].v0.w, 2.0f / 1.4f + 0.001f, 1e-5f);
  EXPECT_EQ(instr_text(p.code[6]), "Csg Subtract Smooth k 2 bleed 1");
  EXPECT_EQ(instr_text(p.code[7]), "Conform leave");
  expect_box(p.node_bounds.at(cut_id), {-1, -1, -1}, {1, 1, 1});
  // Local box: the cut grown by k / (2σ) = 0.5, so x, y in ±1.5 and e = 1.5; z from
  // -1.5 - 0.85e to 1.5 + 0.25e. In the world: doubled and lifted by 5.
  const Bounds& b = p.node_bounds.at(inset_id);
  ASSERT_EQ(b.kind, BoundsKind::Finite);
  const glm::vec3 lo{-3, -3, -0.55f}, hi{3, 3, 8.75f};
  for (int a = 0; a < 3; ++a) {
    EXPECT_NEAR(b.min[a], lo[a], 1e-5f);
    EXPECT_NEAR(b.max[a], hi[a], 1e-5f);
  }
}

// A rounded child of an inset part rounds as the part's own definition
// says, scaled with the part: as the same part placed as a plain instance,
// where its host leaves its frame flat, and by as much in the part's units
// where a ball bends it (taken off distances the block scales there by 0.7,
// a rounding in world millimetres grew by 1 / 0.7 and sealed the gap under
// a dial's knob). The child's box grows by the rounding in the part's units.
TEST(Compile, RoundingInAConformBlockIsThePartsOwn) {
  Document d;
  Node knob = box(d, {2, 2, 2});
  knob.modifiers.round = 0.7f;
  const NodeId knob_id = knob.id;
  Node root = group(d, {knob});
  const NodeId part = root.id;
  d.components.push_back(std::move(root));
  Node inset = instance(d, part, CsgOp::Inset);
  inset.transform.translation = {0, 0, 5};
  inset.transform.scale = 2;
  d.nodes = {box(d, {40, 40, 10}), inset};
  Document plain = d;
  plain.nodes[1].op = CsgOp::Union;
  const Program p = compiled(d), q = compiled(plain);
  expect_box(p.node_bounds.at(knob_id), {-1.7f, -1.7f, -1.7f}, {1.7f, 1.7f, 1.7f});
  // Above the knob's top (5 + 2 · (1 + 0.7)) and beside it.
  for (const glm::vec3 at : {glm::vec3{0, 0, 8.9f}, glm::vec3{0.5f, 0.3f, 9.4f}, glm::vec3{3.6f, 0, 7.0f}})
    EXPECT_NEAR(eval_distance(p, at, BIG), eval_distance(q, at, BIG), 1e-4f) << at.x << " " << at.y << " " << at.z;

  // On a ball the knob bends with its surface and keeps its thickness: along
  // its axis it stands as high above the ball as it does above the plate.
  Document ball;
  Node knob2 = box(ball, {2, 2, 2});
  knob2.modifiers.round = 0.7f;
  Node root2 = group(ball, {knob2});
  const NodeId part2 = root2.id;
  ball.components.push_back(std::move(root2));
  Node on_ball = instance(ball, part2, CsgOp::Inset);
  on_ball.transform.translation = {0, 0, 20};
  ball.nodes = {sphere(ball, 20), on_ball};
  const Program b = compiled(ball);
  // The knob's top over the axis: 20 + 1.7 (its half height with the rounding).
  EXPECT_LT(eval_distance(b, {0, 0, 21.6f}, 0.0f), 0.0f);
  EXPECT_GT(eval_distance(b, {0, 0, 21.8f}, 0.0f), 0.0f);
}

TEST(Compile, EmptyDocumentsCompileToOneEmpty) {
  Document empty;
  Document hidden;
  Node s = sphere(hidden, 1);
  s.visible = false;
  hidden.nodes = {s};
  Document cuts_only;
  cuts_only.nodes = {sphere(cuts_only, 1, {}, CsgOp::Subtract), sphere(cuts_only, 1, {}, CsgOp::Intersect)};
  Document decals_only;
  decals_only.nodes = {decal(decals_only, "")};
  for (const Document* d : {&empty, &hidden, &cuts_only, &decals_only}) {
    Program p = compiled(*d);
    EXPECT_EQ(listing(p), "0: Empty");
    EXPECT_EQ(p.max_depth, 1u);
    EXPECT_EQ(p.bounds.kind, BoundsKind::Empty);
    EXPECT_TRUE(p.prim_nodes.empty());
  }
  // A visible decal still gets its record.
  EXPECT_EQ(compiled(decals_only).decals.size(), 1u);
}

TEST(Compile, LeadingCutsAreDroppedAndLaterOnesCompiled) {
  Document d;
  Node lead = sphere(d, 1, {}, CsgOp::Subtract);
  Node first = sphere(d, 1, {}, CsgOp::Inset);  // a first Inset node is a plain node
  Node later = sphere(d, 1, {}, CsgOp::Intersect);
  d.nodes = {lead, first, later};
  Program p = compiled(d);
  EXPECT_EQ(listing(p), lines({
                            "0: Bound PushDistance -> 2 threshold 0.0010070801 box (-1, -1, -1)..(1, 1, 1)",
                            "1: Prim Sphere prim 0 (1, 0, 0, 0)",
                            "2: Bound PushDistance -> 4 threshold 0.0010070801 box (-1, -1, -1)..(1, 1, 1)",
                            "3: Prim Sphere prim 1 (1, 0, 0, 0)",
                            "4: Csg Intersect Smooth k 0 bleed 1",
                        }));
  EXPECT_EQ(p.prim_nodes, (std::vector<NodeId>{first.id, later.id}));
  EXPECT_FALSE(p.node_prims.count(lead.id));
}

TEST(Compile, LaterInsetKindsTheirOwnWay) {
  Document d;
  Node prim = sphere(d, 1, {3, 0, 0}, CsgOp::Inset);  // combines as Union
  Node txt = text(d, "A", 10, 2, 0);
  txt.op = CsgOp::Inset;
  txt.array = linear(2, {5, 0, 0});
  d.components.push_back(sphere(d, 1));  // a root that is not a group: no children to apply
  Node inst = instance(d, d.components[0].id, CsgOp::Inset);
  d.nodes = {sphere(d, 1), prim, txt, inst};
  Program p = compiled(d);
  EXPECT_EQ(listing(p), lines({
                            "0: Bound PushDistance -> 2 threshold 0.0010070801 box (-1, -1, -1)..(1, 1, 1)",
                            "1: Prim Sphere prim 0 (1, 0, 0, 0)",
                            "2: Bound PushDistance -> 4 threshold 0.0010070801 box (2, -1, -1)..(4, 1, 1)",
                            "3: Prim Sphere prim 1 (1, 0, 0, 0)",
                            "4: Csg Union Smooth k 0 bleed 1",
                            "5: Nop",
                            "6: Nop",
                            "7: Nop",
                            "8: Nop",
                            "9: Conform enter scale 1",
                            "10: Conform leave",
                        }));
  EXPECT_TRUE(p.fields.empty());
}

TEST(Compile, ArrayCopiesAreGuardedAndUnited) {
  Document d;
  Node one = sphere(d, 1);
  one.array = linear(1, {5, 0, 0});
  d.nodes = {one};
  EXPECT_EQ(listing(compiled(d)), lines({
                                      "0: Bound PushDistance -> 3 threshold 0.0010070801 box (-1, -1, -1)..(1, 1, 1)",
                                      "1: Bound PushDistance -> 3 threshold 0.0010070801 box (-1, -1, -1)..(1, 1, 1)",
                                      "2: Prim Sphere prim 0 (1, 0, 0, 0)",
                                  }));
  d.nodes[0].array = linear(3, {5, 0, 0});
  Program p = compiled(d);
  EXPECT_EQ(listing(p), lines({
                            "0: Bound PushDistance -> 9 threshold 0.0010070801 box (-1, -1, -1)..(11, 1, 1)",
                            "1: Bound PushDistance -> 3 threshold 0.0010070801 box (-1, -1, -1)..(1, 1, 1)",
                            "2: Prim Sphere prim 0 (1, 0, 0, 0)",
                            "3: Bound PushDistance -> 5 threshold 0.0010070801 box (4, -1, -1)..(6, 1, 1)",
                            "4: Prim Sphere prim 1 (1, 0, 0, 0)",
                            "5: Csg Union Smooth k 0 bleed 1",
                            "6: Bound PushDistance -> 8 threshold 0.0010070801 box (9, -1, -1)..(11, 1, 1)",
                            "7: Prim Sphere prim 2 (1, 0, 0, 0)",
                            "8: Csg Union Smooth k 0 bleed 1",
                        }));
  EXPECT_EQ(p.max_depth, 2u);
  EXPECT_EQ(p.node_prims.at(one.id).end, 3u);
  // The copies sit in the node's own rotated frame.
  d.nodes[0].transform.rotation_deg = {0, 0, 90};
  d.nodes[0].array = linear(2, {5, 0, 0});
  Program turned = compiled(d);
  const Instr& copy2 = turned.code[4];
  ASSERT_EQ(copy2.op, uint32_t(Op::Prim));
  EXPECT_NEAR(copy2.v0.y * 5 + copy2.v0.w, 0.0f, 1e-5f);  // world (0, 5, 0) is copy 2's local origin
  EXPECT_NEAR(copy2.v1.y * 5 + copy2.v1.w, 0.0f, 1e-5f);
}

TEST(Compile, PlaneMakesUnionsInfiniteButNotCuts) {
  Document d;
  Node plane = new_primitive_node(d, Shape{Shape::Plane{}});
  d.nodes = {group(d, {sphere(d, 1), plane})};
  Program p = compiled(d);
  EXPECT_EQ(p.bounds.kind, BoundsKind::Infinite);
  EXPECT_EQ(p.code[0].op, uint32_t(Op::Nop));  // the group's placeholder
  EXPECT_EQ(p.code[3].op, uint32_t(Op::Nop));  // the plane's placeholder

  Node cut = new_primitive_node(d, Shape{Shape::Plane{}});
  cut.op = CsgOp::Subtract;
  d.nodes = {group(d, {sphere(d, 1), cut})};
  Program q = compiled(d);
  expect_box(q.bounds, {-1, -1, -1}, {1, 1, 1});
  EXPECT_EQ(q.code[0].op, uint32_t(Op::Bound));
}

// An intersection's distance is the larger of its operands': below the
// distance to where their boxes overlap (by up to √2 past its edges), and
// finite where they do not meet at all. Its box is the smaller operand's,
// which the distance never lies below (see CullFloor for what it keeps).
TEST(Compile, AnIntersectionKeepsTheSmallerOperandsBox) {
  Document d;
  d.nodes = {box(d, {4, 4, 4}), box(d, {2, 2, 2}, {1, 0, 0}, CsgOp::Intersect)};
  expect_box(compiled(d).bounds, {0, -1, -1}, {2, 1, 1});
  d.nodes[1].transform.translation = {10, 0, 0};
  expect_box(compiled(d).bounds, {9, -1, -1}, {11, 1, 1});
}

TEST(Compile, BlendPaddingAccumulatesDownTheTree) {
  Document d;
  Node inner = group(d, {sphere(d, 1), sphere(d, 1, {}, CsgOp::Union, 1.5f)});
  inner.modifiers.round = 0.25f;
  inner.blend = 2;
  inner.transform.scale = 2;
  d.nodes = {sphere(d, 1), inner};
  Program p = compiled(d);
  // What lies between each stand-in and the result adds up. The group: its
  // own blend, 2. Its first child: its sibling's blend 1.5 · 2 = 3, the
  // group's rounding 0.25 · 2 = 0.5, then the group's blend.
  expect_threshold(p.code[2], 2.0f);
  expect_threshold(p.code[3], 5.5f);
  EXPECT_EQ(p.code[7].op, uint32_t(Op::Csg));
  EXPECT_EQ(p.code[7].v0.x, 3.0f);  // the blend radius in world millimetres
}

// A shell folds the inside over: a cut's stand-in, which changes values
// only deep inside the group, comes out that much less the shell's thickness
// outside it. The body the cut is made from changes only what lies outside,
// which the shell leaves as it is; rounding takes both nearer.
TEST(Compile, AShellCarriesACutsStandInOutThroughItsThickness) {
  struct Case {
    float shell, round, cut_blend;
    float body, cut;  // paddings
  };
  const Case cases[] = {
      {0.0f, 0.0f, 1.0f, 0.0f, 1.0f},
      {2.0f, 0.0f, 1.0f, 0.0f, 3.0f},
      {2.0f, 0.5f, 0.0f, 0.5f, 2.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shell);
    Document d;
    Node g = group(d, {box(d, {20, 20, 10}), sphere(d, 3, {0, 0, 5}, CsgOp::Subtract, c.cut_blend)});
    g.modifiers.shell = c.shell;
    g.modifiers.round = c.round;
    d.nodes = {g};
    Program p = compiled(d);
    ASSERT_EQ(p.code[1].op, uint32_t(Op::Bound));
    ASSERT_EQ(p.code[3].a, uint32_t(BoundMode::PushBig));
    expect_threshold(p.code[1], c.body);
    expect_threshold(p.code[3], c.cut);
  }
}

TEST(Compile, InstancesMapPrimsToTheirOwnInstanceAndFirstWins) {
  Document d;
  Node part = sphere(d, 1);
  NodeId part_id = part.id;
  Node root = group(d, {part});
  NodeId comp = root.id;
  d.components.push_back(root);
  Node first = instance(d, comp);
  first.transform.translation = {10, 0, 0};
  Node second = instance(d, comp);
  second.transform.translation = {-10, 0, 0};
  d.nodes = {first, second};
  Program p = compiled(d);
  EXPECT_EQ(p.prim_nodes, (std::vector<NodeId>{first.id, second.id}));
  EXPECT_EQ(p.node_prims.at(part_id).start, 0u);
  EXPECT_EQ(p.node_prims.at(part_id).end, 1u);
  expect_box(p.node_bounds.at(part_id), {9, -1, -1}, {11, 1, 1});
  EXPECT_EQ(p.node_prims.at(second.id).start, 1u);
  expect_box(p.bounds, {-11, -1, -1}, {11, 1, 1});
}

TEST(Compile, InstanceCycleStopsAfterSeventeenLevels) {
  Document d;
  Node root = group(d, {});
  NodeId comp = root.id;
  root.children()->push_back(sphere(d, 1));
  root.children()->push_back(instance(d, comp));
  d.components.push_back(root);
  Node top = instance(d, comp);
  d.nodes = {top};
  Program p = compiled(d);
  EXPECT_EQ(count_op(p, Op::Prim), 17u);
  EXPECT_EQ(count_op(p, Op::Empty), 1u);
  EXPECT_EQ(p.max_depth, 18u);
  EXPECT_TRUE(std::all_of(p.prim_nodes.begin(), p.prim_nodes.end(), [&](NodeId n) { return n == top.id; }));

  Document missing;
  missing.nodes = {instance(missing, 999)};
  EXPECT_EQ(listing(compiled(missing)), "0: Nop\n1: Empty");
}

// nest(n) needs n stack slots: each level holds a sphere and then the next level.
Node nest(Document& d, int n) {
  if (n == 1) return sphere(d, 1);
  return group(d, {sphere(d, 1), nest(d, n - 1)});
}

TEST(Compile, StackDepthLimit) {
  Document ok;
  ok.nodes = {nest(ok, 24)};
  auto fits = compile_document(ok);
  ASSERT_TRUE(fits.ok());
  EXPECT_EQ(fits->max_depth, 24u);

  Document deep;
  deep.nodes = {nest(deep, 25)};
  auto r = compile_document(deep);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, CompileError::Kind::TooDeep);
  EXPECT_EQ(r.error().count, 25u);
  EXPECT_EQ(r.error().message(), "scene nesting too deep (25 stack slots, max 24)");
}

TEST(Compile, NestedInsetInsideConformBlockCombinesAsUnion) {
  Document d;
  Node inner_inset = group(d, {sphere(d, 1, {}, CsgOp::Subtract)}, CsgOp::Inset);
  Node inner = group(d, {box(d, {4, 4, 4}), inner_inset});
  Node outer = group(d, {inner}, CsgOp::Inset);
  d.nodes = {box(d, {20, 20, 10}), outer};
  Program p = compiled(d);
  EXPECT_EQ(count_op(p, Op::Conform), 2u);  // one enter, one leave: no block inside the block
  EXPECT_EQ(p.max_depth, 3u);
}

TEST(Compile, InvariantsHoldOnTheDefaultScene) {
  Program p = compiled(default_scene());
  EXPECT_EQ(p.max_depth, 2u);
  EXPECT_EQ(p.code.size(), 9u);
  for (size_t i = 0; i < p.code.size(); ++i) {
    const Instr& ins = p.code[i];
    if (ins.op == uint32_t(Op::Bound)) {
      EXPECT_GT(ins.b, i);
      EXPECT_LE(ins.b, p.code.size());
    }
    if (ins.op == uint32_t(Op::Prim) || ins.op == uint32_t(Op::Field)) {
      EXPECT_LT(ins.b, p.prim_nodes.size());
    }
  }
}

}  // namespace
}  // namespace kvx
