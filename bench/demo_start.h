#pragma once
// The built-in demo scenes as a screenshot run starts them (scene,
// selection, settings, framing), for the viewport benchmarks.
#include <stdlib.h>

#include <filesystem>

#include "support/demo_app.h"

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

// Nothing of the user's: settings and caches go to a scratch folder.
inline void use_scratch_home() {
  char tmpl[] = "/tmp/kvx-bench-home-XXXXXX";
  if (const char* home = mkdtemp(tmpl)) {
    setenv("HOME", home, 1);
    setenv("XDG_CONFIG_HOME", home, 1);
    setenv("XDG_DATA_HOME", home, 1);
    setenv("XDG_DOCUMENTS_DIR", home, 1);
  }
}

inline App start_demo(const DemoScene& s) {
  static const std::filesystem::path dir = [] {
    char tmpl[] = "/tmp/kvx-demo-bench-XXXXXX";
    const char* made = mkdtemp(tmpl);
    return std::filesystem::path(made ? made : "/tmp");
  }();
  return test::start_demo_app(dir, s.variable, s.value);
}

}  // namespace kvx::bench
