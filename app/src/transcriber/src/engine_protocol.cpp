/*
 * Carries messages to and from the speech engine as bytes, on two levels. write_frame and
 * read_frame move one frame over a descriptor: a fixed 24-byte header, then as many payload bytes
 * as the header says. The request and text functions build and take apart what lies inside a
 * payload and never touch a descriptor. Numbers and floats are copied as they lie in memory, so
 * both ends must agree on byte order and float layout. Each failure comes back as text in the
 * std::expected.
 */
#include "kerbwise/transcriber/engine_protocol.hpp"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace kerbwise::transcriber {

namespace {

// Copied raw to the descriptor, so the order and width of the fields are the wire format. The two
// 32-bit fields come first, which puts the 64-bit ones at offsets 8 and 16 without padding.
struct Header {
    std::uint32_t kind;
    std::uint32_t reserved;
    std::uint64_t id;
    std::uint64_t length;
};
static_assert(sizeof(Header) == 24);

std::string system_text(int error) {
    return std::system_category().message(error);
}

// send() where the descriptor is a socket (no SIGPIPE), write() otherwise.
std::expected<void, std::string> write_all(int fd, const std::uint8_t* data, std::size_t size) {
    // One call may take fewer bytes than it was given, so pointer and size move on by what was
    // taken until nothing is left. A size of zero makes no call at all.
    while (size > 0) {
        ssize_t written = ::send(fd, data, size, MSG_NOSIGNAL);
        if (written < 0 && errno == ENOTSOCK)
            written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return std::unexpected(system_text(errno));
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return {};
}

std::expected<void, std::string> read_all(int fd, std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        ssize_t got = ::read(fd, data, size);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return std::unexpected(system_text(errno));
        }
        // The size asked for is above zero here, so a read of 0 means the end of the stream. An
        // end between two frames and one in the middle of a frame give the same error.
        if (got == 0)
            return std::unexpected(std::string("the other end closed the connection"));
        data += got;
        size -= static_cast<std::size_t>(got);
    }
    return {};
}

// Copies the bytes in at `at`; the buffer is sized beforehand.
std::size_t put(std::vector<std::uint8_t>& out, std::size_t at, const void* data, std::size_t size) {
    if (size > 0)
        std::memcpy(out.data() + at, data, size);
    return at + size;
}

} // namespace

std::vector<std::uint8_t> encode_transcribe_request(const TranscribeRequest& request) {
    const auto language_size = static_cast<std::uint32_t>(request.language.size());
    const std::size_t samples_size = request.samples.size() * sizeof(float);
    // The samples carry no count of their own: they run to the end of the payload. With "en" and 3
    // samples that is 4 + 2 bytes, the thread count, then 12 bytes.
    std::vector<std::uint8_t> out(sizeof language_size + language_size + sizeof request.threads +
                                  samples_size);
    std::size_t at = put(out, 0, &language_size, sizeof language_size);
    at = put(out, at, request.language.data(), language_size);
    at = put(out, at, &request.threads, sizeof request.threads);
    put(out, at, request.samples.data(), samples_size);
    return out;
}

std::expected<TranscribeRequest, std::string>
decode_transcribe_request(std::span<const std::uint8_t> payload) {
    TranscribeRequest request;
    std::uint32_t language_size = 0;
    if (payload.size() < sizeof language_size)
        return std::unexpected(std::string("request too short"));
    std::memcpy(&language_size, payload.data(), sizeof language_size);
    payload = payload.subspan(sizeof language_size);
    // One check covers both the language bytes and the thread count read below. The sum is made in
    // size_t, so on a 64-bit build even the largest 32-bit length does not wrap.
    if (payload.size() < std::size_t{language_size} + sizeof request.threads)
        return std::unexpected(std::string("request too short"));
    request.language.assign(reinterpret_cast<const char*>(payload.data()), language_size);
    payload = payload.subspan(language_size);
    std::memcpy(&request.threads, payload.data(), sizeof request.threads);
    payload = payload.subspan(sizeof request.threads);
    // What is left is all samples: 12 bytes are 3 of them, 13 are refused, and none at all gives
    // an empty recording.
    if (payload.size() % sizeof(float) != 0)
        return std::unexpected(std::string("samples of a broken length"));
    request.samples.resize(payload.size() / sizeof(float));
    // The samples start behind a text of any length, so they may not be aligned for float and are
    // copied bytewise.
    std::memcpy(request.samples.data(), payload.data(), payload.size());
    return request;
}

std::vector<std::uint8_t> text_payload(std::string_view text) {
    return {text.begin(), text.end()};
}

std::string payload_text(std::span<const std::uint8_t> payload) {
    return {payload.begin(), payload.end()};
}

std::expected<void, std::string> write_frame(int fd, const Frame& frame) {
    Header header{static_cast<std::uint32_t>(frame.kind), 0, frame.id, frame.payload.size()};
    // One buffer: a frame is one send (callers that share a descriptor still
    // hold a lock of their own around it, since a send may be partial).
    std::vector<std::uint8_t> bytes(sizeof header + frame.payload.size());
    std::memcpy(bytes.data(), &header, sizeof header);
    if (!frame.payload.empty())
        std::memcpy(bytes.data() + sizeof header, frame.payload.data(), frame.payload.size());
    return write_all(fd, bytes.data(), bytes.size());
}

std::expected<Frame, std::string> read_frame(int fd) {
    Header header{};
    if (auto read = read_all(fd, reinterpret_cast<std::uint8_t*>(&header), sizeof header); !read)
        return std::unexpected(read.error());
    // Checked before the payload is allocated, since the length comes from the other end and
    // decides how much memory is taken.
    if (header.length > max_frame_payload)
        return std::unexpected(std::string("a frame longer than any request"));
    Frame frame{static_cast<FrameKind>(header.kind), header.id, std::vector<std::uint8_t>(header.length)};
    if (auto read = read_all(fd, frame.payload.data(), frame.payload.size()); !read)
        return std::unexpected(read.error());
    return frame;
}

} // namespace kerbwise::transcriber
