#pragma once
// The application's shared native state. Each of its six members is a shared
// handle to its own asynchronous mutex: commands that touch different members
// never wait for each other, and a task that outlives its command keeps its
// own handle to the one member it needs.
//
// Lock rules: `auth_token` before `llm` or `iracing`, and nothing waits for
// `auth_token` while holding either; `recorder` before `audio_buffer`;
// `pending_deep_link` is never held together with another member.

#include "desktop/async_mutex.hpp"
#include "desktop/http_client.hpp"

#include "base/json/fields.hpp"

#include <array>
#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kerbwise {

namespace audio {
class Recording;
}

// The input device chosen for recording; a plain (blocking) mutex, held only
// while the name is read or written.
struct SelectedDevice {
    std::mutex mutex;
    std::optional<std::string> name; // none: the system's default input
};

struct AudioRecorderState {
    std::shared_ptr<std::atomic<bool>> recording = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<SelectedDevice> selected_device = std::make_shared<SelectedDevice>();
    std::uint32_t sample_rate = 16000;
    std::uint16_t channels = 1;
    // The latest recording's own stop signal and end; the next start takes
    // the sample buffer from it.
    std::shared_ptr<audio::Recording> last_recording;
};

enum class LlmProvider { Cloud, Ollama, Custom };
inline constexpr std::array<std::string_view, 3> llm_provider_ids{"cloud", "ollama", "custom"};
constexpr std::span<const std::string_view> enum_ids(std::type_identity<LlmProvider>) { return llm_provider_ids; }

struct LlmState {
    std::string endpoint; // the maker's server: https, no path, no trailing slash
    std::string model = "gpt-5-mini";
    std::optional<std::string> auth_token; // copy of the session token, taken by set_llm_config
    float temperature = 1.0f;
    std::uint32_t max_tokens = 1024;
    LlmProvider provider = LlmProvider::Cloud;
    std::shared_ptr<const desktop::HttpClient> client;
};

struct IracingClientState {
    std::optional<std::string> auth_token; // copy of the session token for racing-statistics requests
    std::shared_ptr<const desktop::HttpClient> client;
};

template <class T>
using Shared = std::shared_ptr<desktop::AsyncLocked<T>>;

struct AppState {
    Shared<AudioRecorderState> recorder;
    Shared<std::vector<float>> audio_buffer;
    Shared<std::optional<std::string>> auth_token;
    Shared<std::optional<std::string>> pending_deep_link;
    Shared<LlmState> llm;
    Shared<IracingClientState> iracing;
};

// Every member at its initial value, with its own HTTP client for the
// language-model and racing-statistics requests (10 s connect time-out, the
// stall guard of desktop::HttpClient, redirects followed; tests shorten the
// time-outs). Fails when no HTTP client can be made.
std::expected<std::shared_ptr<AppState>, std::string>
make_app_state(std::string server_base_url,
               const desktop::HttpClientOptions& client_options = desktop::HttpClientOptions::following_redirects());

} // namespace kerbwise
