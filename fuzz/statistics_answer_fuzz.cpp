// Any bytes as the statistics service's answer to each of the five requests:
// decoded strictly into the records or refused, never a crash.

#include "kerbwise/iracing/records/career_stats.hpp"
#include "kerbwise/iracing/records/driver_search_result.hpp"
#include "kerbwise/iracing/records/member_best.hpp"
#include "kerbwise/iracing/records/member_profile.hpp"
#include "kerbwise/iracing/records/recent_race.hpp"
#include "kerbwise/iracing/statistics_request.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kerbwise::iracing;
    std::string_view body(reinterpret_cast<const char*>(data), size);
    (void)decode_as<std::vector<CareerStats>>(body);
    (void)decode_as<std::vector<MemberBest>>(body);
    (void)decode_as<std::vector<RecentRace>>(body);
    (void)decode_as<MemberProfile>(body);
    (void)decode_as<std::vector<DriverSearchResult>>(body);
    return 0;
}
