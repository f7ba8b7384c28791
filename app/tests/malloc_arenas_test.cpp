// The program's threads share its malloc arenas: with an arena of its own
// for each thread, every one kept the most its thread had held, and the
// program grew through a long race while what it held stayed the same.

#include "support/program_processes.hpp"
#include "support/real_app_test.hpp"

#include <cstdint>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace {

using kerbwise::testing::program_processes;

// glibc's arenas for threads other than the main one are reservations of
// 64 MiB on a 64 MiB boundary: a read-write part from the boundary on, then
// the rest with no access.
int thread_arenas(pid_t pid) {
    constexpr std::uintptr_t arena_size = std::uintptr_t{64} << 20;
    struct Mapping {
        std::uintptr_t start, end;
        std::string access;
        bool anonymous;
    };
    std::vector<Mapping> mappings;
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    for (std::string line; std::getline(maps, line);) {
        std::istringstream fields(line);
        std::string range, access, offset, device, inode, path;
        fields >> range >> access >> offset >> device >> inode >> path;
        auto dash = range.find('-');
        mappings.push_back({std::stoull(range.substr(0, dash), nullptr, 16),
                            std::stoull(range.substr(dash + 1), nullptr, 16), access, path.empty()});
    }
    int arenas = 0;
    for (std::size_t i = 0; i < mappings.size(); ++i) {
        const Mapping& first = mappings[i];
        if (first.start % arena_size != 0 || !first.anonymous || !first.access.starts_with("rw"))
            continue;
        std::uintptr_t end = first.end;
        for (std::size_t next = i + 1;
             end < first.start + arena_size && next < mappings.size() && mappings[next].start == end &&
             mappings[next].anonymous && mappings[next].access.starts_with("---");
             ++next)
            end = mappings[next].end;
        arenas += end == first.start + arena_size;
    }
    return arenas;
}

class MallocArenas : public kerbwise::testing::RealAppTest {};

TEST_F(MallocArenas, ThePoolThreadsShareOneArena) {
    // Many commands at once, so that every pool thread allocates while others do.
    auto answered = app().in("main").run(R"(
        const call = window.__KERBWISE__.invoke;
        Promise.all(Array.from({length: 64}, () => call('session_db_get_recent_sessions', {limit: 10})))
          .then(() => done(true), (error) => done(String(error)));)");
    ASSERT_TRUE(answered && *answered == true) << (answered ? answered->dump() : "no answer");
    auto processes = program_processes(real().home().data().string());
    ASSERT_FALSE(processes.empty());
    ASSERT_EQ(processes.front().name, "kerbwise");
    EXPECT_LE(thread_arenas(processes.front().pid), 1);
}

} // namespace
