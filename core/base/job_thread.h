#pragma once
// A background thread the application owns. It is never detached: dropping the
// handle first runs its stop function (raise the job's cancel flags) and then
// joins, so a job never outlives what it was started for and the program
// cannot end in the middle of one.
#include <functional>
#include <thread>
#include <utility>

namespace kvx {

class JobThread {
 public:
  JobThread() = default;
  // Runs body on a new thread; stop is called (on the owner's thread) just
  // before the join. Throws std::system_error when no thread can be started.
  template <class Body>
  JobThread(Body&& body, std::function<void()> stop)
      : stop_(std::move(stop)), thread_(std::forward<Body>(body)) {}

  JobThread(JobThread&& o) noexcept : stop_(std::move(o.stop_)), thread_(std::move(o.thread_)) {}
  JobThread& operator=(JobThread&& o) noexcept {
    if (this != &o) {
      stop_and_join();
      stop_ = std::move(o.stop_);
      thread_ = std::move(o.thread_);
    }
    return *this;
  }
  JobThread(const JobThread&) = delete;
  JobThread& operator=(const JobThread&) = delete;
  ~JobThread() { stop_and_join(); }

  bool joinable() const { return thread_.joinable(); }

  void stop_and_join() {
    if (!thread_.joinable()) return;
    if (stop_) stop_();
    thread_.join();
  }

 private:
  std::function<void()> stop_;
  std::thread thread_;
};

}  // namespace kvx
