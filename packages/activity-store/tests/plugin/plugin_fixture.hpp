#pragma once
// The activity-store plugin as the desktop application runs it: its setup on
// a stand-in host over a temporary data folder, then calls through its
// command handler, answered as the page receives them.

#include "../db_fixture.hpp"
#include "../election_fixture.hpp"
#include "../telemetry/sample_factory.hpp"
#include "../thread_pool_host.hpp"
#include "activity_store/plugin/activity_command_handler.hpp"
#include "activity_store/plugin/setup_activity_store.hpp"
#include "base/json/write.hpp"
#include "test_support/busy_machine_budget.hpp"

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace activity_store::testing {

class PluginTest : public DataHomeTest {
  protected:
    void TearDown() override {
        m_handler.reset();
        m_host.reset();
        DataHomeTest::TearDown();
    }

    // The plugin's setup (its heartbeat out of the way), then its handler.
    void start(plugin::DaemonCommandOptions daemon = {}) {
        m_host.emplace(3);
        plugin::SetupOptions options{std::chrono::hours(1), {m_clock.clock(), std::nullopt}};
        plugin::setup_activity_store(*m_host, AppKind::Kerbwise, options);
        m_handler.emplace(m_host->state(), m_host->executor(), std::move(daemon));
    }

    // A setup that cannot open the database: a folder stands where the file goes.
    void start_without_store() {
        std::filesystem::create_directories(db_path());
        start();
    }

    const plugin::ActivityStoreState& state() const { return *m_host->state(); }
    const db::ActivityDatabase& database() const { return state().store_slot->value->database; }

    // The answer or the error text of one call; false as the error when the
    // handler does not take the name.
    base::CommandResult call(std::string_view name, nlohmann::json args = nlohmann::json::object()) {
        auto answer = std::make_shared<std::promise<base::CommandResult>>();
        auto future = answer->get_future();
        if (!m_handler->invoke_activity_command(
                name, std::move(args), [answer](base::CommandResult result) { answer->set_value(result); }))
            return base::refuse("not taken");
        if (future.wait_for(test_support::busy_machine_budget) != std::future_status::ready)
            return base::refuse("no answer");
        return future.get();
    }

    // A call that must succeed: its answer.
    std::string ok(std::string_view name, nlohmann::json args = nlohmann::json::object()) {
        auto answer = call(name, std::move(args));
        EXPECT_TRUE(answer) << name << ": " << answer.error();
        return answer.value_or("");
    }

    // A call that must fail: its error text.
    std::string refused(std::string_view name, nlohmann::json args = nlohmann::json::object()) {
        auto answer = call(name, std::move(args));
        EXPECT_FALSE(answer) << name << ": " << *answer;
        return answer ? std::string() : answer.error();
    }

    // Calls issued one after the other without awaiting any, as the page
    // issues them; their answers (JSON or "error: " and the text) in the
    // order they arrived.
    std::vector<std::string> issue(const std::vector<std::pair<std::string, nlohmann::json>>& calls) {
        struct Arrivals {
            std::mutex mutex;
            std::vector<std::string> answers;
            std::promise<void> all;
            std::size_t expected = 0;
        };
        auto arrivals = std::make_shared<Arrivals>();
        arrivals->expected = calls.size();
        auto done = arrivals->all.get_future();
        for (const auto& [name, args] : calls)
            m_handler->invoke_activity_command(name, args, [arrivals](base::CommandResult result) {
                std::lock_guard lock(arrivals->mutex);
                arrivals->answers.push_back(result ? *result : "error: " + result.error());
                if (arrivals->answers.size() == arrivals->expected)
                    arrivals->all.set_value();
            });
        EXPECT_EQ(done.wait_for(test_support::busy_machine_budget), std::future_status::ready);
        std::lock_guard lock(arrivals->mutex);
        return arrivals->answers;
    }

    // A session row the calls can refer to.
    void store_session(const std::string& id, const std::string& started_at = "2026-12-15T20:00:00.000Z") {
        ok("activity_start_session", {{"session", session_json(id, started_at)}});
    }

    static nlohmann::json session_json(const std::string& id, const std::string& started_at) {
        return {{"id", id},
                {"trackName", "spa"},
                {"sessionType", "race"},
                {"startedAt", started_at},
                {"source", "kerbwise"}};
    }

    static nlohmann::json activity_json(const std::string& id, const std::string& session_id,
                                        double session_time = 1.0, const std::string& category = "incident") {
        return {{"id", id},
                {"sessionId", session_id},
                {"category", category},
                {"activityType", "off_track"},
                {"timestamp", 1781553472000},
                {"sessionTime", session_time},
                {"lap", 1},
                {"description", "Off track"},
                {"importance", 1},
                {"involvesPlayer", true},
                {"source", "skimla"},
                {"data", "{}"}};
    }

    static nlohmann::json sample_json(std::uint16_t lap, float session_time, float track_pct = 0.5f) {
        return nlohmann::json::parse(base::json::to_json(sample(lap, session_time, track_pct)));
    }

    TestClock m_clock;
    std::optional<ThreadPoolHost> m_host;
    std::optional<plugin::ActivityCommandHandler> m_handler;
};

} // namespace activity_store::testing
