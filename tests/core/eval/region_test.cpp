// Region programs: at every point of their box they give the distance bits of
// the program they were cut from, and the distance lies within their range.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "compiled_scenes.h"
#include "core/ir/scene_builder.h"
#include "eval/eval.h"
#include "eval/region.h"
#include "ir/compile.h"
#include "random_programs.h"

namespace kvx {
namespace {

struct BoxSampler {
  std::mt19937 rng;
  float uni(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); }
  Aabb box(float extent, float max_size) {
    const glm::vec3 lo{uni(-extent, extent), uni(-extent, extent), uni(-extent, extent)};
    return {lo, lo + glm::vec3{uni(0, max_size), uni(0, max_size), uni(0, max_size)}};
  }
  // Corners, faces and the inside of the box alike.
  glm::vec3 point(const Aabb& b) {
    glm::vec3 p;
    for (int a = 0; a < 3; ++a) {
      const int pick = std::uniform_int_distribution<int>(0, 5)(rng);
      p[a] = pick == 0 ? b.min[a] : pick == 1 ? b.max[a] : uni(b.min[a], b.max[a]);
    }
    return p;
  }
};

// Checks `rp` against `whole` at points of `box`; returns the mismatches.
int check_region(const Program& prog, std::span<const Instr> whole, const RegionProgram& rp, const Aabb& box,
                 float floor, BoxSampler& s, int points) {
  int bad = 0;
  for (int i = 0; i < points; ++i) {
    const glm::vec3 p = s.point(box);
    const float full = eval_distance(prog, whole, p, floor);
    const float cut = eval_distance(prog, rp.code, p, floor);
    const bool same = std::memcmp(&full, &cut, sizeof full) == 0;
    const bool inside = full != full || (full >= rp.range.lo && full <= rp.range.hi);
    if (!same || !inside) {
      if (++bad <= 3)
        ADD_FAILURE() << "at (" << p.x << ", " << p.y << ", " << p.z << ") floor " << floor << ": " << full << " vs "
                      << cut << ", range " << rp.range.lo << " .. " << rp.range.hi;
    }
  }
  return bad;
}

TEST(RegionProgram, SameBitsOnRandomPrograms) {
  size_t whole_length = 0, cut_length = 0;
  for (uint32_t seed = 1; seed <= 60; ++seed) {
    SCOPED_TRACE(seed);
    test::ProgramGen gen(seed);
    const Program p = gen.well_formed(4);
    BoxSampler s{std::mt19937(seed)};
    for (int b = 0; b < 12; ++b) {
      const Aabb box = s.box(10, b < 6 ? 1.0f : 6.0f);
      const float floor = b % 3 == 0 ? 0.0f : gen.floor_value();
      RegionProgram rp;
      specialise_for_box(p, p.code, box, floor, rp);
      EXPECT_EQ(check_region(p, p.code, rp, box, floor, s, 60), 0);
      whole_length += p.code.size();
      cut_length += rp.code.size();
      // A box inside the box, cut from the region program.
      Aabb inner = box;
      for (int a = 0; a < 3; ++a) {
        const float m = s.uni(box.min[a], box.max[a]);
        (s.uni(0, 1) < 0.5f ? inner.min[a] : inner.max[a]) = m;
      }
      RegionProgram rp2;
      specialise_for_box(p, rp.code, inner, floor, rp2);
      EXPECT_EQ(check_region(p, p.code, rp2, inner, floor, s, 30), 0);
      EXPECT_LE(rp2.code.size(), rp.code.size());
    }
  }
  // The point of it: most of the code goes.
  EXPECT_LT(cut_length * 2, whole_length);
}

// A program cut for a range of floors serves every floor in it, the ends
// included, on random programs and on the scene with inset parts.
TEST(RegionProgram, FloorRangeHoldsAtEveryFloorOfIt) {
  std::vector<Program> programs;
  for (uint32_t seed = 1; seed <= 40; ++seed) programs.push_back(test::ProgramGen(seed).well_formed(4));
  programs.push_back(compile_document(test::inset_document()).value());
  size_t whole_length = 0, cut_length = 0;
  for (size_t k = 0; k < programs.size(); ++k) {
    SCOPED_TRACE(k);
    const Program& p = programs[k];
    BoxSampler s{std::mt19937(static_cast<uint32_t>(k + 1))};
    for (int b = 0; b < 10; ++b) {
      const Aabb box = s.box(k + 1 == programs.size() ? 30 : 10, b < 5 ? 1.0f : 6.0f);
      const float lo = b % 2 ? 0.0f : s.uni(0.0f, 2.0f), hi = lo + s.uni(0.0f, 6.0f);
      RegionProgram rp;
      specialise_for_box(p, p.code, box, FloorRange{lo, hi}, rp);
      for (float floor : {lo, hi, s.uni(lo, hi), s.uni(lo, hi)})
        EXPECT_EQ(check_region(p, p.code, rp, box, floor, s, 25), 0);
      whole_length += p.code.size();
      cut_length += rp.code.size();
    }
  }
  EXPECT_LT(cut_length * 2, whole_length);
}

TEST(RegionProgram, MalformedProgramsKeepTheirBits) {
  for (uint32_t seed = 1; seed <= 200; ++seed) {
    SCOPED_TRACE(seed);
    test::ProgramGen gen(seed);
    const Program p = gen.malformed(1 + seed % 60);
    BoxSampler s{std::mt19937(seed)};
    const Aabb box = s.box(20, 5.0f);
    RegionProgram rp;
    specialise_for_box(p, p.code, box, 0.0f, rp);
    int bad = 0;
    for (int i = 0; i < 40; ++i) {
      const glm::vec3 at = s.point(box);
      const float full = eval_distance(p, at, 0.0f), cut = eval_distance(p, rp.code, at, 0.0f);
      bad += std::memcmp(&full, &cut, sizeof full) != 0;
    }
    EXPECT_EQ(bad, 0);
  }
}

TEST(RegionProgram, CompiledScenes) {
  const Document docs[] = {test::textured_document(), test::arrays_document(), test::inset_document(),
                           test::media_document(), default_scene()};
  for (const Document& d : docs) {
    auto compiled = compile_document(d);
    ASSERT_TRUE(compiled.ok());
    const Program& p = *compiled;
    BoxSampler s{std::mt19937(7)};
    for (int b = 0; b < 40; ++b) {
      const Aabb box = s.box(30, b % 2 ? 2.0f : 8.0f);
      RegionProgram rp;
      specialise_for_box(p, p.code, box, 0.0f, rp);
      EXPECT_EQ(check_region(p, p.code, rp, box, 0.0f, s, 40), 0);
    }
  }
}

// An operand's test may skip it where it cannot change the value below it.
// Where the region keeps that operand alone, the value below is cut away,
// and the test would read the one below that: here a ball above a cube,
// united with a ball far away and intersected with the cube, whose box lies
// farther than the cube's top, gave the ball's box distance for its own.
TEST(RegionProgram, AnOperandKeptAloneRunsWhereItsTestReadTheOneCutAway) {
  Document d;
  Node cube = test::box(d, {20, 20, 20});
  cube.blend = 2;  // the tests of the list reach out to 4 mm
  // An inset part on the far side.
  Node part = test::group(d, {test::sphere(d, 1)}, CsgOp::Inset);
  part.transform.translation = {0, 0, -10};
  d.nodes = {cube, test::group(d, {test::sphere(d, 1, {100, 0, 0}), test::sphere(d, 0.5f, {0, 0, 7})},
                               CsgOp::Intersect), part};
  const Program p = compile_document(d).value();
  const Aabb box{{-1, -1, 11}, {1, 1, 14.5f}};
  RegionProgram rp;
  specialise_for_box(p, p.code, box, 0.0f, rp);
  EXPECT_LT(rp.code.size(), p.code.size());  // the far ball is cut away
  BoxSampler s{std::mt19937(3)};
  EXPECT_EQ(check_region(p, p.code, rp, box, 0.0f, s, 200), 0);
}

TEST(RegionProgram, FarBoxIsOutsideAndShort) {
  // Two spheres smoothly united: a box far from both keeps no primitive, and
  // its range says the box is empty space.
  auto compiled = compile_document(default_scene());
  ASSERT_TRUE(compiled.ok());
  RegionProgram rp;
  specialise_for_box(*compiled, compiled->code, Aabb{{60, 60, 60}, {62, 62, 62}}, 0.0f, rp);
  EXPECT_TRUE(rp.range.all_outside());
  EXPECT_LE(rp.code.size(), 1u);
  // A box through the dome's top holds surface: neither side is certain.
  specialise_for_box(*compiled, compiled->code, Aabb{{-1, -1, 41}, {1, 1, 43}}, 0.0f, rp);
  EXPECT_FALSE(rp.range.all_outside());
  EXPECT_FALSE(rp.range.all_inside());
  // Deep inside the body: inside everywhere, and the hole's block is gone.
  specialise_for_box(*compiled, compiled->code, Aabb{{10, -15, 3}, {12, -13, 5}}, 0.0f, rp);
  EXPECT_TRUE(rp.range.all_inside());
  for (const Instr& in : rp.code) EXPECT_FALSE(in.op == 1 && in.a == 3) << "the cylinder stays";
}

}  // namespace
}  // namespace kvx
