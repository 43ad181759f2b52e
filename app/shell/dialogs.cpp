// The native file dialogs behind the commands that ask for a file.
#include "shell/app.h"

namespace kvx {

namespace fs = std::filesystem;

namespace {

// False (with the reason on the status line) when no dialog can be shown.
bool dialogs_usable(App& app) {
  if (!app.dialogs) return false;
  if (auto why = app.dialogs->unavailable()) {
    app.set_error_status(std::move(*why));
    return false;
  }
  return true;
}

}  // namespace

std::optional<fs::path> App::ask_open_file(const OpenDialog& d) {
  if (!dialogs_usable(*this)) return std::nullopt;
  return dialogs->open_file(d);
}

std::optional<fs::path> App::ask_save_file(const SaveDialog& d) {
  if (!dialogs_usable(*this)) return std::nullopt;
  return dialogs->save_file(d);
}

}  // namespace kvx
