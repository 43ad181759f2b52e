// Any response body of an update server must read as a manifest or fail with
// a text, never crash, hang or take memory without bound.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "updater/manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto m = kvx::read_manifest(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!m.ok() && m.error().empty()) __builtin_trap();  // every failure says why
  return 0;
}
