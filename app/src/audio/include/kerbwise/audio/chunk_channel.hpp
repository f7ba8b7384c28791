#pragma once
// The bounded channel from a capture stream to its recording monitor: one
// sender on the backend's thread, whose send blocks while the channel is
// full (back-pressure, never loss), and one receiver, a runtime task that
// awaits the next chunk. Each end closes the channel when it is dropped: the
// receiver then gets what is queued and then the end; the sender's later
// sends fail at once.

#include <asio/awaitable.hpp>
#include <cstddef>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace kerbwise::audio {

using Chunk = std::vector<float>; // 16 kHz mono samples, any length

inline constexpr std::size_t chunk_channel_capacity = 32;

class ChunkChannelState;

class ChunkSender {
  public:
    explicit ChunkSender(std::shared_ptr<ChunkChannelState> state) : m_state(std::move(state)) {}
    ChunkSender(ChunkSender&&) noexcept = default;
    ChunkSender& operator=(ChunkSender&&) noexcept;
    ~ChunkSender();

    // Blocks while the channel is full; false when the receiver is gone
    // (the chunk is dropped). Never call it on a runtime worker.
    bool send(Chunk chunk);

  private:
    void close();
    std::shared_ptr<ChunkChannelState> m_state;
};

class ChunkReceiver {
  public:
    explicit ChunkReceiver(std::shared_ptr<ChunkChannelState> state) : m_state(std::move(state)) {}
    ChunkReceiver(ChunkReceiver&&) noexcept = default;
    ChunkReceiver& operator=(ChunkReceiver&&) noexcept;
    ~ChunkReceiver();

    // The next chunk; nothing once the sender is gone and the queue is empty.
    asio::awaitable<std::optional<Chunk>> receive();

  private:
    void close();
    std::shared_ptr<ChunkChannelState> m_state;
};

std::pair<ChunkSender, ChunkReceiver> make_chunk_channel(std::size_t capacity = chunk_channel_capacity);

} // namespace kerbwise::audio
