/*
 * Shows native open and save dialogs by running zenity or kdialog as a child process and reading
 * the chosen path from its standard output. ToolDialogs picks the program again at every call
 * through installed_tool. It builds the argument vector with the matching *_args function, runs it
 * with run_process and turns the output into a path with answer. The argument builders depend only
 * on the dialog description. patterns turns a filter's extensions into the glob list that both
 * programs receive.
 */
#include <cctype>

#include "platform/platform.h"

namespace kvx {

namespace fs = std::filesystem;

namespace {

// "*.png *.PNG *.jpg *.JPG": the dialogs match patterns by case.
std::string patterns(const FileFilter& f) {
  std::string out;
  for (const auto& e : f.extensions) {
    std::string upper = e;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (!out.empty()) out += ' ';
    out += "*." + e;
    // Only an upper-case twin is added: {"png", "JPG"} gives "*.png *.PNG *.JPG". An extension
    // that upper-casing leaves unchanged appears once.
    if (upper != e) out += " *." + upper;
  }
  // A filter without extensions matches every file.
  return out.empty() ? "*" : out;
}

// kdialog takes its start path as a positional argument: make it absolute so it
// can never be read as an option.
std::string absolute_text(const fs::path& p) {
  std::error_code ec;
  fs::path a = fs::absolute(p, ec);
  // When fs::absolute fails, the path is used as given.
  return (ec ? p : a).string();
}

std::optional<fs::path> answer(const Result<ProcessOutput>& r) {
  // A cancelled dialog exits non-zero or prints nothing, and both cases give no path. Only one
  // trailing newline is dropped before the check.
  if (!r.ok() || r->exit_code != 0) return std::nullopt;
  std::string s = r->out;
  if (!s.empty() && s.back() == '\n') s.pop_back();
  if (s.empty()) return std::nullopt;
  return fs::path(s);
}

enum class Tool { None, Zenity, Kdialog };

// Looked up at each dialog, so a program installed while we run is found.
Tool installed_tool() {
  if (find_in_path("zenity")) return Tool::Zenity;
  if (find_in_path("kdialog")) return Tool::Kdialog;
  return Tool::None;
}

class ToolDialogs : public FileDialogs {
 public:
  std::optional<fs::path> open_file(const OpenDialog& d) override {
    switch (installed_tool()) {
      case Tool::Zenity: return answer(run_process(zenity_open_args(d)));
      case Tool::Kdialog: return answer(run_process(kdialog_open_args(d)));
      case Tool::None: break;
    }
    return std::nullopt;
  }
  std::optional<fs::path> save_file(const SaveDialog& d) override {
    switch (installed_tool()) {
      case Tool::Zenity: return answer(run_process(zenity_save_args(d)));
      case Tool::Kdialog: return answer(run_process(kdialog_save_args(d)));
      case Tool::None: break;
    }
    return std::nullopt;
  }
  std::optional<std::string> unavailable() const override {
    if (installed_tool() == Tool::None) return std::string(kNoDialogProgram);
    return std::nullopt;
  }
};

}  // namespace

// The dialogs keep the tool's own title: callers give none.
std::vector<std::string> zenity_open_args(const OpenDialog& d) {
  std::vector<std::string> a{"zenity", "--file-selection", "--file-filter=" + d.filter.name + " | " + patterns(d.filter)};
  // Appending an empty component adds a trailing separator, so the start path is passed as a
  // folder: /home/u/Docs becomes /home/u/Docs/.
  if (d.start_folder && !d.start_folder->empty()) a.push_back("--filename=" + (*d.start_folder / "").string());
  return a;
}

std::vector<std::string> zenity_save_args(const SaveDialog& d) {
  std::vector<std::string> a{"zenity", "--file-selection", "--save", "--confirm-overwrite",
                             "--file-filter=" + d.filter.name + " | " + patterns(d.filter)};
  fs::path name = d.file_name;
  // With a start folder, the suggested name is joined to it. With no folder and an empty name, no
  // --filename is passed.
  if (d.start_folder && !d.start_folder->empty()) name = *d.start_folder / d.file_name;
  if (!name.empty()) a.push_back("--filename=" + name.string());
  return a;
}

std::vector<std::string> kdialog_open_args(const OpenDialog& d) {
  // Without a start folder, kdialog starts from the current directory, made absolute by
  // absolute_text.
  fs::path start = d.start_folder && !d.start_folder->empty() ? *d.start_folder : fs::path(".");
  return {"kdialog", "--getopenfilename", absolute_text(start), d.filter.name + " (" + patterns(d.filter) + ")"};
}

std::vector<std::string> kdialog_save_args(const SaveDialog& d) {
  fs::path start = d.start_folder && !d.start_folder->empty() ? *d.start_folder : fs::path(".");
  return {"kdialog", "--getsavefilename", absolute_text(start / d.file_name),
          d.filter.name + " (" + patterns(d.filter) + ")"};
}

std::unique_ptr<FileDialogs> native_file_dialogs() { return std::make_unique<ToolDialogs>(); }

}  // namespace kvx
