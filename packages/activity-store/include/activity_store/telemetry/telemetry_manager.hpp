#pragma once
// The process's telemetry recording: for every session being recorded, a
// rolling buffer of samples waiting for their lap file, its extended samples,
// and how many buffered samples are already in the session's active file;
// and the telemetry root folder that holds one folder per session.
//
// The store's telemetry slot holds the one manager of the process. Every
// recording command holds the slot's mutex for its whole run; the three maps
// have locks of their own, taken under the slot only and always in the order
// buffers, extended samples, flush index.

#include "activity_store/activity_store.hpp"
#include "activity_store/error.hpp"
#include "activity_store/models/telemetry_file_record.hpp"
#include "activity_store/models/telemetry_sample.hpp"
#include "activity_store/telemetry/extended_sample.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace activity_store {

inline constexpr std::size_t max_buffered_samples = 18000;
// Rows of written files kept while the database takes no writes: some hours
// of laps. At the bound the oldest is given up first.
inline constexpr std::size_t max_unrecorded_files = 1000;

// Room for every sample is reserved up front, so pushes never reallocate; a
// full buffer sheds its oldest tenth at once rather than one sample a push.
struct SessionTelemetryBuffer {
    std::vector<TelemetrySample> samples;
    std::size_t max_samples = max_buffered_samples;

    SessionTelemetryBuffer() { samples.reserve(max_samples); }
};

// The telemetry root, roaming data folder / "Orbel" / "telemetry", created
// with its parents. InvalidData "Could not find data directory" or Io.
StoreResult<std::filesystem::path> locate_telemetry_root();

class TelemetryManager {
  public:
    // A manager over the located root.
    static StoreResult<std::shared_ptr<TelemetryManager>> create();

    explicit TelemetryManager(std::filesystem::path root);
    TelemetryManager(const TelemetryManager&) = delete;
    TelemetryManager& operator=(const TelemetryManager&) = delete;

    const std::filesystem::path& root() const { return m_root; }

    // A fresh, empty buffer, extended list and flush index for the session;
    // whatever it held is dropped.
    void start_session(std::string_view session_id);

    // Appends the sample; a full buffer first sheds its oldest tenth (and the
    // flush index as many, not below 0). A session without a buffer drops it.
    // No allocation, file or log work: this is the hot path.
    void push_sample(std::string_view session_id, const TelemetrySample& sample);

    // The samples not yet in the active file; the flush index moves past them
    // at once. Nothing when the session has no buffer.
    std::optional<std::vector<TelemetrySample>> take_unsaved_samples(std::string_view session_id);

    // Copies of the buffered samples (of one lap), in push order. Nothing
    // when the session has no buffer.
    std::optional<std::vector<TelemetrySample>> buffered_samples(std::string_view session_id) const;
    std::optional<std::vector<TelemetrySample>> buffered_lap_samples(std::string_view session_id,
                                                                     std::uint16_t lap) const;

    // Takes the samples of these laps out of the buffer, once they are safe in
    // their file. The flush index then counts the remaining samples that were
    // below it, so a sample never appended to the active file never counts as
    // saved.
    void remove_laps(std::string_view session_id, std::span<const std::uint16_t> laps);

    // The newest samples, at most `max_samples`, oldest first.
    std::vector<TelemetrySample> newest_samples(std::string_view session_id, std::uint64_t max_samples) const;

    std::optional<std::size_t> flush_index(std::string_view session_id) const;
    void forget_flush_index(std::string_view session_id);

    // Removes the session's extended list and answers it.
    std::vector<telemetry::ExtendedSample> take_extended_samples(std::string_view session_id);

    // Removes the session's buffer and flush index.
    void end_session(std::string_view session_id);

    // The rows of written files that the database took no writes for, in the
    // order they were to be written, of every session: kept behind those
    // already kept, the oldest given up (with an error line) beyond
    // max_unrecorded_files; taken all at once.
    void keep_unrecorded_files(std::vector<TelemetryFileRecord> records);
    std::vector<TelemetryFileRecord> take_unrecorded_files();

  private:
    template <class Map>
    using SessionMap = std::map<std::string, Map, std::less<>>;

    std::filesystem::path m_root;
    mutable std::mutex m_buffers_mutex;
    SessionMap<SessionTelemetryBuffer> m_buffers;
    mutable std::mutex m_extended_mutex;
    SessionMap<std::vector<telemetry::ExtendedSample>> m_extended_buffers;
    mutable std::mutex m_index_mutex;
    SessionMap<std::size_t> m_active_flush_index;
    std::mutex m_unrecorded_mutex;
    std::vector<TelemetryFileRecord> m_unrecorded_files;
};

// Starts (or restarts) the session's recording under the slot's mutex:
// creates the manager when the slot is empty (a failure leaves it empty, and
// the next call tries again), recovers the session's active file left by a
// crash, and gives the session a fresh buffer.
StoreResult<void> init_session_telemetry(TelemetrySlot& slot, std::string_view session_id);

// Removes the session's folder with everything in it; a missing folder is no
// error.
StoreResult<void> delete_session_telemetry(const std::filesystem::path& root, std::string_view session_id);

} // namespace activity_store
