// Any bytes in the settings store file, or in the settings text kept in it,
// must give a value or an error (the caller then takes the defaults), never a
// crash, a hang or unbounded memory. What was read writes back and reads again
// to the same thing.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "settings/settings.h"

namespace {

void check_settings_text(std::string_view text) {
  auto s = kvx::read_settings(text);
  if (!s.ok()) return;
  auto written = kvx::write_settings(*s);
  if (!written.ok()) return;  // a recent path that is not UTF-8
  auto back = kvx::read_settings(*written);
  if (!back.ok()) __builtin_trap();
  auto again = kvx::write_settings(*back);
  if (!again.ok() || *again != *written) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  check_settings_text(text);
  auto entries = kvx::parse_store_text(text);
  if (!entries.ok()) return 0;
  auto back = kvx::parse_store_text(kvx::store_text(*entries));
  if (!back.ok() || *back != *entries) __builtin_trap();
  for (const auto& [key, value] : *entries) check_settings_text(value);
  return 0;
}
