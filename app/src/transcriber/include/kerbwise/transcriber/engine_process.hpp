#pragma once
// One speech engine process with one model loaded: started with the model
// file, it answers once the model is loaded (or why it is not), then
// transcribes one request at a time. Its death, whatever the model did to
// it, is a failure of the call that was waiting, never of this program.
// Ending the owner closes the engine's socket, which ends the engine, and
// reaps it.

#include "kerbwise/transcriber/engine_protocol.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <sys/types.h>

namespace kerbwise::transcriber {

struct EngineStartFailure {
    enum class Kind { CannotStart, NotWhisperModel, Damaged, Unsupported, EngineDied };
    Kind kind;
    std::string reason;
};

struct EngineTranscription {
    std::string text;
    std::string language; // the code the engine heard it in; empty when it does not say
};

struct TranscribeFailure {
    enum class Kind { Cancelled, Failed, EngineDied };
    Kind kind;
    std::string reason;
};

class EngineProcess {
  public:
    // Blocks until the model is loaded or refused: run it off the window thread.
    static std::expected<std::unique_ptr<EngineProcess>, EngineStartFailure>
    start(const std::filesystem::path& program, const std::filesystem::path& model);

    EngineProcess(const EngineProcess&) = delete;
    EngineProcess& operator=(const EngineProcess&) = delete;
    ~EngineProcess();

    // Blocks for the whole transcription; one at a time, later calls wait.
    std::expected<EngineTranscription, TranscribeFailure> transcribe(std::uint64_t id,
                                                                     const TranscribeRequest& request);
    // From any thread: the request of this id, and any earlier one, stops at
    // the engine's next check.
    void cancel(std::uint64_t id);

    bool alive() const;
    // The process, while it has not been reaped (for the logs, and for tests
    // that end it as a crash would).
    pid_t pid() const {
        std::lock_guard lock(m_state);
        return m_pid;
    }

  private:
    EngineProcess(pid_t pid, int socket) : m_pid(pid), m_socket(socket) {}
    std::string end_reason();

    pid_t m_pid;
    int m_socket;
    std::mutex m_transcribing; // one request and its answer at a time
    std::mutex m_writing;      // a frame is written whole
    mutable std::mutex m_state;
    bool m_dead = false;
    std::string m_death;
};

} // namespace kerbwise::transcriber
