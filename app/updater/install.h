#pragma once
// Download and install. One install at a time per program folder: it holds an
// exclusive lock from before the download until its apply script has ended.
// The lock is a file of the installing account's own in the program folder
// (LOCK_FILE, mode 0600, opened without following links), so no other account
// can open it, let alone hold it; it names the window whose install holds it,
// and is removed when the lock is let go. An install replaces the program at
// the path it had when the window started, and only while that path still
// names the file the window runs: once another window's update has replaced
// it, what is installed is no longer this window's version, and the install
// is refused until the program restarts. It works in a private folder of its
// own beside the program (mode 0700, a unique name, never reused), checks the
// publisher's signature of what it installs, and hands the apply script the
// path and SHA-256 of the verified executable only. The script waits for the
// program to end, moves that file over the program when its SHA-256 still
// matches, removes the private folder and the lock file and lets go of the
// lock. A failed or cancelled install removes its own folder and touches
// nothing else.
#include <atomic>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"
#include "updater/unpack.h"
#include "updater/update_records.h"

namespace kvx {

// The program's file name, which an update archive must hold exactly once.
inline constexpr std::string_view EXECUTABLE_NAME = "kestrova";
// An install's private folder is this name followed by a unique suffix
// ("_update_staging.XXXXXX"); folders of this name left by an install that
// was killed are removed by the next one.
inline constexpr std::string_view STAGING_FOLDER = "_update_staging";
inline constexpr std::string_view DOWNLOAD_FILE = "download";
inline constexpr std::string_view NEW_EXECUTABLE_FILE = "kestrova.new";
inline constexpr std::string_view UNPACK_FOLDER = "package";
inline constexpr std::string_view APPLY_SCRIPT_FILE = "apply_update.sh";
inline constexpr std::string_view LOCK_FILE = "_update.lock";

// The refusal while another install holds the lock, when the lock names no
// window that still runs.
inline constexpr std::string_view INSTALL_BUSY_TEXT = "Another update of this program is in progress";
// The refusal while another install holds the lock: with the window that
// started it when the lock names one that still runs.
std::string install_busy_text(std::optional<pid_t> window);
// The refusal once the program file is no longer the one this window runs.
inline constexpr std::string_view PROGRAM_REPLACED_TEXT =
    "Kestrova has been replaced since this window started (another window may have installed an update): "
    "restart Kestrova to update";

// The apply script, run as `/bin/sh script pid new sha256 current staging
// lock` with the lock file open as descriptor 3.
extern const std::string_view APPLY_SCRIPT;

// The running program: the path /proc/self/exe names, the identity of the
// file the process runs and our process id. Fails with PROGRAM_REPLACED_TEXT
// when that path names another file already (its name then ends in
// " (deleted)").
Result<InstallTarget> running_program();
// The program at `path` (not followed when a link) as it is now, run by the
// process `pid`.
Result<InstallTarget> program_file(const std::filesystem::path& path, pid_t pid);

// What the downloaded bytes are, by their first bytes.
enum class DownloadKind { Archive, Executable, Other };
DownloadKind download_kind(std::span<const uint8_t> head);
// An ELF executable or shared object for the machine this program runs on
// (class, byte order and machine of the build).
bool is_native_executable(std::span<const uint8_t> head);

struct InstallOptions {
  InstallTarget target;
  std::string public_key;  // base64 Ed25519 key the statement must be signed with
  std::optional<std::filesystem::path> ca_file;
  const std::atomic<bool>* cancel = nullptr;
  uint64_t max_download = uint64_t{512} << 20;
  UnpackLimits unpack;
};

// The body of the install thread: `version` is the manifest's version offered
// at `url`. Every step, ending in the apply script started; the failure text
// of the first step that failed otherwise.
Status install_update(const std::string& version, const std::string& url, const InstallOptions& options);

}  // namespace kvx
