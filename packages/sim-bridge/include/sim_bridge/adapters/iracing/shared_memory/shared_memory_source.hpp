#pragma once
// The simulator's memory as a reader's bytes, read through the object's
// descriptor: a cut object makes a read come short, never fault.

#include "platform/shared_memory.hpp"
#include "sim_bridge/adapters/iracing/shared_memory/byte_source.hpp"

namespace sim_bridge::adapters::iracing::shared_memory {

class SharedMemorySource final : public ByteSource {
  public:
    // `memory` must outlive the source and stay where it is.
    explicit SharedMemorySource(const platform::SharedMemory& memory) : m_memory(memory) {}

    std::size_t size() const override { return m_memory.size(); }
    std::size_t read(std::size_t offset, std::span<std::byte> into) const override {
        return m_memory.read(offset, into);
    }

  private:
    const platform::SharedMemory& m_memory;
};

} // namespace sim_bridge::adapters::iracing::shared_memory
