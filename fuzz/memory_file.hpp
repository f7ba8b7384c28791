#pragma once
// One in-memory file for fuzz targets whose parser reads from a path: the
// input is written into it anew for every run and opened again through
// /proc/self/fd, as the parser would open a file on disk.

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

struct MemoryFile {
    int fd = memfd_create("fuzz-input", MFD_CLOEXEC);
    std::string path = "/proc/self/fd/" + std::to_string(fd);

    void hold(const std::uint8_t* data, std::size_t size) const {
        if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))
            __builtin_trap();
    }
};
