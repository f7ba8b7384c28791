/*
 * Passes the recorder's writes to the store one by one and queues them while the store takes none.
 * write() and the two retry methods all go through attempt(), whose outcome decides whether a
 * write is done, given up or left in m_kept. Once something is queued, write() only appends, so
 * the queue drains through retry() or retry_before_stop() alone. There is no lock here, so calls
 * on one object must not overlap.
 */
#include "kept_writes.hpp"

#include "activity_store/store.hpp"
#include "telvane_log.hpp"

#include <algorithm>
#include <fmt/format.h>

namespace telvane {
namespace {

bool is_lap(const StoreWrite& write) {
    const auto* activity = std::get_if<activity_store::RaceActivityRecord>(&write);
    return activity && activity->category == "lap";
}

} // namespace

KeptWrites::KeptWrites(DaemonState& state, KeptWritesLimits limits, SessionStored session_stored)
    : m_state(state), m_limits(limits), m_session_stored(std::move(session_stored)) {}

WriteOutcome KeptWrites::write(StoreWrite write) {
    // The store is not even tried here: a later write that succeeded would overtake the queued
    // ones, for instance an activity stored before the row of its session.
    if (!m_kept.empty()) {
        keep(std::move(write));
        return WriteOutcome::Kept;
    }
    WriteOutcome outcome = attempt(write);
    if (outcome == WriteOutcome::Kept) {
        telvane_log.error("{}", m_last_failure);
        telvane_log.warn("Activities are not being stored: keeping them in memory until the store takes "
                         "writes again");
        // The failed attempt counts as a try, so the first retry waits a full period. With the
        // default 1000 ms, a retry() 400 ms later does nothing and one at 1000 ms runs.
        m_last_try = Clock::now();
        m_written_since_kept = 0;
        keep(std::move(write));
    }
    return outcome;
}

void KeptWrites::retry() {
    if (m_kept.empty() || Clock::now() - m_last_try < m_limits.retry_period)
        return;
    make_kept_writes();
}

void KeptWrites::retry_before_stop() {
    if (m_kept.empty())
        return;
    make_kept_writes();
    if (!m_kept.empty())
        telvane_log.error(
            "Lost {} writes kept in memory: the store did not take them before the daemon stopped",
            m_kept.size());
}

// Works from the front and removes a write only after the store has answered for it, so a pass
// that stops halfway leaves the rest in order for the next one.
void KeptWrites::make_kept_writes() {
    m_last_try = Clock::now();
    while (!m_kept.empty()) {
        WriteOutcome outcome = attempt(m_kept.front());
        if (outcome == WriteOutcome::Kept)
            return;
        // Refused writes leave the queue uncounted, and the count runs on over several passes
        // until a new episode resets it. Of five kept writes with one refused, the last line
        // reports four.
        if (outcome == WriteOutcome::Written)
            ++m_written_since_kept;
        // Has to come before the pop, while the front can still be asked what it holds.
        if (std::holds_alternative<activity_store::RaceActivityRecord>(m_kept.front()))
            --m_kept_activities;
        m_kept.pop_front();
    }
    telvane_log.info("The store takes writes again: {} kept writes stored", m_written_since_kept);
}

// The store's answer for one write, with the line each kind of write logs.
// A failure the store may get over is not logged here: the write is kept,
// and only the first of an episode is told.
WriteOutcome KeptWrites::attempt(const StoreWrite& write) {
    const auto& store = m_state.store;
    auto outcome = [this](const activity_store::StoreResult<void>& result, std::string_view failure) {
        if (result)
            return WriteOutcome::Written;
        // Set for both kinds of failure, but logged here only for a refusal. write() logs it for
        // the first write of an episode; later failed retries just overwrite it.
        m_last_failure = fmt::format("{}: {}", failure, result.error().to_string());
        if (result.error().store_takes_no_writes())
            return WriteOutcome::Kept;
        telvane_log.error("{}", m_last_failure);
        return WriteOutcome::Refused;
    };
    if (const auto* session = std::get_if<activity_store::RaceSession>(&write)) {
        WriteOutcome answer = outcome(activity_store::upsert_session(store.database, store.source, *session),
                                      "Failed to store session");
        // Runs for a session written on a retry as well, so the callback may come long after
        // write() returned Kept.
        if (answer == WriteOutcome::Written)
            m_session_stored(*session);
        return answer;
    }
    if (const auto* record = std::get_if<activity_store::RaceActivityRecord>(&write)) {
        WriteOutcome answer = outcome(activity_store::upsert_activity(store.database, store.source, *record),
                                      "Failed to store activity");
        if (answer == WriteOutcome::Written) {
            telvane_log.debug("Activity detected: {} - {}", record->category, record->activity_type);
            // Published only once stored, so subscribers hear of a kept activity when its retry
            // succeeds, and not at all if it is given up.
            m_state.broadcast(event::ActivityDetected{*record});
        }
        return answer;
    }
    const auto& end = std::get<SessionEndWrite>(write);
    return outcome(activity_store::end_session(store.database, end.session_id, end.ended_at),
                   "Failed to end session");
}

void KeptWrites::keep(StoreWrite write) {
    auto* activity = std::get_if<activity_store::RaceActivityRecord>(&write);
    // Session rows and ends are neither merged nor counted, so they do not use up the activity
    // limit.
    if (!activity) {
        m_kept.push_back(std::move(write));
        return;
    }
    // The same activity seen again: merged as the store merges a repeat.
    for (auto& kept : m_kept) {
        auto* same = std::get_if<activity_store::RaceActivityRecord>(&kept);
        if (same && same->id == activity->id) {
            // The repeat replaces the description and data outright, while the importance can only
            // rise. The kept write holds its place in the queue, still behind its session's row.
            // As this comes before the limit check, a repeat pushes nothing out.
            same->description = std::move(activity->description);
            same->data = std::move(activity->data);
            same->importance = std::max(same->importance, activity->importance);
            return;
        }
    }
    // With the default limit and 10000 activities kept, one goes first and the count drops to
    // 9999; the new one brings it back to 10000. The newcomer is not in the list yet, so it cannot
    // be the one given up.
    if (m_kept_activities >= m_limits.max_kept_activities)
        give_up_one_activity();
    m_kept.push_back(std::move(write));
    ++m_kept_activities;
}

// The oldest activity that is not a lap, else the oldest lap.
void KeptWrites::give_up_one_activity() {
    auto activity = [](const StoreWrite& write) {
        return std::holds_alternative<activity_store::RaceActivityRecord>(write);
    };
    // The list runs from oldest to newest, so the first match is the oldest. With a lap, a non-lap
    // and another lap kept, the middle one goes.
    auto given_up = std::find_if(m_kept.begin(), m_kept.end(),
                                 [&](const StoreWrite& write) { return activity(write) && !is_lap(write); });
    if (given_up == m_kept.end())
        given_up = std::find_if(m_kept.begin(), m_kept.end(), activity);
    if (given_up == m_kept.end())
        return;
    // A reference into the list, so it must be logged before the erase destroys the record.
    const auto& record = std::get<activity_store::RaceActivityRecord>(*given_up);
    telvane_log.warn("Gave up kept activity {} ({} - {}): {} activities are kept in memory already",
                     record.id, record.category, record.activity_type, m_limits.max_kept_activities);
    m_kept.erase(given_up);
    --m_kept_activities;
}

} // namespace telvane
