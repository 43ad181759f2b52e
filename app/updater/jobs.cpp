// The updater's owned threads.
#include <fmt/format.h>

#include <system_error>

#include "platform/platform.h"
#include "updater/update_records.h"

namespace kvx {

UpdateJobs& UpdateJobs::operator=(UpdateJobs&& o) noexcept {
  if (this != &o) {
    // The jobs already held are cancelled and joined before being replaced, and self-assignment is
    // skipped so a move onto itself does not end its own threads.
    cancel_and_join();
    jobs_ = std::move(o.jobs_);
  }
  return *this;
}

Status UpdateJobs::start(std::string name, std::function<void(const std::atomic<bool>& cancel)> body) {
  // Finished jobs are dropped first, so the list grows only with threads still running.
  reap();
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  auto done = std::make_shared<std::atomic<bool>>(false);
  try {
    JobThread thread(
        [name = std::move(name), body = std::move(body), cancel, done] {
          set_current_thread_name(name);
          body(*cancel);
          // Set only after the body returns, so reap() removes only threads that have finished
          // their work.
          done->store(true);
        },
        [cancel] { cancel->store(true); });
    jobs_.push_back(Job{cancel, done, std::move(thread)});
  } catch (const std::system_error& e) {
    // A thread that cannot be started comes back as failure text, not as an exception.
    return err(e.code().message());
  }
  return Ok{};
}

void UpdateJobs::reap() {
  std::erase_if(jobs_, [](const Job& j) { return j.done->load(); });  // each joins as it goes
}

void UpdateJobs::cancel_and_join() {
  // All flags first, so the threads wind down together.
  for (Job& j : jobs_) j.cancel->store(true);
  // Clearing destroys every job.
  jobs_.clear();
}

}  // namespace kvx
