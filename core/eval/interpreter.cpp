// The stack machine that runs a compiled Program at one point. One body serves
// both entry points: eval_floor carries whole Hit entries, eval_distance only
// their distances. Sharing the body is what keeps the two distances identical
// bit for bit: every distance is computed by the same expression in the same
// order, and the colour work is compiled out of the distance-only variant.
//
// Programs from the compiler never misuse the stack or jump backwards, but the
// interpreter does not rely on that: an instruction that would pop from too
// few entries or push onto a full stack is skipped, and a jump that does not
// go forward ends the run (so every run ends after at most code.size() steps).
#include <cmath>
#include <new>
#include <type_traits>

#include "base/numeric.h"
#include "eval/eval.h"
#include "eval/fmath.h"

namespace kvx {

using namespace evalmath;

namespace {

inline float row(const Vec4& r, const glm::vec3& x) { return r.x * x.x + r.y * x.y + r.z * x.z + r.w; }
inline glm::vec3 rows(const Instr& I, const glm::vec3& x) { return {row(I.v0, x), row(I.v1, x), row(I.v2, x)}; }

inline float& dist(Hit& h) { return h.d; }
inline float& dist(float& d) { return d; }
inline float dist(const Hit& h) { return h.d; }
inline float dist(const float& d) { return d; }

// Fixed stack in the caller's frame. Entries are written before they are read,
// so the storage is left uninitialised (25 Hit entries are 1.3 KB per call);
// push() constructs each entry in place, which is what starts its lifetime.
template <class E>
struct EvalStack {
  union {
    E items[EVAL_STACK_SLOTS];
  };
  EvalStack() {}
};

template <class E>
inline void push(E* st, size_t& sp, const E& e) {
  ::new (static_cast<void*>(st + sp)) E(e);
  ++sp;
}

// The entry of a Prim or Field instruction: its coat and prim id come from the
// instruction, colour and material from the caller.
inline Hit surface_hit(const Instr& I, float d, const glm::vec3& col, const glm::vec4& mat) {
  Hit h;
  h.d = d;
  h.col = col;
  h.mat = mat;
  h.coat = {I.v6.x, I.v6.y, I.v6.z, I.v6.w};
  h.prim = I.b;
  return h;
}

// B's surface attributes · (1 − tc) + A's · tc, into A.
inline void mix_attrs(Hit& A, const Hit& B, float tc) {
  A.col = B.col * (1.0f - tc) + A.col * tc;
  A.mat = B.mat * (1.0f - tc) + A.mat * tc;
  A.coat = B.coat * (1.0f - tc) + A.coat * tc;
}

// Combines B (top) into A (below it).
template <class E>
inline void combine(const Instr& I, E& A, const E& B) {
  constexpr bool kFull = std::is_same_v<E, Hit>;
  const float k = I.v0.x;
  const bool chamfer = I.b == 1;
  const float ad = dist(A);
  const float bd = dist(B);

  if (I.a == 0) {  // Union; ties keep A
    if (k <= 0.0f || std::fabs(bd - ad) >= k) {
      if (!(ad <= bd)) A = B;
      return;
    }
    const float t = clampf(0.5f + 0.5f * (bd - ad) / k, 0.0f, 1.0f);
    const float d = chamfer ? fmn(fmn(ad, bd), (ad - k + bd) * SQRT_HALF)
                            : bd * (1.0f - t) + ad * t - k * t * (1.0f - t);
    if constexpr (kFull) {
      const float kb = k * clampf(I.v0.y, 0.0f, 1.0f);
      const float tc = kb > 0.00001f ? clampf(0.5f + 0.5f * (bd - ad) / kb, 0.0f, 1.0f) : (ad <= bd ? 1.0f : 0.0f);
      mix_attrs(A, B, tc);
      if (!(t >= 0.5f)) A.prim = B.prim;
    }
    dist(A) = d;
    return;
  }

  // Subtract (a = 1) and Intersect (any other a)
  const float e = I.a == 1 ? -bd : bd;
  const bool keep = I.c != 0;
  if (k <= 0.0f || std::fabs(e - ad) >= k) {
    const bool a_wins = ad >= e;
    if constexpr (kFull) {
      if (!a_wins && !keep) {
        A.col = B.col;
        A.mat = B.mat;
        A.coat = B.coat;
        A.prim = B.prim;
      }
    }
    dist(A) = a_wins ? ad : e;
    return;
  }
  const float t = clampf(0.5f - 0.5f * (e - ad) / k, 0.0f, 1.0f);
  const float d = chamfer ? fmx(fmx(ad, e), (ad + k + e) * SQRT_HALF)
                          : e * (1.0f - t) + ad * t + k * t * (1.0f - t);
  if constexpr (kFull) {
    if (!keep) {
      const float kb = k * clampf(I.v0.y, 0.0f, 1.0f);
      const float tc = kb > 0.00001f ? clampf(0.5f - 0.5f * (e - ad) / kb, 0.0f, 1.0f) : (ad >= e ? 1.0f : 0.0f);
      mix_attrs(A, B, tc);
      if (!(t >= 0.5f)) A.prim = B.prim;
    }
  }
  dist(A) = d;
}

template <class E>
inline E empty_entry(float d) {
  if constexpr (std::is_same_v<E, Hit>) {
    Hit h;
    h.d = d;
    return h;
  } else {
    return d;
  }
}

template <class E>
E run(const Program& prog, const Instr* const code, const size_t n, const glm::vec3& p, const float floor) {
  constexpr bool kFull = std::is_same_v<E, Hit>;
  const float* const fields = prog.fields.data();
  const size_t nfields = prog.fields.size();

  EvalStack<E> stack;
  E* const st = stack.items;
  size_t sp = 0;
  glm::vec3 ep = p;
  float d_scale = 1.0f;
  float floor_cur = floor;
  float least = -BIG;  // the least distance of a shape, in a conform block that ends

  size_t pc = 0;
  while (pc < n) {
    const Instr& I = code[pc];
    ++pc;
    switch (I.op) {
      case 1: {  // Prim
        if (sp >= EVAL_STACK_SLOTS) break;
        const glm::vec3 q = rows(I, ep);
        float d = shape_sdf(I.a, I.v3, q) * I.v4.w * d_scale;
        if (d < least) d = least;
        if constexpr (kFull) {
          const SurfaceSample s = eval_surface_texture(I.c, q, {I.v4.x, I.v4.y, I.v4.z}, I.v5.y);
          push(st, sp, surface_hit(I, d, s.col, {I.v5.x, s.rough, I.v5.z, I.v5.w}));
        } else {
          push(st, sp, d);
        }
        break;
      }
      case 2:  // Csg
        if (sp < 2) break;
        combine(I, st[sp - 2], st[sp - 1]);
        --sp;
        break;
      case 3: {  // Modify
        if (sp == 0) break;
        // The amounts are in the units of the node's frame, as its shapes'
        // distances before they are scaled.
        float& d = dist(st[sp - 1]);
        const float round = I.v0.x * d_scale, shell = I.v0.y * d_scale;
        d = d - round;
        if (shell > 0.0f) d = std::fabs(d + shell / 2.0f) - shell / 2.0f;
        break;
      }
      case 4: {  // Bound
        const float bx = fmx(std::fabs(ep.x - I.v0.x) - I.v1.x, 0.0f);
        const float by = fmx(std::fabs(ep.y - I.v0.y) - I.v1.y, 0.0f);
        const float bz = fmx(std::fabs(ep.z - I.v0.z) - I.v1.z, 0.0f);
        const float bd = len3(bx, by, bz);
        // A conform block's children's distances come at CONFORM_FACTOR: it
        // is skipped only where theirs would be beyond the floor, and stands
        // in with the box distance, which bounds their surfaces.
        const float cd = tested_distance(I, bd);
        // ... and, at any floor, where running it leaves the host as it is
        // (asked only of a block near enough to run).
        if (!(cd > bound_threshold(I, floor_cur)) &&
            !(sp > 0 && test_idle(I.a == 2 ? cd : bd * d_scale, dist(st[sp - 1]), I.v1.w)))
          break;  // near enough: the block runs
        if (I.a == 2) {  // ClampTop
          if (sp > 0 && bd * d_scale < dist(st[sp - 1])) dist(st[sp - 1]) = bd * d_scale;
        } else if (sp < EVAL_STACK_SLOTS) {
          push(st, sp, empty_entry<E>(I.a == 1 ? BIG : bd * d_scale));
        }
        pc = I.b >= pc ? I.b : n;
        break;
      }
      case 5:  // Empty
        if (sp >= EVAL_STACK_SLOTS) break;
        push(st, sp, empty_entry<E>(BIG));
        break;
      case 6: {  // Field
        if (sp >= EVAL_STACK_SLOTS) break;
        const glm::vec3 q = rows(I, ep);
        float d = field_sdf(fields, nfields, I.a, I.c, I.v3, q) * I.v4.w * d_scale;
        if (d < least) d = least;
        if constexpr (kFull) {
          push(st, sp, surface_hit(I, d, {I.v4.x, I.v4.y, I.v4.z}, {I.v5.x, I.v5.y, I.v5.z, I.v5.w}));
        } else {
          push(st, sp, d);
        }
        break;
      }
      case 7:  // Conform: 1 enters the inset frame; anything else, or an empty stack, leaves it
        if (I.a == 1 && sp > 0) {
          // Out of line (eval/conform.cpp): it runs once per block, and
          // inlined it would cost the loop registers.
          const ConformPoint e = conform_point(I, p, fields, nfields);
          ep = e.p;
          d_scale = e.scale;
          least = e.least;
          floor_cur = floor / fmx(d_scale, 0.0001f);
        } else {
          ep = p;
          d_scale = 1.0f;
          least = -BIG;
          floor_cur = floor;
        }
        break;
      default:  // Nop and unknown opcodes
        break;
    }
  }
  return sp > 0 ? st[sp - 1] : empty_entry<E>(BIG);
}

}  // namespace

Hit eval_floor(const Program& prog, const glm::vec3& p, float floor) {
  return run<Hit>(prog, prog.code.data(), prog.code.size(), p, floor);
}

float eval_distance(const Program& prog, const glm::vec3& p, float floor) {
  return run<float>(prog, prog.code.data(), prog.code.size(), p, floor);
}

Hit eval_floor(const Program& prog, std::span<const Instr> code, const glm::vec3& p, float floor) {
  return run<Hit>(prog, code.data(), code.size(), p, floor);
}

float eval_distance(const Program& prog, std::span<const Instr> code, const glm::vec3& p, float floor) {
  return run<float>(prog, code.data(), code.size(), p, floor);
}

}  // namespace kvx
