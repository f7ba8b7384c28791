/*
 * Runs the speech engine as a child process and talks to it in frames over a socket pair. start
 * spawns the child and waits for its first frame; transcribe then sends a request and reads until
 * the answer with the same id arrives, while cancel may write from another thread. A failed write
 * or read is taken as the child's end: end_reason waits for the process once, keeps the
 * explanation for later callers and marks the object dead. Separate mutexes cover the request
 * under way, the writing of a frame, and the pid with the death state.
 */
#include "kerbwise/transcriber/engine_process.hpp"

#include "platform/spawn_options.hpp"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <fmt/format.h>
#include <spawn.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

extern char** environ;

namespace kerbwise::transcriber {

namespace {

using platform::SpawnActions;
using platform::SpawnAttributes;

std::string system_text(int error) {
    return std::system_category().message(error);
}

// How the process ended, once it has: waits for it.
std::string wait_for_end(pid_t pid) {
    int status = 0;
    // A signal handler may interrupt the wait, which is then repeated; after any other error the
    // exit status is unknown, hence the vague text.
    while (::waitpid(pid, &status, 0) == -1) {
        if (errno != EINTR)
            return "it ended";
    }
    if (WIFSIGNALED(status))
        return fmt::format("it was ended by signal {} ({})", WTERMSIG(status), ::strsignal(WTERMSIG(status)));
    return fmt::format("it exited with code {}", WEXITSTATUS(status));
}

// The Text frame's payload: the language, a NUL, the text.
EngineTranscription parse_transcription(std::string_view payload) {
    // Split at the first NUL: "en", NUL, "hello" gives the language "en" and the text "hello".
    // Without a NUL the whole payload is text and the language stays empty.
    auto end = payload.find('\0');
    if (end == std::string_view::npos)
        return {std::string(payload), {}};
    return {std::string(payload.substr(end + 1)), std::string(payload.substr(0, end))};
}

} // namespace

std::expected<std::unique_ptr<EngineProcess>, EngineStartFailure>
EngineProcess::start(const std::filesystem::path& program, const std::filesystem::path& model) {
    using Kind = EngineStartFailure::Kind;
    auto cannot_start = [](std::string reason) {
        return std::unexpected(EngineStartFailure{Kind::CannotStart, std::move(reason)});
    };
    int sockets[2];
    // Close-on-exec keeps both ends out of other programs this process starts; the copies dup2
    // makes for the engine do not carry the flag.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0)
        return cannot_start(system_text(errno));
    int ours = sockets[0], theirs = sockets[1];

    // The engine's end of the socket is its standard input and output; its
    // errors go nowhere; nothing else of this process reaches it.
    SpawnActions actions;
    posix_spawn_file_actions_adddup2(actions.get(), theirs, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(actions.get(), theirs, STDOUT_FILENO);
    posix_spawn_file_actions_addopen(actions.get(), STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // Must come after the dup2 actions: it closes everything from descriptor 3 up, which can
    // include the socket end they copy from.
    posix_spawn_file_actions_addclosefrom_np(actions.get(), STDERR_FILENO + 1);
    // The program blocks its interrupt signals for a waiting thread; the
    // engine takes them by default.
    SpawnAttributes attributes;
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    // Without these two flags posix_spawn would ignore the mask and the default set given below.
    posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawnattr_setsigmask(attributes.get(), &none);
    posix_spawnattr_setsigdefault(attributes.get(), &all);

    // argv points into these strings, so they must outlive the posix_spawn call.
    std::string program_text = program.string(), model_text = model.string();
    char* argv[] = {program_text.data(), model_text.data(), nullptr};
    pid_t pid = 0;
    // posix_spawn returns its error number instead of setting errno. The parent's copy of the
    // engine's end is closed straight after; while it was open, the engine's death would not end
    // the stream and the read below could wait forever.
    int spawned = ::posix_spawn(&pid, program_text.c_str(), actions.get(), attributes.get(), argv, environ);
    ::close(theirs);
    if (spawned != 0) {
        ::close(ours);
        return cannot_start(fmt::format("{}: {}", program_text, system_text(spawned)));
    }
    // From here the object owns the pid and the socket, so every error return below ends and reaps
    // the engine through the destructor.
    std::unique_ptr<EngineProcess> engine(new EngineProcess(pid, ours));

    auto frame = read_frame(ours);
    if (!frame)
        return std::unexpected(EngineStartFailure{Kind::EngineDied, engine->end_reason()});
    if (frame->kind == FrameKind::Ready)
        return engine;
    if (frame->kind != FrameKind::LoadFailed || frame->payload.empty())
        return std::unexpected(EngineStartFailure{Kind::EngineDied, "it answered out of turn"});
    auto failure = static_cast<LoadFailure>(frame->payload.front());
    std::string reason = payload_text(std::span(frame->payload).subspan(1));
    // A failure byte other than the two tested here counts as Damaged.
    Kind kind = failure == LoadFailure::NotWhisperModel ? Kind::NotWhisperModel
                : failure == LoadFailure::Unsupported   ? Kind::Unsupported
                                                        : Kind::Damaged;
    return std::unexpected(EngineStartFailure{kind, std::move(reason)});
}

// The socket is closed without taking m_transcribing or m_writing, so no transcribe or cancel may
// still be running on this object.
EngineProcess::~EngineProcess() {
    ::shutdown(m_socket, SHUT_RDWR);
    ::close(m_socket);
    // The engine ends on the closed socket by itself; a run inside the
    // engine's own code is ended here.
    std::lock_guard lock(m_state);
    if (m_pid <= 0)
        return; // reaped already
    ::kill(m_pid, SIGKILL);
    // Collects the killed process, which would otherwise stay as a zombie.
    int status = 0;
    while (::waitpid(m_pid, &status, 0) == -1 && errno == EINTR) {
    }
}

// Tells whether an end has been noticed, not whether the process runs now: an engine that dies
// while idle counts as alive until the next transcribe fails.
bool EngineProcess::alive() const {
    std::lock_guard lock(m_state);
    return !m_dead;
}

// Blocks until the process has ended, holding m_state, so alive and pid wait too. Later calls
// return the kept text.
std::string EngineProcess::end_reason() {
    std::lock_guard lock(m_state);
    if (!m_dead) {
        m_dead = true;
        m_death = wait_for_end(m_pid);
        // Reaped: the destructor must not signal a pid that may be reused.
        m_pid = -1;
    }
    return m_death;
}

std::expected<EngineTranscription, TranscribeFailure>
EngineProcess::transcribe(std::uint64_t id, const TranscribeRequest& request) {
    using Kind = TranscribeFailure::Kind;
    std::lock_guard one_at_a_time(m_transcribing);
    if (!alive())
        return std::unexpected(TranscribeFailure{Kind::EngineDied, end_reason()});
    std::expected<void, std::string> sent;
    {
        // Held for the write alone: if it were kept during the reading below, cancel could not
        // send its frame until the answer had come.
        std::lock_guard lock(m_writing);
        sent = write_frame(m_socket, Frame{FrameKind::Transcribe, id, encode_transcribe_request(request)});
    }
    while (sent) {
        auto frame = read_frame(m_socket);
        if (!frame)
            break;
        if (frame->id != id)
            continue; // the answer of a request whose caller gave up
        std::string text = payload_text(frame->payload);
        switch (frame->kind) {
        case FrameKind::Text:
            return parse_transcription(text);
        case FrameKind::Cancelled:
            return std::unexpected(TranscribeFailure{Kind::Cancelled, {}});
        case FrameKind::Failed:
            return std::unexpected(TranscribeFailure{Kind::Failed, std::move(text)});
        default:
            continue;
        }
    }
    ::shutdown(m_socket, SHUT_RDWR);
    // The shutdown above makes the engine's reader thread see the end of the socket and exit the
    // process, so the wait in end_reason finishes even if the engine was still running.
    return std::unexpected(TranscribeFailure{Kind::EngineDied, end_reason()});
}

// Takes no part in m_transcribing, which the waiting transcribe holds. The engine remembers the
// highest id cancelled, so ids must rise: after cancel(7), a request sent later with id 7 or lower
// is cancelled too. A failed write is dropped, as transcribe notices a dead engine itself.
void EngineProcess::cancel(std::uint64_t id) {
    std::lock_guard lock(m_writing);
    (void)write_frame(m_socket, Frame{FrameKind::Cancel, id, {}});
}

} // namespace kerbwise::transcriber
