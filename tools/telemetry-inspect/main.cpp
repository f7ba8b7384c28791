// telemetry-inspect: prints a telemetry file as JSON for people looking into
// recorded data. A lap, incomplete or recovered file gives its header and
// samples; with --active, a session's active file gives the samples of its
// readable chunks, how reading ended and the chunks it passed over.
//
//   telemetry-inspect FILE
//   telemetry-inspect --active FILE

#include "activity_store/telemetry/active_file.hpp"
#include "activity_store/telemetry/telemetry_file.hpp"
#include "activity_store/telemetry/telemetry_file_header.hpp"
#include "base/json/write.hpp"
#include "base/log.hpp"

#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>

namespace {

using namespace activity_store;
using namespace activity_store::telemetry;

// The header as it is printed; `magic` is text here so that the JSON shows characters and not a
// list of numbers.
struct HeaderView {
    std::string magic;
    std::uint8_t version = 0;
    std::uint8_t flags = 0;
    std::uint8_t variant = 0;
    std::uint32_t sample_count = 0;
};

// Ties each member to its JSON key. The inspection test compares the printed text exactly, so a
// renamed key or a changed order here shows up there.
constexpr auto record_description(std::type_identity<HeaderView>) {
    using base::json::field;
    return base::json::record<HeaderView>(
        "Header", field<&HeaderView::magic>("magic"), field<&HeaderView::version>("version"),
        field<&HeaderView::flags>("flags"), field<&HeaderView::variant>("variant"),
        field<&HeaderView::sample_count>("sampleCount"));
}

struct FileView {
    HeaderView header;
    std::vector<TelemetrySample> samples;
};

constexpr auto record_description(std::type_identity<FileView>) {
    using base::json::field;
    return base::json::record<FileView>("File", field<&FileView::header>("header"),
                                        field<&FileView::samples>("samples"));
}

// What --active prints. `end` and `warnings` tell whether the samples are all that the file held
// or only what could be read before a stop.
struct ActiveView {
    std::string end;
    std::vector<std::string> warnings;
    std::vector<TelemetrySample> samples;
};

constexpr auto record_description(std::type_identity<ActiveView>) {
    using base::json::field;
    return base::json::record<ActiveView>("Active", field<&ActiveView::end>("end"),
                                          field<&ActiveView::warnings>("warnings"),
                                          field<&ActiveView::samples>("samples"));
}

// The names are part of the printed output. The cases have no default, so a compiler can warn when
// an enumerator is added; the empty return after the switch is for a value outside the four.
std::string_view end_name(ActiveFileEnd end) {
    switch (end) {
    case ActiveFileEnd::EndOfFile:
        return "end_of_file";
    case ActiveFileEnd::InvalidLength:
        return "invalid_length";
    case ActiveFileEnd::CutShort:
        return "cut_short";
    case ActiveFileEnd::ReadError:
        return "read_error";
    }
    return "";
}

int fail(const std::string& text) {
    std::fprintf(stderr, "telemetry-inspect: %s\n", text.c_str());
    return 1;
}

// Opens the file twice: once for the samples, once for the raw header bytes, as the samples'
// reader is not asked for the header. The samples come first, so a file that cannot be read as
// telemetry ends with status 1 before its header is decoded or anything is printed.
int inspect_file(const std::filesystem::path& path) {
    auto samples = read_telemetry_file(path);
    if (!samples)
        return fail(samples.error().to_string());
    // Zero-filled, so a short read would leave zeros and not indeterminate bytes for the decoder.
    std::array<std::uint8_t, telemetry_header_size> bytes{};
    std::ifstream(path, std::ios::binary).read(reinterpret_cast<char*>(bytes.data()), bytes.size());
    auto header = TelemetryFileHeader::decode(bytes);
    // The samples are moved into the view, so `samples` is not to be used after this.
    FileView view{{std::string(header.magic.begin(), header.magic.end()), header.version, header.flags,
                   header.variant, header.sample_count},
                  std::move(*samples)};
    std::printf("%s\n", base::json::to_json(view).c_str());
    return 0;
}

int inspect_active_file(const std::filesystem::path& path) {
    // Has to exist before the read: the notes on passed-over chunks are log warnings, and this
    // collects them for the view below.
    base::log::Capture warnings("warn");
    auto contents = read_active_file(path);
    if (!contents)
        return fail(contents.error().to_string());
    // A file that breaks off early still counts as success. With a zero chunk size after one good
    // chunk, `end` is "invalid_length", the good chunk's samples are printed and the status is 0.
    ActiveView view{std::string(end_name(contents->end)),
                    warnings.messages("activity_store::telemetry_file", base::log::Level::Warn),
                    std::move(contents->samples)};
    std::printf("%s\n", base::json::to_json(view).c_str());
    return 0;
}

} // namespace

// Chooses by the number of arguments and the leading dash, so --active without a file gets the
// usage text and status 2. A file whose name starts with a dash can be given as ./-name.
int main(int argc, char** argv) {
    std::vector<std::string_view> args(argv + 1, argv + argc);
    if (args.size() == 1 && !args[0].starts_with("-"))
        return inspect_file(args[0]);
    if (args.size() == 2 && args[0] == "--active")
        return inspect_active_file(args[1]);
    std::fprintf(stderr, "usage: telemetry-inspect FILE\n       telemetry-inspect --active FILE\n");
    return 2;
}
