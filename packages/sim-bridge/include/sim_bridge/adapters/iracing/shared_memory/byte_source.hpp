#pragma once
// Where a memory reader's bytes come from. The simulator's memory is read
// through its object's descriptor, because its side may cut the object at
// any moment and a read of a mapping past the object's end faults; bytes
// already in this process (tests, tools) are read from a span.

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <span>

namespace sim_bridge::adapters::iracing::shared_memory {

class ByteSource {
  public:
    virtual ~ByteSource() = default;

    // The bytes the memory held when it was opened: the bound of every
    // offset and length a reader takes from it.
    virtual std::size_t size() const = 0;

    // Copies the bytes from `offset` into `into` and answers how many; fewer
    // only where the memory now ends sooner than at `size`.
    virtual std::size_t read(std::size_t offset, std::span<std::byte> into) const = 0;
};

// Bytes that stay valid for the source's life.
class SpanSource final : public ByteSource {
  public:
    explicit SpanSource(std::span<const std::byte> bytes) : m_bytes(bytes) {}

    std::size_t size() const override { return m_bytes.size(); }
    std::size_t read(std::size_t offset, std::span<std::byte> into) const override {
        if (offset >= m_bytes.size())
            return 0;
        std::size_t length = std::min(into.size(), m_bytes.size() - offset);
        std::memcpy(into.data(), m_bytes.data() + offset, length);
        return length;
    }

  private:
    std::span<const std::byte> m_bytes;
};

} // namespace sim_bridge::adapters::iracing::shared_memory
