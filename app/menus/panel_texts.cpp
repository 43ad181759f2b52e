/*
 * Turns a length into display text and a texture kind into its display name, with no shared state;
 * format_number also labels the grid presets and the toolbar spacing.
 */
#include "menus/panel_texts.h"

#include <cmath>

#include <fmt/format.h>

#include "base/numeric.h"

namespace kvx::menu_detail {

std::string format_number(float value) {
  const double v = value;
  const double r = std::round(v);
  if (!std::isfinite(v) || std::fabs(v - r) < 0.001) return fmt::format("{}", sat_i32(r));
  // Example: 2.5 rounds to 3, which is 0.5 away, so "2.50" loses its trailing zero and gives
  // "2.5".
  std::string s = fmt::format("{:.2f}", v);
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

std::string_view texture_name(TextureKind kind) {
  const size_t i = static_cast<size_t>(kind);
  return i < TEXTURE_NAMES.size() ? TEXTURE_NAMES[i] : TEXTURE_NAMES[0];
}

}  // namespace kvx::menu_detail
