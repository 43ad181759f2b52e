// New, Open and Quit, the project file commands, the recent list and the
// autosave file.
#include <algorithm>

#include <fmt/format.h>

#include "io/project.h"
#include "scene/equality.h"
#include "settings/notation.h"
#include "shell/app.h"
#include "shell/framing.h"

namespace kvx {

namespace fs = std::filesystem;

namespace {

const FileFilter kProjectFilter{"Kestrova project", {"kvx"}};

std::optional<fs::path> folder_of(const std::optional<fs::path>& p) {
  if (!p || !p->has_parent_path()) return std::nullopt;
  return p->parent_path();
}

// The elements that name a file: root and names; a "." after the first element
// and the empty element of a trailing separator name nothing.
std::vector<fs::path> path_elements(const fs::path& p) {
  std::vector<fs::path> out;
  for (const fs::path& e : p)
    if (!e.empty() && (out.empty() || e != ".")) out.push_back(e);
  return out;
}

}  // namespace

void perform_file_action(App& app, const FileAction& action) {
  end_edit(app);
  if (std::holds_alternative<FileAction::New>(action.v)) {
    app.document = Document{};
    app.project_path.reset();
    app.proposed_path.reset();
    app.selection.reset();
    app.placing.reset();
    app.saved_document = clone_document(app.document);
    app.history.clear(app.document);
    app.settings.camera = Camera{};
    app.set_status("New project");
    keep_left_autosave(app);
  } else if (auto* open = std::get_if<FileAction::Open>(&action.v)) {
    std::optional<fs::path> path = open->path;
    if (!path) {
      path = app.ask_open_file({kProjectFilter, folder_of(app.project_path)});
      if (!path) return;
    }
    app.open_document(*path);
  } else {
    app.close_now = true;
  }
}

void request_file_action(App& app, FileAction action) {
  if (document_eq(app.document, app.saved_document)) perform_file_action(app, action);
  else app.pending_file_action = std::move(action);
}

void answer_save_prompt(App& app, SaveChoice choice) {
  std::optional<FileAction> pending = std::move(app.pending_file_action);
  app.pending_file_action.reset();
  if (!pending || choice == SaveChoice::Cancel) return;
  if (choice == SaveChoice::Save && !app.save_document()) return;
  perform_file_action(app, *pending);
}

void push_recent(App& app, const fs::path& path) {
  // Such a path could never be written into the settings text, and it would
  // stop every later save of them.
  if (!notation::valid_utf8(path.native())) return;
  auto& recent = app.settings.recent;
  // Element by element, so doubled separators, "/./" and a trailing separator
  // do not make two entries differ.
  const std::vector<fs::path> elements = path_elements(path);
  std::erase_if(recent, [&](const fs::path& p) { return path_elements(p) == elements; });
  recent.insert(recent.begin(), path);
  if (recent.size() > kRecentLimit) recent.resize(kRecentLimit);
}

std::optional<fs::path> autosave_path(const App& app) {
  if (!app.project_path) {
    auto docs = documents_dir();
    if (!docs) return std::nullopt;
    return *docs / "Kestrova" / "Autosave" / "Untitled.autosave.kvx";
  }
  const fs::path& p = *app.project_path;
  if (!p.has_filename()) return std::nullopt;
  return p.parent_path() / fmt::format("{}.autosave.kvx", path_text(p.stem()));
}

void keep_left_autosave(App& app) {
  app.kept_autosave.reset();
  // A screenshot run edits nothing, so its autosave never writes.
  if (app.screenshot_path) return;
  const std::optional<fs::path> autosave = autosave_path(app);
  if (!autosave || std::ranges::find(app.autosaves_written, *autosave) != app.autosaves_written.end()) return;
  std::error_code ec;
  if (!fs::is_regular_file(*autosave, ec)) return;
  if (app.project_path) {
    // A save deletes the autosave, so one as old as the project or of an
    // age that cannot be told came after it as well; only an older one is
    // stale.
    std::error_code project_ec;
    const auto saved_at = fs::last_write_time(*autosave, ec);
    const auto project_at = fs::last_write_time(*app.project_path, project_ec);
    if (!ec && !project_ec && saved_at < project_at) return;
  }
  app.kept_autosave = autosave;
  const char* why = app.project_path ? "newer than the project" : "from an earlier run";
  app.set_status(fmt::format("Autosave kept: {} is {} and is not written over until you save or open a project",
                             path_text(*autosave), why));
}

void App::open_document(const fs::path& path) {
  auto loaded = load_project(path);
  if (!loaded.ok()) {
    set_error_status(fmt::format("Could not open {}: {}", path_text(path), loaded.error().message()));
    return;
  }
  document = std::move(*loaded);
  project_path = path;
  proposed_path.reset();
  selection.reset();
  placing.reset();
  saved_document = clone_document(document);
  history.clear(document);
  push_recent(*this, path);
  sync_program(*this);
  frame_scene(*this);
  set_status(fmt::format("Opened {}", path_text(path)));
  keep_left_autosave(*this);
}

bool App::write_document(const fs::path& path) {
  auto saved = save_project(path, document);
  if (!saved.ok()) {
    set_error_status(fmt::format("Could not save: {}", saved.error().message()));
    return false;
  }
  project_path = path;
  proposed_path.reset();
  saved_document = clone_document(document);
  push_recent(*this, path);
  kept_autosave.reset();
  if (auto autosave = autosave_path(*this)) {
    std::error_code ec;
    fs::remove(*autosave, ec);  // a missing or undeletable autosave is no failure
  }
  set_status(fmt::format("Saved {}", path_text(path)));
  return true;
}

bool App::save_document() {
  if (!project_path) return save_document_as();
  fs::path path = *project_path;
  return write_document(path);
}

bool App::save_document_as() {
  const std::optional<fs::path>& named = project_path ? project_path : proposed_path;
  std::string name = "Untitled.kvx";
  if (named && named->has_filename()) name = path_text(named->filename());
  auto chosen = ask_save_file({kProjectFilter, name, folder_of(named)});
  if (!chosen) return false;
  return write_document(with_default_extension(*chosen, "kvx"));
}

void App::save(KeyValueStore& store) const {
  if (screenshot_path) return;
  save_settings(store, settings);
}

}  // namespace kvx
