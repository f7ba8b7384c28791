// Any bytes as a language-model provider's or the transcription service's
// answer, with any status and charset: read, refused or answered with a
// failure text, never a crash.

#include "base/json/read.hpp"
#include "desktop/http_body_text.hpp"
#include "kerbwise/llm/llm_chat.hpp"
#include "kerbwise/llm/maker_server_commands.hpp"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return 0;
    // The first byte chooses the provider and the status, the second the charset.
    static constexpr long statuses[] = {200, 204, 401, 500};
    static constexpr const char* charsets[] = {"", "utf-8", "iso-8859-1", "utf-16le", "shift_jis", "no-such"};
    desktop::HttpResponse response;
    response.status = statuses[data[0] % 4];
    response.headers = {{"Content-Type", std::string("text/plain; charset=") + charsets[data[1] % 6]}};
    response.body.assign(reinterpret_cast<const char*>(data) + 2, size - 2);
    auto provider = static_cast<kerbwise::llm::LlmProvider>((data[0] >> 2) % 3);
    (void)kerbwise::llm::read_chat_reply(provider, response);
    (void)desktop::body_text(response);
    if (auto value = base::json::from_text<nlohmann::json>(response.body)) {
        (void)kerbwise::llm::transcription_from_reply(*value);
        (void)kerbwise::llm::parse_tool_calls(*value);
    }
    return 0;
}
