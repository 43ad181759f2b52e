#include "base/safe_write.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fmt/format.h>

namespace kvx {

std::string os_error_text(int err) {
  return fmt::format("{} (os error {})", std::strerror(err), err);
}

namespace {

constexpr int kMaxLinks = 40;
constexpr int kNameTries = 100;
// Room left in a file name (255 bytes) for what the temporary's name adds.
constexpr size_t kKeptNameBytes = 200;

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

uint64_t random_u64() {
  uint64_t v = 0;
  if (::getrandom(&v, sizeof v, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof v)) return v;
  static std::atomic<uint64_t> counter{0};
  return (static_cast<uint64_t>(::getpid()) << 32) ^ ++counter ^
         static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
}

// ".<name>.<16 hex digits>.tmp" in the target's folder: hidden, and random, so
// that it names no file a user keeps.
std::filesystem::path temp_name(const std::filesystem::path& target) {
  std::string name = target.filename().native();
  if (name.size() > kKeptNameBytes) name.resize(kKeptNameBytes);
  return target.parent_path() / fmt::format(".{}.{:016x}.tmp", name, random_u64());
}

// Makes a finished rename durable; failures change nothing.
void sync_parent_dir(const std::filesystem::path& target) {
  std::filesystem::path dir = target.parent_path();
  if (dir.empty()) dir = ".";
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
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

Result<std::filesystem::path> resolve_write_target(const std::filesystem::path& path) {
  std::filesystem::path p = path;
  for (int hops = 0; hops <= kMaxLinks; ++hops) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
    std::string link(static_cast<size_t>(st.st_size > 0 ? st.st_size + 1 : 256), '\0');
    for (;;) {
      ssize_t n = ::readlink(p.c_str(), link.data(), link.size());
      if (n < 0) return err(os_error_text(errno));
      if (static_cast<size_t>(n) < link.size()) {
        link.resize(static_cast<size_t>(n));
        break;
      }
      link.resize(link.size() * 2);
    }
    std::filesystem::path next(link);
    p = next.is_absolute() ? next : p.parent_path() / next;
  }
  return err(os_error_text(ELOOP));
}

Result<FileReplacement> FileReplacement::open(const std::filesystem::path& path) {
  auto target = resolve_write_target(path);
  if (!target) return err(target.error());
  // The replaced file's permission bits go to the new file; a new file gets
  // the usual ones (0666 less the umask).
  struct stat st {};
  const bool keep_mode = ::stat(target->c_str(), &st) == 0 && S_ISREG(st.st_mode);
  for (int i = 0; i < kNameTries; ++i) {
    std::filesystem::path tmp = temp_name(*target);
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return err(os_error_text(errno));
    }
    FileReplacement r(fd, std::move(*target), std::move(tmp));
    // Best effort, as editors do: some file systems keep no permission bits.
    if (keep_mode) (void)::fchmod(fd, st.st_mode & 07777);
    return r;
  }
  return err(os_error_text(EEXIST));
}

FileReplacement::FileReplacement(int fd, std::filesystem::path target, std::filesystem::path tmp)
    : fd_(fd), target_(std::move(target)), tmp_(std::move(tmp)) {}

FileReplacement::FileReplacement(FileReplacement&& o) noexcept
    : fd_(o.fd_), target_(std::move(o.target_)), tmp_(std::move(o.tmp_)) {
  o.fd_ = -1;
  o.tmp_.clear();
}

FileReplacement::~FileReplacement() { discard(); }

void FileReplacement::discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!tmp_.empty()) ::unlink(tmp_.c_str());
  tmp_.clear();
}

Status FileReplacement::commit() {
  if (fd_ < 0) return fail(EBADF);
  if (::fsync(fd_) != 0) {
    int e = errno;
    discard();
    return fail(e);
  }
  int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0 || ::rename(tmp_.c_str(), target_.c_str()) != 0) {
    int e = errno;
    discard();
    return fail(e);
  }
  tmp_.clear();  // it is the target now
  sync_parent_dir(target_);
  return {};
}

Status write_file_atomic(const std::filesystem::path& target, std::string_view bytes) {
  auto file = FileReplacement::open(target);
  if (!file) return err(file.error());
  int e = 0;
  if (!write_all(file->fd(), bytes.data(), bytes.size(), e)) return fail(e);
  return file->commit();
}

void ignore_file_size_signal() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGXFSZ, &ignore, nullptr);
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
