#pragma once
// Download and install: the new program is downloaded into a staging folder
// beside the running one, its signature checked, unpacked when it is an
// archive, and a fixed apply script started that waits for the program to end
// and then puts the new executable in its place.
#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "updater/unpack.h"
#include "updater/update_records.h"

namespace kvx {

// The program's file name, which an update archive must hold exactly once.
inline constexpr std::string_view EXECUTABLE_NAME = "kestrova";
inline constexpr std::string_view STAGING_FOLDER = "_update_staging";
inline constexpr std::string_view ARCHIVE_FILE = "update.zip";
inline constexpr std::string_view NEW_EXECUTABLE_FILE = "kestrova.new";
inline constexpr std::string_view UNPACK_FOLDER = "package";
inline constexpr std::string_view APPLY_SCRIPT_FILE = "_apply_update.sh";

// The apply script, run as `/bin/sh script pid new current staging`.
extern const std::string_view APPLY_SCRIPT;

// The running program: /proc/self/exe and our process id.
Result<InstallTarget> running_program();

// An address whose end, in lower case, is ".zip" names an archive; anything
// else (also ".zip" followed by a query) a bare executable.
bool is_archive_url(std::string_view url);

struct InstallOptions {
  InstallTarget target;
  std::string public_key;  // base64 Ed25519 key the download must be signed with
  std::optional<std::filesystem::path> ca_file;
  const std::atomic<bool>* cancel = nullptr;
  uint64_t max_download = uint64_t{512} << 20;
  UnpackLimits unpack;
};

// The body of the install thread: every step, ending in the apply script
// started; the failure text of the first step that failed otherwise.
Status install_update(const std::string& url, const InstallOptions& options);

}  // namespace kvx
