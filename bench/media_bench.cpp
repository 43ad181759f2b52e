// Costs behind the media caches' misses: shrinking a large picture for a decal
// (Lanczos3) and for a relief (triangle), and building a text field (layout,
// rasterising, two exact distance transforms). Every hit afterwards is a lookup.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "media/media.h"

namespace kvx {
namespace {

RgbaImage photo(uint32_t side) {
  RgbaImage img;
  img.w = img.h = side;
  img.rgba.resize(static_cast<size_t>(side) * side * 4);
  for (size_t i = 0; i < img.rgba.size(); ++i) img.rgba[i] = static_cast<uint8_t>((i * 2654435761u) >> 13);
  return img;
}

void BM_DecalFromPicture(benchmark::State& state) {
  RgbaImage img = photo(static_cast<uint32_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(decal_from_picture(img));
  state.SetLabel("side " + std::to_string(state.range(0)));
}
BENCHMARK(BM_DecalFromPicture)->Arg(1024)->Arg(4096)->Arg(8192)->Unit(benchmark::kMillisecond);

void BM_ReliefFromPicture(benchmark::State& state) {
  RgbaImage img = photo(static_cast<uint32_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(relief_from_picture(img, false, 1.0f));
}
BENCHMARK(BM_ReliefFromPicture)->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond);

void BM_TextField(benchmark::State& state) {
  std::shared_ptr<const Font> font = load_font("Segoe UI Bold");
  if (!font) {
    state.SkipWithError("no font found");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(build_text_field("Kestrova 3D", font.get()));
}
BENCHMARK(BM_TextField)->Unit(benchmark::kMillisecond);

void BM_DistanceTransform(benchmark::State& state) {
  std::vector<uint8_t> mask(256 * 64, 0);
  for (size_t i = 0; i < mask.size(); i += 7) mask[i] = 1;
  for (auto _ : state) benchmark::DoNotOptimize(distance_transform_2d(256, 64, mask, 1));
}
BENCHMARK(BM_DistanceTransform)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kvx

BENCHMARK_MAIN();
