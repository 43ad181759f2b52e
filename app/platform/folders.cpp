/*
 * Finds per-user folders on Linux from the XDG environment variables, the user-dirs.dirs file and
 * HOME. config_home gives the configuration root to two callers: the Documents lookup, which reads
 * user-dirs.dirs there, and the program's roaming folder. env_path treats an unset variable and an
 * empty one alike.
 */
#include <stdlib.h>

#include <fstream>
#include <string>

#include "platform/platform.h"

namespace kvx {

namespace fs = std::filesystem;

namespace {

std::optional<fs::path> env_path(const char* name) {
  const char* v = ::getenv(name);
  if (!v || !*v) return std::nullopt;
  return fs::path(v);
}

std::optional<fs::path> config_home() {
  // XDG only counts absolute paths; a relative one is ignored.
  if (auto p = env_path("XDG_CONFIG_HOME"); p && p->is_absolute()) return p;
  if (auto home = env_path("HOME")) return *home / ".config";
  return std::nullopt;
}

// XDG_DOCUMENTS_DIR from user-dirs.dirs: a line XDG_DOCUMENTS_DIR="$HOME/Docs"
// or an absolute path in quotes.
std::optional<fs::path> user_dirs_documents(const fs::path& home) {
  auto cfg = config_home();
  if (!cfg) return std::nullopt;
  std::ifstream in(*cfg / "user-dirs.dirs");
  std::string line;
  const std::string key = "XDG_DOCUMENTS_DIR=";
  while (std::getline(in, line)) {
    size_t i = line.find_first_not_of(" \t");
    if (i == std::string::npos || line.compare(i, key.size(), key) != 0) continue;
    std::string v = line.substr(i + key.size());
    // Only quoted values are read. "$HOME/Docs" yields home/Docs, "$HOME" or "$HOME/" yields home
    // itself, and "/data/docs" is taken as it is. Any other line is skipped and the search goes
    // on.
    if (v.size() < 2 || v.front() != '"') continue;
    size_t end = v.find('"', 1);
    if (end == std::string::npos) continue;
    v = v.substr(1, end - 1);
    if (v.rfind("$HOME", 0) == 0) {
      std::string rest = v.substr(5);
      while (!rest.empty() && rest.front() == '/') rest.erase(0, 1);
      return rest.empty() ? home : home / rest;
    }
    if (!v.empty() && v.front() == '/') return fs::path(v);
  }
  return std::nullopt;
}

}  // namespace

std::optional<fs::path> documents_dir() {
  // An environment value that is not absolute is ignored, so the lookup falls through to
  // user-dirs.dirs and then to $HOME/Documents.
  if (auto p = env_path("XDG_DOCUMENTS_DIR"); p && p->is_absolute()) return p;
  auto home = env_path("HOME");
  if (!home) return std::nullopt;
  if (auto p = user_dirs_documents(*home)) return p;
  return *home / "Documents";
}

std::optional<fs::path> roaming_app_dir() {
  auto cfg = config_home();
  if (!cfg) return std::nullopt;
  return *cfg / "kestrova";
}

}  // namespace kvx
