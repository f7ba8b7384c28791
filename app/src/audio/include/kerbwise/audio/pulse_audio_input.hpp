#pragma once
// The program's audio input: the PulseAudio client library, which talks to
// a PulseAudio server or to PipeWire's Pulse server. Every query opens its
// own short connection; every stream has its own connection, whose main-loop
// thread is the stream thread where the handlers run.

#include "kerbwise/audio/audio_input.hpp"

#include <chrono>
#include <memory>

namespace kerbwise::audio {

struct PulseAudioOptions {
    // A server that does not answer within this time counts as absent.
    std::chrono::milliseconds reply_timeout{2000};
    // The stream's delivery size; short, so that levels come often and the
    // last words are not left in the server when the recording stops.
    std::chrono::milliseconds fragment{20};
};

std::shared_ptr<AudioInput> make_pulse_audio_input(PulseAudioOptions options = {});

} // namespace kerbwise::audio
