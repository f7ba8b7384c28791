#include "platform/command_line.hpp"

#include <cstring>
#include <string>
#include <vector>

namespace platform {

void hide_arguments(int argc, char** argv, const std::function<bool(std::string_view)>& hidden) {
    if (argc <= 0)
        return;
    // The system lays the arguments out one after the other, each ended by
    // its NUL; /proc/<pid>/cmdline shows that span of memory.
    char* const start = argv[0];
    char* end = start;
    for (int i = 0; i < argc; ++i) {
        if (argv[i] != end) {
            // Not where the system put them: each hidden one is cleared where it is.
            for (int k = 0; k < argc; ++k)
                if (hidden(argv[k]))
                    std::memset(argv[k], 0, std::strlen(argv[k]));
            return;
        }
        end += std::strlen(argv[i]) + 1;
    }
    std::string shown;
    std::vector<std::size_t> offsets;
    for (int i = 0; i < argc; ++i) {
        if (hidden(argv[i]))
            continue;
        offsets.push_back(shown.size());
        shown.append(argv[i]);
        shown.push_back('\0');
    }
    std::memcpy(start, shown.data(), shown.size());
    std::memset(start + shown.size(), 0, static_cast<std::size_t>(end - start) - shown.size());
    for (int i = 0; i < argc; ++i)
        argv[i] = static_cast<std::size_t>(i) < offsets.size() ? start + offsets[static_cast<std::size_t>(i)]
                                                               : end - 1;
}

} // namespace platform
