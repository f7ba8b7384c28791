/*
 * Holds bytes in a queue ordered by age, each entry tied to a window label and a fresh ticket.
 * Taking an entry removes it, so a ticket works once, and forgetting a window drops whatever it
 * left.
 */
#include "bytes_answers.hpp"

#include "desktop/random_token.hpp"

#include <algorithm>

namespace desktop::detail {

std::expected<std::string, std::string> BytesAnswers::keep(std::string_view window_label,
                                                           std::string_view bytes) {
    auto ticket = random_hex_token();
    if (!ticket)
        return ticket;
    // Runs after the ticket is drawn, so a failed draw pushes nothing out. With eight waiting, a
    // ninth drops the oldest.
    if (m_waiting.size() >= max_waiting)
        m_waiting.pop_front();
    m_waiting.push_back({std::string(window_label), *ticket, std::string(bytes)});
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
