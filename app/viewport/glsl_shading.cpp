// GLSL: the fragment stage of the viewport. Each pixel's ray is sphere-traced
// through the scene box; a hit is lit by the key light and the sky, tone
// mapped and fogged; a miss shows the sky gradient and the floor grid.
#include "viewport/shader.h"

namespace kvx {

extern const std::string_view GLSL_SHADING = R"glsl(
// ---- shading ----
// Window pixels with y downward, as the uniforms' rectangle is given. The
// picture is drawn on its own: its pixel (0, 0) is window pixel frag_origin.
layout(origin_upper_left) in vec4 gl_FragCoord;
layout(location = 0) out vec4 out_color;
uniform vec2 frag_origin;

const int MAX_MARCH_STEPS = 320;

struct Ray {
  vec3 ro;
  vec3 rd;
  float max_t;
};

// The ray through a window pixel: the pixel's device point at depth 0 and 1.
Ray pixel_ray(vec2 pos) {
  vec2 uv = (pos - u.rect.xy) / u.rect.zw;
  vec2 ndc = vec2(2.0 * uv.x - 1.0, 1.0 - 2.0 * uv.y);
  vec4 n4 = u.inv_view_proj * vec4(ndc, 0.0, 1.0);
  vec4 f4 = u.inv_view_proj * vec4(ndc, 1.0, 1.0);
  vec3 near_p = n4.xyz / n4.w;
  vec3 far_p = f4.xyz / f4.w;
  return Ray(near_p, normalize(far_p - near_p), length(far_p - near_p));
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
  vec3 n = k0 * map_dist(p + e * k0) + k1 * map_dist(p + e * k1) + k2 * map_dist(p + e * k2) +
           k3 * map_dist(p + e * k3);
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

// A lit surface: key light (microfacet specular and diffuse) and the sky as
// ambient light, emission, exposure and tone mapping.
vec3 shade_surface(vec3 p, vec3 n, vec3 rd, Hit h) {
  vec3 albedo = h.col;
  float metallic = clamp(h.mat.x, 0.0, 1.0);
  float rough = clamp(h.mat.y, 0.04, 1.0);
  float emission = max(h.mat.w, 0.0);
  vec3 v = -rd;
  float ndv = max(dot(n, v), 1e-4);
  vec3 key = u.env_params.z > 0.5
                 ? normalize(-0.45 * u.cam_right.xyz + 0.75 * u.cam_up.xyz - 0.5 * rd + vec3(0.0, 0.0, 0.35))
                 : normalize(u.light_dir.xyz);
  vec3 light = vec3(1.05, 1.0, 0.95) * u.light_dir.w;
  float ndl = max(dot(n, key), 0.0);
  vec3 f0 = mix(vec3(0.04), albedo, metallic);
  vec3 hv = normalize(key + v);
  float ndh = max(dot(n, hv), 0.0);
  float hdv = max(dot(hv, v), 0.0);
  vec3 F = fresnel_schlick(hdv, f0);
  vec3 spec = distribution_ggx(ndh, rough) * geometry_smith(ndv, ndl, rough) * F / max(4.0 * ndv * ndl, 1e-4);
  vec3 kd = (1.0 - F) * (1.0 - metallic);
  vec3 c = (kd * albedo / PI + spec) * light * ndl * 2.6;
  float ambient = u.env_params.x;
  vec3 sky = mix(u.sky_bottom.rgb * 1.5 + 0.12, u.sky_top.rgb * 2.2 + 0.32, 0.5 * n.z + 0.5);
  vec3 env = sample_env(reflect(rd, n), rough) * fresnel_schlick(ndv, f0) * mix(1.0, 0.45, rough);
  c += (kd * albedo * sky * 0.55 + env * 0.85) * ambient;
  c += albedo * emission;
  return aces_tonemap(c * u.sky_bottom.w);
}

// One sample: march, then the surface or the background with the floor grid.
vec3 trace_pixel(vec2 pos, uint flags) {
  Ray ray = pixel_ray(pos);
  vec3 ro = ray.ro, rd = ray.rd;
  float t_hit = -1.0;

  float t_start = 0.0, t_end = -1.0;
  if (u.bounds_min.w > 1.5) {
    t_end = ray.max_t;
  } else if (u.bounds_min.w > 0.5) {
    vec2 e = ray_box(ro, rd, u.bounds_min.xyz - 0.01, u.bounds_max.xyz + 0.01);
    if (e.x <= e.y && e.y > 0.0) {
      t_start = max(e.x, 0.0);
      t_end = min(e.y, ray.max_t);
    }
  }
  if (t_end >= t_start) {
    float t = t_start;
    float d_hit = 0.0;
    bool hit = false;
    for (int i = 0; i < MAX_MARCH_STEPS; ++i) {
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
    // Refined outside the loop: a software rasteriser would otherwise pay
    // for the four extra taps on every step.
    if (hit) {
      float th = t + d_hit;
      for (int i = 0; i < 4; ++i) th += map_dist(ro + th * rd);
      t_hit = th;
    }
  }

  vec3 c = background(rd);
  if ((flags & FLAG_GRID) != 0u && abs(rd.z) > 1e-6) {
    float tp = -ro.z / rd.z;
    if (tp > 0.0 && tp < ray.max_t && (t_hit < 0.0 || tp < t_hit)) {
      vec3 gp = ro + tp * rd;
      vec4 g = grid_color(gp, footprint(tp), tp);
      c = mix(c, apply_fog(g.rgb, gp, tp), g.a);
    }
  }
  if (t_hit >= 0.0) {
    vec3 p = ro + t_hit * rd;
    float eps = max(footprint(t_hit), 1e-4);
    g_floor = 8.0 * eps;
    vec3 n = calc_normal(p, 0.5 * eps);
    g_floor = 8.0 * eps;
    Hit h = map_full(p);
    vec3 sc = shade_surface(p, n, rd, h);
    if (h.prim != NO_PRIM && h.prim >= u.sel.x && h.prim < u.sel.y) {
      float fres = pow(1.0 - max(dot(n, -rd), 1e-4), 4.0);
      sc = mix(sc, 0.65 * sc + 0.45 * u.highlight.rgb, 0.32) + u.highlight.rgb * fres * 1.1;
    }
    c = apply_fog(sc, p, t_hit);
  }
  return c;
}

vec3 to_srgb(vec3 c) {
  vec3 lo = 12.92 * c;
  vec3 hi = 1.055 * pow(c, vec3(1.0 / 2.4)) - 0.055;
  return mix(hi, lo, lessThanEqual(c, vec3(0.0031308)));
}

// Sample offsets: one at the centre, two on the diagonal, four on a rotated grid.
const vec2 AA_OFFSETS[7] = vec2[7](vec2(0.0), vec2(-0.25, -0.25), vec2(0.25, 0.25), vec2(-0.375, -0.125),
                                   vec2(0.125, -0.375), vec2(0.375, 0.125), vec2(-0.125, 0.375));

void main() {
  uint flags = u.sel.w;
  // A loop with the sample count, not one branch per count: every lane runs
  // the same number of samples, and no branch is run for nothing.
  int count = (flags & FLAG_AA_4X) != 0u ? 4 : ((flags & FLAG_AA_2X) != 0u ? 2 : 1);
  int first = count == 4 ? 3 : (count == 2 ? 1 : 0);
  vec3 c = vec3(0.0);
  for (int s = 0; s < count; ++s) c += trace_pixel(gl_FragCoord.xy + frag_origin + AA_OFFSETS[first + s], flags);
  c /= float(count);
  if ((flags & FLAG_TO_SRGB) != 0u) c = to_srgb(clamp(c, 0.0, 1.0));
  out_color = vec4(c, 1.0);
}
)glsl";

}  // namespace kvx
