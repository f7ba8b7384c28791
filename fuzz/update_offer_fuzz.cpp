// Any bytes as an update service's answer, and as the key and signature it
// names: parsed, refused or verified, never a crash.

#include "desktop/minisign.hpp"
#include "desktop/plugins/updater_plugin.hpp"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)desktop::parse_update_manifest(text);
    auto signature = desktop::parse_minisign_signature(text);
    auto key = desktop::parse_minisign_public_key(text);
    if (signature && key)
        (void)desktop::verify_minisign(*key, *signature, std::span<const std::uint8_t>(data, size));
    return 0;
}
