// The process entry: describes the main window, runs the shell's event loop
// with the application creator and turns a failed run into "Error: …" and exit
// code 1.
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/safe_write.h"
#include "driver/driver.h"
#include "settings/settings.h"
#include "ui/icon.h"
#include "ui/image.h"
#include "ui/native.h"

namespace {

void report_error(std::string text) {
  std::replace(text.begin(), text.end(), '\n', ' ');
  std::fprintf(stderr, "Error: %s\n", text.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  using namespace kvx;
  ignore_file_size_signal();
  std::vector<std::string> args(argv, argv + argc);

  ui::NativeOptions options;
  options.title = "Kestrova";
  options.app_id = "kestrova";
  options.inner_size = ImVec2(1600, 960);
  options.min_inner_size = ImVec2(960, 600);
  // A screenshot run keeps its store beside the picture, away from the user's.
  // Without a name, or when the picture itself bears the store's extension (the
  // store written at exit would replace it), the store stays in memory.
  if (const char* shot = ::getenv("KVX_SCREENSHOT")) {
    // A picture of another window size: KVX_WINDOW_SIZE=1280x768 (at least
    // the smallest window).
    if (const char* size = ::getenv("KVX_WINDOW_SIZE")) {
      unsigned w = 0, h = 0;
      char end = 0;
      if (std::sscanf(size, "%ux%u%c", &w, &h, &end) == 2 && w <= 16384 && h <= 16384)
        options.inner_size = ImVec2(std::max(static_cast<float>(w), options.min_inner_size.x),
                                    std::max(static_cast<float>(h), options.min_inner_size.y));
    }
    std::filesystem::path store;
    if (*shot) store = screenshot_store_file(shot);
    if (store.empty() || store == std::filesystem::path(shot))
      options.memory_store = true;
    else
      options.store_file = std::move(store);
  }
  if (const char* log = ::getenv("KVX_IDLE_LOG"); log && *log) options.idle_log = std::filesystem::path(log);
  auto icon = ui::decode_image(ui::icon_png());
  if (!icon) {
    report_error("decode icon.png");
    return 1;
  }
  options.icon = std::move(*icon);

  auto screenshot_failed = std::make_shared<std::atomic<bool>>(false);
  Status run;
  try {
    run = ui::run_native(options, std::move(args), app_creator(screenshot_failed));
  } catch (const std::exception& e) {
    // Nothing is expected to throw this far; end with a message rather than an abort.
    run = err(std::string(e.what()));
  }
  if (!run) {
    report_error(run.error());
    return 1;
  }
  return screenshot_failed->load() ? 1 : 0;
}
