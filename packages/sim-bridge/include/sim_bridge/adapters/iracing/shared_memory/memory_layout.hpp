#pragma once
// The layout of iRacing's shared memory (the simulator's published
// interface, version 2), as this reader expects it. Little-endian; every
// offset counts from the start of the mapping unless said otherwise.
//
//   header (112 bytes) ... variable headers ... session text ... buffer rows
//
// The header names the other three parts by offset and length, so nothing
// but the header's own fields has a fixed place.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace sim_bridge::adapters::iracing::shared_memory::layout {

inline constexpr std::string_view mapping_name = "Local\\IRSDKMemMapFileName";
inline constexpr std::string_view data_valid_event_name = "Local\\IRSDKDataValidEvent";

inline constexpr std::int32_t supported_version = 2;
inline constexpr std::int32_t status_connected = 0x1;
inline constexpr std::int32_t usual_tick_rate = 60;
inline constexpr std::int32_t max_tick_rate = 1000;
inline constexpr std::size_t usual_mapping_size = 780 * 1024;
inline constexpr std::int32_t max_buffers = 4;

// Header fields, each a 32-bit signed integer.
namespace header {
inline constexpr std::size_t version = 0;
inline constexpr std::size_t status = 4;
inline constexpr std::size_t tick_rate = 8;
inline constexpr std::size_t session_info_update = 12; // bumped whenever the session text changes
inline constexpr std::size_t session_info_length = 16;
inline constexpr std::size_t session_info_offset = 20;
inline constexpr std::size_t var_count = 24;
inline constexpr std::size_t var_headers_offset = 28;
inline constexpr std::size_t buffer_count = 32;
inline constexpr std::size_t buffer_length = 36; // bytes of one row
inline constexpr std::size_t buffer_slots = 48;  // max_buffers slots follow
inline constexpr std::size_t size = 112;
} // namespace header

// One slot of the header's buffer array: where a row lives and which tick it holds.
namespace buffer_slot {
inline constexpr std::size_t tick_count = 0;
inline constexpr std::size_t row_offset = 4;
inline constexpr std::size_t size = 16;
inline constexpr std::size_t at(std::int32_t index) {
    return header::buffer_slots + size * static_cast<std::size_t>(index);
}
} // namespace buffer_slot

// One variable header; text fields are NUL-terminated within their length.
namespace var_header {
inline constexpr std::size_t type = 0;
inline constexpr std::size_t row_offset = 4; // within a buffer row
inline constexpr std::size_t count = 8;      // elements of an array
inline constexpr std::size_t count_as_time = 12;
inline constexpr std::size_t name = 16;
inline constexpr std::size_t name_length = 32;
inline constexpr std::size_t description = 48;
inline constexpr std::size_t description_length = 64;
inline constexpr std::size_t unit = 112;
inline constexpr std::size_t unit_length = 32;
inline constexpr std::size_t size = 144;
} // namespace var_header

enum class VarType : std::int32_t {
    Char = 0,
    Bool = 1,
    Int = 2,
    BitField = 3,
    Float = 4,
    Double = 5,
};

inline constexpr bool is_var_type(std::int32_t code) {
    return code >= 0 && code <= 5;
}

inline constexpr std::size_t element_size(VarType type) {
    switch (type) {
    case VarType::Char:
    case VarType::Bool:
        return 1;
    case VarType::Int:
    case VarType::BitField:
    case VarType::Float:
        return 4;
    case VarType::Double:
        return 8;
    }
    return 0;
}

} // namespace sim_bridge::adapters::iracing::shared_memory::layout
