#pragma once
// The project file (".kvx"): one JSON text holding the document in its envelope.
// Project files, the autosave file and inset packs all have this form.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"
#include "scene/types.h"

namespace kvx {

struct ProjectError {
  enum class Kind { Io, Parse, NotProject, TooNew };
  Kind kind;
  std::string detail;    // Io: the OS text; Parse: the reader's text
  uint32_t version = 0;  // TooNew

  std::string message() const;
  static ProjectError io(std::string t) { return {Kind::Io, std::move(t)}; }
  static ProjectError parse(std::string t) { return {Kind::Parse, std::move(t)}; }
};

// Largest size of a project file we read; larger files fail as Io.
constexpr uint64_t kMaxProjectBytes = 256ull << 20;

Result<Document, ProjectError> parse_project(std::string_view text);
Result<Document, ProjectError> load_project(const std::filesystem::path& path);
std::string project_json(const Document& doc);
// Replaces the file safely (base/safe_write.h). A document that could not be
// read back (a non-finite number, nesting past the reader's limit, text that is
// not UTF-8, text past kMaxProjectBytes) is refused before anything is written.
Result<void, ProjectError> save_project(const std::filesystem::path& path, const Document& doc);

}  // namespace kvx
