// Any bytes through the JSON text reader: typed records, generic values and
// skipped members must end in a value or a message, never in a crash.

#include "base/json/read.hpp"
#include "base/json/write.hpp"

#include <cstddef>
#include <cstdint>

namespace {

using base::json::field;

struct Probe {
    std::string name;
    std::int32_t count = 0;
    std::optional<double> value;
    std::vector<std::string> tags;
    nlohmann::json extra;
};

constexpr auto record_description(std::type_identity<Probe>) {
    return base::json::record<Probe>("Probe", field<&Probe::name>("name"), field<&Probe::count>("count"),
                                     field<&Probe::value>("value"), field<&Probe::tags>("tags"),
                                     field<&Probe::extra>("extra"));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto probe = base::json::from_text<Probe>(text)) {
        // What was read writes back and reads again to the same record.
        std::string written = base::json::to_json(*probe);
        auto again = base::json::from_text<Probe>(written);
        if (!again || base::json::to_json(*again) != written)
            __builtin_trap();
    }
    (void)base::json::from_text<nlohmann::json>(text);
    return 0;
}
