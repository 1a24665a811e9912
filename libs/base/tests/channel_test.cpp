/*
 * Drives unbounded and bounded channels through delivery, timeout, a full queue and the loss of
 * either end. Where a test needs a thread blocked inside a channel call, that thread stores its id
 * in an atomic just before the call. The other side polls sleeps_soon until the kernel shows the
 * thread asleep, then sends, receives or drops its end. The wake-up is thus tested on a real
 * waiter, not on one assumed to wait after a fixed delay.
 */
#include "base/channel.h"

#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;

namespace {

// The kernel's thread id, which names the thread's folder under /proc/self/task; std::thread::id
// is not specified to be that number.
pid_t this_thread_id() {
    return static_cast<pid_t>(::syscall(SYS_gettid));
}

// Waits, ten seconds at most, until thread `tid` of this process sleeps in
// the kernel. Called once the thread has said it is about to send or
// receive, whose waits are its only sleeps from there on.
bool sleeps_soon(const std::atomic<pid_t>& tid) {
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < until) {
        // Zero means the thread has not stored its id yet, so keep polling.
        if (tid != 0) {
            // "TID (NAME) STATE ...": the state follows the name's last ')'.
            const std::string stat =
                test_support::read_file("/proc/self/task/" + std::to_string(tid) + "/stat");
            const std::size_t close = stat.rfind(')');
            // The state letter stands two places after the bracket, past one space; the size check
            // covers a stat text that came back empty or cut short.
            if (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'S') {
                return true;
            }
        }
        std::this_thread::sleep_for(1ms);
    }
    return false;
}

TEST(Channel, DeliversInOrderFromManyProducersAndEndsWhenAllAreGone) {
    auto [tx, rx] = base::make_channel<int>();
    std::vector<std::thread> producers;
    for (int p = 0; p < 4; ++p) {
        // Each producer owns a copy of the sender, released when its thread's closure is
        // destroyed.
        producers.emplace_back([p, tx = tx] {
            for (int i = 0; i < 1000; ++i) {
                ASSERT_TRUE(tx.send(p * 1000 + i));
            }
        });
    }
    // While this sender lived, the channel would stay open and the recv loop below would wait
    // forever after the last value.
    tx = base::Sender<int>(); // drop the original
    std::vector<int> last(4, -1);
    int count = 0;
    while (auto v = rx.recv()) {
        // A value carries its producer and sequence number: 2005 is number 5 from producer 2.
        // Order is checked per producer, since the four may interleave freely; starting at -1 lets
        // number 0 pass.
        int p = *v / 1000;
        EXPECT_GT(*v % 1000, last[p]);
        last[p] = *v % 1000;
        ++count;
    }
    for (auto& t : producers) {
        t.join();
    }
    EXPECT_EQ(count, 4000);
    EXPECT_EQ(rx.try_recv().error(), base::RecvError::Disconnected);
}

TEST(Channel, ValuesQueuedBeforeTheSendersLeftAreStillDelivered) {
    auto [tx, rx] = base::make_channel<std::string>();
    ASSERT_TRUE(tx.send("a"));
    ASSERT_TRUE(tx.send("b"));
    { auto gone = std::move(tx); }
    EXPECT_EQ(rx.recv(), "a");
    EXPECT_EQ(rx.recv_timeout(10ms).value(), "b");
    EXPECT_EQ(rx.recv_timeout(10ms).error(), base::RecvError::Disconnected);
    EXPECT_EQ(rx.recv(), std::nullopt);
}

TEST(Channel, SendToAGoneReceiverHandsTheValueBack) {
    auto [tx, rx] = base::make_channel<std::unique_ptr<int>>();
    { auto gone = std::move(rx); }
    auto result = tx.send(std::make_unique<int>(7));
    ASSERT_FALSE(result);
    // The error holds the unsent value itself, so a move-only item is not lost when the send
    // fails.
    EXPECT_EQ(*result.error(), 7);
    EXPECT_TRUE(tx.is_disconnected());
}

TEST(Channel, TimedReceiveTimesOutOnAnOpenEmptyChannel) {
    auto [tx, rx] = base::make_channel<int>();
    EXPECT_EQ(rx.try_recv().error(), base::RecvError::Empty);
    EXPECT_EQ(rx.recv_timeout(20ms).error(), base::RecvError::Timeout);
    // The value comes while the receiver waits.
    std::atomic<pid_t> receiver{0};
    std::thread later([tx = tx, &receiver] {
        EXPECT_TRUE(sleeps_soon(receiver));
        (void)tx.send(5);
    });
    // Stored last before the receive, because the other thread takes any later sleep of this one
    // for the wait on the channel.
    receiver = this_thread_id();
    EXPECT_EQ(rx.recv_timeout(10s).value(), 5);
    later.join();
}

TEST(BoundedChannel, SenderWaitsForRoomAndTrySendReportsFull) {
    auto [tx, rx] = base::make_bounded_channel<int>(1);
    ASSERT_TRUE(tx.try_send(1));
    auto full = tx.try_send(2);
    ASSERT_FALSE(full);
    EXPECT_EQ(full.error().first, base::SendError::Full);
    EXPECT_EQ(full.error().second, 2);

    std::atomic<bool> sent{false};
    std::atomic<pid_t> sender{0};
    std::thread blocked([&, tx = tx]() mutable {
        sender = this_thread_id();
        ASSERT_TRUE(tx.send(3));
        sent = true;
    });
    ASSERT_TRUE(sleeps_soon(sender)); // waiting in send, not yet started
    EXPECT_FALSE(sent);
    // Taking 1 frees the only slot, which lets the waiting send of 3 finish.
    EXPECT_EQ(rx.recv(), 1);
    blocked.join();
    EXPECT_TRUE(sent);
    // The 2 refused by try_send was never queued, so 3 comes next.
    EXPECT_EQ(rx.recv(), 3);
}

TEST(BoundedChannel, WaitingSenderWakesWhenTheReceiverLeaves) {
    auto [tx, rx] = base::make_bounded_channel<int>(1);
    // Fills the single slot, so the send on the other thread has to wait.
    ASSERT_TRUE(tx.send(1));
    std::atomic<pid_t> sender{0};
    std::thread blocked([tx = tx, &sender]() mutable {
        sender = this_thread_id();
        auto result = tx.send(2);
        EXPECT_FALSE(result);
    });
    ASSERT_TRUE(sleeps_soon(sender));
    { auto gone = std::move(rx); }
    blocked.join();
}

} // namespace
