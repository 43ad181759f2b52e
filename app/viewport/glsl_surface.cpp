// GLSL: what the viewport adds to a surface that the CPU interpreter does not
// know: the guide grids drawn on shapes, the decal pictures projected onto
// them, and the eight matcap shading modes.
#include "viewport/shader.h"

namespace kvx {

// Holds, as one raw string, the GLSL helpers the viewport shader uses for surface shading: guide
// grids on primitives, projected decal images and matcap colours. eval_surface_grids walks the
// surface_grids records and keeps those whose primitive range [info.x, info.y) covers the hit's
// prim id. For each, it maps the point into the record's local frame with prim_local and the
// normal through the inv rows, then measures the distance to the nearest grid line for the
// record's kind. apply_decals walks the decals the same way and blends bilinear samples of
// decal_pixels onto the albedo. Record counts come rounded from the w slots of u.cam_pos (grids)
// and u.bounds_max (decals), and each grid kind, the decals and the matcaps compile in only under
// their #ifdef switches.
extern const std::string_view GLSL_SURFACE = R"glsl(
// ---- surface grids, decals, matcaps ----

// A count carried in a float row.
uint float_count(float x) { return sat_u32(floor(x + 0.5)); }

const float ICO_A = 0.52573111;
const float ICO_B = 0.85065081;
const vec3 ICO_VERTS[12] = vec3[12](
    vec3(-ICO_A, ICO_B, 0.0), vec3(ICO_A, ICO_B, 0.0), vec3(-ICO_A, -ICO_B, 0.0), vec3(ICO_A, -ICO_B, 0.0),
    vec3(0.0, -ICO_A, ICO_B), vec3(0.0, ICO_A, ICO_B), vec3(0.0, -ICO_A, -ICO_B), vec3(0.0, ICO_A, -ICO_B),
    vec3(ICO_B, 0.0, -ICO_A), vec3(ICO_B, 0.0, ICO_A), vec3(-ICO_B, 0.0, -ICO_A), vec3(-ICO_B, 0.0, ICO_A));
const ivec3 ICO_FACES[20] = ivec3[20](
    ivec3(0, 11, 5), ivec3(0, 5, 1), ivec3(0, 1, 7), ivec3(0, 7, 10), ivec3(0, 10, 11),
    ivec3(1, 5, 9), ivec3(5, 11, 4), ivec3(11, 10, 2), ivec3(10, 7, 6), ivec3(7, 1, 8),
    ivec3(3, 9, 4), ivec3(3, 4, 2), ivec3(3, 2, 6), ivec3(3, 6, 8), ivec3(3, 8, 9),
    ivec3(4, 9, 5), ivec3(2, 4, 11), ivec3(6, 2, 10), ivec3(8, 6, 7), ivec3(9, 8, 1));

#ifdef GRID_ICOSPHERE
// Distance along the sphere from the unit direction to the nearest edge of the
// icosahedron with each face subdivided n times.
float icosphere_grid_dist(vec3 dir, float radius, float n) {
  int face = 0;
  float best = -2.0;
  for (int f = 0; f < 20; ++f) {
    ivec3 t = ICO_FACES[f];
    float d = dot(normalize(ICO_VERTS[t.x] + ICO_VERTS[t.y] + ICO_VERTS[t.z]), dir);
    if (d > best) {
      best = d;
      face = f;
    }
  }
  ivec3 t = ICO_FACES[face];
  vec3 A = ICO_VERTS[t.x], B = ICO_VERTS[t.y], C = ICO_VERTS[t.z];
  float det = dot(A, cross(B, C));
  vec3 w = vec3(dot(dir, cross(B, C)), dot(A, cross(dir, C)), dot(A, cross(B, dir))) / det;
  float nn = max(n, 1.0);
  w *= nn / max(w.x + w.y + w.z, 1e-6);
  vec3 e = abs(fract(w + 0.5) - 0.5);
  return min(min(e.x, e.y), e.z) * 0.9107 * radius / nn;
}
#endif

// The strongest guide-grid line at p of the records covering the prim id:
// colour and alpha (0 where there is none). Only the grid kinds of the frame's
// records are compiled in.
vec4 eval_surface_grids(vec3 p, vec3 n, uint prim, float fp) {
  vec4 best = vec4(0.0);
#ifdef ANY_SURFACE_GRID
  uint count = prim == NO_PRIM ? 0u : float_count(u.cam_pos.w);
  float w = max(fp, 1e-5);
  for (uint i = 0u; i < count; ++i) {
    SurfaceGridGpu g = surface_grids[i];
    if (prim >= g.info.x && prim < g.info.y) {
      vec3 lp = prim_local(g.inv0, g.inv1, g.inv2, p);
      vec3 ln = normalize(vec3(dot(g.inv0.xyz, n), dot(g.inv1.xyz, n), dot(g.inv2.xyz, n)));
      float lw = w * max(length(g.inv0.xyz), 1e-5);
      float d = 1e6;
      bool major = false;
      uint kind = g.info.z;
#ifdef GRID_BOX
      if (kind == 1u) {  // box: loop cuts on each face, the box's edges as major lines
        vec3 s = max(g.dims.xyz, vec3(0.001));
        vec3 st = s / max(g.grid_a.xyz, vec3(1.0));
        vec3 q = lp - g.grid_b.xyz + s / 2.0;
        vec3 cut = abs(fract(q / st + 0.5) - 0.5) * st;
        vec3 border = abs(abs(lp) - s / 2.0);
        vec3 an = abs(ln);
        float dc, db;
        if (an.x >= an.y && an.x >= an.z) {
          dc = min(cut.y, cut.z);
          db = min(border.y, border.z);
        } else if (an.y >= an.z) {
          dc = min(cut.x, cut.z);
          db = min(border.x, border.z);
        } else {
          dc = min(cut.x, cut.y);
          db = min(border.x, border.y);
        }
        d = dc;
        if (db < dc) {
          d = db;
          major = true;
        }
      }
#endif
#if defined(GRID_UV_SPHERE) || defined(GRID_ICOSPHERE)
      if (kind == 2u || kind == 3u) {
        vec3 r = max(g.dims.xyz, vec3(0.001));
        float ravg = (r.x + r.y + r.z) / 3.0;
        vec3 ud = normalize(lp / r);
#ifdef GRID_UV_SPHERE
        if (kind == 2u) {  // UV sphere: meridians and rings, the equator major
          float seg = max(g.grid_a.x, 4.0), rings = max(g.grid_a.y, 2.0);
          float phi = atan2f(ud.y, ud.x);
          float theta = acos(clamp(ud.z, -1.0, 1.0));
          float rxy = max(length(ud.xy), 0.001);
          float dm = abs(fract(phi / TAU * seg + 0.5) - 0.5) * (TAU * ravg * rxy / seg);
          float dr = abs(fract(theta / PI * rings + 0.5) - 0.5) * (PI * ravg / rings);
          d = min(dm, dr);
          major = abs(theta - PI / 2.0) * ravg <= 1.6 * lw;
        }
#endif
#ifdef GRID_ICOSPHERE
        if (kind == 3u) {  // icosphere: the undivided icosahedron's edges major
          float nsub = max(g.grid_a.z, 1.0);
          d = icosphere_grid_dist(ud, ravg, nsub);
          if (nsub > 1.5) major = icosphere_grid_dist(ud, ravg, 1.0) < 1.5 * lw;
        }
#endif
      }
#endif
#ifdef GRID_CYLINDER
      if (kind == 4u) {  // cylinder: meridians, rings on the side, circles on the caps
        float r = max(g.dims.x, 0.001), h = max(g.dims.y, 0.001);
        float seg = max(g.grid_a.x, 3.0), rings = max(g.grid_a.y, 1.0);
        float phi = atan2f(lp.y, lp.x);
        float rxy = max(length(lp.xy), 0.001);
        float dm = abs(fract(phi / TAU * seg + 0.5) - 0.5) * (TAU * rxy / seg);
        float d2;
        if (abs(ln.z) > 0.7) {
          float st = r / rings;
          d2 = abs(fract(rxy / st + 0.5) - 0.5) * st;
        } else {
          float st = h / rings;
          d2 = abs(fract((lp.z + h / 2.0) / st + 0.5) - 0.5) * st;
        }
        d = min(dm, d2);
      }
#endif
#ifdef GRID_TORUS
      if (kind == 5u) {  // torus: around the ring and around the tube
        float R = max(g.dims.x, 0.001), m = max(g.dims.y, 0.001);
        float seg = max(g.grid_a.x, 4.0), rings = max(g.grid_a.y, 3.0);
        float phi = atan2f(lp.y, lp.x);
        float rxy = max(length(lp.xy), 0.001);
        float psi = atan2f(lp.z, rxy - R);
        d = min(abs(fract(phi / TAU * seg + 0.5) - 0.5) * (TAU * rxy / seg),
                abs(fract(psi / TAU * rings + 0.5) - 0.5) * (TAU * m / rings));
      }
#endif
      float t = major ? 1.55 * lw : 1.15 * lw;
      float line = 1.0 - smoothstep(0.45 * t, 1.35 * t, d);
      float a = line * g.grid_b.w * (major ? 1.0 : 0.75);
      if (a > best.a) {
        vec3 c = g.info.w != 0u ? vec3(1.0, 0.72, 0.18) : vec3(0.22, 0.88, 1.0);
        if (major) c = mix(c, vec3(1.0), 0.35);
        best = vec4(c, a);
      }
    }
  }
#endif
  return best;
}

// A decal pixel: red in the lowest byte; colour decoded to linear, alpha kept.
vec4 unpack_rgba(uint v) {
  vec4 c = vec4(float(v & 255u), float((v >> 8) & 255u), float((v >> 16) & 255u), float(v >> 24)) / 255.0;
  return vec4(pow(c.rgb, vec3(2.2)), c.a);
}

// Every decal whose box holds p, blended over the albedo in record order.
vec3 apply_decals(vec3 p, vec3 albedo) {
#ifdef VIEW_DECALS
  uint count = float_count(u.bounds_max.w);
  for (uint i = 0u; i < count; ++i) {
    DecalGpu dc = decals[i];
    vec3 q = prim_local(dc.inv0, dc.inv1, dc.inv2, p);
    uint pw = dc.info.y, ph = dc.info.z;
    if (abs(q.x) <= dc.params.x / 2.0 && abs(q.y) <= dc.params.y / 2.0 && abs(q.z) <= dc.params.z / 2.0 &&
         pw > 0u && ph > 0u) {
      float fx = clamp(q.x / dc.params.x + 0.5, 0.0, 1.0) * float(pw - 1u);
      float fy = clamp(q.y / dc.params.y + 0.5, 0.0, 1.0) * float(ph - 1u);
      uint x0 = min(uint(floor(fx)), pw - 1u), y0 = min(uint(floor(fy)), ph - 1u);
      uint x1 = min(x0 + 1u, pw - 1u), y1 = min(y0 + 1u, ph - 1u);
      float tx = fx - float(x0), ty = fy - float(y0);
      uint base = dc.info.x;
      vec4 s00 = unpack_rgba(decal_pixels[base + y0 * pw + x0]);
      vec4 s10 = unpack_rgba(decal_pixels[base + y0 * pw + x1]);
      vec4 s01 = unpack_rgba(decal_pixels[base + y1 * pw + x0]);
      vec4 s11 = unpack_rgba(decal_pixels[base + y1 * pw + x1]);
      vec4 s = mix(mix(s00, s10, tx), mix(s01, s11, tx), ty);
      albedo = mix(albedo, s.rgb, s.a * dc.params.w);
    }
  }
#endif
  return albedo;
}

#ifdef VIEW_MATCAP
// The matcap colour of a view-space normal (x right, y up, z to the viewer).
vec3 eval_matcap(int mode, vec3 nv, float ao) {
  vec3 l1 = normalize(vec3(-0.45, 0.65, 0.65));
  vec3 l2 = normalize(vec3(0.6, -0.3, 0.5));
  float ndl = max(dot(nv, l1), 0.0);
  float rim = pow(clamp(1.0 - max(nv.z, 0.0), 0.0, 1.0), 3.0);
  vec3 h = normalize(l1 + vec3(0.0, 0.0, 1.0));
  float ndh = max(dot(nv, h), 0.0);
  vec3 r = reflect(vec3(0.0, 0.0, -1.0), nv);
  if (mode == 1) {
    vec3 base = vec3(0.58, 0.21, 0.14);
    return (base * (0.28 + 0.85 * ndl + 0.18 * max(dot(nv, l2), 0.0)) + 0.16 * pow(ndh, 24.0) +
            vec3(0.18, 0.08, 0.06) * rim) * ao;
  }
  if (mode == 2) {
    vec3 base = vec3(0.52, 0.53, 0.55);
    return (base * (0.30 + 0.82 * ndl + 0.15 * max(dot(nv, l2), 0.0)) + 0.15 * pow(ndh, 28.0) + 0.14 * rim) * ao;
  }
  if (mode == 3) {
    float stripe = 0.75 * smoothstep(-0.08, 0.08, r.y) + 0.15;
    float band = 1.1 * exp(-10.0 * abs(r.y - 0.35)) + 0.45 * exp(-8.0 * abs(r.y + 0.25));
    return vec3(stripe + band) * mix(0.65, 1.0, ao);
  }
  if (mode == 4)
    return vec3(1.0, 0.74, 0.28) *
           (0.65 * smoothstep(-0.1, 0.2, r.y) + 0.25 + 1.2 * pow(ndh, 42.0) + 0.35 * exp(-6.0 * abs(r.y))) *
           mix(0.55, 1.0, ao);
  if (mode == 5) {
    vec3 base = vec3(0.88, 0.89, 0.91);
    return (base * (0.35 + 0.65 * ndl) + 0.75 * pow(ndh, 96.0) + 0.18 * rim) * mix(0.65, 1.0, ao);
  }
  if (mode == 6) {
    vec3 base = vec3(0.16, 0.56, 0.38);
    return (base * (0.35 + 0.75 * ndl) + 0.75 * rim * vec3(0.35, 0.85, 0.55) + 0.45 * pow(ndh, 52.0)) *
           mix(0.6, 1.0, ao);
  }
  if (mode == 7) {
    vec3 base = vec3(0.09, 0.10, 0.12);
    return (base * (0.4 + 0.7 * ndl) + 0.95 * rim * vec3(0.55, 0.72, 1.0) + 0.35 * pow(ndh, 48.0)) * ao;
  }
  return 0.5 * nv + 0.5;
}
#endif
)glsl";

}  // namespace kvx
