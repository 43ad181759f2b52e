// The steps of a frame that change the state after the interface has run.
#include <algorithm>

#include <fmt/format.h>

#include "io/project.h"
#include "scene/equality.h"
#include "shell/app.h"

namespace kvx {

namespace fs = std::filesystem;

// Only a quiet input commits; otherwise the pending edit stays uncommitted for a later call.
void commit_undo_step(App& app, bool input_quiet) {
  if (input_quiet) commit_edit_at(app, app.document);
}

void commit_edit_at(App& app, const Document& state) {
  // A state equal to the history's current entry adds nothing, so repeated commits of an unchanged
  // document create no empty steps.
  if (!document_eq(state, app.history.current)) app.history.commit(state);
}

void autosave_check(App& app) {
  TimePoint now = app.now();
  // If the clock went back, the check is skipped and the stored time kept, so checks resume only
  // once the clock passes it again.
  if (now < app.last_autosave_check) return;
  if (std::chrono::duration_cast<std::chrono::seconds>(now - app.last_autosave_check) < AUTOSAVE_INTERVAL) return;
  // The time is stored before the tests below, so a check that finds nothing to write still waits
  // a full interval.
  app.last_autosave_check = now;
  if (document_eq(app.document, app.saved_document)) return;
  if (app.last_autosaved && document_eq(*app.last_autosaved, app.document)) return;
  auto path = autosave_path(app);
  if (!path) return;
  if (path == app.kept_autosave) {
    // The edits of this run are not autosaved meanwhile: each check says so.
    app.set_status(fmt::format("Not autosaved: {} is kept until you save or open a project", path_text(*path)));
    return;
  }
  std::error_code ec;
  if (path->has_parent_path()) fs::create_directories(path->parent_path(), ec);
  if (!save_project(*path, app.document).ok()) return;
  // This remembers what was written, so the next check skips a document that has not changed
  // since.
  app.last_autosaved = clone_document(app.document);
  // Each path is listed once; keep_left_autosave consults this list so it never keeps a file this
  // run wrote.
  if (std::ranges::find(app.autosaves_written, *path) == app.autosaves_written.end())
    app.autosaves_written.push_back(*path);
}

std::optional<TimePoint> autosave_due(const App& app) {
  // These exits mirror autosave_check's early exits, giving the moment the next check could write;
  // the path and kept-autosave cases are not considered.
  if (document_eq(app.document, app.saved_document)) return std::nullopt;
  if (app.last_autosaved && document_eq(*app.last_autosaved, app.document)) return std::nullopt;
  return app.last_autosave_check + AUTOSAVE_INTERVAL;
}

std::string window_title_text(const App& app) {
  std::string name = "Untitled";
  if (app.project_path && app.project_path->has_filename()) name = path_text(app.project_path->filename());
  const char* marker = document_eq(app.document, app.saved_document) ? "" : " \u2022";
  return fmt::format("{}{} \u2014 Kestrova", name, marker);
}

}  // namespace kvx
