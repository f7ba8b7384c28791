#pragma once
// The simulator's table of telemetry variables: name, type and place in a
// buffer row of each.

#include "sim_bridge/adapters/iracing/shared_memory/memory_layout.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace sim_bridge::adapters::iracing::shared_memory {

struct VarDescriptor {
    std::string name;
    layout::VarType type = layout::VarType::Int;
    std::int32_t row_offset = 0;
    std::int32_t count = 1;
    bool count_as_time = false;
    std::string description;
    std::string unit;
};

class VarTable {
  public:
    // Reads `count` consecutive variable headers. Nothing when one of them is
    // malformed: an unknown type, fewer than one element, or elements
    // reaching outside a row of `row_length` bytes.
    static std::optional<VarTable> parse(std::span<const std::byte> headers, std::int32_t count,
                                         std::int32_t row_length);

    // The first variable of that name, or null.
    const VarDescriptor* find(std::string_view name) const;
    std::span<const VarDescriptor> vars() const { return m_vars; }

  private:
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
    };

    std::vector<VarDescriptor> m_vars;
    std::unordered_map<std::string, std::size_t, NameHash, std::equal_to<>> m_by_name;
};

} // namespace sim_bridge::adapters::iracing::shared_memory
