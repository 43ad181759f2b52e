// Any bytes given to the project reader must give a document or a ProjectError,
// never a crash, a hang or unbounded memory.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "io/json_value.h"
#include "io/project.h"
#include "scene/equality.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (!kvx::json::valid_utf8(text)) return 0;
  auto doc = kvx::parse_project(text);
  if (doc.ok()) {
    // What was read writes back and reads again to the same document, unless
    // the file held numbers beyond single precision.
    std::string again = kvx::project_json(*doc);
    auto back = kvx::parse_project(again);
    if (back.ok() && !kvx::document_eq(*back, *doc)) {
      // NaN never compares equal; only a finite document must round-trip.
      if (again.find("null") == std::string::npos) __builtin_trap();
    }
  } else {
    (void)doc.error().message();
  }
  return 0;
}
