#pragma once
// One simulator tick, copied out of the shared memory: the buffer row, the
// variable table and the parsed session information. It owns (or shares
// immutably) everything it refers to, so it stays valid after the simulator
// has moved on or exited.

#include "sim_bridge/adapters/iracing/shared_memory/var_table.hpp"
#include "sim_bridge/adapters/iracing/shared_memory/yaml_value.hpp"

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace sim_bridge::adapters::iracing::shared_memory {

template <class T>
concept VarValue = std::same_as<T, std::int32_t> || std::same_as<T, float> || std::same_as<T, double> ||
                   std::same_as<T, bool> || std::same_as<T, char>;

class SimState {
  public:
    // `row` holds at least the bytes the table's variables occupy.
    SimState(std::shared_ptr<const VarTable> vars, std::vector<std::byte> row,
             std::shared_ptr<const YamlValue> session_info)
        : m_vars(std::move(vars)), m_row(std::move(row)), m_session_info(std::move(session_info)) {}

    // Element `index` of the variable, when the state has a variable of that
    // name whose type is T's: int32 for int and bit-field variables, float,
    // double, bool and char for theirs. Nothing for another type or an index
    // outside the array.
    template <VarValue T>
    std::optional<T> read(std::string_view name, std::size_t index = 0) const {
        const VarDescriptor* var = m_vars->find(name);
        if (!var || !holds<T>(var->type) || index >= static_cast<std::size_t>(var->count))
            return std::nullopt;
        std::size_t at = static_cast<std::size_t>(var->row_offset) + index * layout::element_size(var->type);
        if constexpr (std::same_as<T, bool>) {
            return m_row[at] != std::byte{0};
        } else {
            T value;
            std::memcpy(&value, m_row.data() + at, sizeof value);
            return value;
        }
    }

    const VarTable& vars() const { return *m_vars; }
    const YamlValue& session_info() const { return *m_session_info; }

  private:
    template <class T>
    static bool holds(layout::VarType type) {
        using layout::VarType;
        if constexpr (std::same_as<T, std::int32_t>)
            return type == VarType::Int || type == VarType::BitField;
        else if constexpr (std::same_as<T, float>)
            return type == VarType::Float;
        else if constexpr (std::same_as<T, double>)
            return type == VarType::Double;
        else if constexpr (std::same_as<T, bool>)
            return type == VarType::Bool;
        else
            return type == VarType::Char;
    }

    std::shared_ptr<const VarTable> m_vars;
    std::vector<std::byte> m_row;
    std::shared_ptr<const YamlValue> m_session_info;
};

} // namespace sim_bridge::adapters::iracing::shared_memory
