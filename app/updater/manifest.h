#pragma once
// Reading the update server's manifest, and the devlog built into the program.
#include <cstddef>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "updater/update_records.h"

namespace kvx {

// What is kept of a devlog: entries in order up to the first that does not
// fit, each entry's notes in order up to the first that does not fit, at most
// MAX_DEVLOG_ENTRIES entries and MAX_DEVLOG_NOTES notes in all, and at most
// MAX_DEVLOG_BYTES of their texts (each text counted with
// DEVLOG_TEXT_OVERHEAD, so empty notes count too). Every devlog text is cut
// to MAX_DEVLOG_TEXT_BYTES with "…". What is not kept is counted in
// `more_entries` and `more_notes`; it is still read, so a fault in it fails
// the manifest all the same. The Info & News window shows the counts.
inline constexpr size_t MAX_DEVLOG_ENTRIES = 100;
inline constexpr size_t MAX_DEVLOG_NOTES = 1000;
inline constexpr size_t MAX_DEVLOG_BYTES = size_t{256} << 10;
inline constexpr size_t MAX_DEVLOG_TEXT_BYTES = 4096;
inline constexpr size_t DEVLOG_TEXT_OVERHEAD = 32;

// The manifest in a response body: a JSON object (unknown keys skipped, a key
// twice refused, `version` required, the others defaulting to empty) or an
// array of the fields in order (`version`, `date`, `download_url`, `devlog`;
// one to four of them). Devlog entries take the same two forms with all three
// fields required; the devlog is kept within the bounds above. Any fault
// fails the whole manifest with the reader's text, which ends with the line
// and column where the reader stood and quotes at most a short excerpt of the
// body.
Result<UpdateManifest> read_manifest(std::string_view text);

// The release notes shown while no manifest (or no devlog) is held.
const std::vector<DevlogEntry>& builtin_devlog();

}  // namespace kvx
