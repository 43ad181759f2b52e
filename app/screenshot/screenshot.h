#pragma once
// The screenshot test mode: an unattended run that counts 30 frames, times
// frames 10 to 29, writes a one-line report beside the picture, captures the
// window as PNG and then closes the program.
#include <atomic>
#include <filesystem>
#include <memory>
#include <string>

#include "shell/app.h"
#include "ui/frame.h"
#include "ui/image.h"

namespace kvx {

constexpr uint64_t SCREENSHOT_FRAME = 30;

// The report's file: the picture's name with its extension replaced by "txt".
std::filesystem::path screenshot_report_path(const std::filesystem::path& picture);

// "primitives={} instructions={} avg_frame_ms={:.2}\n"
std::string screenshot_report(const Program& program, const std::vector<float>& frame_times);

// The last step of every frame; does nothing outside a screenshot run.
void screenshot_tick(App& app, ui::Frame& f);

// The capture callback: writes the picture, reports a failure on standard
// error as "screenshot failed: …" (and raises `failed`), then raises `done`.
void write_screenshot_png(const std::filesystem::path& path, const ui::Image& image, std::atomic<bool>& done,
                          std::atomic<bool>* failed);

}  // namespace kvx
