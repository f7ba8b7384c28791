/*
 * Collects events as text and joins them into one JSON array per batch, holding the next batch
 * back until batch_done() is called.
 */
#include "page_event_queue.hpp"

#include "base/json/write.hpp"

namespace desktop::detail {

namespace {
// What one event costs in a batch's text besides its name and payload:
// brackets, quotes and commas.
constexpr std::size_t batch_framing = 6;
} // namespace

void PageEventQueue::add(std::string_view event, std::string_view payload_json) {
    m_waiting.push_back({std::string(event), std::string(payload_json)});
}

std::optional<std::string> PageEventQueue::take_batch(const std::function<bool(std::string_view)>& taken) {
    if (m_batch_out)
        return std::nullopt;
    std::string text;
    while (!m_waiting.empty()) {
        const Waiting& next = m_waiting.front();
        std::size_t size = next.event.size() + next.payload_json.size() + batch_framing;
        // The limit is tested only once the batch holds something, so an event larger than the
        // limit goes out alone instead of blocking the queue for good.
        if (!text.empty() && text.size() + size > m_batch_bytes)
            break;
        if (taken(next.event)) {
            text += text.empty() ? "[[" : ",[";
            base::json::write_string(text, next.event);
            text += ',';
            text += next.payload_json;
            text += ']';
        }
        m_waiting.pop_front();
    }
    // Events may have been dropped, but no batch went out, so m_batch_out stays false and no
    // batch_done() is owed.
    if (text.empty())
        return std::nullopt;
    text += ']';
    m_batch_out = true;
    return text;
}

} // namespace desktop::detail
