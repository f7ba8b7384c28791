#include "kerbwise/iracing/iracing_commands.hpp"

#include "kerbwise/iracing/form_urlencode.hpp"
#include "kerbwise/iracing/records/career_stats.hpp"
#include "kerbwise/iracing/records/driver_search_result.hpp"
#include "kerbwise/iracing/records/member_best.hpp"
#include "kerbwise/iracing/records/member_profile.hpp"
#include "kerbwise/iracing/records/recent_race.hpp"
#include "kerbwise/iracing/statistics_request.hpp"

#include "kerbwise/llm/maker_server.hpp"

#include "base/expected.hpp"
#include "base/json/command_args.hpp"

#include <array>
#include <cstdint>
#include <vector>

namespace kerbwise::iracing {

namespace {

struct MemberCommand {
    std::string_view name;
    std::string_view path;
    std::string_view send_failure_prefix;
    AnswerDecoder decode;
};

constexpr std::array<MemberCommand, 4> member_commands{{
    {"iracing_get_career_stats", "/stats/member_career", "Failed to get career stats: ",
     decode_as<std::vector<CareerStats>>},
    {"iracing_get_member_bests", "/stats/member_bests", "Failed to get member bests: ",
     decode_as<std::vector<MemberBest>>},
    {"iracing_get_recent_races", "/stats/member_recent_races", "Failed to get recent races: ",
     decode_as<std::vector<RecentRace>>},
    {"iracing_get_profile", "/member/profile", "Failed to get profile: ", decode_as<MemberProfile>},
}};

constexpr std::string_view search_command = "iracing_search_drivers";
constexpr std::string_view search_path = "/lookup/drivers";
constexpr std::string_view search_failure_prefix = "Failed to search drivers: ";

asio::awaitable<base::CommandResult> member_statistics(MemberCommand command, std::string statistics_base,
                                                       nlohmann::json args, std::shared_ptr<AppState> state) {
    // Without a customer id the service answers for the signed-in member.
    auto cust_id = base::json::read_optional_command_arg<std::int64_t>(args, command.name, "custId");
    if (!cust_id)
        co_return base::refuse(cust_id.error());
    std::string query = *cust_id ? "cust_id=" + std::to_string(**cust_id) : std::string();
    auto request = request_statistics(std::move(state), std::move(statistics_base),
                                      {command.path, std::move(query), command.send_failure_prefix}, command.decode);
    co_return co_await std::move(request);
}

asio::awaitable<base::CommandResult> search_drivers(std::string statistics_base, nlohmann::json args,
                                                    std::shared_ptr<AppState> state) {
    auto term = base::json::read_command_arg<std::string>(args, search_command, "searchTerm");
    if (!term)
        co_return base::refuse(term.error());
    auto request = request_statistics(std::move(state), std::move(statistics_base),
                                      {search_path, "search_term=" + form_urlencode(*term), search_failure_prefix},
                                      decode_as<std::vector<DriverSearchResult>>);
    co_return co_await std::move(request);
}

} // namespace

std::expected<void, std::string> provide_iracing_commands(AppCommandRouter& router, std::string maker_base_url) {
    std::string statistics_base = maker_base_url + std::string(llm::statistics_path);
    for (const auto& command : member_commands)
        KW_TRY(router.provide(command.name,
                              AsyncCommand([command, statistics_base](nlohmann::json args, std::shared_ptr<AppState> state) {
                                  return member_statistics(command, statistics_base, std::move(args), std::move(state));
                              })));
    KW_TRY(router.provide(search_command,
                          AsyncCommand([statistics_base](nlohmann::json args, std::shared_ptr<AppState> state) {
                              return search_drivers(statistics_base, std::move(args), std::move(state));
                          })));
    return {};
}

} // namespace kerbwise::iracing
