// The viewport shader under the GL driver at hand (llvmpipe under a virtual
// display): wall time of one frame of the start-up scene at the default
// settings (2× anti-aliasing, grid, shadows, occlusion) and with each of
// them left out, drawn into an offscreen target of the
// viewport's size in a 1600 × 960 window and of the whole window; and the time
// to compile and link the program specialised for that scene with the
// driver's shader cache off. Run it under xvfb-run.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <memory>

#include "eval/eval.h"
#include "ir/compile.h"
#include "scene/factories.h"
#include "cpu_time.h"
#include "support/gl_context.h"
#include "viewport/gl.h"
#include "viewport/renderer.h"
#include "viewport/shader.h"

namespace kvx {
namespace {

struct Scene {
  std::shared_ptr<const Program> program;
  ViewportCallback cb;
};

// What the frame leaves out, to show what costs the time: 0 nothing (the
// defaults), 1 shadows, 2 ambient occlusion, 3 both, 4 the second sample.
Settings settings_without(int64_t left_out) {
  Settings s;
  if (left_out == 1 || left_out == 3) s.shadows = false;
  if (left_out == 2 || left_out == 3) s.ao = false;
  if (left_out == 4) s.aa_samples = 1;
  return s;
}

Scene startup_scene(int w, int h, const Settings& settings) {
  auto compiled = compile_document(default_scene());
  Scene s;
  s.program = std::make_shared<const Program>(std::move(compiled.value()));
  const Program& p = *s.program;
  s.cb.code = std::make_shared<const std::vector<Instr>>(p.code);
  s.cb.fields = std::make_shared<const std::vector<float>>(p.fields);
  s.cb.decals = std::make_shared<const std::vector<DecalGpu>>(p.decals);
  s.cb.decal_pixels = std::make_shared<const std::vector<uint32_t>>(p.decal_pixels);
  s.cb.surface_grids = std::make_shared<const std::vector<SurfaceGridGpu>>();
  s.cb.program_generation = 1;
  s.cb.always_trace = true;  // every iteration traces, as a camera move would
  static const Environment env;
  s.cb.uniforms = build_uniforms(UniformInputs{.camera = settings.camera,
                                               .viewport = ViewRect{{0, 0}, {float(w), float(h)}},
                                               .pixels_per_point = 1.0f,
                                               .program = p,
                                               .instruction_count = static_cast<uint32_t>(p.code.size()),
                                               .settings = settings,
                                               .environment = env});
  return s;
}

void BM_StartupFrame(benchmark::State& state) {
  if (!test::GlContext::get()) {
    state.SkipWithError(("no OpenGL 4.3 context: " + test::GlContext::error()).c_str());
    return;
  }
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  test::OffscreenTarget target(w, h);
  ui::CallbackResources resources;
  resources.insert(std::make_shared<ViewportRenderer>());
  const Settings settings = settings_without(state.range(2));
  Scene scene = startup_scene(w, h, settings);
  ui::PaintRect rect{0, 0, w, h, w, h, 1.0f};
  scene.cb.prepare(resources);
  scene.cb.paint(rect, resources);
  glFinish();
  if (auto r = resources.get<ViewportRenderer>(); !r->error.empty()) {
    state.SkipWithError(r->error.c_str());
    return;
  }
  const double cpu0 = process_cpu_ms();
  for (auto _ : state) {
    scene.cb.prepare(resources);
    scene.cb.paint(rect, resources);
    glFinish();
  }
  state.counters["cpu_ms"] = (process_cpu_ms() - cpu0) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_StartupFrame)
    ->Args({1030, 890, 0})
    ->Args({1600, 960, 0})
    ->Args({1030, 890, 1})
    ->Args({1030, 890, 2})
    ->Args({1030, 890, 3})
    ->Args({1030, 890, 4})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_ShaderBuild(benchmark::State& state) {
  if (!test::GlContext::get()) {
    state.SkipWithError(("no OpenGL 4.3 context: " + test::GlContext::error()).c_str());
    return;
  }
  const Program p = compile_document(default_scene()).value();
  const ShaderFeatures f = state.range(0) ? ShaderFeatures::all() : shader_features(p.code.data(), p.code.size());
  for (auto _ : state) {
    auto built = gl::build_program({{GL_VERTEX_SHADER, viewport_vertex_source()},
                                    {GL_FRAGMENT_SHADER, viewport_fragment_source(f)}},
                                   "bench");
    if (!built) {
      state.SkipWithError(built.error().c_str());
      return;
    }
  }
}
// 0: specialised for the start-up scene; 1: every feature.
BENCHMARK(BM_ShaderBuild)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
}  // namespace kvx

int main(int argc, char** argv) {
  // Compile times are measured cold.
  setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
