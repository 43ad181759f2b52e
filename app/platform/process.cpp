/*
 * Starts child programs with posix_spawn, either waiting for them and capturing their standard
 * output, or leaving them running. Both paths resolve argv[0] through executable, which searches
 * PATH as a shell would, and build the null-terminated pointer array with arg_pointers. Children
 * started without waiting are kept in g_started under g_started_mutex. They are reaped with a
 * non-blocking waitpid on each later start_process call.
 */
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>

#include "base/safe_write.h"
#include "platform/platform.h"

extern char** environ;

namespace kvx {

namespace fs = std::filesystem;

std::optional<fs::path> find_in_path(std::string_view name) {
  if (name.empty()) return std::nullopt;
  const char* env = ::getenv("PATH");
  std::string_view paths = env ? env : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    size_t colon = paths.find(':');
    std::string_view dir = paths.substr(0, colon);
    // An empty PATH entry, as in "/bin::/usr/bin" or a leading colon, stands for the current
    // directory.
    fs::path candidate = fs::path(dir.empty() ? "." : std::string(dir)) / std::string(name);
    std::error_code ec;
    if (fs::is_regular_file(candidate, ec) && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    if (colon == std::string_view::npos) break;
    paths.remove_prefix(colon + 1);
  }
  return std::nullopt;
}

namespace {

// Resolves argv[0] like a shell's command search, without a shell.
Result<fs::path> executable(const std::vector<std::string>& argv) {
  if (argv.empty()) return err(os_error_text(EINVAL));
  // A name containing a slash is used as given, relative to the current directory when not
  // absolute, with no PATH search.
  if (argv[0].find('/') != std::string::npos) return fs::path(argv[0]);
  auto found = find_in_path(argv[0]);
  if (!found) return err(os_error_text(ENOENT));
  return *found;
}

std::vector<char*> arg_pointers(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  // The pointers borrow argv's buffers, so argv must outlive the spawn. The const_cast is needed
  // because posix_spawn takes char* const[].
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  return args;
}

// Children started without waiting, collected once they end.
std::mutex g_started_mutex;
std::vector<pid_t> g_started;

void collect_ended_children() {
  std::erase_if(g_started, [](pid_t pid) {
    int status = 0;
    // waitpid returns the pid for an ended child and -1 when the pid is no longer a child, and
    // both remove it. A return of 0 keeps a running child.
    return ::waitpid(pid, &status, WNOHANG) != 0;  // ended, or not ours any more
  });
}

}  // namespace

Status start_process(const std::vector<std::string>& argv) {
  auto exe = executable(argv);
  if (!exe) return err(exe.error());
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  std::vector<char*> args = arg_pointers(argv);
  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, exe->c_str(), &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  std::lock_guard lock(g_started_mutex);
  collect_ended_children();
  if (rc != 0) return err(os_error_text(rc));
  g_started.push_back(pid);
  return {};
}

Result<ProcessOutput> run_process(const std::vector<std::string>& argv, size_t max_out) {
  auto found = executable(argv);
  if (!found) return err(found.error());
  const fs::path exe = *found;
  int pipefd[2];
  // O_CLOEXEC keeps both pipe ends out of this child and any other. The dup2 file action gives
  // this child the write end as fd 1 without the flag.
  if (::pipe2(pipefd, O_CLOEXEC) != 0) return err(os_error_text(errno));

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipefd[1], 1);

  std::vector<char*> args = arg_pointers(argv);

  pid_t pid = 0;
  int rc = ::posix_spawn(&pid, exe.c_str(), &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipefd[1]);
  if (rc != 0) {
    ::close(pipefd[0]);
    return err(os_error_text(rc));
  }

  ProcessOutput result;
  char buf[4096];
  while (true) {
    ssize_t n = ::read(pipefd[0], buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (n == 0) break;
    // Past the cap the rest is read and dropped, so the child never blocks.
    size_t keep = std::min(static_cast<size_t>(n), max_out - std::min(max_out, result.out.size()));
    result.out.append(buf, keep);
  }
  ::close(pipefd[0]);

  int status = 0;
  // A signal interrupting the wait makes it retry. Any other failure is returned as an error, and
  // the output read so far is discarded.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return err(os_error_text(errno));
  }
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

}  // namespace kvx
