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

TEST(Interpreter, ConformFollowsTheHostOnlyOnTheSideItStandsOn) {
  // Host: a plate 10 thick under z = 0. The block cuts a ball of radius 3 at
  // depth 4 under the frame on the top face. In the plate's lower half the
  // host distance measures to the bottom face, where the ball would come
  // back mirrored; there the frame's depth places it.
  const auto code = [](float fold) {
    return std::vector<Instr>{plane_at(0, 1, kRed), plane_above(-10, 1, kRed), csg(2),
                              conform_enter(Affine::identity(), 1, 0, fold), bound(1, 6, {0, 0, -4}, {3, 3, 3}),
                              sphere(3, {0, 0, -4}, 2, kBlue), csg(1), conform_leave()};
  };
  const Program sided = program_of(code(0.1f)), everywhere = program_of(code(std::numeric_limits<float>::infinity()));
  // In the pocket above the mid-plane, both cut alike.
  EXPECT_GT(eval_floor(sided, {0, 0, -2}, 0).d, 0.0f);
  EXPECT_TRUE(same_bits(eval_floor(sided, {0, 0, -2}, 0).d, eval_floor(everywhere, {0, 0, -2}, 0).d));
  // Near the bottom face the host distance is 2 and the depth 8: the mirrored
  // pocket opens there only when the host distance places the ball; by the
  // depth the point lies under the ball's box, and the host keeps its value.
  EXPECT_GT(eval_floor(everywhere, {0, 0, -8}, 0).d, 0.0f);
  const Hit below = eval_floor(sided, {0, 0, -8}, 0);
  EXPECT_EQ(below.d, -2.0f);
  expect_look(below, kRed, 1);
  EXPECT_EQ(eval_distance(sided, {0, 0, -8}, 0), -2.0f);
  // Below the mid-plane the ball goes on at its own depth: at depth 6.5 the
  // host distance (3.5) would put it 0.5 above the ball's reach.
  EXPECT_GT(eval_floor(sided, {0, 0, -6.5f}, 0).d, 0.0f);
  EXPECT_EQ(eval_floor(sided, {0, 0, -6.5f}, 0).prim, 2u);
  // Just below the mid-plane the host exceeds the depth by less than the fold allowance.
  EXPECT_TRUE(same_bits(eval_distance(sided, {0, 0, -5.04f}, 0), eval_distance(everywhere, {0, 0, -5.04f}, 0)));

  // Above its top the block places the ball by the depth too: against a wall
  // the host distance would copy the ball up along it.
  const auto walled = [](float top) {
    return program_of({plane_at(0, 1, kRed), plane_above(-10, 1, kRed), csg(2), prim(1, {4, 40, 40, 0}, place({6, 0, 0}), 1, kRed),
                       csg(0), conform_enter(Affine::identity(), 1, 0, 0.1f, top), sphere(1, {3.5f, 0, 0.5f}, 2, kBlue),
                       csg(0), conform_leave()});
  };
  EXPECT_EQ(eval_floor(walled(std::numeric_limits<float>::infinity()), {3.5f, 0, 8}, 0).prim, 2u);
  EXPECT_EQ(eval_floor(walled(3), {3.5f, 0, 8}, 0).prim, 1u);
  EXPECT_EQ(eval_floor(walled(3), {3.5f, 0, 0.5f}, 0).prim, 2u);

  // A ball host of radius 10 under the frame: 4 mm off the axis its surface
  // lies 0.835 below the frame's plane, which a sag of 1/16 allows (0.1 + 1).
  // A bead of radius 0.5 on the surface there stays on it only then.
  const auto ball = [](float sag) {
    return program_of({sphere(10, {0, 0, -10}, 1, kRed), conform_enter(Affine::identity(), 1, sag, 0.1f),
                       sphere(0.5f, {4, 0, 0}, 2, kBlue), csg(0), conform_leave()});
  };
  const glm::vec3 rim{4, 0, std::sqrt(84.0f) - 10.0f};
  EXPECT_EQ(eval_floor(ball(0.0625f), rim, 0).prim, 2u);
  EXPECT_EQ(eval_floor(ball(0.0f), rim, 0).prim, 1u);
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

TEST(Interpreter, ConformFollowsTheHostSurface) {
  // Host: solid below z = 0. Inside the inset frame (identity, scale 2) the
  // local z is the host distance over the scale; on a flat host that is the
  // depth, the frame is not bent, and distances come back × s, true.
  Program p = program_of({plane_at(0, 1, kRed), conform_enter(Affine::identity(), 2), sphere(1, {0, 0, 0}, 2, kBlue),
                          csg(1), conform_leave()});
  // At (0, 0, 1): host d = 1; ep = (0, 0, 0.5); sphere d = −0.5 · 2 = −1; subtract → 1 ties, the host's.
  EXPECT_NEAR(eval_floor(p, {0, 0, 1}, 0).d, 1.0f, 1e-6f);
  // At (0, 0, −1.5): host −1.5; ep = (0, 0, −0.75); tool d = −0.25 · 2 → max(−1.5, 0.5) = 0.5.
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
  // Inset frame of scale 2 on a flat host: distances come back × 2, so the
  // floor is divided by 2 inside. At (0, 0, 20) the host distance is 20 and
  // ep = (0, 0, 10); the block's box lies 6 away in the frame, its sphere 12
  // away in the world.
  const auto code = std::vector<Instr>{plane_at(0, 1), conform_enter(Affine::identity(), 2),
                                       bound(0, 4, {7, 0, 10}, {1, 1, 1}), sphere(1, {7, 0, 10}, 5), csg(0),
                                       conform_leave()};
  Program p = program_of(code);
  Hit culled = eval_floor(p, {0, 0, 20}, 11);  // 11 / 2 = 5.5 < 6
  EXPECT_NEAR(culled.d, 12.0f, 1e-5f);
  EXPECT_EQ(culled.prim, NO_PRIM);
  Hit kept = eval_floor(p, {0, 0, 20}, 13);  // 13 / 2 > 6
  EXPECT_NEAR(kept.d, 12.0f, 1e-5f);
  EXPECT_EQ(kept.prim, 5u);
  // Where the host bends the frame (past the fold, within the sag: a ball
  // of radius 10 under it, 4 off the axis) they come back × 0.7, and the
  // floor is divided by 0.7.
  const auto bent = std::vector<Instr>{sphere(10, {0, 0, -10}, 1), conform_enter(Affine::identity(), 1, 1, 0.1f),
                                       bound(0, 4, {4, 0, 4}, {1, 1, 1}), sphere(1, {4, 0, 4}, 5), csg(0),
                                       conform_leave()};
  const glm::vec3 at{4, 0, 10};
  const float host = glm::length(at - glm::vec3(0, 0, -10)) - 10.0f;  // 10.40: 0.40 over the depth
  const float box = host - 5.0f;                                       // in the frame
  Program q = program_of(bent);
  const Hit far = eval_floor(q, at, 0.98f * 0.7f * box);
  EXPECT_EQ(far.prim, NO_PRIM);
  EXPECT_NEAR(far.d, 0.7f * box, 1e-5f);
  const Hit near = eval_floor(q, at, 1.02f * 0.7f * box);
  EXPECT_EQ(near.prim, 5u);
  EXPECT_NEAR(near.d, 0.7f * box, 1e-5f);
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
