#include "replace_file.hpp"

#include "base/expected.hpp"
#include "file_handle.hpp"

#include <stdlib.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace activity_store::telemetry {

std::expected<void, std::error_code> replace_file(const std::filesystem::path& target,
                                                  std::initializer_list<std::span<const std::uint8_t>> parts) {
    // ".lap_001.bin.Xy12Ab": hidden, and never with the extension "bin", so
    // that no reader of sample files takes a half-written one.
    std::string temporary = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
    int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return std::unexpected(std::error_code(errno, std::generic_category()));
    FileHandle file(fd);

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
