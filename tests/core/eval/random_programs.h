#pragma once
// Random programs for comparing the two interpreter paths: well-formed ones
// shaped like compiler output (culled blocks, blends, conform blocks, fields,
// every shape and texture kind) and malformed ones made of arbitrary words.
#include <cmath>
#include <limits>
#include <random>

#include "program_builder.h"

namespace kvx::test {

class ProgramGen {
 public:
  explicit ProgramGen(uint32_t seed) : rng_(seed) {}

  // A program whose code pushes exactly one entry, nested up to `depth`.
  Program well_formed(int depth) {
    prog_ = Program{};
    prog_.bounds = Bounds::infinite();
    text_ = add_field(prog_, 16, 4, samples(64, -0.6f, 0.8f));
    relief_ = add_field(prog_, 8, 8, samples(64, 0.0f, 1.0f));
    block(depth, 0, 4);
    prog_.max_depth = STACK_SIZE;
    return std::move(prog_);
  }

  // Arbitrary instructions: any opcode, jump target, field offset and
  // operand, NaNs and infinities included.
  Program malformed(size_t length) {
    Program p;
    p.bounds = Bounds::infinite();
    add_field(p, 4, 4, samples(16, -1.0f, 1.0f));
    p.fields.push_back(1e6f);  // a truncated field at the end of the pool
    p.fields.push_back(3);
    for (size_t i = 0; i < length; ++i) {
      Instr in;
      in.op = pick(0, 10);
      in.a = pick(0, 4) == 0 ? static_cast<uint32_t>(rng_()) : pick(0, 10);
      in.b = pick(0, 3) == 0 ? static_cast<uint32_t>(rng_()) : pick(0, static_cast<uint32_t>(length + 2));
      in.c = pick(0, 3) == 0 ? static_cast<uint32_t>(rng_()) : pick(0, 24);
      for (Vec4* v : {&in.v0, &in.v1, &in.v2, &in.v3, &in.v4, &in.v5, &in.v6}) *v = {odd(), odd(), odd(), odd()};
      p.code.push_back(in);
    }
    return p;
  }

  glm::vec3 point(float extent) { return {uni(-extent, extent), uni(-extent, extent), uni(-extent, extent)}; }
  float floor_value() {
    const float floors[] = {0.0f, 0.0004f, 0.01f, 1.0f, 10.0f};
    return floors[pick(0, 4)];
  }

 private:
  std::mt19937 rng_;
  Program prog_;
  uint32_t text_ = 0, relief_ = 0;
  uint32_t next_prim_ = 0;

  uint32_t pick(uint32_t lo, uint32_t hi) { return std::uniform_int_distribution<uint32_t>(lo, hi)(rng_); }
  float uni(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng_); }
  bool coin(float p = 0.5f) { return uni(0, 1) < p; }

  float odd() {
    switch (pick(0, 9)) {
      case 0: return std::numeric_limits<float>::quiet_NaN();
      case 1: return pick(0, 1) ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
      case 2: return 0.0f;
      case 3: return -0.0f;
      default: return uni(-20, 20);
    }
  }

  std::vector<float> samples(size_t n, float lo, float hi) {
    std::vector<float> s(n);
    for (float& v : s) v = uni(lo, hi);
    return s;
  }

  Look look() {
    return {{uni(0, 1), uni(0, 1), uni(0, 1)},
            {uni(0, 1), uni(0.02f, 1), uni(0, 1), uni(0, 2)},
            {uni(0, 1), uni(0, 1), uni(0.02f, 1), uni(0, 1)}};
  }

  Affine placement() { return place(point(6), {uni(-180, 180), uni(-180, 180), uni(-180, 180)}, uni(0.3f, 2.5f)); }

  Vec4 operands(uint32_t kind) {
    switch (kind) {
      case 2: {
        Vec4 o{uni(1, 6), uni(1, 6), uni(1, 6), 0};
        o.w = uni(0, std::fmin(std::fmin(o.x, o.y), o.z) / 2);
        return o;
      }
      case 7: return {uni(0.5f, 4), uni(0.5f, 4), uni(0.5f, 4), 0};
      case 9: {
        float n = static_cast<float>(pick(3, 64));
        float a = uni(0.5f, 4);
        return {n, a / std::cos(3.1415927f / n), uni(0.5f, 6), a};
      }
      default: return {uni(0.5f, 4), uni(0.5f, 6), uni(0.5f, 4), uni(0, 1)};
    }
  }

  void leaf() {
    const uint32_t id = next_prim_++;
    switch (pick(0, 12)) {
      case 0:
        prog_.code.push_back(empty());
        return;
      case 1:
        prog_.code.push_back(field(0, text_, {uni(4, 12), uni(2, 4), uni(0.5f, 3), uni(0, 0.3f)}, placement(), id, look()));
        return;
      case 2:
        prog_.code.push_back(field(1, relief_, {uni(2, 8), uni(2, 8), uni(0.5f, 3), uni(0.1f, 1)}, placement(), id, look()));
        return;
      default: {
        const uint32_t kind = pick(0, 9);
        const uint32_t tex = coin(0.7f) ? pack_texture(pick(1, 15), pick(0, 255), pick(5, 4000), pick(0, 255)) : 0;
        Instr in = prim(kind, operands(kind), placement(), id, look(), tex);
        in.v4.w = uni(0.3f, 2.5f);
        prog_.code.push_back(in);
      }
    }
  }

  uint32_t random_op() {
    const uint32_t ops[] = {0, 0, 0, 0, 0, 1, 1, 2, 5};  // mostly unions, as scenes are
    return ops[pick(0, 8)];
  }

  Instr random_csg(uint32_t op) {
    return csg(op, coin(0.3f) ? 0.0f : uni(0, 4), pick(0, 2), coin(0.3f), coin(0.3f) ? 0.0f : uni(0, 1));
  }

  // Emits code that pushes exactly one entry, guarded by a Bound of `mode`
  // (PushBig for subtracted blocks, as the compiler does).
  void block(int depth, uint32_t mode, uint32_t min_children = 1) {
    const size_t guard = prog_.code.size();
    prog_.code.push_back(raw_op(0));
    if (min_children < 2 && (depth == 0 || coin(0.3f))) {
      leaf();
    } else {
      const uint32_t children = pick(min_children, min_children + 3);
      block(depth - 1, 0);
      for (uint32_t i = 1; i < children; ++i) {
        const uint32_t op = random_op();
        block(depth - 1, op == 1 ? 1 : 0);
        prog_.code.push_back(random_csg(op));
      }
      if (coin(0.3f)) conform_block(depth - 1);
    }
    if (coin(0.25f)) prog_.code.push_back(modify(coin() ? 0.0f : uni(0, 1), coin() ? 0.0f : uni(0, 1)));
    if (coin(0.8f)) {
      prog_.code[guard] = bound(mode, static_cast<uint32_t>(prog_.code.size()), point(6),
                                {uni(0.5f, 5), uni(0.5f, 5), uni(0.5f, 5)}, uni(0.001f, 3));
    }
  }

  // Changes the entry on top in place: enter, a child and its Csg, leave.
  // The enter places the children by a map of a bent surface under them,
  // one that ends part of the way across, or as plain nodes.
  void conform_block(int depth) {
    const size_t guard = prog_.code.size();
    prog_.code.push_back(raw_op(0));
    if (coin(0.3f)) {
      prog_.code.push_back(conform_enter(placement(), uni(0.3f, 2.5f)));
    } else {
      ConformMapSpec m;
      m.w = pick(2, 5);
      m.h = pick(2, 5);
      m.lo = {uni(-6, -1), uni(-6, -1)};
      m.hi = {uni(1, 6), uni(1, 6)};
      m.band_lo = uni(-8, -2);
      m.band_hi = uni(2, 8);
      for (uint32_t k = 0; k < m.w * m.h; ++k)
        m.nodes.push_back({uni(-2, 1), uni(-1.5f, 1.5f), uni(-1.5f, 1.5f), uni(-0.2f, 0.3f), uni(-0.2f, 0.3f),
                           coin(0.7f) ? -BIG : uni(-3, 3)});
      const uint32_t at = add_conform_map(prog_, m);
      prog_.code.push_back(conform_enter(placement(), uni(0.3f, 2.5f), at, m));
    }
    const uint32_t op = random_op();
    block(depth, op == 1 ? 1 : 0);
    prog_.code.push_back(random_csg(op));
    const uint32_t leave_codes[] = {0, 2, 3};  // anything but 1 leaves
    prog_.code.push_back(conform_leave(leave_codes[pick(0, 2)]));
    if (coin(0.7f)) {
      prog_.code[guard] = bound(2, static_cast<uint32_t>(prog_.code.size()), point(6), {uni(0.5f, 5), uni(0.5f, 5), uni(0.5f, 5)},
                                uni(0.001f, 3));
    }
  }
};

}  // namespace kvx::test
