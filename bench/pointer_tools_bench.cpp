// The viewport's per-frame pointer work on the CPU: the placing hover (one ray
// march, the normal, snapping and the ring) and the gizmo's hover test, at
// pointer positions spread over a 1600 × 960 view. The hover ray is the only
// scene evaluation a frame makes while placing; the gizmo uses projections only.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench_scenes.h"
#include "ir/compile.h"
#include "viewport/gizmo.h"
#include "viewport/placing.h"

namespace kvx {
namespace {

constexpr ViewRect kView{{0, 0}, {1600, 960}};

Camera bench_camera() {
  Camera c;
  c.target = {0, 0, 0};
  c.distance = 220;
  return c;
}

// Pointer positions on a 16 × 10 grid over the view.
std::vector<glm::vec2> pointer_grid() {
  std::vector<glm::vec2> out;
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 16; ++x) out.push_back({50.0f + 100.0f * x, 48.0f + 96.0f * y});
  return out;
}

void placing_hover(benchmark::State& state, Document (*scene)()) {
  const Document doc = scene();
  auto compiled = compile_document(doc);
  if (!compiled.ok()) {
    state.SkipWithError("compile failed");
    return;
  }
  const Program program = std::move(compiled.value());
  const Camera camera = bench_camera();
  const std::vector<glm::vec2> pointers = pointer_grid();
  const bool snap = state.range(0) != 0;
  size_t i = 0, hits = 0;
  for (auto _ : state) {
    const glm::vec2 p = pointers[i++ % pointers.size()];
    auto at = surface_under_ray(program, doc, pointer_ray(camera, kView, p, program.bounds), snap, 5.0f);
    if (at) {
      ++hits;
      benchmark::DoNotOptimize(hover_ring_shapes(camera, kView, *at));
    }
  }
  // Share of pointers over a surface (the floor counts).
  state.counters["hit_share"] = static_cast<double>(hits) / static_cast<double>(std::max<size_t>(i, 1));
}
BENCHMARK_CAPTURE(placing_hover, ring, bench::ring_scene)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(placing_hover, blobs, bench::blobs_scene)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void gizmo_hover(benchmark::State& state) {
  Document doc = bench::ring_scene();
  const NodeId selected = doc.nodes[0].children()->at(3).id;
  std::optional<GizmoDrag> drag;
  std::optional<uint64_t> hover;
  GizmoInput in;
  in.camera = bench_camera();
  in.viewport = kView;
  in.mode = static_cast<GizmoMode>(state.range(0));
  const std::vector<glm::vec2> pointers = pointer_grid();
  size_t i = 0;
  for (auto _ : state) {
    in.pointer = pointers[i++ % pointers.size()];
    benchmark::DoNotOptimize(gizmo_frame(doc, selected, true, drag, hover, in));
  }
}
BENCHMARK(gizmo_hover)
    ->Arg(static_cast<int>(GizmoMode::Translate))
    ->Arg(static_cast<int>(GizmoMode::Rotate))
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kvx

BENCHMARK_MAIN();
