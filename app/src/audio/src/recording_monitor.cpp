/*
 * Drains a recording's chunks into the shared buffer and emits a level event for each one stored.
 * It ends when the channel does, when a limit is reached, or when a later recording owns the
 * buffer.
 */
#include "kerbwise/audio/recording_monitor.hpp"

#include "base/json/write.hpp"
#include "kerbwise/audio/log.hpp"

#include <cmath>

namespace kerbwise::audio {

namespace {

void emit_recording_limit_reached(EventSink& events, std::string_view reason) {
    events.emit(recording_limit_event, base::json::to_json(reason));
}

// The monitor's half of the recording's end, also when its task is dropped.
struct MonitorPart {
    std::shared_ptr<Recording> recording;
    ~MonitorPart() { recording->part_ended(); }
};

} // namespace

// Mean absolute value: {0.5, -0.5} gives 0.5, where a plain mean would give 0. An empty chunk
// divides zero by zero and yields NaN.
float chunk_level(std::span<const float> chunk) {
    float sum = 0.0f;
    for (float sample : chunk)
        sum += std::abs(sample);
    return sum / static_cast<float>(chunk.size());
}

asio::awaitable<void> run_recording_monitor(MonitorContext context, ChunkReceiver chunks) {
    MonitorPart part{context.recording};
    while (auto chunk = co_await chunks.receive()) {
        auto elapsed = context.clock() - context.start;
        // Checked only when a chunk arrives. The cast drops fractions, so with a limit of 60 s,
        // 60.9 s still passes and 61 s stops.
        if (std::chrono::duration_cast<std::chrono::seconds>(elapsed) > max_recording_duration) {
            audio_log.warn("Max recording duration reached, auto-stopping");
            emit_recording_limit_reached(*context.events, "duration");
            co_return;
        }
        float level = chunk_level(*chunk);
        {
            auto buffer = co_await context.buffer->lock();
            if (!context.recording->owns_buffer())
                co_return; // a later recording has emptied the buffer for its own samples
            // A chunk that would cross the limit is dropped whole, not cut to fit.
            if (buffer->size() + chunk->size() > max_recording_samples) {
                audio_log.warn("Max audio buffer size reached, auto-stopping");
                emit_recording_limit_reached(*context.events, "size");
                co_return;
            }
            buffer->insert(buffer->end(), chunk->begin(), chunk->end());
        }
        context.events->emit(audio_level_event, base::json::to_json(level));
    }
}

} // namespace kerbwise::audio
