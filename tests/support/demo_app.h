#pragma once
// The App a screenshot run starts: the demo scene its variable chooses (none:
// the start-up scene), with the run's selection, settings and framing. The
// run's picture would go to `dir`; nothing here draws it.
#include <stdlib.h>

#include <filesystem>

#include "shell/app.h"

namespace kvx::test {

inline App start_demo_app(const std::filesystem::path& dir, const char* variable, const char* value) {
  setenv("KVX_SCREENSHOT", (dir / "shot.png").c_str(), 1);
  if (variable) setenv(variable, value, 1);
  App app = App::create(AppStart{});
  if (variable) unsetenv(variable);
  unsetenv("KVX_SCREENSHOT");
  return app;
}

}  // namespace kvx::test
