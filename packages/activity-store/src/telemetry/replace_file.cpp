#include "replace_file.hpp"

#include "base/expected.hpp"
#include "file_handle.hpp"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <fmt/format.h>
#include <string>
#include <unistd.h>
#include <utility>

namespace activity_store::telemetry {

namespace {

// ".lap_001.bin.4242-7": hidden, and never with the extension "bin", so that
// no reader of sample files takes a half-written one. Created exclusively
// with the usual mode, so the finished file gets the same rights as any.
std::expected<std::pair<std::string, FileHandle>, std::error_code>
create_temporary(const std::filesystem::path& target) {
    static std::atomic<unsigned> counter{0};
    while (true) {
        std::string name = fmt::format(".{}.{}-{}", target.filename().string(), ::getpid(), counter++);
        std::string path = (target.parent_path() / name).string();
        auto file = FileHandle::open(path, O_WRONLY | O_CREAT | O_EXCL);
        if (file)
            return std::pair(std::move(path), std::move(*file));
        if (file.error() != std::errc::file_exists)
            return std::unexpected(file.error());
    }
}

} // namespace

std::expected<void, std::error_code>
replace_file(const std::filesystem::path& target,
             std::initializer_list<std::span<const std::uint8_t>> parts) {
    auto [temporary, file] = KW_TRY(create_temporary(target));

    auto written = [&]() -> std::expected<void, std::error_code> {
        for (auto part : parts)
            KW_TRY(file.write_all(part));
        KW_TRY(file.sync_data());
        KW_TRY(file.close());
        if (::rename(temporary.c_str(), target.c_str()) != 0)
            return std::unexpected(std::error_code(errno, std::generic_category()));
        return {};
    }();
    if (!written)
        ::unlink(temporary.c_str());
    return written;
}

} // namespace activity_store::telemetry
