#include "desktop/http_body_text.hpp"

#include "base/text.hpp"

#include <iconv.h>

#include <cerrno>
#include <memory>

namespace desktop {

namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

struct IconvCloser {
    void operator()(void* descriptor) const { iconv_close(static_cast<iconv_t>(descriptor)); }
};

// Converts with glibc's iconv; nothing when it does not know the charset.
std::optional<std::string> convert_to_utf8(std::string_view bytes, const std::string& charset) {
    iconv_t opened = iconv_open("UTF-8", charset.c_str());
    if (opened == reinterpret_cast<iconv_t>(-1))
        return std::nullopt;
    std::unique_ptr<void, IconvCloser> descriptor(opened);
    std::string out;
    char buffer[4096];
    auto* in = const_cast<char*>(bytes.data()); // iconv's signature; it does not write the input
    std::size_t in_left = bytes.size();
    while (in_left > 0) {
        char* target = buffer;
        std::size_t target_left = sizeof buffer;
        std::size_t done = iconv(opened, &in, &in_left, &target, &target_left);
        out.append(buffer, static_cast<std::size_t>(target - buffer));
        if (done != static_cast<std::size_t>(-1) || errno == E2BIG)
            continue;
        // An invalid or cut-off sequence: one replacement character, then on.
        out += replacement;
        ++in;
        --in_left;
        iconv(opened, nullptr, nullptr, nullptr, nullptr);
    }
    return out;
}

} // namespace

std::string content_type_charset(std::string_view content_type) {
    while (!content_type.empty()) {
        auto semicolon = content_type.find(';');
        if (semicolon == std::string_view::npos)
            return {};
        content_type.remove_prefix(semicolon + 1);
        auto end = content_type.find(';');
        std::string_view parameter = trim(content_type.substr(0, end));
        auto equals = parameter.find('=');
        if (equals != std::string_view::npos && base::text::ascii_lower(trim(parameter.substr(0, equals))) == "charset") {
            std::string_view value = trim(parameter.substr(equals + 1));
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
                value = value.substr(1, value.size() - 2);
            return base::text::ascii_lower(value);
        }
    }
    return {};
}

std::string body_text(const HttpResponse& response) {
    std::string charset = content_type_charset(response.header("content-type").value_or(""));
    if (!charset.empty() && charset != "utf-8" && charset != "utf8")
        if (auto converted = convert_to_utf8(response.body, charset))
            return std::move(*converted);
    std::string text;
    base::text::append_utf8_lossy(text, response.body);
    return text;
}

} // namespace desktop
