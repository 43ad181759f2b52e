// GLSL: the fragment stage of the viewport. Each pixel's ray is sphere-traced
// through the scene box; a hit is shaded physically (key light with soft
// shadows, ambient occlusion, sky and studio reflections, scratches,
// translucency, glass, clearcoat, emission, tone mapping) or by a matcap, then
// tinted when selected, overlaid with its guide grid and fogged; a miss shows
// the sky gradient and the floor grid. A software rasteriser runs every if
// block whether or not a lane takes it, so what a frame does not use (the
// switches, the shading mode, decals, grid kinds, material extras) is left
// out by the defines of shader.h.
#include "viewport/shader.h"

namespace kvx {

// Holds the viewport's fragment shader as one GLSL source string, which is exported under external
// linkage. For each pixel, main reads that tile's two texels into the march, occlusion and shadow
// code ranges, then chooses one, two or four samples. Two samples march, find surfaces, trace
// shadows and shade as a pair. Otherwise, trace_pixel runs pixel_ray, march, surface_at, shadow_of
// and shade_sample in turn for each sample. Before each distance query, its caller sets the shared
// g_floor and passes a code range to use_code. Counting loops run before and after the shading,
// and if either falls short, the pixel is recorded atomically in LoopReport.
extern const std::string_view GLSL_SHADING = R"glsl(
// ---- shading ----
// Window pixels with y downward, as the uniforms' rectangle is given. The
// picture is drawn on its own: its pixel (0, 0) is window pixel frag_origin.
layout(origin_upper_left) in vec4 gl_FragCoord;
layout(location = 0) out vec4 out_color;
uniform vec2 frag_origin;

// The viewport in square tiles of tile_grid.x pixels, tile_grid.y columns by
// tile_grid.z rows, each with its own cut-down programs (two texels per tile:
// march and occlusion spans, then the shadow span); no columns: every pixel
// runs the whole program.
uniform ivec3 tile_grid;
layout(binding = 10) uniform usamplerBuffer tile_texels;
uvec2 g_march_code = uvec2(0u, 0xffffffffu);
uvec2 g_occlusion_code = uvec2(0u, 0xffffffffu);
uvec2 g_shadow_code = uvec2(0u, 0xffffffffu);
const uvec2 WHOLE_CODE = uvec2(0u, 0xffffffffu);

const int MAX_MARCH_STEPS = 320;

// A ray runs from min_t to max_t; it is marched from its origin (t = 0) on,
// and what lies before it (min_t < 0) is seen only as the floor grid.
struct Ray {
  vec3 ro;
  vec3 rd;
  float max_t;
  float min_t;
};

vec2 ray_box(vec3 ro, vec3 rd, vec3 bmin, vec3 bmax);

// The ray through a window pixel: the pixel's device point at depth 0 and 1.
// Orthographic rays run from far behind the eye plane to far in front of it
// (depth 0.5 is the eye plane); they start where they enter the scene box,
// found from the pixel's point on the eye plane, so their points are as
// precise as a pixel is small however far behind the eye depth 0 lies.
Ray pixel_ray(vec2 pos) {
  vec2 uv = (pos - u.rect.xy) / u.rect.zw;
  vec2 ndc = vec2(2.0 * uv.x - 1.0, 1.0 - 2.0 * uv.y);
  vec4 n4 = u.inv_view_proj * vec4(ndc, 0.0, 1.0);
  vec4 f4 = u.inv_view_proj * vec4(ndc, 1.0, 1.0);
  vec3 near_p = n4.xyz / n4.w;
  vec3 far_p = f4.xyz / f4.w;
  Ray ray = Ray(near_p, normalize(far_p - near_p), length(far_p - near_p), 0.0);
  if (u.params.y > 0.0) {
    vec2 off = (pos - u.rect.xy - 0.5 * u.rect.zw) * u.params.y;
    vec3 eye_p = u.cam_pos.xyz + off.x * u.cam_right.xyz - off.y * u.cam_up.xyz;
    float back = 0.5 * ray.max_t;
    float start = -back;
    if (u.bounds_min.w > 0.5 && u.bounds_min.w <= 1.5) {
      vec2 e = ray_box(eye_p, ray.rd, u.bounds_min.xyz - 0.01, u.bounds_max.xyz + 0.01);
      if (e.x <= e.y) start = clamp(e.x, -back, back);
    }
    ray = Ray(eye_p + start * ray.rd, ray.rd, back - start, -back - start);
  }
  return ray;
}

// Entry and exit distances of the ray through a box.
vec2 ray_box(vec3 ro, vec3 rd, vec3 bmin, vec3 bmax) {
  vec3 inv = 1.0 / rd;
  vec3 t0 = (bmin - ro) * inv;
  vec3 t1 = (bmax - ro) * inv;
  vec3 lo = min(t0, t1), hi = max(t0, t1);
  return vec2(max(max(lo.x, lo.y), lo.z), min(min(hi.x, hi.y), hi.z));
}

// Pixel footprint at distance t along a ray.
float footprint(float t) { return u.params.x * t + u.params.y; }

vec3 background(vec3 rd) { return mix(u.sky_bottom.rgb, u.sky_top.rgb, clamp(0.5 * rd.z + 0.5, 0.0, 1.0)); }

vec3 apply_fog(vec3 c, vec3 p, float dist) {
  if (u.fog_color.w <= 0.0) return c;
  float density = dist / u.fog_color.w;
  if (u.env_params.y > 0.0) density *= exp(-max(p.z, 0.0) / u.env_params.y);
  return mix(c, u.fog_color.rgb, clamp(1.0 - exp(-density), 0.0, 1.0));
}

// The floor grid on z = 0: colour and alpha.
vec4 grid_color(vec3 p, float fp, float dist) {
  float s = u.params.w;
  float w = max(fp, 1e-6);
  vec2 g1v = abs(fract(p.xy / s - 0.5) - 0.5) * s;
  float l1 = 1.0 - smoothstep(0.0, 1.2 * w, min(g1v.x, g1v.y));
  vec2 g2v = abs(fract(p.xy / (10.0 * s) - 0.5) - 0.5) * (10.0 * s);
  float l2 = 1.0 - smoothstep(0.0, 1.5 * w, min(g2v.x, g2v.y));
  float fade = clamp(1.0 - 6.0 * w / s, 0.0, 1.0);
  vec3 col = vec3(0.32);
  float alpha = max(0.35 * l1 * fade, 0.6 * l2);
  float ax = 1.0 - smoothstep(0.0, 2.0 * w, abs(p.y));
  if (ax > 0.01) {
    col = mix(col, vec3(0.75, 0.18, 0.18), ax);
    alpha = max(alpha, 0.9 * ax);
  }
  float ay = 1.0 - smoothstep(0.0, 2.0 * w, abs(p.x));
  if (ay > 0.01) {
    col = mix(col, vec3(0.25, 0.65, 0.2), ay);
    alpha = max(alpha, 0.9 * ay);
  }
  return vec4(col, alpha * exp(-dist / (120.0 * s)));
}

vec3 calc_normal(vec3 p, float e) {
  const vec3 k0 = vec3(1.0, -1.0, -1.0), k1 = vec3(-1.0, -1.0, 1.0), k2 = vec3(-1.0, 1.0, -1.0), k3 = vec3(1.0);
  float d[4];
  map_dist_4(vec3[4](p + e * k0, p + e * k1, p + e * k2, p + e * k3), d);
  vec3 n = k0 * d[0] + k1 * d[1] + k2 * d[2] + k3 * d[3];
  float len = length(n);
  return len < 1e-20 ? vec3(0.0, 0.0, 1.0) : n / len;
}

vec3 sample_env(vec3 dir, float rough) {
  vec3 base = mix(u.sky_bottom.rgb * 1.8 + 0.08, u.sky_top.rgb * 2.8 + 0.22, clamp(0.5 * dir.z + 0.5, 0.0, 1.0));
  if (u.sky_top.w < 0.5) return base;
  float sharp = mix(24.0, 2.0, rough * rough);
  float b1 = pow(max(dot(dir, normalize(vec3(0.55, -0.45, 0.70))), 0.0), sharp) * 2.6;
  float b2 = pow(max(dot(dir, normalize(vec3(-0.75, 0.30, 0.45))), 0.0), 0.7 * sharp) * 1.6;
  float b3 = pow(max(dot(dir, normalize(vec3(0.20, -0.88, 0.25))), 0.0), 0.6 * sharp) * 1.2;
  float rim = pow(max(dot(dir, normalize(vec3(0.10, 0.85, 0.35))), 0.0), 0.6 * sharp) * 1.0;
  float horizon = exp(-abs(dir.z) * mix(6.0, 1.6, rough)) * 0.65;
  vec3 tint = dir.z < 0.0 ? vec3(0.55, 0.53, 0.52) : vec3(1.0);
  return base * tint + vec3(1.0, 0.98, 0.94) * (b1 + b3) + vec3(0.82, 0.90, 1.0) * (b2 + rim) +
         (u.sky_top.rgb + 0.28) * horizon;
}

float distribution_ggx(float ndh, float r) {
  float a = r * r;
  float a2 = a * a;
  float d = ndh * ndh * (a2 - 1.0) + 1.0;
  return a2 / max(PI * d * d, 1e-6);
}

float geometry_smith(float ndv, float ndl, float r) {
  float k = (r + 1.0) * (r + 1.0) / 8.0;
  return (ndv / (ndv * (1.0 - k) + k)) * (ndl / (ndl * (1.0 - k) + k));
}

vec3 fresnel_schlick(float c, vec3 f0) { return f0 + (1.0 - f0) * pow(clamp(1.0 - c, 0.0, 1.0), 5.0); }

vec3 aces_tonemap(vec3 x) { return clamp(x * (2.51 * x + 0.03) / (x * (2.43 * x + 0.59) + 0.14), 0.0, 1.0); }

#ifdef MATERIAL_SCRATCHES
float hash21(vec2 p) {
  vec3 q = fract(vec3(p.x, p.y, p.x) * 0.1031);
  q += dot(q, q.yzx + 33.33);
  return fract((q.x + q.y) * q.z);
}

// Short straight scratches in three directions over a plane.
float scratch_plane(vec2 uv) {
  float best = 0.0;
  for (int i = 0; i < 3; ++i) {
    float a = 1.07 * float(i) + 0.35;
    float s = sin(a), c = cos(a);
    vec2 r = vec2(c * uv.x - s * uv.y, s * uv.x + c * uv.y) * vec2(1.5, 14.0);
    vec2 cell = floor(r);
    vec2 f = fract(r);
    float rnd = hash21(cell + vec2(19.3 * float(i), 7.1));
    float line = 1.0 - smoothstep(0.0, 0.09, abs(f.y - 0.5));
    float fade = smoothstep(0.0, 0.25, f.x) * (1.0 - smoothstep(0.75, 1.0, f.x));
    best = max(best, rnd > 0.62 ? line * fade * (rnd - 0.55) * 2.2 : 0.0);
  }
  return clamp(best, 0.0, 1.0);
}

float triplanar_scratches(vec3 p, vec3 n) {
  vec3 w = n * n;
  w /= max(w.x + w.y + w.z, 1e-4);
  return scratch_plane(0.14 * p.yz) * w.x + scratch_plane(0.14 * p.xz) * w.y + scratch_plane(0.14 * p.xy) * w.z;
}
#endif

#ifdef VIEW_AO
// Ambient occlusion from five taps along the normal; the caller sets g_floor.
float calc_ao(vec3 p, vec3 n, float eps) {
  float s = max(u.params.z, 40.0 * eps);
  float h[5];
  vec3 taps[5];
  for (int i = 0; i < 5; ++i) {
    h[i] = max(s * (0.02 + 0.25 * float(i) / 4.0), 4.0 * eps * float(i + 1));
    taps[i] = p + h[i] * n;
  }
  float d[5];
  map_dist_5(taps, float[5](g_floor, g_floor, g_floor, g_floor, g_floor), d);  // one run of the code for the five taps
  float occ = 0.0, w = 1.0;
  for (int i = 0; i < 5; ++i) {
    occ += (h[i] - d[i]) * w;
    w *= 0.85;
  }
  return clamp(1.0 - 2.5 * occ / s, 0.0, 1.0);
}
#endif

#ifdef MATERIAL_TRANSLUCENCY
// Near 1 where the solid is thin along the direction. A tap counts whole
// wherever its distance reaches its step, so its step is its cull floor:
// what lies farther never changes the sum.
float calc_thickness(vec3 p, vec3 dir, float scale) {
  float st[5];
  vec3 taps[5];
  for (int i = 0; i < 5; ++i) {
    st[i] = scale * 0.12 * float((i + 1) * (i + 1));
    taps[i] = p + st[i] * dir;
  }
  float d[5];
  map_dist_5(taps, st, d);  // one run of the code for the five taps
  float sum = 0.0, w = 1.0;
  for (int i = 0; i < 5; ++i) {
    sum += clamp((d[i] + st[i]) / (2.0 * st[i]), 0.0, 1.0) * w;
    w *= 0.65;
  }
  return clamp(0.42 * sum, 0.0, 1.0);
}
#endif

#ifdef VIEW_SHADOWS
// Soft shadow towards the key light with a penumbra factor of 8: one step at
// distance h along the ray; false when the ray is done.
bool shadow_step(float h, float tmin, float tmax, inout float res, inout float prev, inout float t) {
  float y = h * h / (2.0 * prev);
  float d = sqrt(max(h * h - y * y, 0.0));
  res = min(res, 8.0 * d / max(t - y, 1e-6));
  prev = h;
  t += clamp(h, 0.5 * tmin, 0.1 * tmax);
  return !(res < 0.001 || t > tmax);
}

float shadow_of_res(float res) {
  res = clamp(res, 0.0, 1.0);
  return res * res * (3.0 - 2.0 * res);
}

float soft_shadow(vec3 o, vec3 dir, float tmin, float tmax) {
  float res = 1.0, t = tmin, prev = 1e10;
  for (int i = 0; i < 64; ++i)
    if (!shadow_step(map_dist(o + t * dir), tmin, tmax, res, prev, t)) break;
  return shadow_of_res(res);
}

// soft_shadow() for two rays at once (a pixel's two samples), so that each
// instruction's fetches serve both: each ray takes the steps its own run
// takes; one that is off (or done) keeps its result while the other goes on.
vec2 soft_shadow_2(vec3 o[2], vec3 dir[2], float tmin[2], float tmax[2], bool on[2]) {
  float res[2] = float[2](1.0, 1.0), prev[2] = float[2](1e10, 1e10);
  float t[2] = tmin;
  for (int i = 0; i < 64 && (on[0] || on[1]); ++i) {
    float h[2];
    map_dist_2(vec3[2](o[0] + t[0] * dir[0], o[1] + t[1] * dir[1]), tmax, h);
    for (int j = 0; j < 2; ++j) {
      float r = res[j], pr = prev[j], tj = t[j];
      bool more = shadow_step(h[j], tmin[j], tmax[j], r, pr, tj);
      res[j] = on[j] ? r : res[j];
      prev[j] = on[j] ? pr : prev[j];
      t[j] = on[j] ? tj : t[j];
      on[j] = on[j] && more;
    }
  }
  return vec2(shadow_of_res(res[0]), shadow_of_res(res[1]));
}
#endif

// The key light's direction for a ray: fixed, or following the camera.
vec3 key_light(vec3 rd) {
  return u.env_params.z > 0.5
             ? normalize(-0.45 * u.cam_right.xyz + 0.75 * u.cam_up.xyz - 0.5 * rd + vec3(0.0, 0.0, 0.35))
             : normalize(u.light_dir.xyz);
}

// The floor grid seen along a ray at distance tp, over colour c.
vec3 over_floor_grid(vec3 c, vec3 ro, vec3 rd, float tp, float dist) {
  vec3 gp = ro + tp * rd;
  vec4 g = grid_color(gp, footprint(dist), dist);
  return mix(c, apply_fog(g.rgb, gp, dist), g.a);
}

#ifdef MATERIAL_TRANSPARENCY
// What is seen through glass (index of refraction 1.45): the ray is bent into
// the solid, marched to its far side, bent out again, and meets the sky, the
// floor grid or another solid; the solid's colour absorbs along the way.
vec3 trace_behind(vec3 p, vec3 rd, vec3 n, vec3 albedo, float eps, uint flags) {
  vec3 dir = refract(rd, n, 1.0 / 1.45);
  dir = normalize(length(dir) < 1e-4 ? rd : dir);
  vec3 q = p - 6.0 * eps * n;
  float inside = 0.0;
  g_floor = 4.0 * eps;
  for (int i = 0; i < 64; ++i) {
    float d = -map_dist(q);
    if (d < 2.0 * eps) break;
    float st = max(d, 2.0 * eps);
    q += st * dir;
    inside += st;
    if (inside > 250.0) break;
  }
  g_floor = 8.0 * eps;
  vec3 inner = -calc_normal(q, eps);
  vec3 out_dir = refract(dir, inner, 1.45);
  out_dir = length(out_dir) < 1e-4 ? dir : normalize(out_dir);

  vec3 behind = background(out_dir);
#ifdef VIEW_FLOOR_GRID
  if ((flags & FLAG_GRID) != 0u && abs(out_dir.z) > 1e-6) {
    float tp = -q.z / out_dir.z;
    if (tp > 0.0 && tp < 4000.0) behind = over_floor_grid(behind, q, out_dir, tp, tp + inside);
  }
#endif
  g_floor = 4.0 * eps;
  float t = 10.0 * eps;
  for (int i = 0; i < 64; ++i) {
    vec3 pb = q + t * out_dir;
    float d = map_dist(pb);
    if (d < 2.0 * eps) {
      vec3 nb = calc_normal(pb, eps);
      g_floor = 4.0 * eps;
      Hit hb = map_full(pb);
      behind = hb.col * (0.35 + 0.75 * max(dot(nb, normalize(vec3(-0.3, -0.4, 0.8))), 0.0)) + hb.col * hb.mat.w;
      break;
    }
    t += max(d, 2.0 * eps);
    if (t > 400.0) break;
  }
  return behind * exp(-inside * (1.0 - clamp(albedo, 0.05, 0.99)) * 0.06);
}
#endif

#ifdef VIEW_PBR
// A lit surface in PBR mode: key light under its soft shadow (1 where
// nothing stands in its way), sky and studio reflections, the material
// extras, emission, exposure and tone mapping.
vec3 shade_pbr(vec3 p, vec3 n, vec3 rd, Hit h, float eps, float ao, float shadow, uint flags) {
  vec3 albedo = apply_decals(p, h.col);
  float metallic = clamp(h.mat.x, 0.0, 1.0);
  float rough = clamp(h.mat.y, 0.04, 1.0);
  float translucency = clamp(h.mat.z, 0.0, 1.0);
  float emission = max(h.mat.w, 0.0);
  float transparency = clamp(h.coat.x, 0.0, 1.0);
  float clearcoat = clamp(h.coat.y, 0.0, 1.0);
  float coat_rough = clamp(h.coat.z, 0.03, 1.0);
  float scratches = clamp(h.coat.w, 0.0, 1.0);
  vec3 v = -rd;
  float ndv = max(dot(n, v), 1e-4);

  float scr = 0.0;
#ifdef MATERIAL_SCRATCHES
  if (scratches > 0.01) {
    scr = triplanar_scratches(p, n) * scratches;
    rough = clamp(rough + 0.45 * scr, 0.04, 1.0);
    coat_rough = clamp(coat_rough + 0.55 * scr, 0.03, 1.0);
  }
#endif

  vec3 key = key_light(rd);
  vec3 light = vec3(1.05, 1.0, 0.95) * u.light_dir.w;
  float ndl = max(dot(n, key), 0.0);

  vec3 f0 = mix(vec3(0.04), albedo, metallic);
  vec3 hv = normalize(key + v);
  float ndh = max(dot(n, hv), 0.0);
  float hdv = max(dot(hv, v), 0.0);
  vec3 F = fresnel_schlick(hdv, f0);
  vec3 specular = distribution_ggx(ndh, rough) * geometry_smith(ndv, ndl, rough) * F / max(4.0 * ndv * ndl, 1e-4);
  vec3 kd = (1.0 - F) * (1.0 - metallic);
  vec3 c = (kd * albedo / PI + specular) * light * ndl * shadow * 2.6;

  float ambient = u.env_params.x;
  vec3 sky = mix(u.sky_bottom.rgb * 1.5 + 0.12, u.sky_top.rgb * 2.2 + 0.32, 0.5 * n.z + 0.5);
  vec3 r = reflect(rd, n);
  vec3 env = sample_env(r, rough) * fresnel_schlick(ndv, f0) * mix(1.0, 0.45, rough);
  c += (kd * albedo * sky * 0.55 + env * 0.85) * ao * ambient;

#ifdef MATERIAL_TRANSLUCENCY
  if (translucency > 0.01) {
    float scale = max(1.4 * u.params.z, 30.0 * eps);
    use_code(WHOLE_CODE);  // the thickness taps leave the tile
    vec3 inner = p - 4.0 * eps * n;
    float tb = calc_thickness(inner, normalize(-key + 0.35 * n), scale);
    float tv = calc_thickness(inner, rd, scale);
    float back = pow(clamp(dot(v, -key + 0.4 * n), 0.0, 1.0), 3.0) * 1.6 + 0.35;
    float wrap = clamp((dot(n, key) + 0.55) / 1.55, 0.0, 1.0);
    vec3 tint = albedo * (albedo + vec3(0.25, 0.12, 0.06));
    c += tint * translucency * (tb * back * light * 0.9 + tv * wrap * 0.45);
  }
#endif

#ifdef MATERIAL_TRANSPARENCY
  if (transparency > 0.01) {
    use_code(WHOLE_CODE);  // the bent ray leaves the tile
    vec3 behind = trace_behind(p, rd, n, albedo, eps, flags);
    float fg = fresnel_schlick(ndv, vec3(0.04)).r;
    vec3 refl = sample_env(r, rough) * (0.15 + 0.85 * fg) + specular * light * ndl * 2.0;
    vec3 glass = mix(behind, refl, clamp(1.3 * fg, 0.04, 0.92));
    c = mix(c, glass, transparency);
  }
#endif

#ifdef MATERIAL_CLEARCOAT
  if (clearcoat > 0.01) {
    vec3 Fc = fresnel_schlick(hdv, vec3(0.04));
    vec3 coat_spec = distribution_ggx(ndh, coat_rough) * geometry_smith(ndv, ndl, coat_rough) * Fc /
                     max(4.0 * ndv * ndl, 1e-4) * light * ndl * shadow * 2.2;
    vec3 Fe = fresnel_schlick(ndv, vec3(0.04));
    vec3 coat_env = sample_env(r, coat_rough) * Fe * mix(1.0, 0.35, coat_rough) * ambient;
    vec3 glint = vec3(scr * 0.22 * (0.4 + 0.6 * ndl));
    c = c * (1.0 - clearcoat * Fe * 0.4) + (coat_spec + coat_env + glint) * clearcoat;
  }
#endif

  c += albedo * emission;
  return aces_tonemap(c * u.sky_bottom.w);
}
#endif

// The span of a ray inside the scene box: empty (end < start) when it misses.
vec2 ray_span(Ray ray) {
  float t_start = 0.0, t_end = -1.0;
  if (u.bounds_min.w > 1.5) {
    t_end = ray.max_t;
  } else if (u.bounds_min.w > 0.5) {
    vec2 e = ray_box(ray.ro, ray.rd, u.bounds_min.xyz - 0.01, u.bounds_max.xyz + 0.01);
    if (e.x <= e.y && e.y > 0.0) {
      t_start = max(e.x, 0.0);
      t_end = min(e.y, ray.max_t);
    }
  }
  return vec2(t_start, t_end);
}

// The distance at which a ray meets a surface, or -1: sphere-traced, then
// refined. Leaves g_floor as its last step set it.
float march(Ray ray) {
  vec3 ro = ray.ro, rd = ray.rd;
  vec2 span = ray_span(ray);
  float t_start = span.x, t_end = span.y;
  float t = t_start;
  float d_hit = 0.0;
  bool hit = false;
  for (int i = 0; i < (t_end >= t_start ? MAX_MARCH_STEPS : 0); ++i) {
    float eps = max(footprint(t), 1e-5) * 0.5;
    g_floor = 4.0 * eps;
    float d = map_dist(ro + t * rd);
    if (d < eps) {
      hit = true;
      d_hit = d;
      break;
    }
    t += d;
    if (t > t_end) break;
  }
  // Refined outside the loop: a software rasteriser would otherwise pay for
  // the four extra taps on every step.
  if (!hit) return -1.0;
  float th = t + d_hit;
  for (int i = 0; i < 4; ++i) th += map_dist(ro + th * rd);
  return th;
}

// march() for two rays at once, so that each instruction's fetches serve
// both: each ray takes the steps, floors and refinement its own march takes,
// and a finished ray's lane keeps its result while the other goes on.
vec2 march_2(Ray ra, Ray rb) {
  vec3 ro[2] = vec3[2](ra.ro, rb.ro), rd[2] = vec3[2](ra.rd, rb.rd);
  vec2 sa = ray_span(ra), sb = ray_span(rb);
  float t_end[2] = float[2](sa.y, sb.y);
  float t[2] = float[2](sa.x, sb.x);
  float floors[2] = float[2](0.0, 0.0);
  float d_hit[2] = float[2](0.0, 0.0);
  bool hit[2] = bool[2](false, false);
  bool on[2] = bool[2](sa.y >= sa.x, sb.y >= sb.x);
  for (int i = 0; i < MAX_MARCH_STEPS && (on[0] || on[1]); ++i) {
    float eps[2];
    for (int j = 0; j < 2; ++j) {
      eps[j] = max(footprint(t[j]), 1e-5) * 0.5;
      floors[j] = on[j] ? 4.0 * eps[j] : floors[j];
    }
    float d[2];
    map_dist_2(vec3[2](ro[0] + t[0] * rd[0], ro[1] + t[1] * rd[1]), floors, d);
    for (int j = 0; j < 2; ++j) {
      bool h = on[j] && d[j] < eps[j];
      hit[j] = hit[j] || h;
      d_hit[j] = h ? d[j] : d_hit[j];
      bool step = on[j] && !h;
      t[j] = step ? t[j] + d[j] : t[j];
      on[j] = step && !(t[j] > t_end[j]);
    }
  }
  float th[2] = float[2](t[0] + d_hit[0], t[1] + d_hit[1]);
  if (hit[0] || hit[1]) {
    for (int i = 0; i < 4; ++i) {
      float d[2];
      map_dist_2(vec3[2](ro[0] + th[0] * rd[0], ro[1] + th[1] * rd[1]), floors, d);
      th[0] += d[0];
      th[1] += d[1];
    }
  }
  return vec2(hit[0] ? th[0] : -1.0, hit[1] ? th[1] : -1.0);
}

struct Surface {
  vec3 p, n;
  Hit h;
  float eps, ao;
};

// What a sample's shading needs of the surface its ray meets at t_hit (none
// when t_hit is negative).
Surface surface_at(Ray ray, float t_hit, uint flags) {
  use_code(g_march_code);
  Surface s = Surface(ray.ro, vec3(0.0, 0.0, 1.0), empty_hit(BIG), 1e-4, 1.0);
  if (t_hit >= 0.0) {
    s.p = ray.ro + t_hit * ray.rd;
    s.eps = max(footprint(t_hit), 1e-4);
    g_floor = 8.0 * s.eps;
    s.n = calc_normal(s.p, 0.5 * s.eps);
    g_floor = 8.0 * s.eps;
    s.h = map_full(s.p);
#ifdef VIEW_AO
    if ((flags & FLAG_AO) != 0u) {
      g_floor = max(u.params.z, 40.0 * s.eps);
      use_code(g_occlusion_code);
      s.ao = calc_ao(s.p, s.n, s.eps);
    }
#endif
  }
  return s;
}

// Whether the key light's shadow over a surface is traced (PBR mode, shadows
// on, the surface facing the light), and its ray: start, length (w) and the
// first step.
bool shadow_ray(Surface s, vec3 rd, uint flags, out vec4 ray, out float s0) {
  ray = vec4(0.0);
  s0 = 0.0;
#if defined(VIEW_PBR) && defined(VIEW_SHADOWS)
  vec3 key = key_light(rd);
  if (int(min(float_count(u.env_params.w), 8u)) != 0 || (flags & FLAG_SHADOWS) == 0u ||
      !(max(dot(s.n, key), 0.0) > 0.0))
    return false;
  s0 = max(6.0 * s.eps, 0.02 * u.params.z);
  vec3 start = s.p + s0 * s.n;
  float max_len = 12.0 * u.params.z;
  if (u.bounds_min.w > 0.5 && u.bounds_min.w <= 1.5)
    max_len = min(max_len, max(ray_box(start, key, u.bounds_min.xyz, u.bounds_max.xyz).y, 0.0));
  ray = vec4(start, max_len);
  return true;
#else
  return false;
#endif
}

float shadow_of(Surface s, vec3 rd, uint flags) {
  vec4 ray;
  float s0;
  if (!shadow_ray(s, rd, flags, ray, s0)) return 1.0;
#ifdef VIEW_SHADOWS
  g_floor = ray.w;
  use_code(g_shadow_code);
  return soft_shadow(ray.xyz, key_light(rd), s0, ray.w);
#else
  return 1.0;
#endif
}

// The shadows of a pixel's two samples, their rays traced together.
vec2 shadow_of_2(Surface sa, Surface sb, vec3 rda, vec3 rdb, bvec2 hit, uint flags) {
  vec4 ra, rb;
  float s0a, s0b;
  bool on[2] = bool[2](hit.x && shadow_ray(sa, rda, flags, ra, s0a), hit.y && shadow_ray(sb, rdb, flags, rb, s0b));
#ifdef VIEW_SHADOWS
  use_code(g_shadow_code);
  vec2 r = soft_shadow_2(vec3[2](ra.xyz, rb.xyz), vec3[2](key_light(rda), key_light(rdb)), float[2](s0a, s0b),
                         float[2](ra.w, rb.w), on);
  return vec2(on[0] ? r.x : 1.0, on[1] ? r.y : 1.0);
#else
  return vec2(1.0);
#endif
}

// One sample whose ray meets the surface s at t_hit (or nothing when t_hit is
// negative), under the given shadow: the surface or the background with the
// floor grid.
vec3 shade_sample(Ray ray, float t_hit, Surface s, float shadow, uint flags) {
  vec3 ro = ray.ro, rd = ray.rd;
  // Fog and the grid's fade count distance from the eye. Orthographic rays
  // can start behind it (they show what lies behind the eye plane too), so
  // there the distance counts from the eye plane, never below 0.
  float eye_t = u.params.y > 0.0 ? dot(u.cam_pos.xyz - ro, rd) : 0.0;

  vec3 c = background(rd);
#ifdef VIEW_FLOOR_GRID
  if ((flags & FLAG_GRID) != 0u && abs(rd.z) > 1e-6) {
    float tp = -ro.z / rd.z;
    if (tp > ray.min_t && tp < ray.max_t && (t_hit < 0.0 || tp < t_hit))
      c = over_floor_grid(c, ro, rd, tp, max(tp - eye_t, 0.0));
  }
#endif
  if (t_hit >= 0.0) {
    vec3 p = s.p, n = s.n;
    Hit h = s.h;
    float eps = s.eps, ao = s.ao;
    float ndv = max(dot(n, -rd), 1e-4);
    int mode = int(min(float_count(u.env_params.w), 8u));
    vec3 sc = vec3(0.0);
#ifdef VIEW_MATCAP
    if (mode > 0) {
      vec3 nv = normalize(vec3(dot(n, u.cam_right.xyz), dot(n, u.cam_up.xyz), dot(n, -rd)));
      sc = eval_matcap(mode, nv, ao);
    }
#endif
#ifdef VIEW_PBR
    if (mode == 0) sc = shade_pbr(p, n, rd, h, eps, ao, shadow, flags);
#endif
    // The selection tint after tone mapping, so that it stays crisp.
    if (h.prim != NO_PRIM && h.prim >= u.sel.x && h.prim < u.sel.y) {
      float fres = pow(1.0 - ndv, 4.0);
      sc = mix(sc, 0.65 * sc + 0.45 * u.highlight.rgb, 0.32) + u.highlight.rgb * fres * 1.1;
    }
    vec4 g = eval_surface_grids(p, n, h.prim, footprint(t_hit));
    if (g.a > 0.005) sc = mix(sc, g.rgb, min(g.a, 0.92));
    c = apply_fog(sc, p, max(t_hit - eye_t, 0.0));
  }
  return c;
}

vec3 trace_pixel(vec2 pos, uint flags) {
  Ray ray = pixel_ray(pos);
  use_code(g_march_code);
  float t_hit = march(ray);
  Surface s = surface_at(ray, t_hit, flags);
  float shadow = t_hit >= 0.0 ? shadow_of(s, ray.rd, flags) : 1.0;
  return shade_sample(ray, t_hit, s, shadow, flags);
}

vec3 to_srgb(vec3 c) {
  vec3 lo = 12.92 * c;
  vec3 hi = 1.055 * pow(c, vec3(1.0 / 2.4)) - 0.055;
  return mix(hi, lo, lessThanEqual(c, vec3(0.0031308)));
}

// A driver may end an invocation's loops once they have run a number of
// iterations in all (llvmpipe: 65,535 for a block of pixels, over every loop
// they run), which would leave a pixel half traced. A probe loop run last
// ends early only when that count ran out, so the renderer learns that the
// picture is not whole: loop_probe.y is the probe's length (0 where the
// device has no limit), loop_probe.x iterations spent first (a lower limit
// than the driver's, for tests). Where the next view is checked first: the
// cut pixels on every fourth row and column summed for their centre (integer
// sums, the same in any order), the lowest and the highest cut pixel.
uniform uvec2 loop_probe;
layout(std430, binding = 6) buffer LoopReport {
  uint cut_pixels;
  uint samples;
  uint sum_x;
  uint sum_y;
  uint lowest;
  uint highest;
} loop_report;

// Sample offsets: one at the centre, two on the diagonal, four on a rotated grid.
const vec2 AA_OFFSETS[7] = vec2[7](vec2(0.0), vec2(-0.25, -0.25), vec2(0.25, 0.25), vec2(-0.375, -0.125),
                                   vec2(0.125, -0.375), vec2(0.375, 0.125), vec2(-0.125, 0.375));

void main() {
  uint spent = 0u;
  for (uint i = 0u; i < loop_probe.x; ++i) spent += 1u;
  uint flags = u.sel.w;
  if (tile_grid.y > 0) {
    ivec2 cell = min(ivec2(gl_FragCoord.xy) / max(tile_grid.x, 1), tile_grid.yz - 1);
    int at = 2 * (cell.y * tile_grid.y + cell.x);
    uvec4 a = texelFetch(tile_texels, at);
    g_march_code = a.xy;
    g_occlusion_code = a.zw;
    g_shadow_code = texelFetch(tile_texels, at + 1).xy;
  }
  // A loop with the sample count, not one branch per count: every lane runs
  // the same number of samples, and no branch is run for nothing.
  int count = (flags & FLAG_AA_4X) != 0u ? 4 : ((flags & FLAG_AA_2X) != 0u ? 2 : 1);
  int first = count == 4 ? 3 : (count == 2 ? 1 : 0);
  vec3 c = vec3(0.0);
  if (count == 2) {
    // The two samples' rays march together; each is shaded on its own.
    vec2 pos = gl_FragCoord.xy + frag_origin;
    Ray ra = pixel_ray(pos + AA_OFFSETS[1]), rb = pixel_ray(pos + AA_OFFSETS[2]);
    use_code(g_march_code);
    vec2 th = march_2(ra, rb);
    Surface sa = surface_at(ra, th.x, flags), sb = surface_at(rb, th.y, flags);
    vec2 shadow = shadow_of_2(sa, sb, ra.rd, rb.rd, greaterThanEqual(th, vec2(0.0)), flags);
    c += shade_sample(ra, th.x, sa, shadow.x, flags);
    c += shade_sample(rb, th.y, sb, shadow.y, flags);
    count = 0;
  }
  for (int s = 0; s < count; ++s) c += trace_pixel(gl_FragCoord.xy + frag_origin + AA_OFFSETS[first + s], flags);
  if (count == 0) count = 2;
  c /= float(count);
  if ((flags & FLAG_TO_SRGB) != 0u) c = to_srgb(clamp(c, 0.0, 1.0));
  out_color = vec4(c, 1.0);
  uint probe = 0u;
  for (uint i = 0u; i < loop_probe.y; ++i) probe += 1u;
  if (probe != loop_probe.y || spent != loop_probe.x) {
    atomicAdd(loop_report.cut_pixels, 1u);
    uvec2 at = uvec2(gl_FragCoord.xy);
    uint row_col = (at.y << 16) | at.x;
    atomicMin(loop_report.lowest, row_col);
    atomicMax(loop_report.highest, row_col);
    if (((at.x | at.y) & 3u) == 0u) {
      atomicAdd(loop_report.samples, 1u);
      atomicAdd(loop_report.sum_x, at.x);
      atomicAdd(loop_report.sum_y, at.y);
    }
  }
}
)glsl";

}  // namespace kvx
