#pragma once
// The viewport shader's per-frame parameter block (std140, 288 bytes) and how
// one frame's block is filled from the camera, the settings, the document's
// environment and the current program.
#include <cstddef>
#include <cstdint>
#include <optional>

#include <glm/mat4x4.hpp>
#include <glm/vec4.hpp>

#include "ir/program.h"
#include "scene/types.h"
#include "settings/settings.h"
#include "viewport/camera.h"

namespace kvx {

// Bits of Uniforms::sel.w.
constexpr uint32_t FLAG_GRID = 1;      // floor grid in the plane z = 0
constexpr uint32_t FLAG_SHADOWS = 2;   // soft shadows of the key light
constexpr uint32_t FLAG_TO_SRGB = 4;   // the shader encodes sRGB itself
constexpr uint32_t FLAG_AO = 8;        // ambient occlusion
constexpr uint32_t FLAG_AA_2X = 16;    // two samples per pixel
constexpr uint32_t FLAG_AA_4X = 32;    // four rotated-grid samples (wins over 2X)

// The selection tint: orange (255, 160, 40) in linear colour.
constexpr glm::vec4 SELECTION_HIGHLIGHT{1.0f, 0.3515327f, 0.02121901f, 1.0f};

// Counts that travel in float rows are whole numbers; the shader rounds them.
struct Uniforms {
  glm::mat4 inv_view_proj{1.0f};  // inverse view-projection for this viewport's aspect
  glm::vec4 cam_pos{0.0f};        // eye (orthographic fog and grid fade count from it); w: surface-grid records
  glm::vec4 cam_right{0.0f};      // unit right axis
  glm::vec4 cam_up{0.0f};         // unit up axis
  glm::vec4 rect{0.0f};           // viewport in framebuffer pixels: x, y (top-left), width, height
  glm::vec4 bounds_min{0.0f};     // scene box min; w: BoundsKind
  glm::vec4 bounds_max{0.0f};     // scene box max; w: decal records
  glm::uvec4 sel{0u};             // selected prim range [x, y); z: instructions; w: flags
  glm::vec4 params{0.0f};         // pixel angle, ortho pixel size, AO distance, floor-grid spacing
  glm::vec4 highlight{0.0f};      // selection tint
  glm::vec4 sky_top{0.0f};        // w: studio reflections on (1) / off (0)
  glm::vec4 sky_bottom{0.0f};     // w: exposure
  glm::vec4 fog_color{0.0f};      // w: fog distance, 0 = off
  glm::vec4 light_dir{0.0f};      // towards the key light; w: intensity
  glm::vec4 env_params{0.0f};     // ambient, fog height falloff, light follows camera, shading mode
};
static_assert(sizeof(Uniforms) == 288);
static_assert(offsetof(Uniforms, inv_view_proj) == 0 && offsetof(Uniforms, cam_pos) == 64 &&
              offsetof(Uniforms, cam_right) == 80 && offsetof(Uniforms, cam_up) == 96 &&
              offsetof(Uniforms, rect) == 112 && offsetof(Uniforms, bounds_min) == 128 &&
              offsetof(Uniforms, bounds_max) == 144 && offsetof(Uniforms, sel) == 160 &&
              offsetof(Uniforms, params) == 176 && offsetof(Uniforms, highlight) == 192 &&
              offsetof(Uniforms, sky_top) == 208 && offsetof(Uniforms, sky_bottom) == 224 &&
              offsetof(Uniforms, fog_color) == 240 && offsetof(Uniforms, light_dir) == 256 &&
              offsetof(Uniforms, env_params) == 272);

// Reach of ambient occlusion: 6 % of the scene box's diagonal (0.5 .. 200),
// 10 without a box.
float ao_distance(const Program& program);

// Everything one frame's block is made of.
struct UniformInputs {
  const Camera& camera;
  ViewRect viewport;             // points
  float pixels_per_point = 1.0f;
  const Program& program;
  uint32_t instruction_count = 0;   // of the code array the frame's callback carries
  uint32_t decal_count = 0;
  uint32_t surface_grid_count = 0;
  std::optional<NodeId> selection;
  const Settings& settings;
  const Environment& environment;
  bool target_is_srgb = false;
};
Uniforms build_uniforms(const UniformInputs& in);

}  // namespace kvx
