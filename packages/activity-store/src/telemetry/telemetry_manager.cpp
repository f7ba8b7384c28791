/*
 * Keeps the samples of running recordings in memory, by session id, and sets up or deletes a
 * session's telemetry. A session starts with init_session_telemetry; pushes then append to its
 * buffer, and a flush index counts the samples at the buffer's front that were already handed out
 * for saving. Whatever removes samples from the buffer must correct that index under the same
 * locks. Where several locks are held, the order is buffers, extended, index; another order could
 * deadlock. File rows still to be recorded wait in a separate bounded list under their own mutex.
 */
#include "activity_store/telemetry/telemetry_manager.hpp"

#include "activity_store/orbel_folder.hpp"
#include "activity_store/telemetry/active_file.hpp"
#include "activity_store/telemetry/session_id.hpp"
#include "activity_store/telemetry/telemetry_paths.hpp"
#include "base/expected.hpp"
#include "base/log.hpp"
#include "metadata.hpp"
#include "telemetry_log.hpp"

#include <algorithm>
#include <utility>

namespace activity_store {
namespace {

constinit base::log::Target store_log{"activity_store::store"};
using telemetry::telemetry_log;

} // namespace

StoreResult<std::filesystem::path> locate_telemetry_root() {
    return make_orbel_folder("telemetry");
}

StoreResult<std::shared_ptr<TelemetryManager>> TelemetryManager::create() {
    std::filesystem::path root = KW_TRY(locate_telemetry_root());
    return std::make_shared<TelemetryManager>(std::move(root));
}

TelemetryManager::TelemetryManager(std::filesystem::path root) : m_root(std::move(root)) {}

// Takes all three locks together, so that no other call sees a new buffer beside an old flush
// index. Starting a session that is already known replaces its samples with empty lists and sets
// its index to 0.
void TelemetryManager::start_session(std::string_view session_id) {
    std::lock_guard buffers_lock(m_buffers_mutex);
    std::lock_guard extended_lock(m_extended_mutex);
    std::lock_guard index_lock(m_index_mutex);
    std::string key(session_id);
    m_buffers.insert_or_assign(key, SessionTelemetryBuffer());
    m_extended_buffers.insert_or_assign(key, std::vector<telemetry::ExtendedSample>());
    m_active_flush_index.insert_or_assign(key, 0);
    telemetry_log.debug("Started telemetry buffer for session {}", session_id);
}

// Samples for a session that was not started, or has ended, are dropped silently.
void TelemetryManager::push_sample(std::string_view session_id, const TelemetrySample& sample) {
    std::lock_guard buffers_lock(m_buffers_mutex);
    auto buffer = m_buffers.find(session_id);
    if (buffer == m_buffers.end())
        return;
    auto& samples = buffer->second.samples;
    if (samples.size() >= buffer->second.max_samples) {
        // A full buffer loses its oldest tenth in one go, so the costly shift of the remaining
        // samples happens once per many pushes. With a maximum of 1000, 100 samples go and the
        // next 100 pushes erase nothing.
        std::size_t shed = buffer->second.max_samples / 10;
        samples.erase(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(shed));
        // The index moves down with the samples: 950 becomes 850. An index of 40 becomes 0,
        // because the min keeps the unsigned value from wrapping.
        std::lock_guard index_lock(m_index_mutex);
        if (auto index = m_active_flush_index.find(session_id); index != m_active_flush_index.end())
            index->second -= std::min(index->second, shed);
    }
    samples.push_back(sample);
}

// Copies the samples after the flush index and marks them as handed out in the same step, so a
// second call returns only what was pushed in between. An unknown session gives nullopt, a session
// with nothing new an empty vector.
std::optional<std::vector<TelemetrySample>>
TelemetryManager::take_unsaved_samples(std::string_view session_id) {
    std::lock_guard buffers_lock(m_buffers_mutex);
    auto buffer = m_buffers.find(session_id);
    if (buffer == m_buffers.end())
        return std::nullopt;
    std::lock_guard index_lock(m_index_mutex);
    const auto& samples = buffer->second.samples;
    // Creates the entry at 0 if it is absent, for instance after forget_flush_index; the whole
    // buffer then counts as unsaved.
    std::size_t& index = m_active_flush_index[std::string(session_id)];
    std::size_t start = std::min(index, samples.size());
    std::vector<TelemetrySample> unsaved(samples.begin() + static_cast<std::ptrdiff_t>(start), samples.end());
    index = samples.size();
    return unsaved;
}

std::optional<std::vector<TelemetrySample>>
TelemetryManager::buffered_samples(std::string_view session_id) const {
    std::lock_guard buffers_lock(m_buffers_mutex);
    auto buffer = m_buffers.find(session_id);
    if (buffer == m_buffers.end())
        return std::nullopt;
    return buffer->second.samples;
}

std::optional<std::vector<TelemetrySample>>
TelemetryManager::buffered_lap_samples(std::string_view session_id, std::uint16_t lap) const {
    std::lock_guard buffers_lock(m_buffers_mutex);
    auto buffer = m_buffers.find(session_id);
    if (buffer == m_buffers.end())
        return std::nullopt;
    std::vector<TelemetrySample> lap_samples;
    std::ranges::copy_if(buffer->second.samples, std::back_inserter(lap_samples),
                         [&](const TelemetrySample& sample) { return sample.lap == lap; });
    return lap_samples;
}

// Compacts the buffer in place, keeping the order of the samples that stay, and recounts how many
// of those were already handed out.
void TelemetryManager::remove_laps(std::string_view session_id, std::span<const std::uint16_t> laps) {
    std::lock_guard buffers_lock(m_buffers_mutex);
    auto buffer = m_buffers.find(session_id);
    if (buffer == m_buffers.end())
        return;
    std::lock_guard index_lock(m_index_mutex);
    auto index = m_active_flush_index.find(session_id);
    // Example: laps 1, 1, 2, 2, 3 with an index of 3. Removing lap 1 leaves 2, 2, 3, of which only
    // the first stood before position 3, so the index becomes 1.
    std::size_t saved_before = index == m_active_flush_index.end() ? 0 : index->second;
    std::size_t saved_after = 0;
    auto& samples = buffer->second.samples;
    std::size_t kept = 0;
    for (std::size_t position = 0; position < samples.size(); ++position) {
        if (std::ranges::find(laps, samples[position].lap) != laps.end())
            continue;
        if (position < saved_before)
            ++saved_after;
        samples[kept++] = samples[position];
    }
    samples.resize(kept);
    if (index != m_active_flush_index.end())
        index->second = saved_after;
}

std::vector<TelemetrySample> TelemetryManager::newest_samples(std::string_view session_id,
                                                              std::uint64_t max_samples) const {
    std::lock_guard buffers_lock(m_buffers_mutex);
    auto buffer = m_buffers.find(session_id);
    if (buffer == m_buffers.end())
        return {};
    const auto& samples = buffer->second.samples;
    // The minimum is taken in 64 bits before narrowing, so a huge request simply means the whole
    // buffer.
    std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(max_samples, samples.size()));
    return {samples.end() - static_cast<std::ptrdiff_t>(count), samples.end()};
}

std::optional<std::size_t> TelemetryManager::flush_index(std::string_view session_id) const {
    std::lock_guard index_lock(m_index_mutex);
    auto index = m_active_flush_index.find(session_id);
    if (index == m_active_flush_index.end())
        return std::nullopt;
    return index->second;
}

void TelemetryManager::forget_flush_index(std::string_view session_id) {
    std::lock_guard index_lock(m_index_mutex);
    if (auto index = m_active_flush_index.find(session_id); index != m_active_flush_index.end())
        m_active_flush_index.erase(index);
}

std::vector<telemetry::ExtendedSample> TelemetryManager::take_extended_samples(std::string_view session_id) {
    std::lock_guard extended_lock(m_extended_mutex);
    auto list = m_extended_buffers.find(session_id);
    if (list == m_extended_buffers.end())
        return {};
    // Moved out before the entry is erased, as erasing ends the list's life. A later call finds no
    // entry and returns an empty list.
    auto samples = std::move(list->second);
    m_extended_buffers.erase(list);
    return samples;
}

void TelemetryManager::end_session(std::string_view session_id) {
    std::lock_guard buffers_lock(m_buffers_mutex);
    if (auto buffer = m_buffers.find(session_id); buffer != m_buffers.end())
        m_buffers.erase(buffer);
    std::lock_guard index_lock(m_index_mutex);
    if (auto index = m_active_flush_index.find(session_id); index != m_active_flush_index.end())
        m_active_flush_index.erase(index);
    telemetry_log.debug("Ended telemetry buffer for session {}", session_id);
}

void TelemetryManager::keep_unrecorded_files(std::vector<TelemetryFileRecord> records) {
    std::lock_guard lock(m_unrecorded_mutex);
    for (auto& record : records) {
        // The list is bounded: when it is full, the record at the front, which was added first, is
        // logged and dropped to make room.
        if (m_unrecorded_files.size() >= max_unrecorded_files) {
            const auto& oldest = m_unrecorded_files.front();
            telemetry_log.error(
                "Gave up the telemetry file row of lap {} of session {}: {} rows kept already",
                oldest.lap.value_or(-1), oldest.session_id, max_unrecorded_files);
            m_unrecorded_files.erase(m_unrecorded_files.begin());
        }
        m_unrecorded_files.push_back(std::move(record));
    }
}

std::vector<TelemetryFileRecord> TelemetryManager::take_unrecorded_files() {
    std::lock_guard lock(m_unrecorded_mutex);
    // Leaves an empty list behind, so each record goes to one caller; one that fails to store them
    // can pass them to keep_unrecorded_files again.
    return std::exchange(m_unrecorded_files, {});
}

StoreResult<void> init_session_telemetry(TelemetrySlot& slot, std::string_view session_id) {
    KW_TRY(telemetry::check_session_id(session_id));
    std::lock_guard slot_lock(slot.mutex);
    // Created on first use and shared by later sessions. If creation fails the slot stays empty,
    // and the next call tries again.
    if (!slot.manager)
        slot.manager = KW_TRY(TelemetryManager::create());
    // An active file left by an earlier recording is dealt with before the session's new recording
    // begins.
    telemetry::recover_active_file(slot.manager->root(), session_id);
    slot.manager->start_session(session_id);
    store_log.info("Telemetry recording initialized for session {}", session_id);
    return {};
}

StoreResult<void> delete_session_telemetry(const std::filesystem::path& root, std::string_view session_id) {
    // Essential before a recursive delete: an empty id would name the root itself, and ".." its
    // parent.
    KW_TRY(telemetry::check_session_id(session_id));
    auto folder = telemetry::session_folder(root, session_id);
    // Looks at the path itself, so a dangling symbolic link is still found and removed. Nothing
    // there counts as success.
    if (!telemetry::has_own_metadata(folder))
        return {};
    std::error_code error;
    std::filesystem::remove_all(folder, error);
    if (error)
        return std::unexpected(ActivityStoreError(error));
    telemetry_log.info("Deleted telemetry files for session {}", session_id);
    return {};
}

} // namespace activity_store
