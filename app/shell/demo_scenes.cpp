/*
 * Turns environment variables into a demo scene choice, builds that scene's document, and then
 * sets the selection, view settings and camera for it. chosen_demo_scene and framed_demo_scene
 * walk the same switch table in the same order, so they agree on every switch. They differ only on
 * KVX_STRESS: building needs a count that parses, while framing takes any non-empty text.
 * frame_demo_scene expects app.document to already hold the built scene, because it selects from
 * those nodes and frames the program compiled from them.
 */
#include "shell/demo_scenes.h"

#include <cmath>

#include "eval/eval.h"
#include "parts/parts.h"
#include "scene/factories.h"
#include "scene/transform.h"
#include "scene/tree.h"
#include "shell/app.h"
#include "shell/framing.h"

namespace kvx {

namespace {
}  // namespace

// Digits are added from left to right, and each step is checked so the value never passes
// UINT64_MAX. For "18446744073709551616", the last digit fails because v = 1844674407370955161
// exceeds (UINT64_MAX - 6) / 10 = 1844674407370955160.
std::optional<uint64_t> parse_count(const std::string& text) {
  size_t i = !text.empty() && text[0] == '+' ? 1 : 0;
  // An empty string or a lone "+" has no digits and gives none.
  if (i == text.size()) return std::nullopt;
  uint64_t v = 0;
  for (; i < text.size(); ++i) {
    const char ch = text[i];
    if (ch < '0' || ch > '9') return std::nullopt;
    const uint64_t d = static_cast<uint64_t>(ch - '0');
    if (v > (UINT64_MAX - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

namespace {

struct SceneSwitch {
  const char* variable;
  DemoScene scene;
};
constexpr SceneSwitch kSwitches[] = {
    {"KVX_TEX", DemoScene::Texture},   {"KVX_GRID", DemoScene::Grid},     {"KVX_CURVED", DemoScene::Curved},
    {"KVX_MEDIA", DemoScene::Media},   {"KVX_INSETS", DemoScene::Insets}, {"KVX_SHOWCASE", DemoScene::Showcase},
};

// The first entry in table order whose value is exactly "1" wins, so "true" or "01" do not count.
std::optional<DemoScene> switched_scene(const EnvLookup& env) {
  for (const SceneSwitch& s : kSwitches)
    if (env(s.variable) == "1") return s.scene;
  return std::nullopt;
}

}  // namespace

std::optional<DemoChoice> chosen_demo_scene(const EnvLookup& env) {
  // A switch outranks KVX_STRESS, and switched scenes carry a count of 0.
  if (auto scene = switched_scene(env)) return DemoChoice{*scene, 0};
  // With KVX_STRESS=abc this gives none, yet framed_demo_scene still reports Stress.
  if (auto text = env("KVX_STRESS"))
    if (auto count = parse_count(*text)) return DemoChoice{DemoScene::Stress, *count};
  return std::nullopt;
}

Document build_demo_scene(const DemoChoice& choice) {
  switch (choice.scene) {
    case DemoScene::Texture: return texture_scene();
    case DemoScene::Grid: return grid_scene();
    case DemoScene::Curved: return curved_scene();
    case DemoScene::Media: return media_scene();
    case DemoScene::Insets: return inset_scene();
    case DemoScene::Showcase: return showcase_scene();
    case DemoScene::Stress: return stress_scene(choice.count);
  }
  // Reached only for a value outside the enumerators, and yields an empty document.
  return {};
}

std::optional<DemoScene> framed_demo_scene(const EnvLookup& env) {
  if (auto scene = switched_scene(env)) return scene;
  if (auto text = env("KVX_STRESS"); text && !text->empty()) return DemoScene::Stress;
  return std::nullopt;
}

void frame_demo_scene(App& app, DemoScene scene) {
  // An angle left unset keeps the angle that frame_scene leaves, and a factor of 1 keeps its
  // distance.
  struct Framing {
    bool select_first = false, select_last = false;
    std::optional<float> yaw_deg, pitch_deg;
    float factor = 1;
  };
  Framing f;
  switch (scene) {
    case DemoScene::Texture: f = {.select_first = true, .yaw_deg = -55, .pitch_deg = 26, .factor = 0.86f}; break;
    case DemoScene::Grid:
      f = {.select_last = true, .yaw_deg = -58, .pitch_deg = 28, .factor = 0.88f};
      app.settings.grid = true;
      app.settings.grid_size = 5;
      app.settings.grid_auto = false;
      app.settings.grid_snap = true;
      break;
    case DemoScene::Curved: f = {.yaw_deg = -55, .pitch_deg = 28, .factor = 0.9f}; break;
    case DemoScene::Media: f = {.yaw_deg = -72, .pitch_deg = 32, .factor = 0.85f}; break;
    case DemoScene::Insets:
      f = {.yaw_deg = -90, .pitch_deg = 58, .factor = 0.78f};
      app.settings.grid = false;
      app.left_tab = LeftTab::PartsLibrary;
      break;
    case DemoScene::Showcase: f = {.select_last = true}; break;
    case DemoScene::Stress: break;
  }
  const auto& nodes = app.document.nodes;
  // The selection is cleared first, so scenes without a select flag end with nothing selected.
  app.selection = std::nullopt;
  if (f.select_first && !nodes.empty()) app.selection = nodes.front().id;
  if (f.select_last && !nodes.empty()) app.selection = nodes.back().id;

  // The program must be compiled from the current document before frame_scene reads its bounds.
  sync_program(app);
  frame_scene(app);
  Camera& cam = app.settings.camera;
  if (f.yaw_deg) cam.yaw = *f.yaw_deg * kDegToRad;
  if (f.pitch_deg) cam.pitch = *f.pitch_deg * kDegToRad;
  // For Texture, a framed distance of 100 becomes 86.
  cam.distance *= f.factor;
}

}  // namespace kvx
