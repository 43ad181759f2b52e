#pragma once
// The built-in demo scenes as a screenshot run starts them (scene,
// selection, settings, framing), for the viewport benchmarks.
#include <stdlib.h>

#include <filesystem>

#include "shell/app.h"

namespace kvx::bench {

struct DemoScene {
  const char* name;
  const char* variable;  // none: the start-up scene
  const char* value;
};
inline constexpr DemoScene kDemoScenes[] = {
    {"startup", nullptr, nullptr},     {"texture", "KVX_TEX", "1"},   {"grid", "KVX_GRID", "1"},
    {"curved", "KVX_CURVED", "1"},     {"media", "KVX_MEDIA", "1"},   {"insets", "KVX_INSETS", "1"},
    {"showcase", "KVX_SHOWCASE", "1"}, {"stress64", "KVX_STRESS", "64"},
};

// The run's picture would go to a private folder; nothing is written there
// by these benchmarks, which draw offscreen.
inline App start_demo(const DemoScene& s) {
  static const std::filesystem::path dir = [] {
    char tmpl[] = "/tmp/kvx-demo-bench-XXXXXX";
    const char* made = mkdtemp(tmpl);
    return std::filesystem::path(made ? made : "/tmp");
  }();
  setenv("KVX_SCREENSHOT", (dir / "shot.png").c_str(), 1);
  if (s.variable) setenv(s.variable, s.value, 1);
  App app = App::create(AppStart{});
  if (s.variable) unsetenv(s.variable);
  unsetenv("KVX_SCREENSHOT");
  return app;
}

}  // namespace kvx::bench
