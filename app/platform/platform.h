#pragma once
// OS services the application needs, behind small interfaces, with their Linux
// forms: per-user folders, child processes, native file dialogs, thread names,
// libraries loaded when first needed.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace kvx {

// ---- Folders ---------------------------------------------------------------

// The user's Documents folder: XDG_DOCUMENTS_DIR (environment, then
// user-dirs.dirs), else $HOME/Documents; none without HOME.
std::optional<std::filesystem::path> documents_dir();

// The folder of the program's roaming data: $XDG_CONFIG_HOME/kestrova or
// ~/.config/kestrova; none without either. Not created here.
std::optional<std::filesystem::path> roaming_app_dir();

// ---- Child processes ---------------------------------------------------------

struct ProcessOutput {
  int exit_code = -1;  // -1 when the child did not exit normally
  std::string out;     // what it wrote to standard output (capped)
};

// Runs argv[0] (searched in PATH when it holds no slash) with posix_spawn and an
// argument vector: no shell ever sees the arguments. Standard input is
// /dev/null; standard output is captured up to max_out bytes; standard error
// passes through. Waits for the child to end.
Result<ProcessOutput> run_process(const std::vector<std::string>& argv, size_t max_out = 1 << 20);

// Starts argv[0] (searched in PATH like run_process) with standard input from
// /dev/null and does not wait. Children that have ended meanwhile are collected
// at each call, so none lingers for long.
Status start_process(const std::vector<std::string>& argv);

// The full path of an executable found in PATH, or none.
std::optional<std::filesystem::path> find_in_path(std::string_view name);

// ---- File dialogs ------------------------------------------------------------

struct FileFilter {
  std::string name;                     // "Kestrova project"
  std::vector<std::string> extensions;  // without the dot: "kvx"
};

struct OpenDialog {
  FileFilter filter;
  std::optional<std::filesystem::path> start_folder;
};

struct SaveDialog {
  FileFilter filter;
  std::string file_name;  // suggested name, may be empty
  std::optional<std::filesystem::path> start_folder;
};

// Modal native dialogs; none means the user cancelled (or no dialog could be
// shown). Tests hand the application a fake with scripted answers.
class FileDialogs {
 public:
  virtual ~FileDialogs() = default;
  virtual std::optional<std::filesystem::path> open_file(const OpenDialog& d) = 0;
  virtual std::optional<std::filesystem::path> save_file(const SaveDialog& d) = 0;
  // Why no dialog can be shown at all, for the status line; none when dialogs work.
  virtual std::optional<std::string> unavailable() const { return std::nullopt; }
};

// What the status line says when no dialog program is installed.
inline constexpr std::string_view kNoDialogProgram = "No file dialog program found: install zenity (or kdialog)";

// zenity, or kdialog when zenity is missing, looked up in PATH at each dialog;
// with neither, unavailable() names the program to install.
std::unique_ptr<FileDialogs> native_file_dialogs();

// The argument vectors the native dialogs run (exposed for tests).
std::vector<std::string> zenity_open_args(const OpenDialog& d);
std::vector<std::string> zenity_save_args(const SaveDialog& d);
std::vector<std::string> kdialog_open_args(const OpenDialog& d);
std::vector<std::string> kdialog_save_args(const SaveDialog& d);

// ---- Threads -----------------------------------------------------------------

// Names the calling thread; names are cut to the 15 bytes Linux keeps.
void set_current_thread_name(std::string_view name);

// ---- Libraries loaded when first needed ---------------------------------------

// A shared library opened at run time. It stays loaded until the program ends.
struct SharedLibrary {
  void* handle = nullptr;
};

// Opens a library by its file name (searched as the dynamic linker searches,
// e.g. "libcurl.so.4"); the failure is the loader's own text.
Result<SharedLibrary> open_library(const std::string& file_name);

// The address of a symbol of the library, or null when it has none.
void* library_symbol(const SharedLibrary& library, const char* name);

// Sets fn to the library's function `name`, typed as fn's declaration is
// (decltype(&name) of the library's header); false when the library lacks it.
template <class F>
bool find_function(const SharedLibrary& library, const char* name, F& fn) {
  fn = reinterpret_cast<F>(library_symbol(library, name));
  return fn != nullptr;
}

}  // namespace kvx
