#include "base/safe_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fmt/format.h>

namespace kvx {

std::string os_error_text(int err) {
  return fmt::format("{} (os error {})", std::strerror(err), err);
}

std::filesystem::path temp_path_for(const std::filesystem::path& target) {
  std::filesystem::path t = target;
  t += ".tmp";
  return t;
}

namespace {

Status fail(int e) { return err(os_error_text(e)); }

// Closes the descriptor on every way out.
struct FdGuard {
  int fd;
  ~FdGuard() {
    if (fd >= 0) ::close(fd);
  }
};

ssize_t read_some(int fd, char* p, size_t n) {
  for (;;) {
    ssize_t r = ::read(fd, p, n);
    if (r >= 0 || errno != EINTR) return r;
  }
}

}  // namespace

bool write_all(int fd, const char* p, size_t left, int& err) {
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      return false;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

Status write_file_atomic(const std::filesystem::path& target, std::string_view bytes,
                         const std::filesystem::path& tmp) {
  auto opened = open_fresh_temp(tmp);
  if (!opened) return err(opened.error());
  int fd = *opened;
  int e = 0;
  if (!write_all(fd, bytes.data(), bytes.size(), e) || ::fsync(fd) != 0) {
    if (e == 0) e = errno;
    ::close(fd);
    return fail(e);
  }
  if (::close(fd) != 0) return fail(errno);
  if (::rename(tmp.c_str(), target.c_str()) != 0) return fail(errno);
  sync_parent_dir(target);
  return {};
}

Result<int> open_fresh_temp(const std::filesystem::path& tmp) {
  if (::unlink(tmp.c_str()) != 0 && errno != ENOENT) return err(os_error_text(errno));
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return err(os_error_text(errno));
  return fd;
}

void sync_parent_dir(const std::filesystem::path& target) {
  std::filesystem::path dir = target.parent_path();
  if (dir.empty()) dir = ".";
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
}

Result<std::string> read_file(const std::filesystem::path& path, uint64_t max_bytes) {
  FdGuard f{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
  if (f.fd < 0) return err(os_error_text(errno));
  struct stat st {};
  if (::fstat(f.fd, &st) != 0) return err(os_error_text(errno));
  if (S_ISDIR(st.st_mode)) return err(os_error_text(EISDIR));
  // FIFOs and devices could block or never end.
  if (!S_ISREG(st.st_mode)) return err(os_error_text(EINVAL));
  if (static_cast<uint64_t>(st.st_size) > max_bytes) return err(os_error_text(EFBIG));
  std::string out(static_cast<size_t>(st.st_size), '\0');
  size_t got = 0;
  while (got < out.size()) {
    ssize_t n = read_some(f.fd, out.data() + got, out.size() - got);
    if (n < 0) return err(os_error_text(errno));
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  out.resize(got);
  // The file may have grown since fstat, or report no size at all (as files
  // under /proc do): read on in small steps, failing once the cap is passed.
  // At the usual end of file this is one read and no copy of the contents.
  for (;;) {
    char more[16384];
    ssize_t n = read_some(f.fd, more, sizeof more);
    if (n < 0) return err(os_error_text(errno));
    if (n == 0) break;
    if (out.size() + static_cast<size_t>(n) > max_bytes) return err(os_error_text(EFBIG));
    out.append(more, static_cast<size_t>(n));
  }
  return out;
}

}  // namespace kvx
