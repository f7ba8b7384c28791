// The chunk channel between a backend thread and a runtime task: order,
// back-pressure at its capacity, and the end from either side.

#include "desktop/async_runtime.hpp"
#include "kerbwise/audio/chunk_channel.hpp"

#include <future>
#include <gtest/gtest.h>
#include <thread>

namespace {

using kerbwise::audio::Chunk;
using kerbwise::audio::make_chunk_channel;

// A hundred chunks through a capacity of four make the producer wait whenever it gets that far
// ahead, so order is tested under back-pressure too.
TEST(ChunkChannel, DeliversInOrderThenEnds) {
    desktop::AsyncRuntime runtime;
    auto [sender, receiver] = make_chunk_channel(4);
    std::promise<std::vector<float>> received;
    runtime.spawn([&, receiver = std::move(receiver)]() mutable -> asio::awaitable<void> {
        std::vector<float> all;
        while (auto chunk = co_await receiver.receive())
            all.insert(all.end(), chunk->begin(), chunk->end());
        received.set_value(all);
    });
    // Owning the sender here matters: the receive loop ends only once the sender is destroyed, and
    // without that the future below would never be ready.
    std::thread producer([sender = std::move(sender)]() mutable {
        for (int i = 0; i < 100; ++i)
            EXPECT_TRUE(sender.send(Chunk{static_cast<float>(i)}));
    }); // the sender goes with the thread's end
    producer.join();
    auto all = received.get_future().get();
    ASSERT_EQ(all.size(), 100u);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(all[i], static_cast<float>(i));
}

TEST(ChunkChannel, SendBlocksWhileFullAndFailsOnceTheReceiverIsGone) {
    auto [sender, receiver] = make_chunk_channel(2);
    EXPECT_TRUE(sender.send(Chunk{1.0f}));
    EXPECT_TRUE(sender.send(Chunk{2.0f}));
    // The two sends above filled the channel, so this one blocks and needs a thread of its own. It
    // borrows `sender`, which the test leaves alone until `third.get()` has returned.
    auto third = std::async(std::launch::async, [&] { return sender.send(Chunk{3.0f}); });
    EXPECT_EQ(third.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    {
        // Moving the receiver into a scope destroys it at the closing brace, which must wake the
        // blocked send and make it report failure.
        auto gone = std::move(receiver);
    }
    EXPECT_FALSE(third.get());
    EXPECT_FALSE(sender.send(Chunk{4.0f}));
}

TEST(ChunkChannel, QueuedChunksOutliveTheSender) {
    desktop::AsyncRuntime runtime;
    auto [sender, receiver] = make_chunk_channel(4);
    // No receiver is running yet, so both sends have to fit within the capacity or the test would
    // hang.
    sender.send(Chunk{1.0f});
    // An empty chunk is an ordinary item, not the end of the channel, hence the 0 in the expected
    // sizes.
    sender.send(Chunk{});
    {
        auto gone = std::move(sender);
    }
    std::promise<std::vector<std::size_t>> sizes;
    runtime.spawn([&, receiver = std::move(receiver)]() mutable -> asio::awaitable<void> {
        std::vector<std::size_t> seen;
        while (auto chunk = co_await receiver.receive())
            seen.push_back(chunk->size());
        sizes.set_value(seen);
    });
    EXPECT_EQ(sizes.get_future().get(), (std::vector<std::size_t>{1, 0}));
}

} // namespace
