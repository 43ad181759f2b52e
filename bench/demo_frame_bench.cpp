// Traced frames of every built-in screenshot scene under the GL driver at
// hand (llvmpipe under a virtual display), each started as a screenshot run
// starts it (scene, selection, settings, framing) and drawn into an offscreen
// target of the screenshot window's viewport size (1030 × 890 by default,
// KVX_BENCH_SIZE=WxH to change), with the viewport's tiles and their own
// programs and with the whole program for every pixel, interleaved; and the
// time to plan the tiles (KVX_TILE_PIXELS sets the frames' tile size). Run it
// under xvfb-run; the counter cpu_ms is the process's CPU time per frame
// (every rasteriser thread), steadier than wall time on a shared machine.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "demo_start.h"
#include "shell/app.h"
#include "cpu_time.h"
#include "support/gl_context.h"
#include "viewport/renderer.h"
#include "viewport/view_tiles.h"
#include "viewport/viewport.h"

namespace kvx {
namespace {

using SceneCase = bench::DemoScene;
constexpr const auto& kScenes = bench::kDemoScenes;

int g_width = 1030, g_height = 890;

App start(const SceneCase& s) { return bench::start_demo(s); }

void BM_DemoFrame(benchmark::State& state) {
  if (!test::GlContext::get()) {
    state.SkipWithError(("no OpenGL 4.3 context: " + test::GlContext::error()).c_str());
    return;
  }
  const SceneCase& s = kScenes[state.range(0)];
  state.SetLabel(s.name);
  App app = start(s);
  if (app.compile_error) {
    state.SkipWithError(app.compile_error->c_str());
    return;
  }
  // What the frame leaves out, to show what costs the time: 0 nothing (the
  // screenshot run's settings), 1 shadows, 2 ambient occlusion, 3 both. The
  // third argument: 1 tiles with their own programs, 0 the whole program everywhere.
  const int64_t left_out = state.range(1);
  if (left_out & 1) app.settings.shadows = false;
  if (left_out & 2) app.settings.ao = false;
  const int w = g_width, h = g_height;
  test::OffscreenTarget target(w, h);
  ui::CallbackResources resources;
  resources.insert(std::make_shared<ViewportRenderer>());
  resources.get<ViewportRenderer>()->tiled = state.range(2) != 0;
  if (const char* t = ::getenv("KVX_TILE_PIXELS")) resources.get<ViewportRenderer>()->tile_pixels = std::atoi(t);
  const ViewportCallback cb = viewport_callback(app, ViewRect{{0, 0}, {float(w), float(h)}}, 1.0f);
  const ui::PaintRect rect{0, 0, w, h, w, h, 1.0f};
  cb.prepare(resources);  // the shader build is not timed
  cb.paint(rect, resources);
  glFinish();
  if (auto r = resources.get<ViewportRenderer>(); !r->error.empty()) {
    state.SkipWithError(r->error.c_str());
    return;
  }
  const double cpu0 = process_cpu_ms();
  for (auto _ : state) {
    cb.prepare(resources);
    cb.paint(rect, resources);
    glFinish();
  }
  state.counters["cpu_ms"] = (process_cpu_ms() - cpu0) / static_cast<double>(state.iterations());
  state.counters["instructions"] = static_cast<double>(app.program ? app.program->code.size() : 0);
  auto r = resources.get<ViewportRenderer>();
  state.counters["tile_ms"] = r->last_tile_ms;
  state.counters["tile_code"] = static_cast<double>(r->tile_code_size);
  state.counters["stack"] = r->features.stack;
  state.counters["march"] = r->tile_march;
  state.counters["occl"] = r->tile_occlusion;
  state.counters["shadow"] = r->tile_shadow;
}
BENCHMARK(BM_DemoFrame)
    ->ArgsProduct({benchmark::CreateDenseRange(0, 7, 1), {0}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);
// Where the time goes in the longest programs.
BENCHMARK(BM_DemoFrame)
    ->ArgsProduct({{0, 5, 6}, {1, 2, 3}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

// The CPU side of a camera move: cutting the program down for every tile of
// the viewport (the renderer does it when the view or the program changes).
void BM_TilePlan(benchmark::State& state) {
  const SceneCase& s = kScenes[state.range(0)];
  state.SetLabel(s.name);
  App app = start(s);
  if (app.compile_error || !app.gpu_code) {
    state.SkipWithError("no program");
    return;
  }
  const ViewportCallback cb = viewport_callback(app, ViewRect{{0, 0}, {float(g_width), float(g_height)}}, 1.0f);
  const uint32_t tile = static_cast<uint32_t>(state.range(1));
  size_t code = 0;
  for (auto _ : state) {
    ViewTilePlan plan = plan_view_tiles(cb.code->data(), cb.code->size(), cb.uniforms, g_width, g_height, tile);
    code = plan.code.size();
    benchmark::DoNotOptimize(plan.table.data());
  }
  state.counters["tile_code"] = static_cast<double>(code);
}
BENCHMARK(BM_TilePlan)
    ->ArgsProduct({benchmark::CreateDenseRange(0, 7, 1), {16, 32, 64}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace kvx

int main(int argc, char** argv) {
  if (const char* size = ::getenv("KVX_BENCH_SIZE")) std::sscanf(size, "%dx%d", &kvx::g_width, &kvx::g_height);
  kvx::bench::use_scratch_home();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
