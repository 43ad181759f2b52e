// One separable resampler for every picture: a Lanczos3 or triangle kernel,
// widened by the reduction factor when shrinking so every source pixel counts.
// Weights are built per output line and applied across the other axis, so the
// work is linear in the source size and no weight table grows with it.
#include <algorithm>
#include <cmath>

#include "base/numeric.h"
#include "media/media.h"

namespace kvx {

namespace {

constexpr double kPiD = 3.14159265358979323846;

double kernel(ResampleFilter f, double x) {
  x = std::fabs(x);
  if (f == ResampleFilter::Triangle) return x < 1.0 ? 1.0 - x : 0.0;
  if (x < 1e-12) return 1.0;
  if (x >= 3.0) return 0.0;
  double px = kPiD * x;
  return 3.0 * std::sin(px) * std::sin(px / 3.0) / (px * px);
}

double support(ResampleFilter f) { return f == ResampleFilter::Triangle ? 1.0 : 3.0; }

// Weights of one output sample over the source indices first .. first + w.size() - 1.
// Taps beyond the edges fold onto the edge pixel (the edge repeats).
struct Taps {
  uint32_t first = 0;
  std::vector<float> w;
};

void make_taps(uint32_t o, uint32_t in, uint32_t out, ResampleFilter f, Taps& taps, std::vector<double>& acc) {
  double ratio = static_cast<double>(in) / static_cast<double>(out);
  double scale = std::max(ratio, 1.0);
  double reach = support(f) * scale;
  double centre = (static_cast<double>(o) + 0.5) * ratio;
  int64_t lo = static_cast<int64_t>(std::floor(centre - reach));
  int64_t hi = static_cast<int64_t>(std::ceil(centre + reach));
  int64_t last = static_cast<int64_t>(in) - 1;
  int64_t a = std::clamp<int64_t>(lo, 0, last);
  int64_t b = std::clamp<int64_t>(hi - 1, 0, last);
  acc.assign(static_cast<size_t>(b - a + 1), 0.0);
  double sum = 0.0;
  for (int64_t i = lo; i < hi; ++i) {
    double w = kernel(f, (static_cast<double>(i) + 0.5 - centre) / scale);
    acc[static_cast<size_t>(std::clamp(i, a, b) - a)] += w;
    sum += w;
  }
  taps.first = static_cast<uint32_t>(a);
  taps.w.resize(acc.size());
  if (std::fabs(sum) < 1e-12) {
    // Cannot happen with these kernels; keep the nearest pixel rather than divide by zero.
    std::fill(taps.w.begin(), taps.w.end(), 0.0f);
    int64_t nearest = std::clamp<int64_t>(static_cast<int64_t>(std::floor(centre)), a, b);
    taps.w[static_cast<size_t>(nearest - a)] = 1.0f;
    return;
  }
  for (size_t k = 0; k < acc.size(); ++k) taps.w[k] = static_cast<float>(acc[k] / sum);
}

// Resamples rows (sw -> ow) of an sw × sh RGBA buffer into ow × sh floats.
template <class T>
void resample_rows(const T* src, uint32_t sw, uint32_t sh, uint32_t ow, ResampleFilter f, float* dst) {
  Taps taps;
  std::vector<double> acc;
  for (uint32_t ox = 0; ox < ow; ++ox) {
    make_taps(ox, sw, ow, f, taps, acc);
    for (uint32_t y = 0; y < sh; ++y) {
      const T* row = src + (static_cast<size_t>(y) * sw + taps.first) * 4;
      float s[4] = {0, 0, 0, 0};
      for (size_t k = 0; k < taps.w.size(); ++k) {
        float w = taps.w[k];
        for (int c = 0; c < 4; ++c) s[c] += w * static_cast<float>(row[k * 4 + c]);
      }
      float* out = dst + (static_cast<size_t>(y) * ow + ox) * 4;
      for (int c = 0; c < 4; ++c) out[c] = s[c];
    }
  }
}

// Resamples columns (sh -> oh) of an sw × sh RGBA buffer into sw × oh floats.
template <class T>
void resample_columns(const T* src, uint32_t sw, uint32_t sh, uint32_t oh, ResampleFilter f, float* dst) {
  Taps taps;
  std::vector<double> acc;
  size_t line = static_cast<size_t>(sw) * 4;
  for (uint32_t oy = 0; oy < oh; ++oy) {
    make_taps(oy, sh, oh, f, taps, acc);
    float* out = dst + static_cast<size_t>(oy) * line;
    std::fill(out, out + line, 0.0f);
    for (size_t k = 0; k < taps.w.size(); ++k) {
      float w = taps.w[k];
      const T* row = src + (taps.first + k) * line;
      for (size_t i = 0; i < line; ++i) out[i] += w * static_cast<float>(row[i]);
    }
  }
}

uint8_t to_byte(float v) { return static_cast<uint8_t>(clampf(std::round(v), 0.0f, 255.0f)); }

}  // namespace

RgbaImage resize_rgba(const RgbaImage& src, uint32_t w, uint32_t h, ResampleFilter filter) {
  w = std::max(w, 1u);
  h = std::max(h, 1u);
  if (src.w == 0 || src.h == 0 || src.rgba.size() < static_cast<uint64_t>(src.w) * src.h * 4) {
    RgbaImage blank;
    blank.w = w;
    blank.h = h;
    blank.rgba.assign(static_cast<size_t>(w) * h * 4, 0);
    return blank;
  }
  if (w == src.w && h == src.h) return src;

  RgbaImage out;
  out.w = w;
  out.h = h;
  std::vector<float> result(static_cast<size_t>(w) * h * 4);
  if (w == src.w) {
    resample_columns(src.rgba.data(), src.w, src.h, h, filter, result.data());
  } else if (h == src.h) {
    resample_rows(src.rgba.data(), src.w, src.h, w, filter, result.data());
  } else if (static_cast<uint64_t>(w) * src.h < static_cast<uint64_t>(src.w) * h) {
    // Rows first when that keeps the intermediate (w × src.h) smaller; on a tie
    // columns go first, whose contiguous inner loop runs faster over the bytes.
    std::vector<float> mid(static_cast<size_t>(w) * src.h * 4);
    resample_rows(src.rgba.data(), src.w, src.h, w, filter, mid.data());
    resample_columns(mid.data(), w, src.h, h, filter, result.data());
  } else {
    std::vector<float> mid(static_cast<size_t>(src.w) * h * 4);
    resample_columns(src.rgba.data(), src.w, src.h, h, filter, mid.data());
    resample_rows(mid.data(), src.w, h, w, filter, result.data());
  }
  out.rgba.resize(result.size());
  for (size_t i = 0; i < result.size(); ++i) out.rgba[i] = to_byte(result[i]);
  return out;
}

}  // namespace kvx
