#pragma once
// The built-in scenes of a screenshot run, each exercising one area of the
// renderer, chosen by environment variables: procedural textures (KVX_TEX),
// surface grids (KVX_GRID), parts on a curved surface (KVX_CURVED), relief,
// decal, 3D text and glass (KVX_MEDIA), the catalogue's inset parts
// (KVX_INSETS), a composed showcase (KVX_SHOWCASE) and a stress grid of N
// primitives (KVX_STRESS=N). The builders live in the core (demo/scenes.h)
// so the mesher's tests and benchmarks use the same scenes; the framing sets
// the selection, a few view settings and the camera for them.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "demo/scenes.h"
#include "scene/types.h"

namespace kvx {

struct App;

// An environment variable as text; none when unset (or not UTF-8).
using EnvLookup = std::function<std::optional<std::string>(const char*)>;

// An unsigned decimal count: an optional leading "+" and digits only, no overflow.
std::optional<uint64_t> parse_count(const std::string& text);

// The scene to build: the first of KVX_TEX, KVX_GRID, KVX_CURVED, KVX_MEDIA,
// KVX_INSETS, KVX_SHOWCASE whose value is exactly "1", else the stress scene
// when KVX_STRESS holds a count; with the count for the stress scene.
struct DemoChoice {
  DemoScene scene = DemoScene::Texture;
  uint64_t count = 0;
};
std::optional<DemoChoice> chosen_demo_scene(const EnvLookup& env);
Document build_demo_scene(const DemoChoice& choice);

// The scene whose framing applies: the same order, but KVX_STRESS counts when
// it holds any text at all.
std::optional<DemoScene> framed_demo_scene(const EnvLookup& env);

// The scene's selection, view settings and camera: the program is brought up
// to date, the camera aimed at the scene's box, then turned and moved back by
// the scene's angles and distance factor.
void frame_demo_scene(App& app, DemoScene scene);

}  // namespace kvx
