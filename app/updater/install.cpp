// The install thread's work, step by step.
#include "updater/install.h"

#include <elf.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <signal.h>
#include <sys/file.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <optional>
#include <span>
#include <system_error>
#include <vector>

#include "base/safe_write.h"
#include "updater/fd.h"
#include "updater/https.h"
#include "updater/signature.h"
#include "updater/version.h"

extern char** environ;

namespace kvx {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Fixed text: everything that varies comes in as arguments, so no path or
// number is ever read as shell syntax. The lock file is open as descriptor 3;
// the lock is let go only after the swap and the clean-up, so no other
// install starts before this one is over. The file is removed while the lock
// is still held, so the name never goes to another install's file.
const std::string_view APPLY_SCRIPT = R"(#!/bin/sh
# Puts a Kestrova update in place: waits while the program (process $1) runs,
# moves the new executable ($2) over the program's ($4) when its SHA-256 is
# still $3, removes the install's folder ($5) with this script in it and the
# lock file ($6), lets go of the lock and starts the program.
pid=$1 new=$2 sum=$3 current=$4 staging=$5 lock=$6
while kill -0 "$pid" 2>/dev/null; do sleep 1; done
actual=$(sha256sum < "$new" 2>/dev/null) || actual=
if [ "${actual%% *}" = "$sum" ]; then mv -f -- "$new" "$current"; fi
rm -rf -- "$staging"
rm -f -- "$lock"
exec 3>&-
exec "$current" </dev/null >/dev/null 2>&1
)";

namespace {

// A file's bytes mapped read-only.
class Mapping {
 public:
  static Result<Mapping> of(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return err(os_error_text(errno));
    Mapping m;
    m.size_ = static_cast<size_t>(st.st_size);
    if (m.size_ == 0) return m;
    void* p = ::mmap(nullptr, m.size_, PROT_READ, MAP_PRIVATE, fd, 0);
    if (p == MAP_FAILED) return err(os_error_text(errno));
    m.data_ = p;
    return m;
  }
  Mapping(Mapping&& o) noexcept : data_(o.data_), size_(o.size_) { o.data_ = nullptr; }
  Mapping& operator=(Mapping&&) = delete;
  ~Mapping() {
    if (data_) ::munmap(data_, size_);
  }
  std::span<const uint8_t> bytes() const { return {static_cast<const uint8_t*>(data_), data_ ? size_ : 0}; }

 private:
  Mapping() = default;
  void* data_ = nullptr;
  size_t size_ = 0;
};

// Starts `/bin/sh script args…` in a session of its own with nothing on its
// standard streams and `lock` as its descriptor 3, and does not wait for it.
Status start_script(const fs::path& script, const std::vector<std::string>& args, int lock) {
  std::vector<std::string> argv_text{"sh", script.string()};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);

  // The copy on descriptor 3 loses close-on-exec; a lock that is descriptor 3
  // already is copied elsewhere first, as dup2 onto itself keeps the flag.
  Fd moved(lock == 3 ? ::fcntl(lock, F_DUPFD_CLOEXEC, 4) : -1);
  if (lock == 3 && moved.fd < 0) return err(os_error_text(errno));

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  for (int fd : {0, 1, 2}) posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, moved.fd >= 0 ? moved.fd : lock, 3);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int s : {SIGHUP, SIGINT, SIGPIPE, SIGTERM, SIGCHLD}) sigaddset(&defaults, s);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, "/bin/sh", &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return err(os_error_text(rc));
  return Ok{};
}

// The start time of a process (field 22 of /proc/<pid>/stat), which tells it
// from a later process given the same id.
std::optional<std::string> process_start(pid_t pid) {
  Fd f(::open(fmt::format("/proc/{}/stat", pid).c_str(), O_RDONLY | O_CLOEXEC));
  if (f.fd < 0) return std::nullopt;
  char buf[1024];
  const ssize_t n = ::read(f.fd, buf, sizeof buf - 1);
  if (n <= 0) return std::nullopt;
  const std::string_view stat(buf, static_cast<size_t>(n));
  // The name (field 2) may hold anything but ends at the last ')'.
  size_t at = stat.rfind(')');
  if (at == std::string_view::npos) return std::nullopt;
  for (int field = 2; field < 22 && at != std::string_view::npos; ++field) at = stat.find(' ', at + 1);
  if (at == std::string_view::npos) return std::nullopt;
  const std::string_view rest = stat.substr(at + 1);
  return std::string(rest.substr(0, rest.find(' ')));
}

// What a lock file says of its holder: "pid start".
std::string holder_record(pid_t window) {
  return fmt::format("{} {}\n", window, process_start(window).value_or("?"));
}

// The window a held lock file names, when that process still runs.
std::optional<pid_t> named_holder(int fd) {
  char buf[64];
  const ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
  if (n <= 0) return std::nullopt;
  const std::string_view record(buf, static_cast<size_t>(n));
  const size_t space = record.find(' '), end = record.find('\n');
  if (space == std::string_view::npos || end == std::string_view::npos || end < space) return std::nullopt;
  pid_t pid = 0;
  if (const auto [p, ec] = std::from_chars(buf, buf + space, pid); ec != std::errc() || p != buf + space)
    return std::nullopt;
  const std::optional<std::string> start = process_start(pid);
  if (pid <= 0 || !start || *start != record.substr(space + 1, end - space - 1)) return std::nullopt;
  return pid;
}

std::string foreign_lock_text(const fs::path& path) {
  return fmt::format("The update lock {} is not a private file of this account; remove it to update",
                     path.string());
}

// Another account's lock may be held by that account's install, running now:
// removing it would let two installs run at once, so nobody is told to.
std::string other_account_lock_text(const fs::path& path) {
  return fmt::format("The update lock {} is another account's, whose install may be running; update once it has "
                     "finished",
                     path.string());
}

// What stands at the lock's name and is not ours to take, told by its kind
// and owner: another account's file, or anything else (a link, a folder, a
// socket, a pipe, a second name of a file).
std::string refused_lock_text(const fs::path& path, const struct stat& st) {
  return S_ISREG(st.st_mode) && st.st_uid != ::geteuid() ? other_account_lock_text(path) : foreign_lock_text(path);
}

// The install lock: the file LOCK_FILE in the program folder, our own, mode
// 0600, opened without following a link, locked with flock. Every install of
// this program, in any process, takes it; a held lock refuses the install.
// Whoever holds it removes the file before letting go; a taker that finds the
// name no longer naming the file it locked (a holder removed it meanwhile)
// starts again.
class InstallLock {
 public:
  static Result<InstallLock> take(const fs::path& folder, pid_t window) {
    const fs::path path = folder / LOCK_FILE;
    for (int attempt = 0; attempt < 16; ++attempt) {
      Fd f(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
      if (f.fd < 0) {
        const int e = errno;
        struct stat there {};
        // Something there that cannot be opened as our lock (a link, a folder,
        // a socket, a file we may not open): named with what it is. Our own
        // file that failed otherwise may be a live lock: only the error, named.
        // Nothing there: the folder refuses it.
        if (::lstat(path.c_str(), &there) != 0) return err(os_error_text(e));
        if (e == EACCES || !S_ISREG(there.st_mode) || there.st_uid != ::geteuid())
          return err(refused_lock_text(path, there));
        return err(fmt::format("The update lock {}: {}", path.string(), os_error_text(e)));
      }
      struct stat st {};
      if (::fstat(f.fd, &st) != 0) return err(os_error_text(errno));
      if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || st.st_nlink != 1)
        return err(refused_lock_text(path, st));
      if ((st.st_mode & 07777) != 0600 && ::fchmod(f.fd, 0600) != 0) return err(os_error_text(errno));
      if (::flock(f.fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK) return err(os_error_text(errno));
        return err(install_busy_text(named_holder(f.fd)));
      }
      struct stat now {};
      if (::lstat(path.c_str(), &now) != 0 || now.st_dev != st.st_dev || now.st_ino != st.st_ino) continue;
      // The holder's name is a help for a refused install, not part of the
      // lock: a failure to write it leaves the lock as good.
      const std::string record = holder_record(window);
      [[maybe_unused]] const bool named =
          ::ftruncate(f.fd, 0) == 0 && ::pwrite(f.fd, record.data(), record.size(), 0) >= 0;
      return InstallLock(std::move(f), path);
    }
    return err(std::string(INSTALL_BUSY_TEXT));
  }
  InstallLock(InstallLock&& o) noexcept : fd_(std::move(o.fd_)), path_(std::move(o.path_)) { o.path_.clear(); }
  InstallLock& operator=(InstallLock&&) = delete;
  ~InstallLock() {
    if (!path_.empty()) ::unlink(path_.c_str());  // before the descriptor closes and lets go
  }
  int fd() const { return fd_.fd; }
  const fs::path& path() const { return path_; }
  // The apply script holds the lock from here, and removes the file.
  void hand_over() { path_.clear(); }

 private:
  InstallLock(Fd fd, fs::path path) : fd_(std::move(fd)), path_(std::move(path)) {}
  Fd fd_;
  fs::path path_;
};

// The file at the program's path is still the one this window runs, so what
// is installed is this window's version. Another window's update moves a new
// file over it; the version installed then is that update's, which this
// window does not know.
Status still_the_program(const InstallTarget& t) {
  struct stat st {};
  if (::lstat(t.executable.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_dev != t.device ||
      st.st_ino != t.inode)
    return err(std::string(PROGRAM_REPLACED_TEXT));
  return Ok{};
}

// Folders that installs killed on their way left behind. Only called under
// the lock, so none of them belongs to a running install.
Status remove_old_staging(const fs::path& folder) {
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name != STAGING_FOLDER && !name.starts_with(std::string(STAGING_FOLDER) + ".")) continue;
    std::error_code kind;
    if (!it->is_directory(kind) || it->is_symlink(kind)) continue;
    std::error_code removed;
    fs::remove_all(it->path(), removed);
    if (removed)
      return err(fmt::format("Could not remove the old staging folder {}: {}", it->path().string(),
                             os_error_text(removed.value())));
  }
  if (ec) return err(os_error_text(ec.value()));
  return Ok{};
}

// The install's own folder: created 0700 whatever the umask, with a name no
// other folder has; removed with everything in it unless the apply script
// took it over.
class Staging {
 public:
  static Result<Staging> create(const fs::path& folder) {
    std::string name = (folder / STAGING_FOLDER).string() + ".XXXXXX";
    if (!::mkdtemp(name.data())) return err(os_error_text(errno));
    Staging s(name);
    if (::chmod(name.c_str(), 0700) != 0) return err(os_error_text(errno));
    return s;
  }
  Staging(Staging&& o) noexcept : path_(std::move(o.path_)) { o.path_.clear(); }
  Staging& operator=(Staging&&) = delete;
  ~Staging() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }
  void hand_over() { path_.clear(); }

 private:
  explicit Staging(fs::path p) : path_(std::move(p)) {}
  fs::path path_;
};

// A new file in the install's folder, readable and writable by us alone.
Result<Fd> create_private_file(const fs::path& path) {
  Fd f(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (f.fd < 0) return err(os_error_text(errno));
  if (::fchmod(f.fd, 0600) != 0) return err(os_error_text(errno));
  return f;
}

std::string verification_failed(std::string_view why) { return fmt::format("Update verification failed: {}", why); }

#if defined(__x86_64__)
constexpr uint16_t NATIVE_MACHINE = EM_X86_64;
#elif defined(__aarch64__)
constexpr uint16_t NATIVE_MACHINE = EM_AARCH64;
#elif defined(__i386__)
constexpr uint16_t NATIVE_MACHINE = EM_386;
#elif defined(__arm__)
constexpr uint16_t NATIVE_MACHINE = EM_ARM;
#elif defined(__riscv)
constexpr uint16_t NATIVE_MACHINE = EM_RISCV;
#elif defined(__powerpc64__)
constexpr uint16_t NATIVE_MACHINE = EM_PPC64;
#elif defined(__s390x__)
constexpr uint16_t NATIVE_MACHINE = EM_S390;
#else
#error "the machine of this build is not known to the updater"
#endif

}  // namespace

std::string install_busy_text(std::optional<pid_t> window) {
  if (!window) return std::string(INSTALL_BUSY_TEXT);
  return fmt::format("{}; it is put in place when the Kestrova window that started it (process {}) closes",
                     INSTALL_BUSY_TEXT, *window);
}

Result<InstallTarget> program_file(const fs::path& path, pid_t pid) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return err(os_error_text(errno));
  return InstallTarget{path, pid, st.st_dev, st.st_ino};
}

Result<InstallTarget> running_program() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return err(os_error_text(ec.value()));
  struct stat running {};
  if (::stat("/proc/self/exe", &running) != 0) return err(os_error_text(errno));
  auto file = program_file(exe, ::getpid());
  if (!file || file->device != running.st_dev || file->inode != running.st_ino)
    return err(std::string(PROGRAM_REPLACED_TEXT));
  return file;
}

DownloadKind download_kind(std::span<const uint8_t> head) {
  auto starts = [&](std::string_view magic) {
    return head.size() >= magic.size() && std::memcmp(head.data(), magic.data(), magic.size()) == 0;
  };
  if (starts("PK\x03\x04") || starts("PK\x05\x06")) return DownloadKind::Archive;
  if (starts("\x7f" "ELF")) return DownloadKind::Executable;
  return DownloadKind::Other;
}

bool is_native_executable(std::span<const uint8_t> head) {
  if (download_kind(head) != DownloadKind::Executable || head.size() < EI_NIDENT + 4) return false;
  const bool little = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;
  if (head[EI_CLASS] != (sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32)) return false;
  if (head[EI_DATA] != (little ? ELFDATA2LSB : ELFDATA2MSB)) return false;
  if (head[EI_VERSION] != EV_CURRENT) return false;
  // e_type and e_machine follow the identification, in the file's byte order.
  auto half = [&](size_t at) {
    return static_cast<uint16_t>(little ? head[at] | head[at + 1] << 8 : head[at] << 8 | head[at + 1]);
  };
  const uint16_t type = half(EI_NIDENT), machine = half(EI_NIDENT + 2);
  return (type == ET_EXEC || type == ET_DYN) && machine == NATIVE_MACHINE;
}

Status install_update(const std::string& version, const std::string& url, const InstallOptions& o) {
  // 1. The program folder; what is offered must be newer and namable in a
  // signed statement, which is known before anything is fetched.
  const fs::path& current = o.target.executable;
  const fs::path folder = current.parent_path();
  if (folder.empty() || !current.has_filename()) return err("Could not resolve executable directory");
  if (!is_newer_than_current(version))
    return err(verification_failed(fmt::format("version {} is not newer than this version ({})", version,
                                               CURRENT_VERSION)));
  const std::string file_name = download_file_name(url);
  if (auto s = update_statement(version, file_name, Sha256{}); !s) return err(verification_failed(s.error()));

  // 2. The lock, the program still the one running, then a private folder of
  // our own beside it.
  auto lock = InstallLock::take(folder, o.target.pid);
  if (!lock) return err(lock.error());
  if (Status s = still_the_program(o.target); !s) return s;
  if (Status s = remove_old_staging(folder); !s) return s;
  auto staging = Staging::create(folder);
  if (!staging) return err(staging.error());

  // 3-4. The download, streamed into that folder.
  const fs::path download = staging->path() / DOWNLOAD_FILE;
  auto file = create_private_file(download);
  if (!file) return err(file.error());
  HttpsRequest get{url, 120s, o.max_download, o.ca_file, o.cancel};
  auto got = https_stream(get, [&](std::string_view piece) -> std::optional<std::string> {
    int e = 0;
    if (!write_all(file->fd, piece.data(), piece.size(), e)) return os_error_text(e);
    return std::nullopt;
  });
  if (!got) return err(got.error().in_body ? got.error().text : fmt::format("Download failed: {}", got.error().text));

  // 5. The publisher's signature of the statement of this version, this file
  // name and exactly these bytes, before anything is unpacked or run.
  HttpsRequest sig_get{url + ".sig", 30s, 4096, o.ca_file, o.cancel};
  auto sig = https_get(sig_get);
  if (!sig) return err(fmt::format("Signature download failed: {}", sig.error().text));
  auto mapped = Mapping::of(file->fd);
  if (!mapped) return err(mapped.error());
  const Sha256 digest = sha256(mapped->bytes());
  auto statement = update_statement(version, file_name, digest);
  if (!statement) return err(verification_failed(statement.error()));
  const auto* sig_bytes = reinterpret_cast<const uint8_t*>(sig->data());
  const auto* text = reinterpret_cast<const uint8_t*>(statement->data());
  if (Status v = verify_signature(o.public_key, std::span(text, statement->size()), std::span(sig_bytes, sig->size()));
      !v)
    return err(verification_failed(v.error()));

  // 6-7. The new executable, by what the bytes are: unpacked from an archive,
  // or the download itself; a program for this machine either way.
  fs::path fresh = staging->path() / NEW_EXECUTABLE_FILE;
  switch (download_kind(mapped->bytes())) {
    case DownloadKind::Archive: {
      const fs::path unpacked = staging->path() / UNPACK_FOLDER;
      if (Status s = unpack_zip(mapped->bytes(), unpacked, o.unpack); !s) return s;
      auto found = find_executable(unpacked, EXECUTABLE_NAME);
      if (!found) return err(found.error());
      fresh = std::move(*found);
      break;
    }
    case DownloadKind::Executable:
      if (::rename(download.c_str(), fresh.c_str()) != 0) return err(os_error_text(errno));
      break;
    case DownloadKind::Other:
      return err(verification_failed("the download is neither a ZIP archive nor a program"));
  }
  Fd exe(::open(fresh.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (exe.fd < 0) return err(os_error_text(errno));
  auto program = Mapping::of(exe.fd);
  if (!program) return err(program.error());
  if (!is_native_executable(program->bytes()))
    return err(verification_failed(fmt::format("{} is not a program for this machine", fresh.filename().string())));
  if (::fchmod(exe.fd, 0755) != 0) return err(os_error_text(errno));
  const std::string fresh_sum = hex(sha256(program->bytes()));

  // 8-9. The apply script in the install's folder, started without waiting;
  // from here it owns the folder and the lock.
  const fs::path script = staging->path() / APPLY_SCRIPT_FILE;
  auto script_file = create_private_file(script);
  if (!script_file) return err(script_file.error());
  int e = 0;
  if (!write_all(script_file->fd, APPLY_SCRIPT.data(), APPLY_SCRIPT.size(), e)) return err(os_error_text(e));
  if (Status s = start_script(script,
                              {std::to_string(o.target.pid), fresh.string(), fresh_sum, current.string(),
                               staging->path().string(), lock->path().string()},
                              lock->fd());
      !s)
    return s;
  staging->hand_over();
  lock->hand_over();
  return Ok{};
}

}  // namespace kvx
