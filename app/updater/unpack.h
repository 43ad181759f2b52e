#pragma once
// Unpacking a downloaded update archive (ZIP, read in-process with
// libarchive) and finding the new executable in it.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

#include "base/result.h"

namespace kvx {

struct UnpackLimits {
  uint64_t max_entries = 10000;
  uint64_t max_bytes = uint64_t{1} << 30;  // all files together, unpacked
};

// Unpacks the archive's folders and regular files under `dest` (created when
// missing). Refused, with nothing more written: an entry with an absolute
// path, a ".." step or an empty name; a symbolic or hard link; any other kind
// of entry; a file that exists already; more entries or bytes than the
// limits. Files keep their execute bits; nothing else of the stored modes.
// Texts begin with "Failed to extract update archive: ".
Status unpack_zip(std::span<const uint8_t> archive, const std::filesystem::path& dest,
                  const UnpackLimits& limits = {});

// The one regular file named exactly `name` in the folder tree (links are not
// followed). Fails when there is none ("No {name} found in update archive")
// or more than one.
Result<std::filesystem::path> find_executable(const std::filesystem::path& folder, std::string_view name);

}  // namespace kvx
