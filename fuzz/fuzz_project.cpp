// Any bytes given to the project reader must give a document or a ProjectError,
// never a crash, a hang or unbounded memory.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "io/json_value.h"
#include "io/json_writer.h"
#include "io/project.h"
#include "io/records.h"
#include "scene/equality.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (!kvx::json::valid_utf8(text)) return 0;
  auto doc = kvx::parse_project(text);
  if (!doc.ok()) {
    (void)doc.error().message();
    return 0;
  }
  // What was read writes back and reads again to the same document. Numbers
  // beyond single precision are the one exception: they are written as null,
  // and that file must then fail to read.
  kvx::json::Writer w;
  kvx::io::write_document(w, *doc);
  auto back = kvx::parse_project(kvx::project_json(*doc));
  if (w.wrote_non_finite()) {
    if (back.ok()) __builtin_trap();
  } else if (!back.ok() || !kvx::document_eq(*back, *doc)) {
    __builtin_trap();
  }
  return 0;
}
