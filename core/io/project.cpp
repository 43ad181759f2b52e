/*
 * Reads and writes the project file. Loading reads the file under a size cap and checks that it is
 * UTF-8. It then parses the JSON, checks the envelope's "format" and "version", and decodes the
 * whole record through the io readers. Saving builds the envelope with a json::Writer bounded by
 * kMaxProjectBytes and reads the writer's flags after the text is built. The file is replaced only
 * when none of those flags is set.
 */
#include "io/project.h"

#include <fmt/format.h>

#include "base/numeric.h"
#include "base/safe_write.h"
#include "io/json_value.h"
#include "io/records.h"
#include "scene/tree.h"

namespace kvx {

using json::Value;

// Only Io and Parse use `detail`. TooNew shows only `version`, and NotProject uses neither.
std::string ProjectError::message() const {
  switch (kind) {
    case Kind::Io: return detail;
    case Kind::Parse: return "invalid project file: " + detail;
    case Kind::NotProject: return "not a Kestrova project file";
    case Kind::TooNew: return fmt::format("file was written by a newer Kestrova (format v{})", version);
  }
  // Reached only by a `kind` value outside the four named ones.
  return detail;
}

Result<Document, ProjectError> parse_project(std::string_view text) {
  auto parsed = json::parse(text);
  if (!parsed) return err(ProjectError::parse(parsed.error()));
  const Value& root = *parsed;
  const json::Object* obj = root.as_object();
  // A root that is not an object, or an empty object, is reported as "not a project" rather than
  // as a parse error.
  if (!obj || obj->empty()) return err(ProjectError{ProjectError::Kind::NotProject, {}});
  auto fmt_it = obj->find("format");
  if (fmt_it == obj->end() || !fmt_it->second.as_string() || *fmt_it->second.as_string() != "kestrova")
    return err(ProjectError{ProjectError::Kind::NotProject, {}});
  // The version is checked before the full record is read, so a file with a higher version reports
  // TooNew instead of an error about fields it may not have. A version that is missing, negative
  // or not an integer falls through to read_record, which rejects it.
  if (auto it = obj->find("version"); it != obj->end()) {
    if (auto* u = it->second.as_unsigned()) {
      uint32_t low = static_cast<uint32_t>(*u);
      if (low > 1) return err(ProjectError{ProjectError::Kind::TooNew, {}, low});
    }
  }

  Document doc;
  std::string format, units;
  uint32_t version = 0;
  io::Field fields[] = {
      {"format", true, [&](const Value& v) { return io::read_string(v, format); }},
      {"version", true, [&](const Value& v) { return io::read_u32(v, version); }},
      {"units", true, [&](const Value& v) { return io::read_string(v, units); }},
      {"document", true, [&](const Value& v) { return io::read_document(v, doc); }},
  };
  if (auto e = io::read_record(root, "struct FileV1", "struct FileV1 with 4 elements", fields))
    return err(ProjectError::parse(*e));

  // The counter must stay above every id in the file; saturating, so an id at
  // the very top never wraps the counter to 0.
  doc.next_id = std::max(doc.next_id, sat_add_u64(max_node_id(doc), 1));
  return doc;
}

Result<Document, ProjectError> load_project(const std::filesystem::path& path) {
  auto bytes = read_file(path, kMaxProjectBytes);
  if (!bytes) return err(ProjectError::io(bytes.error()));
  // The check runs on the raw bytes before parsing, and a failure is reported as Io, not Parse.
  if (!json::valid_utf8(*bytes)) return err(ProjectError::io("stream did not contain valid UTF-8"));
  return parse_project(*bytes);
}

namespace {
// Members are written in the order format, version, units, document. By default the writer has no
// size limit.
json::Writer write_envelope(const Document& doc, uint64_t max_bytes = UINT64_MAX) {
  json::Writer w(max_bytes);
  w.begin_object();
  w.key("format").str("kestrova");
  w.key("version").u64(1);
  w.key("units").str("mm");
  w.key("document");
  io::write_document(w, doc);
  w.end_object();
  return w;
}
}  // namespace

// Uses an unbounded writer and checks none of its flags. A non-finite float therefore appears as
// null in this text.
std::string project_json(const Document& doc) { return write_envelope(doc).take(); }

Result<void, ProjectError> save_project(const std::filesystem::path& path, const Document& doc) {
  // No text larger than the loader reads is ever built or written.
  json::Writer w = write_envelope(doc, kMaxProjectBytes);
  // The writer keeps updating its flags after it stops adding text. A non-finite value is
  // therefore reported first, even when the text also grew too large.
  if (w.wrote_non_finite())
    return err(ProjectError::io("the scene holds a value that is not a finite number"));
  // max_depth counts open containers. The envelope is 1, the document 2, "nodes" 3, a node 4, its
  // kind 5, a Group body 6 and "children" 7, so each nested group adds four levels.
  if (w.max_depth() > json::kMaxDepth) return err(ProjectError::io("the scene is nested too deeply to be read back"));
  if (w.wrote_invalid_utf8()) return err(ProjectError::io("the scene holds text that is not valid UTF-8"));
  if (w.too_large())
    return err(ProjectError::io(
        fmt::format("the project is too large for Kestrova to open again ({} MiB at most)", kMaxProjectBytes >> 20)));
  // The file is touched only after every check above has passed.
  Status s = write_file_atomic(path, w.text());
  if (!s) return err(ProjectError::io(s.error()));
  return Ok{};
}

}  // namespace kvx
