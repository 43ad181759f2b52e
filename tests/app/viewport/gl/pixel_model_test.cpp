// The viewport's shading against a model of it: a few small scenes, each
// showing one feature (key light, sky and studio light, soft shadow, alone
// and with a pixel's two samples traced in pairs, occlusion, clearcoat,
// emission under exposure, fog, the selection tint, the matcaps), are
// traced by the renderer and every steady pixel is compared
// with the colour the shading rules give on the CPU. The model is written
// from the rules themselves, not from the shader, and marches the CPU
// interpreter; the tolerance of two levels lets the GPU's rounding pass and
// fails a wrong constant in any of the terms.
#include <array>
#include <cmath>
#include <functional>
#include <sstream>

#include <glm/geometric.hpp>
#include <glm/mat4x4.hpp>

#include "app/viewport/gl/gl_fixture.h"
#include "core/ir/scene_builder.h"
#include "demo/scenes.h"
#include "eval/eval.h"
#include "scene/factories.h"
#include "viewport/renderer.h"

namespace kvx::test::pixel_model {
namespace {

using glm::vec3;

// The frame's size in pixels, used by both the render and the model. Border pixels are never
// compared because each needs four neighbours, so at most 30 × 22 = 660 pixels count.
constexpr int W = 32, H = 24;
constexpr float kPi = 3.14159265f;

// A NaN passes through unchanged, since both comparisons are false.
float clamp01(float x) { return x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x); }
// Cubic Hermite ramp 3t² − 2t³ of t clamped to [0, 1]. For example, e0 = −0.08, e1 = 0.08 and x =
// 0 give t = 0.5 and a result of 0.5.
float smoothstep(float e0, float e1, float x) {
  const float t = clamp01((x - e0) / (e1 - e0));
  return t * t * (3.0f - 2.0f * t);
}
// Several uniforms carry a scalar in w (exposure in sky_bottom, the studio switch in sky_top,
// intensity in light_dir, distance in fog_color, the bounds mode in bounds_min), so colours and
// directions are taken from xyz alone.
vec3 rgb(const glm::vec4& v) { return {v.x, v.y, v.z}; }

// One sample of the shading rules, on the CPU.
struct ShadingModel {
  // Held by reference: the Program and Uniforms must outlive the model. In compare both are locals
  // declared before it.
  const Program& prog;
  const Uniforms& u;

  // The colour starts at zero so that compare can add each sample's share into it. hit and prim
  // decide whether a pixel and its neighbours see the same thing.
  struct Sample {
    vec3 colour{0.0f};
    bool hit = false;
    uint32_t prim = NO_PRIM;
  };

  // The second argument is a scale tied to the step in question: 4·eps in the march, 8·eps at the
  // hit, s in occlusion, tmax in shadows.
  float map(vec3 p, float floor) const { return eval_distance(prog, p, floor); }
  uint32_t flags() const { return u.sel.w; }
  // World size of a pixel at distance t. In the orthographic view params.y is the constant size
  // per pixel, and trace also uses params.y > 0 to detect that view.
  float footprint(float t) const { return u.params.x * t + u.params.y; }
  // bounds_min.w selects the march range. A value in (0.5, 1.5] clips rays to the scene box. Above
  // 1.5 trace marches to max_t with no box. At 0.5 or below nothing is marched, and every pixel
  // shows the sky.
  bool finite() const { return u.bounds_min.w > 0.5f && u.bounds_min.w <= 1.5f; }

  // Entry and exit of a ray through a box.
  static std::pair<float, float> slab(vec3 o, vec3 d, vec3 lo, vec3 hi) {
    // A zero direction component gives ±infinity in the divisions, which min and max handle. entry
    // > exit means the box is missed, and a negative entry means the origin is inside it.
    float entry = -INFINITY, exit = INFINITY;
    for (int k = 0; k < 3; ++k) {
      const float a = (lo[k] - o[k]) / d[k], b = (hi[k] - o[k]) / d[k];
      entry = std::max(entry, std::min(a, b));
      exit = std::min(exit, std::max(a, b));
    }
    return {entry, exit};
  }

  // rd.z = 1 gives the top colour, rd.z = −1 the bottom, and a horizontal ray the midpoint.
  vec3 sky(vec3 rd) const { return glm::mix(rgb(u.sky_bottom), rgb(u.sky_top), clamp01(0.5f * rd.z + 0.5f)); }

  // Gradient from four taps at the corners of a tetrahedron, offset by e. A zero-length sum, as on
  // flat or empty regions of the field, falls back to +z.
  vec3 normal(vec3 p, float e, float floor) const {
    const vec3 ks[] = {{1, -1, -1}, {-1, -1, 1}, {-1, 1, -1}, {1, 1, 1}};
    vec3 n(0.0f);
    for (const vec3& k : ks) n += k * map(p + e * k, floor);
    const float len = glm::length(n);
    return len < 1e-20f ? vec3(0, 0, 1) : n / len;
  }

  // Five samples along the normal at heights from 0.02·s to 0.27·s, each at least 4·eps·(i+1),
  // with weights 1, 0.85, 0.7225 and so on. occ sums how far the field falls short of each height.
  // On an open surface map equals h, so occ = 0 and the result is 1.
  float occlusion(vec3 p, vec3 n, float eps) const {
    const float s = std::max(u.params.z, 40.0f * eps);
    float occ = 0.0f, w = 1.0f;
    for (int i = 0; i < 5; ++i) {
      const float h = std::max(s * (0.02f + 0.25f * float(i) / 4.0f), 4.0f * eps * float(i + 1));
      occ += (h - map(p + h * n, s)) * w;
      w *= 0.85f;
    }
    return clamp01(1.0f - 2.5f * occ / s);
  }

  // Penumbra estimate that uses the previous step's distance to place the ray's closest approach
  // (y along the ray, d beside it). The first step, with previous = 1e10, makes y ≈ 0 and d ≈ h.
  // Steps are clamped to [0.5·tmin, 0.1·tmax], and the loop stops after 64 steps, once res falls
  // below 0.001, or past tmax.
  float soft_shadow(vec3 o, vec3 dir, float tmin, float tmax) const {
    float res = 1.0f, t = tmin, previous = 1e10f;
    for (int i = 0; i < 64; ++i) {
      const float h = map(o + t * dir, tmax);
      const float y = h * h / (2.0f * previous);
      const float d = std::sqrt(std::max(h * h - y * y, 0.0f));
      res = std::min(res, 8.0f * d / std::max(t - y, 1e-6f));
      previous = h;
      t += std::clamp(h, 0.5f * tmin, 0.1f * tmax);
      if (res < 0.001f || t > tmax) break;
    }
    res = clamp01(res);
    // Smoothstep shaping of the clamped penumbra, for example 0.5 → 0.5 and 0.25 → 0.156.
    return res * res * (3.0f - 2.0f * res);
  }

  // Distribution with alpha = r², so a2 = r⁴. At ndh = 1 it peaks at 1/(π·a2): for r = 0.5, a2 =
  // 0.0625 and the peak is about 5.09.
  static float ggx(float ndh, float r) {
    const float a2 = r * r * r * r;
    const float d = ndh * ndh * (a2 - 1.0f) + 1.0f;
    return a2 / std::max(kPi * d * d, 1e-6f);
  }
  // Geometry term with k = (r+1)²/8. For example, r = 0.5 gives k = 0.28125.
  static float smith(float ndv, float ndl, float r) {
    const float k = (r + 1.0f) * (r + 1.0f) / 8.0f;
    return ndv / (ndv * (1.0f - k) + k) * (ndl / (ndl * (1.0f - k) + k));
  }
  // c = 1 returns f0, and c = 0 returns 1 in every channel.
  static vec3 schlick(float c, vec3 f0) { return f0 + (vec3(1.0f) - f0) * std::pow(clamp01(1.0f - c), 5.0f); }

  // With sky_top.w below 0.5 (studio reflections off) only the bright gradient is returned.
  // Otherwise four fixed light lobes and a horizon band are added.
  vec3 studio(vec3 dir, float rough) const {
    const vec3 top = rgb(u.sky_top), bottom = rgb(u.sky_bottom);
    const vec3 base = glm::mix(bottom * 1.8f + 0.08f, top * 2.8f + 0.22f, clamp01(0.5f * dir.z + 0.5f));
    if (u.sky_top.w < 0.5f) return base;
    // Lobe sharpness runs from 24 at roughness 0 to 2 at roughness 1. For example, roughness 0.3
    // gives 24 − 22·0.09 = 22.02.
    const float sharp = 24.0f + (2.0f - 24.0f) * rough * rough;
    auto lobe = [&](vec3 axis, float power, float strength) {
      return std::pow(std::max(glm::dot(dir, glm::normalize(axis)), 0.0f), power) * strength;
    };
    const float box1 = lobe({0.55f, -0.45f, 0.70f}, sharp, 2.6f);
    const float box2 = lobe({-0.75f, 0.30f, 0.45f}, 0.7f * sharp, 1.6f);
    const float box3 = lobe({0.20f, -0.88f, 0.25f}, 0.6f * sharp, 1.2f);
    const float rim = lobe({0.10f, 0.85f, 0.35f}, 0.6f * sharp, 1.0f);
    // Band about the horizon, narrowing from rate 6 at roughness 0 to 1.6 at roughness 1.
    const float horizon = std::exp(-std::fabs(dir.z) * (6.0f + (1.6f - 6.0f) * rough)) * 0.65f;
    // Below the horizon only the gradient is darkened; the lobes stay at full strength.
    const vec3 tint = dir.z < 0.0f ? vec3(0.55f, 0.53f, 0.52f) : vec3(1.0f);
    return base * tint + vec3(1.0f, 0.98f, 0.94f) * (box1 + box3) + vec3(0.82f, 0.90f, 1.0f) * (box2 + rim) +
           (top + 0.28f) * horizon;
  }

  // Rational filmic curve clamped to [0, 1]. For example, f(0) = 0 and f(1) = 2.54/3.16 ≈ 0.804,
  // and large inputs tend to 2.51/2.43 before the clamp.
  static vec3 aces(vec3 x) {
    auto f = [](float v) { return clamp01(v * (2.51f * v + 0.03f) / (v * (2.43f * v + 0.59f) + 0.14f)); };
    return {f(x.x), f(x.y), f(x.z)};
  }

  vec3 fog(vec3 c, vec3 p, float distance) const {
    // fog_color.w is the fog distance; zero or less turns fog off.
    if (u.fog_color.w <= 0.0f) return c;
    float density = distance / u.fog_color.w;
    // Height falloff from env_params.y thins fog by exp(−z/falloff) above z = 0, with full density
    // below. With falloff 6, a point at z = 6 keeps e⁻¹ of its density.
    if (u.env_params.y > 0.0f) density *= std::exp(-std::max(p.z, 0.0f) / u.env_params.y);
    // For example, a distance of 40 with fog distance 40 gives density 1 and blends 1 − e⁻¹ ≈
    // 0.632 of the fog colour.
    return glm::mix(c, rgb(u.fog_color), clamp01(1.0f - std::exp(-density)));
  }

  // nv is the normal in view space (x right, y up, z toward the eye), so the lights l1 and l2 turn
  // with the camera and ignore the scene's key light. Modes 1, 2 and 7 scale fully by ao; the
  // others blend part of it in through mixf.
  static vec3 matcap(int mode, vec3 nv, float ao) {
    const vec3 l1 = glm::normalize(vec3(-0.45f, 0.65f, 0.65f)), l2 = glm::normalize(vec3(0.6f, -0.3f, 0.5f));
    const float ndl = std::max(glm::dot(nv, l1), 0.0f);
    // Zero where the surface faces the camera, rising to 1 at the silhouette.
    const float rim = std::pow(clamp01(1.0f - std::max(nv.z, 0.0f)), 3.0f);
    const float ndh = std::max(glm::dot(nv, glm::normalize(l1 + vec3(0, 0, 1))), 0.0f);
    // The view direction reflected in view space. Its y component drives the stripes and bands of
    // modes 3 and 4.
    const vec3 r = glm::reflect(vec3(0, 0, -1), nv);
    auto mixf = [](float a, float b, float t) { return a + (b - a) * t; };
    const float l2term = std::max(glm::dot(nv, l2), 0.0f);
    switch (mode) {
      case 1: {
        const vec3 base(0.58f, 0.21f, 0.14f);
        return (base * (0.28f + 0.85f * ndl + 0.18f * l2term) + 0.16f * std::pow(ndh, 24.0f) +
                vec3(0.18f, 0.08f, 0.06f) * rim) *
               ao;
      }
      case 2: {
        const vec3 base(0.52f, 0.53f, 0.55f);
        return (base * (0.30f + 0.82f * ndl + 0.15f * l2term) + 0.15f * std::pow(ndh, 28.0f) + 0.14f * rim) * ao;
      }
      case 3: {
        const float stripe = 0.75f * smoothstep(-0.08f, 0.08f, r.y) + 0.15f;
        const float band =
            1.1f * std::exp(-10.0f * std::fabs(r.y - 0.35f)) + 0.45f * std::exp(-8.0f * std::fabs(r.y + 0.25f));
        return vec3(stripe + band) * mixf(0.65f, 1.0f, ao);
      }
      case 4:
        return vec3(1.0f, 0.74f, 0.28f) *
               (0.65f * smoothstep(-0.1f, 0.2f, r.y) + 0.25f + 1.2f * std::pow(ndh, 42.0f) +
                0.35f * std::exp(-6.0f * std::fabs(r.y))) *
               mixf(0.55f, 1.0f, ao);
      case 5: {
        const vec3 base(0.88f, 0.89f, 0.91f);
        return (base * (0.35f + 0.65f * ndl) + 0.75f * std::pow(ndh, 96.0f) + 0.18f * rim) * mixf(0.65f, 1.0f, ao);
      }
      case 6: {
        const vec3 base(0.16f, 0.56f, 0.38f);
        return (base * (0.35f + 0.75f * ndl) + 0.75f * rim * vec3(0.35f, 0.85f, 0.55f) + 0.45f * std::pow(ndh, 52.0f)) *
               mixf(0.6f, 1.0f, ao);
      }
      case 7: {
        const vec3 base(0.09f, 0.10f, 0.12f);
        return (base * (0.4f + 0.7f * ndl) + 0.95f * rim * vec3(0.55f, 0.72f, 1.0f) + 0.35f * std::pow(ndh, 48.0f)) *
               ao;
      }
      // Reached by mode 8, the highest that trace passes, which shows the normal as a colour.
      default:
        return 0.5f * nv + 0.5f;
    }
  }

  // Lights, ambient, clearcoat, emission, exposure and tone mapping.
  vec3 pbr(vec3 p, vec3 n, vec3 rd, const Hit& h, float eps, float ao) const {
    const vec3 albedo = h.col;
    // Roughness is kept in [0.04, 1] and metallic in [0, 1].
    const float metallic = clamp01(h.mat.x), rough = std::clamp(h.mat.y, 0.04f, 1.0f);
    const float emission = std::max(h.mat.w, 0.0f), clearcoat = clamp01(h.coat.y);
    const float coat_rough = std::clamp(h.coat.z, 0.03f, 1.0f);
    const vec3 v = -rd;
    // The 1e-4 floor keeps the specular denominators nonzero at grazing views.
    const float ndv = std::max(glm::dot(n, v), 1e-4f);
    const vec3 right = rgb(u.cam_right), up = rgb(u.cam_up);
    // env_params.z > 0.5 builds the key light from the camera's axes, up and left of the view and
    // toward the eye, with a bias toward world up. Otherwise it uses the fixed light_dir.
    const vec3 key = u.env_params.z > 0.5f
                         ? glm::normalize(-0.45f * right + 0.75f * up - 0.5f * rd + vec3(0, 0, 0.35f))
                         : glm::normalize(rgb(u.light_dir));
    const vec3 light = vec3(1.05f, 1.0f, 0.95f) * u.light_dir.w;
    const float ndl = std::max(glm::dot(n, key), 0.0f);

    float shadow = 1.0f;
    // Shadows are traced only when the flag is set and the surface faces the light; otherwise
    // shadow stays 1.
    if ((flags() & FLAG_SHADOWS) && ndl > 0.0f) {
      // The shadow ray starts off the surface, by 6·eps or 2% of the scene scale, so that its
      // first steps do not find the surface itself.
      const float s0 = std::max(6.0f * eps, 0.02f * u.params.z);
      const vec3 start = p + s0 * n;
      float reach = 12.0f * u.params.z;
      // The shadow ray's reach is clamped to at least zero, in case the start point lies outside
      // the box.
      if (finite()) {  // no further than the light's ray leaves the scene box
        const float exit = slab(start, key, rgb(u.bounds_min), rgb(u.bounds_max)).second;
        reach = std::min(reach, std::max(exit, 0.0f));
      }
      shadow = soft_shadow(start, key, s0, reach);
    }

    // Dielectrics reflect 4% at normal incidence, and metals reflect their albedo.
    const vec3 f0 = glm::mix(vec3(0.04f), albedo, metallic);
    const vec3 half = glm::normalize(key + v);
    const float ndh = std::max(glm::dot(n, half), 0.0f), hdv = std::max(glm::dot(half, v), 0.0f);
    const vec3 F = schlick(hdv, f0);
    const vec3 specular = ggx(ndh, rough) * smith(ndv, ndl, rough) * F / std::max(4.0f * ndv * ndl, 1e-4f);
    // Light not reflected by F is diffused, and a metal diffuses none.
    const vec3 kd = (vec3(1.0f) - F) * (1.0f - metallic);
    vec3 c = (kd * albedo / kPi + specular) * light * ndl * shadow * 2.6f;

    // Ambient scales both the sky light and the studio reflection. ball_scene sets it to 0, so
    // only the key light is left unless a case raises it.
    const float ambient = u.env_params.x;
    const vec3 sky_light = glm::mix(rgb(u.sky_bottom) * 1.5f + 0.12f, rgb(u.sky_top) * 2.2f + 0.32f, 0.5f * n.z + 0.5f);
    const vec3 r = glm::reflect(rd, n);
    // The reflection is dimmed from full strength at roughness 0 to 0.45 at roughness 1.
    const vec3 env = studio(r, rough) * schlick(ndv, f0) * (1.0f + (0.45f - 1.0f) * rough);
    c += (kd * albedo * sky_light * 0.55f + env * 0.85f) * ao * ambient;

    // Coats of 0.01 or less are skipped altogether.
    if (clearcoat > 0.01f) {
      const vec3 Fc = schlick(hdv, vec3(0.04f));
      const vec3 coat_spec = ggx(ndh, coat_rough) * smith(ndv, ndl, coat_rough) * Fc /
                             std::max(4.0f * ndv * ndl, 1e-4f) * light * ndl * shadow * 2.2f;
      const vec3 Fe = schlick(ndv, vec3(0.04f));
      const vec3 coat_env = studio(r, coat_rough) * Fe * (1.0f + (0.35f - 1.0f) * coat_rough) * ambient;
      // Under the coat, the base is dimmed by the coat's view Fresnel times 0.4 times the coat
      // amount.
      c = c * (vec3(1.0f) - clearcoat * Fe * 0.4f) + (coat_spec + coat_env) * clearcoat;
    }
    // Emission is added before exposure, so the exposure scales it as it scales the lit colour.
    c += albedo * emission;
    // sky_bottom.w is the exposure. Rays that miss keep the raw sky gradient, with neither
    // exposure nor tone mapping.
    return aces(c * u.sky_bottom.w);
  }

  Sample trace(glm::vec2 pos) const {
    // pos is in pixels from the rect's top-left corner, and NDC y is flipped so that y grows
    // downward. For example, pixel (16, 12) of 32 × 24 has its centre at uv (0.516, 0.521) and NDC
    // (0.031, −0.042).
    const glm::vec2 uv = (pos - glm::vec2(u.rect.x, u.rect.y)) / glm::vec2(u.rect.z, u.rect.w);
    const glm::vec2 ndc(2.0f * uv.x - 1.0f, 1.0f - 2.0f * uv.y);
    // Unprojects the pixel at depth 0 and depth 1, the near and far ends of the ray.
    const glm::vec4 a = u.inv_view_proj * glm::vec4(ndc, 0.0f, 1.0f), b = u.inv_view_proj * glm::vec4(ndc, 1.0f, 1.0f);
    vec3 ro = vec3(a) / a.w;
    const vec3 far_point = vec3(b) / b.w;
    const vec3 rd = glm::normalize(far_point - ro);
    float max_t = glm::length(far_point - ro);
    if (u.params.y > 0.0f) {
      // Orthographic rays span from depth 0 to 1 with the eye plane halfway;
      // they start where they enter the scene box, found from the pixel's
      // point on the eye plane.
      const glm::vec2 off = (pos - glm::vec2(u.rect.x, u.rect.y) - 0.5f * glm::vec2(u.rect.z, u.rect.w)) * u.params.y;
      const vec3 eye_point = rgb(u.cam_pos) + off.x * rgb(u.cam_right) - off.y * rgb(u.cam_up);
      const float back = 0.5f * max_t;
      float start = -back;
      if (finite()) {
        const auto [entry, exit] = slab(eye_point, rd, rgb(u.bounds_min) - 0.01f, rgb(u.bounds_max) + 0.01f);
        // Only a hit box moves the start, and then no further than the ray's span, [−back, back].
        if (entry <= exit) start = std::clamp(entry, -back, back);
      }
      ro = eye_point + start * rd;
      // The remaining length runs from the start to the far end.
      max_t = back - start;
    }

    // to < from leaves the march loop unrun, so the pixel shows the sky.
    float from = 0.0f, to = -1.0f;
    if (u.bounds_min.w > 1.5f) {
      to = max_t;
    } else if (finite()) {
      const auto [entry, exit] = slab(ro, rd, rgb(u.bounds_min) - 0.01f, rgb(u.bounds_max) + 0.01f);
      // A box wholly behind the origin (exit ≤ 0) is treated as missed.
      if (entry <= exit && exit > 0.0f) {
        from = std::max(entry, 0.0f);
        to = std::min(exit, max_t);
      }
    }
    float t_hit = -1.0f;
    float t = from;
    for (int i = 0; i < 320 && to >= from; ++i) {
      // A hit is accepted within half the pixel footprint, with a floor of 1e-5 so that the test
      // works at distance zero.
      const float eps = std::max(footprint(t), 1e-5f) * 0.5f;
      const float d = map(ro + t * rd, 4.0f * eps);
      if (d < eps) {
        float th = t + d;
        // Four more unconditional steps from t + d pull the hit onto the surface.
        for (int k = 0; k < 4; ++k) th += map(ro + th * rd, 4.0f * eps);
        t_hit = th;
        break;
      }
      t += d;
      if (t > to) break;
    }

    Sample s;
    s.colour = sky(rd);
    if (t_hit < 0.0f) return s;
    s.hit = true;
    const vec3 p = ro + t_hit * rd;
    // Shading uses a larger floor, 1e-4, than the march.
    const float eps = std::max(footprint(t_hit), 1e-4f);
    const vec3 n = normal(p, 0.5f * eps, 8.0f * eps);
    // The material and primitive id come from the hit point, with the same floor as the normal.
    const Hit h = eval_floor(prog, p, 8.0f * eps);
    s.prim = h.prim;
    const float ao = (flags() & FLAG_AO) ? occlusion(p, n, eps) : 1.0f;
    // Matcap mode is env_params.w rounded and capped at 8; zero or less selects the physical
    // shading.
    const int mode = static_cast<int>(std::min(std::lround(u.env_params.w), 8L));
    const vec3 v = -rd;
    vec3 c;
    if (mode > 0) {
      // The normal's components along the camera's right, up and toward-eye axes, normalized, as
      // matcap expects.
      const vec3 nv = glm::normalize(vec3(glm::dot(n, rgb(u.cam_right)), glm::dot(n, rgb(u.cam_up)), glm::dot(n, v)));
      c = matcap(mode, nv, ao);
    } else {
      c = pbr(p, n, rd, h, eps, ao);
    }
    // Primitives with ids in [sel.x, sel.y) are tinted; NO_PRIM never is.
    if (h.prim != NO_PRIM && h.prim >= u.sel.x && h.prim < u.sel.y) {
      // Rim term that grows toward the silhouette as (1 − n·v)⁴, on top of a fixed blend toward
      // the highlight colour.
      const float fres = std::pow(1.0f - std::max(glm::dot(n, v), 1e-4f), 4.0f);
      const vec3 tint = rgb(u.highlight);
      c = glm::mix(c, 0.65f * c + 0.45f * tint, 0.32f) + tint * fres * 1.1f;
    }
    // Fog counts from the eye: along the ray in perspective, from the eye
    // plane in the orthographic view (whose rays can start behind the eye).
    const bool ortho = u.params.y > 0.0f;
    // The eye-plane distance is the projection of p − cam_pos onto rd, floored at zero.
    s.colour = fog(c, p, ortho ? std::max(glm::dot(p - rgb(u.cam_pos), rd), 0.0f) : t_hit);
    return s;
  }
};

// Clamps, encodes to sRGB and rounds to a level from 0 to 255. For example, 0.5 encodes to 0.7354,
// and 0.7354 × 255 = 187.5 rounds to 188.
int srgb_level(float c) {
  c = clamp01(c);
  const float e = c <= 0.0031308f ? 12.92f * c : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
  return static_cast<int>(std::lround(e * 255.0f));
}

// ---- the scenes ----

struct Scene {
  Document doc;
  Settings settings;
  // Empty means no primitive is tinted.
  std::optional<NodeId> selection;
};

// A ball over a slab, seen from the default direction; no light from the sky
// or the studio unless a case asks for it.
Scene ball_scene() {
  Scene s;
  // A sphere at the origin whose top lies at z = 8 (see the orthographic test below).
  Node ball = new_primitive_node(s.doc, {Shape::Sphere{8}});
  ball.color = {0.8f, 0.35f, 0.2f};
  s.doc.nodes.push_back(std::move(ball));
  // One sample, no grid, no shadows or occlusion, no ambient and no studio light: each case
  // switches on only what its feature needs.
  s.settings.aa_samples = 1;
  s.settings.grid = false;
  s.settings.shadows = false;
  s.settings.ao = false;
  s.settings.camera.target = {0, 0, 0};
  s.settings.camera.distance = 40;
  Environment& env = s.doc.environment;
  env.light_follows_camera = false;
  env.light_azimuth = -20;
  env.light_elevation = 35;
  env.ambient = 0;
  env.studio_reflections = false;
  return s;
}

// The ball must stay the first node, so add_slab appends after it. Take the reference again after
// any push_back, which may reallocate the nodes.
Node& ball_of(Scene& s) { return s.doc.nodes[0]; }

void add_slab(Scene& s, float top) {
  Node slab = new_primitive_node(s.doc, {Shape::Box{{60, 60, 4}}});
  // The slab is lowered by 2 below `top`, the half of its 4 thickness.
  slab.transform.translation = {0, 0, top - 2};
  slab.color = {0.7f, 0.7f, 0.7f};
  s.doc.nodes.push_back(std::move(slab));
}

struct FeatureCase {
  const char* name;
  // Applied on top of ball_scene, before the comparison.
  std::function<void(Scene&)> set_up;
};

const FeatureCase kFeatures[] = {
    {"key light on a dielectric",
     [](Scene& s) { ball_of(s).material.roughness = 0.35f; }},
    {"key light on a metal",
     [](Scene& s) {
       ball_of(s).material.metallic = 1;
       ball_of(s).material.roughness = 0.5f;
     }},
    {"key light following the camera",
     [](Scene& s) {
       s.doc.environment.light_follows_camera = true;
       s.doc.environment.light_intensity = 1.6f;
     }},
    {"sky light",
     [](Scene& s) {
       Environment& env = s.doc.environment;
       env.light_intensity = 0;
       env.ambient = 1.2f;
       env.exposure = 0.4f;  // where tone mapping and sRGB are steepest
       env.sky_top = {0.3f, 0.5f, 1.0f};
       env.sky_bottom = {0.05f, 0.05f, 0.05f};
       ball_of(s).color = {0.6f, 0.6f, 0.6f};
     }},
    {"studio reflections",
     [](Scene& s) {
       Environment& env = s.doc.environment;
       env.light_intensity = 0;
       env.studio_reflections = true;
       ball_of(s).material.metallic = 1;
       ball_of(s).material.roughness = 0.3f;
       ball_of(s).color = {0.9f, 0.8f, 0.6f};
     }},
    {"soft shadow",
     [](Scene& s) {
       add_slab(s, -11);
       s.settings.shadows = true;
       s.doc.environment.light_azimuth = 40;
       s.doc.environment.light_elevation = 55;
       s.doc.environment.ambient = 0.3f;
     }},
    {"soft shadow, two samples a pixel",  // the samples' rays and shadow rays are traced in pairs
     [](Scene& s) {
       add_slab(s, -11);
       s.settings.aa_samples = 2;
       s.settings.shadows = true;
       s.doc.environment.light_azimuth = 40;
       s.doc.environment.light_elevation = 55;
       s.doc.environment.ambient = 0.3f;
     }},
    {"ambient occlusion",
     [](Scene& s) {
       add_slab(s, -8);
       s.settings.ao = true;
       s.doc.environment.light_intensity = 0;
       s.doc.environment.ambient = 2;
       s.doc.environment.sky_top = {0.6f, 0.6f, 0.6f};
     }},
    {"clearcoat",
     [](Scene& s) {
       ball_of(s).material.clearcoat = 1;
       ball_of(s).material.clearcoat_roughness = 0.15f;
       ball_of(s).material.roughness = 0.9f;
       ball_of(s).color = {0.1f, 0.2f, 0.5f};
       s.doc.environment.ambient = 0.5f;
       s.doc.environment.studio_reflections = true;
     }},
    {"emission under exposure",
     [](Scene& s) {
       ball_of(s).material.emission = 1.5f;
       s.doc.environment.light_intensity = 0.3f;
       s.doc.environment.exposure = 0.6f;
     }},
    {"fog with height falloff",
     [](Scene& s) {
       add_slab(s, -8);
       Environment& env = s.doc.environment;
       env.fog = true;
       env.fog_distance = 40;
       env.fog_color = {0.2f, 0.5f, 0.9f};
       env.fog_height_falloff = 6;
     }},
    {"fog in the orthographic view",
     [](Scene& s) {
       add_slab(s, -8);
       s.settings.camera.ortho = true;
       Environment& env = s.doc.environment;
       env.fog = true;
       env.fog_distance = 50;
       env.fog_color = {0.9f, 0.9f, 0.95f};
     }},
    {"selection tint",
     [](Scene& s) {
       add_slab(s, -8);
       s.selection = ball_of(s).id;
       s.doc.environment.ambient = 0.5f;
     }},
};

// gtest prints a case by this name in its failure output.
void PrintTo(const FeatureCase& c, std::ostream* os) { *os << c.name; }

struct Comparison {
  // compared counts the steady pixels, hits counts those where the model's ray met a surface, and
  // worst is the largest channel difference in levels.
  int compared = 0, hits = 0, worst = 0;
  std::string report;
};

class ShadingModelTest : public GlTest {
 protected:
  // The renderer's picture of the scene (top row first) and the frame's uniforms.
  std::vector<uint8_t> render(const Scene& s, const Program& program, Uniforms& u) {
    // u is an out parameter, so the model later shades with exactly the uniforms the renderer
    // drew.
    u = build_uniforms(UniformInputs{.camera = s.settings.camera,
                                     .viewport = ViewRect{{0, 0}, {float(W), float(H)}},
                                     .pixels_per_point = 1.0f,
                                     .program = program,
                                     .instruction_count = static_cast<uint32_t>(program.code.size()),
                                     .selection = s.selection,
                                     .settings = s.settings,
                                     .environment = s.doc.environment});
    OffscreenTarget target(W, H);
    EXPECT_TRUE(target.complete());
    ui::CallbackResources resources;
    // Each render uses a new renderer, so generation 1 always uploads the program and builds its
    // shader.
    resources.insert(std::make_shared<ViewportRenderer>());
    ViewportCallback cb;
    cb.code = std::make_shared<const std::vector<Instr>>(program.code);
    cb.fields = std::make_shared<const std::vector<float>>(program.fields);
    cb.program_generation = 1;
    cb.uniforms = u;
    cb.prepare(resources);
    cb.paint(ui::PaintRect{0, 0, W, H, W, H, 1.0f}, resources);
    // Waits for the frame to finish before its pixels are read.
    glFinish();
    EXPECT_EQ(resources.get<ViewportRenderer>()->error, "");
    std::vector<uint8_t> px(size_t(W) * H * 4);
    // Packs rows with no padding, so each row takes exactly W·4 bytes.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    std::vector<uint8_t> top_first(px.size());
    // glReadPixels returns the bottom row first; rows are flipped so that row y matches the
    // model's downward y.
    for (int y = 0; y < H; ++y)
      std::copy_n(px.begin() + (H - 1 - y) * W * 4, W * 4, top_first.begin() + y * W * 4);
    return top_first;
  }

  // Every pixel whose neighbours show the same thing (no silhouette across
  // it, where a hair's difference in the march changes what is seen).
  Comparison compare(const Scene& s) {
    // The renderer and the model use the same compiled program.
    const Program program = compiled(s.doc);
    Uniforms u;
    const std::vector<uint8_t> got = render(s, program, u);
    const ShadingModel model{program, u};
    // A pixel's samples, as the renderer places them; a pixel whose samples
    // see different things is not compared.
    std::vector<glm::vec2> offsets{{0.0f, 0.0f}};
    // With two samples the model traces two points half a pixel apart along the diagonal, each at
    // a quarter of a pixel from the centre.
    if (s.settings.aa_samples == 2) offsets = {{-0.25f, -0.25f}, {0.25f, 0.25f}};
    std::vector<ShadingModel::Sample> want(size_t(W) * H);
    std::vector<char> mixed(want.size(), 0);
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        ShadingModel::Sample& m = want[size_t(y) * W + x];
        for (size_t k = 0; k < offsets.size(); ++k) {
          const ShadingModel::Sample one = model.trace(glm::vec2(x + 0.5f, y + 0.5f) + offsets[k]);
          if (k == 0) {
            m.hit = one.hit;
            m.prim = one.prim;
          }
          // Any sample that disagrees with the first on hit or primitive marks the pixel as mixed.
          mixed[size_t(y) * W + x] |= one.hit != m.hit || one.prim != m.prim;
          // Samples are averaged in linear colour, and only the average is encoded to sRGB.
          m.colour += one.colour / float(offsets.size());
        }
      }
    Comparison c;
    std::ostringstream report;
    // Border pixels are skipped because their neighbours lie outside the frame.
    for (int y = 1; y < H - 1; ++y)
      for (int x = 1; x < W - 1; ++x) {
        const auto& m = want[size_t(y) * W + x];
        bool steady = !mixed[size_t(y) * W + x];
        for (auto [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
          const auto& o = want[size_t(y + dy) * W + x + dx];
          steady &= o.hit == m.hit && o.prim == m.prim;
        }
        if (!steady) continue;
        ++c.compared;
        c.hits += m.hit;
        for (int k = 0; k < 3; ++k) {
          // Only the red, green and blue channels are compared; alpha is ignored.
          const int delta = std::abs(int(got[(size_t(y) * W + x) * 4 + k]) - srgb_level(m.colour[k]));
          if (delta > c.worst) {
            c.worst = delta;
            // The report is cleared so that it describes only the current worst pixel.
            report.str("");
            report << "worst at pixel (" << x << ", " << y << ") channel " << k << ": gpu "
                   << int(got[(size_t(y) * W + x) * 4 + k]) << ", model " << srgb_level(m.colour[k]);
          }
        }
      }
    c.report = report.str();
    return c;
  }
};

// The largest difference allowed, in sRGB levels per channel.
constexpr int kLevels = 2;

class ShadingFeatures : public ShadingModelTest, public ::testing::WithParamInterface<FeatureCase> {};

TEST_P(ShadingFeatures, RendererMatchesTheModel) {
  Scene s = ball_scene();
  GetParam().set_up(s);
  const Comparison c = compare(s);
  EXPECT_GE(c.hits, 60);  // the feature's surface fills a good part of the frame
  EXPECT_LE(c.worst, kLevels) << c.report;
}

// Characters other than letters and digits become underscores, so "soft shadow, two samples a
// pixel" is named soft_shadow__two_samples_a_pixel.
INSTANTIATE_TEST_SUITE_P(Features, ShadingFeatures, ::testing::ValuesIn(kFeatures), [](const auto& info) {
  std::string name = info.param.name;
  for (char& ch : name)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return name;
});

// Zoomed in until a pixel is far smaller than a float's step 5 m away (as
// far as the orthographic view's depth 0 lies behind the eye): the rays
// start at the scene, so the surface is as smooth as the model's.
TEST_F(ShadingModelTest, TheOrthographicViewAtAnExtremeZoomMatchesTheModel) {
  Scene s = ball_scene();
  s.settings.camera.ortho = true;
  s.settings.camera.target = {0, 0, 8};  // the ball's top
  // The distance sets the zoom in the orthographic view, so that the frame covers a tiny patch
  // around the ball's top.
  s.settings.camera.distance = 0.005f;
  s.doc.environment.ambient = 0.5f;
  const Comparison c = compare(s);
  // 200 of at most 660 compared pixels must hit the ball.
  EXPECT_GE(c.hits, 200);
  EXPECT_LE(c.worst, kLevels) << c.report;
}

// A group of 600 spheres seen across from a corner in the default settings
// (two samples, shadows, occlusion): its busiest pixels run more than half
// of llvmpipe's 65,535 loop iterations, and it is drawn, and drawn right.
TEST_F(ShadingModelTest, ALargeGroupWithinTheDriversLoopLimitMatchesTheModel) {
  // Settings are left at their defaults, apart from the grid and the camera.
  Scene s;
  s.doc = sphere_group_scene(600);
  s.settings.grid = false;
  s.settings.camera.target = {44, 44, 10};
  s.settings.camera.distance = 60;
  const Comparison c = compare(s);
  EXPECT_GE(c.hits, 100);
  EXPECT_LE(c.worst, kLevels) << c.report;
}

TEST_F(ShadingModelTest, EveryMatcapMatchesTheModel) {
  // Modes 1 to 7 have their own looks; mode 8 falls to matcap's default, the normal shown as a
  // colour.
  for (uint64_t mode = 1; mode <= 8; ++mode) {
    SCOPED_TRACE(mode);
    Scene s = ball_scene();
    add_slab(s, -8);
    s.settings.matcap_mode = mode;
    // Modes 1, 3, 5 and 7 get occlusion.
    s.settings.ao = mode % 2 == 1;  // half of them darkened by occlusion
    const Comparison c = compare(s);
    EXPECT_GE(c.hits, 60);
    EXPECT_LE(c.worst, kLevels) << c.report;
  }
}

}  // namespace
}  // namespace kvx::test::pixel_model
