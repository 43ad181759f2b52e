// The frame driver's steps that need no window: close requests and dropped
// files.
#include <fmt/format.h>

#include <algorithm>
#include <system_error>

#include "driver/driver.h"
#include "scene/equality.h"

namespace kvx {

namespace fs = std::filesystem;

static bool unsaved(const App& app) { return !document_eq(app.document, app.saved_document); }

void handle_close_request(App& app, ui::Frame& f) {
  // With close_now already set, the close goes through instead of prompting again.
  if (f.close_requested && !app.close_now && unsaved(app)) {
    f.cancel_close();
    app.pending_file_action = FileAction{FileAction::Quit{}};
  }
  if (app.close_now) f.close();
}

bool is_project_file_name(const fs::path& p) {
  const std::string name = p.filename().native();
  const size_t dot = name.rfind('.');
  // Exactly three characters must follow the last dot, and that dot may not be the first
  // character: "a.kvx" passes, ".kvx" and "a.kvxx" fail.
  if (dot == std::string::npos || dot == 0 || name.size() - dot - 1 != 3) return false;
  for (size_t i = 0; i < 3; ++i) {
    char c = name[dot + 1 + i];
    // Only ASCII letters are folded to lower case.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != "kvx"[i]) return false;
  }
  return true;
}

void handle_dropped_files(App& app, const std::vector<fs::path>& files) {
  // Only the first matching file is opened; nothing happens when none match.
  auto it = std::find_if(files.begin(), files.end(), is_project_file_name);
  if (it != files.end()) request_file_action(app, FileAction{FileAction::Open{*it}});
}

}  // namespace kvx
