// Points per second of the CPU interpreter, full hits and distances only, on
// compiled documents: the start-up scene and a textured scene of 200
// primitives with smooth blends and arrays. Every run also counts heap
// allocations inside the timed loop; there must be none.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <random>
#include <vector>

#include "eval/eval.h"
#include "ir/compile.h"
#include "scene/factories.h"

namespace {
// Counts every call of the global operator new in the process; run() reads it before and after its
// timed loop, so only the difference matters and relaxed ordering is enough.
std::atomic<uint64_t> g_allocations{0};
}  // namespace

// Replaces the global allocation function so every heap allocation passes the counter; a zero-byte
// request asks malloc for one byte, and a failed malloc throws std::bad_alloc as operator new
// must.
[[gnu::noinline]] void* operator new(std::size_t n) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
// Memory from the counting operator new comes from std::malloc, so both the plain and the sized
// delete hand it back with std::free; the size is ignored.
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace kvx {
namespace {

// Strength 0.7 and roughness variation 0.3 are the same for every primitive; only the texture kind
// and its scale vary.
Material textured(TextureKind kind, float scale) {
  Material m;
  m.texture = kind;
  m.texture_scale = scale;
  m.texture_strength = 0.7f;
  m.texture_roughness_var = 0.3f;
  return m;
}

// Shapes repeat with period 9, so a running count of 10 gives a Box again.
Shape shape_number(uint32_t i) {
  switch (i % 9) {
    case 0: return Shape{Shape::Sphere{5}};
    case 1: return Shape{Shape::Box{{8, 6, 4}}};
    case 2: return Shape{Shape::RoundBox{{9, 7, 5}, 1.5f}};
    case 3: return Shape{Shape::Cylinder{3, 10}};
    case 4: return Shape{Shape::Capsule{2.5f, 9}};
    case 5: return Shape{Shape::Torus{5, 1.5f}};
    case 6: return Shape{Shape::Cone{4, 8}};
    case 7: return Shape{Shape::Ellipsoid{{6, 4, 3}}};
    default: return Shape{Shape::Prism{6, 8, 5}};
  }
}

// Ten groups in a row, each with singles and arrays: 42 single primitives,
// 10 linear arrays of 5, 10 radial arrays of 6 and 8 grids of 2 × 3 copies,
// 200 primitives in all, every one textured, blended smoothly (some chamfered,
// a few subtracted).
Document textured_scene() {
  Document doc;
  // A fixed seed makes the jitter, angles and blends, and so the program, the same on every run.
  std::mt19937 rng(2024);
  std::uniform_real_distribution<float> jitter(-12, 12), angle(0, 360), blend(1, 4);
  const TextureKind kinds[] = {TextureKind::Wood,     TextureKind::WoodPlanks, TextureKind::BrushedMetal,
                               TextureKind::CarbonWeave, TextureKind::Concrete, TextureKind::Checker,
                               TextureKind::Knurled};
  uint32_t made = 0;
  // `made` runs across all groups and picks the shape (made % 9), the texture (made % 7) and the
  // scale (0.5 + made % 5); every fourth is chamfered and made % 11 == 10 subtracts. For example,
  // made 10 is a Box in CarbonWeave at scale 0.5, smooth and subtracted.
  auto add = [&](Node& group, ArrayMode array) {
    Node n = new_primitive_node(doc, shape_number(made));
    n.transform.translation = {jitter(rng), jitter(rng), jitter(rng) * 0.5f};
    n.transform.rotation_deg = {angle(rng), angle(rng), angle(rng)};
    n.material = textured(kinds[made % 7], 0.5f + static_cast<float>(made % 5));
    n.blend = blend(rng);
    n.blend_mode = made % 4 == 3 ? BlendMode::Chamfer : BlendMode::Smooth;
    n.op = made % 11 == 10 ? CsgOp::Subtract : CsgOp::Union;
    n.color_bleed = 0.5f;
    n.array = std::move(array);
    group.children()->push_back(std::move(n));
    ++made;
  };
  for (uint32_t g = 0; g < 10; ++g) {
    Node group = new_group_node(doc);
    group.transform.translation = {static_cast<float>(g) * 40.0f - 180.0f, 0, 0};
    group.blend = 3;
    // Groups 0 and 1 take five singles and the other eight take four: 2·5 + 8·4 = 42.
    for (uint32_t i = 0; i < (g < 2 ? 5u : 4u); ++i) add(group, ArrayMode{});
    add(group, ArrayMode{ArrayMode::Linear{5, {0, 6, 0}}});
    add(group, ArrayMode{ArrayMode::Radial{6, 14, 360, true}});
    if (g < 8) add(group, ArrayMode{ArrayMode::Grid{2, 3, 7, 7}});
    doc.nodes.push_back(std::move(group));
  }
  return doc;
}

// There is nothing to measure without a program, so a compile failure ends the process.
Program compiled(const Document& doc) {
  auto r = compile_document(doc);
  if (!r.ok()) std::abort();
  return std::move(r).value();
}

const Program& startup_program() {
  // Compiled once, on first use, and shared by every benchmark that names it; the first call comes
  // before any timed loop.
  static const Program p = compiled(default_scene());
  return p;
}

const Program& textured_program() {
  static const Program p = compiled(textured_scene());
  return p;
}

// Points spread over the scene's box (as a meshing grid sees it), or only
// those within 2 mm of the surface (as refinement and picking see it).
std::vector<glm::vec3> points(const Program& prog, bool near_surface) {
  const auto box = scene_bounds(prog);
  if (!box) std::abort();
  std::mt19937 rng(near_surface ? 7 : 3);
  std::uniform_real_distribution<float> u(0, 1);
  std::vector<glm::vec3> out;
  // Keeps drawing until exactly 4096 points are kept, a power of two, so the callers can wrap
  // their index with & 4095.
  while (out.size() < 4096) {
    glm::vec3 p = box->min + (box->max - box->min) * glm::vec3(u(rng), u(rng), u(rng));
    // Near the surface means an absolute distance of at most 2 mm; points farther away are drawn
    // again.
    if (near_surface && std::abs(eval_distance(prog, p, 0)) > 2.0f) continue;
    out.push_back(p);
  }
  return out;
}

template <bool Full>
void run(benchmark::State& state, const Program& prog, bool near_surface) {
  const std::vector<glm::vec3> pts = points(prog, near_surface);
  size_t i = 0;
  // Read after the points are built, so allocations made while sampling do not count.
  const uint64_t before = g_allocations.load();
  for (auto _ : state) {
    // The mask wraps the index: iteration 4096 reads pts[0] again.
    const glm::vec3& p = pts[i++ & 4095];
    if constexpr (Full) {
      benchmark::DoNotOptimize(eval_floor(prog, p, 0.0004f));
    } else {
      benchmark::DoNotOptimize(eval_distance(prog, p, 0.0004f));
    }
  }
  const uint64_t allocations = g_allocations.load() - before;
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  state.counters["instrs"] = static_cast<double>(prog.code.size());
  state.counters["allocs"] = static_cast<double>(allocations);
  // Any allocation in the loop, even one, marks the run as failed rather than only reporting the
  // count.
  if (allocations != 0) state.SkipWithError("the interpreter allocated");
}

void BM_StartupFull(benchmark::State& s) { run<true>(s, startup_program(), false); }
void BM_StartupDistance(benchmark::State& s) { run<false>(s, startup_program(), false); }
void BM_TexturedFull(benchmark::State& s) { run<true>(s, textured_program(), false); }
void BM_TexturedDistance(benchmark::State& s) { run<false>(s, textured_program(), false); }
void BM_TexturedNearFull(benchmark::State& s) { run<true>(s, textured_program(), true); }
void BM_TexturedNearDistance(benchmark::State& s) { run<false>(s, textured_program(), true); }

void BM_NormalTextured(benchmark::State& state) {
  const Program& prog = textured_program();
  const std::vector<glm::vec3> pts = points(prog, true);
  size_t i = 0;
  // Uses near-surface points, where a normal is what shading and picking ask for.
  for (auto _ : state) benchmark::DoNotOptimize(calc_normal(prog, pts[i++ & 4095], 0.001f));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

BENCHMARK(BM_StartupFull);
BENCHMARK(BM_StartupDistance);
BENCHMARK(BM_TexturedFull);
BENCHMARK(BM_TexturedDistance);
BENCHMARK(BM_TexturedNearFull);
BENCHMARK(BM_TexturedNearDistance);
BENCHMARK(BM_NormalTextured);

}  // namespace
}  // namespace kvx

BENCHMARK_MAIN();
