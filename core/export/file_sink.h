#pragma once
// Streams a file to a temporary beside the target and renames it over the
// target only when everything was written and synced, so a failed export never
// destroys an existing file. The first error sticks: later writes do nothing.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/safe_write.h"

namespace kvx {

class FileSink {
 public:
  // Creates the temporary (a fresh unique file beside the target); fails with
  // the OS error text.
  static Result<FileSink> create(const std::filesystem::path& target);

  FileSink(FileSink&& o) noexcept = default;
  FileSink& operator=(FileSink&&) = delete;
  FileSink(const FileSink&) = delete;
  // Without a commit the temporary is removed.

  void write(std::string_view bytes);
  void write(const void* data, size_t size) { write(std::string_view(static_cast<const char*>(data), size)); }
  template <class T>
  void put(const T& value) {
    write(&value, sizeof(T));
  }
  bool failed() const { return !error_.empty(); }

  // Flushes, syncs and renames over the target. On failure the temporary is
  // removed and the target is untouched.
  Status commit();

 private:
  explicit FileSink(FileReplacement file);
  void flush();

  FileReplacement file_;
  std::vector<char> buf_;
  size_t used_ = 0;
  std::string error_;
};

}  // namespace kvx
