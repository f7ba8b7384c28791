/*
 * Turns the table of variable headers in iRacing's shared memory into descriptors that can be
 * looked up by name. Parsing checks each header against the row length, and one bad header rejects
 * the whole table. The descriptors keep the order of the headers, and the name map holds indices
 * into them.
 */
#include "sim_bridge/adapters/iracing/shared_memory/var_table.hpp"

#include <cstring>

namespace sim_bridge::adapters::iracing::shared_memory {
namespace {

std::int32_t read_i32(const std::byte* at) {
    std::int32_t value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

// Stops at the first NUL or at length, so a field filled to its last byte needs no terminator.
std::string read_text(const std::byte* at, std::size_t length) {
    const auto* chars = reinterpret_cast<const char*>(at);
    return std::string(chars, ::strnlen(chars, length));
}

} // namespace

std::optional<VarTable> VarTable::parse(std::span<const std::byte> headers, std::int32_t count,
                                        std::int32_t row_length) {
    // The sign is tested first, as the cast would turn -1 into a huge count. Dividing the size
    // cannot overflow.
    if (count < 0 || row_length < 0 ||
        headers.size() / layout::var_header::size < static_cast<std::size_t>(count))
        return std::nullopt;
    VarTable table;
    table.m_vars.reserve(static_cast<std::size_t>(count));
    table.m_by_name.reserve(static_cast<std::size_t>(count));
    for (std::int32_t i = 0; i < count; ++i) {
        const std::byte* entry = headers.data() + layout::var_header::size * static_cast<std::size_t>(i);
        std::int32_t type = read_i32(entry + layout::var_header::type);
        std::int32_t offset = read_i32(entry + layout::var_header::row_offset);
        std::int32_t elements = read_i32(entry + layout::var_header::count);
        if (!layout::is_var_type(type) || offset < 0 || elements < 1)
            return std::nullopt;
        auto var_type = static_cast<layout::VarType>(type);
        // Computed in 64 bits so that large header values cannot wrap. Three 4-byte elements at
        // offset 8 end at 20, which fits a row of 20 bytes but not one of 19.
        auto end =
            static_cast<std::int64_t>(offset) +
            static_cast<std::int64_t>(elements) * static_cast<std::int64_t>(layout::element_size(var_type));
        if (end > row_length)
            return std::nullopt;
        VarDescriptor var;
        var.name = read_text(entry + layout::var_header::name, layout::var_header::name_length);
        var.type = var_type;
        var.row_offset = offset;
        var.count = elements;
        var.count_as_time = entry[layout::var_header::count_as_time] != std::byte{0};
        var.description =
            read_text(entry + layout::var_header::description, layout::var_header::description_length);
        var.unit = read_text(entry + layout::var_header::unit, layout::var_header::unit_length);
        // Taken before the push, the size is the index var is about to get. For a repeated name
        // the first stays.
        table.m_by_name.try_emplace(var.name, table.m_vars.size());
        table.m_vars.push_back(std::move(var));
    }
    return table;
}

const VarDescriptor* VarTable::find(std::string_view name) const {
    auto it = m_by_name.find(name);
    return it == m_by_name.end() ? nullptr : &m_vars[it->second];
}

} // namespace sim_bridge::adapters::iracing::shared_memory
