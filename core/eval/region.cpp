// The region specialiser: a walk over the code that mirrors the interpreter's
// stack with a distance range per entry and the span of output code that made
// it, deciding what each instruction does at every point of the box at once.
//
// Every decision holds with a margin: the interpreter rounds in single
// precision, so a comparison is only decided when it holds by more than the
// rounding of its operands could change. Bounds are worked out in double
// precision and widened by a relative margin.
#include "eval/region.h"

#include <algorithm>
#include <cmath>

#include "eval/fmath.h"
#include "ir/shortcuts.h"

namespace kvx {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

struct Range {
  double lo = -kInf, hi = kInf;
};

struct Entry {
  Range r;
  size_t start = 0;  // first output instruction of the code that made the entry
};

// Slack for comparing single-precision results of size up to `mag`: some
// dozens of units in the last place.
double slack(double mag) { return 4e-6 * (1.0 + std::fabs(mag)); }

// The float nearest to x on the side of `dir` (−1 below, +1 above).
float outward(double x, double dir) {
  float f = static_cast<float>(x);
  if (dir < 0 ? static_cast<double>(f) > x : static_cast<double>(f) < x)
    f = std::nextafter(f, dir < 0 ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity());
  return f;
}

// x ≥ y at every point, with room for rounding.
bool surely_ge(double x, double y) { return x - y >= slack(std::fabs(x) + std::fabs(y)); }

bool finite4(const Vec4& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) && std::isfinite(v.w);
}

class Specialiser {
 public:
  Specialiser(const Program& prog, std::span<const Instr> code, const Aabb& box, FloorRange floors, bool full,
              std::vector<Instr>& out)
      : prog_(prog), code_(code), floor_lo_(floors.lo), floor_hi_(floors.hi), full_(full), out_(out) {
    for (int a = 0; a < 3; ++a) {
      lo_[a] = box.min[a];
      hi_[a] = box.max[a];
      centre_[a] = 0.5 * (lo_[a] + hi_[a]);
      half_[a] = 0.5 * (hi_[a] - lo_[a]);
      scale_ = std::max(scale_, std::max(std::fabs(lo_[a]), std::fabs(hi_[a])));
    }
    radius_ = std::sqrt(half_[0] * half_[0] + half_[1] * half_[1] + half_[2] * half_[2]);
  }

  // False when the code is not one this walk can follow.
  bool run(DistanceRange& range) {
    if (!(radius_ < kInf) || !(scale_ < kInf)) return false;
    walk(0, code_.size());
    if (failed_) return false;
    if (sp_ == 0) {
      range = {BIG, BIG};
    } else {
      const Range& r = stack_[sp_ - 1].r;
      // Rounded outwards to single precision.
      range.lo = outward(r.lo, -1.0);
      range.hi = outward(r.hi, 1.0);
    }
    return true;
  }

 private:
  const Program& prog_;
  std::span<const Instr> code_;
  float floor_lo_, floor_hi_;
  bool full_;  // for whole hits (colour and material too), not distances alone
  std::vector<Instr>& out_;
  double lo_[3], hi_[3], centre_[3], half_[3];
  double radius_ = 0, scale_ = 0;
  Entry stack_[EVAL_STACK_SLOTS];
  size_t sp_ = 0;
  bool world_ = true;  // the evaluation point is the input point (no conform frame)
  bool failed_ = false;

  size_t emit(const Instr& in) {
    out_.push_back(in);
    return out_.size() - 1;
  }

  bool push(const Range& r, size_t start) {
    if (sp_ >= EVAL_STACK_SLOTS) {
      failed_ = true;
      return false;
    }
    stack_[sp_++] = {r, start};
    return true;
  }

  // Distances from the box's points to the culling box of `in`. An axis on
  // which every point lies surely within the box's slab adds exactly 0, as
  // the interpreter's max(|p − c| − h, 0) does.
  Range box_distance(const Instr& in) const {
    const double c[3] = {in.v0.x, in.v0.y, in.v0.z}, h[3] = {in.v1.x, in.v1.y, in.v1.z};
    double near2 = 0, far2 = 0;
    for (int a = 0; a < 3; ++a) {
      const double dlo = std::fabs(lo_[a] - c[a]), dhi = std::fabs(hi_[a] - c[a]);
      const double nearest = (c[a] >= lo_[a] && c[a] <= hi_[a]) ? 0.0 : std::min(dlo, dhi);
      const double farthest = std::max(dlo, dhi);
      const double s = slack(scale_ + std::fabs(c[a]) + std::fabs(h[a]));
      const double qn = nearest - h[a] >= s ? nearest - h[a] - s : 0.0;
      const double qf = farthest - h[a] <= -s ? 0.0 : std::max(farthest - h[a] + s, 0.0);
      near2 += qn * qn;
      far2 += qf * qf;
    }
    return {std::sqrt(near2) * (1.0 - 1e-6), std::sqrt(far2) * (1.0 + 1e-6)};
  }

  // The range of a primitive's distance over the box, from its value at the
  // centre: the shapes below are exact distances (their value changes by at
  // most the local distance moved), the rows map the box into the local
  // frame with at most their spectral norm of stretch.
  Range prim_range(const Instr& in) const {
    if (!world_) return {};
    const Vec4& o = in.v3;
    if (!finite4(in.v0) || !finite4(in.v1) || !finite4(in.v2) || !finite4(o) || !std::isfinite(in.v4.w)) return {};
    switch (in.a) {
      case 0: case 1: case 2: case 3: case 4: case 5: case 8:
        break;
      case 6:  // Cone: a degenerate one divides by zero
        if (!(o.x > 0.0f && o.y > 0.0f)) return {};
        break;
      case 9:  // Prism
        if (!(o.x >= 3.0f)) return {};
        break;
      case 7:  // the ellipsoid's distance is an estimate: bounds from its formula
        return ellipsoid_range(in);
      default:
        return {};
    }
    const double m[3][3] = {{in.v0.x, in.v0.y, in.v0.z}, {in.v1.x, in.v1.y, in.v1.z}, {in.v2.x, in.v2.y, in.v2.z}};
    // Largest eigenvalue of MᵀM by Gershgorin: the stretch squared.
    double stretch2 = 0;
    for (int i = 0; i < 3; ++i) {
      double row = 0;
      for (int j = 0; j < 3; ++j) {
        double g = 0;
        for (int k = 0; k < 3; ++k) g += m[k][i] * m[k][j];
        row += std::fabs(g);
      }
      stretch2 = std::max(stretch2, row);
    }
    const double lip = std::fabs(static_cast<double>(in.v4.w)) * std::sqrt(stretch2) * (1.0 + 1e-6);
    const glm::vec3 c{static_cast<float>(centre_[0]), static_cast<float>(centre_[1]), static_cast<float>(centre_[2])};
    const glm::vec3 q{in.v0.x * c.x + in.v0.y * c.y + in.v0.z * c.z + in.v0.w,
                      in.v1.x * c.x + in.v1.y * c.y + in.v1.z * c.z + in.v1.w,
                      in.v2.x * c.x + in.v2.y * c.y + in.v2.z * c.z + in.v2.w};
    const double dc = static_cast<double>(shape_sdf(in.a, o, q)) * static_cast<double>(in.v4.w);
    if (!std::isfinite(dc)) return {};
    // The centre itself may differ from the float centre by rounding; the
    // local coordinates carry rounding of their size.
    const double local = std::fabs(q.x) + std::fabs(q.y) + std::fabs(q.z) + std::fabs(o.x) + std::fabs(o.y) +
                         std::fabs(o.z) + std::fabs(o.w);
    const double reach = lip * (radius_ + slack(scale_)) + 1e-5 * (1.0 + std::fabs(dc) + local * std::fabs(in.v4.w));
    return {dc - reach, dc + reach};
  }

  // The ellipsoid's k0·(k0 − 1)/k1 with k0 = |q/r| and k1 = |q/r²|, by
  // interval arithmetic over the local box the rows map the box into; the
  // distance to its box, which the shape takes where it is larger, only
  // raises the top.
  Range ellipsoid_range(const Instr& in) const {
    const double r[3] = {in.v3.x, in.v3.y, in.v3.z};
    if (!(r[0] > 0.0 && r[1] > 0.0 && r[2] > 0.0)) return {};
    const Vec4* rows[3] = {&in.v0, &in.v1, &in.v2};
    double k0lo = 0, k0hi = 0, k1lo = 0, k1hi = 0, outhi = 0;
    for (int i = 0; i < 3; ++i) {
      const Vec4& m = *rows[i];
      const double coef[3] = {m.x, m.y, m.z};
      double qlo = m.w, qhi = m.w, mag = std::fabs(m.w);
      for (int j = 0; j < 3; ++j) {
        const double a = coef[j] * lo_[j], b = coef[j] * hi_[j];
        qlo += std::min(a, b);
        qhi += std::max(a, b);
        mag += std::max(std::fabs(a), std::fabs(b));
      }
      qlo -= slack(mag);
      qhi += slack(mag);
      const double nearest = (qlo <= 0.0 && qhi >= 0.0) ? 0.0 : std::min(std::fabs(qlo), std::fabs(qhi));
      const double farthest = std::max(std::fabs(qlo), std::fabs(qhi));
      k0lo += (nearest / r[i]) * (nearest / r[i]);
      k0hi += (farthest / r[i]) * (farthest / r[i]);
      k1lo += (nearest / (r[i] * r[i])) * (nearest / (r[i] * r[i]));
      k1hi += (farthest / (r[i] * r[i])) * (farthest / (r[i] * r[i]));
      const double past = std::max(farthest - r[i], 0.0);
      outhi += past * past;
    }
    k0lo = std::sqrt(k0lo);
    k0hi = std::sqrt(k0hi);
    k1lo = std::sqrt(k1lo);
    k1hi = std::sqrt(k1hi);
    if (!(k1lo > 1e-6) || !std::isfinite(k0hi) || !std::isfinite(k1hi)) return {};  // near the centre it blows up
    auto g = [](double k) { return k * (k - 1.0); };
    const double gmin = (k0lo <= 0.5 && k0hi >= 0.5) ? -0.25 : std::min(g(k0lo), g(k0hi));
    const double gmax = std::max(g(k0lo), g(k0hi));
    Range f;
    if (gmin >= 0.0) {
      f = {gmin / k1hi, gmax / k1lo};
    } else if (gmax <= 0.0) {
      f = {gmin / k1lo, gmax / k1hi};
    } else {
      f = {gmin / k1lo, gmax / k1lo};
    }
    f.hi = std::max(f.hi, std::sqrt(outhi));
    const double w = in.v4.w;
    Range out = w >= 0.0 ? Range{f.lo * w, f.hi * w} : Range{f.hi * w, f.lo * w};
    const double s = 1e-4 * (1.0 + std::fabs(out.lo) + std::fabs(out.hi));
    return {out.lo - s, out.hi + s};
  }

  static Range modify_range(const Range& r, const Instr& in) {
    const double round = in.v0.x, shell = in.v0.y;
    if (!std::isfinite(round) || !std::isfinite(shell)) return {};
    Range out{r.lo - round, r.hi - round};
    if (shell > 0.0) {
      const double h = shell / 2.0;
      const double a = std::fabs(out.lo + h), b = std::fabs(out.hi + h);
      const double top = std::max(a, b) - h;
      const double bottom = (out.lo <= -h && out.hi >= -h) ? -h : std::min(a, b) - h;
      out = {bottom, top};
    }
    const double s = slack(std::fabs(out.lo) + std::fabs(out.hi) + std::fabs(round) + std::fabs(shell));
    return {out.lo - s, out.hi + s};
  }

  static bool has_conform(const std::vector<Instr>& code, size_t from, size_t to) {
    for (size_t i = from; i < to; ++i)
      if (code[i].op == 7) return true;
    return false;
  }

  // Removes out_[from, to) and moves the jumps of the code behind it.
  void erase(size_t from, size_t to) {
    const size_t shift = to - from;
    out_.erase(out_.begin() + static_cast<std::ptrdiff_t>(from), out_.begin() + static_cast<std::ptrdiff_t>(to));
    for (size_t i = from; i < out_.size(); ++i)
      if (out_[i].op == 4) out_[i].b -= static_cast<uint32_t>(shift);
  }

  void csg(const Instr& in) {
    if (sp_ < 2) return;  // the interpreter skips it
    Entry& A = stack_[sp_ - 2];
    const Entry B = stack_[sp_ - 1];
    const double k = in.v0.x;
    if (!std::isfinite(k)) {
      emit(in);
      A.r = {};
      --sp_;
      return;
    }
    const bool sharp = k <= 0.0;
    const double kk = sharp ? 0.0 : k;
    // Which operand comes out whole everywhere, if one does.
    bool a_whole = false, b_whole = false;
    if (in.a == 0) {  // union: A when A ≤ B by at least k (ties keep A); B when B < A by at least k
      a_whole = sharp ? surely_ge(B.r.lo, A.r.hi) : surely_ge(B.r.lo - A.r.hi, kk);
      b_whole = sharp ? surely_ge(A.r.lo, B.r.hi) && A.r.lo > B.r.hi : surely_ge(A.r.lo - B.r.hi, kk);
    } else if (in.a == 1) {  // subtract: A when A ≥ −B by at least k
      a_whole = sharp ? surely_ge(A.r.lo, -B.r.lo) : surely_ge(A.r.lo + B.r.lo, kk);
    } else {  // intersect: A when A ≥ B by at least k; B when B > A by at least k
      a_whole = sharp ? surely_ge(A.r.lo, B.r.hi) : surely_ge(A.r.lo - B.r.hi, kk);
      // With keep_host_color the result has B's distance but A's surface:
      // whole only for distances.
      b_whole = (in.c == 0 || !full_) &&
                (sharp ? surely_ge(B.r.lo, A.r.hi) && B.r.lo > A.r.hi : surely_ge(B.r.lo - A.r.hi, kk));
    }
    if (a_whole && !has_conform(out_, B.start, out_.size())) {
      out_.resize(B.start);
      --sp_;
      return;
    }
    if (b_whole && !has_conform(out_, A.start, B.start)) {
      erase(A.start, B.start);
      // B's own test may skip it as idle where it would leave A as it is.
      if (A.start < out_.size()) compiler::keep_operand_alone(out_[A.start]);
      A.r = B.r;
      --sp_;
      return;
    }
    emit(in);
    const bool chamfer = in.b == 1;
    Range r;
    if (!chamfer) {
      // The smooth blends grow with each operand (their slopes are t and
      // 1 − t), so the ends of the ranges give the ends of the result.
      if (in.a == 0) {
        r = {smooth_min(A.r.lo, B.r.lo, kk), smooth_min(A.r.hi, B.r.hi, kk)};
      } else if (in.a == 1) {
        r = {smooth_max(A.r.lo, -B.r.hi, kk), smooth_max(A.r.hi, -B.r.lo, kk)};
      } else {
        r = {smooth_max(A.r.lo, B.r.lo, kk), smooth_max(A.r.hi, B.r.hi, kk)};
      }
    } else if (in.a == 0) {
      // The chamfer jumps where the blend starts: bounds from its parts.
      const double m = std::min(A.r.lo, B.r.lo);
      r = {std::min(m, (2.0 * m - kk) * SQRT_HALF), std::min(A.r.hi, B.r.hi)};
    } else {
      const double elo = in.a == 1 ? -B.r.hi : B.r.lo, ehi = in.a == 1 ? -B.r.lo : B.r.hi;
      const double m = std::max(A.r.hi, ehi);
      r = {std::max(A.r.lo, elo), std::max(m, (2.0 * m + kk) * SQRT_HALF)};
    }
    const double s = slack(std::fabs(r.lo) + std::fabs(r.hi) + kk);
    A.r = {r.lo - s, r.hi + s};
    --sp_;
  }

  // The interpreter's smooth union and intersection of a and b, in double.
  static double smooth_min(double a, double b, double k) {
    if (a == b) return k > 0.0 ? a - k / 4.0 : a;
    if (!(std::fabs(b - a) < k)) return std::min(a, b);
    const double t = 0.5 + 0.5 * (b - a) / k;
    return b * (1.0 - t) + a * t - k * t * (1.0 - t);
  }
  static double smooth_max(double a, double e, double k) {
    if (a == e) return k > 0.0 ? a + k / 4.0 : a;
    if (!(std::fabs(e - a) < k)) return std::max(a, e);
    const double t = 0.5 - 0.5 * (e - a) / k;
    return e * (1.0 - t) + a * t + k * t * (1.0 - t);
  }

  // The distance a Bound is tested at (tested_distance), over the box in
  // double precision: a conform block's (ClampTop) at the factor its
  // children's distances come at. Every Bound stands in with the box
  // distance.
  static Range test_distance(const Instr& in, const Range& bd) {
    if (in.a != 2) return bd;
    return {CONFORM_FACTOR * bd.lo, CONFORM_FACTOR * bd.hi};
  }

  void bound(const Instr& in, size_t pc, size_t end, size_t& next) {
    const size_t target = in.b;
    if (target <= pc || target > end) {  // a jump the walk cannot follow
      failed_ = true;
      return;
    }
    next = target;
    const uint32_t mode = in.a;
    const bool world = world_;
    const Range bd = world ? box_distance(in) : Range{};
    if (world) {
      const Range tested = test_distance(in, bd);
      // Culled at every floor of the range, or at none of them.
      const double thr = bound_threshold(in, floor_hi_);
      const double thr_lo = bound_threshold(in, floor_lo_);
      const double s = 1e-6 * std::fabs(thr);
      if (tested.lo > thr + s) {  // culled everywhere: the body never runs
        Instr culled = in;
        culled.b = static_cast<uint32_t>(out_.size() + 1);
        if (mode == 2) {
          if (sp_ == 0) return;
          Range& top = stack_[sp_ - 1].r;
          if (surely_ge(bd.lo, top.hi)) return;  // the clamp never lowers the top
          emit(culled);
          top = {std::min(top.lo, bd.lo), std::min(top.hi, bd.hi)};
        } else if (mode == 1) {
          Instr empty;
          empty.op = 5;
          const size_t at = out_.size();
          if (push({BIG, BIG}, at)) emit(empty);
        } else {
          const size_t at = out_.size();
          if (push(bd, at)) emit(culled);
        }
        return;
      }
      // Never culled: the test does nothing (bd is exactly 0 or surely below).
      if (tested.hi + 1e-6 * std::fabs(thr_lo) <= thr_lo) {
        next = pc + 1;
        return;
      }
    }
    // Culled at some points only: the test stays, and its body is cut down
    // for the points where it runs.
    const size_t at = emit(in);
    const size_t depth = sp_;
    const Range before = sp_ > 0 ? stack_[sp_ - 1].r : Range{};
    walk(pc + 1, target);
    if (failed_) return;
    if (world_ != world || sp_ != (mode == 2 ? depth : depth + 1) || (mode == 2 && depth == 0)) {
      failed_ = true;  // the body does not do what culling stands in for
      return;
    }
    out_[at].b = static_cast<uint32_t>(out_.size());
    Entry& top = stack_[sp_ - 1];
    if (mode == 2) {
      const double clamp_lo = world ? bd.lo : -kInf;
      top.r = {std::min({top.r.lo, before.lo, clamp_lo}), std::max(top.r.hi, before.hi)};
    } else {
      const Range culled = !world ? Range{} : (mode == 1 ? Range{BIG, BIG} : bd);
      top.r = {std::min(top.r.lo, culled.lo), std::max(top.r.hi, culled.hi)};
      top.start = at;
    }
  }

  void walk(size_t begin, size_t end) {
    size_t pc = begin;
    while (pc < end && !failed_) {
      const Instr& in = code_[pc];
      size_t next = pc + 1;
      switch (in.op) {
        case 1:  // Prim
        case 6:  // Field
          if (push(in.op == 1 ? prim_range(in) : Range{}, out_.size())) emit(in);
          break;
        case 2:  // Csg
          csg(in);
          break;
        case 3:  // Modify
          if (sp_ > 0) {
            emit(in);
            // In a conform block its amounts come at the scale of the point.
            stack_[sp_ - 1].r = world_ ? modify_range(stack_[sp_ - 1].r, in) : Range{};
          }
          break;
        case 4:  // Bound
          bound(in, pc, end, next);
          break;
        case 5:  // Empty
          if (push({BIG, BIG}, out_.size())) emit(in);
          break;
        case 7:  // Conform: enter with an entry on the stack, else leave
          emit(in);
          world_ = !(in.a == 1 && sp_ > 0);
          break;
        default:  // Nop and unknown opcodes do nothing
          break;
      }
      pc = next;
    }
  }
};

}  // namespace

void specialise_for_box(const Program& prog, std::span<const Instr> code, const Aabb& box, float floor,
                        RegionProgram& out, RegionUse use) {
  specialise_for_box(prog, code, box, FloorRange{floor, floor}, out, use);
}

void specialise_for_box(const Program& prog, std::span<const Instr> code, const Aabb& box, FloorRange floors,
                        RegionProgram& out, RegionUse use) {
  out.code.clear();
  out.range = {};
  Specialiser s(prog, code, box, floors, use == RegionUse::Hits, out.code);
  if (!s.run(out.range)) {
    out.code.assign(code.begin(), code.end());
    out.range = {};
  }
}

}  // namespace kvx
