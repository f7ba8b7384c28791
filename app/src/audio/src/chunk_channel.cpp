/*
 * Carries chunks from a blocking sender thread to a receiving coroutine through a bounded queue.
 * Both ends share one `ChunkChannelState`, whose mutex guards the queue, the two gone flags and
 * the waiter. `send` blocks while the queue is full, and `receive` suspends while it is empty by
 * leaving its handler as the waiter. Closing the sender lets the receiver drain the queue before
 * it gets an empty result; closing the receiver discards the queue and releases a blocked sender.
 */
#include "kerbwise/audio/chunk_channel.hpp"

#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace kerbwise::audio {

class ChunkChannelState {
  public:
    explicit ChunkChannelState(std::size_t capacity) : capacity(capacity) {}

    // Call with the mutex held. An empty result means the end of the channel, since callers come
    // here with an empty queue only once the sender is gone.
    std::optional<Chunk> pop() {
        if (queue.empty())
            return std::nullopt;
        Chunk chunk = std::move(queue.front());
        queue.pop_front();
        space.notify_one();
        return chunk;
    }

    std::mutex mutex;
    std::condition_variable space;
    std::deque<Chunk> queue;
    const std::size_t capacity;
    bool sender_gone = false;
    bool receiver_gone = false;
    // The receiver's suspended wait, when the queue was empty.
    std::move_only_function<void(std::optional<Chunk>)> waiter;
};

namespace {
template <class Handler>
void resume(Handler handler, std::optional<Chunk> value) {
    auto executor = asio::get_associated_executor(handler);
    // Posted, not called, so the coroutine continues on its own executor and not inside the
    // sender's call.
    asio::post(executor, [handler = std::move(handler), value = std::move(value)]() mutable {
        std::move(handler)(std::move(value));
    });
}
} // namespace

ChunkSender& ChunkSender::operator=(ChunkSender&& other) noexcept {
    if (this != &other) {
        close();
        m_state = std::move(other.m_state);
    }
    return *this;
}

ChunkSender::~ChunkSender() {
    close();
}

void ChunkSender::close() {
    if (!m_state)
        return;
    std::unique_lock lock(m_state->mutex);
    m_state->sender_gone = true;
    // A waiter implies an empty queue, so no chunk is skipped when it is told of the end.
    auto waiter = std::exchange(m_state->waiter, nullptr);
    lock.unlock();
    if (waiter)
        waiter(std::nullopt);
    m_state.reset();
}

// Must not be called on a closed or moved-from sender, which has no state. False means that the
// receiver is gone and the chunk was dropped.
bool ChunkSender::send(Chunk chunk) {
    std::unique_lock lock(m_state->mutex);
    m_state->space.wait(lock,
                        [&] { return m_state->receiver_gone || m_state->queue.size() < m_state->capacity; });
    if (m_state->receiver_gone)
        return false;
    // A suspended receiver gets the chunk directly; queueing it would leave the receiver asleep,
    // as nothing else wakes it.
    if (auto waiter = std::exchange(m_state->waiter, nullptr)) {
        lock.unlock();
        waiter(std::move(chunk));
        return true;
    }
    m_state->queue.push_back(std::move(chunk));
    return true;
}

ChunkReceiver& ChunkReceiver::operator=(ChunkReceiver&& other) noexcept {
    if (this != &other) {
        close();
        m_state = std::move(other.m_state);
    }
    return *this;
}

ChunkReceiver::~ChunkReceiver() {
    close();
}

void ChunkReceiver::close() {
    if (!m_state)
        return;
    {
        std::lock_guard lock(m_state->mutex);
        m_state->receiver_gone = true;
        m_state->queue.clear();
    }
    // Wakes a `send` blocked on a full queue, which then sees `receiver_gone` and returns false.
    m_state->space.notify_all();
    m_state.reset();
}

asio::awaitable<std::optional<Chunk>> ChunkReceiver::receive() {
    auto state = m_state;
    {
        std::lock_guard lock(state->mutex);
        if (!state->queue.empty() || state->sender_gone)
            co_return state->pop();
    }
    // The frame keeps the state alive while it waits; the initiation holds a
    // plain pointer, as g++ 12 destroys the captures of a temporary in a
    // co_await expression twice.
    ChunkChannelState* raw = state.get();
    co_return co_await asio::async_initiate<decltype(asio::use_awaitable), void(std::optional<Chunk>)>(
        [raw](auto handler) {
            ChunkChannelState* state = raw;
            std::unique_lock lock(state->mutex);
            // The first check released the mutex, so a chunk or the close may have come since;
            // waiting without this second look could miss the wake-up.
            if (!state->queue.empty() || state->sender_gone) { // arrived in between
                auto value = state->pop();
                lock.unlock();
                resume(std::move(handler), std::move(value));
                return;
            }
            // There is one waiter slot, so a receiver may have only one `receive` pending at a
            // time.
            state->waiter = [handler = std::move(handler)](std::optional<Chunk> value) mutable {
                resume(std::move(handler), std::move(value));
            };
        },
        asio::use_awaitable);
}

// The capacity must be at least 1: with 0, `send` would never find room.
std::pair<ChunkSender, ChunkReceiver> make_chunk_channel(std::size_t capacity) {
    auto state = std::make_shared<ChunkChannelState>(capacity);
    return {ChunkSender(state), ChunkReceiver(state)};
}

} // namespace kerbwise::audio
