#pragma once
// Hand-built instructions for interpreter tests: one small function per opcode,
// with the operand layout the compiler writes.
#include <cstdint>
#include <limits>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "ir/program.h"
#include "scene/transform.h"

namespace kvx::test {

// Rows of the world-to-local map of a placed object (the inverse of `world`).
inline void set_rows(Instr& in, const Affine& world) {
  Affine inv = inverse(world);
  in.v0 = {inv.x.x, inv.y.x, inv.z.x, inv.t.x};
  in.v1 = {inv.x.y, inv.y.y, inv.z.y, inv.t.y};
  in.v2 = {inv.x.z, inv.y.z, inv.z.z, inv.t.z};
}

inline Affine place(const glm::vec3& at, const glm::vec3& rotation_deg = {0, 0, 0}, float scale = 1) {
  Transform t;
  t.translation = at;
  t.rotation_deg = rotation_deg;
  t.scale = scale;
  return transform_matrix(t);
}

struct Look {
  glm::vec3 col{0.7f, 0.7f, 0.7f};
  Vec4 mat{0, 0.45f, 0, 0};
  Vec4 coat{0, 0, 0.08f, 0};
};

inline Instr prim(uint32_t kind, Vec4 operands, const Affine& world = Affine::identity(), uint32_t prim_id = 0,
                  const Look& look = {}, uint32_t texture = 0, float dist_scale = 1) {
  Instr in;
  in.op = static_cast<uint32_t>(Op::Prim);
  in.a = kind;
  in.b = prim_id;
  in.c = texture;
  set_rows(in, world);
  in.v3 = operands;
  in.v4 = {look.col.x, look.col.y, look.col.z, dist_scale};
  in.v5 = look.mat;
  in.v6 = look.coat;
  return in;
}

inline Instr sphere(float r, const glm::vec3& at = {0, 0, 0}, uint32_t prim_id = 0, const Look& look = {}) {
  return prim(0, {r, 0, 0, 0}, Affine::translate(at), prim_id, look);
}

// Solid below z = h: at the origin its distance is −h.
inline Instr plane_at(float h, uint32_t prim_id = 0, const Look& look = {}) {
  return prim(8, {}, Affine::translate({0, 0, h}), prim_id, look);
}

// Solid above z = h (distance h − z), with exact rows.
inline Instr plane_above(float h, uint32_t prim_id = 0, const Look& look = {}) {
  Instr in = prim(8, {}, Affine::identity(), prim_id, look);
  in.v2 = {0, 0, -1, h};
  return in;
}

inline Instr csg(uint32_t op, float k = 0, uint32_t mode = 0, bool keep = false, float bleed = 1) {
  Instr in;
  in.op = static_cast<uint32_t>(Op::Csg);
  in.a = op;
  in.b = mode;
  in.c = keep ? 1 : 0;
  in.v0 = {k, bleed, 0, 0};
  return in;
}

inline Instr modify(float round, float shell) {
  Instr in;
  in.op = static_cast<uint32_t>(Op::Modify);
  in.v0 = {round, shell, 0, 0};
  return in;
}

inline Instr bound(uint32_t mode, uint32_t target, const glm::vec3& centre, const glm::vec3& half,
                   float threshold = 0.001f) {
  Instr in;
  in.op = static_cast<uint32_t>(Op::Bound);
  in.a = mode;
  in.b = target;
  in.v0 = {centre.x, centre.y, centre.z, threshold};
  in.v1 = {half.x, half.y, half.z, 0};
  return in;
}

inline Instr empty() {
  Instr in;
  in.op = static_cast<uint32_t>(Op::Empty);
  return in;
}

inline Instr raw_op(uint32_t op) {
  Instr in;
  in.op = op;
  return in;
}

inline Instr field(uint32_t kind, uint32_t offset, Vec4 operands, const Affine& world = Affine::identity(),
                   uint32_t prim_id = 0, const Look& look = {}) {
  Instr in;
  in.op = static_cast<uint32_t>(Op::Field);
  in.a = kind;
  in.b = prim_id;
  in.c = offset;
  set_rows(in, world);
  in.v3 = operands;
  in.v4 = {look.col.x, look.col.y, look.col.z, 1};
  in.v5 = look.mat;
  in.v6 = look.coat;
  return in;
}

// Follows the host distance at every point unless given a side: where the
// host distance (over the scale) exceeds the frame's depth by more than
// fold + sag · (x² + y²), or the depth is above `top`, the frame's depth
// places the children.
// A conform enter whose children stand as plain nodes in `frame` (scale
// `scale`).
inline Instr conform_enter(const Affine& frame, float scale) {
  Instr in;
  in.op = static_cast<uint32_t>(Op::Conform);
  in.a = 1;
  set_rows(in, frame);
  in.v3 = {scale, 0, 0, 0};
  return in;
}

// The map of a host's surface under a conform block (ir/program.h): w × h
// nodes over the frame's plane from `lo` to `hi`, bottom row first.
struct ConformMapSpec {
  uint32_t w = 2, h = 2;
  glm::vec2 lo{-1, -1}, hi{1, 1};
  std::vector<ConformMapKnot> nodes;
  float band_lo = -BIG, band_hi = BIG;
};

inline uint32_t add_conform_map(Program& p, const ConformMapSpec& m) {
  p.fields.resize((p.fields.size() + CONFORM_MAP_ALIGN - 1) / CONFORM_MAP_ALIGN * CONFORM_MAP_ALIGN, 0.0f);
  const uint32_t at = static_cast<uint32_t>(p.fields.size());
  const std::vector<float> values = conform_map_values(m.w, m.h, m.lo.x, m.lo.y, m.hi.x, m.hi.y, m.nodes);
  p.fields.insert(p.fields.end(), values.begin(), values.end());
  return at;
}

// A conform enter that places its children by the map at `offset` of the
// pool (add_conform_map).
inline Instr conform_enter(const Affine& frame, float scale, uint32_t offset, const ConformMapSpec& m) {
  Instr in = conform_enter(frame, scale);
  in.c = offset + 1;
  in.v3 = {scale, m.band_lo, m.band_hi, 0};
  in.v4 = {m.lo.x, m.lo.y, 1.0f / (m.hi.x - m.lo.x), 1.0f / (m.hi.y - m.lo.y)};
  return in;
}

inline Instr conform_leave(uint32_t a = 0) {
  Instr in;
  in.op = static_cast<uint32_t>(Op::Conform);
  in.a = a;
  return in;
}

inline Program program_of(std::vector<Instr> code, Bounds bounds = Bounds::infinite()) {
  Program p;
  p.code = std::move(code);
  p.bounds = bounds;
  p.max_depth = STACK_SIZE;
  return p;
}

// Appends a w × h field to the pool and returns the index of its w.
inline uint32_t add_field(Program& p, uint32_t w, uint32_t h, const std::vector<float>& samples) {
  uint32_t at = static_cast<uint32_t>(p.fields.size());
  p.fields.push_back(static_cast<float>(w));
  p.fields.push_back(static_cast<float>(h));
  p.fields.insert(p.fields.end(), samples.begin(), samples.end());
  return at;
}

inline uint32_t pack_texture(uint32_t kind, uint32_t strength, uint32_t scale_centi, uint32_t rough_var) {
  return kind | strength << 4 | scale_centi << 12 | rough_var << 24;
}

}  // namespace kvx::test
