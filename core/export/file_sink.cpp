#include "export/file_sink.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/safe_write.h"

namespace kvx {

namespace {
constexpr size_t BUFFER_BYTES = 1 << 16;

}  // namespace

Result<FileSink> FileSink::create(const std::filesystem::path& target) {
  std::filesystem::path tmp = temp_path_for(target);
  auto fd = open_fresh_temp(tmp);
  if (!fd) return err(fd.error());
  return FileSink(*fd, target, tmp);
}

FileSink::FileSink(int fd, std::filesystem::path target, std::filesystem::path tmp)
    : fd_(fd), target_(std::move(target)), tmp_(std::move(tmp)), buf_(BUFFER_BYTES) {}

FileSink::FileSink(FileSink&& o) noexcept
    : fd_(o.fd_), target_(std::move(o.target_)), tmp_(std::move(o.tmp_)), buf_(std::move(o.buf_)), used_(o.used_),
      error_(std::move(o.error_)) {
  o.fd_ = -1;
  o.used_ = 0;
}

FileSink::~FileSink() { discard(); }

void FileSink::discard() {
  if (fd_ < 0) return;
  ::close(fd_);
  fd_ = -1;
  ::unlink(tmp_.c_str());
}

void FileSink::flush() {
  if (used_ == 0 || failed()) return;
  int e = 0;
  if (!write_all(fd_, buf_.data(), used_, e)) error_ = os_error_text(e);
  used_ = 0;
}

void FileSink::write(std::string_view bytes) {
  if (failed() || fd_ < 0) return;
  if (used_ + bytes.size() <= buf_.size()) {
    std::memcpy(buf_.data() + used_, bytes.data(), bytes.size());
    used_ += bytes.size();
    return;
  }
  flush();
  if (failed()) return;
  if (bytes.size() >= buf_.size()) {
    int e = 0;
    if (!write_all(fd_, bytes.data(), bytes.size(), e)) error_ = os_error_text(e);
    return;
  }
  std::memcpy(buf_.data(), bytes.data(), bytes.size());
  used_ = bytes.size();
}

Status FileSink::commit() {
  if (fd_ < 0) return err(std::string(failed() ? error_ : os_error_text(EBADF)));
  flush();
  if (!failed() && ::fsync(fd_) != 0) error_ = os_error_text(errno);
  if (failed()) {
    discard();
    return err(error_);
  }
  int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) {
    error_ = os_error_text(errno);
    ::unlink(tmp_.c_str());
    return err(error_);
  }
  if (::rename(tmp_.c_str(), target_.c_str()) != 0) {
    error_ = os_error_text(errno);
    ::unlink(tmp_.c_str());
    return err(error_);
  }
  sync_parent_dir(target_);
  return {};
}

}  // namespace kvx
