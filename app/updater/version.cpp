/*
 * Splits version texts into numbers between full stops and compares an offered version with
 * CURRENT_VERSION, which is parsed once and kept in a static. is_newer_version applies that
 * comparison to the held manifest, and it does so every frame.
 */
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
    // The check follows every digit, so v never grows past 4294967295 * 10 + 9 before an oversized
    // piece returns 0.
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
  version = version.substr(0, MAX_COMPARED_VERSION_BYTES);
  while (!version.empty() && version.front() == 'v') version.remove_prefix(1);
  static const std::vector<uint32_t> ours = parse_version(CURRENT_VERSION);
  // Piece by piece, without splitting the whole text first: most versions are
  // decided by their first pieces.
  bool more = true;
  // The loop runs until both sides are used up. Against "0.1.0", the version "0.1.0.0.1" reaches
  // its fifth piece, 1, which beats the missing piece counted as 0, so it is newer.
  for (size_t i = 0; more || i < ours.size(); ++i) {
    uint32_t theirs = 0;
    if (more) {
      const size_t dot = version.find('.');
      theirs = next_version_part(version.substr(0, dot));
      more = dot != std::string_view::npos;
      if (more) version.remove_prefix(dot + 1);
    }
    const uint32_t mine = i < ours.size() ? ours[i] : 0;
    if (theirs != mine) return theirs > mine;
  }
  return false;
}

const UpdateManifest* is_newer_version(const std::optional<UpdateManifest>& held) {
  return held && is_newer_than_current(held->version) ? &*held : nullptr;
}

}  // namespace kvx
