// GLSL: the bytecode interpreter, the same formulas in the same order as the
// CPU interpreter (core/eval), so both give the same distance, colour,
// material and prim id at a point. Features the current program does not use
// are left out by the defines of shader.h.
#include "viewport/shader.h"

namespace kvx {

// Helpers that the interpreter parts call, each compiled only under its own define. use_code
// clamps a span to the code: with 10 instructions, span (8, 5) gives base 8 and length 2, and span
// (12, 5) gives base 10 and length 0, so no fetch passes the end. sample_field and map_head check
// an offset and a size before using them. When a check fails they sample a 1 × 1 grid through
// clamped indices and return 0 for a field, or a flat node for a map. eval_surface_texture splits
// its word into kind (4 bits), strength (8), scale in hundredths (12) and roughness variation (8);
// kind 0 returns the base colour and roughness unchanged.
extern const std::string_view GLSL_INTERPRETER = R"glsl(
// ---- interpreter: shapes, fields, noise, textures ----

// The cull floor of the next interpreter call; every caller sets it.
float g_floor = 0.0;

// The code the next interpreter call runs: g_len instructions from g_base
// (the whole program until a caller picks a part of it). Jumps count from
// g_base.
uint g_base = 0u;
uint g_len = 0xffffffffu;
void use_code(uvec2 span) {
  uint n = code_count();
  g_base = min(span.x, n);
  g_len = min(span.y, n - g_base);
}

struct Hit {
  float d;
  vec3 col;
  vec4 mat;   // metallic, roughness, translucency, emission
  vec4 coat;  // transparency, clearcoat, clearcoat roughness, scratches
  uint prim;
};

Hit empty_hit(float d) { return Hit(d, vec3(0.0), vec4(0.0, 0.45, 0.0, 0.0), vec4(0.0, 0.0, 0.08, 0.0), NO_PRIM); }

// World-to-local rows applied to p.
vec3 prim_local(vec4 r0, vec4 r1, vec4 r2, vec3 p) {
  return vec3(r0.x * p.x + r0.y * p.y + r0.z * p.z + r0.w,
              r1.x * p.x + r1.y * p.y + r1.z * p.z + r1.w,
              r2.x * p.x + r2.y * p.y + r2.z * p.z + r2.w);
}

float box_of(float qx, float qy, float qz) {
  return len3(fmx(qx, 0.0), fmx(qy, 0.0), fmx(qz, 0.0)) + fmn(fmx(fmx(qx, qy), qz), 0.0);
}

#ifdef SHAPE_CONE
float sd_cone(vec3 p, float r1, float height) {
  float h = height / 2.0;
  float qx = len2(p.x, p.y);
  float qy = p.z;
  float ca_x = qx - fmn(qx, qy < 0.0 ? r1 : 0.0);
  float ca_y = abs(qy) - h;
  float k2x = -r1;
  float k2y = 2.0 * h;
  float t = clampf(((0.0 - qx) * k2x + (h - qy) * k2y) / (k2x * k2x + k2y * k2y), 0.0, 1.0);
  float cb_x = (qx - 0.0) + t * k2x;
  float cb_y = (qy - h) + t * k2y;
  float s = (cb_x < 0.0 && ca_y < 0.0) ? -1.0 : 1.0;
  return s * sqrt(fmn(ca_x * ca_x + ca_y * ca_y, cb_x * cb_x + cb_y * cb_y));
}
#endif

#ifdef SHAPE_PRISM
float sd_prism(vec3 p, float n, float height, float apothem) {
  float an = TAU / n;
  float sector = round_away(atan2f(p.y, p.x) / an) * an;
  float s = sin(sector);
  float c = cos(sector);
  float d2 = c * p.x + s * p.y - apothem;
  float e = fmx(abs(c * p.y - s * p.x) - apothem * tan(an / 2.0), 0.0);
  d2 = d2 > 0.0 ? sqrt(d2 * d2 + e * e) : d2;
  float dz = abs(p.z) - height / 2.0;
  return fmn(fmx(d2, dz), 0.0) + len2(fmx(d2, 0.0), fmx(dz, 0.0));
}
#endif

// Every shape the program uses is computed and the kind picks one: a software
// rasteriser runs every branch anyway, and selects cost less than branches.
float shape_sdf(uint kind, vec4 o, vec3 p) {
  float d = BIG;
#ifdef SHAPE_SPHERE
  d = kind == 0u ? len3(p.x, p.y, p.z) - o.x : d;
#endif
#ifdef SHAPE_BOX
  d = kind == 1u ? box_of(abs(p.x) - o.x / 2.0, abs(p.y) - o.y / 2.0, abs(p.z) - o.z / 2.0) : d;
#endif
#ifdef SHAPE_ROUND_BOX
  d = kind == 2u ? box_of(abs(p.x) - o.x / 2.0 + o.w, abs(p.y) - o.y / 2.0 + o.w, abs(p.z) - o.z / 2.0 + o.w) - o.w
                 : d;
#endif
#ifdef SHAPE_CYLINDER
  {
    float dx = len2(p.x, p.y) - o.x;
    float dy = abs(p.z) - o.y / 2.0;
    d = kind == 3u ? fmn(fmx(dx, dy), 0.0) + len2(fmx(dx, 0.0), fmx(dy, 0.0)) : d;
  }
#endif
#ifdef SHAPE_CAPSULE
  {
    float a = fmx(o.y / 2.0 - o.x, 0.0);
    d = kind == 4u ? len3(p.x, p.y, p.z - clampf(p.z, -a, a)) - o.x : d;
  }
#endif
#ifdef SHAPE_TORUS
  d = kind == 5u ? len2(len2(p.x, p.y) - o.x, p.z) - o.y : d;
#endif
#ifdef SHAPE_CONE
  d = kind == 6u ? sd_cone(p, o.x, o.y) : d;
#endif
#ifdef SHAPE_ELLIPSOID
  {
    float k0 = len3(p.x / o.x, p.y / o.y, p.z / o.z);
    float k1 = len3(p.x / (o.x * o.x), p.y / (o.y * o.y), p.z / (o.z * o.z));
    float est = k0 * (k0 - 1.0) / k1;
    float beyond = len3(fmx(abs(p.x) - o.x, 0.0), fmx(abs(p.y) - o.y, 0.0), fmx(abs(p.z) - o.z, 0.0));
    d = kind == 7u ? (k1 < 1e-12 ? -fmn(fmn(o.x, o.y), o.z) : (beyond > 0.0 && beyond > est ? beyond : est)) : d;
  }
#endif
#ifdef SHAPE_PLANE
  d = kind == 8u ? p.z : d;
#endif
#ifdef SHAPE_PRISM
  d = kind == 9u ? sd_prism(p, o.x, o.z, o.w) : d;
#endif
  return d;
}

#ifdef OP_FIELD
// Bilinear sample of the field whose width sits at offset; 0 for an empty
// field or one that does not fit inside the array. Every read stays inside
// the array whether or not the field is sampled.
float field_value(uint k, uint count) { return field_at(min(k, count - 1u)); }

float sample_field(uint offset, float u_, float v_) {
  uint count = max(field_count(), 1u);
  bool head_ok = offset <= count && count - offset >= 2u;
  uint o = head_ok ? offset : 0u;
  uint w = sat_u32(field_value(o, count));
  uint h = sat_u32(field_value(o + 1u, count));
  bool ok = head_ok && w != 0u && h != 0u && h <= (count - o - 2u) / max(w, 1u);
  w = ok ? w : 1u;
  h = ok ? h : 1u;
  float fx = clampf(u_, 0.0, 1.0) * float(w - 1u);
  float fy = clampf(v_, 0.0, 1.0) * float(h - 1u);
  uint x0 = min(sat_u32(floor(fx)), w - 1u);
  uint y0 = min(sat_u32(floor(fy)), h - 1u);
  uint x1 = min(x0 + 1u, w - 1u);
  uint y1 = min(y0 + 1u, h - 1u);
  float tx = fx - float(x0);
  float ty = fy - float(y0);
  uint s = o + 2u;
  float s00 = field_value(s + y0 * w + x0, count), s10 = field_value(s + y0 * w + x1, count);
  float s01 = field_value(s + y1 * w + x0, count), s11 = field_value(s + y1 * w + x1, count);
  float r = (s00 * (1.0 - tx) + s10 * tx) * (1.0 - ty) + (s01 * (1.0 - tx) + s11 * tx) * ty;
  return ok ? r : 0.0;
}

// Text (kind 0) or relief (any other kind) plate with operands o at local q.
float field_sdf(uint kind, uint offset, vec4 o, vec3 q) {
  float sx = o.x, sy = o.y, dz = o.z, extra = o.w;
  float s = sample_field(offset, q.x / sx + 0.5, q.y / sy + 0.5);
  float d = BIG;
#ifdef FIELD_TEXT
  {
    // The outline cut to the field's rectangle by the rectangle's signed distance.
    float bx = abs(q.x) - sx / 2.0;
    float by = abs(q.y) - sy / 2.0;
    float rect = len2(fmx(bx, 0.0), fmx(by, 0.0)) + fmn(fmx(bx, by), 0.0);
    float wx = fmx(s * sy, rect);
    float wy = abs(q.z) - (dz / 2.0 - extra);
    d = kind == 0u ? fmn(fmx(wx, wy), 0.0) + len2(fmx(wx, 0.0), fmx(wy, 0.0)) - extra : d;
  }
#endif
#ifdef FIELD_RELIEF
  {
    // Never below the distance to the plate's box, as on the CPU.
    float h = s * dz;
    float est = fmx(fmx((q.z - h) * 0.45, -extra - q.z), fmx(abs(q.x) - sx / 2.0, abs(q.y) - sy / 2.0));
    float beyond = len3(fmx(abs(q.x) - sx / 2.0, 0.0), fmx(abs(q.y) - sy / 2.0, 0.0), fmx(fmx(q.z - dz, -extra - q.z), 0.0));
    d = kind != 0u ? (beyond > 0.0 && beyond > est ? beyond : est) : d;
  }
#endif
  return d;
}
#endif

#ifdef CONFORM_MAP
// The conform map whose w sits at float offset `offset` of the pool, read as
// sample_conform_map on the CPU reads it, in texels of four floats: a flat
// node (s 0, a 1, no bend, e -BIG) for a map that is empty, does not start
// at a whole texel or does not fit inside the array. Every read stays inside
// the array. Each texel fetched costs a software rasteriser about as much as
// the arithmetic here, so a point fetches the channels it uses, and points
// run together fetch the head once.
vec4 map_read(uint k, uint count) { return map_texel(min(k, count - 1u)); }

// A map's head: the texel of its first cell, its size in nodes, the texels
// in the array, whether it is a map, and the cells a frame unit holds along
// x and y.
struct MapHead {
  uint cells, w, h, count;
  bool ok;
  vec2 per;
};

MapHead map_head(uint offset) {
  uint count = max(map_texel_count(), 1u);
  uint t = offset >> 2u;
  bool head_ok = (offset & 3u) == 0u && t < count;
  uint o = head_ok ? t : 0u;
  vec4 head = map_read(o, count);
  uint w = sat_u32(head.x);
  uint h = sat_u32(head.y);
  // No division: a software rasteriser divides integers lane by lane. A map
  // holds at most 4096 nodes a side (the compiler's hold 25).
  bool ok = head_ok && w != 0u && h != 0u && w <= 4096u && h <= 4096u && w * h * 6u <= count - o - 1u;
  return MapHead(o + 1u, ok ? w : 1u, ok ? h : 1u, count, ok, head.zw);
}

// The first texel of the cell about the map point (u, v): its channels s,
// the rises along x and y, ku, kd and e follow one a texel. t is the
// point's place in the cell.
uint map_cell(MapHead m, float u_, float v_, out vec2 t) {
  float fx = clampf(u_, 0.0, 1.0) * float(m.w - 1u);
  float fy = clampf(v_, 0.0, 1.0) * float(m.h - 1u);
  uint x0 = min(sat_u32(floor(fx)), m.w - 1u);
  uint y0 = min(sat_u32(floor(fy)), m.h - 1u);
  t = vec2(fx - float(x0), fy - float(y0));
  return m.cells + (y0 * m.w + x0) * 6u;
}

// One channel of a cell, its corners (x0, y0), (x1, y0), (x0, y1), (x1, y1), bilinear.
float map_mix(vec4 c, vec2 t) {
  return (c.x * (1.0 - t.x) + c.y * t.x) * (1.0 - t.y) + (c.z * (1.0 - t.x) + c.w * t.x) * t.y;
}

// The height at t of a cell whose corners hold the heights S and the rises
// X along x and Y along y: cubic Hermite along each axis, so that the height
// turns smoothly from cell to cell (hermite_height on the CPU, the same sums
// in the same order).
float map_hermite(vec4 S, vec4 X, vec4 Y, vec2 t) {
  float tx = t.x, ty = t.y;
  float ox = 1.0 - tx, oy = 1.0 - ty;
  float h0x = (1.0 + 2.0 * tx) * ox * ox, h1x = tx * tx * (3.0 - 2.0 * tx);
  float g0x = tx * ox * ox, g1x = -(tx * tx * ox);
  float h0y = (1.0 + 2.0 * ty) * oy * oy, h1y = ty * ty * (3.0 - 2.0 * ty);
  float g0y = ty * oy * oy, g1y = -(ty * ty * oy);
  float v0 = S.x * h0x + S.y * h1x + X.x * g0x + X.y * g1x;
  float v1 = S.z * h0x + S.w * h1x + X.z * g0x + X.w * g1x;
  float r0 = Y.x * h0x + Y.y * h1x;
  float r1 = Y.z * h0x + Y.w * h1x;
  return v0 * h0y + v1 * h1y + r0 * g0y + r1 * g1y;
}

// The frame height of cq that the map places, within the band v3.y..v3.z.
float map_band(vec3 cq, vec4 v3) { return cq.z < v3.y ? v3.y : (cq.z > v3.z ? v3.z : cq.z); }

// The height over the surface of a point w above it on a column of the map
// whose tilt is a and whose bend on w's side is k (conform_height on the CPU).
float conform_height(float w, float a, float k) {
  // -0.8a / k and 0.8a / -k are the same number, the reach on either side.
  float reach = -(0.8 * a / k);
  float lo = k > 0.0 ? reach : -BIG;
  float hi = k < 0.0 ? reach : BIG;
  float wc = w < lo ? lo : (w > hi ? hi : w);
  float r = 1.0 + 2.0 * a * k * wc + k * k * wc * wc;
  return (2.0 * a * wc + k * wc * wc) / (1.0 + sqrt(r > 0.0 ? r : 0.0)) + a * (w - wc);
}

// What a conform enter with a map gives at cq, the point in its frame: the
// children's point (xyz) and the scale of their distances (w), and the least
// distance each of them has there (conform_point on the CPU). m is the head
// of its map, v3 and r4 the enter's rows 3 and 4; the callers pass what they
// hold.
vec4 map_place(MapHead m, vec3 cq, vec4 v3, vec4 r4, out float least) {
  vec2 t;
  uint c = map_cell(m, (cq.x - r4.x) * r4.z, (cq.y - r4.y) * r4.w, t);
  vec4 rx = map_read(c + 1u, m.count), ry = map_read(c + 2u, m.count);
  float s = m.ok ? map_hermite(map_read(c, m.count), rx, ry, t) : 0.0;
  float z = map_band(cq, v3);
  // The bend on the point's side of the surface alone: kd below it, ku above.
  float k = m.ok ? map_mix(map_read(c + (z - s < 0.0 ? 4u : 3u), m.count), t) : 0.0;
  // The lean from the slopes between the corners.
  float gx = map_mix(rx, t) * m.per.x, gy = map_mix(ry, t) * m.per.y;
  float a = m.ok ? 1.0 / sqrt(1.0 + gx * gx + gy * gy) : 1.0;
#ifdef CONFORM_MAP_END
  float edge = m.ok ? map_mix(map_read(c + 5u, m.count), t) : -BIG;
#else
  float edge = -BIG;  // every map of the program holds its children wholly: no read
#endif
  float lo = v3.y, hi = v3.z;
  float h = conform_height(z - s, a, k);
  float on = cq.z > hi ? h + (cq.z - hi) : h - (lo - cq.z);
  float cz = cq.z > hi ? (cq.z < on ? cq.z : on) : (cq.z < lo ? (cq.z > on ? cq.z : on) : h);
  float scale = CONFORM_FACTOR * fmx(v3.x, 0.0001);
  least = edge * scale;
  return vec4(cq.x, cq.y, cz, scale);
}

// map_place for one point, map being the enter's head word c.
vec4 map_enter(vec3 cq, vec4 v3, vec4 r4, uint map, out float least) {
  return map_place(map_head(map - 1u), cq, v3, r4, least);
}
#endif

#ifdef ANY_TEXTURE
// Lattice value noise of plain arithmetic; fractions toward zero as on the CPU.
float hash31(vec3 p) {
  float qx = frac0(0.1031 * p.x);
  float qy = frac0(0.1031 * p.y);
  float qz = frac0(0.1031 * p.z);
  float d = qx * (qy + 33.33) + qy * (qz + 33.33) + qz * (qx + 33.33);
  float rx = qx + d;
  float ry = qy + d;
  float rz = qz + d;
  return frac0((rx + ry) * rz);
}

float value_noise3(vec3 p) {
  float ix = floor(p.x), iy = floor(p.y), iz = floor(p.z);
  float fx = p.x - ix, fy = p.y - iy, fz = p.z - iz;
  float ux = fx * fx * (3.0 - 2.0 * fx);
  float uy = fy * fy * (3.0 - 2.0 * fy);
  float uz = fz * fz * (3.0 - 2.0 * fz);
  float x00 = mixf(hash31(vec3(ix, iy, iz)), hash31(vec3(ix + 1.0, iy, iz)), ux);
  float x10 = mixf(hash31(vec3(ix, iy + 1.0, iz)), hash31(vec3(ix + 1.0, iy + 1.0, iz)), ux);
  float x01 = mixf(hash31(vec3(ix, iy, iz + 1.0)), hash31(vec3(ix + 1.0, iy, iz + 1.0)), ux);
  float x11 = mixf(hash31(vec3(ix, iy + 1.0, iz + 1.0)), hash31(vec3(ix + 1.0, iy + 1.0, iz + 1.0)), ux);
  return mixf(mixf(x00, x10, uy), mixf(x01, x11, uy), uz);
}

float fbm3(vec3 p) {
  return 0.55 * value_noise3(p) + 0.30 * value_noise3(vec3(2.07 * p.x, 2.07 * p.y, 2.07 * p.z)) +
         0.15 * value_noise3(vec3(4.19 * p.x, 4.19 * p.y, 4.19 * p.z));
}

// Pattern value (x) and plank seam (y) of texture kind at pattern point p.
vec2 texture_pattern(uint kind, float scale, vec3 p) {
  float x = p.x, y = p.y, z = p.z;
#ifdef TEX_WOOD
  if (kind == 1u) {
    float warp = 4.5 * fbm3(vec3(0.18 * x, 0.18 * y, 0.05 * z));
    float rings = 0.5 * sin(TAU * (0.65 * len2(x, y) + warp)) + 0.5;
    float fibres = value_noise3(vec3(1.6 * x, 1.6 * y, 0.12 * z));
    return vec2(0.72 * rings + 0.28 * fibres, 0.0);
  }
#endif
#ifdef TEX_PLANKS
  if (kind == 2u) {  // barrel staves round local Z
    float staves = clampf(14.0 * scale, 6.0, 48.0);
    float sf = (atan2f(y, x) / TAU + 0.5) * staves;
    float id = floor(sf);
    float edge = 2.0 * abs(frac0(sf) - 0.5);
    float seam = clampf((edge - 0.9) / 0.1, 0.0, 1.0);
    float seed = hash31(vec3(id, 3.7, 1.3));
    float g = 19.0 * seed;
    float warp = 3.8 * fbm3(vec3(0.22 * (x + g), 0.22 * (y + g), 0.06 * (z + g)));
    float rings = 0.5 * sin(4.2 * (0.4 * x + 0.4 * y + warp)) + 0.5;
    float tint = 0.78 + 0.44 * seed;
    return vec2((0.7 * rings + 0.3) * tint * (1.0 - 0.85 * seam), seam);
  }
#endif
#ifdef TEX_BRUSHED
  if (kind == 3u)  // streaks along local X
    return vec2(0.65 * value_noise3(vec3(0.12 * x, 3.5 * y, 3.5 * z)) +
                0.35 * value_noise3(vec3(0.06 * x, 9.0 * y, 9.0 * z)), 0.0);
#endif
#ifdef TEX_CARBON
  if (kind == 4u) {  // 2 x 2 twill
    float cu = 1.4 * x + 0.35 * z;
    float cv = 1.4 * y + 1.4 * z;
    uint sum = uint(sat_i32(floor(cu))) + uint(sat_i32(floor(cv)));
    if ((sum & 2u) == 0u) return vec2(0.25 + 0.75 * sin(PI * frac0(cu)), 0.0);
    return vec2(0.15 + 0.55 * sin(PI * frac0(cv)), 0.0);
  }
#endif
#ifdef TEX_CONCRETE
  if (kind == 5u)
    return vec2(0.65 * fbm3(vec3(0.35 * x, 0.35 * y, 0.35 * z)) + 0.35 * value_noise3(vec3(2.2 * x, 2.2 * y, 2.2 * z)),
                0.0);
#endif
#ifdef TEX_CHECKER
  if (kind == 6u) {  // cubes of 4 pattern units
    uint c = uint(sat_i32(floor(x * 0.25))) + uint(sat_i32(floor(y * 0.25))) + uint(sat_i32(floor(z * 0.25)));
    return vec2((c & 1u) == 0u ? 0.95 : 0.18, 0.0);
  }
#endif
#ifdef TEX_KNURLED
  if (kind >= 7u) return vec2(pow(abs(sin(1.5 * (x + y + z)) * sin(1.5 * (x - y + z))), 0.6), 0.0);
#endif
  return vec2(0.5, 0.0);
}

// Colour (xyz) and roughness (w) of a packed texture word at local point q.
vec4 eval_surface_texture(uint word, vec3 q, vec3 base, float base_rough) {
  uint kind = word & 15u;
  if (kind == 0u) return vec4(base, base_rough);
  float strength = float((word >> 4u) & 255u) / 255.0;
  float scale = float((word >> 12u) & 4095u) * 0.01;
  float rough_var = float((word >> 24u) & 255u) / 255.0;
  // + 0 folds -0 into +0, as on the CPU.
  vec2 pt = texture_pattern(kind, scale, vec3(scale * q.x + 0.0, scale * q.y + 0.0, scale * q.z + 0.0));
  float dark_f = 0.28 + 0.12 * (1.0 - pt.y);
  float pc = clampf(pt.x, 0.0, 1.0);
  vec3 col;
  for (int i = 0; i < 3; ++i) {
    float dark = base[i] * dark_f;
    float light = fmn(1.22 * base[i], 1.0);
    float tex = mixf(dark, light, pc);
    col[i] = mixf(base[i], tex, strength);
  }
  float rough = clampf(base_rough + (0.5 - pt.x) * rough_var * 0.55 + 0.25 * pt.y, 0.02, 1.0);
  return vec4(col, rough);
}
#endif
)glsl";

// The interpreter, in parts that shader.cpp puts together (interpreter_maps):
// map_dist (distance only) and map_full (distance, colour, material, prim
// id) are MAP_HEAD, then FETCH and STEP in a loop, then MAP_TAIL, with
// MAP_FULL 0 or 1; map_dist_<N> gives the distances of N points in one run
// (POINTS_HEAD, FETCH, then POINT_ENTER, STEP and POINT_LEAVE for each point
// PJ, then POINTS_TAIL). Sharing STEP keeps every distance the same
// expressions in the same order. The loop of block tests (BOUND_LOOP) is
// written twice, for one point in MAP_HEAD and for several in the POINTS_LOOP
// parts, with the same expressions.
//
// Written as one datapath without branches: every op the program uses is
// computed for every instruction and the op selects what reaches the stack.
// A software rasteriser runs every side of every branch anyway, and managing
// its lane masks would cost more than the selects. The stack is a shift
// register with its top at index 0, so every index is a constant and the
// entries stay in registers.
//
// Fetching an instruction's texels costs about as much as its arithmetic on
// llvmpipe, so points evaluated together (a normal's four taps, the occlusion
// taps) share the fetches: the run goes through the code once, each point
// takes the instructions its own run would take (a point whose Bound skipped
// a block waits at the jump's target), and gets the bits its own run gives.
//
// Like the CPU interpreter it skips an instruction that would pop too few
// entries or push onto a full stack, ends the run at a jump that does not go
// forward, and reads no instruction past the buffer.
extern const std::string_view GLSL_INTERPRETER_DEFS = R"glsl(
#ifdef OP_CONFORM
#define EP ep
#define FLOOR_NOW floor_cur
#define SCALE_NOW d_scale
#define POINT_SCALE(j) dsm[j]
#else
#define EP p
#define FLOOR_NOW g_floor
#define SCALE_NOW 1.0
#define POINT_SCALE(j) 1.0
#endif
// A conform block (ClampTop) is skipped only where its children's distances,
// which come at the conform factor, would be beyond threshold and floor; it
// stands in with the box distance, which bounds their surfaces.
#ifdef BOUND_CLAMP_TOP
#define TESTED_DISTANCE(mode, bd) ((mode) == 2u ? CONFORM_FACTOR * (bd) : (bd))
// A bound's threshold grows with floors over which a later block runs
// farther out (bound_threshold on the CPU).
#define THRESHOLD(mode, w, g, fl) \
  fmx(fmx((w), min((g).x, (g).y + ((mode) == 2u ? (fl) : (fl) * CONFORM_REACH))), (fl) + (g).z)
// A test is skipped at any floor, too, where running it would leave the
// value on top as it is: a block's at the conform factor, an operand's at the
// scale ds of the stack's values (test_idle on the CPU).
#define TEST_IDLE(mode, bd, ds, has, top, w) \
  ((has) && (w) > 0.0 && ((mode) == 2u ? CONFORM_FACTOR * (bd) : (bd) * (ds)) >= (abs(top) + ((w) - 1.0)) * 1.001 + 0.001)
#else
#define TESTED_DISTANCE(mode, bd) (bd)
// Without blocks a test culls beyond the floor plus its threshold, which is
// its padding (bound_threshold with no growth).
#define THRESHOLD(mode, w, g, fl) fmx((w), (fl) + (w))
#ifdef BOUND_IDLE
// ... and skips an operand where it leaves the value on top as it is.
#define TEST_IDLE(mode, bd, ds, has, top, w) ((has) && (w) > 0.0 && (bd) * (ds) >= (abs(top) + ((w) - 1.0)) * 1.001 + 0.001)
#else
#define TEST_IDLE(mode, bd, ds, has, top, w) false
#endif
#endif
)glsl";

// Drops every macro that GLSL_INTERPRETER_DEFS defines, whichever of its branches defined it. Text
// assembled after this part therefore sees no EP, FLOOR_NOW, SCALE_NOW, POINT_SCALE or test
// macros, and the definitions can be given again without a redefinition. EP and FLOOR_NOW stand
// for locals (ep and floor_cur, or p and g_floor). Any text that uses them must sit where those
// locals are in scope, which the head parts and POINT_ENTER provide.
extern const std::string_view GLSL_INTERPRETER_UNDEFS = R"glsl(
#undef EP
#undef FLOOR_NOW
#undef SCALE_NOW
#undef POINT_SCALE
#undef TESTED_DISTANCE
#undef THRESHOLD
#undef TEST_IDLE
)glsl";

// Opens map_full or map_dist, as MAP_FULL selects, with every stack entry at BIG and carrying an
// empty hit's attributes. The run covers n = min(u.sel.z, g_len, the code left after g_base):
// u.sel.z 100, g_len 40, 50 instructions and g_base 30 give 20. pc is raised before the step, so
// STEP's Bound test head.z >= pc asks the same thing as this loop's head.z >= pc + 1. A target
// that is not ahead sets pc to n and ends the run. Without growth, THRESHOLD with padding 0.1 at
// floor 2 is fmx(0.1, 2.1) = 2.1, so a block is skipped once its box is more than 2.1 away.
extern const std::string_view GLSL_MAP_HEAD = R"glsl(
#if MAP_FULL
Hit map_full(vec3 p)
#else
float map_dist(vec3 p)
#endif
{
  float sd[STACK_SIZE];
#if MAP_FULL
  vec3 scol[STACK_SIZE];
  vec4 smat[STACK_SIZE];
  vec4 scoat[STACK_SIZE];
  uint sprim[STACK_SIZE];
  Hit empty = empty_hit(BIG);
#endif
  for (int k = 0; k < STACK_SIZE; ++k) {
    sd[k] = BIG;
#if MAP_FULL
    scol[k] = empty.col;
    smat[k] = empty.mat;
    scoat[k] = empty.coat;
    sprim[k] = NO_PRIM;
#endif
  }
  int sp = 0;
#ifdef OP_CONFORM
  vec3 ep = p;
  float d_scale = 1.0;
  float floor_cur = g_floor;
#endif
#ifdef CONFORM_MAP
  float least = -BIG;  // the least distance of a shape, in a conform block that ends
  uint map_at = NO_PRIM;  // the enter whose map the steps left for map_enter
  vec3 map_q = p;         // the point in its frame
  vec4 map_v3 = vec4(0.0);  // its row 3
  uint map_w = 0u;          // its head word c
#endif
  uint n = min(min(u.sel.z, g_len), code_count() - min(g_base, code_count()));
  uint pc = 0u;
#ifdef CONFORM_MAP
  while (true) {
  while (pc < n && map_at == NO_PRIM) {
#else
  while (pc < n) {
#endif
    uint i = g_base + pc;
    uvec4 head = code_head(i);
#if defined(OP_BOUND) && defined(BOUND_LOOP) && !MAP_FULL
    // Block tests, and the hard unions that follow a skipped block, run in a
    // loop of their own, a box test or a min and a stack move each, rather
    // than by a pass of the whole datapath: a loop is the one branch a
    // software rasteriser takes only while a lane needs it. The expressions
    // are those of Bound and Csg below. Only in programs with many block
    // tests (BOUND_LOOP): elsewhere the loop's entry, paid on every
    // instruction, costs more than it saves.
    while (head.x == 4u || head.x == 2u) {
      vec4 b0 = code_row(i, 0);
      if (head.x == 2u) {
        // A hard union of the top two entries: the nearer one, ties keeping the lower.
        float ad = sd[1];
        float ud = sd[0];
        float k = b0.x;
        if (!(head.y == 0u && sp >= 2 && (k <= 0.0 || abs(ud - ad) >= k))) break;
        for (int j = 1; j < STACK_SIZE - 1; ++j) sd[j] = sd[j + 1];
        sd[0] = ad <= ud ? ad : ud;
        sp -= 1;
        pc += 1u;
      } else {
        vec4 b1 = code_row(i, 1);
        float bx = fmx(abs(EP.x - b0.x) - b1.x, 0.0);
        float by = fmx(abs(EP.y - b0.y) - b1.y, 0.0);
        float bz = fmx(abs(EP.z - b0.z) - b1.z, 0.0);
        float bd = len3(bx, by, bz);
#ifdef BOUND_CLAMP_TOP
        vec4 b2 = bound_growth(head.w);
#endif
        bool culled = TESTED_DISTANCE(head.y, bd) > THRESHOLD(head.y, b0.w, b2, FLOOR_NOW) ||
                      TEST_IDLE(head.y, bd, SCALE_NOW, sp > 0, sd[0], b1.w);
#ifdef OP_CONFORM
        bd = bd * d_scale;
#endif
        bool clamp_top = culled && head.y == 2u && sp > 0 && bd < sd[0];
        bool pushes = culled && head.y != 2u && sp < STACK_SIZE;
        for (int j = STACK_SIZE - 1; j > 0; --j) sd[j] = pushes ? sd[j - 1] : sd[j];
        sd[0] = pushes ? (head.y == 1u ? BIG : bd) : (clamp_top ? bd : sd[0]);
        sp += pushes ? 1 : 0;
        pc = culled ? (head.z >= pc + 1u ? head.z : n) : pc + 1u;
      }
      if (pc >= n) break;
      i = g_base + pc;
      head = code_head(i);
    }
    if (pc >= n) break;
#endif
    pc += 1u;
)glsl";

// Reads the op, plus only the rows that some compiled op needs: v1 for Prim, Field, Bound and
// Conform, and v2 and v3 for Prim, Field and Conform. Each row is one RGBA32UI texel reinterpreted
// as four floats. Rows 4 to 6 are fetched later, inside the ops that use them, so a program built
// for distances alone never pays for colour or material texels. i is already g_base + pc for this
// instruction, because pc is raised only after the head is fetched.
extern const std::string_view GLSL_INTERPRETER_FETCH = R"glsl(
    uint op = head.x;
    vec4 v0 = code_row(i, 0);
#if defined(OP_PRIM) || defined(OP_FIELD) || defined(OP_BOUND) || defined(OP_CONFORM)
    vec4 v1 = code_row(i, 1);
#endif
#if defined(OP_PRIM) || defined(OP_FIELD) || defined(OP_CONFORM)
    vec4 v2 = code_row(i, 2);
    vec4 v3 = code_row(i, 3);
#endif
)glsl";

// Each op section only sets the flags and val, and the stack moves once, at the end. A pop shifts
// entries 2 and up down by one and writes val to entry 0; a push first shifts every entry up by
// one. For a smooth union of a = 1 and b = 1.5 with k = 1, |e − a| = 0.5 < k, so the blend runs: t
// = 0.5 + 0.25 = 0.75 and d = 1.5·0.25 + 1·0.75 − 0.1875 = 0.9375, below both. A conform enter
// with scale 0.5 raises the floor from g_floor 1 to 2 and halves the distances its children
// report.
extern const std::string_view GLSL_INTERPRETER_STEP = R"glsl(
#if defined(CONFORM_MAP) && defined(MAP_POINTS)
    bool mapping = false;  // the point enters a block whose map map_enter reads
#endif
    bool push = false;     // a new entry goes on top
    bool pop = false;      // the top two entries become one
    bool set_top = false;  // the top entry's distance changes, its attributes stay
    float val = 0.0;       // the distance of the new top
#if MAP_FULL
    vec3 ncol = empty.col;  // attributes of the new top after a push or a pop
    vec4 nmat = empty.mat;
    vec4 ncoat = empty.coat;
    uint nprim = NO_PRIM;
#endif

#if defined(OP_PRIM) || defined(OP_FIELD)
    {  // Prim (1) and Field (6): a surface's distance, scaled back to world units
      // (which rides in the head: see to_shader_layout)
      vec3 q = prim_local(v0, v1, v2, EP);
#if defined(OP_FIELD) || MAP_FULL
      uvec4 w4 = code_row_bits(i, 4);  // colour; the texture word or field offset
#endif
#if defined(OP_PRIM) && defined(OP_FIELD)
      bool surf = op == 1u || op == 6u;
      float d = op == 1u ? shape_sdf(head.y, v3, q) : field_sdf(head.y, w4.w, v3, q);
#elif defined(OP_PRIM)
      bool surf = op == 1u;
      float d = shape_sdf(head.y, v3, q);
#else
      bool surf = op == 6u;
      float d = field_sdf(head.y, w4.w, v3, q);
#endif
      d = d * uintBitsToFloat(head.w);
#ifdef OP_CONFORM
      d = d * d_scale;
#endif
#ifdef CONFORM_MAP
      d = d < least ? least : d;
#endif
      push = surf && sp < STACK_SIZE;
      val = surf ? d : val;
#if MAP_FULL
      vec4 m = code_row(i, 5);
      vec3 col = uintBitsToFloat(w4.xyz);
#if defined(ANY_TEXTURE) && defined(OP_PRIM)
      vec4 tex = eval_surface_texture(op == 1u ? w4.w : 0u, q, col, m.y);
      col = tex.xyz;
      m.y = tex.w;
#endif
      ncol = surf ? col : ncol;
      nmat = surf ? m : nmat;
      ncoat = surf ? code_row(i, 6) : ncoat;
      nprim = surf ? head.z : nprim;
#endif
    }
#endif

#ifdef OP_CSG
    {  // Csg (2): b (the top) combined into a (the entry below it)
      bool csg = op == 2u && sp >= 2;
      float ad = sd[1];
      float bd = sd[0];
      float k = v0.x;
#if !defined(CSG_SUBTRACT) && !defined(CSG_INTERSECT)
      const bool is_union = true;
#elif !defined(CSG_UNION)
      const bool is_union = false;
#else
      bool is_union = head.y == 0u;
#endif
#if defined(CSG_SMOOTH) && defined(CSG_CHAMFER)
      bool chamfer = head.z == 1u;
#elif defined(CSG_CHAMFER)
      const bool chamfer = true;
#else
      const bool chamfer = false;
#endif
      // Union: ties keep a. Subtract (a = 1) and Intersect (any other a)
      // combine a with e = -b or b by the same max-side formulas.
      float e = is_union ? bd : (head.y == 1u ? -bd : bd);
      bool hard = k <= 0.0 || abs(e - ad) >= k;
      bool a_side = is_union ? ad <= bd : ad >= e;  // the hard result is a's
      float d = a_side ? ad : e;
#if MAP_FULL
      bool keep = !is_union && head.w != 0u;
      // Attributes: 0 keep a's, 1 take b's, 2 mix by tc.
      int take = (a_side || keep) ? 0 : 1;
      float tc = 1.0;
      bool prim_b = !a_side && !keep;
#endif
#ifdef CSG_BLEND
      {
        float dir = is_union ? 1.0 : -1.0;  // + for union, - for the others
        float t = clampf(0.5 + dir * 0.5 * (e - ad) / k, 0.0, 1.0);
        float smooth_d = is_union ? bd * (1.0 - t) + ad * t - k * t * (1.0 - t)
                                  : e * (1.0 - t) + ad * t + k * t * (1.0 - t);
        float chamfer_d = is_union ? fmn(fmn(ad, bd), (ad - k + bd) * SQRT_HALF)
                                   : fmx(fmx(ad, e), (ad + k + e) * SQRT_HALF);
        d = hard ? d : (chamfer ? chamfer_d : smooth_d);
#if MAP_FULL
        float kb = k * clampf(v0.y, 0.0, 1.0);
        float tcb = kb > 0.00001 ? clampf(0.5 + dir * 0.5 * (e - ad) / kb, 0.0, 1.0) : (a_side ? 1.0 : 0.0);
        bool mixes = !hard && !keep;
        take = hard ? take : (keep ? 0 : 2);
        tc = mixes ? tcb : tc;
        prim_b = hard ? prim_b : (!keep && !(t >= 0.5));
#endif
      }
#endif
      pop = csg;
      val = csg ? d : val;
#if MAP_FULL
      vec3 mcol = scol[0] * (1.0 - tc) + scol[1] * tc;
      vec4 mmat = smat[0] * (1.0 - tc) + smat[1] * tc;
      vec4 mcoat = scoat[0] * (1.0 - tc) + scoat[1] * tc;
      ncol = csg ? (take == 0 ? scol[1] : (take == 1 ? scol[0] : mcol)) : ncol;
      nmat = csg ? (take == 0 ? smat[1] : (take == 1 ? smat[0] : mmat)) : nmat;
      ncoat = csg ? (take == 0 ? scoat[1] : (take == 1 ? scoat[0] : mcoat)) : ncoat;
      nprim = csg ? (prim_b ? sprim[0] : sprim[1]) : nprim;
#endif
    }
#endif

#ifdef OP_MODIFY
    {  // Modify (3): round, then hollow to a shell, by amounts in the units the distances come in
      bool modify = op == 3u && sp > 0;
#ifdef OP_CONFORM
      float round = v0.x * d_scale;
      float shell = v0.y * d_scale;
#else
      float round = v0.x;
      float shell = v0.y;
#endif
      float d = sd[0] - round;
#ifdef MODIFY_SHELL
      d = shell > 0.0 ? abs(d + shell / 2.0) - shell / 2.0 : d;
#endif
      set_top = set_top || modify;
      val = modify ? d : val;
    }
#endif

#if defined(OP_BOUND) && (MAP_FULL || !defined(BOUND_LOOP))
    {  // Bound (4): a block whose box is farther than its padding and the floor is skipped
      float bx = fmx(abs(EP.x - v0.x) - v1.x, 0.0);
      float by = fmx(abs(EP.y - v0.y) - v1.y, 0.0);
      float bz = fmx(abs(EP.z - v0.z) - v1.z, 0.0);
      float bd = len3(bx, by, bz);
      bool culled =
          op == 4u && (TESTED_DISTANCE(head.y, bd) > THRESHOLD(head.y, v0.w, v2, FLOOR_NOW) ||
                       TEST_IDLE(head.y, bd, SCALE_NOW, sp > 0, sd[0], v1.w));
#ifdef OP_CONFORM
      bd = bd * d_scale;
#endif
#ifdef BOUND_CLAMP_TOP
      bool clamp_top = culled && head.y == 2u && sp > 0 && bd < sd[0];
      set_top = set_top || clamp_top;
      val = clamp_top ? bd : val;
#endif
#ifdef BOUND_PUSH
      bool pushes = culled && head.y != 2u && sp < STACK_SIZE;
      push = push || pushes;
      val = pushes ? (head.y == 1u ? BIG : bd) : val;
#endif
      pc = culled ? (head.z >= pc ? head.z : n) : pc;
    }
#endif

#ifdef OP_EMPTY
    {  // Empty (5): nothing there
      bool empties = op == 5u && sp < STACK_SIZE;
      push = push || empties;
      val = empties ? BIG : val;
    }
#endif

#ifdef OP_CONFORM
    {  // Conform (7): 1 enters the inset frame; anything else, or an empty stack, leaves it
      bool conform = op == 7u;
      bool enter = conform && head.y == 1u && sp > 0;
      vec3 cq = prim_local(v0, v1, v2, p);
      float s = fmx(v3.x, 0.0001);
#ifdef CONFORM_MAP
      // Over the map of the host's surface the children stand at their own
      // heights along its normal, at the conform factor: within its band,
      // and beyond it carried on toward the frame's own height (conform_point
      // on the CPU).
      // The map is read outside the loop of steps (map_enter): its reads in
      // the loop, even untaken, slowed a software rasteriser's every step.
      // The loop ends on the enter by its condition, not by a break: a break
      // inside it cost every step of every lane.
#ifdef MAP_POINTS
      mapping = enter && head.w != 0u;
#else
      bool maps = enter && head.w != 0u;
      map_at = maps ? i : map_at;
      map_q = maps ? cq : map_q;
      map_v3 = maps ? v3 : map_v3;
      map_w = maps ? head.w : map_w;
#endif
#endif
      // Without a map the children stand in the frame as plain nodes.
      ep = enter ? cq : (conform ? p : ep);
      d_scale = enter ? s : (conform ? 1.0 : d_scale);
#ifdef CONFORM_MAP
      least = conform ? -BIG : least;
#endif
      floor_cur = enter ? g_floor / fmx(s, 0.0001) : (conform ? g_floor : floor_cur);
    }
#endif

    // The stack moves: at most one of push, pop and set_top holds.
    for (int k = 1; k < STACK_SIZE - 1; ++k) {
      sd[k] = pop ? sd[k + 1] : sd[k];
#if MAP_FULL
      scol[k] = pop ? scol[k + 1] : scol[k];
      smat[k] = pop ? smat[k + 1] : smat[k];
      scoat[k] = pop ? scoat[k + 1] : scoat[k];
      sprim[k] = pop ? sprim[k + 1] : sprim[k];
#endif
    }
    for (int k = STACK_SIZE - 1; k > 0; --k) {
      sd[k] = push ? sd[k - 1] : sd[k];
#if MAP_FULL
      scol[k] = push ? scol[k - 1] : scol[k];
      smat[k] = push ? smat[k - 1] : smat[k];
      scoat[k] = push ? scoat[k - 1] : scoat[k];
      sprim[k] = push ? sprim[k - 1] : sprim[k];
#endif
    }
    bool moved = push || pop;
    sd[0] = (moved || set_top) ? val : sd[0];
#if MAP_FULL
    scol[0] = moved ? ncol : scol[0];
    smat[0] = moved ? nmat : smat[0];
    scoat[0] = moved ? ncoat : scoat[0];
    sprim[0] = moved ? nprim : sprim[0];
#endif
    sp += push ? 1 : (pop ? -1 : 0);
)glsl";

// Closes the step loop. With CONFORM_MAP, the inner loop stops as soon as a step records a mapped
// enter, and the map is read here once, using that enter's row 4. The placed point and scale
// replace ep and d_scale, and the floor is divided by the scale: v3.x 2 gives scale 0.7·2 = 1.4,
// and a floor of 0.7 becomes 0.5. pc already points past the enter, so the outer loop resumes with
// the next instruction, and it ends after a pass that records no enter. An empty stack gives BIG,
// or an empty hit whose prim is NO_PRIM.
extern const std::string_view GLSL_MAP_TAIL = R"glsl(
  }
#ifdef CONFORM_MAP
    if (map_at == NO_PRIM) break;
    vec4 entered = map_enter(map_q, map_v3, code_row(map_at, 4), map_w, least);
    ep = entered.xyz;
    d_scale = entered.w;
    floor_cur = g_floor / fmx(d_scale, 0.0001);
    map_at = NO_PRIM;
  }
#endif
#if MAP_FULL
  if (sp == 0) return empty_hit(BIG);
  return Hit(sd[0], scol[0], smat[0], scoat[0], sprim[0]);
#else
  return sp > 0 ? sd[0] : BIG;
#endif
}

)glsl";

// Opens map_dist_<N> for MAP_POINTS points. Each point has its own stack, depth and position. With
// conform blocks it also has its own frame point, scale and floor, which start as the point
// itself, 1, and its floor (floors[j] with POINT_FLOORS, g_floor otherwise). at is the instruction
// the shared run has reached. Each pass fetches that head once for every point, and only points
// whose pcm equals at take it. n is computed as in map_dist, so every point sees the same code
// span. With CONFORM_MAP, an outer loop lets the run stop for map reads and continue afterwards.
extern const std::string_view GLSL_POINTS_HEAD = R"glsl(
#ifdef POINT_FLOORS
void MAP_POINTS_FN(vec3 pts[MAP_POINTS], float floors[MAP_POINTS], out float dist[MAP_POINTS]) {
#else
void MAP_POINTS_FN(vec3 pts[MAP_POINTS], out float dist[MAP_POINTS]) {
#endif
  float sdm[MAP_POINTS][STACK_SIZE];
  int spm[MAP_POINTS];
  uint pcm[MAP_POINTS];
#ifdef OP_CONFORM
  vec3 epm[MAP_POINTS];
  float dsm[MAP_POINTS];
  float fcm[MAP_POINTS];
#endif
#ifdef CONFORM_MAP
  float lsm[MAP_POINTS];  // each point's least distance of a shape
  bool mpm[MAP_POINTS];   // the point took the enter whose map map_enter reads
  uint map_at = NO_PRIM;
  vec4 map_v3 = vec4(0.0);   // its row 3
  uvec4 map_h4 = uvec4(0u);  // its head
#endif
  for (int j = 0; j < MAP_POINTS; ++j) {
    for (int k = 0; k < STACK_SIZE; ++k) sdm[j][k] = BIG;
    spm[j] = 0;
    pcm[j] = 0u;
#ifdef OP_CONFORM
    epm[j] = pts[j];
    dsm[j] = 1.0;
#ifdef POINT_FLOORS
    fcm[j] = floors[j];
#else
    fcm[j] = g_floor;
#endif
#endif
#ifdef CONFORM_MAP
    lsm[j] = -BIG;
    mpm[j] = false;
#endif
  }
  uint n = min(min(u.sel.z, g_len), code_count() - min(g_base, code_count()));
  uint at = 0u;
#ifdef CONFORM_MAP
  while (true) {
#endif
  while (at < n) {
    uint i = g_base + at;
    uvec4 head = code_head(i);
)glsl";

// The block-test loop of map_dist for points run together (BOUND_LOOP): the
// tests and hard unions at the instruction the run has got to are taken by
// every point that is there, with the same expressions, one fetch serving all;
// the others wait. A union that one of them must blend leaves the loop for the
// whole datapath. POINTS_LOOP_HEAD, then POINT_UNION_CHECK and POINT_LOOP for
// each point PJ, then POINTS_LOOP_TAIL.
extern const std::string_view GLSL_POINTS_LOOP_HEAD = R"glsl(
#if defined(OP_BOUND) && defined(BOUND_LOOP)
    while (head.x == 4u || head.x == 2u) {
      vec4 b0 = code_row(i, 0);
      bool is_test = head.x == 4u;
      bool hard = true;  // every point here can take the union as a min
)glsl";

// Keeps hard true only while every point standing at this union could take it as a plain min. That
// requires a union (head.y 0), at least two entries, and no blend, because either k ≤ 0 or the top
// two entries differ by k or more. Tests, and points standing at other instructions, leave hard as
// it is. With k 0.2 and entries 1.0 and 1.1, the gap is 0.1, so hard turns false and the union
// goes to the whole datapath. There each point at it takes the formulas of Csg.
extern const std::string_view GLSL_POINT_UNION_CHECK = R"glsl(
      hard = hard && (is_test || pcm[PJ] != at ||
                      (head.y == 0u && spm[PJ] >= 2 &&
                       (b0.x <= 0.0 || abs(sdm[PJ][0] - sdm[PJ][1]) >= b0.x)));
)glsl";

// Leaves the loop when any point at the union needs a blend. Nothing has moved yet for this
// instruction, so the datapath takes it from the start with the head already fetched. Row 1 (the
// box's half sizes and the idle padding) is fetched only for a test, and the growth only under
// BOUND_CLAMP_TOP. nxt starts at n, and each point then lowers it to its own new position, so the
// run next visits the least position any point holds.
extern const std::string_view GLSL_POINTS_LOOP_MID = R"glsl(
      if (!hard) break;
      vec4 b1 = is_test ? code_row(i, 1) : vec4(0.0);
#ifdef BOUND_CLAMP_TOP
      vec4 b2 = bound_growth(head.w);
#endif
      uint nxt = n;
)glsl";

// Every point computes the test, but only a point standing at `at` (here) changes. A union folds
// its top two entries into the nearer one, with ties keeping the lower entry. A culled test pushes
// the box distance (BIG in mode 1), or in mode 2 lowers the top to that distance when it is
// nearer. It then moves the point to the jump target, or to n when the target is not ahead. Floor
// and scale are the point's own. Where TEST_IDLE is in force, with scale 1, padding 1.5 and top 2,
// the test idles once the box is at least (2 + 0.5)·1.001 + 0.001 = 2.5035 away.
extern const std::string_view GLSL_POINT_LOOP = R"glsl(
      {  // point PJ
        bool here = pcm[PJ] == at;
#ifdef OP_CONFORM
        vec3 q = epm[PJ];
        float fl = fcm[PJ];
#else
        vec3 q = pts[PJ];
#ifdef POINT_FLOORS
        float fl = floors[PJ];
#else
        float fl = g_floor;
#endif
#endif
        float bx = fmx(abs(q.x - b0.x) - b1.x, 0.0);
        float by = fmx(abs(q.y - b0.y) - b1.y, 0.0);
        float bz = fmx(abs(q.z - b0.z) - b1.z, 0.0);
        float bd = len3(bx, by, bz);
        bool culled = is_test && (TESTED_DISTANCE(head.y, bd) > THRESHOLD(head.y, b0.w, b2, fl) ||
                                  TEST_IDLE(head.y, bd, POINT_SCALE(PJ), spm[PJ] > 0, sdm[PJ][0], b1.w));
#ifdef OP_CONFORM
        bd = bd * dsm[PJ];
#endif
        bool unites = here && !is_test;
        bool clamp_top = here && culled && head.y == 2u && spm[PJ] > 0 && bd < sdm[PJ][0];
        bool pushes = here && culled && head.y != 2u && spm[PJ] < STACK_SIZE;
        float ad = sdm[PJ][1], ud = sdm[PJ][0];
        for (int k = 1; k < STACK_SIZE - 1; ++k) sdm[PJ][k] = unites ? sdm[PJ][k + 1] : sdm[PJ][k];
        for (int k = STACK_SIZE - 1; k > 0; --k) sdm[PJ][k] = pushes ? sdm[PJ][k - 1] : sdm[PJ][k];
        sdm[PJ][0] = unites ? (ad <= ud ? ad : ud)
                            : (pushes ? (head.y == 1u ? BIG : bd) : (clamp_top ? bd : sdm[PJ][0]));
        spm[PJ] += pushes ? 1 : (unites ? -1 : 0);
        pcm[PJ] = here ? (culled ? (head.z >= at + 1u ? head.z : n) : at + 1u) : pcm[PJ];
        nxt = min(nxt, pcm[PJ]);
      }
)glsl";

// Moves the run to the least position any point now holds. At n or beyond, every point has
// finished and the step loop ends. Otherwise the next head is fetched once for all points. The
// loop goes on while that head is a test or a union, so a stretch of block tests and hard unions
// never enters the whole datapath. When another op comes up, the code after this loop takes it
// with the head already in hand.
extern const std::string_view GLSL_POINTS_LOOP_TAIL = R"glsl(
      at = nxt;
      if (at >= n) break;
      i = g_base + at;
      head = code_head(i);
    }
    if (at >= n) break;
#endif
)glsl";

// Opens one point's step by copying its state into locals named as map_dist names them, so STEP
// compiles unchanged for each point. sd is a copy of the point's stack. pc starts at at + 1, just
// as map_dist raises pc before its step, so jump tests compare the same way. With POINT_FLOORS,
// the local g_floor hides the global one, so THRESHOLD and a conform enter use this point's own
// floor. Every point runs the step wherever it stands, and POINT_LEAVE keeps the result only for
// points at `at`.
extern const std::string_view GLSL_POINT_ENTER = R"glsl(
    {  // point PJ, which takes this instruction when it is where it has got to
      vec3 p = pts[PJ];
#ifdef POINT_FLOORS
      float g_floor = floors[PJ];  // the point's own cull floor
#endif
      float sd[STACK_SIZE] = sdm[PJ];
      int sp = spm[PJ];
      uint pc = at + 1u;
#ifdef OP_CONFORM
      vec3 ep = epm[PJ];
      float d_scale = dsm[PJ];
      float floor_cur = fcm[PJ];
#endif
#ifdef CONFORM_MAP
      float least = lsm[PJ];
#endif
)glsl";

// Writes the step back only for a point that stood at the instruction. Other points keep their
// state, so their computed step costs time but changes nothing. A point that took a mapped enter
// is marked in mpm, and map_at, map_v3 and map_h4 record that enter. Every point that stood here
// was at the same instruction, so each one records the same values. next is lowered to this
// point's new position, as nxt is in the block-test loop.
extern const std::string_view GLSL_POINT_LEAVE = R"glsl(
      bool on = pcm[PJ] == at;
      for (int k = 0; k < STACK_SIZE; ++k) sdm[PJ][k] = on ? sd[k] : sdm[PJ][k];
      spm[PJ] = on ? sp : spm[PJ];
      pcm[PJ] = on ? pc : pcm[PJ];
#ifdef OP_CONFORM
      epm[PJ] = on ? ep : epm[PJ];
      dsm[PJ] = on ? d_scale : dsm[PJ];
      fcm[PJ] = on ? floor_cur : fcm[PJ];
#endif
#ifdef CONFORM_MAP
      lsm[PJ] = on ? least : lsm[PJ];
      mpm[PJ] = on && mapping;
      map_at = on && mapping ? i : map_at;
      map_v3 = on && mapping ? v3 : map_v3;
      map_h4 = on && mapping ? head : map_h4;
#endif
      next = min(next, pcm[PJ]);
    }
)glsl";

// Moves the run on to the least position. With CONFORM_MAP, the steps stop once any point takes a
// mapped enter, so that point's map is read before it runs any child; when no point did, the run
// is over. The enter's row 4 and the map's head are then fetched once for all points. Head word w
// holds the map's float offset plus one, as map_enter also reads it, so a word of 9 points at
// offset 8, which is texel 2.
extern const std::string_view GLSL_POINTS_TAIL = R"glsl(
    at = next;
#ifdef CONFORM_MAP
    if (map_at != NO_PRIM) break;
#endif
  }
#ifdef CONFORM_MAP
  if (map_at == NO_PRIM) break;
  // The enter's row 4 and its map's head, fetched once for all the points;
  // its rows 0 to 3 and head word came with the step that took it.
  vec4 map_r4 = code_row(map_at, 4);
  MapHead map_hd = map_head(map_h4.w - 1u);
  int pick = -1;
)glsl";

// The points that took the enter map_at read its map one at a time, in a
// loop that runs once per point that needs it: written out per point, every
// point would pay for a read in every run, mapped or not, since a software
// rasteriser runs every branch a lane may take. GLSL_POINT_MAP_PICK for each
// point, then MAP_READ_HEAD, GATHER per point, MAP_READ_MID, SCATTER per
// point, MAP_READ_NEXT, PICK per point again and MAP_READ_TAIL.
extern const std::string_view GLSL_POINT_MAP_PICK = R"glsl(
  pick = pick < 0 && mpm[PJ] ? PJ : pick;
)glsl";

// Handles one waiting point per pass. The pick parts before the loop choose a point that took the
// enter, and each pass places that point and clears its mark. The pick parts after the pass choose
// again, and the loop ends when none is left. With points 1 and 3 waiting, it runs twice whatever
// the point count. pq starts at point 0's frame point and is replaced by the picked point's, so
// the array is only ever indexed by constants.
extern const std::string_view GLSL_MAP_READ_HEAD = R"glsl(
  do {
    vec3 pq = epm[0];
)glsl";

// Chooses the picked point's frame point by comparing pick with the constant PJ. pq keeps its
// current value when another point is picked.
extern const std::string_view GLSL_POINT_MAP_GATHER = R"glsl(
    pq = pick == PJ ? epm[PJ] : pq;
)glsl";

// Places the picked point once, over the map whose head was fetched before the loop. pl receives
// the least distance that its children may report there: edge times scale, or −BIG times scale
// when the program's maps hold their children wholly and no edge is read.
extern const std::string_view GLSL_MAP_READ_MID = R"glsl(
    float pl;
    vec4 entered = map_place(map_hd, pq, map_v3, map_r4, pl);
)glsl";

// Gives only the picked point its placed frame point, the scale of its children's distances, and
// its floor divided by that scale. For example, v3.x 0.5 gives scale 0.7·0.5 = 0.35, and a floor
// of 0.7 becomes 2.0. Its least distance is set and its mark is cleared, so the next pick passes
// over it and the loop cannot place it twice.
extern const std::string_view GLSL_POINT_MAP_SCATTER = R"glsl(
    {
      bool here = pick == PJ;
      epm[PJ] = here ? entered.xyz : epm[PJ];
      dsm[PJ] = here ? entered.w : dsm[PJ];
#ifdef POINT_FLOORS
      fcm[PJ] = here ? floors[PJ] / fmx(entered.w, 0.0001) : fcm[PJ];
#else
      fcm[PJ] = here ? g_floor / fmx(entered.w, 0.0001) : fcm[PJ];
#endif
      lsm[PJ] = here ? pl : lsm[PJ];
      mpm[PJ] = here ? false : mpm[PJ];
    }
)glsl";

// Clears the pick so that the pick parts that follow choose afresh among the points still marked.
// When no point is still marked, pick stays −1 and the loop ends.
extern const std::string_view GLSL_MAP_READ_NEXT = R"glsl(
    pick = -1;
)glsl";

// Repeats while some point was picked. Each pass clears one mark, so the loop ends after as many
// passes as there were points that took the enter, or after one pass when none did.
extern const std::string_view GLSL_MAP_READ_TAIL = R"glsl(
  } while (pick >= 0);
)glsl";

// With CONFORM_MAP, clears the enter and closes the outer loop, whose next pass resumes the steps
// at `at`, where the points already stand. Without CONFORM_MAP these lines fall inside the open
// conditional, together with the rest of the map reading. Each point's distance is the top of its
// stack, or BIG when its stack is empty.
extern const std::string_view GLSL_POINTS_RESULT = R"glsl(
  map_at = NO_PRIM;
  }
#endif
  for (int j = 0; j < MAP_POINTS; ++j) dist[j] = spm[j] > 0 ? sdm[j][0] : BIG;
}
)glsl";

}  // namespace kvx
