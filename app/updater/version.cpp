#include "updater/version.h"

#include <algorithm>

namespace kvx {

uint32_t next_version_part(std::string_view piece) {
  if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
  if (piece.empty()) return 0;
  uint64_t v = 0;
  for (char c : piece) {
    if (c < '0' || c > '9') return 0;
    v = v * 10 + static_cast<uint64_t>(c - '0');
    if (v > UINT32_MAX) return 0;
  }
  return static_cast<uint32_t>(v);
}

std::vector<uint32_t> parse_version(std::string_view text) {
  std::vector<uint32_t> parts;
  while (true) {
    const size_t dot = text.find('.');
    parts.push_back(next_version_part(text.substr(0, dot)));
    if (dot == std::string_view::npos) return parts;
    text.remove_prefix(dot + 1);
  }
}

bool is_newer_than_current(std::string_view version) {
  while (!version.empty() && version.front() == 'v') version.remove_prefix(1);
  const std::vector<uint32_t> theirs = parse_version(version), ours = parse_version(CURRENT_VERSION);
  for (size_t i = 0; i < std::max(theirs.size(), ours.size()); ++i) {
    const uint32_t a = i < theirs.size() ? theirs[i] : 0, b = i < ours.size() ? ours[i] : 0;
    if (a != b) return a > b;
  }
  return false;
}

const UpdateManifest* is_newer_version(const std::optional<UpdateManifest>& held) {
  return held && is_newer_than_current(held->version) ? &*held : nullptr;
}

}  // namespace kvx
