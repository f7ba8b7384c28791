/*
 * Registers the statistics commands with the router and turns their arguments into queries. Every
 * handler shares one StatisticsClient, and through it one HTTP client, one token copy and one
 * lock. A handler reads its argument first and refuses a bad one before any lock is taken or
 * request sent; request_statistics then does the rest. Registration must come before the router is
 * asked for these commands.
 */
#include "kerbwise/iracing/iracing_commands.hpp"

#include "base/expected.hpp"
#include "base/json/command_args.hpp"
#include "kerbwise/iracing/form_urlencode.hpp"
#include "kerbwise/iracing/records/career_stats.hpp"
#include "kerbwise/iracing/records/driver_search_result.hpp"
#include "kerbwise/iracing/records/member_best.hpp"
#include "kerbwise/iracing/records/member_profile.hpp"
#include "kerbwise/iracing/records/recent_race.hpp"
#include "kerbwise/iracing/statistics_request.hpp"
#include "kerbwise/maker_server/maker_server.hpp"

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

// Each row pairs a command with the record type its answer must decode as. The first three expect
// a JSON array, the profile a single object. A further command that takes only custId needs just a
// row here and the larger array size.
constexpr std::array<MemberCommand, 4> member_commands{{
    {"iracing_get_career_stats", "/stats/member_career",
     "Failed to get career stats: ", decode_as<std::vector<CareerStats>>},
    {"iracing_get_member_bests", "/stats/member_bests",
     "Failed to get member bests: ", decode_as<std::vector<MemberBest>>},
    {"iracing_get_recent_races", "/stats/member_recent_races",
     "Failed to get recent races: ", decode_as<std::vector<RecentRace>>},
    {"iracing_get_profile", "/member/profile", "Failed to get profile: ", decode_as<MemberProfile>},
}};

constexpr std::string_view search_command = "iracing_search_drivers";
constexpr std::string_view search_path = "/lookup/drivers";
constexpr std::string_view search_failure_prefix = "Failed to search drivers: ";

// The parameters are taken by value so that the coroutine's frame owns them while it is suspended.
asio::awaitable<base::CommandResult> member_statistics(MemberCommand command,
                                                       std::shared_ptr<const StatisticsClient> client,
                                                       nlohmann::json args) {
    // Without a customer id the service answers for the signed-in member.
    auto cust_id = base::json::read_optional_command_arg<std::int64_t>(args, command.name, "custId");
    if (!cust_id)
        co_return base::refuse(cust_id.error());
    // The outer level is the read's success, the inner one whether an id was given. An id of 0
    // still counts as given and sends "cust_id=0"; null or a missing key leaves the query empty.
    std::string query = *cust_id ? "cust_id=" + std::to_string(**cust_id) : std::string();
    auto request = request_statistics(
        std::move(client), {command.path, std::move(query), command.send_failure_prefix}, command.decode);
    co_return co_await std::move(request);
}

asio::awaitable<base::CommandResult> search_drivers(std::shared_ptr<const StatisticsClient> client,
                                                    nlohmann::json args) {
    // The key is required, but an empty text is accepted and sent as "search_term=".
    auto term = base::json::read_command_arg<std::string>(args, search_command, "searchTerm");
    if (!term)
        co_return base::refuse(term.error());
    auto request = request_statistics(
        std::move(client), {search_path, "search_term=" + form_urlencode(*term), search_failure_prefix},
        decode_as<std::vector<DriverSearchResult>>);
    co_return co_await std::move(request);
}

} // namespace

std::expected<void, std::string> provide_iracing_commands(AppCommandRouter& router,
                                                          StatisticsSettings settings,
                                                          std::shared_ptr<SessionToken> session_token) {
    // Checked before anything is registered, so a failure here leaves the router and the session
    // token as they were.
    if (auto available = desktop::HttpClient::available(); !available)
        return std::unexpected(available.error());
    auto state = make_shared_state<IracingClientState>(
        IracingClientState{std::nullopt, std::make_shared<desktop::HttpClient>(settings.client_options)});
    // Takes the same lock a request holds, so the copy is not cleared under a request in flight.
    // The lambda is itself a coroutine reading its capture, so it must outlive the call it
    // started.
    session_token->copies.push_back(
        [state]() -> asio::awaitable<void> { (co_await state->lock())->auth_token.reset(); });
    // The base is joined once here; each command's path begins with "/", which is why the maker's
    // address must not end with one.
    auto client = std::make_shared<const StatisticsClient>(StatisticsClient{
        session_token, state, settings.maker_base_url + std::string(maker_server::statistics_path)});
    // The handler is a plain function that hands its captures on by value, so a running request
    // does not depend on the handler staying alive.
    for (const auto& command : member_commands)
        KW_TRY(router.provide(command.name, AsyncCommand([command, client](nlohmann::json args) {
                                  return member_statistics(command, client, std::move(args));
                              })));
    KW_TRY(router.provide(search_command, AsyncCommand([client](nlohmann::json args) {
                              return search_drivers(client, std::move(args));
                          })));
    return {};
}

} // namespace kerbwise::iracing
