#pragma once
// A telemetry test: a real store over `activities.db` in a temporary data
// folder, the command bodies called as the plugin calls them, and samples
// that say which lap and moment they belong to.

#include "../db_fixture.hpp"
#include "activity_store/activity_store.hpp"
#include "activity_store/db/telemetry_file_rows.hpp"
#include "activity_store/store.hpp"
#include "activity_store/telemetry/telemetry_commands.hpp"
#include "activity_store/telemetry/telemetry_file.hpp"
#include "activity_store/telemetry/telemetry_manager.hpp"
#include "base/json/read.hpp"
#include "base/json/write.hpp"
#include "base/log.hpp"
#include "sample_factory.hpp"
#include "telemetry_body_call.hpp"

#include <algorithm>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <linux/fs.h>
#include <nlohmann/json.hpp>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace activity_store::testing {

using telemetry::StoreAccess;
using telemetry::TelemetryCommandBody;

inline nlohmann::json json_of(const auto& value) {
    return nlohmann::json::parse(base::json::to_json(value));
}

inline std::vector<std::uint8_t> file_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_bytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The names in a folder, sorted; none when it does not exist.
inline std::vector<std::string> names_in(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        names.push_back(entry.path().filename().string());
    std::ranges::sort(names);
    return names;
}

// A folder in which nothing can be created or removed while the guard lives:
// read-only for an ordinary user, immutable for root (whom modes do not stop).
class FrozenFolder {
  public:
    explicit FrozenFolder(std::filesystem::path folder) : m_folder(std::move(folder)) {
        m_frozen = geteuid() == 0 ? set_immutable(true) : chmod(m_folder.c_str(), 0500) == 0;
    }
    ~FrozenFolder() {
        if (m_frozen)
            (void)(geteuid() == 0 ? set_immutable(false) : chmod(m_folder.c_str(), 0700) == 0);
    }
    FrozenFolder(const FrozenFolder&) = delete;
    FrozenFolder& operator=(const FrozenFolder&) = delete;

    // False where the file system refuses to freeze (the test then has nothing to show).
    bool frozen() const { return m_frozen; }

  private:
    bool set_immutable(bool on) const {
        int fd = ::open(m_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return false;
        int flags = 0;
        bool done = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        done = done && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        ::close(fd);
        return done;
    }

    std::filesystem::path m_folder;
    bool m_frozen = false;
};

class TelemetryTest : public DataHomeTest {
  protected:
    void SetUp() override {
        DataHomeTest::SetUp();
        auto store = ActivityStore::open(ActivitySource::Kerbwise);
        ASSERT_TRUE(store) << store.error().to_string();
        m_store.emplace(std::move(*store));
    }
    void TearDown() override {
        m_store.reset();
        DataHomeTest::TearDown();
    }

    ActivityStore& store() { return *m_store; }
    StoreAccess access() const { return *m_store; }
    static StoreAccess no_store() { return std::unexpected(std::string("Activity store not initialized")); }

    std::filesystem::path root() const { return m_home / "Orbel" / "telemetry"; }
    std::filesystem::path folder(std::string_view session_id) const { return root() / session_id; }

    // The body's answer or error text, as the page receives it.
    base::CommandResult call(TelemetryCommandBody body, const nlohmann::json& args) {
        return activity_store::testing::call_telemetry_body(access(), body, args);
    }

    // A call that must succeed; its answer.
    std::string ok_call(TelemetryCommandBody body, const nlohmann::json& args) {
        auto answer = call(body, args);
        EXPECT_TRUE(answer) << answer.error();
        return answer.value_or("");
    }
    // A call that must fail; its error text.
    std::string failed_call(TelemetryCommandBody body, const nlohmann::json& args) {
        auto answer = call(body, args);
        EXPECT_FALSE(answer) << *answer;
        return answer ? std::string() : answer.error();
    }

    void start_session(const std::string& id) {
        ASSERT_TRUE(upsert_session(store().database, ActivitySource::Kerbwise, session(id)));
    }
    void init(const std::string& id) {
        EXPECT_EQ(ok_call(telemetry::activity_init_telemetry, {{"sessionId", id}}), "null");
    }
    void push(const std::string& id, const std::vector<TelemetrySample>& samples) {
        EXPECT_EQ(ok_call(telemetry::activity_push_telemetry_batch,
                          {{"sessionId", id}, {"samples", json_of(samples)}}),
                  "null");
    }
    std::uint64_t flush_active(const std::string& id) {
        return std::stoull(ok_call(telemetry::activity_flush_active_telemetry, {{"sessionId", id}}));
    }
    std::optional<TelemetryFileRecord> flush_lap(const std::string& id, std::int32_t lap) {
        auto answer = ok_call(telemetry::activity_flush_lap_telemetry, {{"sessionId", id}, {"lap", lap}});
        return *base::json::from_text<std::optional<TelemetryFileRecord>>(answer);
    }
    std::vector<TelemetryFileRecord> end(const std::string& id) {
        auto answer = ok_call(telemetry::activity_end_telemetry, {{"sessionId", id}});
        return *base::json::from_text<std::vector<TelemetryFileRecord>>(answer);
    }
    std::vector<TelemetrySample> samples_answer(TelemetryCommandBody body, const nlohmann::json& args) {
        auto answer = ok_call(body, args);
        auto samples = base::json::from_text<std::vector<TelemetrySample>>(answer);
        EXPECT_TRUE(samples) << answer;
        return samples.value_or(std::vector<TelemetrySample>());
    }

    TelemetryManager& manager() { return *store().telemetry->manager; }
    std::vector<TelemetrySample> buffered(const std::string& id) {
        return manager().buffered_samples(id).value_or(std::vector<TelemetrySample>());
    }

  private:
    std::optional<ActivityStore> m_store;
};

// A test of session "abc" being recorded: its row stored, its recording started.
class RecordingSessionTest : public TelemetryTest {
  protected:
    void SetUp() override {
        TelemetryTest::SetUp();
        start_session("abc");
        init("abc");
    }

    std::vector<TelemetryFileRecord> rows() {
        return ok(db::get_session_telemetry_files(store().database, "abc"));
    }
};

} // namespace activity_store::testing
