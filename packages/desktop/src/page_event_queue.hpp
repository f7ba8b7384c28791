#pragma once
// The events on their way to one window's page. They go in batches, one at a
// time: while the page still runs the last batch, what is emitted meanwhile
// waits here and goes as the next one, in the order emitted. A page behind a
// flood of events (a microphone that delivers faster than real time gives
// thousands a second) so takes them in a few script calls instead of one
// each, and a command's answer, which reaches the page on its own way, waits
// behind one batch at most instead of behind the whole flood. Window thread
// only.

#include <cstddef>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace desktop::detail {

class PageEventQueue {
  public:
    // One batch's text: an answer behind it waits for no more than this.
    static constexpr std::size_t default_batch_bytes = std::size_t{1} << 20;

    PageEventQueue() : PageEventQueue(default_batch_bytes) {}
    explicit PageEventQueue(std::size_t batch_bytes) : m_batch_bytes(batch_bytes) {}

    // The payload is JSON text.
    void add(std::string_view event, std::string_view payload_json);

    // The next batch, oldest first, as the JSON text [[event, payload], ...]
    // of the waiting events that `taken` keeps (the others are let go); none
    // while a batch is with the page or when none is kept.
    std::optional<std::string> take_batch(const std::function<bool(std::string_view event)>& taken);
    bool batch_with_page() const { return m_batch_out; }
    // The page has run the batch, or lost it with its page.
    void batch_done() { m_batch_out = false; }

    // The page they were for has gone: the waiting events are let go, and
    // the next page gets only those emitted after. A batch with the page
    // that went still ends with batch_done().
    void page_gone() { m_waiting.clear(); }

  private:
    struct Waiting {
        std::string event;
        std::string payload_json;
    };

    std::size_t m_batch_bytes;
    std::deque<Waiting> m_waiting;
    bool m_batch_out = false;
};

} // namespace desktop::detail
