// Tile plans of large scenes: one group of N spheres on a square grid of
// 22 mm pitch (2,700 and 5,000: no blocks below the group to skip whole),
// framed as Home frames it, in a 1030 × 890 viewport with the default
// settings (shadows and occlusion on). For each plan: its instructions
// (`code`), its size in MB (code and table, as uploaded), the heap's peak
// while it is made (every operator new of the process) and the time it takes;
// and the same for plans made after a small change of the camera. Run it
// without a display.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <optional>

#include "demo/scenes.h"
#include "eval/eval.h"
#include "ir/compile.h"
#include "shell/framing.h"
#include "support/counted_new.h"
#include "viewport/uniforms.h"
#include "viewport/view_tiles.h"

namespace kvx {
namespace {

constexpr int W = 1030, H = 890;

struct Scene {
  Program program;
  Settings settings;
  Environment environment;
};

const Scene& scene_of(int count) {
  static std::map<int, std::unique_ptr<Scene>> made;
  auto& s = made[count];
  if (!s) {
    s = std::make_unique<Scene>();
    s->program = compile_document(sphere_group_scene(static_cast<uint64_t>(count))).value();
    const std::optional<Aabb> box = scene_bounds(s->program);
    if (box) frame_camera_on_box(s->settings.camera, FrameBox{box->min, box->max});
  }
  return *s;
}

Uniforms uniforms_of(const Scene& s, const Camera& camera) {
  return build_uniforms(UniformInputs{.camera = camera,
                                      .viewport = ViewRect{{0, 0}, {float(W), float(H)}},
                                      .pixels_per_point = 1.0f,
                                      .program = s.program,
                                      .instruction_count = static_cast<uint32_t>(s.program.code.size()),
                                      .settings = s.settings,
                                      .environment = s.environment});
}

// Second argument: 0 a first plan; 1 a plan after the camera turned by
// 0.002 rad, 2 after its distance grew by a ten-thousandth, each made with
// the plan before it (`kept` 1: every tile's programs came out the same, the
// plan before stays).
void BM_LargeTilePlan(benchmark::State& state) {
  const Scene& s = scene_of(static_cast<int>(state.range(0)));
  const int64_t change = state.range(1);
  const Uniforms first = uniforms_of(s, s.settings.camera);
  Camera moved = s.settings.camera;
  if (change == 1) moved.yaw += 0.002f;
  if (change == 2) moved.distance *= 1.0001f;
  const Uniforms second = uniforms_of(s, moved);
  const std::vector<Instr>& code = s.program.code;
  int64_t peak = 0;
  size_t instructions = 0, table = 0;
  bool kept = false;
  for (auto _ : state) {
    state.PauseTiming();
    ViewTilePlan before;
    if (change != 0) before = plan_view_tiles(code.data(), code.size(), first, W, H);
    ViewTilePlan plan;
    state.ResumeTiming();
    peak = test::peak_bytes_of([&] {
      plan = plan_view_tiles(code.data(), code.size(), change != 0 ? second : first, W, H, VIEW_TILE_PIXELS,
                             VIEW_TILE_CODE_CAP, change != 0 ? &before : nullptr);
    });
    state.PauseTiming();
    kept = plan.same_as_previous;
    const ViewTilePlan& in_use = kept ? before : plan;
    instructions = in_use.code.size();
    table = in_use.table.size();
    state.ResumeTiming();
  }
  state.counters["program"] = static_cast<double>(code.size());
  state.counters["code"] = static_cast<double>(instructions);
  state.counters["plan_MB"] = static_cast<double>(instructions * sizeof(Instr) + table * sizeof(uint32_t)) / 1e6;
  state.counters["heap_peak_MB"] = static_cast<double>(peak) / 1e6;
  state.counters["kept"] = kept ? 1 : 0;
}
BENCHMARK(BM_LargeTilePlan)
    ->ArgsProduct({{2700, 5000}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

}  // namespace
}  // namespace kvx

BENCHMARK_MAIN();
