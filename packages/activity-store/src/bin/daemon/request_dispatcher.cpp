/*
 * Answers one client request with one response. handle_request() builds a Dispatcher for the call
 * and visits the request with it, which picks the overload for the request's type. Status requests
 * are answered from the shared DaemonState, stored sessions and activities through the database,
 * and failures come back as an error response. Changes made through the state or the store can
 * also be broadcast to subscribers, after they have taken effect.
 */
#include "request_dispatcher.hpp"

#include "activity_store/db/default_db_path.hpp"
#include "activity_store/store.hpp"
#include "activity_store/telemetry/session_id.hpp"
#include "base/text.hpp"
#include "log_text.hpp"
#include "stored_values.hpp"
#include "telvane_log.hpp"

namespace telvane {
namespace {

namespace ipc = activity_store::ipc;
namespace request = ipc::request;
namespace response = ipc::response;
using ipc::DaemonResponse;

DaemonResponse store_error(const activity_store::ActivityStoreError& error) {
    return response::Error{error.to_string()};
}

// The store's answer as the response `Kind`, or its error.
template <class Kind, class T>
DaemonResponse answer(activity_store::StoreResult<T> result) {
    // Store failures become ordinary error responses, so the client gets an answer either way. A
    // void result has no value to carry, hence the empty `Kind`.
    if (!result)
        return store_error(result.error());
    if constexpr (std::is_void_v<T>)
        return Kind{};
    else
        return Kind{std::move(*result)};
}

// The database's place as text; empty when it cannot be worked out.
std::string db_path_text() {
    auto path = activity_store::db::default_db_path();
    std::string text;
    // The path may hold bytes that are not valid UTF-8, while the response travels as JSON; the
    // lossy append keeps the text encodable.
    if (path)
        base::text::append_utf8_lossy(text, path->string());
    return text;
}

// Holds only references, so it must not outlive the state or the subscriptions it was built from.
// One is made for each request, and nothing is remembered here between requests.
class Dispatcher {
  public:
    Dispatcher(DaemonState& state, ClientSubscriptions& subscriptions)
        : m_state(state), m_subscriptions(subscriptions), m_db(state.store.database) {}

    DaemonResponse operator()(request::Ping) { return response::Pong{}; }

    DaemonResponse operator()(request::GetStatus) {
        ipc::DaemonStatusReport report;
        report.version = daemon_version;
        // Taken from the steady clock, so setting the system time does not shift it. The cast
        // drops the fraction: 59.9 seconds report as 59.
        report.uptime_secs =
            static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                           std::chrono::steady_clock::now() - m_state.start_time)
                                           .count());
        report.sim_connected = m_state.sim_connected.load();
        {
            // The three guards are held together so that these values belong to one moment. Keep
            // this order, simulator before session before client count: code that took the same
            // locks the other way round could deadlock with this. The block ends before the path
            // is worked out, so no lock is held during that.
            auto simulator = m_state.simulator.read();
            auto session = m_state.current_session.read();
            auto clients = m_state.client_count.read();
            report.simulator = *simulator;
            if (*session)
                report.current_session = (*session)->id;
            report.client_count = *clients;
        }
        report.detection_enabled = m_state.detection_enabled.load();
        report.db_path = db_path_text();
        return response::Status{std::move(report)};
    }

    DaemonResponse operator()(request::Subscribe subscribe) {
        // The client's id serves only for the log line, clipped because its length is up to the
        // client. The subscription itself belongs to the `m_subscriptions` passed in with the
        // request.
        telvane_log.debug("Client {} subscribed", clipped_for_log(subscribe.client_id));
        m_subscriptions.subscribe();
        return response::Ok{};
    }

    DaemonResponse operator()(request::Unsubscribe unsubscribe) {
        telvane_log.debug("Client {} unsubscribed", clipped_for_log(unsubscribe.client_id));
        m_subscriptions.unsubscribe();
        return response::Ok{};
    }

    // The id travels on to the desktop application, which names the
    // session's telemetry folder after it: an id that cannot name one is
    // refused before anything is stored.
    DaemonResponse operator()(request::StartSession start) {
        if (auto usable = activity_store::telemetry::check_session_id(start.session.id); !usable)
            return store_error(usable.error());
        // Both checks only read the session; it is moved away afterwards, when nothing here needs
        // it any more.
        if (auto storable = check_session_to_store(start.session); !storable)
            return store_error(storable.error());
        // Goes through the state and not straight to the store, unlike the requests that only read
        // sessions.
        return answer<response::Ok>(m_state.begin_session(std::move(start.session)));
    }

    DaemonResponse operator()(request::EndSession end) {
        // The end time is the daemon's clock when the request is handled, not a time sent by the
        // client.
        return answer<response::Ok>(
            m_state.end_session(std::move(end.session_id), std::chrono::system_clock::now()));
    }

    DaemonResponse operator()(request::GetSession get) {
        return answer<response::Session>(activity_store::get_session(m_db, get.session_id));
    }

    DaemonResponse operator()(request::ListSessions list) {
        return answer<response::Sessions>(activity_store::list_sessions(m_db, list.limit));
    }

    DaemonResponse operator()(request::DeleteSession remove) {
        return answer<response::Ok>(activity_store::delete_session(m_db, remove.session_id));
    }

    DaemonResponse operator()(request::AddActivity add) {
        // A failed check or write returns before the broadcast, so subscribers hear only of
        // activities that were stored. The client gets the error and the activity is not queued
        // for a later try, unlike the writes that go through KeptWrites.
        if (auto storable = check_activity_to_store(add.activity); !storable)
            return store_error(storable.error());
        if (auto stored = activity_store::upsert_activity(m_db, m_state.store.source, add.activity); !stored)
            return store_error(stored.error());
        // The activity may be moved only here, after the store has read it.
        m_state.broadcast(event::ActivityDetected{std::move(add.activity)});
        return response::Ok{};
    }

    DaemonResponse operator()(request::QueryActivities query) {
        return answer<response::Activities>(activity_store::query_activities(m_db, query.filter));
    }

    DaemonResponse operator()(request::GetSessionActivities get) {
        return answer<response::Activities>(activity_store::get_session_activities(m_db, get.session_id));
    }

    DaemonResponse operator()(request::GetSessionStats get) {
        return answer<response::Stats>(activity_store::get_session_stats(m_db, get.session_id));
    }

    DaemonResponse operator()(request::SetDetectionEnabled set) {
        // The flag is set before the event goes out, so a subscriber that reacts by asking for the
        // status does not read the value from before this request.
        m_state.detection_enabled.exchange(set.enabled);
        m_state.broadcast(event::DetectionChanged{set.enabled});
        return response::Ok{};
    }

    DaemonResponse operator()(request::GetDetectionStatus) {
        ipc::DetectionStatusReport report;
        report.enabled = m_state.detection_enabled.load();
        report.is_connected = m_state.sim_connected.load();
        // Same lock order as in GetStatus. Both guards last until the method returns, so the
        // simulator and the session reported belong together; the two flags above are read before
        // the locks are taken.
        auto simulator = m_state.simulator.read();
        auto session = m_state.current_session.read();
        report.simulator = *simulator;
        if (*session)
            report.current_session = (*session)->id;
        return response::DetectionStatus{std::move(report)};
    }

  private:
    DaemonState& m_state;
    ClientSubscriptions& m_subscriptions;
    // Refers to the database inside `m_state.store`; a shorthand for the store calls, not a second
    // connection.
    const activity_store::db::ActivityDatabase& m_db;
};

} // namespace

DaemonResponse handle_request(DaemonState& state, ipc::DaemonRequest request,
                              ClientSubscriptions& subscriptions) {
    // Visiting the request as an rvalue moves its contents into the overload's by-value parameter,
    // so large texts are not copied. A request type added to the variant without an overload here
    // fails to compile.
    return std::visit(Dispatcher(state, subscriptions), std::move(request));
}

} // namespace telvane
