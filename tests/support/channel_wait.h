#pragma once
// Waits for a background job's message the way the program's event loop
// does: woken by the channel's hook when the job sends or its sender goes,
// not by looking again after a time. The limit is generous, for a machine
// loaded to many times its cores.
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "base/channel.h"

namespace kvx::test {

namespace channel_wait_detail {
inline std::mutex mutex;
inline std::condition_variable woken;
inline void wake() {
  { std::lock_guard lock(mutex); }  // a waiter checks, then sleeps, under the lock
  woken.notify_all();
}
}  // namespace channel_wait_detail

// Sets the channels' wake hook for its life.
struct ChannelWakes {
  ChannelWakes() { channel_wake.store(channel_wait_detail::wake); }
  ~ChannelWakes() { channel_wake.store(nullptr); }
  ChannelWakes(const ChannelWakes&) = delete;
  ChannelWakes& operator=(const ChannelWakes&) = delete;
};

// Whether a message (or the sender's end) reached `receiver` within the
// limit; a ChannelWakes must be alive.
template <class T>
bool wait_for_message(const Receiver<T>& receiver, std::chrono::seconds limit = std::chrono::seconds(120)) {
  std::unique_lock lock(channel_wait_detail::mutex);
  return channel_wait_detail::woken.wait_for(lock, limit, [&] { return receiver.state() != Poll::Empty; });
}

}  // namespace kvx::test
