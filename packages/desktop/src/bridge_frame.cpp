/*
 * Decodes one binary frame into a JSON message: a header length, the JSON header, then the raw
 * bytes of the binary arguments end to end. The header's "b" array lists name and size pairs; each
 * part is cut from the front of the remaining bytes and put under its name in the argument object
 * "a". One mismatch, including bytes left over at the end, refuses the whole frame.
 */
#include "desktop/bridge_frame.hpp"

#include <cstdint>
#include <vector>

namespace desktop {

namespace {
constexpr std::string_view malformed = "The bridge message is malformed";
} // namespace

std::expected<nlohmann::json, std::string> decode_bridge_frame(std::string_view body) {
    auto refuse = [] { return std::unexpected(std::string(malformed)); };
    if (body.size() < 4 || body.size() > max_bridge_frame_bytes)
        return refuse();
    auto byte = [&](std::size_t i) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(body[i]));
    };
    // Little-endian: the bytes 2C 01 00 00 give 300.
    std::size_t header_size = byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24;
    // Subtracting from the body size, known to be at least 4 here, avoids the overflow that adding
    // to header_size could bring.
    if (header_size > body.size() - 4)
        return refuse();
    nlohmann::json message = nlohmann::json::parse(body.substr(4, header_size), nullptr, false);
    if (message.is_discarded() || !message.is_object())
        return refuse();
    if (!message.contains("a"))
        message["a"] = nlohmann::json::object();
    if (!message["a"].is_object())
        return refuse();
    std::string_view rest = body.substr(4 + header_size);
    if (auto parts = message.find("b"); parts != message.end()) {
        if (!parts->is_array())
            return refuse();
        for (const auto& part : *parts) {
            if (!part.is_array() || part.size() != 2 || !part[0].is_string() || !part[1].is_number_unsigned())
                return refuse();
            auto size = part[1].get<std::uint64_t>();
            if (size > rest.size())
                return refuse();
            std::vector<std::uint8_t> bytes(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(size));
            message["a"][part[0].get<std::string>()] = nlohmann::json::binary(std::move(bytes));
            rest.remove_prefix(size);
        }
        message.erase("b");
    }
    if (!rest.empty())
        return refuse();
    return message;
}

} // namespace desktop
