// The install thread's work, step by step.
#include "updater/install.h"

#include <elf.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/file.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <span>
#include <system_error>
#include <vector>

#include "base/safe_write.h"
#include "updater/https.h"
#include "updater/signature.h"
#include "updater/version.h"

extern char** environ;

namespace kvx {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Fixed text: everything that varies comes in as arguments, so no path or
// number is ever read as shell syntax. The lock on the program folder is
// descriptor 3; it is let go only after the swap and the clean-up, so no
// other install starts before this one is over.
const std::string_view APPLY_SCRIPT = R"(#!/bin/sh
# Puts a Kestrova update in place: waits while the program (process $1) runs,
# moves the new executable ($2) over the program's ($4) when its SHA-256 is
# still $3, removes the install's folder ($5) with this script in it, lets go
# of the program folder's lock and starts the program.
pid=$1 new=$2 sum=$3 current=$4 staging=$5
while kill -0 "$pid" 2>/dev/null; do sleep 1; done
actual=$(sha256sum < "$new" 2>/dev/null) || actual=
if [ "${actual%% *}" = "$sum" ]; then mv -f -- "$new" "$current"; fi
rm -rf -- "$staging"
exec 3>&-
exec "$current" </dev/null >/dev/null 2>&1
)";

namespace {

// A descriptor closed when it goes.
struct Fd {
  int fd = -1;
  explicit Fd(int f = -1) : fd(f) {}
  Fd(Fd&& o) noexcept : fd(o.fd) { o.fd = -1; }
  Fd& operator=(Fd&&) = delete;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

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

// The exclusive lock on the program folder: a lock on the folder itself, so
// nothing is added to it. Every install of this program, in any process,
// takes it; a held lock refuses the install.
Result<Fd> lock_program_folder(const fs::path& folder) {
  Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.fd < 0) return err(os_error_text(errno));
  if (::flock(dir.fd, LOCK_EX | LOCK_NB) != 0)
    return err(errno == EWOULDBLOCK ? std::string(INSTALL_BUSY_TEXT) : os_error_text(errno));
  return dir;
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

Result<InstallTarget> running_program() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return err(os_error_text(ec.value()));
  return InstallTarget{std::move(exe), ::getpid()};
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

  // 2. The folder's lock, then a private folder of our own in it.
  auto lock = lock_program_folder(folder);
  if (!lock) return err(lock.error());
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
                               staging->path().string()},
                              lock->fd);
      !s)
    return s;
  staging->hand_over();
  return Ok{};
}

}  // namespace kvx
