/*
 * Implements FileSink's buffering: writes gather in a 64 KiB buffer and reach the descriptor only
 * when the buffer would overflow or at commit. The first write error is stored as text in error_,
 * and from then on write and flush return at once, so commit can report it and drop the temporary.
 */
#include "export/file_sink.h"

#include <cstring>

namespace kvx {

namespace {
constexpr size_t BUFFER_BYTES = 1 << 16;

}  // namespace

Result<FileSink> FileSink::create(const std::filesystem::path& target) {
  auto file = FileReplacement::open(target);
  if (!file) return err(file.error());
  return FileSink(std::move(*file));
}

FileSink::FileSink(FileReplacement file) : file_(std::move(file)), buf_(BUFFER_BYTES) {}

void FileSink::flush() {
  if (used_ == 0 || failed()) return;
  int e = 0;
  if (!write_all(file_.fd(), buf_.data(), used_, e)) error_ = os_error_text(e);
  used_ = 0;
}

void FileSink::write(std::string_view bytes) {
  if (failed() || file_.fd() < 0) return;
  if (used_ + bytes.size() <= buf_.size()) {
    std::memcpy(buf_.data() + used_, bytes.data(), bytes.size());
    used_ += bytes.size();
    return;
  }
  flush();
  if (failed()) return;
  // After the flush the buffer is empty, so only a chunk at least as large as the whole buffer
  // skips it; for example 70,000 bytes go straight to the descriptor, while 1,000 bytes start a
  // fresh buffer.
  if (bytes.size() >= buf_.size()) {
    int e = 0;
    if (!write_all(file_.fd(), bytes.data(), bytes.size(), e)) error_ = os_error_text(e);
    return;
  }
  std::memcpy(buf_.data(), bytes.data(), bytes.size());
  used_ = bytes.size();
}

Status FileSink::commit() {
  flush();
  if (failed()) {
    // Dropping the replacement removes the temporary.
    FileReplacement dropped = std::move(file_);
    return err(error_);
  }
  // Reached only with every byte flushed; a failed sync or rename also becomes the stored error.
  Status s = file_.commit();
  if (!s) error_ = s.error();
  return s;
}

}  // namespace kvx
