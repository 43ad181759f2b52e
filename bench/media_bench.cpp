// Costs behind the media caches' misses: shrinking a large picture for a decal
// (Lanczos3) and for a relief (triangle), and building a text field (layout,
// rasterising, two exact distance transforms). Every hit afterwards is a lookup.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "media/decoders.h"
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

// The JPEG table check before stb sees the bytes, on its worst input: a marker
// every 21 bytes whose segments all run over the same long chain of tables.
void BM_JpegTableCheck(benchmark::State& state) {
  std::string bytes("\xFF\xD8\xFF\xC4\xFF\xFF", 6);
  std::string rec = std::string(1, '\0') + '\x04' + std::string(15, '\0') + "\xFF\xC4\xFF\xFF";
  while (bytes.size() < static_cast<size_t>(state.range(0))) bytes += rec;
  std::span<const uint8_t> span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  for (auto _ : state) benchmark::DoNotOptimize(detail::jpeg_huffman_tables_fit(span));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_JpegTableCheck)->Arg(1 << 20)->Arg(64 << 20)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kvx

BENCHMARK_MAIN();
