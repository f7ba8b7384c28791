// The speech engine's own process: it loads one model file (given as its
// one argument), answers Ready or LoadFailed, then transcribes one request
// at a time until its socket (descriptor 0, also used for answers) closes.
// A model that makes the engine abort ends this process only; the program
// reads that as the model's failure. A reader thread takes requests and
// cancels as they come, so that a cancel reaches a running transcription at
// the engine's next check; the end of the socket (the program ended) ends
// this process at once.

#include "kerbwise/transcriber/engine_protocol.hpp"
#include "model_file_check.hpp"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <whisper.h>

namespace kerbwise::transcriber {

namespace {

constexpr int socket_fd = 0;

std::mutex log_mutex;
std::string last_error_line;

// The engine logs to standard error, which nobody reads here; its last
// error line is the reason a load failed.
void engine_log(enum ggml_log_level level, const char* text, void*) {
    if (level != GGML_LOG_LEVEL_ERROR || !text)
        return;
    std::lock_guard lock(log_mutex);
    last_error_line = text;
    while (!last_error_line.empty() && (last_error_line.back() == '\n' || last_error_line.back() == ' '))
        last_error_line.pop_back();
}

std::mutex answer_mutex;
void answer(FrameKind kind, std::uint64_t id, std::string_view text = {}) {
    std::lock_guard lock(answer_mutex);
    if (!write_frame(socket_fd, Frame{kind, id, text_payload(text)}))
        ::_exit(0); // the program is gone
}

struct Queue {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Frame> requests;
    std::atomic<std::uint64_t> cancelled_through{0};
};

void read_requests(Queue& queue) {
    while (true) {
        auto frame = read_frame(socket_fd);
        if (!frame)
            ::_exit(0); // the program ended or closed its end: nothing is left to answer
        if (frame->kind == FrameKind::Cancel) {
            auto seen = queue.cancelled_through.load();
            while (frame->id > seen && !queue.cancelled_through.compare_exchange_weak(seen, frame->id)) {
            }
            continue;
        }
        if (frame->kind != FrameKind::Transcribe)
            continue;
        std::lock_guard lock(queue.mutex);
        queue.requests.push_back(std::move(*frame));
        queue.changed.notify_one();
    }
}

struct Running {
    Queue* queue;
    std::uint64_t id;
};

bool should_abort(void* data) {
    auto* running = static_cast<Running*>(data);
    return running->queue->cancelled_through.load() >= running->id;
}

std::string transcribe(whisper_context* context, Queue& queue, std::uint64_t id,
                       const TranscribeRequest& request, FrameKind& kind) {
    whisper_full_params params = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
    params.n_threads = static_cast<int>(request.threads);
    // The driver's language where the engine knows it, else its own guess.
    const bool known = !request.language.empty() && whisper_lang_id(request.language.c_str()) >= 0;
    params.language = known ? request.language.c_str() : "auto";
    params.translate = false;
    params.print_progress = false;
    params.print_realtime = false;
    params.print_timestamps = false;
    params.print_special = false;
    // One pass at temperature 0: a fallback at higher temperatures repeats
    // the decoding up to five times for a doubtful result.
    params.temperature_inc = 0.0f;
    Running running{&queue, id};
    params.abort_callback = should_abort;
    params.abort_callback_user_data = &running;

    int code =
        whisper_full(context, params, request.samples.data(), static_cast<int>(request.samples.size()));
    if (should_abort(&running)) {
        kind = FrameKind::Cancelled;
        return {};
    }
    if (code != 0) {
        kind = FrameKind::Failed;
        return "the engine failed (code " + std::to_string(code) + ")";
    }
    std::string text;
    const int segments = whisper_full_n_segments(context);
    for (int i = 0; i < segments; ++i)
        if (const char* segment = whisper_full_get_segment_text(context, i))
            text += segment;
    kind = FrameKind::Text;
    const char* heard = whisper_lang_str(whisper_full_lang_id(context));
    return std::string(heard ? heard : "") + '\0' + text;
}

int run(const char* model_path) {
    whisper_log_set(engine_log, nullptr);
    if (auto checked = check_model_file(model_path); !checked) {
        std::string payload(1, static_cast<char>(checked.error().kind));
        answer(FrameKind::LoadFailed, 0, payload + checked.error().reason);
        return 0;
    }
    whisper_context_params context_params = whisper_context_default_params();
    context_params.use_gpu = false;
    whisper_context* context = whisper_init_from_file_with_params(model_path, context_params);
    if (!context) {
        std::string payload(1, static_cast<char>(LoadFailure::Damaged));
        std::lock_guard lock(log_mutex);
        answer(FrameKind::LoadFailed, 0,
               payload + (last_error_line.empty() ? "the engine could not load it" : last_error_line));
        return 0;
    }
    answer(FrameKind::Ready, 0);

    Queue queue;
    std::thread(read_requests, std::ref(queue)).detach();
    while (true) {
        Frame frame;
        {
            std::unique_lock lock(queue.mutex);
            queue.changed.wait(lock, [&] { return !queue.requests.empty(); });
            frame = std::move(queue.requests.front());
            queue.requests.pop_front();
        }
        auto request = decode_transcribe_request(frame.payload);
        if (!request) {
            answer(FrameKind::Failed, frame.id, request.error());
            continue;
        }
        if (queue.cancelled_through.load() >= frame.id) {
            answer(FrameKind::Cancelled, frame.id);
            continue;
        }
        FrameKind kind{};
        std::string text = transcribe(context, queue, frame.id, *request, kind);
        answer(kind, frame.id, text);
    }
}

} // namespace

} // namespace kerbwise::transcriber

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr,
                     "usage: %s MODEL_FILE (started by kerbwise, with its socket as standard input)\n",
                     argv[0]);
        return 2;
    }
    return kerbwise::transcriber::run(argv[1]);
}
