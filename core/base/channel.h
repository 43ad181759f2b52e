#pragma once
// A channel for the one message of a background job. The job thread owns the
// sending end and sends once; the main thread polls the receiving end once per
// frame without waiting. A sender that is dropped without sending (the job
// died) closes the channel, so the receiver can report a failure instead of
// waiting forever.
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace kvx {

// Called on the sending thread after a message is delivered or a sender goes
// away; the interface sets it to wake its event loop, so that a job's result
// is taken at once even while the program sleeps waiting for input.
using ChannelWake = void (*)();
inline std::atomic<ChannelWake> channel_wake{nullptr};

namespace channel_detail {
inline void wake() {
  if (ChannelWake w = channel_wake.load()) w();
}

template <class T>
struct Shared {
  std::mutex mutex;
  std::optional<T> message;
  bool sender_gone = false;
  bool receiver_gone = false;
};
}  // namespace channel_detail

template <class T>
class Sender {
 public:
  Sender() = default;
  explicit Sender(std::shared_ptr<channel_detail::Shared<T>> s) : s_(std::move(s)) {}
  Sender(Sender&&) noexcept = default;
  Sender& operator=(Sender&& o) noexcept {
    if (this != &o) {
      close();
      s_ = std::move(o.s_);
    }
    return *this;
  }
  Sender(const Sender&) = delete;
  Sender& operator=(const Sender&) = delete;
  ~Sender() { close(); }

  // Delivers the message; answers false (and drops it) when the receiving end
  // is gone or a message was already sent.
  bool send(T message) {
    if (!s_) return false;
    {
      std::lock_guard lock(s_->mutex);
      if (s_->receiver_gone || s_->message || s_->sender_gone) return false;
      s_->message.emplace(std::move(message));
    }
    channel_detail::wake();
    return true;
  }

 private:
  void close() {
    if (!s_) return;
    {
      std::lock_guard lock(s_->mutex);
      s_->sender_gone = true;
    }
    channel_detail::wake();
  }
  std::shared_ptr<channel_detail::Shared<T>> s_;
};

// What a poll finds.
enum class Poll { Empty, Message, Closed };

template <class T>
class Receiver {
 public:
  Receiver() = default;
  explicit Receiver(std::shared_ptr<channel_detail::Shared<T>> s) : s_(std::move(s)) {}
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& o) noexcept {
    if (this != &o) {
      close();
      s_ = std::move(o.s_);
    }
    return *this;
  }
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  ~Receiver() { close(); }

  // Takes the message when there is one; never waits.
  std::optional<T> try_recv() {
    if (!s_) return std::nullopt;
    std::lock_guard lock(s_->mutex);
    std::optional<T> out = std::move(s_->message);
    s_->message.reset();
    return out;
  }

  // Empty: nothing yet and the sender is alive; Message: a message waits;
  // Closed: the sender is gone and nothing will ever arrive.
  Poll state() const {
    if (!s_) return Poll::Closed;
    std::lock_guard lock(s_->mutex);
    if (s_->message) return Poll::Message;
    return s_->sender_gone ? Poll::Closed : Poll::Empty;
  }

 private:
  void close() {
    if (!s_) return;
    std::lock_guard lock(s_->mutex);
    s_->receiver_gone = true;
  }
  std::shared_ptr<channel_detail::Shared<T>> s_;
};

template <class T>
struct Channel {
  Sender<T> sender;
  Receiver<T> receiver;
};

template <class T>
Channel<T> make_channel() {
  auto s = std::make_shared<channel_detail::Shared<T>>();
  return Channel<T>{Sender<T>(s), Receiver<T>(s)};
}

}  // namespace kvx
