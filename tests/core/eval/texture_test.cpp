#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "eval/eval.h"
#include "program_builder.h"

namespace kvx {
namespace {

using test::pack_texture;

const glm::vec3 kBase{0.6f, 0.4f, 0.2f};
constexpr float kRough = 0.45f;

TEST(TextureWord, FieldsReadBack) {
  TextureParams t = decode_texture(pack_texture(6, 255, 4000, 255));
  EXPECT_EQ(t.kind, 6u);
  EXPECT_EQ(t.strength, 1.0f);
  EXPECT_EQ(t.rough_var, 1.0f);
  EXPECT_FLOAT_EQ(t.scale, 40.0f);
  TextureParams u = decode_texture(pack_texture(15, 128, 5, 0));
  EXPECT_EQ(u.kind, 15u);
  EXPECT_EQ(u.strength, 128.0f / 255.0f);
  EXPECT_FLOAT_EQ(u.scale, 0.05f);
  EXPECT_EQ(u.rough_var, 0.0f);
}

TEST(SurfaceTexture, KindZeroLeavesColourAndRoughnessWhateverTheOtherBits) {
  for (uint32_t word : {0u, 0xFFFFFFF0u, pack_texture(0, 255, 100, 255)}) {
    SurfaceSample s = eval_surface_texture(word, {1.3f, -2.7f, 0.4f}, kBase, kRough);
    EXPECT_EQ(s.col, kBase);
    EXPECT_EQ(s.rough, kRough);
  }
  // Through the interpreter: an untextured Prim keeps its colour and roughness.
  Program p = test::program_of({test::prim(0, {1, 0, 0, 0}, Affine::identity(), 0, {kBase, {0, kRough, 0, 0}})});
  Hit h = eval_floor(p, {3, 1, 2}, 0);
  EXPECT_EQ(h.col, kBase);
  EXPECT_EQ(h.mat.y, kRough);
}

TEST(SurfaceTexture, EveryKindStaysInRangeAndIsFinite) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> coord(-300.0f, 300.0f);
  for (uint32_t kind = 1; kind < 16; ++kind) {
    SCOPED_TRACE(kind);
    const uint32_t word = pack_texture(kind, 255, 137, 255);
    for (int i = 0; i < 300; ++i) {
      SurfaceSample s = eval_surface_texture(word, {coord(rng), coord(rng), coord(rng)}, kBase, kRough);
      for (int c = 0; c < 3; ++c) {
        EXPECT_TRUE(std::isfinite(s.col[c]));
        EXPECT_GE(s.col[c], 0.0f);
        EXPECT_LE(s.col[c], 1.0f);
      }
      EXPECT_GE(s.rough, 0.02f);
      EXPECT_LE(s.rough, 1.0f);
    }
  }
}

TEST(SurfaceTexture, StrengthZeroStillVariesRoughness) {
  const uint32_t word = pack_texture(5, 0, 100, 255);  // concrete, no colour change
  bool varied = false;
  for (int i = 0; i < 20; ++i) {
    SurfaceSample s = eval_surface_texture(word, {0.37f * i, 1.1f * i, 0.2f}, kBase, kRough);
    EXPECT_EQ(s.col, kBase);
    varied |= s.rough != kRough;
  }
  EXPECT_TRUE(varied);
}

TEST(SurfaceTexture, ScaleZeroIsConstant) {
  for (uint32_t kind = 1; kind < 8; ++kind) {
    SCOPED_TRACE(kind);
    const uint32_t word = pack_texture(kind, 200, 0, 200);
    SurfaceSample a = eval_surface_texture(word, {1, 2, 3}, kBase, kRough);
    SurfaceSample b = eval_surface_texture(word, {-40, 17, 0.5f}, kBase, kRough);
    EXPECT_EQ(a.col, b.col);
    EXPECT_EQ(a.rough, b.rough);
  }
}

TEST(SurfaceTexture, UnusedKindsAreKnurled) {
  for (uint32_t kind = 8; kind < 16; ++kind) {
    for (glm::vec3 q : {glm::vec3(0.3f, 1.7f, -2.2f), glm::vec3(5, -1, 0.25f)}) {
      SurfaceSample a = eval_surface_texture(pack_texture(kind, 180, 150, 90), q, kBase, kRough);
      SurfaceSample b = eval_surface_texture(pack_texture(7, 180, 150, 90), q, kBase, kRough);
      EXPECT_EQ(a.col, b.col);
      EXPECT_EQ(a.rough, b.rough);
    }
  }
}

TEST(SurfaceTexture, CheckerCellsOfFourUnits) {
  // Scale 1, full strength and variation: pat 0.95 lightens towards 1.22 ×
  // base, 0.18 darkens; roughness moves by (0.5 − pat) · 0.55.
  const uint32_t word = pack_texture(6, 255, 100, 255);
  auto pat_of = [&](glm::vec3 q) {
    SurfaceSample s = eval_surface_texture(word, q, kBase, kRough);
    return s.rough;
  };
  const float light = kRough + (0.5f - 0.95f) * 0.55f;
  const float dark = kRough + (0.5f - 0.18f) * 0.55f;
  EXPECT_NEAR(pat_of({0, 0, 0}), light, 1e-6f);
  EXPECT_NEAR(pat_of({3.999f, 3.999f, 3.999f}), light, 1e-6f);
  EXPECT_NEAR(pat_of({4, 0, 0}), dark, 1e-6f);
  EXPECT_NEAR(pat_of({-0.001f, 0, 0}), dark, 1e-6f);
  EXPECT_NEAR(pat_of({4, 4, 0}), light, 1e-6f);
  EXPECT_NEAR(pat_of({-4, -0.5f, 2}), light, 1e-6f);
  SurfaceSample cell = eval_surface_texture(word, {1, 1, 1}, kBase, kRough);
  EXPECT_NEAR(cell.col.x, 0.6f * 0.4f * 0.05f + std::fmin(1.22f * 0.6f, 1.0f) * 0.95f, 1e-6f);
}

// The pattern value read back from the roughness: with strength 0, scale 1
// and full variation, rough = base + (0.5 − pat) · 0.55 (pat unclamped).
float pattern_from_roughness(uint32_t kind, const glm::vec3& q) {
  const SurfaceSample s = eval_surface_texture(pack_texture(kind, 0, 100, 255), q, kBase, kRough);
  return 0.5f - (s.rough - kRough) / 0.55f;
}

TEST(SurfaceTexture, CarbonWeaveTakesBitOneOfTheCellSumAndTheFractionTowardZero) {
  // Weave coordinates (u, v) at z = 0 are 1.4 · (x, y).
  struct Case {
    float u, v;
    bool along_u;  // bit 1 of floor(u) + floor(v) clear
  };
  const Case cases[] = {
      {0.5f, 0.25f, true},      // sum 0
      {1.5f, 0.25f, true},      // 1
      {2.5f, 0.25f, false},     // 2: even, but bit 1 set
      {2.5f, 1.25f, false},     // 3
      {3.5f, 1.25f, true},      // 4
      {-0.5f, 0.25f, false},    // −1 wraps to 0xFFFFFFFF
      {-0.5f, -0.75f, false},   // −2; frac(−0.75) = −0.75, a negative pattern
      {-1.25f, -0.75f, true},   // −3 = …1101; frac(−1.25) = −0.25
  };
  const float pi = 3.1415927f;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.u << ", " << c.v);
    const float expected = c.along_u ? 0.25f + 0.75f * std::sin(pi * std::fmod(c.u, 1.0f))
                                     : 0.15f + 0.55f * std::sin(pi * std::fmod(c.v, 1.0f));
    EXPECT_NEAR(pattern_from_roughness(4, {c.u / 1.4f, c.v / 1.4f, 0}), expected, 1e-4f);
  }
}

TEST(SurfaceTexture, KnurlAtKnownPoints) {
  for (glm::vec3 q : {glm::vec3(0.3f, 0.2f, 0.1f), glm::vec3(-1.1f, 0.4f, 2.0f), glm::vec3(0, 0, 0)}) {
    SCOPED_TRACE(testing::Message() << q.x << ", " << q.y << ", " << q.z);
    const float expected =
        std::pow(std::fabs(std::sin(1.5f * (q.x + q.y + q.z)) * std::sin(1.5f * (q.x - q.y + q.z))), 0.6f);
    EXPECT_NEAR(pattern_from_roughness(7, q), expected, 1e-4f);
  }
}

TEST(SurfaceTexture, PlankSeamsRoughenTheStaveEdges) {
  // Scale 1: 14 staves; at angle 0 the stave coordinate is exactly 7, an edge.
  const uint32_t word = pack_texture(2, 255, 100, 0);  // no roughness variation
  SurfaceSample edge = eval_surface_texture(word, {10, 0, 3}, kBase, kRough);
  EXPECT_NEAR(edge.rough, kRough + 0.25f, 1e-6f);
  const float mid_angle = 0.5f / 14.0f * 6.2831855f;
  SurfaceSample mid = eval_surface_texture(word, {10 * std::cos(mid_angle), 10 * std::sin(mid_angle), 3}, kBase, kRough);
  EXPECT_EQ(mid.rough, kRough);
  // In the seam the dark end of the colour ramp is darker (0.28 instead of 0.40 of the base).
  EXPECT_LT(edge.col.x, kBase.x * 0.4f + 1e-6f);
}

// Values computed from the formulas alone, in single precision, by
// tests/tools/texture_reference.py (Python, every operation rounded to float32),
// not by running this code. The GPU program evaluates the same formulas, so
// these pin both. Constants changed by a digit move them far past one ulp.
TEST(Noise, PinnedValues) {
  struct Case {
    glm::vec3 p;
    float want;
  };
  const Case hashes[] = {
      {{0, 0, 0}, 0.0f},
      {{1, 2, 3}, 0.204772949f},
      {{-30, -28, 29}, -0.913956344f},  // negative lattice: the fraction toward zero
      {{12.5f, -7.25f, 100}, 0.499660492f},
      {{0.3f, 0.7f, 0.1f}, 0.0950984955f},
  };
  for (const Case& c : hashes) EXPECT_EQ(hash31(c.p), c.want) << c.p.x << ", " << c.p.y << ", " << c.p.z;
  const Case noise[] = {
      {{0.5f, 0.5f, 0.5f}, 0.549383879f},
      {{1.25f, 2.75f, -3.5f}, 0.299171746f},
      {{10.1f, 20.2f, 30.3f}, 0.68302083f},
      {{-0.4f, 0.6f, 7.9f}, 0.716865063f},
  };
  for (const Case& c : noise) EXPECT_EQ(value_noise3(c.p), c.want) << c.p.x << ", " << c.p.y << ", " << c.p.z;
  const Case fbm[] = {
      {{3.3f, -1.7f, 0.25f}, 0.253157973f},
      {{100.5f, 42.125f, 7.75f}, 0.33376953f},
  };
  for (const Case& c : fbm) EXPECT_EQ(fbm3(c.p), c.want) << c.p.x << ", " << c.p.y << ", " << c.p.z;
}

TEST(SurfaceTexture, PinnedValues) {
  // Strength 200, scale field 137 (1.37), roughness variation 180; same
  // source as above. Wood and WoodPlanks go through sinf and atan2f, which the
  // reference rounds from double precision: those may differ by an ulp.
  struct Case {
    uint32_t kind;
    glm::vec3 q;
    glm::vec3 col;
    float rough;
  };
  const Case cases[] = {
      {1, {13, -4.5f, 2}, {0.625117838f, 0.416745216f, 0.208372608f}, 0.33477205f},
      {1, {-2.25f, 7.5f, -11}, {0.422670275f, 0.281780183f, 0.140890092f}, 0.538454056f},
      {2, {10, 3, 5}, {0.618908525f, 0.412605643f, 0.206302822f}, 0.341019303f},
      {2, {-6.5f, -9.25f, 1.5f}, {0.603848338f, 0.402565539f, 0.201282769f}, 0.356171221f},
      {2, {10, 0, 3}, {0.445675462f, 0.297116965f, 0.148558483f}, 0.515308619f},  // between seams
      // Half into a seam (seam 0.51): every seam constant moves these.
      {2, {10, 1.27f, 3}, {0.35434103f, 0.236227334f, 0.118113667f}, 0.710775435f},
      {3, {25, 1.3f, -0.7f}, {0.417192876f, 0.278128564f, 0.139064282f}, 0.543964863f},
      {3, {-3, 0.45f, 2.2f}, {0.587861419f, 0.391907603f, 0.195953801f}, 0.372255623f},
      {5, {4.4f, 5.5f, 6.6f}, {0.527411342f, 0.351607591f, 0.175803795f}, 0.433074296f},
      {5, {-12, 0.5f, 3.25f}, {0.528229058f, 0.352152705f, 0.176076353f}, 0.432251632f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << " at " << c.q.x << ", " << c.q.y << ", " << c.q.z);
    SurfaceSample s = eval_surface_texture(pack_texture(c.kind, 200, 137, 180), c.q, kBase, kRough);
    if (c.kind == 1 || c.kind == 2) {
      for (int i = 0; i < 3; ++i) EXPECT_NEAR(s.col[i], c.col[i], 2e-7f) << i;
      EXPECT_NEAR(s.rough, c.rough, 2e-7f);
    } else {
      EXPECT_EQ(s.col, c.col);
      EXPECT_EQ(s.rough, c.rough);
    }
  }
}

TEST(Noise, HashAndValueNoise) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> pos(0.0f, 500.0f);
  for (int i = 0; i < 2000; ++i) {
    glm::vec3 p{pos(rng), pos(rng), pos(rng)};
    float h = hash31(p);
    EXPECT_GE(h, 0.0f);
    EXPECT_LT(h, 1.0f);
    // On the lattice the noise is the corner's hash.
    glm::vec3 lattice{std::floor(p.x), std::floor(p.y), std::floor(p.z)};
    EXPECT_EQ(value_noise3(lattice), hash31(lattice));
    // And it is continuous.
    EXPECT_NEAR(value_noise3(p), value_noise3(p + glm::vec3(1e-4f, -1e-4f, 1e-4f)), 0.01f);
  }
  // The fraction is taken toward zero, so lattice points with negative
  // coordinates may hash below 0 (the textures clamp the colour term).
  EXPECT_LT(hash31({-30, -28, 29}), 0.0f);
  EXPECT_GT(hash31({-30, -28, 29}), -1.0f);
}

}  // namespace
}  // namespace kvx
