// Update archives unpacked in-process. Every entry is created below the
// destination folder through descriptors of the folders on its path, with
// O_NOFOLLOW and O_EXCL, so nothing in the archive can reach outside it.
#include "updater/unpack.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "base/safe_write.h"
#include "platform/platform.h"
#include "updater/fd.h"

namespace kvx {

namespace fs = std::filesystem;

namespace {

// Errors raised while unpacking carry this prefix; find_executable's messages do not.
std::string failed(std::string_view why) { return fmt::format("Failed to extract update archive: {}", why); }

// libarchive, with the compression and XML libraries it pulls in, is loaded
// when an update is unpacked, not at start-up (as libcurl is).
struct Archive {
  // Each pointer is filled by load_archive, which fails unless all of them resolve, so a loaded
  // Archive never holds a null one.
  decltype(&archive_read_new) read_new = nullptr;
  decltype(&archive_read_free) read_free = nullptr;
  decltype(&archive_read_support_format_zip) support_zip = nullptr;
  decltype(&archive_read_open_memory) open_memory = nullptr;
  decltype(&archive_read_next_header) next_header = nullptr;
  decltype(&archive_read_data) read_data = nullptr;
  decltype(&archive_error_string) error_string = nullptr;
  decltype(&archive_entry_pathname) pathname = nullptr;
  decltype(&archive_entry_filetype) filetype = nullptr;
  decltype(&archive_entry_hardlink) hardlink = nullptr;
  decltype(&archive_entry_perm) perm = nullptr;

  // The reader's last error, or `otherwise` when it has none.
  std::string error_or(archive* a, std::string_view otherwise) const {
    // A null message from the reader is replaced by `otherwise`; either way the failed() prefix is
    // added.
    const char* e = error_string(a);
    return failed(e ? std::string_view(e) : otherwise);
  }
};

constexpr const char* kArchiveLibrary = "libarchive.so.13";

Result<Archive> load_archive() {
  auto lib = open_library(kArchiveLibrary);
  if (!lib) return err(lib.error());
  Archive a;
  // All eleven functions must be found; one missing makes the whole load fail with a single
  // message naming the library, not the function.
  if (!find_function(*lib, "archive_read_new", a.read_new) || !find_function(*lib, "archive_read_free", a.read_free) ||
      !find_function(*lib, "archive_read_support_format_zip", a.support_zip) ||
      !find_function(*lib, "archive_read_open_memory", a.open_memory) ||
      !find_function(*lib, "archive_read_next_header", a.next_header) ||
      !find_function(*lib, "archive_read_data", a.read_data) ||
      !find_function(*lib, "archive_error_string", a.error_string) ||
      !find_function(*lib, "archive_entry_pathname", a.pathname) ||
      !find_function(*lib, "archive_entry_filetype", a.filetype) ||
      !find_function(*lib, "archive_entry_hardlink", a.hardlink) || !find_function(*lib, "archive_entry_perm", a.perm))
    return err(fmt::format("{} lacks a function the updater calls", kArchiveLibrary));
  return a;
}

// Loaded once, by whichever thread asks first.
const Result<Archive>& loaded_archive() {
  // A function-local static is initialised once even with concurrent callers, and a failed load is
  // kept too, so later unpacks get the same error without retrying.
  static const Result<Archive> loaded = load_archive();
  return loaded;
}

// The steps of an entry's path; fails for an absolute path, a ".." step or a
// name without any step. Empty and "." steps are dropped.
Result<std::vector<std::string>> path_steps(std::string_view name) {
  if (name.empty()) return err(failed("an entry has no name"));
  if (name.front() == '/') return err(failed(fmt::format("entry \"{}\" has an absolute path", name)));
  std::vector<std::string> steps;
  size_t start = 0;
  // The <= lets the text after the last slash be examined as well: "a//./b/" splits into "a", "",
  // ".", "b" and "", of which only "a" and "b" are kept.
  while (start <= name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string_view::npos) end = name.size();
    const std::string_view step = name.substr(start, end - start);
    if (step == "..") return err(failed(fmt::format("entry \"{}\" leaves the archive's folder", name)));
    if (!step.empty() && step != ".") steps.emplace_back(step);
    start = end + 1;
  }
  // A name made only of "." and empty steps, such as "./", ends up here.
  if (steps.empty()) return err(failed(fmt::format("entry \"{}\" has no name", name)));
  return steps;
}

// Opens (creating when missing) the folder `steps` below `root`, never through a link.
Result<Fd> open_folder(int root, std::span<const std::string> steps) {
  // Working on a duplicate leaves the caller's root open when dir is replaced or returned; with no
  // steps the duplicate itself is returned, which is how top-level files get their folder.
  Fd dir(::fcntl(root, F_DUPFD_CLOEXEC, 0));
  for (const std::string& step : steps) {
    // An existing entry is accepted here; the O_DIRECTORY | O_NOFOLLOW open below then refuses it
    // if it is a link or not a folder.
    if (::mkdirat(dir.fd, step.c_str(), 0755) != 0 && errno != EEXIST) return err(failed(os_error_text(errno)));
    Fd next(::openat(dir.fd, step.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (next.fd < 0) return err(failed(fmt::format("\"{}\": {}", step, os_error_text(errno))));
    dir = std::move(next);
  }
  return dir;
}

}  // namespace

Status unpack_zip(std::span<const uint8_t> bytes, const fs::path& dest, const UnpackLimits& limits) {
  std::error_code ec;
  // The destination is created if absent and then held open, so every entry is made relative to
  // this one descriptor.
  fs::create_directories(dest, ec);
  if (ec) return err(failed(os_error_text(ec.value())));
  Fd root(::open(dest.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (root.fd < 0) return err(failed(os_error_text(errno)));

  const Result<Archive>& loaded = loaded_archive();
  if (!loaded) return err(failed(fmt::format("the archive reader could not be set up: {}", loaded.error())));
  const Archive& api = *loaded;
  std::unique_ptr<archive, decltype(&archive_read_free)> a(api.read_new(), api.read_free);
  if (!a) return err(failed("the archive reader could not be set up"));
  api.support_zip(a.get());
  // Only ZIP reading is enabled before the bytes are opened.
  if (api.open_memory(a.get(), bytes.data(), bytes.size()) != ARCHIVE_OK)
    return err(api.error_or(a.get(), "not a ZIP archive"));

  uint64_t entries = 0, total = 0;
  std::vector<char> buffer(1 << 16);
  while (true) {
    archive_entry* entry = nullptr;
    const int r = api.next_header(a.get(), &entry);
    if (r == ARCHIVE_EOF) break;
    // Warnings are tolerated; any other non-OK code stops the unpack with the reader's message.
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN) return err(api.error_or(a.get(), "unreadable entry"));
    // Folder entries count toward max_entries as well as files.
    if (++entries > limits.max_entries)
      return err(failed(fmt::format("the archive holds more than {} entries", limits.max_entries)));
    const char* raw = api.pathname(entry);
    const std::string name = raw ? raw : "";
    auto steps = path_steps(name);
    if (!steps) return err(steps.error());
    const mode_t type = api.filetype(entry);
    // Links are refused whatever their declared type, before the folder and file cases.
    if (api.hardlink(entry) || type == AE_IFLNK)
      return err(failed(fmt::format("entry \"{}\" is a link", name)));
    if (type == AE_IFDIR) {
      if (auto dir = open_folder(root.fd, *steps); !dir) return err(dir.error());
      continue;
    }
    if (type != AE_IFREG) return err(failed(fmt::format("entry \"{}\" is not a file or a folder", name)));

    // Parent folders are made even when the archive lists no entry for them.
    auto dir = open_folder(root.fd, std::span(*steps).first(steps->size() - 1));
    if (!dir) return err(dir.error());
    // Any execute bit makes the file 0755, otherwise 0644, before the process umask applies.
    const mode_t mode = (api.perm(entry) & 0111) ? 0755 : 0644;
    // O_EXCL fails on anything already at that name, including a second entry with the same path,
    // so nothing is overwritten.
    Fd out(::openat(dir->fd, steps->back().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (out.fd < 0) return err(failed(fmt::format("\"{}\": {}", name, os_error_text(errno))));
    while (true) {
      const la_ssize_t n = api.read_data(a.get(), buffer.data(), buffer.size());
      if (n == 0) break;
      if (n < 0) return err(api.error_or(a.get(), "unreadable entry"));
      // The byte count runs across all files and is checked before each write: with max_bytes 100,
      // 90 bytes written and a 20-byte chunk, total becomes 110 and that chunk is never written.
      total += static_cast<uint64_t>(n);
      if (total > limits.max_bytes)
        return err(failed(fmt::format("the archive unpacks to more than {} bytes", limits.max_bytes)));
      int e = 0;
      if (!write_all(out.fd, buffer.data(), static_cast<size_t>(n), e)) return err(failed(os_error_text(e)));
    }
  }
  return Ok{};
}

Result<fs::path> find_executable(const fs::path& folder, std::string_view name) {
  std::vector<fs::path> found;
  std::error_code ec;
  // An iteration error ends the walk quietly, so only what was listed before it is searched.
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    // is_regular_file follows links, so the separate is_symlink test keeps a link to a file from
    // matching.
    if (it->path().filename() == name && it->is_regular_file(ec) && !it->is_symlink(ec)) found.push_back(it->path());
  }
  if (found.empty()) return err(fmt::format("No {} found in update archive", name));
  // Exactly one match is required; a second copy at another depth is an error rather than a
  // choice.
  if (found.size() > 1) return err(fmt::format("More than one {} found in update archive", name));
  return found.front();
}

}  // namespace kvx
