#pragma once
// Every file the program writes goes through here: a fresh temporary beside the
// target (exclusive create, never through a symlink), fsync, then one rename, so
// a failure never leaves a half-written target behind.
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

// Opens a fresh temporary for writing: a stale one of ours is removed first,
// then the file is created exclusively and never through a symlink.
Result<int> open_fresh_temp(const std::filesystem::path& tmp);

// Makes a finished rename over target durable; failures change nothing.
void sync_parent_dir(const std::filesystem::path& target);

// Writes bytes to tmp (removing a stale tmp first), syncs it and renames it over
// target. On failure the target is untouched; the temporary may remain.
Status write_file_atomic(const std::filesystem::path& target, std::string_view bytes,
                         const std::filesystem::path& tmp);

// The temporary beside target: its name with ".tmp" appended.
std::filesystem::path temp_path_for(const std::filesystem::path& target);

// Reads a whole regular file, up to max_bytes (larger files fail with EFBIG).
Result<std::string> read_file(const std::filesystem::path& path, uint64_t max_bytes);

}  // namespace kvx
