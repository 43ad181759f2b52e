/*
 * Drives the unattended screenshot run. screenshot_tick counts frames in the App and collects
 * frame times. At the capture frame it writes the text report and asks the frame for a picture,
 * whose callback saves it as PNG. The callback raises the shared done flag, and the next tick that
 * sees the flag sets close_now.
 */
#include "screenshot/screenshot.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>

#include "base/safe_write.h"

namespace kvx {

namespace fs = std::filesystem;

fs::path screenshot_report_path(const fs::path& picture) {
  fs::path p = picture;
  return p.replace_extension("txt");
}

std::string screenshot_report(const Program& program, const std::vector<float>& frame_times) {
  float sum = 0.0f;
  for (float t : frame_times) sum += t;
  // An empty list divides by 1, giving 0.00 ms.
  const float avg_ms = sum / static_cast<float>(std::max<size_t>(frame_times.size(), 1)) * 1000.0f;
  return fmt::format("primitives={} instructions={} avg_frame_ms={:.2f}\n", program.prim_nodes.size(),
                     program.code.size(), avg_ms);
}

void write_screenshot_png(const fs::path& path, const ui::Image& image, std::atomic<bool>& done,
                          std::atomic<bool>* failed) {
  Status st = path.has_filename() ? ui::write_png(path, image) : Status(err("no file name given"));
  if (!st) {
    std::fprintf(stderr, "screenshot failed: %s\n", st.error().c_str());
    if (failed) failed->store(true);
  }
  done.store(true);
}

void screenshot_tick(App& app, ui::Frame& f) {
  if (!app.screenshot_path) return;
  const uint64_t n = app.screenshot_frames++;
  // n counts ticks from 0, so ticks 9 to 28 give twenty samples. All of them are taken before the
  // capture request on tick 29, when the counter reaches SCREENSHOT_FRAME.
  if (n >= 9 && n <= 28) app.frame_times.push_back(f.frame_seconds);
  if (app.screenshot_frames == SCREENSHOT_FRAME) {
    const fs::path& shot = *app.screenshot_path;
    // An empty name can hold neither the report nor the picture.
    if (shot.has_filename()) {
      const fs::path report = screenshot_report_path(shot);
      (void)write_file_atomic(report, screenshot_report(*app.program, app.frame_times));
    }
    // The lambda captures the path and the flag owners by value, so its data does not depend on
    // app when the capture callback runs.
    f.request_screenshot([path = shot, done = app.screenshot_done, failed = app.screenshot_failed](
                             const ui::Image& image) { write_screenshot_png(path, image, *done, failed.get()); });
  }
  if (app.screenshot_done->load()) app.close_now = true;
  // A repaint is requested on every tick of the run, so frames keep coming until close_now is set.
  f.request_repaint();
}

}  // namespace kvx
