/*
 * Fetches one file over HTTP and puts it in place only when it is complete. The client calls the
 * sink first with the response head, which checks the status and creates the temporary file, then
 * with each piece, which is written and counted. After the transfer come flush, close, rename and
 * the final event, in that order, and a failure at any step returns its text and skips the rest.
 * The temporary file is not removed on failure.
 */
#include "kerbwise/models/model_download.hpp"

#include "desktop/http_client.hpp"
#include "desktop/http_status.hpp"
#include "kerbwise/models/model_download_progress.hpp"
#include "platform/private_files.hpp"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <fcntl.h>
#include <fmt/format.h>
#include <optional>
#include <system_error>
#include <unistd.h>

namespace kerbwise::models {

namespace {

std::string system_text(int code) {
    return std::system_category().message(code);
}

// The temporary file, closed with the object if nobody closed it.
class TemporaryFile {
  public:
    TemporaryFile() = default;
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile() {
        if (m_fd >= 0)
            ::close(m_fd);
    }

    // O_TRUNC discards what an earlier failed download left, so a transfer starts again from the
    // first byte. The mode counts only when the file is newly made.
    std::expected<void, std::string> create(const std::filesystem::path& path) {
        m_fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, platform::private_file_mode);
        if (m_fd < 0)
            return std::unexpected(system_text(errno));
        return {};
    }

    // write may take fewer bytes than offered: if 10000 of 16384 are taken, the loop goes round
    // again with the remaining 6384. EINTR means nothing was written, so the same bytes are
    // offered again.
    std::expected<void, std::string> write_all(std::string_view bytes) {
        while (!bytes.empty()) {
            ssize_t written = ::write(m_fd, bytes.data(), bytes.size());
            if (written < 0) {
                if (errno == EINTR)
                    continue;
                return std::unexpected(system_text(errno));
            }
            bytes.remove_prefix(static_cast<std::size_t>(written));
        }
        return {};
    }

    // On disk before the rename, so that a crash never leaves a model file
    // whose bytes were still in the page cache.
    std::expected<void, std::string> flush_and_close() {
        if (::fsync(m_fd) != 0)
            return std::unexpected(system_text(errno));
        // The descriptor is given up before close, even if close then fails. A second close in the
        // destructor could hit another file that has since been given the same number.
        int fd = std::exchange(m_fd, -1);
        if (::close(fd) != 0)
            return std::unexpected(system_text(errno));
        return {};
    }

  private:
    int m_fd = -1;
};

// Gives 0, meaning unknown, for a header that is absent, empty, too large for 64 bits or not
// digits throughout: "300000" gives 300000, "12a" gives 0.
std::uint64_t stated_length(const desktop::HttpResponse& head) {
    auto text = head.header("content-length");
    std::uint64_t length = 0;
    if (!text || text->empty())
        return 0;
    auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), length);
    if (error != std::errc() || end != text->data() + text->size())
        return 0;
    return length;
}

// Counts the bytes and decides which pieces are worth an event. The calls go started, body_begins,
// received for each piece, completed. It refers to the sink and the clock, so both must outlive
// it.
class ProgressReporter {
  public:
    ProgressReporter(const ModelDownload& download, EventSink& events, const MonotonicClock& clock)
        : m_model(download.model), m_events(events), m_clock(clock) {}

    void started() { emit(0.0f, "Starting download..."); }

    // Pacing counts from here. With m_last left at its default, the first piece would nearly
    // always cause an event.
    void body_begins(std::uint64_t total) {
        m_total = total;
        m_last = m_clock();
    }

    void received(std::size_t bytes) {
        m_downloaded += bytes;
        auto now = m_clock();
        // The gap is cut to whole milliseconds and must exceed 100, so 100.9 ms still gives no
        // event. The bytes are already counted and show up in the next one.
        if (std::chrono::duration_cast<std::chrono::milliseconds>(now - m_last) <= progress_interval)
            return;
        // An unknown total stays at 0 percent instead of dividing by zero; 150000 of 300000 gives
        // 50.0.
        float percent =
            m_total == 0 ? 0.0f : static_cast<float>(m_downloaded) / static_cast<float>(m_total) * 100.0f;
        emit(percent, fmt::format("Downloading... {:.1f}%", percent));
        m_last = now;
    }

    void completed() { emit(100.0f, "Download complete!"); }

  private:
    void emit(float percent, std::string status) {
        emit_download_progress(
            m_events, ModelDownloadProgress{m_model, m_downloaded, m_total, percent, std::move(status)});
    }

    std::string m_model;
    EventSink& m_events;
    const MonotonicClock& m_clock;
    std::uint64_t m_downloaded = 0;
    std::uint64_t m_total = 0;
    std::chrono::steady_clock::time_point m_last;
};

} // namespace

std::expected<void, std::string> download_model_file(const ModelDownload& download, EventSink& events,
                                                     const MonotonicClock& clock) {
    ProgressReporter progress(download, events, clock);
    // Sent before the request, so the page gets this event even when the server cannot be reached.
    progress.started();

    // Declared ahead of the sink, whose two functions write to it by reference.
    TemporaryFile file;
    desktop::HttpBodySink sink{[&](const desktop::HttpResponse& head) -> std::expected<void, std::string> {
                                   // Checked before the temporary file is touched.
                                   if (head.status < 200 || head.status > 299)
                                       return std::unexpected("Download failed with status: " +
                                                              desktop::describe_status(head.status));
                                   if (auto created = file.create(download.temporary); !created)
                                       return std::unexpected("Failed to create file: " + created.error());
                                   progress.body_begins(stated_length(head));
                                   return {};
                               },
                               [&](std::string_view piece) -> std::expected<void, std::string> {
                                   if (auto written = file.write_all(piece); !written)
                                       return std::unexpected("Write error: " + written.error());
                                   progress.received(piece.size());
                                   return {};
                               }};
    // The stated length then counts the file's own bytes.
    desktop::HttpRequest request{"GET", download.url, {{"Accept-Encoding", "identity"}}, std::nullopt};
    // The repository answers with redirects to its file storage.
    auto streamed =
        desktop::HttpClient(desktop::HttpClientOptions::following_redirects()).exchange(request, sink);
    if (!streamed) {
        // A refusal by the sink already carries its full text, so it gets no second prefix.
        if (streamed.error().kind == desktop::HttpFailureKind::SinkRefused)
            return std::unexpected(std::move(streamed.error().message)); // the sink's own text
        return std::unexpected("Failed to download model: " + streamed.error().message);
    }
    // The connection broke partway: the temporary file keeps what arrived and the target is
    // untouched.
    if (streamed->body_error)
        return std::unexpected("Download error: " + *streamed->body_error);
    if (auto flushed = file.flush_and_close(); !flushed)
        return std::unexpected("Flush error: " + flushed.error());
    std::error_code renamed;
    // Replaces an existing target in one step, which works because both paths lie in the same
    // folder.
    std::filesystem::rename(download.temporary, download.target, renamed);
    if (renamed)
        return std::unexpected("Failed to rename file: " + renamed.message());
    // Only now is the file under its final name, so the page never hears of completion too early.
    progress.completed();
    return {};
}

} // namespace kerbwise::models
