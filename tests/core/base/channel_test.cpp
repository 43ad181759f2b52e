/*
 * Tests a channel that carries at most one message. make_channel gives a sender and a receiver;
 * state() moves from Empty to Message, and once the message is taken, or the sender is dropped
 * unsent, to Closed. A second send, or a send after the receiver is dropped, returns false.
 * channel_wake is a global hook called on each delivery and on each sender's end.
 */
#include "base/channel.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace kvx {
namespace {

TEST(Channel, OneMessageCrossesThreadsAndThenTheChannelIsClosed) {
  auto [tx, rx] = make_channel<std::string>();
  EXPECT_EQ(rx.state(), Poll::Empty);
  EXPECT_FALSE(rx.try_recv());
  std::thread t([tx = std::move(tx)]() mutable { EXPECT_TRUE(tx.send("done")); });
  t.join();
  EXPECT_EQ(rx.state(), Poll::Message);
  EXPECT_EQ(rx.try_recv().value_or(""), "done");
  // The sender died with the thread's lambda, so once its one message is taken the channel reads
  // Closed.
  EXPECT_EQ(rx.state(), Poll::Closed);
  EXPECT_FALSE(rx.try_recv());
}

TEST(Channel, ASenderDroppedWithoutSendingClosesTheChannel) {
  auto ch = make_channel<int>();
  { Sender<int> gone = std::move(ch.sender); }
  EXPECT_EQ(ch.receiver.state(), Poll::Closed);
  EXPECT_FALSE(ch.receiver.try_recv());
}

TEST(Channel, SendingIntoADroppedReceiverOrTwiceIsRefused) {
  auto a = make_channel<int>();
  EXPECT_TRUE(a.sender.send(1));
  // The second send fails although the first message is still unread: each channel takes one
  // message.
  EXPECT_FALSE(a.sender.send(2));
  EXPECT_EQ(a.receiver.try_recv().value_or(0), 1);

  auto b = make_channel<int>();
  { Receiver<int> gone = std::move(b.receiver); }
  EXPECT_FALSE(b.sender.send(3));
}

}  // namespace
}  // namespace kvx

namespace kvx {
namespace {

std::atomic<int> g_wakes{0};

TEST(Channel, TheWakeHookRunsWhenAMessageArrivesOrTheSenderGoes) {
  channel_wake.store([] { ++g_wakes; });
  {
    auto ch = make_channel<int>();
    std::thread([s = std::move(ch.sender)]() mutable { s.send(7); }).join();
    // Two wakes: one for the send, and one when the sender is destroyed with the lambda.
    EXPECT_EQ(g_wakes.load(), 2);  // the message, then the sender's end
    auto died = make_channel<int>();
    { auto gone = std::move(died.sender); }
    EXPECT_EQ(g_wakes.load(), 3);
    EXPECT_EQ(died.receiver.state(), Poll::Closed);
  }
  // The hook is cleared so that later tests do not call into g_wakes.
  channel_wake.store(nullptr);
}

}  // namespace
}  // namespace kvx
