// The install thread's work, step by step.
#include "updater/install.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <span>
#include <system_error>
#include <vector>

#include "base/safe_write.h"
#include "updater/https.h"
#include "updater/signature.h"

extern char** environ;

namespace kvx {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Fixed text: everything that varies comes in as arguments, so no path or
// number is ever read as shell syntax.
const std::string_view APPLY_SCRIPT = R"(#!/bin/sh
# Puts a Kestrova update in place: waits while the program (process $1) runs,
# moves the new executable ($2) over the program's ($3), removes the staging
# folder ($4) and this script, then starts the new program.
pid=$1 new=$2 current=$3 staging=$4
while kill -0 "$pid" 2>/dev/null; do sleep 1; done
chmod 755 -- "$new" && mv -f -- "$new" "$current"
rm -rf -- "$staging"
rm -f -- "$0"
exec "$current" </dev/null >/dev/null 2>&1
)";

namespace {

// A descriptor closed when it goes.
struct Fd {
  int fd = -1;
  explicit Fd(int f = -1) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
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
// standard streams, and does not wait for it.
Status start_script(const fs::path& script, const std::vector<std::string>& args) {
  std::vector<std::string> argv_text{"sh", script.string()};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  for (int fd : {0, 1, 2}) posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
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

}  // namespace

Result<InstallTarget> running_program() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return err(os_error_text(ec.value()));
  return InstallTarget{std::move(exe), ::getpid()};
}

bool is_archive_url(std::string_view url) {
  if (url.size() < 4) return false;
  std::string end(url.substr(url.size() - 4));
  for (char& c : end)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return end == ".zip";
}

Status install_update(const std::string& url, const InstallOptions& o) {
  // 1-2. The program folder, and a fresh staging folder in it.
  const fs::path& current = o.target.executable;
  const fs::path folder = current.parent_path();
  if (folder.empty() || !current.has_filename()) return err("Could not resolve executable directory");
  const fs::path staging = folder / STAGING_FOLDER;
  std::error_code ec;
  fs::remove_all(staging, ec);
  fs::create_directories(staging, ec);
  if (ec) return err(os_error_text(ec.value()));

  // 3-4. The download, streamed into the staging folder.
  const bool archive = is_archive_url(url);
  const fs::path download = staging / (archive ? ARCHIVE_FILE : NEW_EXECUTABLE_FILE);
  Fd file(::open(download.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (file.fd < 0) return err(os_error_text(errno));
  HttpsRequest get{url, 120s, o.max_download, o.ca_file, o.cancel};
  auto got = https_stream(get, [&](std::string_view piece) -> std::optional<std::string> {
    int e = 0;
    if (!write_all(file.fd, piece.data(), piece.size(), e)) return os_error_text(e);
    return std::nullopt;
  });
  if (!got) return err(got.error().in_body ? got.error().text : fmt::format("Download failed: {}", got.error().text));

  // 5. The publisher's signature of exactly these bytes, before anything is
  // unpacked or run.
  HttpsRequest sig_get{url + ".sig", 30s, 4096, o.ca_file, o.cancel};
  auto sig = https_get(sig_get);
  if (!sig) return err(fmt::format("Signature download failed: {}", sig.error().text));
  auto mapped = Mapping::of(file.fd);
  if (!mapped) return err(mapped.error());
  const auto* sig_bytes = reinterpret_cast<const uint8_t*>(sig->data());
  if (Status v = verify_signature(o.public_key, mapped->bytes(), std::span(sig_bytes, sig->size())); !v)
    return err(fmt::format("Update verification failed: {}", v.error()));

  // 6-7. The new executable: unpacked from the verified bytes, or the download itself.
  fs::path fresh = download;
  if (archive) {
    const fs::path unpacked = staging / UNPACK_FOLDER;
    if (Status s = unpack_zip(mapped->bytes(), unpacked, o.unpack); !s) return s;
    auto found = find_executable(unpacked, EXECUTABLE_NAME);
    if (!found) return err(found.error());
    fresh = std::move(*found);
  }
  if (::chmod(fresh.c_str(), 0755) != 0) return err(os_error_text(errno));

  // 8-9. The apply script beside the program, started without waiting.
  const fs::path script = folder / APPLY_SCRIPT_FILE;
  if (Status s = write_file_atomic(script, APPLY_SCRIPT); !s) return s;
  return start_script(script, {std::to_string(o.target.pid), fresh.string(), current.string(), staging.string()});
}

}  // namespace kvx
