#pragma once
// Reading the update server's manifest, and the devlog built into the program.
#include <string_view>
#include <vector>

#include "base/result.h"
#include "updater/update_records.h"

namespace kvx {

// The manifest in a response body: a JSON object (unknown keys skipped, a key
// twice refused, `version` required, the others defaulting to empty) or an
// array of the fields in order (`version`, `date`, `download_url`, `devlog`;
// one to four of them). Devlog entries take the same two forms with all three
// fields required. Any fault fails the whole manifest with the reader's text.
Result<UpdateManifest> read_manifest(std::string_view text);

// The release notes shown while no manifest (or no devlog) is held.
std::vector<DevlogEntry> builtin_devlog();

}  // namespace kvx
