#pragma once
// The CPU interpreter of a compiled Program: distance, colour and material at
// a point, the distance-only twin used by meshing and marching, ray picking,
// normals and scene bounds, and the shape, noise and texture functions that
// the interpreter runs for every primitive. Everything here is pure, thread
// safe on a shared Program, and allocates nothing.
#include <cstdint>
#include <optional>
#include <span>

#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "ir/program.h"

namespace kvx {

// What the scene holds at a point; also one entry of the evaluation stack.
// The default value is the empty hit: nothing there.
struct Hit {
  float d = BIG;                            // signed distance in world mm, negative inside
  glm::vec3 col{0, 0, 0};                   // RGB, 0..1
  glm::vec4 mat{0, 0.45f, 0, 0};            // metallic, roughness, translucency, emission
  glm::vec4 coat{0, 0, 0.08f, 0};           // transparency, clearcoat, clearcoat_roughness, scratches
  uint32_t prim = NO_PRIM;                  // index into Program::prim_nodes, or NO_PRIM
};

// ---- interpreter ----

// Runs the program at world point p. Blocks culled by their bounding box are
// replaced by the box distance, but never closer than `floor`, which callers
// keep above their own hit tolerance.
Hit eval_floor(const Program& prog, const glm::vec3& p, float floor);

// The same run without colour, material or texture work: the distance is
// bit for bit the `d` of eval_floor at the same point and floor.
float eval_distance(const Program& prog, const glm::vec3& p, float floor);

// The runs of other code over the program's fields: a region program
// (region.h) made from the program.
float eval_distance(const Program& prog, std::span<const Instr> code, const glm::vec3& p, float floor);
Hit eval_floor(const Program& prog, std::span<const Instr> code, const glm::vec3& p, float floor);

// ---- ray march, normals, bounds ----

struct Aabb {
  glm::vec3 min{0}, max{0};
};
// Whether p lies in the box, faces included (a coordinate that is not a
// number lies in none).
inline bool aabb_holds(const Aabb& box, const glm::vec3& p) {
  return p.x >= box.min.x && p.y >= box.min.y && p.z >= box.min.z && p.x <= box.max.x && p.y <= box.max.y &&
         p.z <= box.max.z;
}

struct RayHit {
  float t = 0;  // the hit point is origin + t · dir
  Hit hit;
};

// First surface along the ray, at most max_t away; none when there is none.
std::optional<RayHit> raymarch(const Program& prog, const glm::vec3& origin, const glm::vec3& dir, float max_t);

// Unit surface normal by the four-point tetrahedral difference; (0, 0, 1)
// where the gradient vanishes or is not a number.
glm::vec3 calc_normal(const Program& prog, const glm::vec3& p, float eps);
// The same over a region program (region.h) whose box holds the four samples.
glm::vec3 calc_normal(const Program& prog, std::span<const Instr> code, const glm::vec3& p, float eps);

// Box of the whole scene; for an unbounded scene the union of the finite node
// boxes; none when there is nothing finite to frame.
std::optional<Aabb> scene_bounds(const Program& prog);

// ---- shapes and fields ----

// Signed distance of shape kind `kind` (Sphere 0 … Prism 9) with operands o at
// local point p; BIG for an unknown kind.
float shape_sdf(uint32_t kind, const Vec4& o, const glm::vec3& p);

// Bilinear sample of the field whose w sits at fields[offset]; 0 for a field
// that is empty or does not fit inside the pool.
float sample_field(const float* fields, size_t count, uint32_t offset, float u, float v);

// A conform map (ir/program.h) sampled at (u, v) of its width and height:
// the height smooth from cell to cell along the slopes its nodes hold, the
// lean from those slopes, bilinear as the bends and the edge are; a
// flat node for a map that is empty or does not fit inside the pool.
ConformMapNode sample_conform_map(const float* fields, size_t count, uint32_t offset, float u, float v);

// The point a conform enter I's children see for the world point p, the
// scale their distances come at there, and the least distance each of them
// has there (where the host has no surface they follow, they end).
struct ConformPoint {
  glm::vec3 p;
  float scale;
  float least = -BIG;
};
ConformPoint conform_point(const Instr& I, const glm::vec3& p, const float* fields, size_t count);

// Distance of a text (kind 0) or relief (any other kind) plate with operands o.
float field_sdf(const float* fields, size_t count, uint32_t kind, uint32_t offset, const Vec4& o,
                const glm::vec3& q);

// ---- noise ----

float hash31(const glm::vec3& p);
float value_noise3(const glm::vec3& p);
float fbm3(const glm::vec3& p);

// ---- surface textures ----

// The fields of a PackedTexture word.
struct TextureParams {
  uint32_t kind = 0;       // TextureKind code; 8..15 act as Knurled
  float strength = 0;      // 0..1
  float scale = 0;         // pattern units per local millimetre
  float rough_var = 0;     // 0..1
};
TextureParams decode_texture(uint32_t packed);

struct SurfaceSample {
  glm::vec3 col{0};
  float rough = 0;
};

// Procedural colour and roughness of texture word `packed` at local point q.
SurfaceSample eval_surface_texture(uint32_t packed, const glm::vec3& q, const glm::vec3& base_col,
                                   float base_rough);

}  // namespace kvx
