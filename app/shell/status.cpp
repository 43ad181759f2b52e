/*
 * Status messages carry the time they were set and an error flag. status_line picks what the
 * status bar shows by a fixed priority, and a message appears only for eight whole seconds.
 */
#include "shell/app.h"

namespace kvx {

void App::set_status(std::string text) { status = StatusMessage{std::move(text), now(), false}; }

void App::set_error_status(std::string text) { status = StatusMessage{std::move(text), now(), true}; }

bool status_visible(const StatusMessage& m, TimePoint now) {
  // A message stamped in the future, after the clock went back, stays visible.
  if (now < m.set_at) return true;
  auto whole_seconds = std::chrono::duration_cast<std::chrono::seconds>(now - m.set_at).count();
  // Truncation to whole seconds means 7.9 s still shows.
  return whole_seconds < 8;
}

StatusLine status_line(const App& app, TimePoint now) {
  // A compile error outranks the tool modes, and those outrank any message.
  if (app.compile_error) return {StatusSource::CompileError, *app.compile_error, true};
  if (app.eyedropper) return {StatusSource::Eyedropper, {}, false};
  if (app.placing) return {StatusSource::Placing, {}, false};
  if (app.status && status_visible(*app.status, now))
    return {StatusSource::Message, app.status->text, app.status->is_error};
  return {};
}

}  // namespace kvx
