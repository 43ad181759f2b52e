#pragma once
// The program's version and the comparison that decides whether a held update
// manifest announces a newer one.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "updater/update_records.h"

namespace kvx {

inline constexpr std::string_view CURRENT_VERSION = "0.1.0";
// The comparison runs every frame and reads no further than this into a
// version (no release is numbered with a kilobyte of text).
inline constexpr size_t MAX_COMPARED_VERSION_BYTES = 1024;

// The pieces between full stops (empty pieces kept: "1..2" has three).
std::vector<uint32_t> parse_version(std::string_view text);
// Decimal digits with at most one leading '+'; anything else (empty, a sign
// alone, other characters, more than 4294967295) is 0.
uint32_t next_version_part(std::string_view piece);
// Whether `version` (its first MAX_COMPARED_VERSION_BYTES, leading lower-case
// 'v's removed) is greater than CURRENT_VERSION piece by piece, a missing
// piece counting as 0.
bool is_newer_than_current(std::string_view version);
// The held manifest when its version (leading lower-case 'v's removed) is
// greater than CURRENT_VERSION piece by piece, a missing piece counting as 0.
const UpdateManifest* is_newer_version(const std::optional<UpdateManifest>& held);

}  // namespace kvx
