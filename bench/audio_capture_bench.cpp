// Microphone capture's costs: the capture handler per device buffer (the
// conversion to 16 kHz mono and the hand-off to the monitor), against a plain
// copy of the same buffer; and stop_recording on a full 60 s recording (the
// WAV built and answered as bytes), against building the WAV alone and a
// plain copy of its bytes.

#include "desktop/async_runtime.hpp"
#include "kerbwise/audio/capture.hpp"
#include "kerbwise/audio/fake_audio_input.hpp"
#include "kerbwise/audio/recorder_commands.hpp"
#include "kerbwise/audio/wav_file.hpp"
#include "support/command_answer.hpp"

#include <benchmark/benchmark.h>
#include <cmath>
#include <cstring>
#include <future>

namespace {

using namespace kerbwise;

// 10 ms of a tone at the device's format, interleaved.
std::vector<float> device_buffer(std::uint16_t channels, std::uint32_t rate) {
    // A hundredth of the rate is 10 ms of frames: 48,000 Hz in stereo gives 480 frames and 960
    // samples, 44,100 Hz gives 441 and 882. Both channels of a frame hold the same value.
    std::vector<float> samples;
    for (std::uint32_t frame = 0; frame < rate / 100; ++frame)
        for (std::uint16_t channel = 0; channel < channels; ++channel)
            samples.push_back(0.5f * std::sin(0.0627f * static_cast<float>(frame)));
    return samples;
}

// The arguments are channels and rate. The vector is made anew in each pass, so an allocation is
// part of this baseline.
void BM_CopyDeviceBuffer(benchmark::State& state) {
    auto buffer =
        device_buffer(static_cast<std::uint16_t>(state.range(0)), static_cast<std::uint32_t>(state.range(1)));
    for (auto _ : state) {
        std::vector<float> copy(buffer.begin(), buffer.end());
        benchmark::DoNotOptimize(copy.data());
    }
}

// Runs the real handler with a live consumer behind it, so the hand-off is measured with chunks
// being taken away.
void BM_CaptureHandlerPerBuffer(benchmark::State& state) {
    auto channels = static_cast<std::uint16_t>(state.range(0));
    auto rate = static_cast<std::uint32_t>(state.range(1));
    auto buffer = device_buffer(channels, rate);
    desktop::AsyncRuntime runtime;
    auto [sender, receiver] = audio::make_chunk_channel();
    std::promise<void> drained;
    runtime.spawn([&drained, receiver = std::move(receiver)]() mutable -> asio::awaitable<void> {
        // Discards chunks until receive() answers empty, which marks the end of the channel.
        while (co_await receiver.receive()) {
        }
        drained.set_value();
    });
    {
        // The inner scope destroys the handler, and with it the sender it was given, before the
        // wait below. If the handler lived on, the channel would stay open and the wait would not
        // end.
        audio::CaptureHandler handler(std::make_shared<audio::Recording>(), std::move(sender),
                                      audio::InputConfig{channels, rate}, audio::wav_sample_rate);
        for (auto _ : state)
            handler(buffer);
    }
    // The task refers to `drained` on this stack, so the function must not return before the task
    // has set it.
    drained.get_future().wait();
}

// 60 s at 16,000 samples per second, one channel.
constexpr std::size_t sixty_seconds = 960'000;

std::vector<float> full_recording() {
    std::vector<float> samples(sixty_seconds);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = 0.5f * std::sin(0.1727f * static_cast<float>(i));
    return samples;
}

void BM_CopyWavBytes(benchmark::State& state) {
    auto wav = audio::build_wav(full_recording());
    // Allocated once, so the loop times the bytes being copied and nothing else.
    std::vector<std::uint8_t> copy(wav.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), wav.data(), wav.size());
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * wav.size()));
}

// The samples are made once; each pass allocates and fills a new WAV.
void BM_BuildWav(benchmark::State& state) {
    auto samples = full_recording();
    for (auto _ : state) {
        auto wav = audio::build_wav(samples);
        benchmark::DoNotOptimize(wav.data());
    }
}

// Sends stop_recording through the command router and waits for its answer, so the figure includes
// routing and the hand-over between threads.
void BM_StopRecordingSixtySeconds(benchmark::State& state) {
    desktop::AsyncRuntime runtime;
    audio::RecorderState recorder;
    AppCommandRouter router;
    auto input = std::make_shared<audio::FakeAudioInput>();
    if (!audio::provide_audio_commands(router, audio::RecorderServices{input, nullptr, &runtime}, recorder)) {
        state.SkipWithError("the recorder's commands were not provided");
        return;
    }
    std::promise<void> filled;
    // Puts the samples straight into the recorder's buffer, with no capture involved. The buffer's
    // lock has to be awaited, hence a coroutine. The right side of the assignment is evaluated
    // first, so the samples are ready before the lock is taken.
    runtime.spawn([&]() -> asio::awaitable<void> {
        *co_await recorder.audio_buffer->lock() = full_recording();
        filled.set_value();
    });
    // The buffer must be full before the first command, and the task still refers to locals of
    // this function.
    filled.get_future().wait();
    std::size_t answer_bytes = 0;
    for (auto _ : state) {
        // A new slot for each call, as it receives that call's one answer.
        desktop::testing::AnswerSlot slot;
        desktop::CommandCall call{"stop_recording", nlohmann::json::object(), "main", slot.responder()};
        router.invoke(runtime, call);
        auto answer = slot.wait(std::chrono::seconds(60));
        if (!answer) {
            state.SkipWithError(answer.error().c_str());
            return;
        }
        answer_bytes = answer->size();
    }
    // Size of the last answer in units of 1,000,000 bytes.
    state.counters["answer_mb"] = static_cast<double>(answer_bytes) / 1e6;
}

} // namespace

// Pairs of channels and rate, the same for the copy and the handler so that their results can be
// compared line by line. The first pair is already 16 kHz mono.
BENCHMARK(BM_CopyDeviceBuffer)->Args({1, 16000})->Args({2, 44100})->Args({2, 48000});
BENCHMARK(BM_CaptureHandlerPerBuffer)->Args({1, 16000})->Args({2, 44100})->Args({2, 48000});
BENCHMARK(BM_CopyWavBytes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildWav)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StopRecordingSixtySeconds)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
