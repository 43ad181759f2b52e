#pragma once
// The updater's records: the update server's manifest, the one message of an
// update thread, and the state the application keeps between them, with the
// threads it owns.
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/channel.h"
#include "base/job_thread.h"
#include "base/result.h"

namespace kvx {

// One release in the devlog.
struct DevlogEntry {
  std::string version;
  std::string date;
  std::vector<std::string> notes;
  size_t more_notes = 0;  // notes the server sent beyond those kept (manifest.h)
};

// The update server's answer.
struct UpdateManifest {
  std::string version;
  std::string date;
  std::string download_url;
  std::vector<DevlogEntry> devlog;
  size_t more_entries = 0;  // devlog entries the server sent beyond those kept (manifest.h)
};

// The one message of an update thread.
namespace update_message {
struct Checked { UpdateManifest manifest; };
struct CheckFailed { std::string text; };
struct Installed { std::optional<std::string> error; };  // none: success
}  // namespace update_message

struct UpdateMessage {
  using Checked = update_message::Checked;
  using CheckFailed = update_message::CheckFailed;
  using Installed = update_message::Installed;
  std::variant<Checked, CheckFailed, Installed> v;
};

// The updater's threads. Each stays owned here after its answer was taken;
// finished ones are joined on the next start, and the owner's end (the
// program's exit) raises every cancel flag and joins them all, so no thread
// outlives the application.
class UpdateJobs {
 public:
  UpdateJobs() = default;
  UpdateJobs(UpdateJobs&&) noexcept = default;
  UpdateJobs& operator=(UpdateJobs&& o) noexcept;
  ~UpdateJobs() { cancel_and_join(); }

  // Runs body on a new thread with the given name; the body watches the flag
  // and stops early when it rises. Fails with the system's text when no thread
  // can be started.
  Status start(std::string name, std::function<void(const std::atomic<bool>& cancel)> body);
  // Joins the threads that have ended.
  void reap();
  // Raises every cancel flag, then waits for every thread.
  void cancel_and_join();
  // Threads started and not yet joined.
  size_t size() const { return jobs_.size(); }

 private:
  struct Job {
    std::shared_ptr<std::atomic<bool>> cancel;
    std::shared_ptr<std::atomic<bool>> done;
    JobThread thread;
  };
  std::vector<Job> jobs_;
};

// The program an install replaces: its executable's path as it was when the
// program started, that file's identity (device and inode), and the process
// id of the program, which the apply script waits for.
struct InstallTarget {
  std::filesystem::path executable;
  pid_t pid = 0;
  dev_t device = 0;
  ino_t inode = 0;
};

// Where the updater fetches from and what it replaces.
struct UpdaterConfig {
  std::optional<std::filesystem::path> ca_file;  // certificates trusted instead of the system's
  // The update check's one limit for the whole exchange, from name lookup to
  // the body's last byte.
  std::chrono::milliseconds check_time_limit{6000};
  // The running program as the window found it at start (install.h:
  // running_program), or why it could not be found.
  Result<InstallTarget> install_target = err(std::string("the running program was not looked up"));
};

struct UpdaterState {
  std::optional<Receiver<UpdateMessage>> receiver;
  std::optional<UpdateManifest> manifest;
  std::optional<std::string> last_error;
  bool checking = false;
  bool installing = false;
  // An update was installed and waits for the program to end: no second install.
  bool installed = false;
  UpdaterConfig config;
  UpdateJobs jobs;
};

}  // namespace kvx
