#include "bytes_answers.hpp"

#include <algorithm>
#include <array>
#include <openssl/rand.h>

namespace desktop::detail {

std::string random_hex_token() {
    std::array<unsigned char, 16> bytes{};
    RAND_bytes(bytes.data(), static_cast<int>(bytes.size()));
    static constexpr char digits[] = "0123456789abcdef";
    std::string token;
    for (unsigned char byte : bytes) {
        token.push_back(digits[byte >> 4]);
        token.push_back(digits[byte & 15]);
    }
    return token;
}

std::string BytesAnswers::keep(std::string_view window_label, std::string_view bytes) {
    if (m_waiting.size() >= max_waiting)
        m_waiting.pop_front();
    std::string ticket = random_hex_token();
    m_waiting.push_back({std::string(window_label), ticket, std::string(bytes)});
    return ticket;
}

std::optional<std::string> BytesAnswers::take(std::string_view window_label, std::string_view ticket) {
    auto found = std::find_if(m_waiting.begin(), m_waiting.end(), [&](const Waiting& waiting) {
        return waiting.ticket == ticket && waiting.window_label == window_label;
    });
    if (found == m_waiting.end())
        return std::nullopt;
    std::string bytes = std::move(found->bytes);
    m_waiting.erase(found);
    return bytes;
}

void BytesAnswers::forget_window(std::string_view window_label) {
    std::erase_if(m_waiting, [&](const Waiting& waiting) { return waiting.window_label == window_label; });
}

} // namespace desktop::detail
