// Tile plans: a CPU model of the viewport's trace (march, refinement, normal,
// occlusion and shadow, with the cull floors the shader uses) runs every
// evaluation with the whole program and with the program its tile assigns,
// and they must give the same distance bits everywhere.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <cstring>
#include <span>

#include <glm/geometric.hpp>

#include "eval/eval.h"
#include "shell/app.h"
#include "support/demo_app.h"
#include "support/temp_dir.h"
#include "viewport/viewport.h"
#include "viewport/view_tiles.h"

namespace kvx {
namespace {

constexpr int W = 240, H = 200;

struct Checker {
  const Program& prog;
  std::span<const Instr> whole;
  const ViewTilePlan& plan;
  const Uniforms& u;
  int evaluations = 0, mismatches = 0;

  std::span<const Instr> span_of(size_t tile, int which) const {
    const uint32_t base = plan.table[tile * VIEW_TILE_WORDS + 2 * which];
    const uint32_t count = plan.table[tile * VIEW_TILE_WORDS + 2 * which + 1];
    return std::span<const Instr>(plan.code).subspan(base, count);
  }

  // The whole program's distance, checked against the tile's program.
  float map(std::span<const Instr> cut, const glm::vec3& p, float floor) {
    const float a = eval_distance(prog, whole, p, floor);
    const float b = eval_distance(prog, cut, p, floor);
    ++evaluations;
    if (std::memcmp(&a, &b, sizeof a) != 0 && ++mismatches <= 5)
      ADD_FAILURE() << "at (" << p.x << ", " << p.y << ", " << p.z << ") floor " << floor << ": " << a << " vs "
                    << b;
    return a;
  }

  float footprint(float t) const { return u.params.x * t + u.params.y; }

  static glm::vec2 ray_box(const glm::vec3& ro, const glm::vec3& rd, const glm::vec3& lo, const glm::vec3& hi) {
    const glm::vec3 inv = 1.0f / rd;
    const glm::vec3 t0 = (lo - ro) * inv, t1 = (hi - ro) * inv;
    const glm::vec3 a = glm::min(t0, t1), b = glm::max(t0, t1);
    return {std::fmax(std::fmax(a.x, a.y), a.z), std::fmin(std::fmin(b.x, b.y), b.z)};
  }

  // One sample of the picture's pixel (x, y) as the shader traces it.
  void sample(int x, int y, glm::vec2 offset) {
    const size_t tile = static_cast<size_t>(y / plan.tile) * plan.cols + static_cast<size_t>(x / plan.tile);
    const auto march = span_of(tile, 0), occlusion = span_of(tile, 1), shadow = span_of(tile, 2);
    const glm::vec2 pos = glm::vec2(x + 0.5f, y + 0.5f) + offset;
    const glm::vec2 uv = pos / glm::vec2(u.rect.z, u.rect.w);
    const glm::vec2 ndc{2.0f * uv.x - 1.0f, 1.0f - 2.0f * uv.y};
    const glm::vec4 n4 = u.inv_view_proj * glm::vec4(ndc, 0.0f, 1.0f);
    const glm::vec4 f4 = u.inv_view_proj * glm::vec4(ndc, 1.0f, 1.0f);
    const glm::vec3 ro = glm::vec3(n4) / n4.w, far_p = glm::vec3(f4) / f4.w;
    const glm::vec3 rd = glm::normalize(far_p - ro);
    const float max_t = glm::length(far_p - ro);
    const glm::vec3 bmin(u.bounds_min), bmax(u.bounds_max);
    const glm::vec2 e = ray_box(ro, rd, bmin - 0.01f, bmax + 0.01f);
    if (!(e.x <= e.y && e.y > 0.0f)) return;
    const float t_start = std::fmax(e.x, 0.0f), t_end = std::fmin(e.y, max_t);
    float t = t_start, d_hit = 0, floor = 0;
    bool hit = false;
    for (int i = 0; i < 320 && t_end >= t_start; ++i) {
      const float eps = std::fmax(footprint(t), 1e-5f) * 0.5f;
      floor = 4.0f * eps;
      const float d = map(march, ro + t * rd, floor);
      if (d < eps) {
        hit = true;
        d_hit = d;
        break;
      }
      t += d;
      if (t > t_end) break;
    }
    if (!hit) return;
    float th = t + d_hit;
    for (int i = 0; i < 4; ++i) th += map(march, ro + th * rd, floor);
    const glm::vec3 p = ro + th * rd;
    const float eps = std::fmax(footprint(th), 1e-4f);
    const glm::vec3 k[4] = {{1, -1, -1}, {-1, -1, 1}, {-1, 1, -1}, {1, 1, 1}};
    glm::vec3 n(0);
    for (const glm::vec3& kk : k) n += kk * map(march, p + 0.5f * eps * kk, 8.0f * eps);
    n = glm::length(n) < 1e-20f ? glm::vec3(0, 0, 1) : glm::normalize(n);

    const float s = std::fmax(u.params.z, 40.0f * eps);
    for (int i = 0; i < 5; ++i) {
      const float h = std::fmax(s * (0.02f + 0.25f * float(i) / 4.0f), 4.0f * eps * float(i + 1));
      map(occlusion, p + h * n, s);
    }

    glm::vec3 key = glm::normalize(-0.45f * glm::vec3(u.cam_right) + 0.75f * glm::vec3(u.cam_up) - 0.5f * rd +
                                   glm::vec3(0, 0, 0.35f));
    if (u.env_params.z <= 0.5f) key = glm::normalize(glm::vec3(u.light_dir));
    if (glm::dot(n, key) <= 0.0f) return;
    const float s0 = std::fmax(6.0f * eps, 0.02f * u.params.z);
    const glm::vec3 start = p + s0 * n;
    const float max_len = std::fmin(12.0f * u.params.z, std::fmax(ray_box(start, key, bmin, bmax).y, 0.0f));
    float ts = s0, prev = 1e10f, res = 1.0f;
    for (int i = 0; i < 64; ++i) {
      const float h = map(shadow, start + ts * key, max_len);
      const float yy = h * h / (2.0f * prev);
      res = std::fmin(res, 8.0f * std::sqrt(std::fmax(h * h - yy * yy, 0.0f)) / std::fmax(ts - yy, 1e-6f));
      prev = h;
      ts += std::fmin(std::fmax(h, 0.5f * s0), 0.1f * max_len);
      if (res < 0.001f || ts > max_len) break;
    }
  }
};

struct SceneCase {
  const char* name;
  const char* variable;
  const char* value = "1";
};

void PrintTo(const SceneCase& s, std::ostream* os) { *os << s.name; }

class ViewTiles : public ::testing::TestWithParam<SceneCase> {};

TEST_P(ViewTiles, EveryEvaluationOfTheTraceGivesTheWholeProgramsBits) {
  test::TempDir dir;
  App app = test::start_demo_app(dir.path, GetParam().variable, GetParam().value);
  ASSERT_TRUE(app.program && app.gpu_code);
  const ViewportCallback cb = viewport_callback(app, ViewRect{{0, 0}, {float(W), float(H)}}, 1.0f);
  const Uniforms& u = cb.uniforms;
  ASSERT_NE(u.sel.w & FLAG_SHADOWS, 0u);
  const ViewTilePlan plan = plan_view_tiles(cb.code->data(), cb.code->size(), u, W, H, 16);
  ASSERT_EQ(plan.cols, uint32_t((W + 15) / 16));
  ASSERT_EQ(plan.rows, uint32_t((H + 15) / 16));
  ASSERT_EQ(plan.table.size(), size_t(plan.cols) * plan.rows * VIEW_TILE_WORDS);
  // The whole program leads the code; the tiles' programs are much shorter.
  ASSERT_GE(plan.code.size(), cb.code->size());
  EXPECT_EQ(std::memcmp(plan.code.data(), cb.code->data(), cb.code->size() * sizeof(Instr)), 0);
  const double tiles = double(plan.cols) * plan.rows;
  EXPECT_LT(double(plan.march_instructions) / tiles, 0.5 * double(cb.code->size()));

  Checker c{*app.program, std::span<const Instr>(*cb.code), plan, u};
  // Every pixel (tile edges too, whose rays graze the next tile's frustum),
  // both samples of the default anti-aliasing.
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      c.sample(x, y, {-0.25f, -0.25f});
      c.sample(x, y, {0.25f, 0.25f});
    }
  EXPECT_EQ(c.mismatches, 0) << "of " << c.evaluations;
  EXPECT_GT(c.evaluations, 200000);
}

INSTANTIATE_TEST_SUITE_P(Scenes, ViewTiles,
                         ::testing::Values(SceneCase{"insets", "KVX_INSETS"}, SceneCase{"showcase", "KVX_SHOWCASE"},
                                           SceneCase{"curved", "KVX_CURVED"}, SceneCase{"stress64", "KVX_STRESS", "64"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A plan held under a cap stores the programs that cost least per tile and
// runs the whole program in the others; every evaluation still gives the
// whole program's bits.
TEST(ViewTilePlan, UnderACapTheTilesLeftOutRunTheWholeProgram) {
  test::TempDir dir;
  App app = test::start_demo_app(dir.path, "KVX_STRESS", "64");
  ASSERT_TRUE(app.program && app.gpu_code);
  const ViewportCallback cb = viewport_callback(app, ViewRect{{0, 0}, {float(W), float(H)}}, 1.0f);
  const std::vector<Instr>& code = *cb.code;
  const ViewTilePlan free = plan_view_tiles(code.data(), code.size(), cb.uniforms, W, H, 16);
  const size_t stored = free.code.size() - code.size();
  ASSERT_GT(stored, 400u);
  const size_t cap = stored / 4;
  const ViewTilePlan plan = plan_view_tiles(code.data(), code.size(), cb.uniforms, W, H, 16, cap);
  EXPECT_LE(plan.code.size(), code.size() + cap);
  EXPECT_EQ(std::memcmp(plan.code.data(), code.data(), code.size() * sizeof(Instr)), 0);
  size_t own = 0, whole = 0;
  for (size_t i = 0; i < plan.table.size(); i += 2) {
    if (i % VIEW_TILE_WORDS == 6 || plan.table[i + 1] == 0) continue;
    const bool runs_whole = plan.table[i] == 0 && plan.table[i + 1] == code.size();
    whole += runs_whole;
    own += !runs_whole;
    if (!runs_whole) {
      EXPECT_LE(size_t(plan.table[i]) + plan.table[i + 1], plan.code.size());
    }
  }
  // The programs that cost least per tile go first: more tiles get their
  // own than run the whole program (taken in tile order, fewer would).
  EXPECT_GT(own, whole);
  EXPECT_GT(whole, 0u);
  Checker c{*app.program, std::span<const Instr>(code), plan, cb.uniforms};
  for (int y = 0; y < H; y += 3)
    for (int x = 0; x < W; x += 3) c.sample(x, y, {-0.25f, -0.25f});
  EXPECT_EQ(c.mismatches, 0) << "of " << c.evaluations;
  // No room at all: every tile that sees the scene runs the whole program.
  const ViewTilePlan none = plan_view_tiles(code.data(), code.size(), cb.uniforms, W, H, 16, 0);
  EXPECT_EQ(none.code.size(), code.size());
}

// Made with the plan before it, a plan for a change of the view that gives
// every tile the programs it has keeps that plan; any other change, or a
// plan of another program, makes a new one.
TEST(ViewTilePlan, AChangeThatKeepsEveryTilesProgramsKeepsThePlan) {
  test::TempDir dir;
  App app = test::start_demo_app(dir.path, "KVX_SHOWCASE", "1");
  ASSERT_TRUE(app.program && app.gpu_code);
  app.settings.shadows = false;
  app.document.environment.light_follows_camera = false;
  auto view = [&] { return viewport_callback(app, ViewRect{{0, 0}, {float(W), float(H)}}, 1.0f); };
  const ViewportCallback first = view();
  const std::vector<Instr>& code = *first.code;
  const ViewTilePlan plan = plan_view_tiles(code.data(), code.size(), first.uniforms, W, H, 16);
  ASSERT_GT(plan.cols, 0u);
  auto again = [&](const ViewportCallback& cb, const std::vector<Instr>& c) {
    return plan_view_tiles(c.data(), c.size(), cb.uniforms, W, H, 16, VIEW_TILE_CODE_CAP, &plan);
  };
  const ViewTilePlan same = again(first, code);
  EXPECT_TRUE(same.same_as_previous);
  EXPECT_TRUE(same.code.empty());
  // Without shadows the key light's direction reaches no program.
  app.document.environment.light_azimuth += 30;
  EXPECT_TRUE(again(view(), code).same_as_previous);
  // A turn of the camera gives some tiles other programs.
  app.settings.camera.yaw += 0.2f;
  const ViewportCallback turned = view();
  const ViewTilePlan remade = again(turned, code);
  EXPECT_FALSE(remade.same_as_previous);
  EXPECT_EQ(remade.table, plan_view_tiles(code.data(), code.size(), turned.uniforms, W, H, 16).table);
  // Another program: the plan before is not looked at.
  std::vector<Instr> other = code;
  other.back().v0.x += 1.0f;
  EXPECT_FALSE(again(first, other).same_as_previous);
}

// Without a finite scene box no ray is bounded: no tiles, the whole program.
TEST(ViewTilePlan, WithoutASceneBoxThereAreNoTiles) {
  Instr prim;
  prim.op = 1;
  Uniforms u;
  u.bounds_min.w = 2.0f;  // infinite
  u.rect = {0, 0, 64, 64};
  u.sel.z = 1;
  const ViewTilePlan plan = plan_view_tiles(&prim, 1, u, 64, 64);
  EXPECT_EQ(plan.cols, 0u);
  EXPECT_EQ(plan.code.size(), 1u);
  EXPECT_TRUE(plan.table.empty());
}

}  // namespace
}  // namespace kvx
