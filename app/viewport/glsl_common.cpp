// GLSL: constants, the bindings, and the numeric rules that the CPU
// interpreter follows (NaN-safe max/min, a clamp whose lower test wins,
// saturating float-to-integer conversions, halves rounded away from zero,
// fractions taken toward zero, sums in a fixed order).
#include "viewport/shader.h"

namespace kvx {

// Declarations shared by the interpreter parts: the uniform block u at binding 0, the code, field
// and map texel views at bindings 8, 9 and 13, and the decal and surface-grid storage blocks at 3,
// 4 and 5. Row k of instruction i is code texel i·8 + 1 + k, so the v1 of instruction 2 is texel
// 18. With five mantissa bits, growth_part has top code 1023. Code 33 (exponent part 1, mantissa
// 1) builds the exponent field 116, which is (1 + 1/32)·2^-11. round_away(-2.5) truncates to -2,
// finds a half left over and gives -3. sat_i32 sends values beyond either limit to that limit.
extern const std::string_view GLSL_COMMON = R"glsl(
// ---- common ----
// STACK_SIZE, the interpreters' stack entries, comes with the defines.
const float BIG = 1.0e9;
const uint NO_PRIM = 0xffffffffu;
const float PI = 3.14159265;
const float TAU = 6.28318530;
const float SQRT_HALF = 0.70710678;
const float CONFORM_FACTOR = 0.7;  // a conform block's distances, as in the compiled program
const float CONFORM_REACH = 1.42857146;  // 1 / CONFORM_FACTOR, as the compiled program takes it

const uint FLAG_GRID = 1u;
const uint FLAG_SHADOWS = 2u;
const uint FLAG_TO_SRGB = 4u;
const uint FLAG_AO = 8u;
const uint FLAG_AA_2X = 16u;
const uint FLAG_AA_4X = 32u;

layout(std140, binding = 0) uniform Uniforms {
  mat4 inv_view_proj;
  vec4 cam_pos;
  vec4 cam_right;
  vec4 cam_up;
  vec4 rect;
  vec4 bounds_min;
  vec4 bounds_max;
  uvec4 sel;
  vec4 params;
  vec4 highlight;
  vec4 sky_top;
  vec4 sky_bottom;
  vec4 fog_color;
  vec4 light_dir;
  vec4 env_params;
} u;

// One instruction as the CPU holds it (std430 in a storage block).
struct Instr {
  uvec4 head;  // op, a, b, c
  vec4 v0;
  vec4 v1;
  vec4 v2;
  vec4 v3;
  vec4 v4;
  vec4 v5;
  vec4 v6;
};
// The code and the fields are read through buffer-texture views of their
// buffers: a software rasteriser gathers texels for all lanes at once, where
// each lane's storage-buffer read is a separate bounds-checked load (half the
// frame time on llvmpipe). Eight RGBA32UI texels per instruction in the order
// of Instr (head, v0 … v6) as to_shader_layout leaves it, one R32F texel per
// field value. Each texel fetched costs about as much as a shape's distance
// on llvmpipe whatever its coordinate, so the interpreter fetches few.
layout(binding = 8) uniform usamplerBuffer code_texels;
layout(binding = 9) uniform samplerBuffer field_texels;
uint code_count() { return uint(textureSize(code_texels)) / 8u; }
uvec4 code_head(uint i) { return texelFetch(code_texels, int(i * 8u)); }
uvec4 code_row_bits(uint i, int k) { return texelFetch(code_texels, int(i * 8u) + 1 + k); }
vec4 code_row(uint i, int k) { return uintBitsToFloat(code_row_bits(i, k)); }
// A bound's growth as its head word c carries it (unpack_bound_growth on
// the CPU): small floats (1 + m / 2^M) · 2^(e - 12), code 0 for 0 and the top
// code for BIG, built from their bits.
float growth_part(uint code, uint mbits) {
  uint top = (1u << (5u + mbits)) - 1u;
  uint bits = (((code >> mbits) + 115u) << 23) | ((code & ((1u << mbits) - 1u)) << (23u - mbits));
  return code == 0u ? 0.0 : (code >= top ? BIG : uintBitsToFloat(bits));
}
vec4 bound_growth(uint word) {
  return vec4(growth_part(word & 1023u, 5u), growth_part((word >> 10) & 1023u, 5u), growth_part(word >> 20, 7u), 0.0);
}
uint field_count() { return uint(textureSize(field_texels)); }
float field_at(uint k) { return texelFetch(field_texels, int(k)).x; }
// The same values four to a texel, for the conform maps, which the compiler
// lays out in whole texels (conform_map_values): a map's cell is six
// fetches where one value a fetch took twenty-four.
layout(binding = 13) uniform samplerBuffer map_texels;
uint map_texel_count() { return uint(textureSize(map_texels)); }
vec4 map_texel(uint k) { return texelFetch(map_texels, int(k)); }

struct DecalGpu {
  vec4 inv0;
  vec4 inv1;
  vec4 inv2;
  vec4 params;  // width, height, depth, opacity
  uvec4 info;   // first pixel, picture width, picture height, 0
};
layout(std430, binding = 3) readonly buffer Decals { DecalGpu decals[]; };
layout(std430, binding = 4) readonly buffer DecalPixels { uint decal_pixels[]; };

struct SurfaceGridGpu {
  vec4 inv0;
  vec4 inv1;
  vec4 inv2;
  uvec4 info;   // first prim, end prim, grid kind, highlighted
  vec4 dims;
  vec4 grid_a;
  vec4 grid_b;
};
layout(std430, binding = 5) readonly buffer SurfaceGrids { SurfaceGridGpu surface_grids[]; };

// A NaN operand yields the other operand; equal operands give b.
float fmx(float a, float b) { return (a > b || isnan(b)) ? a : b; }
float fmn(float a, float b) { return (a < b || isnan(b)) ? a : b; }
// Defined when lo > hi: the lower test wins.
float clampf(float x, float lo, float hi) { return x < lo ? lo : (x > hi ? hi : x); }
float len2(float x, float y) { return sqrt(x * x + y * y); }
float len3(float x, float y, float z) { return sqrt(x * x + y * y + z * z); }
// The fraction toward zero: frac0(-1.25) = -0.25.
float frac0(float x) { return x - trunc(x); }
float mixf(float a, float b, float t) { return a * (1.0 - t) + b * t; }
vec3 mix3(vec3 a, vec3 b, float t) { return a * (1.0 - t) + b * t; }
vec4 mix4(vec4 a, vec4 b, float t) { return a * (1.0 - t) + b * t; }
float round_away(float x) {
  float r = trunc(x);
  return abs(x - r) >= 0.5 ? r + sign(x) : r;
}
// Saturating conversions; NaN gives 0.
int sat_i32(float x) {
  if (isnan(x)) return 0;
  if (x <= -2147483648.0) return int(0x80000000u);
  if (x >= 2147483647.0) return 0x7fffffff;
  return int(x);
}
uint sat_u32(float x) {
  if (isnan(x) || x <= 0.0) return 0u;
  if (x >= 4294967295.0) return 0xffffffffu;
  return uint(x);
}
// atan2 with the C library's answer where both arguments are zero.
float atan2f(float y, float x) { return (x == 0.0 && y == 0.0) ? 0.0 : atan(y, x); }
)glsl";

}  // namespace kvx
