#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include <glm/geometric.hpp>

#include "base/numeric.h"
#include "eval/eval.h"
#include "program_builder.h"

namespace kvx {
namespace {

using namespace test;

const Look kRed{{1, 0, 0}, {0.1f, 0.2f, 0.3f, 0.4f}, {0.5f, 0.6f, 0.7f, 0.8f}};
const Look kBlue{{0, 0, 1}, {0.9f, 0.8f, 0.7f, 0.6f}, {0.4f, 0.3f, 0.2f, 0.1f}};

void expect_empty_hit(const Hit& h) {
  EXPECT_EQ(h.d, 1.0e9f);
  EXPECT_EQ(h.col, glm::vec3(0, 0, 0));
  EXPECT_EQ(h.mat, glm::vec4(0, 0.45f, 0, 0));
  EXPECT_EQ(h.coat, glm::vec4(0, 0, 0.08f, 0));
  EXPECT_EQ(h.prim, NO_PRIM);
}

void expect_look(const Hit& h, const Look& look, uint32_t prim) {
  EXPECT_EQ(h.col, look.col);
  EXPECT_EQ(h.mat, glm::vec4(look.mat.x, look.mat.y, look.mat.z, look.mat.w));
  EXPECT_EQ(h.coat, glm::vec4(look.coat.x, look.coat.y, look.coat.z, look.coat.w));
  EXPECT_EQ(h.prim, prim);
}

bool same_bits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

void expect_same_hit(const Hit& a, const Hit& b) {
  EXPECT_TRUE(same_bits(a.d, b.d)) << a.d << " vs " << b.d;
  EXPECT_EQ(a.col, b.col);
  EXPECT_EQ(a.mat, b.mat);
  EXPECT_EQ(a.coat, b.coat);
  EXPECT_EQ(a.prim, b.prim);
}

TEST(Interpreter, NothingOnTheStackGivesTheEmptyHit) {
  expect_empty_hit(eval_floor(program_of({}), {1, 2, 3}, 0));
  expect_empty_hit(eval_floor(program_of({raw_op(0), raw_op(9)}), {0, 0, 0}, 0));
  expect_empty_hit(eval_floor(program_of({empty()}), {0, 0, 0}, 0));
  EXPECT_EQ(eval_distance(program_of({}), {1, 2, 3}, 0), BIG);
}

TEST(Interpreter, SphereDistanceAndAttributes) {
  Program p = program_of({sphere(1, {0, 0, 0}, 0, kRed)});
  Hit h = eval_floor(p, {2, 0, 0}, 0);
  EXPECT_EQ(h.d, 1.0f);
  expect_look(h, kRed, 0);

  // A placed, rotated and scaled primitive: local distances times the scale.
  Program q = program_of({prim(0, {5, 0, 0, 0}, place({10, 0, 0}, {30, 40, 50}, 2), 7, kRed, 0, 2)});
  EXPECT_NEAR(eval_floor(q, {10, 0, 0}, 0).d, -10.0f, 1e-4f);
  EXPECT_NEAR(eval_floor(q, {10, 0, 13}, 0).d, 3.0f, 1e-4f);
  EXPECT_EQ(eval_floor(q, {10, 0, 13}, 0).prim, 7u);
}

// Two planes whose distances at the origin are A = 1 (below) and B = 3 (top).
struct CsgCase {
  const char* name;
  Instr op;
  float d;
  bool lower_prim;  // prim (and, with a sharp result, the look) of A
};

TEST(Interpreter, CsgTable) {
  const float h = SQRT_HALF;
  const CsgCase cases[] = {
      {"sharp union", csg(0), 1.0f, true},
      {"smooth union", csg(0, 4), 0.75f, true},           // t = 0.75
      {"chamfer union", csg(0, 4, 1), 0.0f, true},        // (1 − 4 + 3)·√½
      {"far smooth union is sharp", csg(0, 2), 1.0f, true},
      {"sharp subtract", csg(1), 1.0f, true},
      {"smooth subtract", csg(1, 6), -0.5f + 5.0f / 6.0f + 5.0f / 6.0f, true},
      {"chamfer subtract", csg(1, 6, 1), (1.0f + 6.0f - 3.0f) * h, true},
      {"sharp intersect", csg(2), 3.0f, false},
      {"smooth intersect", csg(2, 4), 3.25f, false},       // t = 0.25
      {"chamfer intersect", csg(2, 4, 1), (1.0f + 4.0f + 3.0f) * h, false},
      {"a = 5 is intersect", csg(5, 4), 3.25f, false},
      {"blend mode 3 is smooth", csg(0, 4, 3), 0.75f, true},
      {"negative radius is sharp", csg(0, -4), 1.0f, true},
  };
  for (const CsgCase& c : cases) {
    SCOPED_TRACE(c.name);
    Program p = program_of({plane_at(-1, 10, kRed), plane_at(-3, 20, kBlue), c.op});
    Hit hit = eval_floor(p, {0, 0, 0}, 0);
    EXPECT_NEAR(hit.d, c.d, 1e-6f);
    EXPECT_EQ(hit.prim, c.lower_prim ? 10u : 20u);
    EXPECT_TRUE(same_bits(hit.d, eval_distance(p, {0, 0, 0}, 0)));
  }
}

// The blends are evaluated in the order in which they are written, so that
// the GPU program, written from the same formulas, gives the same bits:
// 0.5 + (0.5·(B − A))/k, then B·(1 − t) + A·t − (k·t)·(1 − t), and so on.
TEST(Interpreter, SmoothBlendsKeepTheirOrderOfArithmetic) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> dist(-3.0f, 3.0f), radius(0.01f, 4.0f), unit(0.0f, 1.0f);
  const Look white{{1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}};
  const Look black{{0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}};
  int blended = 0;
  for (int i = 0; i < 3000; ++i) {
    const float a = dist(rng), b = dist(rng), k = radius(rng), bleed = unit(rng);
    const uint32_t op = i % 3;
    const bool chamfer = i % 2 == 1;
    SCOPED_TRACE(testing::Message() << "op " << op << " a " << a << " b " << b << " k " << k << " bleed " << bleed);
    // A (white) has distance a at the origin, B (black) distance b.
    Program p = program_of({plane_at(-a, 1, white), plane_above(b, 2, black), csg(op, k, chamfer ? 1 : 0, false, bleed)});
    const Hit h = eval_floor(p, {0, 0, 0}, 0);
    const float kb = k * bleed;
    float d = 0, tc = 0;
    if (op == 0) {
      if (std::fabs(b - a) >= k) continue;
      const float t = clampf(0.5f + 0.5f * (b - a) / k, 0.0f, 1.0f);
      d = chamfer ? std::fmin(std::fmin(a, b), (a - k + b) * SQRT_HALF) : b * (1.0f - t) + a * t - k * t * (1.0f - t);
      tc = kb > 0.00001f ? clampf(0.5f + 0.5f * (b - a) / kb, 0.0f, 1.0f) : (a <= b ? 1.0f : 0.0f);
    } else {
      const float e = op == 1 ? -b : b;
      if (std::fabs(e - a) >= k) continue;
      const float t = clampf(0.5f - 0.5f * (e - a) / k, 0.0f, 1.0f);
      d = chamfer ? std::fmax(std::fmax(a, e), (a + k + e) * SQRT_HALF) : e * (1.0f - t) + a * t + k * t * (1.0f - t);
      tc = kb > 0.00001f ? clampf(0.5f - 0.5f * (e - a) / kb, 0.0f, 1.0f) : (a >= e ? 1.0f : 0.0f);
    }
    ++blended;
    EXPECT_TRUE(same_bits(h.d, d)) << h.d << " vs " << d;
    // White · tc + black · (1 − tc): every attribute lane carries tc.
    EXPECT_TRUE(same_bits(h.col.x, tc)) << h.col.x << " vs " << tc;
    EXPECT_TRUE(same_bits(h.coat.w, tc));
  }
  EXPECT_GT(blended, 1000);
}

TEST(Interpreter, TiesKeepTheLowerEntry) {
  // Equal distances: a sharp union keeps A whole; a smooth union of k = 4
  // gives d − 1 and A's prim, with the attributes mixed half and half.
  Program sharp = program_of({sphere(1, {0, 0, 0}, 1, kRed), sphere(1, {0, 0, 0}, 2, kBlue), csg(0)});
  Hit h = eval_floor(sharp, {3, 0, 0}, 0);
  EXPECT_EQ(h.d, 2.0f);
  expect_look(h, kRed, 1);

  Program smooth = program_of({sphere(1, {0, 0, 0}, 1, kRed), sphere(1, {0, 0, 0}, 2, kBlue), csg(0, 4)});
  h = eval_floor(smooth, {3, 0, 0}, 0);
  EXPECT_EQ(h.d, 1.0f);
  EXPECT_EQ(h.prim, 1u);
  EXPECT_EQ(h.col, glm::vec3(0.5f, 0, 0.5f));

  // Subtract and intersect ties keep A too.
  for (uint32_t op : {1u, 2u}) {
    // B's distance at the origin is −2 for subtract, 2 for intersect.
    Program p = program_of({plane_at(-2, 1, kRed), plane_above(op == 1 ? -2.0f : 2.0f, 2, kBlue), csg(op)});
    Hit t = eval_floor(p, {0, 0, 0}, 0);
    EXPECT_EQ(t.d, 2.0f);
    expect_look(t, kRed, 1);
  }
}

TEST(Interpreter, ColourBleedNarrowsOnlyTheColourSeam) {
  // A: solid below z = 0; B: solid above z = 0 (distance −z): equal at z = 0.
  const Instr b = plane_above(0, 2, kBlue);
  for (float bleed : {0.0f, 1.0f}) {
    SCOPED_TRACE(bleed);
    Program p = program_of({plane_at(0, 1, kRed), b, csg(2, 4, 0, false, bleed)});
    Hit below = eval_floor(p, {0, 0, -0.01f}, 0);
    Hit above = eval_floor(p, {0, 0, 0.01f}, 0);
    // The distance blends smoothly whatever the bleed.
    EXPECT_NEAR(below.d, above.d, 1e-6f);
    EXPECT_NEAR(eval_floor(p, {0, 0, 0}, 0).d, 1.0f, 1e-6f);
    if (bleed == 0) {
      EXPECT_EQ(below.col, kBlue.col);  // intersect: the larger distance's side
      EXPECT_EQ(above.col, kRed.col);
    } else {
      EXPECT_NEAR(below.col.z, 0.5f, 0.01f);
      EXPECT_NEAR(above.col.x, 0.5f, 0.01f);
    }
  }
}

TEST(Interpreter, KeepHostColourInsideThePocket) {
  // Host: big sphere; tool: small sphere subtracted at its surface.
  for (float k : {0.0f, 4.0f}) {  // sharp, and smooth at the probe point
    SCOPED_TRACE(k);
    Program keep = program_of({sphere(10, {0, 0, 0}, 1, kRed), sphere(3, {10, 0, 0}, 2, kBlue), csg(1, k, 0, true)});
    Program plain = program_of({sphere(10, {0, 0, 0}, 1, kRed), sphere(3, {10, 0, 0}, 2, kBlue), csg(1, k, 0, false)});
    const glm::vec3 pocket{7.2f, 0, 0};  // on the pocket wall side, carved by the tool
    Hit hk = eval_floor(keep, pocket, 0);
    Hit hp = eval_floor(plain, pocket, 0);
    EXPECT_TRUE(same_bits(hk.d, hp.d));
    expect_look(hk, kRed, 1);
    EXPECT_EQ(hp.prim, 2u);
    EXPECT_NE(hp.col, kRed.col);
  }
}

TEST(Interpreter, ModifyRoundsAndShells) {
  Program rounded = program_of({sphere(2), modify(0.5f, 0)});
  EXPECT_EQ(eval_floor(rounded, {4, 0, 0}, 0).d, 1.5f);
  Program shelled = program_of({sphere(2), modify(0, 1)});
  EXPECT_EQ(eval_floor(shelled, {4, 0, 0}, 0).d, 2.0f);   // |2 + 0.5| − 0.5
  EXPECT_EQ(eval_floor(shelled, {1, 0, 0}, 0).d, 0.0f);   // the inner wall
  EXPECT_EQ(eval_floor(shelled, {0, 0, 0}, 0).d, 1.0f);   // hollow inside
  Program both = program_of({sphere(2, {0, 0, 0}, 3, kRed), modify(1, 1)});
  Hit h = eval_floor(both, {0, 0, 0}, 0);
  EXPECT_EQ(h.d, 2.0f);  // |−3 + 0.5| − 0.5
  expect_look(h, kRed, 3);
}

TEST(Interpreter, BoundCullsOnlyBeyondThresholdAndFloor) {
  // A box of half size 1 at x = 6: 5 mm from the origin.
  const auto code = [](uint32_t mode) {
    return std::vector<Instr>{bound(mode, 2, {6, 0, 0}, {1, 1, 1}), sphere(1, {6, 0, 0}, 4, kRed)};
  };
  Hit culled = eval_floor(program_of(code(0)), {0, 0, 0}, 0);
  EXPECT_EQ(culled.d, 5.0f);
  EXPECT_EQ(culled.prim, NO_PRIM);
  EXPECT_EQ(culled.col, glm::vec3(0));

  Hit kept = eval_floor(program_of(code(0)), {0, 0, 0}, 10);
  EXPECT_EQ(kept.d, 5.0f);
  EXPECT_EQ(kept.prim, 4u);

  expect_empty_hit(eval_floor(program_of(code(1)), {0, 0, 0}, 0));
  EXPECT_EQ(eval_floor(program_of(code(7)), {0, 0, 0}, 0).d, 5.0f);  // unknown mode pushes the distance

  // The threshold also keeps a block alive.
  Program wide = program_of({bound(0, 2, {6, 0, 0}, {1, 1, 1}, 5.5f), sphere(1, {6, 0, 0}, 4)});
  EXPECT_EQ(eval_floor(wide, {0, 0, 0}, 0).prim, 4u);
}

TEST(Interpreter, ClampTopOnlyLowers) {
  // Host plane far below; a culled ClampTop block 5 mm away.
  const auto code = [](float host_h) {
    return std::vector<Instr>{plane_at(host_h, 1, kRed), bound(2, 4, {6, 0, 0}, {1, 1, 1}), sphere(0.5f, {6, 0, 0}, 2),
                              csg(0)};
  };
  Hit lowered = eval_floor(program_of(code(-100)), {0, 0, 0}, 0);
  EXPECT_EQ(lowered.d, 5.0f);  // the box distance
  expect_look(lowered, kRed, 1);
  EXPECT_EQ(eval_floor(program_of(code(-2)), {0, 0, 0}, 0).d, 2.0f);  // never raised

  // On an empty stack it only jumps: what follows the block still runs.
  Program only = program_of({bound(2, 2, {6, 0, 0}, {1, 1, 1}), sphere(1, {6, 0, 0}), sphere(1, {0, 0, 3}, 9)});
  Hit h = eval_floor(only, {0, 0, 0}, 0);
  EXPECT_EQ(h.d, 2.0f);
  EXPECT_EQ(h.prim, 9u);
}

TEST(Interpreter, ClampTopIsTestedAtTheConformFactor) {
  // A conform block's distances come at 0.7 of the frame's: its box stands
  // in for it only where 0.7 × the box distance is beyond threshold and
  // floor, and clamps the top to the box distance, which bounds the
  // children's surfaces (so steps near a block are no shorter than before).
  const std::vector<Instr> code{plane_at(-100, 1, kRed), bound(2, 4, {6, 0, 0}, {1, 1, 1}, 1), sphere(0.5f, {6, 0, 0}, 2),
                                csg(0)};
  const Program p = program_of(code);
  const Hit culled = eval_floor(p, {0, 0, 0}, 0);  // 5 mm from the box
  EXPECT_EQ(culled.d, 5.0f);
  expect_look(culled, kRed, 1);
  EXPECT_EQ(eval_distance(p, {0, 0, 0}, 3.4f), 5.0f);
  EXPECT_EQ(eval_floor(p, {0, 0, 0}, 3.6f).prim, 2u);  // 3.5 is within the floor: the block runs
  EXPECT_EQ(eval_floor(p, {3.6f, 0, 0}, 0).prim, 2u);  // 1.4 from the box: 0.98 within the threshold
}

// A map over the frame's plane from (-10, -10) to (10, 10) of a plane
// surface through (0, 0, n.s) that leans n.a from the frame's columns, rising
// along x, with the same bends and edge everywhere.
ConformMapSpec even_map(const ConformMapNode& n) {
  ConformMapSpec m;
  m.lo = {-10, -10};
  m.hi = {10, 10};
  const float g = std::sqrt(1.0f / (n.a * n.a) - 1.0f);
  for (int k = 0; k < 4; ++k) {
    const float x = k % 2 ? 10.0f : -10.0f;
    m.nodes.push_back({n.s + g * x, g, 0, n.ku, n.kd, n.edge});
  }
  return m;
}

// A bead of radius 1 at height 0 in a block placed by the map `m`, on a host
// solid below z = `host`.
Program bead_on(const ConformMapSpec& m, float host) {
  Program p;
  const uint32_t at = add_conform_map(p, m);
  p.code = {plane_at(host, 1, kRed), conform_enter(Affine::identity(), 1, at, m), sphere(1, {0, 0, 0}, 2, kBlue),
            csg(0), conform_leave()};
  p.max_depth = STACK_SIZE;
  return p;
}

TEST(Interpreter, ConformStandsOnItsMapOfTheHostsSurface) {
  // The surface 2 below the frame's plane: the bead sits there, whatever the
  // host's distance says, its distances at the conform factor.
  const Program low = bead_on(even_map({-2, 1, 0, 0, -BIG}), -2);
  EXPECT_EQ(eval_floor(low, {0, 0, -2}, 0).prim, 2u);
  EXPECT_NEAR(eval_distance(low, {0, 0, -1.5f}, 0), 0.7f * -0.5f, 1e-6f);
  EXPECT_NEAR(eval_distance(low, {0, 0, 0}, 0), 0.7f * 1, 1e-6f);
  // A surface tilted 60° from the column: a point w above it on the column
  // stands w / 2 above it along the normal.
  const Program tilted = bead_on(even_map({-2, 0.5f, 0, 0, -BIG}), -2);
  EXPECT_LT(eval_distance(tilted, {0, 0, -0.1f}, 0), 0.0f);
  EXPECT_GT(eval_distance(tilted, {0, 0, 0.1f}, 0), 0.0f);
  // Bent as a circle of curvature k: (2aw + kw²) / (1 + √(1 + 2akw + k²w²)).
  const float a = 0.6f, k = 0.2f, w = 1.5f;
  const float t = (2 * a * w + k * w * w) / (1 + std::sqrt(1 + 2 * a * k * w + k * k * w * w));
  EXPECT_NEAR(eval_distance(bead_on(even_map({-2, a, k, 0, -BIG}), -2), {0, 0, -2 + w}, 0), 0.7f * (t - 1), 1e-5f);
  // Straight along the normal the bend changes nothing.
  EXPECT_NEAR(eval_distance(bead_on(even_map({-2, 1, k, k, -BIG}), -2), {0, 0, -0.5f}, 0), 0.7f * 0.5f, 1e-6f);
  // Toward the centre of a tight circle the height goes on falling, past the
  // circle's turn at the slope a: the bead comes back nowhere below.
  const Program tight = bead_on(even_map({-2, 0.5f, 0, 0.5f, -BIG}), -40);
  float last = -BIG;
  for (float z = -2; z >= -12; z -= 0.25f) {
    const float d = eval_distance(tight, {0, 0, z}, 0);
    EXPECT_GT(d, last) << z;
    last = d;
  }
  // Where the children end (their edge's distance is positive), nothing of
  // them stands: each of their distances is at least that, at the factor.
  const Program ended = bead_on(even_map({-2, 1, 0, 0, 3}), -40);
  EXPECT_NEAR(eval_distance(ended, {0, 0, -2}, 0), 0.7f * 3, 1e-5f);
}

TEST(Interpreter, ConformBeyondItsBandGoesOnTowardThePlainPoint) {
  // Over a surface 1 below the frame's plane, tilted 60°: within the band
  // the map places the bead; above it the height goes on at a slope of 1
  // from the band's top, but never past the frame's own height, and below it
  // the other way round. So the bead's distance rises away from the band on
  // every column, and nowhere is more than the plain point's.
  ConformMapSpec m = even_map({-1, 0.5f, 0, 0, -BIG});
  m.band_lo = -8;
  m.band_hi = 2;
  const Program p = bead_on(m, -40);
  const float top = 0.5f * (2 + 1), bottom = 0.5f * (-8 + 1);  // the heights at the band's ends
  EXPECT_NEAR(eval_distance(p, {0, 0, 2}, 0), 0.7f * (top - 1), 1e-5f);
  EXPECT_NEAR(eval_distance(p, {0, 0, 4}, 0), 0.7f * (top + 2 - 1), 1e-5f);
  EXPECT_NEAR(eval_distance(p, {0, 0, -10}, 0), 0.7f * (2 - bottom - 1), 1e-5f);
  // Over a surface 4 below, the plain point above the band is nearer.
  m.nodes = even_map({-4, 0.5f, 0, 0, -BIG}).nodes;
  EXPECT_NEAR(eval_distance(bead_on(m, -40), {0, 0, 3}, 0), 0.7f * (3 - 1), 1e-5f);
}

TEST(Interpreter, JumpsThatDoNotGoForwardEndTheRun) {
  const uint32_t targets[] = {3, 100, std::numeric_limits<uint32_t>::max(), 0, 1};
  for (uint32_t target : targets) {
    SCOPED_TRACE(target);
    Program p = program_of({sphere(1, {0, 0, 9}, 5), bound(0, target, {6, 0, 0}, {1, 1, 1}), sphere(1, {0, 0, 0}, 6)});
    Hit h = eval_floor(p, {0, 0, 0}, 0);
    EXPECT_EQ(h.d, 5.0f);  // the culled box's distance is on top, the run ended there
    EXPECT_EQ(eval_distance(p, {0, 0, 0}, 0), 5.0f);
  }
}

TEST(Interpreter, ConformWithoutAMapPlacesPlainNodes) {
  // Host: solid below z = 0. Without a map the children stand in the
  // block's frame (scale 2): a ball of radius 1 there is one of radius 2,
  // its distances × 2, true.
  Program p = program_of({plane_at(0, 1, kRed), conform_enter(place({0, 0, 0}, {0, 0, 0}, 2), 2),
                          sphere(1, {0, 0, 0}, 2, kBlue), csg(1), conform_leave()});
  // At (0, 0, 1): the tool's distance there (-0.5 · 2) ties the host's 1.
  EXPECT_NEAR(eval_floor(p, {0, 0, 1}, 0).d, 1.0f, 1e-6f);
  Hit h = eval_floor(p, {0, 0, -1.5f}, 0);
  EXPECT_NEAR(h.d, 0.5f, 1e-6f);
  EXPECT_EQ(h.prim, 2u);

  // After the leave, world space again.
  Program after = program_of({plane_at(0), conform_enter(Affine::translate({50, 0, 0}), 3), conform_leave(2),
                              sphere(1, {0, 0, 0}, 3), csg(0)});
  EXPECT_EQ(eval_floor(after, {0, 0, 3}, 0).d, 2.0f);

  // Enter on an empty stack acts as a leave.
  Program empty_enter =
      program_of({conform_enter(Affine::translate({50, 0, 0}), 3), sphere(1, {0, 0, 0}, 3)});
  EXPECT_EQ(eval_floor(empty_enter, {2, 0, 0}, 0).d, 1.0f);
}

TEST(Interpreter, ConformScalesTheFloorIntoItsFrame) {
  // A block of scale 2 whose children stand as plain nodes: distances come
  // back × 2, so the floor is divided by 2 inside. At (0, 0, 20) the frame's
  // point is (0, 0, 10); the block's box lies 6 away in the frame, its
  // sphere 12 away in the world.
  const auto code = std::vector<Instr>{plane_at(0, 1), conform_enter(place({0, 0, 0}, {0, 0, 0}, 2), 2),
                                       bound(0, 4, {7, 0, 10}, {1, 1, 1}), sphere(1, {7, 0, 10}, 5), csg(0),
                                       conform_leave()};
  Program p = program_of(code);
  Hit culled = eval_floor(p, {0, 0, 20}, 11);  // 11 / 2 = 5.5 < 6
  EXPECT_NEAR(culled.d, 12.0f, 1e-5f);
  EXPECT_EQ(culled.prim, NO_PRIM);
  Hit kept = eval_floor(p, {0, 0, 20}, 13);  // 13 / 2 > 6
  EXPECT_NEAR(kept.d, 12.0f, 1e-5f);
  EXPECT_EQ(kept.prim, 5u);
  // Over a map they come back × 0.7, and the floor is divided by 0.7: over
  // a surface 1 below the frame's plane the frame point (4, 0, 10) stands
  // 11 above it, 6 from the box.
  Program q;
  const ConformMapSpec m = even_map({-1, 1, 0, 0, -BIG});
  const uint32_t at = add_conform_map(q, m);
  q.code = {plane_at(-1, 1), conform_enter(Affine::identity(), 1, at, m), bound(0, 4, {4, 0, 4}, {1, 1, 1}),
            sphere(1, {4, 0, 4}, 5), csg(0), conform_leave()};
  q.max_depth = STACK_SIZE;
  const Hit far = eval_floor(q, {4, 0, 10}, 0.98f * 0.7f * 6);
  EXPECT_EQ(far.prim, NO_PRIM);
  EXPECT_NEAR(far.d, 0.7f * 6, 1e-5f);
  const Hit near = eval_floor(q, {4, 0, 10}, 1.02f * 0.7f * 6);
  EXPECT_EQ(near.prim, 5u);
  EXPECT_NEAR(near.d, 0.7f * 6, 1e-5f);
}

TEST(Interpreter, NoOpOpcodesChangeNothing) {
  const std::vector<Instr> base{sphere(1, {0, 0, 0}, 1, kRed), sphere(2, {3, 0, 0}, 2, kBlue), csg(0, 1.5f)};
  Program ref = program_of(base);
  for (uint32_t op : {0u, 8u, 9u, 200u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(op);
    Instr junk = sphere(1, {0, 0, 0}, 99, kRed);  // operands that would matter if it ran
    junk.op = op;
    std::vector<Instr> code = base;
    code.insert(code.begin() + 1, junk);
    code.insert(code.begin(), junk);
    code.push_back(junk);
    Program p = program_of(code);
    for (glm::vec3 at : {glm::vec3(0.5f, 0, 0), glm::vec3(2, 1, 0), glm::vec3(9, 9, 9)}) {
      expect_same_hit(eval_floor(p, at, 0), eval_floor(ref, at, 0));
    }
  }
}

TEST(Interpreter, MalformedStackUseNeverEscapesTheStack) {
  // Pops from too few entries are skipped.
  Program lone_csg = program_of({csg(0, 1), modify(1, 1), sphere(1, {0, 0, 0}, 4), csg(1), csg(2, 3)});
  Hit h = eval_floor(lone_csg, {3, 0, 0}, 0);
  EXPECT_EQ(h.d, 2.0f);
  EXPECT_EQ(h.prim, 4u);

  // 40 pushes: the ones beyond the 25 slots are dropped, then 24 unions fold
  // the stack down to one entry.
  std::vector<Instr> code;
  for (uint32_t i = 0; i < 40; ++i) code.push_back(sphere(1, {static_cast<float>(i), 0, 0}, i));
  for (int i = 0; i < 30; ++i) code.push_back(csg(0));
  Program deep = program_of(code);
  Hit d = eval_floor(deep, {30, 0, 0}, 0);
  EXPECT_EQ(d.d, 5.0f);  // nearest kept sphere is number 24
  EXPECT_EQ(d.prim, 24u);
  EXPECT_EQ(eval_distance(deep, {30, 0, 0}, 0), 5.0f);
}

TEST(Interpreter, NotANumberNeverCrashesAndAgrees) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  Program p = program_of({sphere(nan), sphere(1), csg(0, nan, 0, false, nan), prim(9, {0, 0, 0, 0}), csg(1, inf),
                          bound(0, 7, {nan, 0, 0}, {1, 1, 1}, nan), modify(nan, nan), conform_enter(Affine::identity(), nan),
                          sphere(inf), csg(2, 1), conform_leave()});
  for (glm::vec3 at : {glm::vec3(0), glm::vec3(nan, 0, 0), glm::vec3(inf, -inf, 1)}) {
    Hit h = eval_floor(p, at, nan);
    float d = eval_distance(p, at, nan);
    EXPECT_TRUE(same_bits(h.d, d));
  }
}

// ---- fields ----

TEST(Fields, BilinearSampleBottomRowFirst) {
  Program p;
  const uint32_t o = add_field(p, 2, 2, {0, 1, 2, 3});  // bottom row 0 1, top row 2 3
  const float* f = p.fields.data();
  const size_t n = p.fields.size();
  EXPECT_EQ(sample_field(f, n, o, 0, 0), 0.0f);
  EXPECT_EQ(sample_field(f, n, o, 1, 0), 1.0f);
  EXPECT_EQ(sample_field(f, n, o, 0, 1), 2.0f);
  EXPECT_EQ(sample_field(f, n, o, 1, 1), 3.0f);
  EXPECT_EQ(sample_field(f, n, o, 0.5f, 0.5f), 1.5f);
  EXPECT_EQ(sample_field(f, n, o, -5, 7), 2.0f);  // clamped into the field
}

TEST(Fields, EmptyOrOutOfRangeFieldsSampleZero) {
  struct Case {
    const char* name;
    std::vector<float> pool;
    uint32_t offset;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {
      {"w 0", {0, 2, 5, 5}, 0},
      {"h 0", {2, 0, 5, 5}, 0},
      {"negative size", {-2, 2, 5, 5, 5, 5}, 0},
      {"NaN size", {nan, 1, 5}, 0},
      {"offset past the end", {1, 1, 5}, 3},
      {"offset at the last entry", {1, 1, 5}, 2},
      {"huge offset", {1, 1, 5}, 0xFFFFFFFFu},
      {"samples run past the end", {3, 3, 5, 5, 5, 5, 5, 5, 5, 5}, 0},
      {"huge size", {4e9f, 4e9f, 5}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (float u : {0.0f, 0.3f, 1.0f}) EXPECT_EQ(sample_field(c.pool.data(), c.pool.size(), c.offset, u, 0.7f), 0.0f);
  }
}

TEST(Fields, TextAndReliefDistances) {
  Program p;
  // A text field with a flat inside value of −0.5 (in units of the height).
  const uint32_t text = add_field(p, 2, 2, {-0.5f, -0.5f, -0.5f, -0.5f});
  // Width 20, height 10, depth 4, bevel 0.
  p.code = {field(0, text, {20, 10, 4, 0}, Affine::identity(), 3, kRed)};
  p.bounds = Bounds::infinite();
  Hit h = eval_floor(p, {0, 0, 0}, 0);
  EXPECT_EQ(h.d, -2.0f);  // the z faces at ±2 are nearer than the field's −5
  expect_look(h, kRed, 3);
  EXPECT_EQ(eval_floor(p, {0, 0, 5}, 0).d, 3.0f);
  EXPECT_EQ(eval_floor(p, {13, 0, 0}, 0).d, 3.0f);  // outside the plate: its rectangle

  // A relief of constant height 1 (white), depth 2 and base 1, 10 × 10 mm.
  Program r;
  const uint32_t relief = add_field(r, 1, 1, {1});
  r.code = {field(1, relief, {10, 10, 2, 1})};
  r.bounds = Bounds::infinite();
  EXPECT_NEAR(eval_floor(r, {0, 0, 2.5f}, 0).d, 0.5f, 1e-6f);  // the plate's box, above (0.5 − 0) · 0.45
  EXPECT_EQ(eval_floor(r, {0, 0, -3}, 0).d, 2.0f);             // below the base
  EXPECT_EQ(eval_floor(r, {8, 0, 0}, 0).d, 3.0f);              // beside the plate
  EXPECT_NEAR(eval_floor(r, {8, 8, 4}, 0).d, std::sqrt(22.0f), 1e-6f);  // off its corner: the box, not the sides' 3

  // The same instructions over an empty field: the plate sits at height 0.
  // Within the plate's box the slope is taken at 0.45; above it, never less
  // than the distance to the box.
  Program flat = r;
  flat.fields[0] = 0;
  EXPECT_NEAR(eval_floor(flat, {0, 0, 1.5f}, 0).d, 0.675f, 1e-6f);
  EXPECT_NEAR(eval_floor(flat, {0, 0, 6}, 0).d, 4.0f, 1e-6f);  // not 6 · 0.45
}

}  // namespace
}  // namespace kvx
