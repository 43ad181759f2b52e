/*
 * Fills one frame's uniform block from the camera, viewport, program, settings and environment;
 * counts and switches travel in the spare w lanes of vector rows and as bits of sel.w.
 */
#include "viewport/uniforms.h"

#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>
#include <glm/matrix.hpp>

#include "base/numeric.h"
#include "eval/eval.h"
#include "shell/app.h"

namespace kvx {

float ao_distance(const Program& program) {
  const auto box = scene_bounds(program);
  if (!box) return 10.0f;
  // E.g. a diagonal of 100 gives 6; a diagonal of 2 gives 0.12, raised to 0.5.
  return clampf(0.06f * glm::length(box->max - box->min), 0.5f, 200.0f);
}

namespace {

uint32_t render_flags(const Settings& s, bool target_is_srgb) {
  uint32_t f = 0;
  if (s.grid) f |= FLAG_GRID;
  if (s.shadows) f |= FLAG_SHADOWS;
  // When the target does not encode sRGB on write, the shader is told to encode it.
  if (!target_is_srgb) f |= FLAG_TO_SRGB;
  if (s.ao) f |= FLAG_AO;
  if (s.aa_samples == 2) f |= FLAG_AA_2X;
  if (s.aa_samples == 4) f |= FLAG_AA_4X;
  return f;
}

glm::vec3 key_light_direction(const Environment& env) {
  constexpr float kDeg = 0.017453292f;
  const float a = env.light_azimuth * kDeg, e = env.light_elevation * kDeg;
  // Azimuth turns about z from +x and elevation rises from the xy plane, so azimuth 90 and
  // elevation 0 give (0, 1, 0).
  const glm::vec3 d(std::cos(e) * std::cos(a), std::cos(e) * std::sin(a), std::sin(e));
  const float len = glm::length(d);
  // NaN or infinite angles fall back to straight up.
  if (!(len > 0.0f) || !std::isfinite(len)) return {0, 0, 1};
  return d / len;
}

}  // namespace

Uniforms build_uniforms(const UniformInputs& in) {
  Uniforms u;
  const Camera& cam = in.camera;
  const float w = in.viewport.size.x, h = in.viewport.size.y;
  const float ppp = in.pixels_per_point;
  // Height is floored at 1 so an empty viewport does not divide by zero.
  const float aspect = w / std::fmax(h, 1.0f);
  const float pixel_rows = std::fmax(1.0f, h * ppp);

  u.inv_view_proj = glm::inverse(view_projection(cam, aspect));
  const CameraFrame frame = camera_frame(cam);
  u.cam_pos = glm::vec4(frame.eye, static_cast<float>(in.surface_grid_count));
  u.cam_right = glm::vec4(frame.right, 0.0f);
  u.cam_up = glm::vec4(frame.up, 0.0f);
  u.rect = {in.viewport.min.x * ppp, in.viewport.min.y * ppp, w * ppp, h * ppp};

  const Bounds& b = in.program.bounds;
  const float decals = static_cast<float>(in.decal_count);
  // bounds_min.w carries the kind: 1 finite, 2 infinite, 0 otherwise.
  switch (b.kind) {
    case BoundsKind::Finite:
      u.bounds_min = glm::vec4(b.min, 1.0f);
      u.bounds_max = glm::vec4(b.max, decals);
      break;
    case BoundsKind::Infinite:
      u.bounds_min = {0, 0, 0, 2.0f};
      u.bounds_max = {0, 0, 0, decals};
      break;
    default:
      u.bounds_min = {0, 0, 0, 0};
      u.bounds_max = {0, 0, 0, decals};
      break;
  }

  // Without a selection, or for a node the program did not compile, the default range is sent.
  PrimRange range;
  if (in.selection)
    if (auto it = in.program.node_prims.find(*in.selection); it != in.program.node_prims.end()) range = it->second;
  u.sel = {range.start, range.end, in.instruction_count, render_flags(in.settings, in.target_is_srgb)};

  const float tan_half = std::tan(cam.fov_y / 2.0f);
  const float ao = ao_distance(in.program);
  const float spacing = floor_grid_spacing(in.settings);
  // Perspective sends the ray spread per pixel row, ortho the world size of a pixel: a 90° field
  // over 1000 rows gives 2 × 1 / 1000 = 0.002.
  u.params = cam.ortho ? glm::vec4(0.0f, 2.0f * tan_half * cam.distance / pixel_rows, ao, spacing)
                       : glm::vec4(2.0f * tan_half / pixel_rows, 0.0f, ao, spacing);
  u.highlight = SELECTION_HIGHLIGHT;

  const Environment& env = in.environment;
  u.sky_top = glm::vec4(env.sky_top, env.studio_reflections ? 1.0f : 0.0f);
  u.sky_bottom = glm::vec4(env.sky_bottom, env.exposure);
  // A fog distance of 0 means off, so an enabled fog is kept at 1 or more.
  u.fog_color = glm::vec4(env.fog_color, env.fog ? std::fmax(1.0f, env.fog_distance) : 0.0f);
  u.light_dir = glm::vec4(key_light_direction(env), env.light_intensity);
  // The mode is clamped to 8 as the selector shows it.
  u.env_params = {env.ambient, std::fmax(env.fog_height_falloff, 0.0f), env.light_follows_camera ? 1.0f : 0.0f,
                  static_cast<float>(std::min<uint64_t>(in.settings.matcap_mode, 8))};
  return u;
}

}  // namespace kvx
