#pragma once
// The frames between the program and its speech engine's process, over one
// stream socket. Every frame is a fixed header (kind, request id, payload
// length, all little-endian as the machine writes them: both ends are the
// same build) followed by the payload. The engine answers a start with
// Ready or LoadFailed, each Transcribe with Text, Failed or Cancelled under
// the same id, and takes Cancel at any time.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kerbwise::transcriber {

enum class FrameKind : std::uint32_t {
    Ready = 1,      // engine → program: the model is loaded
    LoadFailed = 2, // engine → program: a LoadFailure byte, then the reason
    Transcribe = 3, // program → engine: a TranscribeRequest
    Cancel = 4,     // program → engine: stop the request of this id (or earlier ones)
    Text = 5,       // engine → program: the language heard, a NUL, the transcribed text
    Failed = 6,     // engine → program: the reason
    Cancelled = 7,  // engine → program: the request stopped before its end
};

// Why a model did not load, so that the program can tell the driver what to do.
enum class LoadFailure : std::uint8_t {
    NotWhisperModel = 1, // not a file of this engine at all
    Damaged = 2,         // its layout is broken or cut short
    Unsupported = 3,     // whole, but of a kind the engine cannot run here
};

struct Frame {
    FrameKind kind{};
    std::uint64_t id = 0;
    std::vector<std::uint8_t> payload;
};

// Larger than a 60 s recording's samples with room to spare; a longer
// length is a broken peer, not a request.
inline constexpr std::uint64_t max_frame_payload = 16u * 1024 * 1024;

struct TranscribeRequest {
    std::string language; // an engine language code, or "auto"
    std::uint32_t threads = 1;
    std::vector<float> samples; // 16 kHz mono
};

std::vector<std::uint8_t> encode_transcribe_request(const TranscribeRequest& request);
std::expected<TranscribeRequest, std::string>
decode_transcribe_request(std::span<const std::uint8_t> payload);

std::vector<std::uint8_t> text_payload(std::string_view text);
std::string payload_text(std::span<const std::uint8_t> payload);

// Blocking whole-frame I/O on a descriptor. A write never raises SIGPIPE;
// a peer that is gone is an error.
std::expected<void, std::string> write_frame(int fd, const Frame& frame);
std::expected<Frame, std::string> read_frame(int fd);

} // namespace kerbwise::transcriber
