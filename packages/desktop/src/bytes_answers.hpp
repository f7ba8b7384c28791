#pragma once
// Bytes answers of calls that came by script message, whose reply can carry
// only text: each is kept under a random ticket that the reply names, until
// the page's bridge takes it over the page scheme. Only the window that made
// the call can take it; a page that reloads leaves its answers behind, and at
// most a few wait at a time (the oldest goes first). Window thread only.

#include <cstddef>
#include <deque>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace desktop::detail {

class BytesAnswers {
  public:
    static constexpr std::size_t max_waiting = 8;

    // The ticket; an error when no ticket could be drawn (nothing is kept).
    std::expected<std::string, std::string> keep(std::string_view window_label, std::string_view bytes);
    std::optional<std::string> take(std::string_view window_label, std::string_view ticket);
    void forget_window(std::string_view window_label);

  private:
    struct Waiting {
        std::string window_label;
        std::string ticket;
        std::string bytes;
    };
    std::deque<Waiting> m_waiting;
};

} // namespace desktop::detail
