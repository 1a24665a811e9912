#include "base/channel.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

TEST(Channel, DeliversInOrderFromManyProducersAndEndsWhenAllAreGone) {
    auto [tx, rx] = base::make_channel<int>();
    std::vector<std::thread> producers;
    for (int p = 0; p < 4; ++p) {
        producers.emplace_back([p, tx = tx] {
            for (int i = 0; i < 1000; ++i) {
                ASSERT_TRUE(tx.send(p * 1000 + i));
            }
        });
    }
    tx = base::Sender<int>(); // drop the original
    std::vector<int> last(4, -1);
    int count = 0;
    while (auto v = rx.recv()) {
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
    EXPECT_EQ(*result.error(), 7);
    EXPECT_TRUE(tx.is_disconnected());
}

TEST(Channel, TimedReceiveTimesOutOnAnOpenEmptyChannel) {
    auto [tx, rx] = base::make_channel<int>();
    EXPECT_EQ(rx.try_recv().error(), base::RecvError::Empty);
    EXPECT_EQ(rx.recv_timeout(20ms).error(), base::RecvError::Timeout);
    std::thread later([tx = tx] {
        std::this_thread::sleep_for(20ms);
        (void)tx.send(5);
    });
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
    std::thread blocked([&, tx = tx]() mutable {
        ASSERT_TRUE(tx.send(3));
        sent = true;
    });
    std::this_thread::sleep_for(30ms);
    EXPECT_FALSE(sent);
    EXPECT_EQ(rx.recv(), 1);
    blocked.join();
    EXPECT_TRUE(sent);
    EXPECT_EQ(rx.recv(), 3);
}

TEST(BoundedChannel, WaitingSenderWakesWhenTheReceiverLeaves) {
    auto [tx, rx] = base::make_bounded_channel<int>(1);
    ASSERT_TRUE(tx.send(1));
    std::thread blocked([tx = tx]() mutable {
        auto result = tx.send(2);
        EXPECT_FALSE(result);
    });
    std::this_thread::sleep_for(20ms);
    { auto gone = std::move(rx); }
    blocked.join();
}

} // namespace
