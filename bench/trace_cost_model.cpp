// Where a traced frame's time goes, counted on the CPU: every demo scene is
// started as its screenshot run starts it, and the viewport's fragment work
// (trace_pixel of the shader: the march, the refinement, the normal, the
// surface, the occlusion taps and the shadow ray) is replayed on a sample of
// the viewport's pixel groups with a counting copy of the distance
// interpreter, over the tile programs of the plan the renderer would upload
// and over the whole program. It prints per scene: the share of samples that
// hit, march steps, instructions per step, taps, shadow steps and the
// instructions of each part, per sample and per hit sample, both summed over
// lanes and as a SIMD group of 8 lanes pays them (a group's loop runs until its
// last lane is done, and an interpreter call until its longest lane is); and
// of a call's instructions the surfaces, the block tests and the hard unions
// (the last two run in map_dist's block-test loop in programs with many tests).
//
//   trace_cost_model [scene ...]     scenes by index (0 startup … 7 stress64)
//   KVX_BENCH_SIZE=WxH, KVX_MODEL_STRIDE=n (every n-th group in x and y, 4),
//   KVX_TILE_PIXELS=n (the plan's tile size, 32).
#include <stdlib.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/mat4x4.hpp>

#include "eval/eval.h"
#include "eval/fmath.h"
#include "demo_start.h"
#include "shell/app.h"
#include "viewport/renderer.h"
#include "viewport/view_tiles.h"
#include "viewport/viewport.h"

namespace kvx {
namespace {

using namespace evalmath;

using SceneCase = bench::DemoScene;
// model reads this table by scene number, and main only passes it numbers from 0 to 7.
constexpr const auto& kScenes = bench::kDemoScenes;

// Each scene's App is built the way the demo run builds it; model takes its program, uniforms and
// code from this App.
App start(const SceneCase& s) { return bench::start_demo(s); }

// ---- the distance interpreter, counting the instructions it runs ----

inline float row(const Vec4& r, const glm::vec3& x) { return r.x * x.x + r.y * x.y + r.z * x.z + r.w; }
// Each Vec4 row is an affine row applied to (x, 1), so the three rows move a point into the
// instruction's local frame; for example, a row (1, 0, 0, 5) maps x to x + 5.
inline glm::vec3 rows(const Instr& I, const glm::vec3& x) { return {row(I.v0, x), row(I.v1, x), row(I.v2, x)}; }

// Blends two distances with the width k = v0.x. When a is 0 it takes the smaller one. Any other a
// takes the larger of ad and e. For example, with ad = 1, bd = 1.5 and k = 1, the gap 0.5 is below
// k, so t = 0.75 and the smooth result is 1.5·0.25 + 0.75 − 0.1875 = 0.9375, below the plain
// minimum of 1.
float combine(const Instr& I, float ad, float bd) {
  const float k = I.v0.x;
  const bool chamfer = I.b == 1;
  if (I.a == 0) {
    if (k <= 0.0f || std::fabs(bd - ad) >= k) return ad <= bd ? ad : bd;
    const float t = std::clamp(0.5f + 0.5f * (bd - ad) / k, 0.0f, 1.0f);
    // The chamfer form takes the smaller of the minimum and the diagonal plane (ad + bd − k)/√2;
    // otherwise it uses the polynomial smooth minimum.
    return chamfer ? fmn(fmn(ad, bd), (ad - k + bd) * 0.70710678118654752f) : bd * (1.0f - t) + ad * t - k * t * (1.0f - t);
  }
  // The second distance is negated only when a is 1, so a = 1 takes max(ad, −bd) and any other
  // nonzero a takes max(ad, bd).
  const float e = I.a == 1 ? -bd : bd;
  if (k <= 0.0f || std::fabs(e - ad) >= k) return ad >= e ? ad : e;
  const float t = std::clamp(0.5f - 0.5f * (e - ad) / k, 0.0f, 1.0f);
  return chamfer ? fmx(fmx(ad, e), (ad + k + e) * 0.70710678118654752f) : e * (1.0f - t) + ad * t + k * t * (1.0f - t);
}

// Holds the distance one run returns together with the instruction counts gathered while computing
// it.
struct Counted {
  float d;
  uint32_t run;        // instructions run
  uint32_t prims = 0;  // of them surfaces (Prim, Field)
  uint32_t tests = 0;  // of them block tests (Bound)
  uint32_t unions = 0;  // of them hard unions (in the shader's block-test loop with them)
};

// Walks code as a stack machine from pc 0. Distances are pushed onto st. ep, d_scale and least
// describe the current evaluation point, and op 7 changes them. Every fetched instruction counts
// in run, even one that a stack guard turns into nothing. Instructions skipped by a block test's
// jump are never counted.
Counted count_run(const Program& prog, std::span<const Instr> code, const glm::vec3& p, float floor) {
  float st[EVAL_STACK_SLOTS];
  size_t sp = 0;
  glm::vec3 ep = p;
  // least = −BIG means no lower clamp on surface distances until an op 7 sets one.
  float d_scale = 1.0f, floor_cur = floor, least = -BIG;
  const size_t n = code.size();
  size_t pc = 0;
  uint32_t run = 0, prims = 0, tests = 0, unions = 0;
  while (pc < n) {
    const Instr& I = code[pc];
    ++pc;
    ++run;
    // Ops 1 and 6 are the surfaces, the same pair that model tallies when it describes the whole
    // program.
    prims += I.op == 1 || I.op == 6;
    tests += I.op == 4;
    switch (I.op) {
      case 1:
        // When all EVAL_STACK_SLOTS are used, the surface is not pushed.
        if (sp >= EVAL_STACK_SLOTS) break;
        // The shape's distance is taken at the point moved by the rows, then scaled by v4.w and
        // d_scale, and raised to least if it falls below it.
        st[sp] = shape_sdf(I.a, I.v3, rows(I, ep)) * I.v4.w * d_scale;
        if (st[sp] < least) st[sp] = least;
        ++sp;
        break;
      case 2:
        if (sp < 2) break;
        unions += I.a == 0 && (I.v0.x <= 0.0f || std::fabs(st[sp - 1] - st[sp - 2]) >= I.v0.x);
        st[sp - 2] = combine(I, st[sp - 2], st[sp - 1]);
        --sp;
        break;
      case 3: {
        if (sp == 0) break;
        float& d = st[sp - 1];
        // Both widths scale with d_scale. The shell step keeps a layer: with shell 2, d = 0 stays
        // 0, d = −1 becomes −1 (the middle of the layer) and d = −2 becomes 0 again.
        const float round = I.v0.x * d_scale, shell = I.v0.y * d_scale;
        d = d - round;
        if (shell > 0.0f) d = std::fabs(d + shell / 2.0f) - shell / 2.0f;
        break;
      }
      case 4: {
        // These are the distances outside a box with centre v0 and half-sizes v1.xyz, so bd is 0
        // inside the box. For example, ep = (5, 0, 0) with half-sizes 2 gives bx = 3 and bd = 3.
        const float bx = fmx(std::fabs(ep.x - I.v0.x) - I.v1.x, 0.0f);
        const float by = fmx(std::fabs(ep.y - I.v0.y) - I.v1.y, 0.0f);
        const float bz = fmx(std::fabs(ep.z - I.v0.z) - I.v1.z, 0.0f);
        const float bd = len3(bx, by, bz);
        const float cd = tested_distance(I, bd);
        const bool idle = sp > 0 && test_idle(I.a == 2 ? cd : bd * d_scale, st[sp - 1], I.v1.w);
        // The block's body runs (break) unless the tested distance passes the threshold for the
        // current floor or the test is idle. Otherwise a distance is written and the body is
        // jumped over.
        if (!(cd > bound_threshold(I, floor_cur)) && !idle) break;
        if (I.a == 2) {
          // Kind 2 only lowers the top of the stack. Kind 1 pushes BIG, and the other kinds push
          // the scaled box distance.
          if (sp > 0 && bd * d_scale < st[sp - 1]) st[sp - 1] = bd * d_scale;
        } else if (sp < EVAL_STACK_SLOTS) {
          st[sp++] = I.a == 1 ? BIG : bd * d_scale;
        }
        // Only a forward target is taken. A target behind pc ends the run, so a block test can
        // never loop.
        pc = I.b >= pc ? I.b : n;
        break;
      }
      case 5:
        if (sp >= EVAL_STACK_SLOTS) break;
        // BIG serves as an empty distance that any later union replaces.
        st[sp++] = BIG;
        break;
      case 6:
        if (sp >= EVAL_STACK_SLOTS) break;
        st[sp] = field_sdf(prog.fields.data(), prog.fields.size(), I.a, I.c, I.v3, rows(I, ep)) * I.v4.w * d_scale;
        if (st[sp] < least) st[sp] = least;
        ++sp;
        break;
      case 7:
        // A conform needs a non-empty stack and a = 1. It works from the original p, not ep, so
        // conforms do not chain. The floor is divided by the scale: with d_scale 0.5, a floor of
        // 0.1 becomes 0.2, and the 0.0001 limit keeps the divisor above zero.
        if (I.a == 1 && sp > 0) {
          const ConformPoint e = conform_point(I, p, prog.fields.data(), prog.fields.size());
          ep = e.p;
          d_scale = e.scale;
          least = e.least;
          floor_cur = floor / fmx(d_scale, 0.0001f);
        } else {
          ep = p;
          d_scale = 1.0f;
          least = -BIG;
          floor_cur = floor;
        }
        break;
      default:
        break;
    }
  }
  // When the stack is empty the result is BIG, which reads as no surface near p.
  return {sp > 0 ? st[sp - 1] : BIG, run, prims, tests, unions};
}

// ---- one sample of trace_pixel ----

// The parts of a sample's work; each holds, per call of the interpreter, the
// instructions it ran (so a group of lanes can be lined up call by call).
enum Part { MARCH, REFINE, NORMAL, SURFACE, AO, SHADOW, PARTS };
// These names are indexed by Part and must stay in the enum's order.
const char* const kPartNames[PARTS] = {"march", "refine", "normal", "surface", "ao", "shadow"};

// calls[part].size() is the number of interpreter calls that part made. Each entry is one call's
// instruction count, and add_group lines lanes up by these entries.
struct Sample {
  bool hit = false, shadowed = false, glass = false;
  std::array<std::vector<uint32_t>, PARTS> calls;
  std::array<uint32_t, PARTS> prims{}, tests{}, unions{};
  uint32_t mismatches = 0;  // calls where the counting copy's distance differs from the interpreter's
};

// The march span also serves refine, normal and surface. In the tiled pass each of the three spans
// is the tile's own slice; otherwise all three are the whole program.
struct Spans {
  std::span<const Instr> march, occlusion, shadow;
};

// Replays the shader's trace_pixel from the same uniforms. whole is the uploaded code cut to
// u.sel.z instructions, and the three flags come from the uniform bits.
struct Tracer {
  const Program* prog;
  Uniforms u;
  std::span<const Instr> whole;
  bool shadows, ao, pbr;

  // When env_params.z is above 0.5, the key light is built from the camera's right and up vectors
  // and the ray, so it moves with the view; otherwise it is the fixed light_dir.
  glm::vec3 key_for(const glm::vec3& rd) const {
    if (u.env_params.z > 0.5f)
      return glm::normalize(-0.45f * glm::vec3(u.cam_right) + 0.75f * glm::vec3(u.cam_up) - 0.5f * rd +
                            glm::vec3(0.0f, 0.0f, 0.35f));
    return glm::normalize(glm::vec3(u.light_dir));
  }
  // The hit tolerance grows linearly with distance. For example, params.x = 0.001 and params.y = 0
  // give 0.2 at t = 200, so the march's eps is 0.1.
  float footprint(float t) const { return u.params.x * t + u.params.y; }

  // Slab test against the box. It returns the entry and exit t, and the ray misses the box when x
  // > y.
  static glm::vec2 ray_box(const glm::vec3& ro, const glm::vec3& rd, const glm::vec3& lo, const glm::vec3& hi) {
    const glm::vec3 inv = 1.0f / rd;
    const glm::vec3 t0 = (lo - ro) * inv, t1 = (hi - ro) * inv;
    const glm::vec3 a = glm::min(t0, t1), b = glm::max(t0, t1);
    return {std::max(std::max(a.x, a.y), a.z), std::min(std::min(b.x, b.y), b.z)};
  }

  // Runs the counting copy and the real interpreter on the same point. memcmp compares the bit
  // patterns, so 0 against −0 counts as a mismatch. The march continues with the counting copy's
  // distance.
  float tap(Sample& s, Part part, std::span<const Instr> code, const glm::vec3& p, float floor) const {
    const Counted c = count_run(*prog, code, p, floor);
    // The counting copy must run what the interpreter runs: every call is checked.
    const float d = eval_distance(*prog, code, p, floor);
    if (std::memcmp(&d, &c.d, sizeof d) != 0) s.mismatches += 1;
    s.calls[part].push_back(c.run);
    s.prims[part] += c.prims;
    s.tests[part] += c.tests;
    s.unions[part] += c.unions;
    return c.d;
  }

  // pos is in viewport pixels. y is flipped into NDC, and the ray runs from the unprojected near
  // point to the far point, so max_t is the full depth span.
  Sample trace(glm::vec2 pos, const Spans& sp) const {
    Sample s;
    const glm::vec2 uv = (pos - glm::vec2(u.rect.x, u.rect.y)) / glm::vec2(u.rect.z, u.rect.w);
    const glm::vec2 ndc(2.0f * uv.x - 1.0f, 1.0f - 2.0f * uv.y);
    const glm::vec4 n4 = u.inv_view_proj * glm::vec4(ndc, 0.0f, 1.0f), f4 = u.inv_view_proj * glm::vec4(ndc, 1.0f, 1.0f);
    const glm::vec3 ro = glm::vec3(n4) / n4.w, far_p = glm::vec3(f4) / f4.w;
    const glm::vec3 rd = glm::normalize(far_p - ro);
    const float max_t = glm::length(far_p - ro);
    float t_start = 0, t_end = -1;
    const glm::vec3 bmin(u.bounds_min), bmax(u.bounds_max);
    // bounds_min.w selects the range. Above 1.5 the march goes to the far plane. Between 0.5 and
    // 1.5 it is clipped to the box padded by 0.01. Otherwise t_end stays −1, the march never runs
    // and the sample misses.
    if (u.bounds_min.w > 1.5f) {
      t_end = max_t;
    } else if (u.bounds_min.w > 0.5f) {
      const glm::vec2 e = ray_box(ro, rd, bmin - 0.01f, bmax + 0.01f);
      if (e.x <= e.y && e.y > 0.0f) {
        t_start = std::max(e.x, 0.0f);
        t_end = std::min(e.y, max_t);
      }
    }
    float t = t_start, d_hit = 0;
    if (t_end >= t_start)
      for (int i = 0; i < 320; ++i) {
        const float eps = std::max(footprint(t), 1e-5f) * 0.5f;
        const float d = tap(s, MARCH, sp.march, ro + t * rd, 4.0f * eps);
        if (d < eps) {
          s.hit = true;
          d_hit = d;
          break;
        }
        t += d;
        if (t > t_end) break;
      }
    if (!s.hit) return s;
    // Refinement starts past the hit by d_hit and adds four more distances. Its floor comes from
    // footprint(t) at the hit, not at th.
    float th = t + d_hit;
    for (int i = 0; i < 4; ++i) th += tap(s, REFINE, sp.march, ro + th * rd, 4.0f * std::max(footprint(t), 1e-5f) * 0.5f);
    const glm::vec3 p = ro + th * rd;
    const float eps = std::max(footprint(th), 1e-4f);
    // Tetrahedral normal: four taps at p + e·k, weighted by their k. A near-zero sum falls back to
    // +z.
    const glm::vec3 k0(1, -1, -1), k1(-1, -1, 1), k2(-1, 1, -1), k3(1);
    const float e = 0.5f * eps;
    const glm::vec3 nn = k0 * tap(s, NORMAL, sp.march, p + e * k0, 8 * eps) + k1 * tap(s, NORMAL, sp.march, p + e * k1, 8 * eps) +
                         k2 * tap(s, NORMAL, sp.march, p + e * k2, 8 * eps) + k3 * tap(s, NORMAL, sp.march, p + e * k3, 8 * eps);
    const float len = glm::length(nn);
    const glm::vec3 n = len < 1e-20f ? glm::vec3(0, 0, 1) : nn / len;
    // The surface call runs in both interpreters but is not checked for mismatches. Its unions are
    // never added, so the surface row of unions stays zero.
    const Hit h = eval_floor(*prog, sp.march, p, 8 * eps);
    const Counted c = count_run(*prog, sp.march, p, 8 * eps);
    s.calls[SURFACE].push_back(c.run);
    s.prims[SURFACE] += c.prims;
    s.tests[SURFACE] += c.tests;
    s.glass = h.coat.x > 0.01f || h.mat.z > 0.01f;
    if (ao) {
      // Five taps along the normal with heights max(sc·(0.02 + 0.0625i), 4eps·(i + 1)). For sc =
      // 10 with a tiny eps this gives 0.2, 0.825, 1.45, 2.075 and 2.7. Only their counts matter,
      // since the distances are dropped.
      const float sc = std::max(u.params.z, 40.0f * eps);
      for (int i = 0; i < 5; ++i) {
        const float hh = std::max(sc * (0.02f + 0.25f * float(i) / 4.0f), 4.0f * eps * float(i + 1));
        tap(s, AO, sp.occlusion, p + hh * n, sc);
      }
    }
    if (!pbr || !shadows) return s;
    const glm::vec3 key = key_for(rd);
    // A NaN dot product fails this test, so no shadow ray is traced.
    if (!(glm::dot(n, key) > 0.0f)) return s;
    s.shadowed = true;
    const float s0 = std::max(6.0f * eps, 0.02f * u.params.z);
    const glm::vec3 o = p + s0 * n;
    // The shadow ray reaches 12 AO distances, cut at the exit of the box when the box mode is in
    // use.
    float max_len = 12.0f * u.params.z;
    if (u.bounds_min.w > 0.5f && u.bounds_min.w <= 1.5f) max_len = std::min(max_len, std::max(ray_box(o, key, bmin, bmax).y, 0.0f));
    // Soft-shadow march. prev = 1e10 makes the first y nearly 0. Each step is clamped between
    // 0.5·s0 and 0.1·max_len. res only decides the early stop, and so how many shadow taps are
    // counted.
    float res = 1, ts = s0, prev = 1e10f;
    for (int i = 0; i < 64; ++i) {
      const float hh = tap(s, SHADOW, sp.shadow, o + ts * key, max_len);
      const float y = hh * hh / (2.0f * prev);
      const float dd = std::sqrt(std::max(hh * hh - y * y, 0.0f));
      res = std::min(res, 8.0f * dd / std::max(ts - y, 1e-6f));
      prev = hh;
      ts += std::clamp(hh, 0.5f * s0, 0.1f * max_len);
      if (res < 0.001f || ts > max_len) break;
    }
    return s;
  }
};

// The group fields charge each call at its longest lane's cost, once for every lane in the group.
struct Totals {
  double samples = 0, hits = 0, shadowed = 0, glass = 0, mismatches = 0;
  std::array<double, PARTS> calls{}, instr{}, group_calls{}, group_instr{}, prims{}, tests{}, unions{};
  std::vector<uint32_t> march_steps;  // per hit sample
};

// lanes is one group of pixels at one AA sample. The first loop sums what each lane ran on its
// own.
void add_group(Totals& tot, const std::vector<Sample>& lanes) {
  for (const Sample& s : lanes) {
    tot.samples += 1;
    tot.hits += s.hit;
    tot.shadowed += s.shadowed;
    tot.glass += s.glass;
    tot.mismatches += s.mismatches;
    if (s.hit) tot.march_steps.push_back(static_cast<uint32_t>(s.calls[MARCH].size()));
    for (int p = 0; p < PARTS; ++p) {
      tot.calls[p] += static_cast<double>(s.calls[p].size());
      tot.prims[p] += s.prims[p];
      tot.tests[p] += s.tests[p];
      tot.unions[p] += s.unions[p];
      for (uint32_t r : s.calls[p]) tot.instr[p] += r;
    }
  }
  // The group runs call k of a part until every lane's call k is done.
  for (int p = 0; p < PARTS; ++p) {
    size_t most = 0;
    for (const Sample& s : lanes) most = std::max(most, s.calls[p].size());
    // For example, with 8 lanes where one marches three steps and the rest one, calls 1 and 2 are
    // still charged to all 8 lanes at that one lane's count.
    for (size_t k = 0; k < most; ++k) {
      uint32_t longest = 0;
      for (const Sample& s : lanes)
        if (k < s.calls[p].size()) longest = std::max(longest, s.calls[p][k]);
      tot.group_calls[p] += static_cast<double>(lanes.size());
      tot.group_instr[p] += static_cast<double>(longest) * static_cast<double>(lanes.size());
    }
  }
}

// Starts the scene and takes the uniforms and code the viewport would upload. It plans tiles once,
// then samples the same groups twice, tiled first and whole second, and prints a table per pass.
void model(int scene, int w, int h, int stride) {
  const SceneCase& sc = kScenes[scene];
  App app = start(sc);
  if (app.compile_error || !app.program) {
    std::printf("%s: no program\n", sc.name);
    return;
  }
  const ViewportCallback cb = viewport_callback(app, ViewRect{{0, 0}, {float(w), float(h)}}, 1.0f);
  const Uniforms u = cb.uniforms;
  uint32_t tile = VIEW_TILE_PIXELS;
  // A value that is not a number parses as 0 and is raised to 1.
  if (const char* t = ::getenv("KVX_TILE_PIXELS")) tile = static_cast<uint32_t>(std::max(1, std::atoi(t)));
  const ViewTilePlan plan = plan_view_tiles(cb.code->data(), cb.code->size(), u, w, h, tile);
  Tracer tr{app.program.get(), u, std::span<const Instr>(cb.code->data(), std::min<size_t>(cb.code->size(), u.sel.z)),
            (u.sel.w & FLAG_SHADOWS) != 0, (u.sel.w & FLAG_AO) != 0, u.env_params.w == 0.0f};
  std::printf("%s: %d x %d, AO distance %g, scene box (%g %g %g)-(%g %g %g), every %d-th group of 4 x 2 pixels\n",
              sc.name, w, h, u.params.z, u.bounds_min.x, u.bounds_min.y, u.bounds_min.z, u.bounds_max.x, u.bounds_max.y,
              u.bounds_max.z, stride);
  {
    size_t kinds[3] = {0, 0, 0}, prims = 0;
    for (const Instr& in : tr.whole) {
      // Block tests are tallied by kind a; any kind above 2 is counted with 2.
      if (in.op == 4) ++kinds[std::min<uint32_t>(in.a, 2)];
      prims += in.op == 1 || in.op == 6;
    }
    std::printf("%s: %zu instructions, %zu surfaces, block tests: %zu push distance, %zu push nothing, %zu clamp top\n",
                sc.name, tr.whole.size(), prims, kinds[0], kinds[1], kinds[2]);
  }
  // offsets[0] serves a single sample, 1–2 serve 2×, and 3–6 serve 4×; first picks the start of
  // the pattern in use.
  const int samples = (u.sel.w & FLAG_AA_4X) ? 4 : ((u.sel.w & FLAG_AA_2X) ? 2 : 1);
  const glm::vec2 offsets[7] = {{0, 0}, {-0.25f, -0.25f}, {0.25f, 0.25f}, {-0.375f, -0.125f}, {0.125f, -0.375f}, {0.375f, 0.125f}, {-0.125f, 0.375f}};
  const int first = samples == 4 ? 3 : (samples == 2 ? 1 : 0);
  // Groups of 4 × 2 pixels, every stride-th in x and y.
  const int gw = 4, gh = 2;
  std::vector<std::array<int, 2>> groups;
  // Partial groups at the right and bottom edges are dropped. At 1030 × 890 with stride 4, x runs
  // 0…1024 in steps of 16 and y runs 0…888 in steps of 8, giving 65 × 112 = 7280 groups.
  for (int y = 0; y + gh <= h; y += gh * stride)
    for (int x = 0; x + gw <= w; x += gw * stride) groups.push_back({x, y});
  for (int tiled = 1; tiled >= 0; --tiled) {
    std::vector<Totals> parts(groups.size());
    // Each task writes only parts[g], so no totals are shared until the merge below.
    tbb::parallel_for(size_t{0}, groups.size(), [&](size_t g) {
      for (int s = 0; s < samples; ++s) {
        std::vector<Sample> lanes;
        for (int dy = 0; dy < gh; ++dy)
          for (int dx = 0; dx < gw; ++dx) {
            const int px = groups[g][0] + dx, py = groups[g][1] + dy;
            Spans sp{tr.whole, tr.whole, tr.whole};
            if (tiled && plan.cols > 0) {
              // Pixels past the last full tile are clamped to the last column or row. Each tile's
              // words begin with (base, count) pairs for march, occlusion and shadow.
              const uint32_t cx = std::min<uint32_t>(px / plan.tile, plan.cols - 1), cy = std::min<uint32_t>(py / plan.tile, plan.rows - 1);
              const uint32_t* t = plan.table.data() + (cy * plan.cols + cx) * VIEW_TILE_WORDS;
              auto span = [&](uint32_t base, uint32_t count) { return std::span<const Instr>(plan.code.data() + base, count); };
              sp = {span(t[0], t[1]), span(t[2], t[3]), span(t[4], t[5])};
            }
            // The sample position is the pixel centre plus the AA offset.
            lanes.push_back(tr.trace(glm::vec2(px + 0.5f, py + 0.5f) + offsets[first + s], sp));
          }
        add_group(parts[g], lanes);
      }
    });
    Totals tot;
    for (const Totals& t : parts) {
      tot.samples += t.samples;
      tot.hits += t.hits;
      tot.shadowed += t.shadowed;
      tot.glass += t.glass;
      tot.mismatches += t.mismatches;
      for (int p = 0; p < PARTS; ++p) {
        tot.calls[p] += t.calls[p];
        tot.prims[p] += t.prims[p];
        tot.tests[p] += t.tests[p];
        tot.unions[p] += t.unions[p];
        tot.instr[p] += t.instr[p];
        tot.group_calls[p] += t.group_calls[p];
        tot.group_instr[p] += t.group_instr[p];
      }
      tot.march_steps.insert(tot.march_steps.end(), t.march_steps.begin(), t.march_steps.end());
    }
    std::sort(tot.march_steps.begin(), tot.march_steps.end());
    double mean_steps = 0;
    for (uint32_t k : tot.march_steps) mean_steps += k;
    mean_steps /= std::max<size_t>(tot.march_steps.size(), 1);
    // Taken from the sorted steps: for 200 hit samples the index is 190.
    const uint32_t p95 = tot.march_steps.empty() ? 0 : tot.march_steps[tot.march_steps.size() * 95 / 100];
    double all = 0, group_all = 0;
    for (int p = 0; p < PARTS; ++p) {
      all += tot.instr[p];
      group_all += tot.group_instr[p];
    }
    // Scales the sampled totals to a whole frame. With 7280 groups of 8 lanes at one sample each,
    // 1030 × 890 / 58240 ≈ 15.7.
    const double per_frame = static_cast<double>(w) * h * samples / tot.samples;
    std::printf("%-9s %-5s prog %5zu  samples %7.0f  hit %5.1f%%  shadowed %5.1f%%  glass %4.1f%%  hit steps mean %5.1f p95 %3u\n",
                sc.name, tiled ? "tiles" : "whole", tr.whole.size(), tot.samples, 100 * tot.hits / tot.samples,
                100 * tot.shadowed / tot.samples, 100 * tot.glass / tot.samples, mean_steps, p95);
    std::printf("   %-8s %10s %10s %10s %10s %10s %10s %12s %12s %12s\n", "part", "calls/smp", "instr/call", "prims/call",
                "tests/call", "unions/cl", "grp i/call", "instr/smp", "instr/hit", "grp i/smp");
    for (int p = 0; p < PARTS; ++p)
      std::printf("   %-8s %10.2f %10.1f %10.1f %10.1f %10.1f %10.1f %12.0f %12.0f %12.0f\n", kPartNames[p], tot.calls[p] / tot.samples,
                  tot.instr[p] / std::max(tot.calls[p], 1.0), tot.prims[p] / std::max(tot.calls[p], 1.0),
                  tot.tests[p] / std::max(tot.calls[p], 1.0), tot.unions[p] / std::max(tot.calls[p], 1.0),
                  tot.group_instr[p] / std::max(tot.group_calls[p], 1.0),
                  tot.instr[p] / tot.samples, tot.instr[p] / std::max(tot.hits, 1.0), tot.group_instr[p] / tot.samples);
    std::printf("   total: instr/sample %.0f (group %.0f), instr/hit sample %.0f (group %.0f), frame %.3g G instr (group %.3g G)\n",
                all / tot.samples, group_all / tot.samples, all / std::max(tot.hits, 1.0), group_all / std::max(tot.hits, 1.0),
                all * per_frame / 1e9, group_all * per_frame / 1e9);
    if (tot.mismatches > 0) std::printf("   COUNTING COPY DIFFERS from the interpreter in %.0f calls\n", tot.mismatches);
  }
  std::fflush(stdout);
}

}  // namespace
}  // namespace kvx

int main(int argc, char** argv) {
  int w = 1030, h = 890, stride = 4;
  // A size that does not parse leaves the defaults; if only the width parses, the height keeps its
  // default.
  if (const char* size = ::getenv("KVX_BENCH_SIZE")) std::sscanf(size, "%dx%d", &w, &h);
  if (const char* s = ::getenv("KVX_MODEL_STRIDE")) stride = std::max(1, std::atoi(s));
  kvx::bench::use_scratch_home();
  std::vector<int> scenes;
  for (int i = 1; i < argc; ++i) scenes.push_back(std::atoi(argv[i]));
  // With no arguments all eight scenes run, and indices outside 0–7 are skipped.
  if (scenes.empty()) scenes = {0, 1, 2, 3, 4, 5, 6, 7};
  for (int s : scenes)
    if (s >= 0 && s < 8) kvx::model(s, w, h, stride);
  return 0;
}
