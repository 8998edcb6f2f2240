#include "core/parallel/channel.hpp"
#include "core/parallel/thread_scope.hpp"

#include <atomic>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace tarnwhistle::core::parallel {
namespace {

// One producer, one consumer, values in order; the consumer checks between receives that the
// producer never got more than `capacity` values ahead (a rendezvous: none ahead).
TEST(Channel, KeepsOrderAndHoldsBackTheSender) {
    for (std::size_t capacity : {0u, 1u, 4u}) {
        Channel<std::unique_ptr<int>> ch(capacity);
        std::atomic<std::size_t> sent{0};
        constexpr std::size_t kCount = 500;
        thread_scope([&](ThreadScope& s) {
            ASSERT_TRUE(s.spawn([&] {
                for (std::size_t i = 0; i < kCount; ++i) {
                    if (!ch.send(std::make_unique<int>(static_cast<int>(i)))) break;
                    sent.store(i + 1);
                }
                ch.close();
            }));
            std::size_t received = 0;
            while (auto v = ch.recv()) {
                ASSERT_EQ(**v, static_cast<int>(received));
                ++received;
                ASSERT_LE(sent.load(), received + capacity) << "capacity " << capacity;
                if (received % 7 == 0)
                    std::this_thread::yield(); // give the sender a chance to overrun
            }
            EXPECT_EQ(received, kCount);
        });
    }
}

TEST(Channel, CloseLetsReceiversDrainThenEnds) {
    Channel<int> ch(3);
    ASSERT_TRUE(ch.send(1));
    ASSERT_TRUE(ch.send(2));
    ch.close();
    ch.close(); // idempotent
    EXPECT_TRUE(ch.closed());
    EXPECT_FALSE(ch.send(3));
    EXPECT_EQ(ch.recv(), 1);
    EXPECT_EQ(ch.recv(), 2);
    EXPECT_EQ(ch.recv(), std::nullopt);
    EXPECT_EQ(ch.recv(), std::nullopt);
}

// Blocked parties wake on close, whether they blocked before or after it.
TEST(Channel, CloseWakesBlockedSendersAndReceivers) {
    {
        Channel<int> empty(2);
        std::vector<std::optional<int>> got(3, 7);
        thread_scope([&](ThreadScope& s) {
            for (auto& g : got)
                ASSERT_TRUE(s.spawn([&] { g = empty.recv(); }));
            empty.close();
        });
        for (const auto& g : got)
            EXPECT_EQ(g, std::nullopt);
    }
    {
        Channel<int> full(1);
        ASSERT_TRUE(full.send(0));
        std::atomic<int> refused{0};
        thread_scope([&](ThreadScope& s) {
            for (int i = 0; i < 3; ++i) {
                ASSERT_TRUE(s.spawn([&] { refused += full.send(1) ? 0 : 1; }));
            }
            full.close();
        });
        EXPECT_EQ(refused.load(), 3);
        EXPECT_EQ(full.recv(), 0); // what was held before the close is still delivered
        EXPECT_EQ(full.recv(), std::nullopt);
    }
    {
        // A rendezvous sender nobody takes from gives up on close and its value is withdrawn.
        Channel<int> meet(0);
        bool delivered = true;
        thread_scope([&](ThreadScope& s) {
            ASSERT_TRUE(s.spawn([&] { delivered = meet.send(5); }));
            meet.close();
        });
        if (!delivered) {
            EXPECT_EQ(meet.recv(), std::nullopt);
        }
        EXPECT_FALSE(delivered);
    }
}

// The read pipeline's pattern: the consumer stops early and closes; a producer blocked in a
// rendezvous hand-over gives up instead of hanging.
TEST(Channel, ConsumerStoppingEarlyReleasesTheProducer) {
    Channel<int> ch(0);
    int produced = 0;
    thread_scope([&](ThreadScope& s) {
        ASSERT_TRUE(s.spawn([&] {
            for (int i = 0;; ++i) {
                if (!ch.send(i)) break;
                ++produced;
            }
        }));
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(ch.recv(), i);
        ch.close();
    });
    EXPECT_EQ(produced, 3);
}

TEST(ThreadScope, RethrowsAThreadsExceptionAfterJoiningAll) {
    std::atomic<int> ended{0};
    EXPECT_THROW(thread_scope([&](ThreadScope& s) {
                     for (int i = 0; i < 4; ++i) {
                         ASSERT_TRUE(s.spawn([&, i] {
                             ended.fetch_add(1);
                             if (i == 2) throw std::runtime_error("scoped thread");
                         }));
                     }
                 }),
                 std::runtime_error);
    EXPECT_EQ(ended.load(), 4);
    EXPECT_EQ(thread_scope([](ThreadScope&) { return 9; }), 9);
}

} // namespace
} // namespace tarnwhistle::core::parallel
