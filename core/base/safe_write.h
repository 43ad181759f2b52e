#pragma once
// Every file the program writes goes through here. The bytes go to a temporary
// with a fresh unique name beside the target (created exclusively, never
// through a symlink, retried on a clash), are synced, take the replaced file's
// permission bits, and one rename puts them in place. A target that is a
// symbolic link is resolved first: the file it points to is replaced and the
// link stays. A failure leaves the old target as it was and removes our
// temporary; no file the program did not create is ever deleted.
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"

namespace kvx {

// "<strerror text> (os error N)"
std::string os_error_text(int err);

// Writes every byte to the descriptor, retrying short writes and EINTR. On
// failure answers false with the errno in err.
bool write_all(int fd, const char* data, size_t size, int& err);

// The file a write to `path` replaces: symbolic links followed to their end (a
// link to nothing yet names the file to create). Fails on a loop of links.
Result<std::filesystem::path> resolve_write_target(const std::filesystem::path& path);

// A file being replaced: open() creates the temporary, the caller writes to
// fd(), commit() puts it in place. Dropped without a commit, or when the
// commit fails, it removes its temporary.
class FileReplacement {
 public:
  static Result<FileReplacement> open(const std::filesystem::path& target);

  FileReplacement(FileReplacement&& o) noexcept;
  FileReplacement& operator=(FileReplacement&&) = delete;
  FileReplacement(const FileReplacement&) = delete;
  ~FileReplacement();

  int fd() const { return fd_; }
  const std::filesystem::path& temp_path() const { return tmp_; }
  const std::filesystem::path& target() const { return target_; }  // links resolved

  // Syncs, closes and renames over the target, then syncs its folder.
  Status commit();

 private:
  FileReplacement(int fd, std::filesystem::path target, std::filesystem::path tmp);
  void discard();

  int fd_ = -1;
  std::filesystem::path target_, tmp_;
};

// The whole file in one step.
Status write_file_atomic(const std::filesystem::path& target, std::string_view bytes);

// A write past the process's file-size limit (ulimit -f) raises SIGXFSZ,
// which by default ends the process there: the old file is kept but our
// temporary stays behind. With the signal ignored the write fails with EFBIG
// ("File too large (os error 27)") and is cleaned up like any failed write.
// Called once at start-up, before any thread starts.
void ignore_file_size_signal();

// Reads a whole regular file, up to max_bytes (larger files fail with EFBIG).
Result<std::string> read_file(const std::filesystem::path& path, uint64_t max_bytes);

}  // namespace kvx
